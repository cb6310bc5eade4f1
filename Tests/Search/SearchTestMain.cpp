#include "Framework/Odbc/OdbcEnvironment.h"
#include "Tests/Host/HostDouble.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);

  // As the plug-in does at start-up: log to the host, process locale "C".
  OdbcIndexTests::HostDouble::Instance().InstallForLogging();
  VelmoraDatabases::OdbcEnvironment::GlobalInitialization();

  return RUN_ALL_TESTS();
}
