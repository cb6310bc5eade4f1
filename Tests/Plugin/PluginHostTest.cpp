/*
 * Builds the plug-in's JSON configuration and brings a host and a scratch database up and down
 * around each test. Control runs from MakeOdbcSection through Register, which configures and
 * initialises the host, to Open; OpenPluginTest does all of this in SetUp. Store and InternalId
 * then work through Write and Read, each in a transaction of its own.
 */
#include "Tests/Plugin/PluginHostTest.h"

#include <json/writer.h>

namespace OdbcIndexTests
{
  Json::Value MakeOdbcSection(const std::string& connectionString)
  {
    Json::Value section(Json::objectValue);
    section["EnableIndex"] = true;
    section["IndexConnectionString"] = connectionString;
    section["IndexConnectionsCount"] = 1;
    section["MaxConnectionRetries"] = 0;
    section["ConnectionRetryInterval"] = 1;
    return section;
  }


  std::string MakeConfiguration(const Json::Value& odbcSection)
  {
    Json::Value configuration(Json::objectValue);
    configuration["Odbc"] = odbcSection;
    return Json::FastWriter().write(configuration);
  }


  size_t CountLogLines(const StandInHost& host, int32_t service, const std::string& text)
  {
    size_t count = 0;
    for (const std::string& line : host.GetLogTexts(service))
    {
      if (line == text)
      {
        count++;
      }
    }
    return count;
  }


  void PluginHostTest::SetUp()
  {
    // May end this SetUp early, leaving both pointers null; TearDown still runs and copes, since
    // reset on null does nothing.
    ODBC_INDEX_REQUIRE_DATABASE(GetParam());
    database_.reset(new ScratchDatabase(GetParam()));
    host_.reset(new StandInHost(ODBC_INDEX_PLUGIN_PATH));
  }


  void PluginHostTest::TearDown()
  {
    // The host goes first, so the plug-in is gone before the database it was pointed at.
    host_.reset();
    database_.reset();
  }


  StandInDatabaseV3& PluginHostTest::Register(const Json::Value& odbcSection)
  {
    Host().SetConfiguration(MakeConfiguration(odbcSection));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(0, Host().Initialize()) << Host().GetAllLogText();
    return Host().GetDatabaseV3();
  }


  StandInDatabaseV3& PluginHostTest::RegisterAndOpen(const Json::Value& odbcSection)
  {
    StandInDatabaseV3& database = Register(odbcSection);
    EXPECT_EQ(0, database.Open()) << Host().GetAllLogText();
    return database;
  }


  void OpenPluginTest::SetUp()
  {
    PluginHostTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that call, so it is checked here
    // before the host is used.
    if (IsSkipped() || HasFatalFailure())
    {
      return;
    }
    database_ = &RegisterAndOpen(OdbcSection());
  }


  void OpenPluginTest::Write(const std::function<void(StandInTransactionV3&)>& body)
  {
    ASSERT_EQ(0, Index().RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                        [&](StandInTransactionV3& transaction)
                                        {
                                          body(transaction);
                                          // HasFailure covers the whole test so far: an earlier
                                          // failed EXPECT also makes this body return -1.
                                          return ::testing::Test::HasFailure() ? -1 : 0;
                                        }))
      << Host().GetAllLogText();
  }


  void OpenPluginTest::Read(const std::function<void(StandInTransactionV3&)>& body)
  {
    ASSERT_EQ(0, Index().RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly,
                                        [&](StandInTransactionV3& transaction)
                                        {
                                          body(transaction);
                                          return ::testing::Test::HasFailure() ? -1 : 0;
                                        }))
      << Host().GetAllLogText();
  }


  // The result starts zeroed and is returned even if the creation failed, with the failure
  // recorded.
  VelmoraPluginCreateInstanceResult OpenPluginTest::Store(const std::string& patient,
                                                          const std::string& study,
                                                          const std::string& series,
                                                          const std::string& instance)
  {
    VelmoraPluginCreateInstanceResult result = {};
    Write([&](StandInTransactionV3& transaction)
    {
      EXPECT_EQ(0, transaction.CreateInstance(result, patient, study, series, instance));
    });
    return result;
  }


  // Borrows a connection itself; called inside a Write or Read body, it would wait for the only
  // one, held by its own caller.
  int64_t OpenPluginTest::InternalId(const std::string& publicId)
  {
    bool existing = false;
    int64_t id = -1;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    Read([&](StandInTransactionV3& transaction)
    {
      EXPECT_EQ(0, transaction.LookupResource(existing, id, level, publicId));
    });
    EXPECT_TRUE(existing) << publicId;
    return id;
  }
}
