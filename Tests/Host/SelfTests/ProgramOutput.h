// A command run through the shell, its standard output and error read line by
// line, for the tests of the stand-in host's program.
#pragma once

#include <string>
#include <vector>

namespace OdbcIndexTests
{
  struct ProgramOutput
  {
    int exitCode;                     // -1 when the program did not exit normally
    std::vector<std::string> lines;   // without their line feeds

    bool HasLine(const std::string& line) const;

    // Every line, one per line, for failure messages.
    std::string GetText() const;
  };

  // Runs "command 2>&1" and waits for it; std::runtime_error when it cannot start.
  ProgramOutput RunProgram(const std::string& command);
}
