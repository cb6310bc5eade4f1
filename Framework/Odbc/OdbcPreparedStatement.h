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
  class OdbcPreparedStatement final : public IPrecompiledStatement
  {
  private:
    // What a placeholder was last bound to: a binding that has not changed
    // since the last execution is not made again.
    struct Binding
    {
      int kind;              // 0 until bound
      const void* buffer;
      SQLULEN size;

      bool operator==(const Binding& other) const
      {
        return kind == other.kind && buffer == other.buffer && size == other.size;
      }
    };

    // One placeholder: its declared type, the value of the current execution
    // (the driver reads these buffers until SQLExecute returns) and what the
    // driver was last given.
    //
    // A prepared statement copies texts into its own buffer, which keeps its
    // place from one execution to the next, so that an unchanged binding is
    // not made again; a statement of single use binds the dictionary's text
    // in place (every driver here reads its input parameters at execution).
    struct Slot
    {
      ValueType declared;
      int kind;                  // of the current value
      int64_t integer;
      std::string copy;          // a prepared statement's text or bytes
      const std::string* text;   // what is bound: "copy", or the dictionary's
      SQLLEN indicator;          // for NULL and for bytes
      Binding bound;
    };

    std::shared_ptr<OdbcStatement> statement_;
    GenericFormatter formatter_;
    bool isSingleUse_;
    std::string sql_;                  // the text given to the driver
    std::vector<Slot> slots_;          // one per placeholder; never reallocated after Setup

    void Setup(const Query& query);

    Dialect GetDialect() const
    {
      return formatter_.GetAutoincrementDialect();
    }

    void SetText(Slot& slot, const std::string& text) const;

    // Checks every value and puts it into its slot, in order, so that the
    // first faulty one is reported and nothing is bound before all are good.
    void CopyParameters(const Dictionary& parameters);

    void BindSlot(size_t index);

    // The values of the dictionary, bound to the placeholders.
    void BindParameters(const Dictionary& parameters);

    // Runs the bound statement; the driver's return code.
    SQLRETURN ExecuteBound();

    // What the driver's return code means for the cursor, and the error it
    // raises, if any.
    void CheckOutcome(SQLRETURN code);

  public:
    // ErrorCode_DatabaseEngine when the preparation is refused;
    // ErrorCode_NotImplemented for a parameter of a type that cannot be bound;
    // ErrorCode_ParameterOutOfRange, before anything reaches the driver, for
    // more placeholders than the dialect's GetMaximumParameterCount for a
    // prepared statement, or for one of single use.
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
