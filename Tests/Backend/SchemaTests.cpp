/*
 * Checks the SQL script that creates the index tables, first as text and then by running it on
 * real databases. The text tests format the script for each dialect and compare the embedded
 * copies with fixed sizes and contents. The SchemaTest cases prepare a scratch database or the
 * host double and only then call Open, since creating the manager is what installs the schema or
 * refuses to. HostDouble is one shared instance, so its settings are put back after each of these
 * tests. A last test covers character sets on MariaDB.
 */
#include "Tests/Backend/BackendTest.h"

#include "Framework/Plugins/GlobalProperty.h"
#include "Odbc/Plugins/EmbeddedResources.h"
#include "Odbc/Plugins/IndexSchema.h"
#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Counts matches that do not overlap, as each search resumes behind the previous match: "aa"
    // occurs once in "aaa". The searched text must not be empty, or the position would never
    // advance.
    size_t CountOccurrences(const std::string& text, const std::string& what)
    {
      size_t count = 0;
      for (size_t position = text.find(what); position != std::string::npos;
           position = text.find(what, position + what.size()))
      {
        count++;
      }
      return count;
    }

    // Lower case, the form in which ListTables reports names, whatever case the script uses. Its
    // 12 entries match the number of CREATE TABLE statements expected below; a new table has to be
    // added in both places.
    const std::set<std::string> TABLES = {
      "globalproperties", "serverproperties", "resources", "maindicomtags", "dicomidentifiers",
      "metadata", "attachedfiles", "changes", "exportedresources", "patientrecyclingorder",
      "deletedfiles", "deletedresources"
    };

    // Nine names, matching the CREATE INDEX count below.
    const std::set<std::string> INDEXES = {
      "childrenindex", "publicindex", "resourcetypeindex", "patientrecyclingindex",
      "maindicomtagsindex", "dicomidentifiersindex1", "dicomidentifiersindex2",
      "dicomidentifiersindexvalues", "changesindex"
    };
  }


  // What the script must and must not contain for one dialect. The absent list catches types of
  // another dialect that slipped through.
  struct SchemaDialectCase
  {
    Dialect dialect;
    std::string autoIncrementType;  // the four numbered columns
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };

  TEST(IndexSchema, EachDialectGetsItsOwnTypes)
  {
    // The absent texts are plain substrings. AUTO_INCREMENT can be banned for SQLite because its
    // own keyword AUTOINCREMENT has no underscore, and banning TEXT for MSSQL rules out LONGTEXT
    // too.
    const std::vector<SchemaDialectCase> cases = {
      {Dialect_MySQL, "BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY",
       {"internalId BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY", "value LONGTEXT"},
       {"BIGSERIAL", "IDENTITY", "VARCHAR(MAX)"}},
      {Dialect_PostgreSQL, "BIGSERIAL NOT NULL PRIMARY KEY",
       {"internalId BIGSERIAL NOT NULL PRIMARY KEY", "value TEXT"},
       {"AUTO_INCREMENT", "IDENTITY", "LONGTEXT"}},
      {Dialect_SQLite, "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT",
       {"internalId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", "value TEXT"},
       {"AUTO_INCREMENT", "BIGSERIAL", "IDENTITY", "LONGTEXT"}},
      {Dialect_MSSQL, "BIGINT IDENTITY NOT NULL PRIMARY KEY",
       {"internalId BIGINT IDENTITY NOT NULL PRIMARY KEY", "seq BIGINT IDENTITY NOT NULL PRIMARY KEY",
        "value VARCHAR(MAX)"},
       {"AUTO_INCREMENT", "BIGSERIAL", "AUTOINCREMENT", "TEXT"}}
    };

    for (const SchemaDialectCase& c : cases)
    {
      SCOPED_TRACE(c.dialect);
      const std::string script = FormatIndexSchema(c.dialect);

      // A leftover "${" would mean that a placeholder was not replaced for this dialect.
      EXPECT_EQ(std::string::npos, script.find("${"));
      EXPECT_EQ(12u, CountOccurrences(script, "CREATE TABLE"));
      EXPECT_EQ(9u, CountOccurrences(script, "CREATE INDEX"));
      EXPECT_EQ(4u, CountOccurrences(script, c.autoIncrementType));

      for (const std::string& text : c.present)
      {
        EXPECT_NE(std::string::npos, script.find(text)) << text;
      }
      for (const std::string& text : c.absent)
      {
        EXPECT_EQ(std::string::npos, script.find(text)) << text;
      }
    }
  }

  // A dialect without known types must raise an error and not return a script with gaps.
  TEST(IndexSchema, UnknownDialectIsNotImplemented)
  {
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NotImplemented, FormatIndexSchema(Dialect_Unknown));
  }

  // Reads both scripts through the file functions, then passes identifiers that name no resource
  // to the file and directory functions.
  TEST(EmbeddedResources, CarryTheTwoScriptsByteForByte)
  {
    using namespace Velmora::EmbeddedResources;

    // Exact byte counts, so even a changed line ending or an added blank fails here. An intended
    // edit of a script needs its number updated, for the index script in two places.
    EXPECT_EQ(3857u, GetFileResourceSize(FileResourceId_IndexSchema));
    EXPECT_EQ(138u, GetFileResourceSize(FileResourceId_StorageAreaSchema));

    std::string index;
    GetFileResource(index, FileResourceId_IndexSchema);
    EXPECT_EQ(3857u, index.size());
    // 29 is the length of the compared text, so this tests that the script starts with it.
    EXPECT_EQ(0, index.compare(0, 29, "CREATE TABLE GlobalProperties"));
    EXPECT_EQ(0, memcmp(index.data(), GetFileResourceBuffer(FileResourceId_IndexSchema), index.size()));

    // The statement that records schema version 6 has to come last: it is reached only after the
    // statements before it, so the version row is not written ahead of the tables and indexes.
    const std::string lastStatement = "INSERT INTO GlobalProperties VALUES(1, '6');";
    const size_t last = index.rfind(lastStatement);
    ASSERT_NE(std::string::npos, last);
    // After that statement only spaces and line breaks may follow.
    EXPECT_EQ(std::string::npos, index.find_first_not_of(" \n", last + lastStatement.size()));

    std::string storage;
    GetFileResource(storage, FileResourceId_StorageAreaSchema);
    EXPECT_NE(std::string::npos, storage.find("CREATE TABLE StorageArea"));
    // The embedded text is the raw template, so its placeholder is still there; replacing it is a
    // separate step.
    EXPECT_NE(std::string::npos, storage.find("${BINARY}"));

    const FileResourceId unknown = static_cast<FileResourceId>(2);
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, GetFileResourceSize(unknown));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, GetFileResourceBuffer(unknown));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, GetFileResource(storage, unknown));

    // The list holds an entry beforehand because ListResources must empty it even though it then
    // raises the error.
    std::list<std::string> listing = {"stale"};
    const DirectoryResourceId directory = static_cast<DirectoryResourceId>(0);
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, GetDirectoryResourceSize(directory, "a"));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, GetDirectoryResourceBuffer(directory, "a"));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, GetDirectoryResource(storage, directory, "a"));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, ListResources(listing, directory));
    EXPECT_TRUE(listing.empty());
  }


  // ConfigureDatabase itself is under test: nothing is configured up front.
  class SchemaTest : public BackendTest
  {
  protected:
    // Creates only the scratch database. Each test calls Open itself, after it has prepared tables
    // or host answers.
    virtual void SetUp() override
    {
      ODBC_INDEX_REQUIRE_DATABASE(Kind());
      database_.reset(new ScratchDatabase(Kind()));
    }

    // Puts back version 6 and removes the handler, because the host double outlives the test and a
    // later one would otherwise be refused.
    virtual void TearDown() override
    {
      HostDouble::Instance().SetExpectedSchemaVersion(6);
      HostDouble::Instance().SetServiceHandler(HostService_GetExpectedSchemaVersion, nullptr);
      BackendTest::TearDown();
    }

    void Open(_VelmoraPluginContext_t* context)
    {
      // The manager was built on the back-end, so it goes first, before the back-end it refers to
      // is replaced.
      manager_.reset();
      backend_.reset(new OdbcIndex(context, database_->GetConnectionString()));
      // Configures the database. If that raises an error, the assignment is not reached and
      // manager_ stays null from the reset above.
      manager_.reset(IndexBackend::CreateSingleDatabaseManager(*backend_));
    }
  };

  // Starts from an empty database and expects the full set of tables and indexes, with version 6
  // both in the table and through the back-end.
  TEST_P(SchemaTest, FreshDatabaseGetsTheWholeSchema)
  {
    HostDouble::Instance().SetExpectedSchemaVersion(6);
    Open(HostDouble::Instance().GetContext());

    EXPECT_EQ(TABLES, ListTables());
    EXPECT_EQ(INDEXES, ListIndexes());
    EXPECT_EQ("6", QueryValue("SELECT value FROM GlobalProperties WHERE property=1"));
    EXPECT_EQ(6u, backend_->GetDatabaseVersion(*manager_));
  }

  TEST_P(SchemaTest, SecondOpenChangesNothing)
  {
    Open(nullptr);
    // Two marks that a second run of the script would disturb: version 5 in place of the 6 it
    // writes, and an extra property. Both must survive the reopening, which leaves exactly 2 rows.
    database_->Execute("UPDATE GlobalProperties SET value='5' WHERE property=1");
    database_->Execute("INSERT INTO GlobalProperties VALUES(99, 'kept')");

    Open(nullptr);

    EXPECT_EQ(TABLES, ListTables());
    EXPECT_EQ(INDEXES, ListIndexes());
    EXPECT_EQ(2, QueryInteger("SELECT COUNT(*) FROM GlobalProperties"));
    EXPECT_EQ("5", QueryValue("SELECT value FROM GlobalProperties WHERE property=1"));
  }

  TEST_P(SchemaTest, DatabaseWithATableResourcesIsLeftUntouched)
  {
    // The name is in capitals and the table has a foreign layout. It must still count as an
    // existing Resources table, so nothing is created beside it.
    database_->Execute("CREATE TABLE RESOURCES (whatever INTEGER)");

    Open(nullptr);

    EXPECT_EQ(std::set<std::string>({"resources"}), ListTables());
  }

  // Several index databases may share one server.
  TEST_P(SchemaTest, TableResourcesOfAnotherDatabaseDoesNotCount)
  {
    // Lives until the end of the test, so both databases exist on the server while the second one
    // is opened.
    ScratchDatabase other(Kind());
    other.Execute("CREATE TABLE Resources (whatever INTEGER)");

    Open(nullptr);

    EXPECT_EQ(TABLES, ListTables());
  }

  // One refusal: the version the host is set to, whether its service fails, and the end of the
  // message that must be logged.
  struct ExpectedVersionCase
  {
    const char* name;
    bool serviceFails;
    uint32_t expected;
    const char* logged;
  };

  TEST_P(SchemaTest, HostExpectingAnotherVersionIsRefusedBeforeAnythingIsCreated)
  {
    // In the second case the host is set to the right version, 6, but the service call fails. The
    // version is then reported as 0 and refused, so a failed query is not taken as agreement.
    const std::vector<ExpectedVersionCase> cases = {
      {"older host", false, 5, "expecting the DB schema version 5, but this plugin is only compatible with version 6"},
      {"failing service", true, 6, "expecting the DB schema version 0, but this plugin is only compatible with version 6"}
    };

    for (const ExpectedVersionCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      HostDouble& host = HostDouble::Instance();
      host.SetExpectedSchemaVersion(c.expected);
      // A handler returning 1 makes the service fail. A null handler removes the one set before,
      // so the cases do not depend on their order.
      host.SetServiceHandler(HostService_GetExpectedSchemaVersion,
                             c.serviceFails ? HostDouble::ServiceHandler([](const void*) { return 1; }) : nullptr);
      // Drops the calls of the previous case; otherwise its logged error would be counted again
      // below.
      host.ClearCalls();

      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_PluginEngine, Open(host.GetContext()));
      EXPECT_EQ(nullptr, manager_.get());

      const std::vector<std::string> errors = host.GetLogTexts(HostService_LogError);
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(std::string("This database plugin is incompatible with your version of Velmora ") + c.logged,
                errors[0]);
      // The check comes before the script, so the refused database must still be empty.
      EXPECT_TRUE(ListTables().empty());
    }
  }

  INSTANTIATE_TEST_SUITE_P(Databases, SchemaTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());


  // A MariaDB database created with a latin1 default still gets tables that
  // hold any text.
  TEST(MariaDBSchema, Latin1DatabaseGetsUtf8mb4Tables)
  {
    ODBC_INDEX_REQUIRE_DATABASE(DatabaseKind::MariaDB);

    // Overrides the default character set of the new database, which tables would inherit if the
    // script or the set-up did not choose one.
    ScratchDatabase database(DatabaseKind::MariaDB, "CHARACTER SET latin1");
    OdbcIndex backend(nullptr, database.GetConnectionString());
    std::unique_ptr<DatabaseManager> manager(IndexBackend::CreateSingleDatabaseManager(backend));

    for (const std::vector<std::string>& row :
           database.Query("SELECT table_name, table_collation FROM information_schema.tables "
                          "WHERE table_schema=DATABASE()"))
    {
      EXPECT_EQ("utf8mb4_unicode_ci", row[1]) << row[0];
    }
    // The default of the database itself must have changed from latin1 too, so that it also
    // applies to tables created later.
    EXPECT_EQ("utf8mb4", database.Query("SELECT default_character_set_name FROM information_schema.schemata "
                                        "WHERE schema_name=DATABASE()").at(0).at(0));

    // Greek and Chinese characters do not exist in latin1, so these texts come back intact only if
    // connection and columns both carry Unicode.
    const std::string greek = "Αλέξανδρος Παπαδόπουλος";
    const std::string cjk = "山田太郎";

    RecordingOutput output;
    std::string metadata;
    int64_t revision = 0;
    {
      DatabaseManager::Transaction transaction(*manager, TransactionType_ReadWrite);
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, *manager, "p", "s", "se", "i");
      backend.SetMainDicomTag(*manager, result.patientId, 0x0010, 0x0010, greek.c_str());
      backend.SetMetadata(*manager, result.patientId, 1, cjk.c_str(), 0);
      transaction.Commit();

      // Read back after the commit, so the values come from what was stored.
      backend.GetMainDicomTags(output, *manager, result.patientId);
      ASSERT_TRUE(backend.LookupMetadata(metadata, revision, *manager, result.patientId, 1));
    }

    // Stops the test if the tag is missing, as the next line reads the first element.
    ASSERT_EQ(1u, output.tags.size());
    EXPECT_EQ(greek, output.tags[0].value);
    EXPECT_EQ(cjk, metadata);
  }
}
