// General helpers of the framework, free functions without shared state.
//
// Text helpers work on bytes. Case conversion and white-space stripping only
// ever touch ASCII bytes, whatever the process locale: bytes 0x80 and above
// (UTF-8 sequences from the database) pass unchanged.
#pragma once

#include <string>
#include <vector>

namespace Velmora
{
  namespace Toolbox
  {
    // ---- Case and white space -------------------------------------------

    // 'A' to 'Z' become 'a' to 'z'; every other byte is kept.
    void ToLowerCase(std::string& s);
    void ToLowerCase(std::string& target, const std::string& source);

    // 'a' to 'z' become 'A' to 'Z'; every other byte is kept.
    void ToUpperCase(std::string& s);
    void ToUpperCase(std::string& target, const std::string& source);

    // A copy without leading and trailing space, tab, newline, vertical tab,
    // form feed and carriage return; inner white space stays.
    std::string StripSpaces(const std::string& s);

    // ---- Splitting ------------------------------------------------------

    // Splits at every "separator": n separators always give n + 1 tokens,
    // empty ones included; an empty source gives one empty token.
    void TokenizeString(std::vector<std::string>& result,
                        const std::string& source,
                        char separator);
  }
}
