/*
 * Turns the arguments after the command name into a map once, in the constructor, and answers
 * lookups from that map. Unusable input, be it a stray argument, a missing option, a number out of
 * range or a file that does not open, surfaces as UsageError, so callers need no error codes.
 */
#include "Tests/Host/Program/ProgramOptions.h"

#include <fstream>
#include <sstream>

namespace OdbcIndexTests
{
  ProgramOptions::ProgramOptions(int argc, char* argv[], int first)
  {
    for (int i = first; i < argc; i += 2)
    {
      const std::string name = argv[i];
      if (name.compare(0, 2, "--") != 0 || i + 1 >= argc)
      {
        throw UsageError("expected \"--option value\" at \"" + name + "\"");
      }
      // The key loses its two dashes, so lookups use the bare name; a repeated option keeps its
      // last value.
      values_[name.substr(2)] = argv[i + 1];
    }
  }


  bool ProgramOptions::Has(const std::string& name) const
  {
    return values_.find(name) != values_.end();
  }


  std::string ProgramOptions::Get(const std::string& name, const std::string& defaultValue) const
  {
    auto found = values_.find(name);
    return found == values_.end() ? defaultValue : found->second;
  }


  std::string ProgramOptions::GetRequired(const std::string& name) const
  {
    auto found = values_.find(name);
    if (found == values_.end())
    {
      throw UsageError("missing --" + name);
    }
    return found->second;
  }


  unsigned long ProgramOptions::GetNumber(const std::string& name, unsigned long defaultValue,
                                          unsigned long minimum, unsigned long maximum) const
  {
    auto found = values_.find(name);
    if (found == values_.end())
    {
      return defaultValue;
    }

    const std::string& text = found->second;
    size_t end = 0;
    unsigned long value = 0;
    try
    {
      value = std::stoul(text, &end);
    }
    catch (const std::exception&)
    {
      end = 0;
    }

    // std::stoul stops at the first foreign character and wraps negative numbers: "12x" ends at 2
    // of 3 characters, and "-1" would become a huge value. After an exception end is 0, which
    // differs from the size of any text but the empty one, hence the separate test for that.
    if (text.empty() || end != text.size() || text[0] == '-' || value < minimum || value > maximum)
    {
      throw UsageError("--" + name + " must be a number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum) + ", not \"" + text + "\"");
    }
    return value;
  }


  std::string ReadTextFile(const std::string& path)
  {
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
      throw UsageError("cannot read " + path);
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }
}
