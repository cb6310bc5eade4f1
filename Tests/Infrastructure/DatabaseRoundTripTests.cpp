// The databases that the test command hands over: each is reached through
// unixODBC, is the server it claims to be, and keeps UTF-8 text intact in both
// directions (bound parameters and SQL literals), counted in characters by the
// server itself, so that text mangled on the way in and back out again cannot
// pass for intact.
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using OdbcIndexTests::DatabaseKind;
  using OdbcIndexTests::ScratchDatabase;

  std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
  {
    std::string result;
    for (SQLSMALLINT i = 1;; i++)
    {
      SQLCHAR state[6] = {0};
      SQLCHAR text[1024] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof(text), &length)))
      {
        return result;
      }
      result += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text) + "; ";
    }
  }

  // The test's own connection, so that what it checks does not depend on the
  // helpers it is meant to prove.
  class OdbcConnection
  {
  public:
    explicit OdbcConnection(const std::string& connectionString)
    {
      SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
      SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
      SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
      std::vector<SQLCHAR> text(connectionString.begin(), connectionString.end());
      text.push_back('\0');
      if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT)))
      {
        const std::string why = Diagnostics(SQL_HANDLE_DBC, dbc_);
        Free();
        throw std::runtime_error("cannot connect: " + why);
      }
      connected_ = true;
    }

    ~OdbcConnection() { Free(); }

    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    std::string GetDbmsName()
    {
      SQLCHAR name[256] = {0};
      SQLSMALLINT length = 0;
      Check(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof(name), &length), SQL_HANDLE_DBC, dbc_, "SQLGetInfo");
      return reinterpret_cast<char*>(name);
    }

    // Runs sql with every "?" bound to one of the texts, as UTF-8 bytes;
    // returns the first column of every row.
    std::vector<std::string> Run(const std::string& sql, const std::vector<std::string>& texts = {})
    {
      Statement statement(dbc_);
      std::vector<SQLLEN> lengths(texts.size());
      for (size_t i = 0; i < texts.size(); i++)
      {
        lengths[i] = static_cast<SQLLEN>(texts[i].size());
        Check(SQLBindParameter(statement.handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                               SQL_VARCHAR, texts[i].size() + 1, 0, const_cast<char*>(texts[i].c_str()),
                               lengths[i], &lengths[i]),
              SQL_HANDLE_STMT, statement.handle, "SQLBindParameter");
      }
      std::vector<SQLCHAR> text(sql.begin(), sql.end());
      text.push_back('\0');
      const SQLRETURN rc = SQLExecDirect(statement.handle, text.data(), SQL_NTS);
      if (rc != SQL_NO_DATA)
      {
        Check(rc, SQL_HANDLE_STMT, statement.handle, sql);
      }

      std::vector<std::string> values;
      SQLSMALLINT columns = 0;
      SQLNumResultCols(statement.handle, &columns);
      while (columns > 0)
      {
        const SQLRETURN fetched = SQLFetch(statement.handle);
        if (fetched == SQL_NO_DATA)
        {
          break;
        }
        Check(fetched, SQL_HANDLE_STMT, statement.handle, "SQLFetch");
        values.push_back(ReadText(statement.handle));
      }
      return values;
    }

  private:
    struct Statement
    {
      explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle); }
      ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
      Statement(const Statement&) = delete;
      Statement& operator=(const Statement&) = delete;
      SQLHSTMT handle = SQL_NULL_HSTMT;
    };

    static void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what)
    {
      if (!SQL_SUCCEEDED(rc))
      {
        throw std::runtime_error(what + ": " + Diagnostics(type, handle));
      }
    }

    // Reads column 1 in small pieces, so that a multi-byte character split
    // between two pieces must still come back whole.
    static std::string ReadText(SQLHSTMT statement)
    {
      std::string value;
      for (;;)
      {
        char piece[8];
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, 1, SQL_C_CHAR, piece, sizeof(piece), &indicator);
        if (rc == SQL_NO_DATA)
        {
          return value;
        }
        Check(rc, SQL_HANDLE_STMT, statement, "SQLGetData");
        if (indicator == SQL_NULL_DATA)
        {
          return "NULL";
        }
        const bool truncated = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(piece)));
        value.append(piece, truncated ? sizeof(piece) - 1 : static_cast<size_t>(indicator));
        if (rc == SQL_SUCCESS)
        {
          return value;
        }
      }
    }

    void Free()
    {
      if (connected_)
      {
        SQLDisconnect(dbc_);
        connected_ = false;
      }
      if (dbc_ != SQL_NULL_HDBC)
      {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
      }
      if (env_ != SQL_NULL_HENV)
      {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = SQL_NULL_HENV;
      }
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
  };

  const char* ExpectedDbmsName(DatabaseKind kind)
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

  // The server's count of characters in a column.
  std::string CharacterLength(DatabaseKind kind, const std::string& column)
  {
    return (kind == DatabaseKind::SQLite ? "LENGTH(" : "CHAR_LENGTH(") + column + ")";
  }

  struct TextCase
  {
    const char* what;
    const char* utf8;
    int characters;
  };

  // One row per width of UTF-8 sequence; the last one needs utf8mb4 end to end
  // on MariaDB (a connection in utf8, i.e. utf8mb3, refuses it).
  const TextCase textCases[] = {
    {"ASCII", "Doe^John", 8},
    {"two-byte Latin", "M\xC3\xBCller^J\xC3\xBCrgen", 13},                      // Müller^Jürgen
    {"three-byte CJK", "\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E", 5},  // 山田^太郎
    {"four-byte", "\xF0\xA0\x80\x8B^\xF0\x9F\x99\x82", 3},                      // 𠀋^🙂
  };

  class DatabaseRoundTrip : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    void SetUp() override
    {
      ODBC_INDEX_REQUIRE_DATABASE(GetParam());
    }
  };

  TEST_P(DatabaseRoundTrip, ConnectsToTheServerOfItsKind)
  {
    ScratchDatabase database(GetParam());
    OdbcConnection connection(database.GetConnectionString());
    EXPECT_EQ(ExpectedDbmsName(GetParam()), connection.GetDbmsName());
  }

  // The library's MySQL connections must say "charset=utf8" (three-byte UTF-8 on
  // MariaDB's driver); the four-byte row needs utf8mb4, so this raw test asks for it.
  std::string FullUtf8ConnectionString(const ScratchDatabase& database)
  {
    return database.GetKind() == DatabaseKind::MariaDB
             ? OdbcIndexTests::SetConnectionStringValue(database.GetConnectionString(), "charset", "utf8mb4")
             : database.GetConnectionString();
  }

  TEST_P(DatabaseRoundTrip, KeepsUtf8TextOfEveryWidth)
  {
    ScratchDatabase database(GetParam());
    OdbcConnection connection(FullUtf8ConnectionString(database));
    connection.Run("CREATE TABLE Texts (id INTEGER PRIMARY KEY, via VARCHAR(16), value TEXT)");

    int id = 0;
    for (const TextCase& text : textCases)
    {
      connection.Run("INSERT INTO Texts VALUES (" + std::to_string(++id) + ", 'parameter', ?)", {text.utf8});
      connection.Run("INSERT INTO Texts VALUES (" + std::to_string(++id) + ", 'literal', '" + text.utf8 + "')");
    }

    id = 0;
    for (const TextCase& text : textCases)
    {
      for (const char* via : {"parameter", "literal"})
      {
        SCOPED_TRACE(std::string(text.what) + " through a " + via);
        const std::string where = " FROM Texts WHERE id = " + std::to_string(++id);
        EXPECT_EQ(std::vector<std::string>{text.utf8}, connection.Run("SELECT value" + where));
        EXPECT_EQ(std::vector<std::string>{std::to_string(text.characters)},
                  connection.Run("SELECT " + CharacterLength(GetParam(), "value") + where));
        EXPECT_EQ(std::vector<std::string>{std::to_string(id)},
                  connection.Run("SELECT id FROM Texts WHERE value = ? AND via = ?", {text.utf8, via}));
      }
    }

    // What the test support reads, over a connection of its own (in the
    // library's charset), agrees.
    const auto rows = database.Query("SELECT value FROM Texts WHERE id = 6");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(std::vector<std::string>{textCases[2].utf8}, rows[0]);
  }

  TEST_P(DatabaseRoundTrip, GivesEachScratchDatabaseItsOwnTables)
  {
    ScratchDatabase first(GetParam());
    ScratchDatabase second(GetParam());
    ASSERT_NE(first.GetConnectionString(), second.GetConnectionString());

    first.Execute("CREATE TABLE Seen (value INTEGER)");
    first.Execute("INSERT INTO Seen VALUES (42)");
    second.Execute("CREATE TABLE Seen (value INTEGER)");

    EXPECT_EQ((std::vector<std::vector<std::string>>{{"42"}}), first.Query("SELECT value FROM Seen"));
    EXPECT_TRUE(second.Query("SELECT value FROM Seen").empty());
  }

  // Password masking is only proven by a password that needs quoting.
  TEST_P(DatabaseRoundTrip, ServerPasswordNeedsQuoting)
  {
    if (GetParam() == DatabaseKind::SQLite)
    {
      GTEST_SKIP() << "SQLite has no password";
    }
    const std::string password = OdbcIndexTests::GetServerPassword(GetParam());
    EXPECT_NE(std::string::npos, password.find(';')) << "the password must contain \";\"";
    EXPECT_NE(std::string::npos, password.find('}')) << "the password must contain \"}\"";
  }

  INSTANTIATE_TEST_SUITE_P(AllDatabases, DatabaseRoundTrip,
                           ::testing::ValuesIn(OdbcIndexTests::AllDatabaseKinds()),
                           OdbcIndexTests::DatabaseKindName());
}
