/*
 * Installs the host double for logging before the Google Test cases run.
 */
#include "Tests/Host/HostDouble.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  OdbcIndexTests::HostDouble::Instance().InstallForLogging();
  return RUN_ALL_TESTS();
}
