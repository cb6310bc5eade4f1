// The plug-in's start-up through the stand-in host: what the host version and
// the "Odbc" section lead to, with the exact messages the host receives.

#include "Tests/Plugin/PluginHostTest.h"

#include "Framework/Common/ImplicitTransaction.h"
#include "Framework/Plugins/PluginInitialization.h"
#include "Tests/Host/HostDouble.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// PluginInitialization names the plug-in through this entry point, which
// belongs to the shared library; the in-process checks below bring their own.
extern "C" const char* VelmoraPluginGetName()
{
  // The in-process call to InitializePlugin further down links against this definition, while the
  // tests that load the shared library expect the same text as the plug-in name sent with its
  // description.
  return "odbc-index";
}

namespace OdbcIndexTests
{
  namespace
  {
    // The two arguments that follow the host in CountLogLines: the number of the log level, then
    // the complete message text.
    typedef std::pair<int32_t, std::string> Line;

    // Starts with the closing bracket because the version is put in front of it: with "0.9.4" the
    // whole line reads "Your version of Velmora (0.9.4) must be above 0.9.5 to run this plugin".
    // The table uses it for expected lines, and the test uses it again to find out whether a
    // version was refused.
    const char* const TOO_OLD_SUFFIX = ") must be above 0.9.5 to run this plugin";
    const char* const DESCRIPTION = "Stores the Velmora index into a ODBC database";
    const char* const NO_SECTION = "No available configuration for the ODBC index plugin";
    const char* const DISABLED =
      "The ODBC index is currently disabled, set \"EnableIndex\" to \"true\" in the \"Odbc\" "
      "section of the configuration file of Velmora";
    const char* const FINALIZING = "ODBC index is finalizing";

    // Builds the full expected line for one host version. The same text serves both ways: rows for
    // 1.4.0 and 0.9.5 require it, rows for mainline, 1.9.2 and 1.10.0 require its absence.
    std::string PerformanceWarning(const std::string& version)
    {
      return "Performance warning in ODBC index: Your version of Velmora (" + version +
             ") should be upgraded to 1.9.2 to benefit from best performance";
    }

    // Expected line for the two counts, so Registration(3, 4) announces 3 connection(s) and up to
    // 4 retries. The row without connections expects it too, with 0 and 0, although that start-up
    // fails.
    std::string Registration(unsigned int connections, unsigned int retries)
    {
      return "The index plugin will use " + std::to_string(connections) + " connection(s) to the database, " +
             "and will retry up to " + std::to_string(retries) + " time(s) in the case of a collision";
    }

    // One start-up: a host version, a change to the valid configuration
    // {"Odbc": section of the test's database}, what the entry point returns,
    // whether a version-3 database is registered, and log lines that must
    // (and must not) reach the host, each exactly once.
    struct StartupCase
    {
      // Shown by SCOPED_TRACE with each failure, which is how a failing row is recognised inside
      // the single looping test.
      const char* name;
      const char* hostVersion;
      // Receives a root whose "Odbc" section is already valid, and edits it in place before it is
      // written out as text.
      std::function<void(Json::Value& root)> configure;
      int32_t result;
      // Stays false in rows where start-up returns 0 without an index, such as a missing or
      // disabled section, so it has to be checked apart from the result.
      bool registered;
      std::vector<Line> logged;
      std::vector<Line> notLogged;
    };

    // For rows that test the valid section as it is, or a host version that is refused anyway.
    void Keep(Json::Value&)
    {
    }

