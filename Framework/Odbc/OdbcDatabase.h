#pragma once

#include "Framework/Common/IDatabaseFactory.h"
#include "Framework/Odbc/OdbcEnvironment.h"

#include <memory>
#include <set>
#include <string>

namespace VelmoraDatabases
{
  class OdbcConnection;

  // The IDatabase of one ODBC connection, connected by its constructor and
  // disconnected by its destructor. Used by one thread at a time.
  class OdbcDatabase : public IDatabase
  {
  private:
    template <typename Base> class OdbcTransaction;
    class OdbcExplicitTransaction;
    class OdbcImplicitTransaction;

    std::shared_ptr<OdbcConnection> connection_;
    Dialect dialect_;
    unsigned int dbmsMajorVersion_;
    int autocommit_;   // the mode last set, -1 before the first transaction

    void CheckConnected() const;

    // False when the dialect lists every table it can see (see
    // GetDefaultSchemaQuery); otherwise the schema, "" when there is none.
    bool LookupDefaultSchema(std::string& schema);

  public:
    // Connects (completing the string, never prompting), sets the serializable isolation level
    // and recognises the dialect from the DBMS name. Throws
    // ErrorCode_DatabaseUnavailable when the database cannot be reached (a
    // RetryDatabaseFactory::MakeFinalRefusal when no retry can cure the
    // refusal, see OdbcDiagnostics::GetFinalConnectFailure) and
    // ErrorCode_DatabaseEngine for an unknown DBMS or an unreadable version.
    // The connection string is logged with its passwords masked.
    OdbcDatabase(OdbcEnvironment& environment,
                 const std::string& connectionString);

    ~OdbcDatabase() override;

    virtual Dialect GetDialect() const override
    {
      return dialect_;
    }

    // A new OdbcPreparedStatement, owned by the caller.
    virtual IPrecompiledStatement* Compile(const Query& query) override;

    // The same, run with SQLExecDirect on a recycled statement handle: a
    // separate SQLPrepare costs psqlODBC three more round trips (parse,
    // describe, and the deallocation when the statement is freed).
    virtual IPrecompiledStatement* CompileForSingleUse(const Query& query) override;

    // Switches the connection to manual commit (explicit types) or autocommit.
    // On SQLite the connection stays in autocommit mode and an explicit
    // transaction begins with a statement: "BEGIN IMMEDIATE" (read-write,
    // takes the write lock, ErrorCode_DatabaseCannotSerialize when another
    // connection held it through the driver's time-out) or "BEGIN".
    virtual ITransaction* CreateTransaction(TransactionType type) override;

    std::string FormatError();

    // 0 unless the dialect is MySQL or Microsoft SQL Server.
    unsigned int GetDbmsMajorVersion() const
    {
      return dbmsMajorVersion_;
    }

    // Runs a script of statements separated by ";" (not quote-aware), in the
    // connection's current commit mode. ErrorCode_DatabaseEngine on the first
    // statement that fails.
    void ExecuteMultiLines(const std::string& sql);

    // The lower-cased names of the tables where the connection's unqualified
    // names resolve: its current database (MySQL) or default schema
    // (PostgreSQL, SQL Server).
    void ListTables(std::set<std::string>& target);

    // The query that names the default schema of a connection, "" for the
    // dialects whose listing needs none.
    static std::string GetDefaultSchemaQuery(Dialect dialect);

    // "name" is looked up as given, so pass it in lower case.
    bool DoesTableExist(const std::string& name);

    // Closes the connection at once, so the server discards any work not
    // committed; every later use raises ErrorCode_DatabaseUnavailable.
    void Disconnect();

    // The dialect of a DBMS name as the driver reports it (MariaDB speaks
    // MySQL's); sets the major version for MySQL and SQL Server.
    // ErrorCode_DatabaseEngine for an unknown name or an unreadable version.
    static Dialect RecognizeDialect(const std::string& dbmsName,
                                    const std::string& dbmsVersion,
                                    unsigned int& dbmsMajorVersion);

    // A new factory owned by the caller, whose Open() connects with retries;
    // with checkEncodings it refuses connection strings that do not keep the
    // text in UTF-8 (MySQL "charset", SQL Server "AutoTranslate").
    static IDatabaseFactory* CreateDatabaseFactory(unsigned int maxConnectionRetries,
                                                   unsigned int connectionRetryInterval,
                                                   const std::string& connectionString,
                                                   bool checkEncodings);
  };
}
