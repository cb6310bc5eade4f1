/*
 * Pins down the text helpers of Toolbox: iterating over lines, splitting and encoding URIs,
 * filtering and decoding bytes, and expanding wildcards and variables. Most tests walk a table of
 * inputs and expected results, with outputs preset to a stale value where the helper must replace
 * them. Lines are read both through the class and through the handle functions, which have to
 * agree. SubstituteVariables gets the closest look: a table of cases, a comparison with a
 * regular-expression model on random texts, and very large inputs.
 */
#include "VelmoraFramework/Sources/Toolbox.h"

#include "Tests/Framework/RaisedError.h"
#include "Tests/Host/HostDouble.h"

#include <boost/regex.hpp>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <type_traits>

using namespace Velmora;
using OdbcIndexTests::CatchRaised;
using OdbcIndexTests::HostDouble;
using OdbcIndexTests::RaisedError;

namespace
{
  typedef std::vector<std::string> Strings;

  // GetLine hands out the current line and reports false when none is left; Next does the moving.
  // The loop needs both calls, in this order, or it would miss the first line.
  Strings LinesOf(const std::string& text)
  {
    Strings lines;
    Toolbox::LinesIterator it(text);
    std::string line;
    while (it.GetLine(line))
    {
      lines.push_back(line);
      it.Next();
    }
    return lines;
  }

  // The same loop over the handle functions. The handle stays with the caller, who has to free it.
  Strings LinesThroughHandle(VelmoraLinesIterator* handle)
  {
    Strings lines;
    std::string line;
    while (VelmoraLinesIterator_GetLine(line, handle))
    {
      lines.push_back(line);
      VelmoraLinesIterator_Next(handle);
    }
    return lines;
  }
}

// CR LF and LF CR each count as one ending, while the same byte twice counts as two. An ending
// closes a line and does not open another: "a\n" is one line, "\n" one empty line, and "" none. In
// "\n\r\n" the first two bytes pair up and the last LF stands alone, which gives two empty lines.
TEST(ToolboxLines, EachLineEndingEndsOneLine)
{
  const struct
  {
    std::string text;
    Strings lines;
  } rows[] = {
    { "a\r\nb", { "a", "b" } },
    { "a\n\rb", { "a", "b" } },
    { "a\nb", { "a", "b" } },
    { "a\rb", { "a", "b" } },
    { "a\n\nb", { "a", "", "b" } },
    { "a\r\rb", { "a", "", "b" } },
    { "a\r\n\r\nb", { "a", "", "b" } },
    { "a\n", { "a" } },
    { "a\n\n", { "a", "" } },
    { "", {} },
    { "\n", { "" } },
    { "\r\n", { "" } },
    { "\n\r\n", { "", "" } },
    { "no ending", { "no ending" } },
    { std::string("x\0y\nz", 5), { std::string("x\0y", 3), "z" } },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.lines, LinesOf(row.text)) << "[" << row.text << "]";

    VelmoraLinesIterator* handle = VelmoraLinesIterator_Create(row.text);
    EXPECT_EQ(row.lines, LinesThroughHandle(handle)) << "[" << row.text << "]";
    VelmoraLinesIterator_Free(handle);
  }
}

// The first Next already reaches the end, as the text has no line ending. The second must not move
// beyond it, and GetLine must then leave its output alone.
TEST(ToolboxLines, PastTheEndStaysThere)
{
  const std::string text = "one";
  Toolbox::LinesIterator it(text);
  it.Next();
  it.Next();

  std::string line = "untouched";
  EXPECT_FALSE(it.GetLine(line));
  EXPECT_EQ("untouched", line);
}