    // The table is built on the first call and then shared by the runs for every database kind.
    // Rows therefore hold nothing specific to a database; the section comes from OdbcSection() at
    // run time.
    const std::vector<StartupCase>& GetStartupCases()
    {
      static const std::vector<StartupCase> cases = {
        // Host versions, with no "Odbc" section: only the version tests run.
        {"mainline", "mainline", [](Json::Value& root) { root.removeMember("Odbc"); }, 0, false,
         {{2, NO_SECTION}}, {{2, PerformanceWarning("mainline")}}},
        {"1.9.2 has the best performance", "1.9.2", [](Json::Value& root) { root.removeMember("Odbc"); }, 0, false,
         {{2, NO_SECTION}}, {{2, PerformanceWarning("1.9.2")}}},
        {"1.10.0 is compared number by number", "1.10.0", [](Json::Value& root) { root.removeMember("Odbc"); }, 0,
         false, {{2, NO_SECTION}}, {{2, PerformanceWarning("1.10.0")}}},
        {"1.4.0 is warned", "1.4.0", [](Json::Value& root) { root.removeMember("Odbc"); }, 0, false,
         {{2, PerformanceWarning("1.4.0")}, {2, NO_SECTION}}, {}},
        {"0.9.5 is the oldest accepted", "0.9.5", [](Json::Value& root) { root.removeMember("Odbc"); }, 0, false,
         {{2, PerformanceWarning("0.9.5")}, {2, NO_SECTION}}, {}},
        {"0.9.4 is too old", "0.9.4", Keep, -1, false,
         {{3, std::string("Your version of Velmora (0.9.4") + TOO_OLD_SUFFIX}}, {{2, NO_SECTION}}},
        {"two numbers are too old", "1.9", Keep, -1, false,
         {{3, std::string("Your version of Velmora (1.9") + TOO_OLD_SUFFIX}}, {}},
        {"an empty version is too old", "", Keep, -1, false,
         {{3, std::string("Your version of Velmora (") + TOO_OLD_SUFFIX}}, {}},

        // The "Odbc" section, on a host of the newer interface.
        {"valid section", "mainline", Keep, 0, true, {{2, Registration(1, 0)}}, {}},
        {"counts and retries are passed on", "mainline",
         [](Json::Value& root)
         {
           // Both values differ from the 1 and 0 of the valid section, and from each other, so a
           // default or a swap of the two would change the expected line.
           root["Odbc"]["IndexConnectionsCount"] = 3;
           root["Odbc"]["MaxConnectionRetries"] = 4;
         },
         0, true, {{2, Registration(3, 4)}}, {}},
        {"Odbc is not an object", "mainline", [](Json::Value& root) { root["Odbc"] = "enabled"; }, 0, false,
         {{2, NO_SECTION}}, {}},
        {"EnableIndex absent", "mainline", [](Json::Value& root) { root["Odbc"].removeMember("EnableIndex"); }, 0,
         false, {{2, DISABLED}}, {}},
        {"EnableIndex false", "mainline", [](Json::Value& root) { root["Odbc"]["EnableIndex"] = false; }, 0, false,
         {{2, DISABLED}}, {}},
        {"EnableIndex as a text", "mainline", [](Json::Value& root) { root["Odbc"]["EnableIndex"] = "true"; }, -1,
         false,
         {{3, "The configuration option \"Odbc.EnableIndex\" is not a Boolean as expected"}, {3, "Bad file format"}},
         {}},
        {"no connection string", "mainline", [](Json::Value& root) { root["Odbc"].removeMember("IndexConnectionString"); },
         -1, false,
         {{3, "Parameter out of range: No connection string provided for the ODBC index"},
          {3, "Parameter out of range"}},
         {}},
        {"a mistyped interval is reported before the empty connection string", "mainline",
         [](Json::Value& root)
         {
           // Two mistakes at once: an empty connection string and an interval given as text. Only
           // the complaint about the interval may appear, which fixes the order in which the
           // options are examined.
           root["Odbc"]["IndexConnectionString"] = "";
           root["Odbc"]["ConnectionRetryInterval"] = "5";
         },
         -1, false,
         {{3, "The configuration option \"Odbc.ConnectionRetryInterval\" is not an integer as expected"},
          {3, "Bad file format"}},
         {{3, "Parameter out of range: No connection string provided for the ODBC index"}}},
        {"negative retries", "mainline", [](Json::Value& root) { root["Odbc"]["MaxConnectionRetries"] = -1; }, -1,
         false, {{3, "The configuration option \"Odbc.MaxConnectionRetries\" is not a positive integer as expected"}},
         {}},
        {"retry interval 0", "mainline", [](Json::Value& root) { root["Odbc"]["ConnectionRetryInterval"] = 0; }, -1,
         false,
         {{3, "Parameter out of range: The configuration option \"Odbc.ConnectionRetryInterval\" must be at least 1 "
              "(seconds between two connection attempts)"},
          {3, "Parameter out of range"}},
         {}},
        {"no connection", "mainline", [](Json::Value& root) { root["Odbc"]["IndexConnectionsCount"] = 0; }, -1, false,
         {{2, Registration(0, 0)},
          {3, "Parameter out of range: There must be a non-zero number of connections to the database"},
          {3, "Parameter out of range"}},
         {}},
        {"an older host gets the single-connection interface, which ignores the count", "1.9.1",
         [](Json::Value& root) { root["Odbc"]["IndexConnectionsCount"] = 0; }, 0, false,
         {{2, "Performance warning: Your version of the Velmora core or SDK doesn't support multiple readers/writers"}},
         {{3, "Parameter out of range: There must be a non-zero number of connections to the database"}}},
      };
      return cases;
    }
  }


