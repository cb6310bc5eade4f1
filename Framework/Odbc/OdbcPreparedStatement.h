#pragma once

#include "Framework/Common/Dictionary.h"
#include "Framework/Common/GenericFormatter.h"
#include "Framework/Common/IPrecompiledStatement.h"
#include "Framework/Odbc/OdbcResult.h"

#include <memory>

namespace VelmoraDatabases
{
  class OdbcConnection;

  // A query prepared once with a "?" per parameter reference; each execution
  // binds every placeholder from a dictionary. At most one result at a time:
  // a result is destroyed before the statement runs again.
  //
  // A statement for single use is not prepared on its own: each execution
  // runs its text with SQLExecDirect, on a statement handle that the
  // connection recycles from one such statement to the next.
  class OdbcPreparedStatement : public IPrecompiledStatement
  {
  private:
    std::shared_ptr<OdbcStatement> statement_;
    GenericFormatter formatter_;
    bool isSingleUse_;
    std::string sql_;                  // the text, for a statement of single use
    std::vector<int64_t> integers_;
    std::vector<std::string> texts_;
    std::vector<size_t> slots_;        // per placeholder, its index in integers_ or texts_
    std::vector<SQLLEN> indicators_;   // per placeholder; valid until SQLExecute returns

    // What each placeholder is bound to: a binding that has not changed since
    // the last execution is not made again.
    struct Binding
    {
      int kind;              // 0 until bound
      const void* buffer;
      SQLULEN size;
    };
    std::vector<Binding> bindings_;

    bool IsBound(size_t index, int kind, const void* buffer, SQLULEN size);

    void Setup(const Query& query);

    Dialect GetDialect() const
    {
      return formatter_.GetAutoincrementDialect();
    }

  public:
    // ErrorCode_DatabaseEngine when the preparation is refused;
    // ErrorCode_NotImplemented for a parameter of a type that cannot be bound;
    // ErrorCode_ParameterOutOfRange, before anything reaches the driver, for
    // more placeholders than the dialect's GetMaximumParameterCount.
    OdbcPreparedStatement(const std::shared_ptr<OdbcConnection>& connection,
                          Dialect dialect,
                          const Query& query,
                          bool isSingleUse = false);

    // A text without parameters.
    OdbcPreparedStatement(const std::shared_ptr<OdbcConnection>& connection,
                          Dialect dialect,
                          const std::string& sql);

    // A new result owned by the caller. ErrorCode_DatabaseCannotSerialize on
    // a serialization conflict; ErrorCode_DatabaseUnavailable when the
    // connection is lost.
    OdbcResult* Execute(const Dictionary& parameters);

    OdbcResult* Execute();

    // ErrorCode_InternalError for a statement of another implementation.
    static OdbcPreparedStatement& Cast(IPrecompiledStatement& statement);
  };
}