TEST(ToolboxLines, TheHandleOwnsItsText)
{
  // Longer than any in-place string buffer, so that AddressSanitizer would
  // see a read of the freed temporary.
  VelmoraLinesIterator* handle =
    VelmoraLinesIterator_Create(std::string("first line of a temporary text\nsecond line of it"));
  // The string given to Create was destroyed at the end of that statement, so these lines can only
  // come from a copy held by the handle.
  EXPECT_EQ(Strings({ "first line of a temporary text", "second line of it" }), LinesThroughHandle(handle));
  VelmoraLinesIterator_Free(handle);

  // The class refers to its text, so a temporary is refused at compile time.
  static_assert(!std::is_constructible<Toolbox::LinesIterator, std::string&&>::value,
                "a lines iterator must not be built on a temporary");
  // Without this check the one above would also pass if the class had no constructor from a string
  // at all.
  static_assert(std::is_constructible<Toolbox::LinesIterator, const std::string&>::value, "");
}

// A null handle behaves like a text with no lines left: GetLine reports false and keeps its
// output, and the other two calls do nothing.
TEST(ToolboxLines, NullHandles)
{
  std::string line = "untouched";
  EXPECT_FALSE(VelmoraLinesIterator_GetLine(line, nullptr));
  EXPECT_EQ("untouched", line);
  VelmoraLinesIterator_Next(nullptr);
  VelmoraLinesIterator_Free(nullptr);
}


// A valid URI starts with "/" and may end with one more, but an empty component is an error:
// "/a/b/" gives two components and "/a/b//" is refused. Escapes are not decoded, so "%20" stays
// three characters.
TEST(ToolboxUri, SplitUriComponents)
{
  const struct
  {
    std::string uri;
    bool valid;
    Strings components;
  } rows[] = {
    { "/", true, {} },
    { "/a", true, { "a" } },
    { "/a/b", true, { "a", "b" } },
    { "/a/b/", true, { "a", "b" } },
    { "/a b/%20", true, { "a b", "%20" } },
    { "/a//b", false, {} },
    { "//", false, {} },
    { "/a/b//", false, {} },
    { "a/b", false, {} },
    { "", false, {} },
  };

  for (const auto& row : rows)
  {
    // A successful split must discard what the vector held. After a refusal only the error code is
    // checked, not the content.
    Strings components = { "stale" };
    const RaisedError raised = CatchRaised([&] { Toolbox::SplitUriComponents(components, row.uri); });
    if (row.valid)
    {
      EXPECT_EQ(ErrorCode_Success, raised.code) << row.uri;
      EXPECT_EQ(row.components, components) << row.uri;
    }
    else
    {
      EXPECT_EQ(ErrorCode_BadlyFormattedUri, raised.code) << row.uri;
    }
  }
}

// A child is a URI whose first components equal the base, compared whole and with case. A URI
// counts as its own child, and the empty base is the parent of any URI.
TEST(ToolboxUri, ChildFlattenAndTruncate)
{
  const struct
  {
    Strings base;
    Strings tested;
    bool isChild;
  } children[] = {
    { { "a" }, { "a", "b" }, true },
    { { "a", "b" }, { "a" }, false },
    { { "a" }, { "A" }, false },
    { { "a" }, { "a" }, true },
    { {}, { "x", "y" }, true },
    { {}, {}, true },
    { { "a", "b" }, { "a", "c", "b" }, false },
  };

  for (const auto& row : children)
  {
    EXPECT_EQ(row.isChild, Toolbox::IsChildUri(row.base, row.tested));
  }

  // The level is the number of leading components to drop. A level beyond the end is no error: 7
  // on two components gives "/" and an empty vector, just as 2 does.
  const struct
  {
    Strings components;
    size_t fromLevel;
    std::string flat;
    Strings truncated;
  } levels[] = {
    { { "a", "b" }, 0, "/a/b", { "a", "b" } },
    { { "a", "b" }, 1, "/b", { "b" } },
    { { "a", "b" }, 2, "/", {} },
    { { "a", "b" }, 7, "/", {} },
    { {}, 0, "/", {} },
  };

  for (const auto& row : levels)
  {
    EXPECT_EQ(row.flat, Toolbox::FlattenUri(row.components, row.fromLevel)) << row.fromLevel;

    Strings truncated = { "stale" };
    Toolbox::TruncateUri(truncated, row.components, row.fromLevel);
    EXPECT_EQ(row.truncated, truncated) << row.fromLevel;
  }
}

