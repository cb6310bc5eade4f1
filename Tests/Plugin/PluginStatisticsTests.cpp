// SQLite's query planner after the host's own path through the plug-in: the
// plan of the statement that a lookup by SOP Instance UID sent, read on a
// connection of the test, once the index has grown from empty, then when the
// same archive, its statistics dropped, is opened again. Without statistics
// SQLite reads every SOP Instance UID through the index on (tagGroup,
// tagElement); with them it searches the index on value.
#include "Tests/Plugin/PluginHostTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    const char* const PREPARING = "Preparing ODBC statement: ";

    // 2 patients, 4 studies, 10 series: 116 resources.
    const size_t INSTANCES = 100;

    std::string Numbered(const char* prefix, size_t number)
    {
      return prefix + std::to_string(number);
    }

    // CreateInstance, then the identifier tag of each new resource, as the
    // host stores an instance.
    int32_t StoreInstance(StandInTransactionV3& transaction, size_t i)
    {
      VelmoraPluginCreateInstanceResult created = {};
      int32_t code = transaction.CreateInstance(created, Numbered("patient-", i / 50), Numbered("study-", i / 25),
                                                Numbered("series-", i / 10), Numbered("instance-", i));
      if (code != 0)
      {
        return code;
      }

      std::vector<HostResourceTag> identifiers;
      if (created.isNewPatient)
      {
        identifiers.push_back({created.patientId, 0x0010, 0x0020, Numbered("PID", i / 50)});
      }
      if (created.isNewStudy)
      {
        identifiers.push_back({created.studyId, 0x0020, 0x000d, Numbered("1.2.2.", i / 25)});
      }
      if (created.isNewSeries)
      {
        identifiers.push_back({created.seriesId, 0x0020, 0x000e, Numbered("1.2.3.", i / 10)});
      }
      identifiers.push_back({created.instanceId, 0x0008, 0x0018, Numbered("1.2.4.", i)});
      return transaction.SetResourcesContent(identifiers, {}, {});
    }
  }


  class PluginStatisticsTest : public PluginHostTest
  {
  protected:
    StandInDatabaseV3& OpenIndex()
    {
      Json::Value section = OdbcSection();
      section["IndexConnectionsCount"] = 2;
      return RegisterAndOpen(section);
    }

    // Looks the instance up through the host and gives the plan of the
    // statement the plug-in sent for it.
    std::string LookupPlan(StandInDatabaseV3& index)
    {
      const std::string value = Numbered("1.2.4.", 57);

      HostConstraint constraint;
      constraint.level = VelmoraPluginResourceType_Instance;
      constraint.group = 0x0008;
      constraint.element = 0x0018;
      constraint.isIdentifierTag = true;
      constraint.isMandatory = true;
      constraint.values = {value};

      std::vector<HostMatchingResource> matches;
      EXPECT_EQ(0, index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly,
                                        [&](StandInTransactionV3& transaction)
                                        {
                                          return transaction.LookupResources(matches, {constraint},
                                                                             VelmoraPluginResourceType_Instance, 0, false);
                                        }));
      EXPECT_EQ(1u, matches.size());

      std::string sql;
      for (const std::string& line : Host().GetLogTexts(HostService_LogInfo))
      {
        if (line.compare(0, strlen(PREPARING), PREPARING) == 0 &&
            line.find("DicomIdentifiers") != std::string::npos)
        {
          sql = line.substr(strlen(PREPARING));
        }
      }
      if (sql.empty() || sql.find('?') == std::string::npos)
      {
        ADD_FAILURE() << "no lookup statement in the log:\n" << Host().GetAllLogText();
        return "";
      }
      sql.replace(sql.find('?'), 1, "'" + value + "'");

      std::string plan;
      for (const std::vector<std::string>& row : Database().Query("EXPLAIN QUERY PLAN " + sql))
      {
        plan += row.at(3) + "\n";
      }
      return plan;
    }

    void CloseIndex(StandInDatabaseV3& index)
    {
      EXPECT_EQ(0, index.Close());
      EXPECT_EQ(0, index.DestructDatabase());
      host_.reset();   // one stand-in host at a time
      host_.reset(new StandInHost(ODBC_INDEX_PLUGIN_PATH));
    }
  };


  TEST_P(PluginStatisticsTest, LookupsByIdentifierSearchTheValueIndexOnceTheIndexHasGrownAndOnceItIsOpened)
  {
    StandInDatabaseV3& grown = OpenIndex();
    for (size_t i = 0; i < INSTANCES; i++)
    {
      ASSERT_EQ(0, grown.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                        [i](StandInTransactionV3& transaction) { return StoreInstance(transaction, i); }))
        << Host().GetAllLogText();
    }
    const std::string afterGrowth = LookupPlan(grown);
    EXPECT_NE(std::string::npos, afterGrowth.find("DicomIdentifiersIndexValues")) << afterGrowth;
    CloseIndex(grown);

    // As a version that took no statistics left the archive.
    Database().Execute("DROP TABLE IF EXISTS sqlite_stat1");

    StandInDatabaseV3& opened = OpenIndex();
    const std::string afterOpen = LookupPlan(opened);
    EXPECT_NE(std::string::npos, afterOpen.find("DicomIdentifiersIndexValues")) << afterOpen;
    CloseIndex(opened);
  }


  INSTANTIATE_TEST_SUITE_P(Databases, PluginStatisticsTest, ::testing::Values(DatabaseKind::SQLite),
                           DatabaseKindName());
}
