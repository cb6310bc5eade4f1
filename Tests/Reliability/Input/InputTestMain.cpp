#include "Framework/Odbc/OdbcEnvironment.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Support/PasswordGuard.h"

#include <gtest/gtest.h>

namespace
{
  // What the library logged in-process (the plug-in copies log to their own
  // stand-in hosts) must hold no database password, after every test.
  class LogWithoutPasswords : public ::testing::EmptyTestEventListener
  {
    virtual void OnTestEnd(const ::testing::TestInfo&) override
    {
      OdbcIndexTests::ExpectNoPassword(OdbcIndexTests::HostDouble::Instance().GetAllLogText(),
                                       "the library's log");
      OdbcIndexTests::HostDouble::Instance().ClearCalls();
    }
  };
}


int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);

  // As the plug-in does at start-up: log to the host, process locale "C".
  OdbcIndexTests::HostDouble::Instance().InstallForLogging();
  VelmoraDatabases::OdbcEnvironment::GlobalInitialization();
  ::testing::UnitTest::GetInstance()->listeners().Append(new LogWithoutPasswords);

  return RUN_ALL_TESTS();
}