// Decoding is a single pass from left to right. In "%%41" the first "%" is followed by "%4", which
// is no pair of hexadecimal digits, so it stays and the scan goes on with "%41", giving "%A". In
// "%+1" the "+" becomes a space; a number parser that accepts signs would wrongly read "+1" as a
// value.
TEST(ToolboxUri, UrlDecode)
{
  const struct
  {
    std::string encoded;
    std::string decoded;
  } rows[] = {
    { "a%20b+c", "a b c" },
    { "%41%42", "AB" },
    { "%4a%4A", "JJ" },
    { "%e2%82%AC", "\xe2\x82\xac" },
    { "%00", std::string(1, '\0') },
    { "++", "  " },
    { "", "" },
    // A "%" that does not start an escape stays as it stands.
    { "100%", "100%" },
    { "%4", "%4" },
    { "%zz", "%zz" },
    { "%g1", "%g1" },
    { "%4g", "%4g" },
    { "%%41", "%A" },
    { "%+1", "% 1" },
  };

  for (const auto& row : rows)
  {
    std::string s = row.encoded;
    Toolbox::UrlDecode(s);
    EXPECT_EQ(row.decoded, s) << row.encoded;
  }
}

// Letters, digits, "-", ".", "_", "~" and the slash pass through; the other bytes in the table
// become "%" and two upper-case digits.
TEST(ToolboxUri, UriEncode)
{
  const struct
  {
    std::string source;
    std::string encoded;
  } rows[] = {
    { "a b/c~", "a%20b/c~" },
    { "-._~/AZaz09", "-._~/AZaz09" },
    { "\xc3\xa9", "%C3%A9" },
    { "%+?&=#", "%25%2B%3F%26%3D%23" },
    { std::string("\0\xff", 2), "%00%FF" },
    { "", "" },
  };

  for (const auto& row : rows)
  {
    std::string target = "stale";
    Toolbox::UriEncode(target, row.source);
    EXPECT_EQ(row.encoded, target) << row.source;

    // The round trip holds because "+" is itself encoded, as "%2B". A plain "+" left in the output
    // would come back as a space.
    Toolbox::UrlDecode(target);
    EXPECT_EQ(row.source, target) << "round trip of " << row.source;
  }
}


// The bytes from 0x20 to 0x7e and the line feed count as ASCII here; tab, carriage return, DEL and
// NUL do not. ConvertToAscii drops what the check rejects and puts nothing in its place, so
// "tab\there" closes up to "tabhere".
TEST(ToolboxText, AsciiChecks)
{
  const struct
  {
    std::string text;
    bool isAscii;
    std::string ascii;
  } rows[] = {
    { "Hello, world ~!", true, "Hello, world ~!" },
    { "line\nfeed", true, "line\nfeed" },
    { "", true, "" },
    { "tab\there", false, "tabhere" },
    { "cr\r", false, "cr" },
    { "\x7f" "del", false, "del" },
    { "\xc3\xa9t\xc3\xa9", false, "t" },
    { std::string("nul\0", 4), false, "nul" },
    { "\x1f\x20", false, " " },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.isAscii, Toolbox::IsAsciiString(row.text)) << row.text;
    EXPECT_EQ(row.isAscii, Toolbox::IsAsciiString(row.text.data(), row.text.size())) << row.text;
    EXPECT_EQ(row.ascii, Toolbox::ConvertToAscii(row.text)) << row.text;
  }
}

// Accepts white space around the number and a single leading "-", but no "+". The length is not
// limited, as the row of 30 digits shows, so a true answer does not mean that the number fits an
// integer type.
TEST(ToolboxText, IsInteger)
{
  const struct
  {
    std::string text;
    bool isInteger;
  } rows[] = {
    { "0", true }, { "007", true }, { " -12 ", true }, { "\t42\n", true },
    { "123456789012345678901234567890", true },
    { "-", false }, { "+1", false }, { "1.0", false }, { "", false }, { "  ", false },
    { "--1", false }, { "1-", false }, { "1 2", false }, { "0x1", false }, { "\xd9\xa3", false },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.isInteger, Toolbox::IsInteger(row.text)) << "[" << row.text << "]";
  }
}

