/*
 * Counts the host's log lines for one service, by whole text or by part, and checks the entire log
 * for passwords.
 */
#include "Tests/Reliability/Support/HostLog.h"

#include "Tests/Support/PasswordGuard.h"

namespace OdbcIndexTests
{
  size_t CountHostLogLines(const StandInHost& host, int32_t service, const std::string& text)
  {
    size_t count = 0;
    for (const std::string& line : host.GetLogTexts(service))
    {
      if (line == text)
      {
        count++;
      }
    }
    return count;
  }


  size_t CountHostLogLinesContaining(const StandInHost& host, int32_t service, const std::string& part)
  {
    size_t count = 0;
    for (const std::string& line : host.GetLogTexts(service))
    {
      // A line counts once however often it holds the part; an empty part matches every line.
      if (line.find(part) != std::string::npos)
      {
        count++;
      }
    }
    return count;
  }


  void ExpectNoPasswordInLog(const StandInHost& host)
  {
    ExpectNoPassword(host.GetAllLogText(), "the plug-in's log");
  }
}