  // Adds nothing to the fixture, but gives these tests a suite name of their own to instantiate
  // over the database kinds.
  class PluginStartupTest : public PluginHostTest
  {
  };


  TEST_P(PluginStartupTest, HostVersionsAndConfigurations)
  {
    for (const StartupCase& row : GetStartupCases())
    {
      SCOPED_TRACE(row.name);

      // The old host is destroyed first. With the next line alone, the new host would be
      // constructed while the previous one was still alive, because the argument of reset() is
      // evaluated before the old object is deleted.
      host_.reset();
      host_.reset(new StandInHost(ODBC_INDEX_PLUGIN_PATH));

      // Order matters here: the valid section goes in first, the row then changes or removes it,
      // and the result is serialised and handed over before Initialize() runs.
      Json::Value root(Json::objectValue);
      root["Odbc"] = OdbcSection();
      row.configure(root);
      Host().SetHostVersion(row.hostVersion);
      Host().SetConfiguration(Json::FastWriter().write(root));

      EXPECT_EQ(row.result, Host().Initialize()) << Host().GetAllLogText();
      EXPECT_EQ(row.registered, Host().HasDatabaseV3());

      for (const Line& line : row.logged)
      {
        // A count of exactly one also catches a message that is logged twice.
        EXPECT_EQ(1u, CountLogLines(Host(), line.first, line.second)) << line.second << "\n" << Host().GetAllLogText();
      }
      for (const Line& line : row.notLogged)
      {
        EXPECT_EQ(0u, CountLogLines(Host(), line.first, line.second)) << line.second;
      }

      // The description goes out once the version is accepted.
      const bool accepted = (CountLogLines(Host(), 3, std::string("Your version of Velmora (") + row.hostVersion +
                                                         TOO_OLD_SUFFIX) == 0);
      const std::vector<StandInPluginProperty> properties = Host().GetPluginProperties();
      // Acceptance is read from the log and not from the row's result: a bad section gives -1 on
      // an accepted version and still sends one description, while 0.9.4 sends none. Being an
      // ASSERT, it also protects properties[0] below, and a failure ends the loop for the
      // remaining rows.
      ASSERT_EQ(accepted ? 1u : 0u, properties.size());
      if (accepted)
      {
        EXPECT_EQ("odbc-index", properties[0].pluginName);
        EXPECT_EQ(PluginPropertyKind_Description, properties[0].property);
        EXPECT_EQ(DESCRIPTION, properties[0].value);
      }

      // Finalisation is announced whatever happened; the host's memory is back.
      Host().Shutdown();
      EXPECT_EQ(1u, CountLogLines(Host(), 2, FINALIZING));
      // Read after Shutdown(), since blocks the plug-in still holds while running would be counted
      // as live.
      EXPECT_EQ(0u, Host().GetMemory().CountLiveBlocks());
      EXPECT_TRUE(Host().GetMemory().GetErrors().empty());
    }
  }


  TEST_P(PluginStartupTest, RegisteredDatabaseHasTheWholeTableAndTheRetryCount)
  {
    Json::Value section = OdbcSection();
    // Differs from the 0 retries of the valid section, so the 7 read back below must have
    // travelled from the configuration to the registration.
    section["MaxConnectionRetries"] = 7;
    StandInDatabaseV3& database = Register(section);

    // Pinned to an exact number, so a change in the size the plug-in registers shows up here.
    EXPECT_EQ(528u, database.GetBackendSize());
    EXPECT_EQ(7u, database.GetMaxDatabaseRetries());
    EXPECT_TRUE(database.GetMissingEntries().empty());
    EXPECT_NE(nullptr, database.GetDatabase());

    ASSERT_EQ(0, database.Open()) << Host().GetAllLogText();
    uint32_t version = 0;
    EXPECT_EQ(0, database.GetDatabaseVersion(version));
    EXPECT_EQ(6u, version);
    bool revisions = false;
    EXPECT_EQ(0, database.HasRevisionsSupport(revisions));
    EXPECT_TRUE(revisions);
    // One above the version 6 just read. The request is answered with an error code and a log
    // line, and the database can still be closed normally afterwards.
    EXPECT_EQ(Velmora::ErrorCode_NotImplemented, database.UpgradeDatabase(7));
    EXPECT_EQ(1u, CountLogLines(Host(), 3, "Upgrading database is not implemented by this plugin"));
    EXPECT_EQ(0, database.Close());
    // Destruction follows Close(); a backend that is still registered when the plug-in is
    // finalised is reported on stderr, as a later test shows.
    EXPECT_EQ(0, database.DestructDatabase());
  }


