// The command line of velmora-standin-host: "--name value" pairs after the
// command name.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace OdbcIndexTests
{
  // A command line that cannot be used; the program prints its usage.
  class UsageError : public std::runtime_error
  {
  public:
    explicit UsageError(const std::string& message) :
      std::runtime_error(message)
    {
    }
  };

  class ProgramOptions
  {
  public:
    // UsageError unless the arguments from "first" on are "--name value" pairs.
    ProgramOptions(int argc, char* argv[], int first);

    bool Has(const std::string& name) const;

    std::string Get(const std::string& name, const std::string& defaultValue) const;

    // UsageError when absent.
    std::string GetRequired(const std::string& name) const;

    // UsageError unless the value is a whole number from minimum to maximum.
    unsigned long GetNumber(const std::string& name, unsigned long defaultValue,
                            unsigned long minimum, unsigned long maximum) const;

  private:
    std::map<std::string, std::string> values_;
  };

  // The whole content of a file; UsageError when it cannot be read.
  std::string ReadTextFile(const std::string& path);
}