TEST(ToolboxText, StartsWithAndSurroundingQuotes)
{
  EXPECT_TRUE(Toolbox::StartsWith("abc", "ab"));
  EXPECT_TRUE(Toolbox::StartsWith("abc", "abc"));
  EXPECT_TRUE(Toolbox::StartsWith("abc", ""));
  EXPECT_TRUE(Toolbox::StartsWith("", ""));
  EXPECT_FALSE(Toolbox::StartsWith("ab", "abc"));
  EXPECT_FALSE(Toolbox::StartsWith("abc", "b"));
  EXPECT_FALSE(Toolbox::StartsWith("Abc", "a"));

  // Quotes go only as a pair, and only double ones. A text that is a single quote is its own first
  // and last character and becomes empty.
  const struct
  {
    std::string text;
    std::string unquoted;
  } rows[] = {
    { "\"abc\"", "abc" },
    { "\"\"", "" },
    { "\"", "" },
    { "\"a", "\"a" },
    { "a\"", "a\"" },
    { "'a'", "'a'" },
    { "\"\"x\"\"", "\"x\"" },   // one pair only
    { "", "" },
  };

  for (const auto& row : rows)
  {
    std::string s = row.text;
    Toolbox::RemoveSurroundingQuotes(s);
    EXPECT_EQ(row.unquoted, s) << row.text;
  }
}

// Drops complete escape sequences and shift bytes and keeps the text between them: in the first
// row the sequences ending in "B" go and the two bytes 0x30 0x21 remain. Whatever does not
// complete a sequence is copied unchanged, so a broken escape loses no bytes.
TEST(ToolboxText, RemoveIso2022EscapeSequences)
{
  const struct
  {
    std::string source;
    std::string expected;
  } rows[] = {
    { "\x1b$B\x30\x21\x1b(B", "\x30\x21" },
    { "a\x1b$)Cb", "ab" },
    { "\x0e" "a\x0f" "b", "ab" },
    { "a\x1bNb\x1bOc\x1bnd\x1boe\x1b|f\x1b}g\x1b~h", "abcdefgh" },
    { "a\x8e\x1bNb\x8f\x1bOc", "abc" },
    { "a\x8e\x1bN", "a" },
    { "\x8e\x1b", "\x8e\x1b" },                 // too short for a single shift
    { "\x1b", "\x1b" },                       // starts no sequence
    { "\x1b$", "\x1b$" },                     // no final byte
    { "\x1b$\x80", "\x1b$\x80" },
    { "\x1b" "A", "\x1b" "A" },              // no intermediate byte
    { "plain text", "plain text" },
    { "", "" },
  };

  for (const auto& row : rows)
  {
    std::string target = "stale";
    Toolbox::RemoveIso2022EscapeSequences(target, row.source);
    EXPECT_EQ(row.expected, target) << row.source;
  }
}

