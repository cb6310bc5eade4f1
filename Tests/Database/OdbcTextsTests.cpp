// Decisions that depend only on texts: the dialect of a DBMS name, the UTF-8
// settings of a connection string, the error a diagnostic maps to, and the
// masking of passwords. SQL Server (absent here) is covered by these.
#include "Framework/Odbc/OdbcConnectionString.h"
#include "Framework/Odbc/OdbcDatabase.h"
#include "Framework/Odbc/OdbcDatabaseFactory.h"
#include "Framework/Odbc/OdbcDiagnostics.h"
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

#include <pthread.h>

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
      // Stays 0 for PostgreSQL and SQLite, for which no major version is reported.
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
      // No row expects 1234, so a version that was never written shows up as a mismatch, also
      // where 0 is expected.
      unsigned int major = 1234;
      Dialect dialect = Dialect_Unknown;
      EXPECT_EQ(c.error, ErrorCodeOf([&] { dialect = OdbcDatabase::RecognizeDialect(c.name, c.version, major); }))
        << c.name << " " << c.version;
      // After an error, neither the dialect nor the version is promised to the caller.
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
    // current_schema() returns PostgreSQL's type "name"; the cast makes it an ordinary text.
    EXPECT_EQ("SELECT CAST(current_schema() AS TEXT)", OdbcDatabase::GetDefaultSchemaQuery(Dialect_PostgreSQL));
    EXPECT_EQ("SELECT SCHEMA_NAME()", OdbcDatabase::GetDefaultSchemaQuery(Dialect_MSSQL));
    EXPECT_EQ("", OdbcDatabase::GetDefaultSchemaQuery(Dialect_MySQL));
    EXPECT_EQ("", OdbcDatabase::GetDefaultSchemaQuery(Dialect_SQLite));
  }


  // CheckEncodings() decides from the text alone, before any data could be garbled. MySQL must say
  // charset=utf8; when it says nothing, version 5 gets a warning and later ones an error. SQL
  // Server turns on AutoTranslate: at version 14 it must be given, and "yes" only warns; at
  // version 15 it may be absent or "yes", but "no" is refused. The other known dialects are not
  // checked.
  TEST(OdbcEncodingTest, ConnectionStringMustKeepUtf8)
  {
    const struct
    {
      Dialect dialect;
      unsigned int major;
      const char* connectionString;
      int error;
      // Whether a warning is logged. In this table, a warning goes only with a string that is
      // accepted.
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
      // Cleared for each row, or the warning of an earlier row would count for this one.
      HostDouble::Instance().ClearCalls();
      EXPECT_EQ(c.error, ErrorCodeOf([&] { OdbcDatabaseFactory::CheckEncodings(c.dialect, c.major, c.connectionString); }))
        << c.connectionString << " (major " << c.major << ")";
      EXPECT_EQ(c.warns, !HostDouble::Instance().GetLogTexts(2).empty()) << c.connectionString;
    }

    // The limit lies between 14 and 15, the same place where the AutoTranslate rule above turns
    // round.
    EXPECT_FALSE(OdbcDatabaseFactory::IsUtf8CollationNeeded(14));
    EXPECT_TRUE(OdbcDatabaseFactory::IsUtf8CollationNeeded(15));
  }


  // The mapping looks at the SQLSTATE, at the native code and at whether the connection is dead.
  // Native codes are the driver's own, so they count only together with the dialect: 1213 is a
  // deadlock for MySQL and nothing special for PostgreSQL, and 5 means a busy database for SQLite
  // alone.
  TEST(OdbcDiagnosticsTest, MapsToOurErrorCodes)
  {
    typedef OdbcDiagnostics::Record Record;
    // What the caller passes as its default: it comes back when no record is recognised, or when
    // there is none.
    const int fallback = Velmora::ErrorCode_DatabaseEngine;

    const struct
    {
      const char* name;
      // All records are searched, not just the first: a driver may put a general warning before
      // the one that tells the cause.
      std::vector<Record> records;
      Dialect dialect;
      // Set when the connection is already known to be lost. It gives 36 even though the record's
      // state, HY000, says nothing of the kind.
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


  // What the drivers and the driver manager here answered to each refused
  // connection (psqlODBC 13.02 says 08001 to all, so its cause is in the
  // text), with states that other drivers give (SQL Server's refused login,
  // too many connections, a time-out), and whether a later attempt could
  // succeed.
  TEST(OdbcDiagnosticsTest, ConnectFailuresThatNoRetryCanCure)
  {
    const std::string login = "the database refused the login or its password";
    const std::string database = "the database does not exist";
    const std::string access = "the login may not use the database";
    // Puts the server's address before the cause, as the driver does, so that the cause has to be
    // found inside the text and not at its beginning.
    const std::string pg = "connection to server at \"127.0.0.1\", port 5432 failed: ";

    // Close neighbours must be told apart. A role and a database can both be said not to exist,
    // yet only the first concerns the login; 1045 is a refused login where 1044, also worded
    // "Access denied", is a refused database. "The database system is starting up" names the
    // database too, but passes with time.
    const struct
    {
      const char* name;
      OdbcDiagnostics::Record record;
      std::string cause;   // "" when a retry may succeed
    } cases[] = {
      { "PostgreSQL wrong password or unknown login",
        { "08001", 101, pg + "FATAL:  password authentication failed for user \"u\"\n" }, login },
      { "PostgreSQL no password", { "08001", 101, pg + "fe_sendauth: no password supplied\n" }, login },
      { "PostgreSQL login not allowed", { "08001", 101, pg + "FATAL:  role \"u\" is not permitted to log in\n" }, login },
      { "PostgreSQL unknown role", { "08001", 101, pg + "FATAL:  role \"u\" does not exist\n" }, login },
      { "PostgreSQL pg_hba.conf",
        { "08001", 101, pg + "FATAL:  pg_hba.conf rejects connection for host \"127.0.0.1\", user \"u\"" }, login },
      { "PostgreSQL unknown database", { "08001", 101, pg + "FATAL:  database \"nosuchdb\" does not exist\n" }, database },
      { "PostgreSQL no CONNECT privilege",
        { "08001", 101, pg + "FATAL:  permission denied for database \"d\"\nDETAIL:  User does not have CONNECT privilege.\n" },
        access },
      { "PostgreSQL port no number",
        { "08001", 101, "invalid integer value \"x\" for connection option \"port\"" },
        "the connection string holds an invalid value" },
      { "PostgreSQL port out of range", { "08001", 101, "invalid port number: \"99999\"" },
        "the connection string holds an invalid value" },
      { "MariaDB wrong password or unknown login",
        { "28000", 1045, "[ma-3.1.15]Access denied for user 'u'@'localhost' (using password: YES)" }, login },
      { "MariaDB unknown database", { "42000", 1049, "[ma-3.1.15]Unknown database 'nosuchdb'" }, database },
      { "MariaDB database of no right", { "42000", 1044, "[ma-3.1.15]Access denied for user 'u'@'localhost' to database 'd'" },
        access },
      { "SQL Server login failed", { "28000", 18456, "[Microsoft][ODBC Driver 17 for SQL Server]Login failed for user 'u'." },
        login },
      { "driver not installed",
        { "01000", 0, "[unixODBC][Driver Manager]Can't open lib 'No Such Driver' : file not found" },
        "the ODBC driver cannot be loaded" },
      { "data source not defined",
        { "IM002", 0, "[unixODBC][Driver Manager]Data source name not found and no default driver specified" },
        "no data source of that name is defined, and no default driver" },
      // A later attempt may succeed.
      { "PostgreSQL no server on the port",
        { "08001", 101, pg + "Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?\n" }, "" },
      { "PostgreSQL starting up", { "08001", 101, pg + "FATAL:  the database system is starting up\n" }, "" },
      { "PostgreSQL shutting down", { "08001", 101, pg + "FATAL:  the database system is shutting down\n" }, "" },
      { "PostgreSQL unknown host",
        { "08001", 101, "could not translate host name \"db.invalid\" to address: Name or service not known\n" }, "" },
      { "MariaDB no server on the port", { "HY000", 2002, "[ma-3.1.15]Can't connect to server on '127.0.0.1' (115)" }, "" },
      { "MariaDB unknown host", { "HY000", 2005, "[ma-3.1.15]Unknown server host 'db.invalid' (-2)" }, "" },
      { "MariaDB too many connections", { "08004", 1040, "[ma-3.1.15]Too many connections" }, "" },
      { "SQLite cannot open its file", { "HY000", 14, "[SQLite]connect failed" }, "" },
      { "time-out", { "HYT00", 0, "Timeout expired" }, "" },
    };

    for (const auto& c : cases)
    {
      const OdbcDiagnostics diagnostics(std::vector<OdbcDiagnostics::Record>{ c.record });
      // No dialect is given: before a connection exists it is not known, so the record alone must
      // decide.
      EXPECT_EQ(c.cause, diagnostics.GetFinalConnectFailure()) << c.name;
      // Only the SQLite row has the native code 14; for every other row the answer must be no.
      EXPECT_EQ(c.record.nativeError == 14, diagnostics.IsSQLiteOpenFailure()) << c.name;
    }
  }


  TEST(OdbcDiagnosticsTest, OneLinePerRecord)
  {
    EXPECT_EQ("", OdbcDiagnostics(std::vector<OdbcDiagnostics::Record>()).Format());
    // A line is the state, the record's position counted from 1, a slash, the native code and the
    // message: the second record, with native code -2, gives "08S01 : 2/-2 gone". Lines are
    // separated, not ended, by a line break.
    EXPECT_EQ("40001 : 1/7 could not serialize\n08S01 : 2/-2 gone",
              OdbcDiagnostics({ { "40001", 7, "could not serialize" }, { "08S01", -2, "gone" } }).Format());

    // A serialization conflict is expected: it carries no details and is not logged.
    HostDouble::Instance().ClearCalls();
    try
    {
      // The engine error is only the default here: state 40001 takes precedence, and the exception
      // carries the serialization code.
      OdbcDiagnostics({ { "40001", 7, "x" } }).Throw(Dialect_PostgreSQL, nullptr, Velmora::ErrorCode_DatabaseEngine, "y");
      // Reached only if Throw() returned, which it must not do.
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
    // Covers blanks around keys and values, a ";" inside braces, a doubled closing brace, an empty
    // piece and a piece without "=". The last two yield no attribute, so four remain.
    const std::vector<OdbcConnectionString::Attribute> attributes =
      OdbcConnectionString::Parse(" Driver = {PostgreSQL Unicode};Server=db;;noise; PWD = {a;b}}c} ;Uid=u");

    // An ASSERT, because the lines below index up to 3 and must not run on a shorter list.
    ASSERT_EQ(4u, attributes.size());
    // Keys keep the case they were written in; whoever looks one up has to ignore case.
    EXPECT_EQ("Driver", attributes[0].key);
    EXPECT_EQ("PostgreSQL Unicode", attributes[0].value);
    EXPECT_EQ("Server", attributes[1].key);
    EXPECT_EQ("db", attributes[1].value);
    EXPECT_EQ("PWD", attributes[2].key);
    // Inside braces, "}}" stands for one "}" and a single "}" ends the value: {a;b}}c} is read as
    // a;b}c.
    EXPECT_EQ("a;b}c", attributes[2].value);
    EXPECT_EQ("Uid", attributes[3].key);
    EXPECT_EQ("u", attributes[3].value);
  }


  // Mask() replaces values and leaves the rest of the text as it was written, blanks included.
  // Secret keys are those ending in "pwd" or "password" in any case, such as SSLPassword. "pwd=1"
  // within the braces of Driver is part of a value, not a key, and stays. An empty password is
  // masked as well, so that the output does not tell that it is empty.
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
      // A piece without "=" is no attribute (psqlODBC skips it, MariaDB's
      // driver takes it into the next key): it may be the tail of a password
      // written without braces, and is masked wherever it stands.
      { "Server=db;Uid=u;Pwd=Zq7;Zq7SecretZq7;", "Server=db;Uid=u;Pwd=****;****;" },
      { "Server=db;Uid=u;Pwd=Zq7;Zq7SecretZq7", "Server=db;Uid=u;Pwd=****;****" },
      { "Pwd=a;b}c;{d;e}};Uid=u", "Pwd=****;****;****;****;Uid=u" },
      { "Server=db;;noise; ;Pwd=a", "Server=db;;****; ;Pwd=****" },
      // A piece with "=" is an attribute of its own for every driver here
      // (both take "a" as the password): it is shown.
      { "Pwd=a;b=c;Uid=u", "Pwd=****;b=c;Uid=u" },
    };

    for (const auto& c : cases)
    {
      EXPECT_EQ(c.masked, OdbcConnectionString::Mask(c.text)) << c.text;
    }

    // The secret is returned as the driver reads it, without braces and with "}}" reduced to "}",
    // because that is the form in which a message would repeat it.
    EXPECT_EQ((std::vector<std::string>{ "se;cr}et" }),
              OdbcConnectionString::GetSecrets("Server=db;PWD={se;cr}}et};Uid=u"));
    // Every occurrence is replaced, not just the first.
    EXPECT_EQ("login failed with **** and ****",
              OdbcConnectionString::Scrub("login failed with se;cr}et and se;cr}et", { "se;cr}et" }));
  }


  namespace
  {
    // Carries the text into the thread and both results out of it. It lives on the stack of the
    // test, which joins the thread before leaving the scope.
    struct NestedBraces
    {
      std::string text;
      std::string masked;
      std::string scrubbed;   // an echo of the whole text
    };

    // Has the signature that pthread_create() wants. It only computes; the results are checked
    // after the join, on the test's own thread.
    void* MaskAndScrub(void* argument)
    {
      NestedBraces& braces = *static_cast<NestedBraces*>(argument);
      braces.masked = OdbcConnectionString::Mask(braces.text);
      // Builds the message a driver manager gives when it takes the whole text for a driver's
      // name, then scrubs it with the secrets found in that same text.
      braces.scrubbed = OdbcConnectionString::Scrub("Can't open lib '" + braces.text + "'",
                                                    OdbcConnectionString::GetSecrets(braces.text));
      return nullptr;
    }
  }


  // Braces opened inside braces, 120 KB deep, read on a thread with the
  // 256 KB stack that some hosts give theirs: no part of the password is
  // left, and the stack holds.
  TEST(OdbcConnectionStringTest, DeeplyNestedBracesOnASmallStack)
  {
    // The first unit has 10 characters, which gives 12000 open braces; the second has 4, which
    // gives 30000. With 256 KB of stack that leaves about 21 and 8 bytes per brace, too little for
    // a function call each, so reading them by recursion would overflow.
    for (const std::string& unit : { std::string("Driver={x;"), std::string("a={;") })
    {
      std::string nested;
      while (nested.size() < 120000)
      {
        nested += unit;
      }

      // The first ending leaves every brace open. The second closes one right after the password
      // and lets another attribute follow, so that the password stands inside a value that does
      // end.
      for (const std::string& end : { std::string("Pwd=Zq7SecretZq7;"), std::string("Pwd=Zq7SecretZq7};Uid=u") })
      {
        // Names the unit and the ending only; the full text would put 120 KB in the report of a
        // failure.
        SCOPED_TRACE(unit + " ... " + end);
        NestedBraces braces;
        braces.text = nested + end;

        // std::thread has no way to set the size of the stack, hence the pthread calls.
        pthread_attr_t attributes;
        ASSERT_EQ(0, pthread_attr_init(&attributes));
        ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, 256 * 1024));
        pthread_t thread;
        ASSERT_EQ(0, pthread_create(&thread, &attributes, MaskAndScrub, &braces));
        // Both results are complete only once the thread has been joined.
        ASSERT_EQ(0, pthread_join(thread, nullptr));
        pthread_attr_destroy(&attributes);

        // The password begins with "Zq7", so even a short leftover of its beginning is found. The
        // output of a failure is cut to 200 characters.
        EXPECT_EQ(std::string::npos, braces.masked.find("Zq7")) << braces.masked.substr(0, 200);
        EXPECT_EQ(std::string::npos, braces.scrubbed.find("Zq7")) << braces.scrubbed.substr(0, 200);
      }
    }
  }


  // A secret shorter than 8 bytes is scrubbed where it stands alone, not
  // inside a longer word of the message; a longer one wherever it is.
  TEST(OdbcConnectionStringTest, ShortSecretsAreScrubbedWhereTheyStandAlone)
  {
    // Standing alone means having no letter or digit next to it. The "x" of "unixODBC" has letters
    // on both sides and stays, while 'x' in quotes, after "=" or as the whole message is replaced.
    // In "a;bc ;b" the first ";b" runs on into "c" and stays; the second goes. "s3cr3tpw" has
    // exactly 8 bytes and so is already replaced inside a longer word.
    const struct
    {
      const char* secret;
      const char* message;
      const char* scrubbed;
    } cases[] = {
      { "x", "IM002 : 1/0 [unixODBC][Driver Manager]Data source name not found",
        "IM002 : 1/0 [unixODBC][Driver Manager]Data source name not found" },
      { "ODBC", "[unixODBC][Driver Manager]", "[unixODBC][Driver Manager]" },
      { "uni", "[unixODBC][Driver Manager]", "[unixODBC][Driver Manager]" },
      { "x", "Can't open lib 'x' : file not found", "Can't open lib '****' : file not found" },
      { "x", "wrong password x", "wrong password ****" },
      { "x", "x", "****" },
      { "x", "Pwd=x;Uid=u", "Pwd=****;Uid=u" },
      { "a;b", "Pwd={a;b};Uid=u", "Pwd={****};Uid=u" },
      { ";b", "a;bc ;b", "a;bc ****" },
      { "s3cr3tpw", "xs3cr3tpwx", "x****x" },
      { "Zq7SecretZq7", "lib 'Zq7SecretZq7Zq7SecretZq7'", "lib '********'" },
    };

    for (const auto& c : cases)
    {
      // Short secrets are treated with more care because replacing each "x" would spoil the
      // message and also give away what the secret is.
      EXPECT_EQ(c.scrubbed, OdbcConnectionString::Scrub(c.message, { c.secret })) << c.secret << " in " << c.message;
    }
  }


  // The driver manager names a driver it cannot load with the driver's value
  // as it read it: after a brace left open, the rest of the text.
  TEST(OdbcConnectionStringTest, EchoOfABraceLeftOpenIsScrubbed)
  {
    // GetSecrets() has to return more than passwords. In the first two rows it is the whole value
    // of Driver, read as the driver manager reads it: in the second, "}}" becomes "}" and the next
    // "}" ends the value, just before ";Uid=u". In the last two rows the password buried in such a
    // text must also be a secret by itself, since the server's message repeats it alone.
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
      // Joins the two steps as a caller would: the secrets come from the connection string, the
      // message from elsewhere.
      EXPECT_EQ(c.scrubbed, OdbcConnectionString::Scrub(c.message, OdbcConnectionString::GetSecrets(c.text))) << c.text;
    }
  }
}
