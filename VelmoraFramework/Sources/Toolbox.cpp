/*
 * Implements ASCII case conversion, trimming and splitting of byte strings. The copying case
 * overloads assign the source first and then convert the target in place through the one-argument
 * form. Trimming and splitting read their input and build new strings, so a byte that is neither
 * white space at an end nor a separator comes out as it was.
 */
#include "VelmoraFramework/Sources/Toolbox.h"

#include "VelmoraFramework/Sources/AsciiCharacters.h"

namespace Velmora
{
  namespace
  {
    // The C library's classification follows the process locale, which may
    // treat bytes above 0x7f as letters or spaces; these never do.
    char AsciiToLower(char c)
    {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    char AsciiToUpper(char c)
    {
      return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }

  void Toolbox::ToLowerCase(std::string& s)
  {
    for (char& c : s)
    {
      c = AsciiToLower(c);
    }
  }

  void Toolbox::ToLowerCase(std::string& target, const std::string& source)
  {
    target = source;
    ToLowerCase(target);
  }

  void Toolbox::ToUpperCase(std::string& s)
  {
    for (char& c : s)
    {
      c = AsciiToUpper(c);
    }
  }

  void Toolbox::ToUpperCase(std::string& target, const std::string& source)
  {
    target = source;
    ToUpperCase(target);
  }

  std::string Toolbox::StripSpaces(const std::string& s)
  {
    size_t first = 0;
    while (first < s.size() && Ascii::IsSpace(s[first]))
    {
      first++;
    }

    size_t last = s.size();
    // Stopping at first keeps last from passing it: for a text of white space alone both are equal
    // and the result is empty.
    while (last > first && Ascii::IsSpace(s[last - 1]))
    {
      last--;
    }

    return s.substr(first, last - first);
  }

  void Toolbox::TokenizeString(std::vector<std::string>& result,
                               const std::string& source,
                               char separator)
  {
    size_t separators = 0;
    for (char c : source)
    {
      if (c == separator)
      {
        separators++;
      }
    }

    result.clear();
    result.reserve(separators + 1);

    std::string current;
    for (char c : source)
    {
      if (c == separator)
      {
        result.push_back(current);
        current.clear();
      }
      else
      {
        current.push_back(c);
      }
    }

    // What follows the last separator counts even when empty: "a,,b," split at "," gives "a", "",
    // "b" and "".
    result.push_back(current);
  }
}
