/*
 * Hands out the databases that tests run on and talks to them over plain ODBC. Server connection
 * strings are read from the environment at the time of the call, while SQLite gets a file in a new
 * temporary folder. ScratchDatabase creates a uniquely named database through the server's string,
 * then derives its own string from it by swapping the Database value. Its statements run on
 * short-lived Connection objects, which report ODBC errors as std::runtime_error. Temporary
 * folders are collected in one list under a mutex and removed at process exit.
 */
#include "Tests/Support/TestDatabases.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <stdexcept>
#include <unistd.h>

namespace OdbcIndexTests
{
  namespace
  {
    std::string Environment(const char* name)
    {
      const char* value = std::getenv(name);
      return value == nullptr ? std::string() : std::string(value);
    }

    const char* EnvironmentName(DatabaseKind kind)
    {
      switch (kind)
      {
        case DatabaseKind::PostgreSQL:
          return "ODBC_INDEX_TEST_POSTGRESQL";
        case DatabaseKind::MariaDB:
          return "ODBC_INDEX_TEST_MARIADB";
        default:
          return "";
      }
    }

    std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
    {
      std::string result;
      // Diagnostic records are numbered from 1, and the first number without a record ends the
      // loop. The records belong to the handle, so callers collect them before freeing it.
      for (SQLSMALLINT i = 1;; i++)
      {
        SQLCHAR state[6] = {0};
        SQLCHAR text[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof(text), &length)))
        {
          break;
        }
        result += std::string(reinterpret_cast<char*>(state)) + " " +
                  std::string(reinterpret_cast<char*>(text)) + "; ";
      }
      return result;
    }

    // One connection of the test support's own, independent of the library.
    class Connection
    {
    public:
      explicit Connection(const std::string& connectionString)
      {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
        {
          // The destructor does not run when a constructor throws, so the handles are freed here,
          // after their diagnostics were read.
          std::string why = Diagnostics(SQL_HANDLE_DBC, dbc_);
          SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
          SQLFreeHandle(SQL_HANDLE_ENV, env_);
          throw std::runtime_error("cannot connect to the test database: " + why);
        }
      }

      ~Connection()
      {
        // ODBC demands this order: disconnect, free the connection, then free its environment.
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
      }

      Connection(const Connection&) = delete;
      Connection& operator=(const Connection&) = delete;

      std::vector<std::vector<std::string>> Run(const std::string& sql)
      {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        // SQL_NO_DATA is no error here: ODBC 3 returns it for an UPDATE or DELETE that touched no
        // row.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        {
          std::string why = Diagnostics(SQL_HANDLE_STMT, stmt);
          SQLFreeHandle(SQL_HANDLE_STMT, stmt);
          throw std::runtime_error("test statement failed: " + sql + ": " + why);
        }

        std::vector<std::vector<std::string>> rows;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        // A statement without a result set has zero columns, and fetching from it would be an
        // error.
        while (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt)))
        {
          std::vector<std::string> row;
          for (SQLSMALLINT c = 1; c <= columns; c++)
          {
            std::string cell;
            bool isNull = false;
            // SQLGetData hands over a long cell in pieces. A cell of 5000 bytes first reports 5000
            // and fills the buffer with 4095 bytes and a terminator; the second call reports the
            // remaining 905 and returns SQL_SUCCESS, which ends the loop.
            for (;;)
            {
              char buffer[4096];
              SQLLEN indicator = 0;
              rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof(buffer), &indicator);
              if (rc == SQL_NO_DATA)
              {
                break;
              }
              if (!SQL_SUCCEEDED(rc))
              {
                std::string why = Diagnostics(SQL_HANDLE_STMT, stmt);
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                throw std::runtime_error("cannot read a test result: " + why);
              }
              if (indicator == SQL_NULL_DATA)
              {
                isNull = true;
                break;
              }
              // The indicator is the length still left before this call, or SQL_NO_TOTAL when the
              // driver cannot tell. In both cases the buffer is full, and its last byte is the
              // terminator, which must not go into the cell.
              if (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(buffer)))
              {
                cell.append(buffer, sizeof(buffer) - 1);
              }
              else
              {
                cell.append(buffer, static_cast<size_t>(indicator));
              }
              if (rc == SQL_SUCCESS)
              {
                break;
              }
            }
            // A null and the text "NULL" look the same to the caller.
            row.push_back(isNull ? "NULL" : cell);
          }
          rows.push_back(row);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rows;
      }

    private:
      SQLHENV env_ = SQL_NULL_HENV;
      SQLHDBC dbc_ = SQL_NULL_HDBC;
    };

    std::string UniqueName()
    {
      static std::atomic<unsigned> counter{0};
      static const unsigned salt = std::random_device{}();
      // The counter separates names within the process, and the process id and random salt
      // separate processes sharing a server. A result such as "oit_4711_52345_0" holds only
      // letters, digits and underscores, so it goes into SQL unquoted.
      return "oit_" + std::to_string(getpid()) + "_" + std::to_string(salt % 100000) + "_" +
             std::to_string(counter++);
    }

    std::mutex temporaryMutex_;
    std::vector<std::string>* temporaryFolders_ = nullptr;

    void RemoveTemporaryFolders()
    {
      std::lock_guard<std::mutex> lock(temporaryMutex_);
      if (temporaryFolders_ != nullptr)
      {
        for (const std::string& folder : *temporaryFolders_)
        {
          // The overload with an error code does not throw on a file system error; an exception
          // leaving an exit handler would terminate the process.
          std::error_code ignored;
          std::filesystem::remove_all(folder, ignored);
        }
      }
    }
  }

  const char* ToString(DatabaseKind kind)
  {
    switch (kind)
    {
      case DatabaseKind::SQLite:
        return "SQLite";
      case DatabaseKind::PostgreSQL:
        return "PostgreSQL";
      case DatabaseKind::MariaDB:
        return "MariaDB";
    }
    return "?";
  }

  std::vector<DatabaseKind> AllDatabaseKinds()
  {
    return {DatabaseKind::SQLite, DatabaseKind::PostgreSQL, DatabaseKind::MariaDB};
  }

  std::string GetServerConnectionString(DatabaseKind kind)
  {
    if (kind == DatabaseKind::SQLite)
    {
      // Each call makes another folder, so two calls never name the same file. A caller that needs
      // one database has to keep the string.
      return "Driver={SQLite3};Database=" + MakeTemporaryFolder() + "/index.db;";
    }
    return Environment(EnvironmentName(kind));
  }

  std::string GetServerPassword(DatabaseKind kind)
  {
    if (kind == DatabaseKind::SQLite)
    {
      return "";
    }
    // The test command gives the password in braces: Pwd={...};
    static const std::regex pwd("(?:^|;)\\s*pwd\\s*=\\s*\\{((?:[^}]|\\}\\})*)\\}", std::regex::icase);
    // Tried after the braced form: takes everything up to the next semicolon. The leading (?:^|;)
    // keeps a key that merely ends in "pwd" from matching.
    static const std::regex plain("(?:^|;)\\s*pwd\\s*=\\s*([^;{][^;]*)", std::regex::icase);
    const std::string text = GetServerConnectionString(kind);
    std::smatch match;
    if (std::regex_search(text, match, pwd))
    {
      // Inside braces a closing brace is written twice, so "Pwd={a}}b};" is captured as "a}}b" and
      // returned as "a}b".
      return std::regex_replace(match[1].str(), std::regex("\\}\\}"), "}");
    }
    if (std::regex_search(text, match, plain))
    {
      return match[1].str();
    }
    return "";
  }

  bool AreDatabasesRequired()
  {
    // Only the exact value "1" counts; "true" or "yes" leaves databases optional.
    return Environment("ODBC_INDEX_REQUIRE_DATABASES") == "1";
  }

  bool IsDatabaseAvailable(DatabaseKind kind, std::string& why)
  {
    if (kind == DatabaseKind::SQLite)
    {
      return true;
    }
    // Looks at the configuration without connecting, so a server that is down shows up later, when
    // a ScratchDatabase is made. `why` is written only when the answer is false.
    if (GetServerConnectionString(kind).empty())
    {
      why = std::string(ToString(kind)) + " is not configured: set " + EnvironmentName(kind) +
            " (the test command starts a server and sets it)";
      return false;
    }
    return true;
  }

  std::string SetConnectionStringValue(const std::string& connectionString,
                                       const std::string& key,
                                       const std::string& value)
  {
    // The braced alternative comes first, so a semicolon inside braces stays part of the old
    // value. Group 1 holds the separator before the key and is put back: setting Database to "b"
    // in "Uid=u;Database=a;" gives "Uid=u;Database=b;".
    const std::regex pattern("(^|;)\\s*" + key + "\\s*=\\s*(\\{(?:[^}]|\\}\\})*\\}|[^;]*)", std::regex::icase);
    if (std::regex_search(connectionString, pattern))
    {
      return std::regex_replace(connectionString, pattern, "$1" + key + "=" + value,
                                std::regex_constants::format_first_only);
    }
    std::string result = connectionString;
    if (!result.empty() && result.back() != ';')
    {
      result += ';';
    }
    return result + key + "=" + value + ";";
  }

  std::string MakeTemporaryFolder()
  {
    std::string base = Environment("TMPDIR");
    if (base.empty())
    {
      base = "/tmp";
    }
    std::string pattern = base + "/odbc-index-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
    {
      throw std::runtime_error("cannot create a temporary folder under " + base);
    }
    std::lock_guard<std::mutex> lock(temporaryMutex_);
    if (temporaryFolders_ == nullptr)
    {
      temporaryFolders_ = new std::vector<std::string>;
      // Registered together with the creation of the list, and therefore once per process.
      std::atexit(RemoveTemporaryFolders);
    }
    temporaryFolders_->push_back(buffer.data());
    return buffer.data();
  }

  ScratchDatabase::ScratchDatabase(DatabaseKind kind, const std::string& createOptions) :
    kind_(kind)
  {
    if (kind == DatabaseKind::SQLite)
    {
      name_ = MakeTemporaryFolder() + "/index.db";
      connectionString_ = "Driver={SQLite3};Database=" + name_ + ";";
      return;
    }

    const std::string server = GetServerConnectionString(kind);
    if (server.empty())
    {
      throw std::runtime_error(std::string(ToString(kind)) + " is not configured");
    }
    name_ = UniqueName();
    // Connects with the server's own string, because the new database does not exist yet. If this
    // throws, the destructor does not run, and no name is left to drop.
    Connection(server).Run("CREATE DATABASE " + name_ + (createOptions.empty() ? "" : " " + createOptions));
    connectionString_ = SetConnectionStringValue(server, "Database", name_);
  }

  ScratchDatabase::~ScratchDatabase()
  {
    try
    {
      // The server string is read from the environment again, so the object should be destroyed
      // while the variables still name the server it was created on. SQLite needs nothing here:
      // its folder goes at process exit.
      if (kind_ == DatabaseKind::PostgreSQL)
      {
        // PostgreSQL refuses to drop a database that has sessions; FORCE ends them first.
        Connection(GetServerConnectionString(kind_)).Run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
      }
      else if (kind_ == DatabaseKind::MariaDB)
      {
        Connection(GetServerConnectionString(kind_)).Run("DROP DATABASE IF EXISTS " + name_);
      }
    }
    catch (const std::exception&)
    {
      // A server stopped by a fault test keeps the database; the test command
      // removes the whole data folder at the end.
    }
  }

  void ScratchDatabase::Execute(const std::string& sql) const
  {
    // The connection closes with this statement, so session settings and temporary tables do not
    // last until the next call.
    Connection(connectionString_).Run(sql);
  }

  std::vector<std::vector<std::string>> ScratchDatabase::Query(const std::string& sql) const
  {
    return Connection(connectionString_).Run(sql);
  }
}
