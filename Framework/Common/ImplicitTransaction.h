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

    // ErrorCode_BadSequenceOfCalls once committed; ErrorCode_InternalError
    // for a state of no known value.
    void CheckNotCommitted() const;

    void CheckStateForExecution();

  protected:
    virtual IResult* ExecuteInternal(IPrecompiledStatement& statement,
                                     const Dictionary& parameters) = 0;

    virtual void ExecuteWithoutResultInternal(IPrecompiledStatement& statement,
                                              const Dictionary& parameters) = 0;

  public:
    ImplicitTransaction();

    ~ImplicitTransaction() override;

    // The state check, then the derived class's ExecuteInternal; the state
    // becomes Executed only when that returns.
    virtual IResult* Execute(IPrecompiledStatement& statement,
                             const Dictionary& parameters) override;

    virtual void ExecuteWithoutResult(IPrecompiledStatement& statement,
                                      const Dictionary& parameters) override;

    // Nothing reaches the database: in autocommit mode each statement
    // committed itself.
    virtual void Commit() override;

    // Always refused (ErrorCode_BadSequenceOfCalls).
    virtual void Rollback() override;

    virtual bool IsImplicit() const override
    {
      return true;
    }

    // Written once at start-up, before any connection exists.
    static void SetErrorOnDoubleExecution(bool isError);

    static bool IsErrorOnDoubleExecution();
  };
}
