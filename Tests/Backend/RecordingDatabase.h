// Databases for tests of the SQL that the back-end sends, without a server:
// - a scripted database of any dialect (SQL Server is absent here) that
//   records every execution and answers rows chosen by the test;
// - a counting decorator of a real connection factory.
#pragma once

#include "Framework/Common/Dictionary.h"
#include "Framework/Common/IDatabaseFactory.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // One execution, as the driver would receive it.
  struct ExecutedStatement
  {
    std::string sql;                     // with "?" (or "$n") placeholders
    std::vector<std::string> arguments;  // one per placeholder: decimal, text, or "NULL"
  };

  // Every statement that reached the database, shared with the test.
  class StatementLog
  {
  public:
    void Add(const ExecutedStatement& statement);

    std::vector<ExecutedStatement> GetExecuted() const;

    // Only the texts.
    std::vector<std::string> GetTexts() const;

    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<ExecutedStatement> executed_;
  };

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

  // The rows that answer one execution (none by default).
  typedef std::function<Rows(const ExecutedStatement& statement)> Answerer;

  // A factory of scripted connections of one dialect; the log and the
  // answerer are shared with the test.
  VelmoraDatabases::IDatabaseFactory* CreateScriptedFactory(VelmoraDatabases::Dialect dialect,
                                                            std::shared_ptr<StatementLog> log,
                                                            Answerer answerer);

  // Wraps a real factory: every execution is logged, then run for real.
  VelmoraDatabases::IDatabaseFactory* CreateCountingFactory(VelmoraDatabases::IDatabaseFactory* inner,
                                                            std::shared_ptr<StatementLog> log);
}
