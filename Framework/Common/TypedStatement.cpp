/*
 * Turns a list of typed parameters into declared types on a statement and values in a dictionary,
 * and lends out that dictionary for the length of one execution. ExecutionArguments borrows the
 * calling thread's dictionary, marks it as in use, and releases it in its destructor, so an
 * exception during binding or execution releases it too.
 */
#include "Framework/Common/TypedStatement.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  void BindStatementParameters(DatabaseManager::StatementBase& statement,
                               Dictionary& target,
                               const StatementParameter* begin,
                               const StatementParameter* end)
  {
    for (const StatementParameter* parameter = begin; parameter != end; ++parameter)
    {
      const char* name = parameter->GetName();
      if (name == nullptr)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
      }

      statement.SetParameterType(name, parameter->GetType());

      switch (parameter->GetType())
      {
        case ValueType_Integer64:
          target.SetIntegerValue(name, parameter->GetInteger());
          break;

        case ValueType_Utf8String:
          target.SetUtf8Value(name, parameter->GetTextData(), parameter->GetTextSize());
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }
    }
  }


  namespace
  {
    // Beyond this many values the thread's dictionary is let go after use.
    const size_t KEPT_VALUES = 64;

    struct ThreadArguments
    {
      std::unique_ptr<Dictionary> dictionary;
      bool inUse = false;
    };

    ThreadArguments& GetThreadArguments()
    {
      // One instance per thread needs no lock, but an ExecutionArguments must be destroyed on the
      // thread that created it.
      thread_local ThreadArguments arguments;
      return arguments;
    }
  }


  ExecutionArguments::ExecutionArguments(size_t count) :
    dictionary_(nullptr),
    count_(count)
  {
    ThreadArguments& shared = GetThreadArguments();
    if (shared.inUse)
    {
      own_.reset(new Dictionary);
      dictionary_ = own_.get();
    }
    else
    {
      if (!shared.dictionary)
      {
        shared.dictionary.reset(new Dictionary);
      }
      // Set only after the allocation: if that throws, the destructor will not run, and a flag
      // already set would stay set for the thread.
      shared.inUse = true;
      dictionary_ = shared.dictionary.get();
    }
  }


  ExecutionArguments::~ExecutionArguments()
  {
    // An empty own_ means that the thread's dictionary was borrowed; a nested execution leaves the
    // outer one's values and flag alone.
    if (!own_)
    {
      ThreadArguments& shared = GetThreadArguments();
      // With 64 values the dictionary is emptied and kept; with 65 it is freed, and the thread's
      // next execution allocates another.
      if (count_ > KEPT_VALUES)
      {
        shared.dictionary.reset();
      }
      else
      {
        shared.dictionary->Clear();
      }
      shared.inUse = false;
    }
  }


  void ExecuteStatement(const StatementLocation& location,
                        DatabaseManager& manager,
                        const char* sql,
                        std::initializer_list<StatementParameter> parameters)
  {
    TypedStatement statement(location, manager, sql);
    statement.Execute(parameters);
  }
}