// Decodes the one character that starts at the given position and reports how many bytes it takes.
// In "a\xc3\xa9" at position 1, the low five bits of 0xc3 (3) and the low six of 0xa9 (0x29) give
// 3 * 64 + 41 = 233, which is 0xe9, with length 2.
TEST(ToolboxText, Utf8ToUnicodeCharacter)
{
  HostDouble& host = HostDouble::Instance();

  const struct
  {
    std::string utf8;
    size_t position;
    ErrorCode error;
    uint32_t unicode;
    size_t length;
  } rows[] = {
    { "A", 0, ErrorCode_Success, 0x41, 1 },
    { "a\xc3\xa9", 1, ErrorCode_Success, 0xe9, 2 },
    { "\xe2\x82\xac", 0, ErrorCode_Success, 0x20ac, 3 },
    { "\xf0\x9f\x98\x80", 0, ErrorCode_Success, 0x1f600, 4 },
    { "\xf4\x8f\xbf\xbf", 0, ErrorCode_Success, 0x10ffff, 4 },
    { std::string("\0", 1), 0, ErrorCode_Success, 0, 1 },
    { "\xc0\x80", 0, ErrorCode_Success, 0, 2 },              // overlong, taken as it comes
    { "\xed\xa0\x80", 0, ErrorCode_Success, 0xd800, 3 },     // surrogate, likewise
    { "\xe2\x82", 0, ErrorCode_BadFileFormat, 0, 0 },        // truncated
    { "\xf0\x9f\x98", 0, ErrorCode_BadFileFormat, 0, 0 },
    { "\xc3", 0, ErrorCode_BadFileFormat, 0, 0 },
    { "\x80", 0, ErrorCode_BadFileFormat, 0, 0 },            // a continuation byte first
    { "\xc3" "A", 0, ErrorCode_BadFileFormat, 0, 0 },
    { "\xe2\x82\xc3", 0, ErrorCode_BadFileFormat, 0, 0 },
    { "\xf8\x88\x80\x80\x80", 0, ErrorCode_BadFileFormat, 0, 0 },
    { "\xff", 0, ErrorCode_BadFileFormat, 0, 0 },
    { "abc", 3, ErrorCode_ParameterOutOfRange, 0, 0 },
    { "", 0, ErrorCode_ParameterOutOfRange, 0, 0 },
  };

  for (const auto& row : rows)
  {
    // The host is shared between rows and tests. Without this the exact comparison of the log
    // below would also see errors of earlier calls.
    host.ClearCalls();
    // Neither preset equals an expected result, so a row that expects 0 passes only if the
    // function really stored it.
    uint32_t unicode = 0xdead;
    size_t length = 99;
    const RaisedError raised =
      CatchRaised([&] { Toolbox::Utf8ToUnicodeCharacter(unicode, length, row.utf8, row.position); });
    EXPECT_EQ(row.error, raised.code) << row.utf8;

    if (row.error == ErrorCode_Success)
    {
      EXPECT_EQ(row.unicode, unicode) << row.utf8;
      EXPECT_EQ(row.length, length) << row.utf8;
    }
    else if (row.error == ErrorCode_BadFileFormat)
    {
      EXPECT_EQ("Invalid UTF-8 string", raised.details);
      EXPECT_EQ(Strings{ "Bad file format: Invalid UTF-8 string" }, host.GetLogTexts(HostService_LogError));
    }
  }
}

TEST(ToolboxText, WildcardToRegularExpression)
{
  const struct
  {
    std::string wildcard;
    std::string expression;
  } rows[] = {
    { "a?b", "a.b" },
    { "(x)", "\\(x\\)" },
    { "a.b*", "a\\.b.*" },
    { "\\^.$|()[]+/{}", "\\\\\\^\\.\\$\\|\\(\\)\\[\\]\\+\\/\\{\\}" },
    { "*?", ".*." },
    { "", "" },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.expression, Toolbox::WildcardToRegularExpression(row.wildcard)) << row.wildcard;
  }

  // What the expressions are for: a literal match of everything but "?" and "*".
  const boost::regex expression(Toolbox::WildcardToRegularExpression("1.2.*[x]?"));
  // regex_match asks for the whole text to match, so the expression needs no anchors. Here "*"
  // takes "840", "[x]" stands for itself and "?" takes the "9".
  EXPECT_TRUE(boost::regex_match("1.2.840[x]9", expression));
  EXPECT_FALSE(boost::regex_match("1x2.840[x]9", expression));
  EXPECT_FALSE(boost::regex_match("1.2.840x9", expression));
}

