/*
 * Starts the tests after installing one process-wide host double and handing its context to the
 * wrapper.
 */
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "Tests/Host/HostDouble.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);

  // Both are process-wide and set once.
  OdbcIndexTests::HostDouble& host = OdbcIndexTests::HostDouble::Instance();
  host.InstallForLogging();
  VelmoraPlugins::SetGlobalContext(host.GetContext());

  return RUN_ALL_TESTS();
}
