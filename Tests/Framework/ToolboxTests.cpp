#include "VelmoraFramework/Sources/Toolbox.h"

#include "Tests/Framework/ForkedChild.h"
#include "Tests/Framework/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Velmora;
using OdbcIndexTests::RunInForkedChild;
using OdbcIndexTests::ScratchFolder;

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

  // A Latin-1 locale of our own, where the C library's toupper(0xe9) is
  // 0xc9: a fresh system has only C and C.UTF-8, in which the C library
  // leaves bytes above 0x7f alone anyway and so cannot tell us apart from it.
  // Built in "folder", to be used through LOCPATH; "" when that worked, else
  // why not.
  const char* const latin1Locale_ = "de_DE.ISO-8859-1";

  std::string BuildLatin1Locale(const ScratchFolder& folder)
  {
    const std::string command = std::string("localedef -i de_DE -f ISO-8859-1 '") +
      folder.Child(latin1Locale_) + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (status != 0)
    {
      return "\"" + command + "\" gave the wait status " + std::to_string(status) +
        " (localedef comes with libc-bin, the de_DE source and the charmap with \"locales\")";
    }

    return "";
  }

  // In a forked child, which alone sees the switch of locale; "" when every
  // byte came out as the C locale says.
  std::string CheckAsciiOnlyInLocale(const char* locale, const std::string& localePath)
  {
    return RunInForkedChild([&]() -> std::string
    {
      if (!localePath.empty() && setenv("LOCPATH", localePath.c_str(), 1) != 0)
      {
        return "cannot set LOCPATH";
      }

      if (setlocale(LC_ALL, locale) == nullptr)
      {
        return std::string("cannot switch to the locale ") + locale;
      }

      // Through a pointer: an optimising compiler folds toupper() of a
      // constant as in the C locale.
      int (*volatile localeUpper)(int) = toupper;
      if (!localePath.empty() && localeUpper(0xe9) != 0xc9)
      {
        return "the built locale does not map 0xe9 to 0xc9: it proves nothing";
      }

      std::string lower = AllBytes();
      std::string upper = AllBytes();
      Toolbox::ToLowerCase(lower);
      Toolbox::ToUpperCase(upper);

      std::string wrong;
      for (int c = 0; c < 256; c++)
      {
        const char expectedLower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
        const char expectedUpper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
        if (lower[c] != expectedLower || upper[c] != expectedUpper)
        {
          wrong += " " + std::to_string(c);
        }
      }

      if (!wrong.empty())
      {
        return "bytes converted otherwise than in the C locale:" + wrong;
      }

      // 0xe9 is a letter in Latin-1 locales; it is escaped here.
      std::string encoded;
      Toolbox::UriEncode(encoded, "\xe9");
      if (encoded != "%E9")
      {
        return "UriEncode kept 0xe9 as a letter";
      }

      // 0xa0 is a no-break space in Latin-1; it is text here.
      if (Toolbox::StripSpaces("\xa0x\xa0") != "\xa0x\xa0")
      {
        return "StripSpaces took 0xa0 for a space";
      }

      return "";
    });
  }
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
  ScratchFolder folder;
  ASSERT_EQ("", BuildLatin1Locale(folder));

  const struct
  {
    const char* locale;
    std::string localePath;
  } rows[] = {
    { "C", "" },
    { "C.UTF-8", "" },
    { latin1Locale_, folder.GetPath() },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ("", CheckAsciiOnlyInLocale(row.locale, row.localePath)) << row.locale;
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
