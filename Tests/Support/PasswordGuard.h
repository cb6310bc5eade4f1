// The passwords of every database a test may reach, and the check that none
// of them appears in what the test captured (the library's log lines, the
// error texts it logged, the output of a child process).
#pragma once

#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // Those of the servers that the test command started (read from the
  // environment at the first call) and those remembered since. Thread-safe.
  std::vector<std::string> GetKnownPasswords();

  // A password of a server started by this process (ignored when empty).
  void RememberPassword(const std::string& password);

  // Fails the current test when `text` holds a known password. The message
  // names `where` and the line, never the password itself.
  void ExpectNoPassword(const std::string& text, const std::string& where);

  // The same for one line that a host double or the stand-in host received
  // from the library, so that every test's captured log is checked; outside a
  // running test (the stand-in host's own program) it does nothing.
  void ExpectNoPasswordInLogLine(const std::string& text);
}
