// Connections for tests that run without a server, in any dialect (SQL
// Server included, which no server here runs): every execution is recorded as
// the driver would receive it, then answered with rows that the test chooses,
// or failed with the error code that the test asks for.
#pragma once

#include "Framework/Common/RetryDatabaseFactory.h"
#include "Tests/Support/StatementLog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  struct Cell
  {
    enum Kind
    {
      Kind_Integer,
      Kind_Text,
      Kind_Null
    };

    Kind kind;
    int64_t integer;
    std::string text;

    static Cell Integer(int64_t value)
    {
      return {Kind_Integer, value, ""};
    }

    static Cell Text(const std::string& value)
    {
      return {Kind_Text, 0, value};
    }

    static Cell Null()
    {
      return {Kind_Null, 0, ""};
    }
  };

  typedef std::vector<std::vector<Cell>> Rows;

  // The rows that answer one execution.
  typedef std::function<Rows(const ExecutedStatement& statement)> Answerer;

  // What the connections of one scripted factory share with the test: how
  // they answer, the failures they are told to raise (each code once, then
  // reset to 0), and what they did. Not locked: the test and its connections
  // use it from one thread at a time.
  struct DatabaseScript
  {
    VelmoraDatabases::Dialect dialect = VelmoraDatabases::Dialect_SQLite;
    std::shared_ptr<IExecutionRecorder> recorder;  // receives every execution; may be null
    Answerer answerer;                             // empty: no rows

    int failExecute = 0;    // error code of the next execution, 0: none
    int failCommit = 0;     // of the next commit of an explicit transaction
    int failRollback = 0;   // of the next rollback of an explicit transaction
    int failOpen = 0;       // how many opens fail with ErrorCode_DatabaseUnavailable

    int opens = 0;          // attempts, failed ones included
    int liveDatabases = 0;  // connections not yet destroyed
    int compiles = 0;
    int transactions = 0;
    int commits = 0;        // that succeeded
    int rollbacks = 0;      // attempted
  };

  // A factory of scripted connections that retries as every connection factory
  // does (no pause between attempts). Implicit transactions are the library's
  // ImplicitTransaction, as on a real connection; explicit ones only count and
  // fail as the script says. An execution is recorded first, then fails or is
  // answered; a value missing from its parameters fails it with
  // ErrorCode_InexistentItem, as in the ODBC layer. `script` must outlive the
  // factory and its connections.
  VelmoraDatabases::RetryDatabaseFactory* CreateScriptedFactory(DatabaseScript& script,
                                                                uint32_t retries = 0);

  // The same with a script of its own, that `log` records and `answerer`
  // (which may be empty) answers. Its connections must not outlive it.
  VelmoraDatabases::IDatabaseFactory* CreateScriptedFactory(VelmoraDatabases::Dialect dialect,
                                                            std::shared_ptr<StatementLog> log,
                                                            Answerer answerer);
}
