// Reading what the plug-in logged through the stand-in host.
#pragma once

#include "Tests/Host/StandInHost.h"

#include <string>

namespace OdbcIndexTests
{
  // Lines of one log service (1 info, 2 warning, 3 error) equal to `text`.
  size_t CountHostLogLines(const StandInHost& host, int32_t service, const std::string& text);

  // Lines of one log service that contain `part`.
  size_t CountHostLogLinesContaining(const StandInHost& host, int32_t service, const std::string& part);

  // Fails the current test when a known database password is in the log.
  void ExpectNoPasswordInLog(const StandInHost& host);
}
