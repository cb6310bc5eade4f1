// SQLite's query planner on the index: what plan an identifier lookup gets
// on every connection, as the index grows from empty, when an archive
// without statistics is opened, and when the open cannot write them.
// Without statistics SQLite searches DicomIdentifiers through its index on
// (tagGroup, tagElement) and reads every row of the tag; with them, through
// the index on value. PostgreSQL and MariaDB keep statistics themselves.
#include "Tests/Backend/BackendTest.h"

#include "Framework/Common/ImplicitTransaction.h"
#include "Search/DatabaseConstraint.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Support/RecordingDatabase.h"
#include "Tests/Support/StatementLog.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <memory>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    const char* const VALUE_INDEX = "DicomIdentifiersIndexValues";

    // 2 patients, 4 studies, 10 series: 116 resources, past the first 100.
    const size_t INSTANCES = 100;

    std::string Numbered(const char* prefix, size_t number)
    {
      return prefix + std::to_string(number);
    }

    struct IdentifierLookup
    {
      const char* name;
      Velmora::ResourceType level;
      VelmoraPluginResourceType hostLevel;
      uint16_t group;
      uint16_t element;
      std::string value;   // as stored by StoreArchive
    };

    const std::vector<IdentifierLookup>& GetLookups()
    {
      static const std::vector<IdentifierLookup> lookups = {
        {"SOP instance UID", Velmora::ResourceType_Instance, VelmoraPluginResourceType_Instance,
         0x0008, 0x0018, "1.2.4.57"},
        {"study instance UID", Velmora::ResourceType_Study, VelmoraPluginResourceType_Study,
         0x0020, 0x000d, "1.2.2.3"},
        {"patient ID", Velmora::ResourceType_Patient, VelmoraPluginResourceType_Patient,
         0x0010, 0x0020, "PID1"},
      };
      return lookups;
    }

    // The statement with its arguments written in: EXPLAIN takes no values.
    std::string WithLiterals(const ExecutedStatement& statement)
    {
      std::string sql;
      size_t argument = 0;
      for (char c : statement.sql)
      {
        if (c != '?')
        {
          sql += c;
        }
        else if (statement.types.at(argument).declared == ValueType_Utf8String)
        {
          sql += "'" + statement.arguments.at(argument++) + "'";   // our values hold no quote
        }
        else
        {
          sql += statement.arguments.at(argument++);
        }
      }
      return sql;
    }
  }


  class SQLiteStatisticsTest : public BackendTest
  {
  protected:
    std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();

    // As the plug-in runs under every host from 1.4.0: one statement per
    // implicit transaction.
    virtual void SetUp() override
    {
      ImplicitTransaction::SetErrorOnDoubleExecution(true);
      BackendTest::SetUp();
    }

    virtual void TearDown() override
    {
      BackendTest::TearDown();
      ImplicitTransaction::SetErrorOnDoubleExecution(false);
    }

    // A connection of the back-end whose statements land in log_.
    std::unique_ptr<DatabaseManager> Connect(OdbcIndex& backend)
    {
      std::unique_ptr<DatabaseManager> manager(
        new DatabaseManager(CreateRecordingFactory(backend.CreateDatabaseFactory(), log_)));
      manager->GetDatabase();
      return manager;
    }

    // As the host stores: one transaction per instance, the identifier tag
    // of each new resource.
    void StoreArchive(DatabaseManager& manager)
    {
      for (size_t i = 0; i < INSTANCES; i++)
      {
        DatabaseManager::Transaction transaction(manager, TransactionType_ReadWrite);

        VelmoraPluginCreateInstanceResult created = {};
        Backend().CreateInstanceGeneric(created, manager, Numbered("patient-", i / 50).c_str(),
                                        Numbered("study-", i / 25).c_str(), Numbered("series-", i / 10).c_str(),
                                        Numbered("instance-", i).c_str());

        std::vector<std::string> values;
        std::vector<VelmoraPluginResourcesContentTags> tags;
        const auto add = [&](int64_t resource, uint16_t group, uint16_t element, const std::string& value)
        {
          values.push_back(value);
          tags.push_back({resource, group, element, nullptr});
        };
        if (created.isNewPatient)
        {
          add(created.patientId, 0x0010, 0x0020, Numbered("PID", i / 50));
        }
        if (created.isNewStudy)
        {
          add(created.studyId, 0x0020, 0x000d, Numbered("1.2.2.", i / 25));
        }
        if (created.isNewSeries)
        {
          add(created.seriesId, 0x0020, 0x000e, Numbered("1.2.3.", i / 10));
        }
        add(created.instanceId, 0x0008, 0x0018, Numbered("1.2.4.", i));
        for (size_t t = 0; t < tags.size(); t++)
        {
          tags[t].value = values[t].c_str();
        }

        Backend().SetResourcesContent(manager, static_cast<uint32_t>(tags.size()), tags.data(), 0, nullptr, 0, nullptr);
        transaction.Commit();
      }
    }

    // The plan that the connection gives the statement of the lookup, which
    // runs first and must find its one resource.
    std::string PlanOn(DatabaseManager& manager, const IdentifierLookup& lookup, size_t expectedAnswers = 1)
    {
      log_->Clear();
      RecordingOutput output;
      Backend().LookupResources(output, manager,
                                {Velmora::DatabaseConstraint(lookup.level, Velmora::DicomTag(lookup.group, lookup.element),
                                                             true, Velmora::ConstraintType_Equal, {lookup.value},
                                                             true, true)},
                                lookup.hostLevel, 0, false);
      EXPECT_EQ(expectedAnswers, output.matchingResources.size()) << lookup.name;

      const std::vector<ExecutedStatement> executed = log_->GetExecuted();
      if (executed.empty())
      {
        ADD_FAILURE() << "no statement for the lookup by " << lookup.name;
        return "";
      }

      TypedStandaloneStatement explain(manager, "EXPLAIN QUERY PLAN " + WithLiterals(executed.back()));
      explain.Execute();
      std::string plan;
      for (; !explain.IsDone(); explain.Next())
      {
        plan += (plan.empty() ? "" : " / ") + explain.ReadString(3);
      }
      return plan;
    }

    // Every lookup of the table, on the connection.
    void ExpectValueIndexOn(DatabaseManager& manager, const char* connection)
    {
      for (const IdentifierLookup& lookup : GetLookups())
      {
        const std::string plan = PlanOn(manager, lookup);
        EXPECT_NE(std::string::npos, plan.find(VALUE_INDEX))
          << "lookup by " << lookup.name << " on " << connection << ": " << plan;
      }
    }

    void DropStatistics()
    {
      Database().Execute("DROP TABLE IF EXISTS sqlite_stat1");
    }

    ScratchDatabase& Database()
    {
      return *database_;
    }
  };


  // The host creates an empty index and stores into it for months, on every
  // connection of its pool: the statistics must come while it runs and reach
  // the connections that were open before they existed.
  TEST_P(SQLiteStatisticsTest, AGrowingIndexIsSearchedThroughTheValueIndexOnEveryConnection)
  {
    std::unique_ptr<DatabaseManager> writer = Connect(Backend());
    std::unique_ptr<DatabaseManager> before = Connect(Backend());
    PlanOn(*before, GetLookups().front(), 0);   // it has read the schema, without statistics

    StoreArchive(*writer);

    ExpectValueIndexOn(*writer, "the connection that stored");
    ExpectValueIndexOn(*before, "a connection opened before the statistics");
    ExpectValueIndexOn(*Connect(Backend()), "a new connection");
  }


  // An archive filled by a version that took no statistics (or whose
  // statistics were dropped) gets them when the host opens it.
  TEST_P(SQLiteStatisticsTest, AnArchiveWithoutStatisticsGetsThemWhenOpened)
  {
    StoreArchive(Manager());
    DropStatistics();
    EXPECT_EQ(std::string::npos, PlanOn(*Connect(Backend()), GetLookups().front()).find(VALUE_INDEX));

    std::unique_ptr<DatabaseManager> opened(IndexBackend::CreateSingleDatabaseManager(Backend()));

    ExpectValueIndexOn(*Connect(Backend()), "a connection opened after the open");
  }


  // The statistics are not worth a failed open: another process holding the
  // write lock past the driver's time-out leaves the open going on, with a
  // warning, and the next open takes them.
  TEST_P(SQLiteStatisticsTest, AnOpenThatCannotWriteThemStillOpens)
  {
    StoreArchive(Manager());
    DropStatistics();

    const std::string connectionString = SetConnectionStringValue(Database().GetConnectionString(), "Timeout", "200");
    OdbcIndex backend(nullptr, connectionString);
    backend.SetMaxConnectionRetries(0);

    DatabaseManager holder(backend.CreateDatabaseFactory());
    holder.StartTransaction(TransactionType_ReadWrite);
    Backend().SetGlobalProperty(holder, "", 50, "held");   // takes the write lock

    HostDouble::Instance().ClearCalls();
    std::unique_ptr<DatabaseManager> opened;
    try
    {
      opened.reset(IndexBackend::CreateSingleDatabaseManager(backend));
    }
    catch (const Velmora::VelmoraException& e)
    {
      FAIL() << "the open failed: " << e.What() << ": " << e.GetDetails();
    }

    size_t warnings = 0;
    for (const std::string& line : HostDouble::Instance().GetLogTexts(HostService_LogWarning))
    {
      warnings += (line.find("statistics") != std::string::npos ? 1 : 0);
    }
    EXPECT_EQ(1u, warnings) << HostDouble::Instance().GetAllLogText();

    holder.RollbackTransaction();
    opened.reset();

    opened.reset(IndexBackend::CreateSingleDatabaseManager(backend));
    ExpectValueIndexOn(*Connect(backend), "a connection opened after the next open");
  }


  INSTANTIATE_TEST_SUITE_P(Databases, SQLiteStatisticsTest, ::testing::Values(DatabaseKind::SQLite),
                           DatabaseKindName());
}
