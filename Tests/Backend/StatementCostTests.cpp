// What storing one instance costs in statements, per dialect: the instance
// with its new ancestors, its main tags, identifiers and metadata, one file
// and one change. SQL Server runs on the scripted database.
#include "Tests/Backend/BackendTest.h"

#include "Tests/Support/RecordingDatabase.h"
#include "Tests/Support/ScriptedDatabase.h"

#include <iostream>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Counts the SQL statements sent when one instance of a new patient is stored, and compares
    // the count with a fixed figure for the dialect. Both tests run the same writes through a
    // database manager whose factory logs to a StatementLog, print the log, then check its length.
    // The real databases are reached through the back-end's own factory. SQL Server gets scripted
    // answers instead, so its test needs no server. A change to how the back-end batches or words
    // its writes shows up here as a different count.
    const std::map<Dialect, size_t> EXPECTED_STATEMENTS = {
      {Dialect_MySQL, 27},       // two statements per new row: INSERT, then LAST_INSERT_ID()
      {Dialect_PostgreSQL, 22},  // INSERT ... RETURNING
      {Dialect_SQLite, 26},      // INSERT OR REPLACE of the change index
      {Dialect_MSSQL, 27}
    };

    const char* GetDialectName(Dialect dialect)
    {
      switch (dialect)
      {
        case Dialect_MySQL:
          return "MySQL";
        case Dialect_PostgreSQL:
          return "PostgreSQL";
        case Dialect_SQLite:
          return "SQLite";
        default:
          return "SQL Server";
      }
    }

    // The host's writes for one new instance of a new patient.
    void StoreOneInstance(IndexBackend& backend, DatabaseManager& manager)
    {
      // All the writes below share this one transaction, which is committed at the end.
      DatabaseManager::Transaction transaction(manager, TransactionType_ReadWrite);

      // The call fills in the identifiers of the four levels, which the tags, metadata, file and
      // change below refer to.
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient", "study", "series", "instance");

      // The texts are all made before any pointer is taken: the structures below keep c_str()
      // pointers into this vector, which must not grow or go away until the content is sent.
      std::vector<std::string> values;
      for (int i = 0; i < 25 + 8 + 3; i++)
      {
        values.push_back("value " + std::to_string(i));
      }

      std::vector<VelmoraPluginResourcesContentTags> mainTags;
      for (int i = 0; i < 25; i++)
      {
        // Tags 0-5 go to the patient, 6-11 to the study, 12-17 to the series and 18-24 to the
        // instance, so that each level has content.
        const int64_t resource = (i < 6 ? result.patientId : i < 12 ? result.studyId : i < 18 ? result.seriesId : result.instanceId);
        mainTags.push_back({resource, 0x0010, static_cast<uint16_t>(i), values[i].c_str()});
      }

      std::vector<VelmoraPluginResourcesContentTags> identifiers;
      for (int i = 0; i < 8; i++)
      {
        const int64_t resource = (i < 2 ? result.patientId : i < 4 ? result.studyId : i < 6 ? result.seriesId : result.instanceId);
        identifiers.push_back({resource, 0x0020, static_cast<uint16_t>(i), values[25 + i].c_str()});
      }

      std::vector<VelmoraPluginResourcesContentMetadata> metadata;
      for (int i = 0; i < 3; i++)
      {
        // Texts 0-24 are main tags and 25-32 identifiers, so metadata starts at 33.
        metadata.push_back({result.instanceId, i + 1, values[33 + i].c_str()});
      }

      // The 8 identifiers, 25 main tags and 3 metadata go in one call, which leaves the grouping
      // into statements to the back-end.
      backend.SetResourcesContent(manager, identifiers.size(), identifiers.data(),
                                  mainTags.size(), mainTags.data(), metadata.size(), metadata.data());

      const VelmoraPluginAttachment file = {"uuid", 1, 1000, "md5", 1, 1000, "md5"};
      backend.AddAttachment(manager, result.instanceId, file, 0);

      backend.LogChange(manager, 2, result.instanceId, VelmoraPluginResourceType_Instance, "20240101T120000");

      transaction.Commit();
    }

    void Report(Dialect dialect, const StatementLog& log)
    {
      std::cout << "[ " << GetDialectName(dialect) << " ] one stored instance: "
                << log.GetTexts().size() << " statements" << std::endl;
      for (const std::string& text : log.GetTexts())
      {
        std::cout << "    " << text.substr(0, 100) << std::endl;
      }
    }
  }

  class StatementCostTest : public BackendTest
  {
  };

  TEST_P(StatementCostTest, OneStoredInstance)
  {
    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    DatabaseManager counted(CreateRecordingFactory(backend_->CreateDatabaseFactory(), log));

    StoreOneInstance(*backend_, counted);

    const Dialect dialect = counted.GetDialect();
    Report(dialect, *log);
    // at() throws for a dialect without an entry, so a new dialect needs its figure in the map.
    EXPECT_EQ(EXPECTED_STATEMENTS.at(dialect), log->GetTexts().size());
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=3"));
  }

  INSTANTIATE_TEST_SUITE_P(Databases, StatementCostTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());

  TEST(SqlServerStatementCost, OneStoredInstance)
  {
    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    // Declared before the manager, whose script captures it by reference, so that it outlives the
    // manager.
    int64_t identity = 0;
    DatabaseManager manager(CreateScriptedFactory(Dialect_MSSQL, log, [&](const ExecutedStatement& statement) {
      if (statement.sql == "SELECT @@IDENTITY")
      {
        // Each request gets the next number, 1, 2, 3 and so on, so no two new rows share an
        // identifier.
        return Rows({{Cell::Integer(++identity)}});
      }
      if (statement.sql.find("SELECT * FROM PatientRecyclingOrder WHERE seq >=") == 0)
      {
        return Rows({{Cell::Integer(1), Cell::Integer(identity)}});  // the new patient is the newest
      }
      // Other statements get no rows, so a search for an existing resource finds none.
      return Rows();
    }));

    OdbcIndex backend(nullptr, "unused");
    StoreOneInstance(backend, manager);

    Report(Dialect_MSSQL, *log);
    EXPECT_EQ(EXPECTED_STATEMENTS.at(Dialect_MSSQL), log->GetTexts().size());
  }
}
