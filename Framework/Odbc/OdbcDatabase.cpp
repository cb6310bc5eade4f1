#include "Framework/Odbc/OdbcDatabase.h"

#include "Framework/Odbc/OdbcConnection.h"
#include "Framework/Odbc/OdbcConnectionString.h"
#include "Framework/Odbc/OdbcDatabaseFactory.h"
#include "Framework/Odbc/OdbcDiagnostics.h"
#include "Framework/Odbc/OdbcExplicitTransaction.h"
#include "Framework/Odbc/OdbcImplicitTransaction.h"
#include "Framework/Odbc/OdbcPreparedStatement.h"

#include "Framework/Common/Query.h"
#include "Framework/Common/RetryDatabaseFactory.h"
#include "Framework/Common/Utf8StringValue.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/Toolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraDatabases
{
  // Takes the major version from a text of exactly three pieces: "08.00.0033" gives 8, while "8.0"
  // is refused. The second and third pieces are not examined, so a suffix there does no harm. On
  // failure "major" is left as it was.
  static bool ParseThreePartsVersion(unsigned int& major,
                                     const std::string& version)
  {
    std::vector<std::string> tokens;
    Velmora::Toolbox::TokenizeString(tokens, version, '.');

    if (tokens.size() != 3 ||
        tokens[0].empty())
    {
      return false;
    }

    // The whole first piece: an optional sign and digits, within int32.
    const std::string& first = tokens[0];
    // A sign is stepped over here, and a piece made of nothing but a sign is refused just below.
    size_t position = (first[0] == '+' || first[0] == '-') ? 1 : 0;
    if (position == first.size())
    {
      return false;
    }

    long long value = 0;
    for (; position < first.size(); position++)
    {
      if (first[position] < '0' || first[position] > '9')
      {
        return false;
      }
      value = value * 10 + (first[position] - '0');
      // Testing after each digit keeps the value at 2147483648 or less before the next
      // multiplication, so a long run of digits cannot overflow the 64-bit integer. The value
      // 2147483648 itself passes here and is refused after the loop.
      if (value > static_cast<long long>(INT_MAX) + 1)
      {
        return false;
      }
    }

    // The result is unsigned, so "-0" is the one negative form that passes.
    if (first[0] == '-')
    {
      if (value != 0)
      {
        return false;
      }
    }
    else if (value > INT_MAX)
    {
      return false;
    }

    major = static_cast<unsigned int>(value);
    return true;
  }


  // Why the SQLite driver cannot create its file however often it tries: its
  // folder is missing or may not be written (the driver says only "connect
  // failed"). "" when the folder looks fine, as for a process out of file
  // handles, which a later attempt may not be.
  static std::string DescribeSQLiteFolder(const std::string& connectionString)
  {
    std::string path;
    for (const OdbcConnectionString::Attribute& attribute : OdbcConnectionString::Parse(connectionString))
    {
      std::string key;
      Velmora::Toolbox::ToLowerCase(key, attribute.key);
      if (key == "database")
      {
        path = attribute.value;   // the driver takes the first one
        break;
      }
    }

    // A path holding ";" may be a value that took in what followed it.
    if (path.empty() ||
        path.find(';') != std::string::npos ||
        path.compare(0, 5, "file:") == 0)
    {
      return "";
    }

    const size_t slash = path.rfind('/');
    const std::string folder = (slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));

    struct stat status;
    if (stat(folder.c_str(), &status) != 0)
    {
      return "the folder of the SQLite file does not exist: " + folder;
    }
    else if (!S_ISDIR(status.st_mode))
    {
      return "the folder of the SQLite file is not a folder: " + folder;
    }
    else if (access(folder.c_str(), W_OK | X_OK) != 0 &&
             stat(path.c_str(), &status) != 0)
    {
      return "the folder of the SQLite file is not writable: " + folder;
    }
    else
    {
      return "";
    }
  }


  // Clears "success" on failure but never sets it, so the caller must start with true. An empty
  // text with "success" still true means that the driver reported an empty value.
  static std::string GetInfoText(SQLHDBC handle, SQLUSMALLINT type, bool& success)
  {
    char buffer[2048];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(handle, type, buffer, sizeof(buffer) - 1, &length)))
    {
      success = false;
      return "";
    }

    // The driver reports the full length even when the text was cut to fit, so the length is
    // bounded by the buffer, and a negative one counts as 0. The text also stops at an earlier
    // NUL.
    const size_t size = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), sizeof(buffer) - 1);
    return std::string(buffer, strnlen(buffer, size));
  }


  // Names are matched exactly, letter case included. The version text is parsed for MySQL, MariaDB
  // and SQL Server alone; for PostgreSQL and SQLite it may have any form, and the major version
  // stays 0.
  Dialect OdbcDatabase::RecognizeDialect(const std::string& dbmsName,
                                         const std::string& dbmsVersion,
                                         unsigned int& dbmsMajorVersion)
  {
    dbmsMajorVersion = 0;

    if (dbmsName == "PostgreSQL")
    {
      return Dialect_PostgreSQL;
    }
    else if (dbmsName == "SQLite")
    {
      return Dialect_SQLite;
    }
    else if (dbmsName == "MySQL" ||
             dbmsName == "MariaDB")  // the driver of MariaDB names it so; it speaks MySQL
    {
      if (!ParseThreePartsVersion(dbmsMajorVersion, dbmsVersion))
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                                        "Cannot parse the version of MySQL: " + dbmsVersion, true);
      }
      return Dialect_MySQL;
    }
    else if (dbmsName == "Microsoft SQL Server")
    {
      if (!ParseThreePartsVersion(dbmsMajorVersion, dbmsVersion))
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                                        "Cannot parse the version of SQL Server: " + dbmsVersion, true);
      }
      return Dialect_MSSQL;
    }
    else
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                                      "Unknown SQL dialect for DBMS: " + dbmsName, true);
    }
  }


  OdbcDatabase::OdbcDatabase(OdbcEnvironment& environment,
                             const std::string& connectionString) :
    dialect_(Dialect_Unknown),
    dbmsMajorVersion_(0),
    autocommit_(-1)
  {
    LOG(INFO) << "Creating an ODBC connection: " << OdbcConnectionString::Mask(connectionString);

    // On any failure below, the owner disconnects and frees the handle.
    connection_.reset(new OdbcConnection(environment));
    const SQLHDBC handle = connection_->GetHandle();

    {
      // No prompt: a server has no window to show a dialog in, and MariaDB's
      // driver, allowed one, answers every refused connection with "Dialog
      // failed" instead of its cause. The string is completed all the same.
      char completed[2048];
      SQLSMALLINT length = 0;
      const SQLRETURN code = SQLDriverConnect(handle, nullptr,
                                              reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                              SQL_NTS, reinterpret_cast<SQLCHAR*>(completed), sizeof(completed),
                                              &length, SQL_DRIVER_NOPROMPT);
      if (!SQL_SUCCEEDED(code))
      {
        // Read before any other call on the handle replaces them.
        const OdbcDiagnostics diagnostics(SQL_HANDLE_DBC, handle);

        std::string finalFailure = diagnostics.GetFinalConnectFailure();
        if (finalFailure.empty() &&
            diagnostics.IsSQLiteOpenFailure())
        {
          finalFailure = DescribeSQLiteFolder(connectionString);
        }

        const std::string details = OdbcConnectionString::Scrub(
          "Error in SQLDriverConnect():" + (finalFailure.empty() ? "" : " " + finalFailure) + "\n" + diagnostics.Format(),
          OdbcConnectionString::GetSecrets(connectionString));
        if (finalFailure.empty())
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable, details, true);
        }
        else
        {
          throw RetryDatabaseFactory::MakeFinalRefusal(details);
        }
      }

      connection_->SetConnected();

      const size_t size = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), sizeof(completed) - 1);
      LOG(INFO) << "Returned connection string: "
                << OdbcConnectionString::Mask(std::string(completed, strnlen(completed, size)));
    }

    bool success = SQL_SUCCEEDED(SQLSetConnectAttr(handle, SQL_ATTR_TXN_ISOLATION,
                                                   reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0));

    std::string name, version;
    if (success)
    {
      name = GetInfoText(handle, SQL_DBMS_NAME, success);
    }

    if (success)
    {
      version = GetInfoText(handle, SQL_DBMS_VER, success);
    }

    if (!success)
    {
      const std::string diagnostics = OdbcConnectionString::Scrub(
        OdbcDiagnostics(SQL_HANDLE_DBC, handle).Format(), OdbcConnectionString::GetSecrets(connectionString));
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable,
                                      "Error in SQLDriverConnect():\n" + diagnostics, true);
    }

    LOG(WARNING) << "DBMS Name: " << name;
    LOG(WARNING) << "DBMS Version: " << version;

    dialect_ = RecognizeDialect(name, version, dbmsMajorVersion_);

    if (dialect_ == Dialect_SQLite)
    {
      ExecuteMultiLines("PRAGMA FOREIGN_KEYS=ON");
      ExecuteMultiLines("PRAGMA ENCODING=\"UTF-8\"");
      // LIKE would ignore ASCII case; lookups lower both sides themselves
      // when a constraint asks for that.
      ExecuteMultiLines("PRAGMA case_sensitive_like=ON");
    }
  }


  OdbcDatabase::~OdbcDatabase()
  {
    LOG(INFO) << "Destructing an ODBC connection";

    // Statements still held elsewhere keep the handle, not the session.
    connection_->Disconnect();
  }


  // Turns a closed connection into ErrorCode_DatabaseUnavailable before any ODBC call is made on
  // its handle.
  void OdbcDatabase::CheckConnected() const
  {
    if (!connection_->IsUsable())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable,
                                      "The connection to the database is closed", true);
    }
  }


  void OdbcDatabase::Disconnect()
  {
    connection_->Disconnect();
  }


  IPrecompiledStatement* OdbcDatabase::Compile(const Query& query)
  {
    CheckConnected();
    // The statement receives the shared pointer and not the bare handle, so the connection object
    // can outlive this database.
    return new OdbcPreparedStatement(connection_, dialect_, query);
  }


  IPrecompiledStatement* OdbcDatabase::CompileForSingleUse(const Query& query)
  {
    CheckConnected();
    return new OdbcPreparedStatement(connection_, dialect_, query, true);
  }


  ITransaction* OdbcDatabase::CreateTransaction(TransactionType type)
  {
    CheckConnected();

    // SQLite: in manual-commit mode the driver begins deferred transactions,
    // whose writers deadlock on their lock upgrades (or, in WAL, find their
    // snapshot stale) and fail only after the driver's whole time-out. So the
    // driver stays in autocommit mode, where it sends nothing of its own, and
    // our BEGIN takes the write lock at once for a read-write transaction,
    // none for a read-only one: writers wait for each other at their start.
    const bool isBegunBySQL = (dialect_ == Dialect_SQLite);

    SQLULEN autocommit;
    const char* begin = nullptr;
    switch (type)
    {
      case TransactionType_ReadWrite:
        autocommit = (isBegunBySQL ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
        begin = (isBegunBySQL ? "BEGIN IMMEDIATE" : nullptr);
        break;

      case TransactionType_ReadOnly:
        autocommit = (isBegunBySQL ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
        begin = (isBegunBySQL ? "BEGIN" : nullptr);
        break;

      case TransactionType_Implicit:
        autocommit = SQL_AUTOCOMMIT_ON;
        break;

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }

    // Statements outside transactions switch it for each of them: only a
    // change of mode reaches the driver.
    if (autocommit_ != static_cast<int>(autocommit))
    {
      autocommit_ = -1;

      if (!SQL_SUCCEEDED(SQLSetConnectAttr(connection_->GetHandle(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(autocommit), SQL_IS_UINTEGER)))
      {
        OdbcDiagnostics(SQL_HANDLE_DBC, connection_->GetHandle()).Throw(
          dialect_, connection_.get(), Velmora::ErrorCode_DatabaseEngine, "Cannot switch the autocommit mode");
      }

      autocommit_ = static_cast<int>(autocommit);
    }

    if (type == TransactionType_Implicit)
    {
      return new OdbcImplicitTransaction(*this);
    }
    else
    {
      return new OdbcExplicitTransaction(*this, begin);
    }
  }


  std::string OdbcDatabase::FormatError()
  {
    return OdbcEnvironment::FormatError(connection_->GetHandle(), SQL_HANDLE_DBC);
  }


  // One statement handle serves all the pieces in turn. A failure stops the script, but the pieces
  // before it have already run; whether their effects last depends on the commit mode.
  void OdbcDatabase::ExecuteMultiLines(const std::string& sql)
  {
    CheckConnected();

    OdbcStatement statement(connection_);

    std::vector<std::string> pieces;
    Velmora::Toolbox::TokenizeString(pieces, sql, ';');

    for (const std::string& piece : pieces)
    {
      const std::string line = Velmora::Toolbox::StripSpaces(piece);
      // Blank pieces, such as the one after a final semicolon, are skipped and not sent to the
      // driver.
      if (line.empty())
      {
        continue;
      }

      LOG(INFO) << "Running ODBC SQL: " << line;

      const SQLRETURN code = SQLExecDirect(statement.GetHandle(),
                                           reinterpret_cast<SQLCHAR*>(const_cast<char*>(line.c_str())), SQL_NTS);
      // SQL_NO_DATA is accepted because ODBC returns it for an UPDATE or DELETE that touches no
      // row; SQL_SUCCEEDED would treat that as an error.
      if (code != SQL_SUCCESS &&
          code != SQL_SUCCESS_WITH_INFO &&
          code != SQL_NO_DATA)
      {
        statement.ThrowError(dialect_, Velmora::ErrorCode_DatabaseEngine, "Cannot execute multi-line SQL:\n", true);
      }

      statement.SetCursorOpen();

      // A piece that returned rows must not block the next one.
      statement.CloseCursor();
    }
  }


  std::string OdbcDatabase::GetDefaultSchemaQuery(Dialect dialect)
  {
    switch (dialect)
    {
      case Dialect_PostgreSQL:
        return "SELECT CAST(current_schema() AS TEXT)";   // the first of the search path that exists

      case Dialect_MSSQL:
        return "SELECT SCHEMA_NAME()";   // the default schema of the login

      default:
        return "";
    }
  }


  // The name as a search pattern of SQLTables, where "_" and "%" are
  // wildcards unless escaped.
  static std::string EscapeSearchPattern(const std::string& name,
                                         const std::string& escape)
  {
    if (escape.empty())
    {
      return name;
    }

    std::string pattern;
    for (char c : name)
    {
      if (c == '_' || c == '%' || escape.find(c) != std::string::npos)
      {
        pattern += escape;
      }
      pattern += c;
    }
    return pattern;
  }


  bool OdbcDatabase::LookupDefaultSchema(std::string& schema)
  {
    const std::string sql = GetDefaultSchemaQuery(dialect_);
    if (sql.empty())
    {
      return false;
    }

    OdbcPreparedStatement statement(connection_, dialect_, Query(sql), true);
    std::unique_ptr<OdbcResult> result(statement.Execute());

    // None when no schema of the search path exists: no table is then listed.
    schema.clear();
    if (!result->IsDone() &&
        result->GetField(0).GetType() == ValueType_Utf8String)
    {
      schema = dynamic_cast<const Utf8StringValue&>(result->GetField(0)).GetContent();
    }
    return true;
  }


  void OdbcDatabase::ListTables(std::set<std::string>& target)
  {
    target.clear();
    CheckConnected();

    // Without a schema, PostgreSQL and SQL Server list the tables of every
    // schema of the database: a "resources" table of another application
    // would hide a missing index. Only the schema that unqualified names
    // resolve to counts.
    std::string schema;
    const bool hasSchema = LookupDefaultSchema(schema);
    if (hasSchema &&
        schema.empty())
    {
      return;
    }

    bool success = true;
    const std::string schemaPattern = (hasSchema ?
                                       EscapeSearchPattern(schema, GetInfoText(connection_->GetHandle(),
                                                                               SQL_SEARCH_PATTERN_ESCAPE, success)) :
                                       std::string());

    std::shared_ptr<OdbcStatement> statement(new OdbcStatement(connection_));

    // Without a catalog, MariaDB lists the tables of every database of the
    // server: a "resources" table elsewhere would hide a missing schema here.
    std::string catalog;
    if (dialect_ == Dialect_MySQL)
    {
      SQLCHAR buffer[1024];
      SQLINTEGER length = 0;
      if (SQL_SUCCEEDED(SQLGetConnectAttr(connection_->GetHandle(), SQL_ATTR_CURRENT_CATALOG,
                                          buffer, sizeof(buffer) - 1, &length)) &&
          length > 0 &&
          length < static_cast<SQLINTEGER>(sizeof(buffer)))
      {
        catalog.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
      }
    }

    SQLCHAR* catalogName = (catalog.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(const_cast<char*>(catalog.c_str())));
    SQLCHAR* schemaName = (hasSchema ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(schemaPattern.c_str())) : nullptr);

    if (!SQL_SUCCEEDED(SQLTables(statement->GetHandle(), catalogName, catalog.empty() ? 0 : SQL_NTS,
                                 schemaName, hasSchema ? SQL_NTS : 0, nullptr, 0,
                                 reinterpret_cast<SQLCHAR*>(const_cast<char*>("'TABLE'")), SQL_NTS)))
    {
      return;
    }

    statement->SetCursorOpen();
    OdbcResult result(statement, dialect_);

    while (!result.IsDone())
    {
      if (result.GetFieldsCount() < 5)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine, "Invalid result for SQLTables()", true);
      }

      const IValue& name = result.GetField(2);
      const IValue& type = result.GetField(3);

      if (name.GetType() == ValueType_Utf8String &&
          type.GetType() == ValueType_Utf8String &&
          dynamic_cast<const Utf8StringValue&>(type).GetContent() == "TABLE")
      {
        std::string lower;
        Velmora::Toolbox::ToLowerCase(lower, dynamic_cast<const Utf8StringValue&>(name).GetContent());
        target.insert(lower);
      }

      result.Next();
    }
  }


  bool OdbcDatabase::DoesTableExist(const std::string& name)
  {
    // Each call lists all the tables again, so to test several names it is cheaper to call
    // ListTables() once.
    std::set<std::string> tables;
    ListTables(tables);
    return tables.find(name) != tables.end();
  }


  // Nothing is connected here, so a wrong connection string shows up only when the factory opens a
  // database.
  IDatabaseFactory* OdbcDatabase::CreateDatabaseFactory(unsigned int maxConnectionRetries,
                                                        unsigned int connectionRetryInterval,
                                                        const std::string& connectionString,
                                                        bool checkEncodings)
  {
    return new OdbcDatabaseFactory(maxConnectionRetries, connectionRetryInterval,
                                   connectionString, checkEncodings);
  }
}
