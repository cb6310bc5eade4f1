// The database password through the plug-in: opening the index with a
// connection string that the server or the driver refuses (wrong database,
// login, password, port, driver, a brace left open) fails with a code and an
// error message, and neither the log nor any error text holds the password,
// in any of the forms a driver may echo it (see PasswordGuard). A successful
// open, which logs the driver-completed connection string, holds it nowhere
// either.

#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Reliability/Support/HostLog.h"
#include "Tests/Reliability/Support/IndexConfiguration.h"
#include "Tests/Support/PasswordGuard.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    struct OpenCase
    {
      const char* name;
      bool mayOpen;   // the changed string may still be accepted
      std::function<std::string(const std::string& connectionString, const std::string& password)> change;
    };

    // The password in braces, as the connection strings of the tests write it.
    std::string Braced(const std::string& password)
    {
      std::string text = "{";
      for (char c : password)
      {
        text += (c == '}' ? "}}" : std::string(1, c));
      }
      return text + "}";
    }

    const OpenCase CASES[] = {
      {"unchanged", true, [](const std::string& s, const std::string&) { return s; }},
      {"no such database", false,
       [](const std::string& s, const std::string&) { return SetConnectionStringValue(s, "Database", "nosuchdb_7f3a"); }},
      {"no such login", false,
       [](const std::string& s, const std::string&) { return SetConnectionStringValue(s, "Uid", "nosuchlogin_7f3a"); }},
      {"a longer password", false,
       [](const std::string& s, const std::string& p) { return SetConnectionStringValue(s, "Pwd", Braced(p + "x")); }},
      {"a password cut short", false,
       [](const std::string& s, const std::string& p)
       { return SetConnectionStringValue(s, "Pwd", Braced(p.substr(0, p.size() - 1))); }},
      {"no server on the port", false,
       [](const std::string& s, const std::string&) { return SetConnectionStringValue(s, "Port", "1"); }},
      {"no such driver", false,
       [](const std::string& s, const std::string&) { return SetConnectionStringValue(s, "Driver", "{No Such Driver}"); }},
      // A brace left open takes the rest of the text into one value, up to
      // the password's closing brace: the driver manager echoes it.
      {"the driver name's brace forgotten", false,
       [](const std::string& s, const std::string&)
       {
         const size_t brace = s.find('}');
         return s.substr(0, brace) + s.substr(brace + 1);
       }},
      {"a brace left open before the login", false,
       [](const std::string& s, const std::string&)
       {
         const size_t brace = s.find('}');
         return s.substr(0, brace + 2) + "Description={x;" + s.substr(brace + 2);
       }},
      {"the password under another key", true,
       [](const std::string& s, const std::string& p)
       { return SetConnectionStringValue(s, "Pwd", "{}") + "PASSWORD=" + Braced(p) + ";"; }},
    };
  }


  // The check itself: a password is recognised in every form a driver may
  // echo it, so that the checks of the log cannot pass for want of looking.
  TEST(PasswordGuardTest, RecognisesEveryFormOfAPassword)
  {
    const std::string password = "t;0a1b2c3d4e5f6a7b8c9d0e1f}9a8b7c6d";
    RememberPassword(password);
    const std::string forms[] = {
      password,                                             // as written
      "t;0a1b2c3d4e5f6a7b8c9d0e1f}}9a8b7c6d",               // in braces, "}" doubled
      "t%3B0a1b2c3d4e5f6a7b8c9d0e1f%7D9a8b7c6d",            // percent-encoded
      "t%3b0a1b2c3d4e5f6a7b8c9d0e1f%7d9a8b7c6d",            // the same in lower case
      "0a1b2c3d4e5f6a7b8c9d0e1f",                           // a long run of it
    };
    for (const std::string& form : forms)
    {
      SCOPED_TRACE(form);
      EXPECT_NONFATAL_FAILURE(ExpectNoPassword("Pwd=" + form + ";", "a text"), "appears in a text");
    }
    ExpectNoPassword("Pwd=****; t; 9a8b", "a masked text");
  }


  class PasswordLeakTest : public ::testing::TestWithParam<DatabaseKind>
  {
  };


  TEST_P(PasswordLeakTest, RefusedAndAcceptedOpensKeepThePasswordOutOfEveryText)
  {
    ODBC_INDEX_REQUIRE_DATABASE(GetParam());
    const std::string password = GetServerPassword(GetParam());
    ASSERT_FALSE(password.empty());
    ScratchDatabase database(GetParam());

    size_t refused = 0;
    size_t lines = 0;
    for (const OpenCase& openCase : CASES)
    {
      SCOPED_TRACE(openCase.name);

      StandInHost host(ODBC_INDEX_PLUGIN_PATH);
      IndexSettings settings;
      settings.retries = 0;
      host.SetConfiguration(MakeIndexConfiguration(openCase.change(database.GetConnectionString(), password), settings));
      ASSERT_EQ(0, host.Initialize());

      StandInDatabaseV3& index = host.GetDatabaseV3();
      const int32_t code = index.Open();
      if (code == 0)
      {
        EXPECT_TRUE(openCase.mayOpen) << "opened";
        uint32_t version = 0;
        EXPECT_EQ(0, index.GetDatabaseVersion(version));
        EXPECT_EQ(0, index.Close());
      }
      else
      {
        refused++;
        EXPECT_TRUE(code == 36 || code == 11) << "code " << code;
        EXPECT_LT(0u, host.GetLogTexts(HostService_LogError).size()) << "no error message";
      }

      host.Shutdown();
      lines += host.GetLogLines().size();
      ExpectNoPasswordInLog(host);
    }

    Figures(std::string("password checks on ") + ToString(GetParam()))
      .Add("connection attempts", static_cast<int64_t>(sizeof(CASES) / sizeof(CASES[0])))
      .Add("refused", static_cast<int64_t>(refused))
      .Add("log lines checked", static_cast<int64_t>(lines))
      .Add("passwords found", int64_t(::testing::Test::HasFailure() ? 1 : 0))
      .Print();
  }


  INSTANTIATE_TEST_SUITE_P(Servers, PasswordLeakTest, ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB),
                           DatabaseKindName());
}
