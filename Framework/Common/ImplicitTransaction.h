#pragma once

#include "Framework/Common/ITransaction.h"

namespace VelmoraDatabases
{
  // The base of every autocommit transaction: tracks whether its statement ran
  // and whether it was committed and, when the process-wide switch is on,
  // refuses a second statement.
  class ImplicitTransaction : public ITransaction
  {
  private:
    enum State
    {
      State_Ready = 0,
      State_Executed = 1,
      State_Committed = 2
    };

    State state_;

    void CheckStateForExecution();

  protected:
    virtual IResult* ExecuteInternal(IPrecompiledStatement& statement,
                                     const Dictionary& parameters) = 0;

    virtual void ExecuteWithoutResultInternal(IPrecompiledStatement& statement,
                                              const Dictionary& parameters) = 0;

  public:
    ImplicitTransaction();

    virtual ~ImplicitTransaction();

    virtual bool IsImplicit() const override
    {
      return true;
    }

    virtual void Rollback() override;

    virtual void Commit() override;

    virtual IResult* Execute(IPrecompiledStatement& statement,
                             const Dictionary& parameters) override;

    virtual void ExecuteWithoutResult(IPrecompiledStatement& statement,
                                      const Dictionary& parameters) override;

    // Written once at start-up, before any connection exists.
    static void SetErrorOnDoubleExecution(bool isError);

    static bool IsErrorOnDoubleExecution();
  };
}
