// What the stand-in host does with each log line of the plug-in before it
// records it. Defined by the library the host is linked in: test_host fails
// the running test when the line holds a database password
// (LogLineCheckPasswords.cpp); standin_host, which the command-line program
// uses and which needs no test framework, accepts every line
// (LogLineCheckNone.cpp).
#pragma once

#include <string>

namespace OdbcIndexTests
{
  void CheckPluginLogLine(const std::string& text);
}