  TEST_P(PluginStartupTest, HostRefusingTheRegistrationFailsTheStartUp)
  {
    // Has to be set before Initialize(), during which the plug-in attempts the registration.
    Host().RefuseService(HostService_RegisterDatabaseBackendV3, 1);
    Host().SetConfiguration(MakeConfiguration(OdbcSection()));

    EXPECT_EQ(-1, Host().Initialize());
    EXPECT_FALSE(Host().HasDatabaseV3());
    EXPECT_EQ(1u, CountLogLines(Host(), 3, "Internal error: Unable to register the database backend"));
    // The general line is expected once beside the detailed one. As "Internal error" is also the
    // beginning of the detailed text, this count relies on whole messages being compared, not
    // prefixes.
    EXPECT_EQ(1u, CountLogLines(Host(), 3, "Internal error"));

    // Nothing is left registered for finalisation to report.
    testing::internal::CaptureStderr();
    Host().Finalize();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
  }


  TEST_P(PluginStartupTest, FinalizingBeforeTheDatabaseIsDestroyedIsReported)
  {
    // Leaves a registered database behind on purpose: nothing destroys it before Finalize().
    StandInDatabaseV3& database = Register(OdbcSection());

    testing::internal::CaptureStderr();
    Host().Finalize();
    // This report goes to stderr and not to the host's log, hence the capture, which must start
    // before Finalize().
    EXPECT_EQ("The Velmora core has not destructed the index backend, internal error\n",
              testing::internal::GetCapturedStderr());

    // The host's late clean-up still frees everything.
    EXPECT_EQ(0, database.DestructDatabase());
  }


  TEST_P(PluginStartupTest, SchemaVersionOtherThanSixIsRefusedAtOpen)
  {
    // The host asks for schema 5 whereas the plug-in's databases report version 6, so Open() has
    // to fail.
    Host().SetExpectedSchemaVersion(5);
    StandInDatabaseV3& database = Register(OdbcSection());

    EXPECT_EQ(Velmora::ErrorCode_PluginEngine, database.Open());
    // The refused Open() leaves the database closed, so closing it counts as a call out of order.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.Close());
  }


  // Runs each TEST_P above once per database kind, with the kind in the test's name.
  INSTANTIATE_TEST_SUITE_P(Databases, PluginStartupTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());


  // The implicit-transaction check is the plug-in's own process-wide switch,
  // invisible to the host: checked in a child process per host version, where
  // the common start-up runs against the host double.
  TEST(PluginInitializationTest, ImplicitTransactionCheckFollowsTheHostVersion)
  {
    // In this style the child starts the test program afresh instead of continuing from a fork, so
    // the process-wide switch begins in its initial state for each row.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // The versions sit on both sides of two limits: 0.9.4 and 0.9.5 for acceptance, 1.3.9 and
    // 1.4.0 for the check.
    const struct
    {
      const char* version;
      bool accepted;
      bool check;
    } rows[] = {
      {"mainline", true, true},
      {"1.9.2", true, true},
      {"1.4.0", true, true},
      {"1.3.9", true, false},
      {"0.9.5", true, false},
      {"0.9.4", false, false},
    };

    for (const auto& row : rows)
    {
      SCOPED_TRACE(row.version);
      // Packs both answers into one exit code: 3 for accepted with the check on, 2 for accepted
      // without it, 0 for refused. The child uses the same formula, so the two must change
      // together.
      const int expected = (row.accepted ? 1 : 0) * 2 + (row.check ? 1 : 0);

      // The version is set before InitializePlugin, and the switch is read only after it. The
      // child leaves through std::_Exit, which skips static destructors and exit handlers, so they
      // cannot disturb the exit code.
      EXPECT_EXIT(
        {
          HostDouble& host = HostDouble::Instance();
          host.SetHostVersion(row.version);
          const bool accepted = VelmoraDatabases::InitializePlugin(host.GetContext(), "ODBC", true);
          const bool check = VelmoraDatabases::ImplicitTransaction::IsErrorOnDoubleExecution();
          std::_Exit((accepted ? 1 : 0) * 2 + (check ? 1 : 0));
        },
        ::testing::ExitedWithCode(expected), "");
    }
  }
}
