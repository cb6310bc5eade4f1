#include "Framework/Common/ImplicitTransaction.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  // Shared by all instances and read without a lock, so changing it also affects transactions
  // already in progress.
  static bool isErrorOnDoubleExecution_ = false;


  ImplicitTransaction::ImplicitTransaction() :
    state_(State_Ready)
  {
  }


  // A destructor must not throw, so a missing Commit is only logged. Ready is silent because no
  // statement completed.
  ImplicitTransaction::~ImplicitTransaction()
  {
    switch (state_)
    {
      case State_Ready:
      case State_Committed:
        break;

      case State_Executed:
        LOG(ERROR) << "An implicit transaction has not been committed";
        break;

      default:
        LOG(ERROR) << "Internal error in ImplicitTransaction destructor";
        break;
    }
  }


  // Refused in every state, since a statement that ran in autocommit mode cannot be undone
  // afterwards.
  void ImplicitTransaction::Rollback()
  {
    LOG(ERROR) << "Cannot rollback an implicit transaction";
    throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
  }


  void ImplicitTransaction::CheckNotCommitted() const
  {
    if (state_ == State_Committed)
    {
      LOG(ERROR) << "Cannot commit twice an implicit transaction";
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    else if (state_ != State_Ready &&
             state_ != State_Executed)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }
  }


  void ImplicitTransaction::Commit()
  {
    CheckNotCommitted();

    if (state_ == State_Ready)
    {
      LOG(ERROR) << "Cannot commit an implicit transaction that has not been executed yet";
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // In autocommit mode the statement committed itself.
    state_ = State_Committed;
  }


  void ImplicitTransaction::CheckStateForExecution()
  {
    CheckNotCommitted();

    if (state_ == State_Executed &&
        isErrorOnDoubleExecution_)
    {
      LOG(ERROR) << "Cannot execute more than one statement in an implicit transaction";
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
  }


  IResult* ImplicitTransaction::Execute(IPrecompiledStatement& statement,
                                        const Dictionary& parameters)
  {
    CheckStateForExecution();
    IResult* result = ExecuteInternal(statement, parameters);
    // Reached only when the subclass did not throw: a failed first statement leaves the state
    // Ready, so it may be tried again and Commit still refuses.
    state_ = State_Executed;
    return result;
  }


  void ImplicitTransaction::ExecuteWithoutResult(IPrecompiledStatement& statement,
                                                 const Dictionary& parameters)
  {
    CheckStateForExecution();
    ExecuteWithoutResultInternal(statement, parameters);
    state_ = State_Executed;
  }


  void ImplicitTransaction::SetErrorOnDoubleExecution(bool isError)
  {
    isErrorOnDoubleExecution_ = isError;
  }


  bool ImplicitTransaction::IsErrorOnDoubleExecution()
  {
    return isErrorOnDoubleExecution_;
  }
}
