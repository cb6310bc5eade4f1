/*
 * Runs a shell command, gathers its merged output as lines and turns its wait status into an exit
 * code for tests to check.
 */
#include "Tests/Host/SelfTests/ProgramOutput.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>

namespace OdbcIndexTests
{
  bool ProgramOutput::HasLine(const std::string& line) const
  {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }


  std::string ProgramOutput::GetText() const
  {
    std::string text;
    for (const std::string& line : lines)
    {
      text += line + "\n";
    }
    return text;
  }


  ProgramOutput RunProgram(const std::string& command)
  {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
    {
      throw std::runtime_error("cannot run " + command);
    }

    ProgramOutput output;
    std::string line;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
    {
      // fgets gives at most 4095 characters at a time, so a longer line arrives in pieces and is
      // complete only once its line feed is there.
      line += buffer;
      if (!line.empty() && line.back() == '\n')
      {
        line.pop_back();
        output.lines.push_back(line);
        line.clear();
      }
    }
    // A last line that ends without a line feed is kept too.
    if (!line.empty())
    {
      output.lines.push_back(line);
    }

    const int status = pclose(pipe);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
  }
}