TEST(ToolboxText, SubstituteVariables)
{
  // The values hold what a regular-expression formatter would rewrite ("$1", "$&" and a
  // backslash), and NESTED holds a reference that a second pass would expand.
  const std::map<std::string, std::string> dictionary = {
    { "A", "x" },
    { "EMPTY", "" },
    { "DOLLAR", "$1" },
    { "WHOLE", "$&" },
    { "BACKSLASH", "\\" },
    { "NESTED", "${A}" },
    { "QUOTES", "'\"" },
    { "NAME WITH SPACE", "s" },
  };

  // An unknown name without a default gives nothing, but a known name wins over its default even
  // when its value is empty. Quotes around a default are removed and protect a "}" inside them. In
  // "${B:-${A}}" the default is "${A", and the last "}" is left over as plain text, which together
  // reads "${A}".
  const struct
  {
    std::string source;
    std::string expected;
  } rows[] = {
    { "p${A}q${B:-y}r${C}", "pxqyr" },
    { "no reference", "no reference" },
    { "", "" },
    { "${A}${A}", "xx" },
    { "${a}", "" },                          // names are case-sensitive
    { "${A:-default}", "x" },
    { "${B:-default}", "default" },
    { "${B:-}", "" },
    { "${B:-x:y}", "x:y" },
    { "${B:-\"quoted text\"}", "quoted text" },
    { "${B:-'q'}", "q" },
    { "${B:-\"}\"}", "}" },
    { "${EMPTY:-default}", "" },
    { "${NAME WITH SPACE}", "s" },
    // Values come out verbatim: no format rewriting, no second expansion.
    { "[${DOLLAR}]", "[$1]" },
    { "[${WHOLE}]", "[$&]" },
    { "[${BACKSLASH}]", "[\\]" },
    { "[${NESTED}]", "[${A}]" },
    { "[${QUOTES}]", "['\"]" },
    { "${B:-${A}}", "${A}" },                // the default ends at the first "}"
    // Not references.
    { "$A ${A ${", "$A ${A ${" },
    { "${A", "${A" },
    { "$${A}", "$x" },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.expected, Toolbox::SubstituteVariables(row.source, dictionary)) << row.source;
  }

  // An empty name is an error whatever follows it. A default does not help, and neither does a
  // valid reference earlier in the text: the whole call fails.
  for (const std::string source : { "${}", "${:-x}", "a ${:-'x'} b", "${A}${}" })
  {
    EXPECT_EQ(ErrorCode_InternalError,
              CatchRaised([&] { Toolbox::SubstituteVariables(source, dictionary); }).code) << source;
  }
}

namespace
{
  // The grammar of references as a regular expression: the four forms, tried
  // in this order at each position, each name and default ending at the first
  // byte that completes its form. Only for short texts: the scan is quadratic.
  std::string SubstituteByRegularExpression(const std::string& source,
                                            const std::map<std::string, std::string>& dictionary)
  {
    // Group 1 is a name without default. Groups 2, 4 and 6 are the names of the unquoted,
    // double-quoted and single-quoted forms, each followed by the group of its default. The
    // expression is static so that thousands of calls compile it once.
    static const boost::regex reference(
      "\\$\\{([^:]*?)\\}"
      "|\\$\\{([^:]*?):-([^'\"]*?)\\}"
      "|\\$\\{([^:]*?):-\"([^\"]*?)\"\\}"
      "|\\$\\{([^:]*?):-'([^']*?)'\\}",
      boost::regex::perl);

    std::string result;
    std::string::const_iterator copied = source.begin();
    for (boost::sregex_iterator match(source.begin(), source.end(), reference), end; match != end; ++match)
    {
      const boost::smatch& m = *match;
      std::string name;
      std::string defaultValue;
      // Just one alternative can take part in a match, so the first name group that matched
      // settles the form, and its default sits in the next group. Form 1 has none, and group 2
      // must not be read for it.
      for (int group : { 1, 2, 4, 6 })
      {
        if (m[group].matched)
        {
          name = m[group].str();
          defaultValue = (group == 1 ? "" : m[group + 1].str());
          break;
        }
      }

      // Stands for the error that SubstituteVariables raises. The random test maps that exception
      // to the same text, so the two can be compared as strings.
      if (name.empty())
      {
        return "<empty name>";
      }

      // Copies the plain text since the previous reference. "copied" then moves behind this one,
      // so substituted values are not scanned again.
      result.append(copied, m[0].first);
      const auto found = dictionary.find(name);
      result.append(found == dictionary.end() ? defaultValue : found->second);
      copied = m[0].second;
    }

    // Adds the rest after the last reference, or the whole source if there was none.
    result.append(copied, source.end());
    return result;
  }
}

