// Wildcard constraints on every database against a plain glob matcher: the
// values and patterns mix the host's wildcards, the metacharacters of LIKE and
// of SQL Server's character classes, and non-ASCII letters, so that any byte
// the escaping misses, or any case or accent rule of a database, shows up as
// a difference.

#include "Tests/Backend/BackendTest.h"

#include "Search/DatabaseConstraint.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // One character each: letters in both cases (ASCII, Latin-1, Greek),
    // a CJK letter, and every character with a meaning in a pattern.
    const std::vector<std::string> alphabet = {
      "a", "A", "\xC3\xA9" /* é */, "\xC3\x89" /* É */, "\xCE\xA9" /* Ω */, "\xCF\x89" /* ω */,
      "\xE4\xB8\xAD" /* 中 */, "%", "_", "\\", "*", "?", "[", "]"
    };

    // Longer texts, used both as stored values and as patterns.
    const std::vector<std::string> longerTexts = {
      "", "**", "???", "*a*", "a*b", "*?*?*", "*%*", "*_*", "*\\*", "*[*", "*]*", "[a]", "[^a]",
      "[?]", "*[a]*", "\\%", "%_\\", "a%b", "a_b%c", "50%_a\\b", "x\\%", "\\\\", "%%", "__",
      "\xC3\xA9*", "*\xCE\xA9", "\xE4\xB8\xAD?", "?\xE4\xB8\xAD", "*\xC3\x89*",
      "\xC3\x89\xCE\xA9\xE4\xB8\xAD", "\xC3\xA9\xCF\x89\xE4\xB8\xAD", "A*\xCF\x89"
    };

    // Every text of one and two characters of the alphabet, then the longer ones.
    std::vector<std::string> MakeTexts()
    {
      std::vector<std::string> texts = alphabet;
      for (const std::string& first : alphabet)
      {
        for (const std::string& second : alphabet)
        {
          texts.push_back(first + second);
        }
      }
      for (const std::string& text : longerTexts)
      {
        if (std::find(texts.begin(), texts.end(), text) == texts.end())
        {
          texts.push_back(text);
        }
      }
      return texts;
    }

    std::u32string Decode(const std::string& utf8)
    {
      std::u32string decoded;
      for (size_t i = 0; i < utf8.size(); )
      {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        size_t length = 1;
        char32_t c = lead;
        if (lead >= 0xE0)
        {
          length = 3;
          c = lead & 0x0F;
        }
        else if (lead >= 0xC0)
        {
          length = 2;
          c = lead & 0x1F;
        }
        for (size_t j = 1; j < length; j++)
        {
          c = (c << 6) | (static_cast<unsigned char>(utf8.at(i + j)) & 0x3F);
        }
        decoded.push_back(c);
        i += length;
      }
      return decoded;
    }

    // The lower case of the letters of the alphabet: ASCII always, the
    // Latin-1 and Greek capitals only where the database's lower() maps them.
    char32_t Lower(char32_t c, bool foldsNonAscii)
    {
      if (c >= U'A' && c <= U'Z')
      {
        return c + 32;
      }
      if (foldsNonAscii && ((c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
                            (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)))
      {
        return c + 32;
      }
      return c;
    }

    // "*" any run of characters, "?" exactly one; every other character
    // stands for itself.
    bool Glob(const std::u32string& pattern, const std::u32string& text)
    {
      size_t p = 0, t = 0;
      size_t starPattern = std::u32string::npos, starText = 0;

      while (t < text.size())
      {
        if (p < pattern.size() && (pattern[p] == U'?' || (pattern[p] != U'*' && pattern[p] == text[t])))
        {
          p++;
          t++;
        }
        else if (p < pattern.size() && pattern[p] == U'*')
        {
          starPattern = p++;
          starText = t;
        }
        else if (starPattern != std::u32string::npos)
        {
          p = starPattern + 1;
          t = ++starText;
        }
        else
        {
          return false;
        }
      }

      while (p < pattern.size() && pattern[p] == U'*')
      {
        p++;
      }
      return p == pattern.size();
    }

    bool Matches(const std::string& pattern, const std::string& value, bool caseSensitive,
                 bool foldsNonAscii)
    {
      std::u32string p = Decode(pattern), v = Decode(value);
      if (!caseSensitive)
      {
        for (char32_t& c : p)
        {
          c = Lower(c, foldsNonAscii);
        }
        for (char32_t& c : v)
        {
          c = Lower(c, foldsNonAscii);
        }
      }
      return Glob(p, v);
    }
  }


  class WildcardTest : public BackendTest
  {
  protected:
    std::vector<std::string> values_;
    std::map<std::string, std::string> valueOf_;  // publicId -> stored value

    virtual void SetUp() override
    {
      BackendTest::SetUp();
      if (IsSkipped() || HasFatalFailure())
      {
        return;
      }

      values_ = MakeTexts();

      InTransaction([&] {
        for (size_t i = 0; i < values_.size(); i++)
        {
          const std::string publicId = "V" + std::to_string(i);
          const int64_t id = backend_->CreateResource(*manager_, publicId.c_str(),
                                                      VelmoraPluginResourceType_Patient);
          backend_->SetMainDicomTag(*manager_, id, 0x0010, 0x0010, values_[i].c_str());
          valueOf_[publicId] = values_[i];
        }
      });
    }

    // The stored values that the database matches, sorted.
    std::vector<std::string> Lookup(const std::string& pattern, bool caseSensitive)
    {
      const Velmora::DatabaseConstraint constraint(
        Velmora::ResourceType_Patient, Velmora::DicomTag(0x0010, 0x0010), false,
        Velmora::ConstraintType_Wildcard, {pattern}, caseSensitive, true);

      RecordingOutput output;
      backend_->LookupResources(output, *manager_, {constraint}, VelmoraPluginResourceType_Patient,
                                0, false);

      std::vector<std::string> matched;
      for (const std::pair<std::string, std::string>& answer : output.matchingResources)
      {
        matched.push_back(valueOf_.at(answer.first));
      }
      std::sort(matched.begin(), matched.end());
      return matched;
    }
  };


  TEST_P(WildcardTest, MatchesWhatAGlobMatcherMatches)
  {
    // SQLite's lower() maps ASCII letters only.
    const bool foldsNonAscii = (Kind() != DatabaseKind::SQLite);

    // The patterns are the stored texts themselves: each value matches itself.
    const std::vector<std::string> patterns = values_;

    size_t differences = 0;
    for (bool caseSensitive : {true, false})
    {
      for (const std::string& pattern : patterns)
      {
        std::vector<std::string> expected;
        for (const std::string& value : values_)
        {
          if (Matches(pattern, value, caseSensitive, foldsNonAscii))
          {
            expected.push_back(value);
          }
        }
        std::sort(expected.begin(), expected.end());

        std::vector<std::string> matched;
        try
        {
          matched = Lookup(pattern, caseSensitive);
        }
        catch (const Velmora::VelmoraException& e)
        {
          ADD_FAILURE() << "pattern \"" << pattern << "\": error " << e.GetErrorCode() << " "
                        << e.GetDetails();
          continue;
        }

        if (matched != expected && ++differences <= 10)  // the first few suffice to see why
        {
          ADD_FAILURE() << "pattern \"" << pattern << "\", "
                        << (caseSensitive ? "case-sensitive" : "case-insensitive")
                        << ": expected " << ::testing::PrintToString(expected)
                        << ", matched " << ::testing::PrintToString(matched);
        }
      }
    }

    EXPECT_EQ(0u, differences) << "of " << 2 * patterns.size() << " lookups";
  }


  // The reference itself, on cases whose answer is known by heart.
  TEST(GlobMatcher, MatchesTheHostsWildcards)
  {
    struct Row
    {
      const char* pattern;
      const char* value;
      bool caseSensitive;
      bool matches;
    };

    const Row rows[] = {
      {"*", "", true, true},
      {"", "", true, true},
      {"", "a", true, false},
      {"?", "", true, false},
      {"?", "\xE4\xB8\xAD", true, true},  // one character, three bytes
      {"??", "\xE4\xB8\xAD", true, false},
      {"a*b", "axxb", true, true},
      {"a*b", "axxbc", true, false},
      {"*a*", "bab", true, true},
      {"%", "x", true, false},
      {"_", "x", true, false},
      {"[a]", "a", true, false},
      {"A", "a", true, false},
      {"A", "a", false, true},
      {"\xC3\x89", "\xC3\xA9", false, true},
      {"\xC3\x89", "\xC3\xA9", true, false},
      {"\xCE\xA9?", "\xCF\x89x", false, true},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(std::string(row.pattern) + " / " + row.value);
      EXPECT_EQ(row.matches, Matches(row.pattern, row.value, row.caseSensitive, true));
    }

    EXPECT_FALSE(Matches("\xC3\x89", "\xC3\xA9", false, false));
    EXPECT_TRUE(Matches("A", "a", false, false));
  }


  INSTANTIATE_TEST_SUITE_P(Databases, WildcardTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());
}
