/*
 * Hands each log line of the plug-in to the password check of the test support code.
 */
#include "Tests/Host/LogLineCheck.h"

#include "Tests/Support/PasswordGuard.h"

namespace OdbcIndexTests
{
  void CheckPluginLogLine(const std::string& text)
  {
    ExpectNoPasswordInLogLine(text);
  }
}
