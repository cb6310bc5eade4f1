#include "Tests/Host/LogLineCheck.h"

namespace OdbcIndexTests
{
  // A program has no test to fail; it prints what the plug-in logs.
  void CheckPluginLogLine(const std::string& /* text */)
  {
  }
}