TEST(ToolboxText, SubstituteVariablesFollowsTheGrammarOnRandomTexts)
{
  // Texts made of the bytes that matter to the grammar, and a few others.
  const std::map<std::string, std::string> dictionary = { { "A", "x" }, { "B", "" }, { "A}", "y" }, { "$", "z" } };
  // The dollar sign and the braces occur more than once, which makes them more likely to be drawn
  // and references more likely to form.
  const char alphabet[] = "${}:-'\"AB$${{}";
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(20240601);

  for (int i = 0; i < 20000; i++)
  {
    std::string source;
    // From 0 to 15 bytes, which includes the empty text and keeps the quadratic model fast.
    const size_t length = random() % 16;
    for (size_t j = 0; j < length; j++)
    {
      // The array ends with a NUL byte; the -1 keeps it from being drawn.
      source.push_back(alphabet[random() % (sizeof(alphabet) - 1)]);
    }

    std::string substituted;
    try
    {
      substituted = Toolbox::SubstituteVariables(source, dictionary);
    }
    catch (const VelmoraException& e)
    {
      substituted = (e.GetErrorCode() == ErrorCode_InternalError ? "<empty name>" : "<other error>");
    }

    ASSERT_EQ(SubstituteByRegularExpression(source, dictionary), substituted) << "[" << source << "]";
  }
}

TEST(ToolboxText, SubstituteVariablesOfLargeHostileTexts)
{
  // Each of these makes a backtracking scan look ahead to the end of the text
  // from every "${": far beyond what a regular-expression engine allows.
  const size_t count = 200000;
  const std::map<std::string, std::string> dictionary = { { "A", "x" } };

  auto repeat = [](const std::string& piece, size_t times)
  {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++)
    {
      text += piece;
    }
    return text;
  };

  // In the quoted row, the last piece supplies the closing quote for the piece before it, and the
  // "}" follows. Those two pieces become one "x", and the other count - 2 stay as text. In the
  // long-name row the name is unknown and has no default, so nothing is left.
  const struct
  {
    const char* name;
    std::string source;
    std::string expected;
  } rows[] = {
    { "openings without end", repeat("${", count), repeat("${", count) },
    { "defaults without end", repeat("${A:-", count), repeat("${A:-", count) },
    // Only the last but one quoted default has its closing quote and "}".
    { "quoted defaults", repeat("${A:-\"", count) + "}", repeat("${A:-\"", count - 2) + "x" },
    // The first "${" opens a name that runs to the only "}".
    { "one long name", repeat("${", count) + "A}", "" },
    { "references", repeat("${A}", count), std::string(count, 'x') },
    { "defaults", repeat("${B:-'q'}", count), std::string(count, 'q') },
  };

  for (const auto& row : rows)
  {
    std::string substituted;
    EXPECT_NO_THROW(substituted = Toolbox::SubstituteVariables(row.source, dictionary)) << row.name;
    // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure,
    // and some are over a million bytes long. The size is enough for a first hint.
    EXPECT_TRUE(substituted == row.expected) << row.name << ": " << substituted.size() << " bytes";
  }
}

// Compares the detected byte order with the one that the compiler states in its macros.
TEST(ToolboxText, DetectEndianness)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_EQ(Endianness_Little, Toolbox::DetectEndianness());
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  EXPECT_EQ(Endianness_Big, Toolbox::DetectEndianness());
#endif
}
