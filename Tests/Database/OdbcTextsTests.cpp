// Decisions that depend only on texts: the dialect of a DBMS name, the UTF-8
// settings of a connection string, the error a diagnostic maps to, and the
// masking of passwords. SQL Server (absent here) is covered by these.
#include "Framework/Odbc/OdbcConnectionString.h"
#include "Framework/Odbc/OdbcDatabase.h"
#include "Framework/Odbc/OdbcDatabaseFactory.h"
#include "Framework/Odbc/OdbcDiagnostics.h"
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  TEST(OdbcDialectTest, RecognisedFromTheDbmsName)
  {
    const struct
    {
      const char* name;
      const char* version;
      int error;
      Dialect dialect;
      unsigned int major;
    } cases[] = {
      { "PostgreSQL", "15.0.18", 0, Dialect_PostgreSQL, 0 },
      { "SQLite", "3.39.3", 0, Dialect_SQLite, 0 },
      { "MySQL", "8.0.23", 0, Dialect_MySQL, 8 },
      { "MySQL", "5.7.1-log", 0, Dialect_MySQL, 5 },
      { "MariaDB", "10.11.000019", 0, Dialect_MySQL, 10 },
      { "Microsoft SQL Server", "15.00.4153", 0, Dialect_MSSQL, 15 },
      { "Microsoft SQL Server", "14.00.1000", 0, Dialect_MSSQL, 14 },
      { "MySQL", "8.0.23.1", 11, Dialect_Unknown, 0 },
      { "MySQL", "8.0", 11, Dialect_Unknown, 0 },
      { "MySQL", "x.0.1", 11, Dialect_Unknown, 0 },
      { "MySQL", "-1.0.1", 11, Dialect_Unknown, 0 },
      { "MySQL", "99999999999.0.1", 11, Dialect_Unknown, 0 },
      { "Microsoft SQL Server", "15", 11, Dialect_Unknown, 0 },
      { "postgresql", "15.0.18", 11, Dialect_Unknown, 0 },
      { "Oracle", "19.0.0", 11, Dialect_Unknown, 0 },
    };

    for (const auto& c : cases)
    {
      unsigned int major = 1234;
      Dialect dialect = Dialect_Unknown;
      EXPECT_EQ(c.error, ErrorCodeOf([&] { dialect = OdbcDatabase::RecognizeDialect(c.name, c.version, major); }))
        << c.name << " " << c.version;
      if (c.error == 0)
      {
        EXPECT_EQ(c.dialect, dialect) << c.name;
        EXPECT_EQ(c.major, major) << c.name << " " << c.version;
      }
    }
  }


  // The schema whose tables are listed (so that a table of another schema
  // cannot pass for the index's): where unqualified names resolve. MySQL
  // lists the current database instead, SQLite has one schema.
  TEST(OdbcDialectTest, TablesAreListedInTheDefaultSchema)
  {
    EXPECT_EQ("SELECT CAST(current_schema() AS TEXT)", OdbcDatabase::GetDefaultSchemaQuery(Dialect_PostgreSQL));
    EXPECT_EQ("SELECT SCHEMA_NAME()", OdbcDatabase::GetDefaultSchemaQuery(Dialect_MSSQL));
    EXPECT_EQ("", OdbcDatabase::GetDefaultSchemaQuery(Dialect_MySQL));
    EXPECT_EQ("", OdbcDatabase::GetDefaultSchemaQuery(Dialect_SQLite));
  }


  TEST(OdbcEncodingTest, ConnectionStringMustKeepUtf8)
  {
    const struct
    {
      Dialect dialect;
      unsigned int major;
      const char* connectionString;
      int error;
      bool warns;
    } cases[] = {
      { Dialect_MySQL, 8, "Driver={MySQL};charset=utf8;", 0, false },
      { Dialect_MySQL, 8, "Driver={MySQL};charset=utf8mb4;", 11, false },
      { Dialect_MySQL, 8, "Driver={MySQL};", 11, false },
      { Dialect_MySQL, 5, "Driver={MySQL};", 0, true },
      { Dialect_MySQL, 10, "Driver={MariaDB};Pwd={a;b};charset=utf8", 0, false },
      // The driver reads keys in any case, trims keys and values, and takes
      // the last charset it is given: every one must say utf8.
      { Dialect_MySQL, 8, "Driver={MySQL};charset = utf8;", 0, false },
      { Dialect_MySQL, 8, "Driver={MySQL};CHARSET=utf8;", 0, false },
      { Dialect_MySQL, 8, "Driver={MySQL};charset={utf8};CharSet=UTF8 ;", 0, false },
      { Dialect_MySQL, 8, "Driver={MySQL};charset=utf8;CHARSET=latin1;", 11, false },
      { Dialect_MySQL, 8, "Driver={MySQL};CHARSET=latin1;charset=utf8;", 11, false },
      { Dialect_MySQL, 10, "Driver={MariaDB};charset=utf8;Pwd={x};  CharSet = latin1", 11, false },
      { Dialect_MySQL, 5, "Driver={MySQL};charset=utf8;charset={utf8mb4};", 11, false },
      { Dialect_MSSQL, 14, "Driver={ODBC Driver 17 for SQL Server};", 11, false },
      { Dialect_MSSQL, 14, "Driver={ODBC Driver 17 for SQL Server};AutoTranslate=no;", 0, false },
      { Dialect_MSSQL, 14, "Driver={ODBC Driver 17 for SQL Server};AutoTranslate=yes;", 0, true },
      { Dialect_MSSQL, 15, "Driver={ODBC Driver 17 for SQL Server};", 0, false },
      { Dialect_MSSQL, 15, "Driver={ODBC Driver 17 for SQL Server};AutoTranslate=yes", 0, false },
      { Dialect_MSSQL, 15, "Driver={ODBC Driver 17 for SQL Server};AutoTranslate=no;", 11, false },
      { Dialect_PostgreSQL, 0, "charset=latin1;", 0, false },
      { Dialect_SQLite, 0, "", 0, false },
      { Dialect_Unknown, 0, "", 2, false },
    };

    for (const auto& c : cases)
    {
      HostDouble::Instance().ClearCalls();
      EXPECT_EQ(c.error, ErrorCodeOf([&] { OdbcDatabaseFactory::CheckEncodings(c.dialect, c.major, c.connectionString); }))
        << c.connectionString << " (major " << c.major << ")";
      EXPECT_EQ(c.warns, !HostDouble::Instance().GetLogTexts(2).empty()) << c.connectionString;
    }

    EXPECT_FALSE(OdbcDatabaseFactory::IsUtf8CollationNeeded(14));
    EXPECT_TRUE(OdbcDatabaseFactory::IsUtf8CollationNeeded(15));
  }


  TEST(OdbcDiagnosticsTest, MapsToOurErrorCodes)
  {
    typedef OdbcDiagnostics::Record Record;
    const int fallback = Velmora::ErrorCode_DatabaseEngine;

    const struct
    {
      const char* name;
      std::vector<Record> records;
      Dialect dialect;
      bool isDead;
      int expected;
    } cases[] = {
      { "serialization failure", { { "40001", 7, "could not serialize" } }, Dialect_PostgreSQL, false, 42 },
      { "PostgreSQL deadlock", { { "40P01", 7, "deadlock detected" } }, Dialect_PostgreSQL, false, 42 },
      { "MySQL deadlock", { { "HY000", 1213, "Deadlock found" } }, Dialect_MySQL, false, 42 },
      { "SQL Server deadlock", { { "HY000", 1205, "chosen as deadlock victim" } }, Dialect_MSSQL, false, 42 },
      { "1213 elsewhere", { { "HY000", 1213, "" } }, Dialect_PostgreSQL, false, fallback },
      { "1205 elsewhere", { { "HY000", 1205, "" } }, Dialect_MySQL, false, fallback },
      { "conflict in a later record", { { "01000", 0, "" }, { "40001", 0, "" } }, Dialect_SQLite, false, 42 },
      { "link failure", { { "08S01", 2013, "Lost connection" } }, Dialect_MySQL, false, 36 },
      { "not connected", { { "08003", 0, "" } }, Dialect_MySQL, false, 36 },
      { "server shut down", { { "57P01", 7, "terminating connection" } }, Dialect_PostgreSQL, false, 36 },
      { "dead connection", { { "HY000", 0, "no state" } }, Dialect_PostgreSQL, true, 36 },
      { "syntax error", { { "42601", 7, "syntax error" } }, Dialect_PostgreSQL, false, fallback },
      { "SQLite busy", { { "HY000", 5, "database is locked" } }, Dialect_SQLite, false, 42 },
      { "5 elsewhere", { { "HY000", 5, "" } }, Dialect_MySQL, false, fallback },
      { "SQLite's other errors", { { "HY000", 1, "no such table" } }, Dialect_SQLite, false, fallback },
      { "no record", {}, Dialect_SQLite, false, fallback },
    };

    for (const auto& c : cases)
    {
      EXPECT_EQ(c.expected, OdbcDiagnostics(c.records).GetErrorCode(
                  c.dialect, c.isDead, Velmora::ErrorCode_DatabaseEngine)) << c.name;
    }
  }


  TEST(OdbcDiagnosticsTest, OneLinePerRecord)
  {
    EXPECT_EQ("", OdbcDiagnostics(std::vector<OdbcDiagnostics::Record>()).Format());
    EXPECT_EQ("40001 : 1/7 could not serialize\n08S01 : 2/-2 gone",
              OdbcDiagnostics({ { "40001", 7, "could not serialize" }, { "08S01", -2, "gone" } }).Format());

    // A serialization conflict is expected: it carries no details and is not logged.
    HostDouble::Instance().ClearCalls();
    try
    {
      OdbcDiagnostics({ { "40001", 7, "x" } }).Throw(Dialect_PostgreSQL, nullptr, Velmora::ErrorCode_DatabaseEngine, "y");
      FAIL();
    }
    catch (Velmora::VelmoraException& e)
    {
      EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, e.GetErrorCode());
      EXPECT_FALSE(e.HasDetails());
    }
    EXPECT_TRUE(HostDouble::Instance().GetLogTexts(3).empty());
  }


  TEST(OdbcConnectionStringTest, ParsedAsTheDriverManagerDoes)
  {
    const std::vector<OdbcConnectionString::Attribute> attributes =
      OdbcConnectionString::Parse(" Driver = {PostgreSQL Unicode};Server=db;;noise; PWD = {a;b}}c} ;Uid=u");

    ASSERT_EQ(4u, attributes.size());
    EXPECT_EQ("Driver", attributes[0].key);
    EXPECT_EQ("PostgreSQL Unicode", attributes[0].value);
    EXPECT_EQ("Server", attributes[1].key);
    EXPECT_EQ("db", attributes[1].value);
    EXPECT_EQ("PWD", attributes[2].key);
    EXPECT_EQ("a;b}c", attributes[2].value);
    EXPECT_EQ("Uid", attributes[3].key);
    EXPECT_EQ("u", attributes[3].value);
  }


  TEST(OdbcConnectionStringTest, SecretsAreMasked)
  {
    const struct
    {
      const char* text;
      const char* masked;
    } cases[] = {
      { "Server=db;Pwd=secret;Uid=u", "Server=db;Pwd=****;Uid=u" },
      { "Server=db;PWD={se;cr}}et};Uid=u", "Server=db;PWD=****;Uid=u" },
      { "password=abc", "password=****" },
      { " Password = abc ;x=1", " Password = ****;x=1" },
      { "SSLPassword=k;OtherPwd=q;Uid=u", "SSLPassword=****;OtherPwd=****;Uid=u" },
      { "Pwd={unterminated;Uid=u", "Pwd=****" },
      { "Pwd=", "Pwd=****" },
      { "Driver={x};Uid=u", "Driver={x};Uid=u" },
      { "Driver={pwd=1};Uid=u", "Driver={pwd=1};Uid=u" },
      { "DATABASE=d;PWD=dev%3Bpw%7D%7Dx;SSLmode=disable", "DATABASE=d;PWD=****;SSLmode=disable" },
      // A brace left open runs to the end of the text: all of it is masked.
      { "Driver={SQLite3;Database=/x.db;Uid=u;Pwd=Zq7SecretZq7;", "Driver=****" },
      { "Driver={MariaDB Unicode};Description={x;Uid=u;Pwd=s3cr3t;", "Driver={MariaDB Unicode};Description=****" },
      { "Driver={x}};Pwd=s3cr3t;", "Driver=****" },
      // So is the rest after a brace closed by a later one over a password,
      // or after text that follows a closing brace: what comes next may not
      // read as it was meant.
      { "Driver={x;Pwd={s3cr3t};Uid=u", "Driver=****" },
      { "Driver={x;Uid=u;Pwd=s3cr3t}A;Uid=u", "Driver=****" },
      { "Driver={x}Pwd=s3cr3t;Uid=u", "Driver=****" },
      { "Pwd={s3c}r3t;Uid=u", "Pwd=****" },
      { "Server=db;Database={a}b;Uid=u", "Server=db;Database=****" },
      { "Driver={x;Uid=u};Pwd=a", "Driver={x;Uid=u};Pwd=****" },
    };

    for (const auto& c : cases)
    {
      EXPECT_EQ(c.masked, OdbcConnectionString::Mask(c.text)) << c.text;
    }

    EXPECT_EQ((std::vector<std::string>{ "se;cr}et" }),
              OdbcConnectionString::GetSecrets("Server=db;PWD={se;cr}}et};Uid=u"));
    EXPECT_EQ("login failed with **** and ****",
              OdbcConnectionString::Scrub("login failed with se;cr}et and se;cr}et", { "se;cr}et" }));
  }


  // The driver manager names a driver it cannot load with the driver's value
  // as it read it: after a brace left open, the rest of the text.
  TEST(OdbcConnectionStringTest, EchoOfABraceLeftOpenIsScrubbed)
  {
    const struct
    {
      const char* text;
      const char* message;
      const char* scrubbed;
    } cases[] = {
      { "Driver={SQLite3;Database=/x.db;Uid=u;Pwd=Zq7SecretZq7;",
        "01000 : 1/0 [unixODBC][Driver Manager]Can't open lib 'SQLite3;Database=/x.db;Uid=u;Pwd=Zq7SecretZq7;' : file not found",
        "01000 : 1/0 [unixODBC][Driver Manager]Can't open lib '****' : file not found" },
      { "Driver={PostgreSQL Unicode;Server=db;Pwd={a;b}}c};Uid=u",
        "Can't open lib 'PostgreSQL Unicode;Server=db;Pwd={a;b}c' : file not found",
        "Can't open lib '****' : file not found" },
      { "Driver={SQLite3};Description={abc;Pwd=Zq7SecretZq7;", "wrong password Zq7SecretZq7", "wrong password ****" },
      { "Driver={x}Pwd=Zq7SecretZq7;", "wrong password Zq7SecretZq7", "wrong password ****" },
    };

    for (const auto& c : cases)
    {
      EXPECT_EQ(c.scrubbed, OdbcConnectionString::Scrub(c.message, OdbcConnectionString::GetSecrets(c.text))) << c.text;
    }
  }
}
