// Databases the tests run against, as the test command hands them over.
//
// The test command starts PostgreSQL and MariaDB servers and exports, for each,
// an ODBC connection string of a login that may create databases:
//   ODBC_INDEX_TEST_POSTGRESQL, ODBC_INDEX_TEST_MARIADB
// SQLite needs no server: its databases are files in a fresh temporary folder.
// With ODBC_INDEX_REQUIRE_DATABASES=1 (set under CI) a database that is not
// configured fails the test instead of skipping it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  enum class DatabaseKind
  {
    SQLite,
    PostgreSQL,
    MariaDB
  };

  const char* ToString(DatabaseKind kind);

  // How GoogleTest prints a parameter ("SQLite" rather than raw bytes).
  inline void PrintTo(DatabaseKind kind, std::ostream* os)
  {
    *os << ToString(kind);
  }

  // Every kind, for INSTANTIATE_TEST_SUITE_P(..., ::testing::ValuesIn(AllDatabaseKinds())).
  std::vector<DatabaseKind> AllDatabaseKinds();

  // Name of a parametrised test case: "SQLite", "PostgreSQL", "MariaDB".
  struct DatabaseKindName
  {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
      return ToString(info.param);
    }
  };

  // The connection string given by the environment, "" when the kind is not
  // configured (SQLite is always configured: it answers a fresh file).
  std::string GetServerConnectionString(DatabaseKind kind);

  // The password in the server connection string, "" for SQLite; tests check
  // that it never reaches a log line or an error text.
  std::string GetServerPassword(DatabaseKind kind);

  // True when tests must fail rather than skip on a missing database.
  bool AreDatabasesRequired();

  // Whether the kind can be used; when it cannot, the caller should skip (or,
  // when databases are required, the function has already added a failure).
  // Use through ODBC_INDEX_REQUIRE_DATABASE(kind) inside a test body.
  bool IsDatabaseAvailable(DatabaseKind kind, std::string& why);

  // A new, empty database owned by this object and dropped (best effort) when
  // it is destroyed; no other test sees it. Throws std::runtime_error when it
  // cannot be created.
  class ScratchDatabase
  {
  public:
    // createOptions is appended to "CREATE DATABASE name" on the servers
    // (e.g. "CHARACTER SET latin1" on MariaDB); ignored for SQLite.
    explicit ScratchDatabase(DatabaseKind kind, const std::string& createOptions = "");
    ~ScratchDatabase();

    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    DatabaseKind GetKind() const { return kind_; }

    // ODBC connection string of the new database.
    const std::string& GetConnectionString() const { return connectionString_; }

    // Database name (SQLite: the file path).
    const std::string& GetName() const { return name_; }

    // Runs one statement through a connection of its own (for fixtures and
    // checks that must not go through the code under test).
    void Execute(const std::string& sql) const;

    // Runs a query and returns every cell as text ("NULL" for null), row by row.
    std::vector<std::vector<std::string>> Query(const std::string& sql) const;

  private:
    DatabaseKind kind_;
    std::string name_;
    std::string connectionString_;
  };

  // Replaces (or appends) the value of one key in an ODBC connection string.
  std::string SetConnectionStringValue(const std::string& connectionString,
                                       const std::string& key,
                                       const std::string& value);

  // Path of a new, empty temporary folder, removed at process exit.
  std::string MakeTemporaryFolder();
}

// Skips the current test (or fails it under CI) when the database is absent.
#define ODBC_INDEX_REQUIRE_DATABASE(kind)                                  \
  do                                                                       \
  {                                                                        \
    std::string odbcIndexWhy_;                                             \
    if (!::OdbcIndexTests::IsDatabaseAvailable((kind), odbcIndexWhy_))     \
    {                                                                      \
      if (::OdbcIndexTests::AreDatabasesRequired())                        \
      {                                                                    \
        FAIL() << odbcIndexWhy_;                                           \
      }                                                                    \
      else                                                                 \
      {                                                                    \
        GTEST_SKIP() << odbcIndexWhy_;                                     \
      }                                                                    \
    }                                                                      \
  } while (0)
