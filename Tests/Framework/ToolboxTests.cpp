/*
 * Checks the text helpers of Toolbox: case conversion, stripping of white space and splitting.
 * Case conversion and stripping must treat text as bytes in which just ASCII has a meaning,
 * whatever the process locale says, so one test repeats them while ProcessLocale switches the
 * locale. The other tests compare tables of inputs with expected results.
 */
#include "VelmoraFramework/Sources/Toolbox.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

using namespace Velmora;

namespace
{
  // Every byte value once, in order.
  std::string AllBytes()
  {
    std::string s;
    for (int c = 0; c < 256; c++)
    {
      s.push_back(static_cast<char>(c));
    }
    return s;
  }

  // Switches the process locale for one test, if the machine has it.
  class ProcessLocale
  {
  public:
    // The order matters: members are initialised as declared, so the current name is queried (a
    // null name changes nothing) before the switch. It is copied into a string because a later
    // setlocale call may overwrite the buffer it returned.
    explicit ProcessLocale(const char* name) :
      previous_(setlocale(LC_ALL, nullptr)),
      isActive_(setlocale(LC_ALL, name) != nullptr)
    {
    }

    ~ProcessLocale()
    {
      // Also runs after a failed switch, where it sets the locale that is still in force.
      setlocale(LC_ALL, previous_.c_str());
    }

    bool IsActive() const
    {
      return isActive_;
    }

  private:
    std::string previous_;
    bool isActive_;
  };
}

TEST(ToolboxCase, OnlyAsciiLettersChange)
{
  const struct
  {
    std::string source;
    std::string lower;
    std::string upper;
  } rows[] = {
    { "SELECT Ab1", "select ab1", "SELECT AB1" },
    { "", "", "" },
    { "@[`{", "@[`{", "@[`{" },    // the neighbours of the letter ranges
    { "AZaz", "azaz", "AZAZ" },
    { "\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\xa9" },   // "Été" in UTF-8
  };

  for (const auto& row : rows)
  {
    std::string s = row.source;
    Toolbox::ToLowerCase(s);
    EXPECT_EQ(row.lower, s);

    s = row.source;
    Toolbox::ToUpperCase(s);
    EXPECT_EQ(row.upper, s);

    std::string target = "previous";
    Toolbox::ToLowerCase(target, row.source);
    EXPECT_EQ(row.lower, target);
    Toolbox::ToUpperCase(target, row.source);
    EXPECT_EQ(row.upper, target);
  }
}

TEST(ToolboxCase, BytesAboveAsciiPassUnchangedInAnyLocale)
{
  for (const char* locale : { "C", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", "en_US.UTF-8", "C.UTF-8" })
  {
    ProcessLocale switched(locale);
    if (!switched.IsActive())
    {
      continue;
    }

    std::string lower = AllBytes();
    std::string upper = AllBytes();
    Toolbox::ToLowerCase(lower);
    Toolbox::ToUpperCase(upper);

    // AllBytes puts each byte at its own index, so lower[c] is the conversion of c. Upper and
    // lower case lie 32 apart: 'A' is 65 and 'a' is 97.
    for (int c = 0; c < 256; c++)
    {
      const char expectedLower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      const char expectedUpper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
      EXPECT_EQ(expectedLower, lower[c]) << locale << " " << c;
      EXPECT_EQ(expectedUpper, upper[c]) << locale << " " << c;
    }

    // 0xa0 is a space in Latin-1 locales; it is text here.
    EXPECT_EQ("\xa0x\xa0", Toolbox::StripSpaces("\xa0x\xa0")) << locale;
  }
}

TEST(ToolboxSpaces, StripSpaces)
{
  // The literal "\xc2\xa0" is kept apart from "a", which would otherwise be read as one more digit
  // of the escape.
  const struct
  {
    std::string source;
    std::string expected;
  } rows[] = {
    { " \ta b\r\n", "a b" },
    { "   ", "" },
    { "", "" },
    { "abc", "abc" },
    { "\v\fx\v\f", "x" },
    { " in  side ", "in  side" },
    { std::string("\0a\0", 3), std::string("\0a\0", 3) },   // NUL is no white space
    { "\xc2\xa0" "a", "\xc2\xa0" "a" },                      // nor is a UTF-8 no-break space
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.expected, Toolbox::StripSpaces(row.source)) << "[" << row.source << "]";
  }
}

// The count of tokens is the count of separators plus one: "a;;b;" has three and gives four, and
// the empty string gives one empty token. Tokens are not trimmed, and braces do not protect a
// separator.
TEST(ToolboxSplit, TokenizeString)
{
  const struct
  {
    std::string source;
    char separator;
    std::vector<std::string> tokens;
  } rows[] = {
    { "a;;b;", ';', { "a", "", "b", "" } },
    { "", ';', { "" } },
    { ";", ';', { "", "" } },
    { "abc", ';', { "abc" } },
    { " a ; b ", ';', { " a ", " b " } },
    { "1.9.2", '.', { "1", "9", "2" } },
    { "DRIVER={x;y}", ';', { "DRIVER={x", "y}" } },
  };

  for (const auto& row : rows)
  {
    // The old element must be gone afterwards, so the function replaces the vector's content.
    std::vector<std::string> tokens = { "stale" };
    Toolbox::TokenizeString(tokens, row.source, row.separator);
    EXPECT_EQ(row.tokens, tokens) << "[" << row.source << "]";
  }
}
