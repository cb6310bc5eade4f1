// A prepared lookup by key on a 100,000-row table, through the database
// manager (statement cache, dictionary, typed result) and through bare ODBC
// calls of the same statement; prints the ratio of the two per database.
//
//   database_lookup_benchmark [--quick] [--benchmark_repetitions=5] [--benchmark_min_time=2]
//
// --quick: the runs are too short for the ratio to mean anything (the test
// command's check), so it is printed without the aim.
// PostgreSQL is measured when ODBC_INDEX_TEST_POSTGRESQL is set (as for the tests).
#include "Framework/Common/DatabaseManager.h"
#include "Framework/Odbc/OdbcDatabase.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Support/TestDatabases.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>

namespace
{
  using namespace OdbcIndexTests;
  using namespace VelmoraDatabases;

  // Times one primary-key lookup in two ways on the same table. GetSetup builds the table, the
  // manager and the bare statement of a database on first use and keeps them in setups_, which
  // both benchmark functions share. main registers two benchmarks per database, RatioReporter
  // notes the time per lookup under the registered names while they run, and main then divides one
  // by the other. Logging and the ODBC environment are set up before the benchmarks run, and
  // setups_ is emptied before main returns.
  const int64_t ROWS = 100000;
  const char* const LOOKUP = "SELECT name FROM lookup WHERE id=?";

  // The same statement as the library prepares it, on a connection of its own.
  class BareStatement
  {
  private:
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
    // SQLBindParameter keeps the address of this member and SQLExecute reads the key through it,
    // so the object must stay where it was constructed.
    int64_t key_ = 0;

    void Check(SQLRETURN code, const char* what)
    {
      if (!SQL_SUCCEEDED(code))
      {
        throw std::runtime_error(std::string("bare ODBC call failed: ") + what);
      }
    }

