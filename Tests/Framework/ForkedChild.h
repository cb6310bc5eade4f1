// Runs part of a test in a forked copy of the test process, so that what it
// changes (signal dispositions, environment, user identity) never reaches the
// test process itself.
#pragma once

#include <functional>
#include <string>

namespace OdbcIndexTests
{
  // The body returns "" when all went well, else what went wrong; an
  // exception that escapes it is reported too. The result is "" only when
  // the child reported success and exited normally. The child leaves with
  // _exit: no exit handlers or stream flushes of the test process's copy.
  std::string RunInForkedChild(const std::function<std::string()>& body);
}
