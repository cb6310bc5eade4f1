// What one execution hands to the driver, as the test databases record it
// (ScriptedDatabase.h, RecordingDatabase.h), and who receives the records.
#pragma once

#include "Framework/Common/Dictionary.h"
#include "Framework/Common/IPrecompiledStatement.h"
#include "Framework/Common/Query.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // The types of one placeholder's binding.
  struct ArgumentType
  {
    VelmoraDatabases::ValueType declared;              // by the statement: it decides the ODBC binding
    std::optional<VelmoraDatabases::ValueType> given;  // of the value bound; none when the execution had no value of that name
  };

  // One execution, as the driver receives it.
  struct ExecutedStatement
  {
    std::string sql;                       // "?" placeholders in every dialect, "${AUTOINCREMENT}" as the dialect writes it
    std::vector<std::string> arguments;    // one per placeholder: decimal, text, or "NULL" (any other value, or none)
    std::vector<ArgumentType> types = {};  // one per placeholder in a record; empty in a statement a test expects
  };

  // Receives what the test databases record, on the thread that executes.
  // Implementations shared by connections of several threads lock.
  class IExecutionRecorder
  {
  public:
    virtual ~IExecutionRecorder()
    {
    }

    virtual void RecordStatement(const ExecutedStatement& statement) = 0;

    // A whole script handed over at once, without placeholders.
    virtual void RecordScript(const std::string& script) = 0;
  };

  // A prepared statement that knows the text and placeholders the ODBC layer
  // would prepare; it may wrap the prepared statement of a real connection.
  class RecordedStatement : public VelmoraDatabases::IPrecompiledStatement
  {
  public:
    // `dialect` is the connection's; `inner` (owned) may be null.
    RecordedStatement(const VelmoraDatabases::Query& query,
                      VelmoraDatabases::Dialect dialect,
                      VelmoraDatabases::IPrecompiledStatement* inner);

    // What an execution with `values` hands to the driver.
    ExecutedStatement Describe(const VelmoraDatabases::Dictionary& values) const;

    // The wrapped statement; throws ErrorCode_NullPointer when there is none.
    VelmoraDatabases::IPrecompiledStatement& GetInner() const;

  private:
    std::string sql_;
    std::vector<std::string> names_;                    // of the placeholders, in order
    std::vector<VelmoraDatabases::ValueType> declared_;
    std::unique_ptr<VelmoraDatabases::IPrecompiledStatement> inner_;
  };
}