  public:
    explicit BareStatement(const std::string& connectionString)
    {
      Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_), "environment");
      Check(SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), "version");
      Check(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_), "connection");
      Check(SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                             SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), "connect");
      // The connection settings of the library: serializable, autocommit.
      Check(SQLSetConnectAttr(connection_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
            "isolation");
      Check(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_), "statement");
      Check(SQLPrepare(statement_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(LOOKUP)), SQL_NTS), "prepare");
      // Bound once for the life of the statement: a later lookup only changes key_ and executes
      // again.
      Check(SQLBindParameter(statement_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &key_, sizeof(key_), nullptr),
            "bind");
    }

    ~BareStatement()
    {
      // Children go before their parents: a connection can be freed only once disconnected, and
      // the environment only once its connections are gone.
      SQLFreeHandle(SQL_HANDLE_STMT, statement_);
      SQLDisconnect(connection_);
      SQLFreeHandle(SQL_HANDLE_DBC, connection_);
      SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }

    std::string Lookup(int64_t key)
    {
      key_ = key;
      Check(SQLExecute(statement_), "execute");
      std::string name;
      if (SQLFetch(statement_) == SQL_SUCCESS)
      {
        char buffer[256];
        SQLLEN indicator = 0;
        Check(SQLGetData(statement_, 1, SQL_C_CHAR, buffer, sizeof(buffer), &indicator), "get data");
        // A NULL name reports a negative indicator and an empty one zero; both give an empty
        // string, as a missing row does. The longest name here, "name 100000", has 11 characters
        // and fits the buffer with its terminator.
        if (indicator > 0)
        {
          name.assign(buffer, static_cast<size_t>(indicator));
        }
      }
      // Closing the cursor keeps the prepared statement and its binding; without it the next
      // SQLExecute would meet an open cursor and fail.
      Check(SQLFreeStmt(statement_, SQL_CLOSE), "close cursor");
      return name;
    }
  };

  // The statement object and the dictionary are built anew in each call, so their cost is part of
  // the time compared with the bare path.
  std::string LookupOnce(DatabaseManager& manager, int64_t key)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager, "SELECT name FROM lookup WHERE id=${id}");
    statement.SetParameterType("id", ValueType_Integer64);
    statement.SetReadOnly(true);

    Dictionary args;
    args.SetIntegerValue("id", key);
    statement.Execute(args);

    return statement.IsDone() ? "" : statement.ReadString(0);
  }

  // Members are destroyed in reverse order, so both users of the database go before the scratch
  // database itself.
  struct Setup
  {
    std::unique_ptr<ScratchDatabase> database;
    std::unique_ptr<DatabaseManager> manager;
    std::unique_ptr<BareStatement> bare;
  };

  std::map<DatabaseKind, Setup> setups_;

  Setup& GetSetup(DatabaseKind kind)
  {
    Setup& setup = setups_[kind];
    if (!setup.database)
    {
      setup.database.reset(new ScratchDatabase(kind));
      setup.database->Execute("CREATE TABLE lookup(id BIGINT PRIMARY KEY, name VARCHAR(64))");
      // The recursion stops once x reaches ROWS, which gives the ids 1 to 100000 without a gap:
      // NextKey draws from exactly this range.
      setup.database->Execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                              std::to_string(ROWS) + ") INSERT INTO lookup SELECT x, 'name ' || x FROM n");
      setup.manager.reset(new DatabaseManager(
        OdbcDatabase::CreateDatabaseFactory(0, 1, setup.database->GetConnectionString(), true)));
      setup.bare.reset(new BareStatement(setup.database->GetConnectionString()));
      // The manager connects and prepares on its first call: keep that out of
      // the timings, which short runs would otherwise be made of.
      LookupOnce(*setup.manager, 1);
      setup.bare->Lookup(1);
    }
    return setup;
  }

  // Keys spread over the table, the same sequence for both paths.
  int64_t NextKey(int64_t& state)
  {
    // From state 1 the first step gives 48271 and key 48272, the second 182605794 and key 5795.
    // The product stays far below the limit of int64_t, and from 1 the state never falls to 0,
    // where the sequence would stick.
    state = (state * 48271) % 2147483647;
    return 1 + state % ROWS;
  }

  void LookupThroughManager(benchmark::State& state, DatabaseKind kind)
  {
    // Fetched before the loop, where the timer is not yet running, so building the table is not
    // measured.
    DatabaseManager& manager = *GetSetup(kind).manager;
    int64_t seed = 1;
    for (auto _ : state)
    {
      std::string name = LookupOnce(manager, NextKey(seed));
      benchmark::DoNotOptimize(name);
    }
  }

  void LookupThroughBareOdbc(benchmark::State& state, DatabaseKind kind)
  {
    BareStatement& bare = *GetSetup(kind).bare;
    int64_t seed = 1;
    for (auto _ : state)
    {
      std::string name = bare.Lookup(NextKey(seed));
      benchmark::DoNotOptimize(name);
    }
  }

  class RatioReporter : public benchmark::ConsoleReporter
  {
  private:
    std::set<std::string> hasMedian_;

  public:
    std::map<std::string, double> timePerLookup;

    // Plain text: the output goes into a report, where colour codes are noise.
    RatioReporter() :
      ConsoleReporter(OO_Tabular)
    {
    }

    virtual void ReportRuns(const std::vector<Run>& runs) override
    {
      // With --benchmark_repetitions the median counts, otherwise the one run.
      for (const Run& run : runs)
      {
        // The function name leaves out suffixes such as /real_time, so it equals the name given at
        // registration, by which main looks the times up.
        const std::string& name = run.run_name.function_name;
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        {
          timePerLookup[name] = run.GetAdjustedRealTime();
          hasMedian_.insert(name);
        }
        else if (run.run_type == Run::RT_Iteration && hasMedian_.count(name) == 0)
        {
          timePerLookup[name] = run.GetAdjustedRealTime();
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };
}


int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  bool quick = false;
  for (int i = 1; i < argc; i++)
  {
    quick = quick || std::string(argv[i]) == "--quick";
  }

  // Logging as in the plug-in: INFO on, TRACE off.
  HostDouble::Instance().InstallForLogging();
  OdbcEnvironment::GlobalInitialization();

  std::vector<DatabaseKind> kinds = { DatabaseKind::SQLite };
  if (!GetServerConnectionString(DatabaseKind::PostgreSQL).empty())
  {
    kinds.push_back(DatabaseKind::PostgreSQL);
  }
  else
  {
    fprintf(stderr, "PostgreSQL is not configured (ODBC_INDEX_TEST_POSTGRESQL): measuring SQLite only\n");
  }

  for (DatabaseKind kind : kinds)
  {
    const std::string name = ToString(kind);
    benchmark::RegisterBenchmark(("Lookup/Manager/" + name).c_str(), LookupThroughManager, kind)->UseRealTime();
    benchmark::RegisterBenchmark(("Lookup/BareOdbc/" + name).c_str(), LookupThroughBareOdbc, kind)->UseRealTime();
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  for (DatabaseKind kind : kinds)
  {
    const std::string name = ToString(kind);
    const double manager = reporter.timePerLookup["Lookup/Manager/" + name];
    const double bare = reporter.timePerLookup["Lookup/BareOdbc/" + name];
    if (manager > 0 && bare > 0)
    {
      printf("%s: manager / bare ODBC = %.3f%s\n", name.c_str(), manager / bare,
             quick ? " (quick run: not judged)" : " (aim: at most 1.10)");
    }
  }

  setups_.clear();
  benchmark::Shutdown();
  return 0;
}
