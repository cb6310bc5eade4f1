/*
 * Runs the JSON helpers of Toolbox over tables of inputs and compares value and error code with
 * what each row expects. Parse and HasAnyComment use jsoncpp directly, so most expected values do
 * not depend on the helpers under test. CatchRaised turns a raised error into a code, with
 * ErrorCode_Success standing for a call that raised nothing. Output variables are mostly filled
 * with a stale or neutral value before the call, so that a helper which appends, or writes before
 * it fails, shows up.
 */
#include "VelmoraFramework/Sources/Toolbox.h"

#include "Tests/Framework/RaisedError.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Velmora;
using OdbcIndexTests::CatchRaised;

namespace
{
  // Throws on malformed text, so that a typing error in a test ends that test instead of passing
  // on a null value that some comparison might accept.
  Json::Value Parse(const std::string& text)
  {
    Json::Value value;
    Json::Reader reader;
    // The third argument makes the reader collect comments and attach them to the values. The
    // tests that strip comments need such a source, or they would have nothing to strip.
    if (!reader.parse(text, value, true))
    {
      throw std::runtime_error("bad test JSON: " + text);
    }
    return value;
  }

  // Looks at the three places where jsoncpp can attach a comment to a value, then descends into
  // the children. The descent matters because a comment inside a list hangs on an inner value and
  // leaves the root bare.
  bool HasAnyComment(const Json::Value& value)
  {
    for (Json::CommentPlacement placement : { Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter })
    {
      if (value.hasComment(placement))
      {
        return true;
      }
    }

    if (value.isArray() || value.isObject())
    {
      for (const Json::Value& child : value)
      {
        if (HasAnyComment(child))
        {
          return true;
        }
      }
    }

    return false;
  }

  // Builds balanced empty arrays: Nested(2) is "[[]]". The text is valid JSON at whatever depth,
  // so only a depth limit can make a reader refuse it.
  std::string Nested(size_t depth)
  {
    return std::string(depth, '[') + std::string(depth, ']');
  }

  // The members that the typed readers are tried on.
  class JsonMembers : public ::testing::Test
  {
  protected:
    // The parser chooses how a number is held: 7 and -5 become signed integers, while 4000000000,
    // above the range of a 32-bit int, becomes an unsigned one. The integer readers decide by that
    // kind, so the way a member is spelled here matters.
    const Json::Value object_ = Parse(R"({ "s": "text", "b": true, "i": -5, "u": 7,
                                           "big": 4000000000, "low": -4000000000, "r": 1.5, "n": null, "a": [1] })");
    const Json::Value array_ = Parse(R"([ { "s": "text" } ])");
  };
}

// A missing key gives the default, but a key that is present with another type raises an error,
// and an explicit null counts as another type.
TEST_F(JsonMembers, StringAndBoolean)
{
  const struct
  {
    std::string key;
    ErrorCode stringError;
    std::string text;
    ErrorCode booleanError;
    bool flag;
  } rows[] = {
    { "s", ErrorCode_Success, "text", ErrorCode_BadParameterType, false },
    { "b", ErrorCode_BadParameterType, "", ErrorCode_Success, true },
    { "i", ErrorCode_BadParameterType, "", ErrorCode_BadParameterType, false },
    { "n", ErrorCode_BadParameterType, "", ErrorCode_BadParameterType, false },
    { "missing", ErrorCode_Success, "default", ErrorCode_Success, false },
  };

  for (const auto& row : rows)
  {
    // When the reader raises, the assignment inside the lambda does not happen and the text stays
    // empty. The rows therefore expect "" beside an error and not "default".
    std::string text;
    EXPECT_EQ(row.stringError, CatchRaised([&] { text = Toolbox::GetJsonStringField(object_, row.key, "default"); }).code)
      << row.key;
    EXPECT_EQ(row.text, text) << row.key;

    bool flag = false;
    EXPECT_EQ(row.booleanError, CatchRaised([&] { flag = Toolbox::GetJsonBooleanField(object_, row.key, false); }).code)
      << row.key;
    EXPECT_EQ(row.flag, flag) << row.key;
  }

  // Not an object: the default.
  EXPECT_EQ("default", Toolbox::GetJsonStringField(array_, "s", "default"));
  EXPECT_TRUE(Toolbox::GetJsonBooleanField(Json::Value("s"), "s", true));
  EXPECT_EQ("default", Toolbox::GetJsonStringField(Json::Value(), "s", "default"));
}

TEST_F(JsonMembers, Integers)
{
  // The parsed object holds 7 as signed and this one holds 7 as unsigned. The first is accepted by
  // both readers, the second refused by both with ErrorCode_BadParameterType: the kind of the
  // value is what decides, not its size.
  Json::Value withUnsigned(Json::objectValue);
  withUnsigned["u"] = Json::Value(7u);   // held as unsigned

  const struct
  {
    const Json::Value* json;
    std::string key;
    ErrorCode signedError;
    int signedValue;
    ErrorCode unsignedError;
    unsigned int unsignedValue;
  } rows[] = {
    { &object_, "i", ErrorCode_Success, -5, ErrorCode_ParameterOutOfRange, 0 },
    { &object_, "u", ErrorCode_Success, 7, ErrorCode_Success, 7 },
    { &object_, "r", ErrorCode_BadParameterType, 0, ErrorCode_BadParameterType, 0 },
    { &object_, "s", ErrorCode_BadParameterType, 0, ErrorCode_BadParameterType, 0 },
    { &object_, "missing", ErrorCode_Success, 7, ErrorCode_Success, 4000000000u },
    { &object_, "big", ErrorCode_BadParameterType, 0, ErrorCode_BadParameterType, 0 },   // read as unsigned
    { &withUnsigned, "u", ErrorCode_BadParameterType, 0, ErrorCode_BadParameterType, 0 },
    { &array_, "i", ErrorCode_Success, 7, ErrorCode_Success, 4000000000u },
  };

  for (const auto& row : rows)
  {
    // Zero differs from both defaults, 7 and 4000000000, so a reader that quietly returned its
    // default instead of raising would be noticed. The unsigned default also lies above the
    // largest int, so it must not pass through a signed one.
    int signedValue = 0;
    EXPECT_EQ(row.signedError,
              CatchRaised([&] { signedValue = Toolbox::GetJsonIntegerField(*row.json, row.key, 7); }).code) << row.key;
    EXPECT_EQ(row.signedValue, signedValue) << row.key;

    unsigned int unsignedValue = 0;
    EXPECT_EQ(row.unsignedError, CatchRaised([&]
    {
      unsignedValue = Toolbox::GetJsonUnsignedIntegerField(*row.json, row.key, 4000000000u);
    }).code) << row.key;
    EXPECT_EQ(row.unsignedValue, unsignedValue) << row.key;
  }
}

TEST(ToolboxJson, IntegersOutsideTheRangeOfTheResult)
{
  // jsoncpp holds each of these as a signed integer, which its own asInt()
  // and asUInt() refuse with a Json::LogicError: the range is ours to check.
  const struct
  {
    Json::Int64 member;
    ErrorCode signedError;
    int signedValue;
    ErrorCode unsignedError;
    unsigned int unsignedValue;
  } rows[] = {
    { -3000000000LL, ErrorCode_ParameterOutOfRange, 0, ErrorCode_ParameterOutOfRange, 0 },
    { INT32_MIN, ErrorCode_Success, INT32_MIN, ErrorCode_ParameterOutOfRange, 0 },
    { INT32_MAX, ErrorCode_Success, INT32_MAX, ErrorCode_Success, INT32_MAX },
    { 3000000000LL, ErrorCode_ParameterOutOfRange, 0, ErrorCode_Success, 3000000000u },
    { UINT32_MAX, ErrorCode_ParameterOutOfRange, 0, ErrorCode_Success, UINT32_MAX },
    { 5000000000LL, ErrorCode_ParameterOutOfRange, 0, ErrorCode_ParameterOutOfRange, 0 },
    { INT64_MIN, ErrorCode_ParameterOutOfRange, 0, ErrorCode_ParameterOutOfRange, 0 },
  };

  for (const auto& row : rows)
  {
    Json::Value json(Json::objectValue);
    json["m"] = Json::Value(row.member);
    // Guards the premise of the table. Were 3000000000 held as unsigned, the readers would answer
    // ErrorCode_BadParameterType and the range check would not be reached. Held as signed, it is
    // above 2147483647 and so refused as int, yet below 4294967295 and so accepted as unsigned.
    ASSERT_EQ(Json::intValue, json["m"].type());

    int signedValue = 0;
    EXPECT_EQ(row.signedError,
              CatchRaised([&] { signedValue = Toolbox::GetJsonIntegerField(json, "m", 7); }).code) << row.member;
    EXPECT_EQ(row.signedValue, signedValue) << row.member;

    unsigned int unsignedValue = 0;
    EXPECT_EQ(row.unsignedError,
              CatchRaised([&] { unsignedValue = Toolbox::GetJsonUnsignedIntegerField(json, "m", 7); }).code)
      << row.member;
    EXPECT_EQ(row.unsignedValue, unsignedValue) << row.member;
  }

  // The same from parsed text: a negative number is always a signed one.
  Json::Value parsed = Parse(R"({ "low": -4000000000 })");
  EXPECT_EQ(ErrorCode_ParameterOutOfRange,
            CatchRaised([&] { Toolbox::GetJsonIntegerField(parsed, "low", 0); }).code);
  EXPECT_EQ(ErrorCode_ParameterOutOfRange,
            CatchRaised([&] { Toolbox::GetJsonUnsignedIntegerField(parsed, "low", 0); }).code);
}

// Bad text must come back as false and not as an exception, whichever of the four entry points is
// used: with or without comments, from a string or from a pointer and a size.
TEST(ToolboxJson, ReadJson)
{
  const struct
  {
    std::string text;
    bool valid;
  } rows[] = {
    { "{ \"a\": [1, 2.5, \"x\", null, true] }", true },
    { "// comment\n{ \"a\": 1 } /* after */", true },
    { "[]", true },
    { "42", true },
    { "", false },
    { "{ \"a\": }", false },
    { "[1, 2", false },
    { "{ \"a\": 1 } trailing", true },         // the parser stops after one value
    { Nested(900), true },
    // Nesting beyond the parser's limit: jsoncpp throws, the reader says false.
    { Nested(1001), false },
    { Nested(100000), false },
    { std::string(100000, '['), false },
  };

  for (const auto& row : rows)
  {
    // Some rows are 100000 bytes long or more; only the first 40 go into a failure message.
    const std::string shown = row.text.substr(0, 40);
    for (bool withComments : { true, false })
    {
      Json::Value target;
      bool parsed = false;
      EXPECT_NO_THROW(parsed = withComments ? Toolbox::ReadJson(target, row.text)
                                            : Toolbox::ReadJsonWithoutComments(target, row.text)) << shown;
      EXPECT_EQ(row.valid, parsed) << shown;

      EXPECT_NO_THROW(parsed = withComments ? Toolbox::ReadJson(target, row.text.data(), row.text.size())
                                            : Toolbox::ReadJsonWithoutComments(target, row.text.data(), row.text.size()))
        << shown;
      EXPECT_EQ(row.valid, parsed) << shown;
    }
  }
}

TEST(ToolboxJson, CommentsAreKeptOnlyWhenAsked)
{
  const std::string text = "// before\n{ \"a\": 1 }";

  Json::Value with;
  ASSERT_TRUE(Toolbox::ReadJson(with, text));
  EXPECT_TRUE(HasAnyComment(with));

  Json::Value without;
  ASSERT_TRUE(Toolbox::ReadJsonWithoutComments(without, text));
  EXPECT_FALSE(HasAnyComment(without));
  // Equality in jsoncpp ignores comments, so it shows that the data agree and nothing more. The
  // two HasAnyComment checks above are what tells the values apart.
  EXPECT_EQ(with, without);
}

TEST(ToolboxJson, ReadFromABufferStopsAtItsSize)
{
  const std::string text = "[1][2]";
  Json::Value target;
  ASSERT_TRUE(Toolbox::ReadJson(target, text.data(), 3));
  EXPECT_EQ(Parse("[1]"), target);
}

// The fast form is compared byte for byte, including its final newline. Members come out sorted by
// key, hence "a" before "b" although the source has them the other way round.
TEST(ToolboxJson, Writers)
{
  const Json::Value value = Parse("{ \"b\": [1, \"x\"], \"a\": null }");

  std::string fast = "stale";
  Toolbox::WriteFastJson(fast, value);
  EXPECT_EQ("{\"a\":null,\"b\":[1,\"x\"]}\n", fast);

  std::string styled = "stale";
  Toolbox::WriteStyledJson(styled, value);
  // Checks only that a member starts a new line with an indent of three spaces. The rest of the
  // styled layout is covered by reading it back below.
  EXPECT_NE(std::string::npos, styled.find("\n   \"b\""));

  for (const std::string& text : { fast, styled })
  {
    Json::Value back;
    ASSERT_TRUE(Toolbox::ReadJson(back, text));
    EXPECT_EQ(value, back);
  }
}

TEST(ToolboxJson, CopyWithoutComments)
{
  const std::string text =
    "// leading\n"
    "{ \"list\": [ { \"x\": 1 }, /* inner */ { \"y\": [true, false] } ],\n"
    "  \"min\": -9223372036854775808, \"max\": 18446744073709551615,\n"
    "  \"real\": -0.25, \"text\": \"caf\xc3\xa9\", \"none\": null, \"empty\": {}, \"nothing\": [] // trailing\n"
    "}";
  const Json::Value source = Parse(text);
  ASSERT_TRUE(HasAnyComment(source));

  // The target starts with both data and a comment of its own, so the copy has to replace the one
  // and drop the other.
  Json::Value target = Parse("// old comment\n[1, 2, 3]");
  Toolbox::CopyJsonWithoutComments(target, source);
  EXPECT_EQ(source, target);
  EXPECT_FALSE(HasAnyComment(target));
  EXPECT_TRUE(target["min"].isInt64());
  EXPECT_EQ(std::numeric_limits<Json::Int64>::min(), target["min"].asInt64());
  // This number fits neither a signed 64-bit integer nor, exactly, a double. A copy that went
  // through either type would change it.
  EXPECT_EQ(std::numeric_limits<Json::UInt64>::max(), target["max"].asUInt64());

  // In place: the source is read whole before the target changes.
  Json::Value same = source;
  Toolbox::CopyJsonWithoutComments(same, same);
  EXPECT_EQ(source, same);
  EXPECT_FALSE(HasAnyComment(same));

  Json::Value element = source;
  // The source is a part of the target here. Clearing the target first would destroy the element
  // before it was copied.
  Toolbox::CopyJsonWithoutComments(element, element["list"][1]);
  EXPECT_EQ(Parse("{ \"y\": [true, false] }"), element);

  for (const Json::Value& scalar : { Json::Value(), Json::Value(-3), Json::Value(3u), Json::Value(2.5),
                                     Json::Value("s"), Json::Value(true) })
  {
    // Starts as a string, so that copying even a null has to change the target.
    Json::Value copy = Json::Value("stale");
    Toolbox::CopyJsonWithoutComments(copy, scalar);
    EXPECT_EQ(scalar, copy);
    // The kind must survive as well: 3u has to stay unsigned, since the integer readers treat
    // signed and unsigned members differently.
    EXPECT_EQ(scalar.type(), copy.type());
  }
}

// Each entry shrinks to its value, keyed by "Name" in the human format and by the tag in the short
// one. String keeps its text; TooLong, Null and Binary become null; Unknown is left out
// altogether. A Sequence becomes an array whose items are simplified in the same way, and an empty
// one stays an empty array.
TEST(ToolboxJson, SimplifyDicomAsJson)
{
  const Json::Value source = Parse(R"({
    "0010,0010": { "Type": "String", "Name": "PatientName", "Value": "DOE^JOHN" },
    "0010,0020": { "Type": "TooLong", "Name": "PatientID" },
    "0010,0030": { "Type": "Null", "Name": "PatientBirthDate", "Value": null },
    "7fe0,0010": { "Type": "Binary", "Name": "PixelData" },
    "0011,0011": { "Type": "Unknown", "Name": "Private" },
    "0008,1115": { "Type": "Sequence", "Name": "ReferencedSeriesSequence", "Value": [
      { "0020,000e": { "Type": "String", "Name": "SeriesInstanceUID", "Value": "1.2" } },
      { "0020,000e": { "Type": "String", "Name": "SeriesInstanceUID", "Value": "1.3" },
        "0008,1140": { "Type": "Sequence", "Name": "ReferencedImageSequence", "Value": [] } }
    ] }
  })");

  Json::Value human;
  Toolbox::SimplifyDicomAsJson(human, source, DicomToJsonFormat_Human);
  EXPECT_EQ(Parse(R"({
    "PatientName": "DOE^JOHN", "PatientID": null, "PatientBirthDate": null, "PixelData": null,
    "ReferencedSeriesSequence": [
      { "SeriesInstanceUID": "1.2" },
      { "SeriesInstanceUID": "1.3", "ReferencedImageSequence": [] } ]
  })"), human);

  Json::Value shortForm;
  Toolbox::SimplifyDicomAsJson(shortForm, source, DicomToJsonFormat_Short);
  EXPECT_EQ(Parse(R"({
    "0010,0010": "DOE^JOHN", "0010,0020": null, "0010,0030": null, "7fe0,0010": null,
    "0008,1115": [ { "0020,000e": "1.2" }, { "0020,000e": "1.3", "0008,1140": [] } ]
  })"), shortForm);

  // In place.
  Json::Value same = source;
  Toolbox::SimplifyDicomAsJson(same, same, DicomToJsonFormat_Short);
  EXPECT_EQ(shortForm, same);

  // The full format raises nothing for a dataset without entries, whereas the refusals below show
  // the same format raising ErrorCode_ParameterOutOfRange as soon as there is one entry.
  Json::Value empty = Json::Value("stale");
  Toolbox::SimplifyDicomAsJson(empty, Json::Value(Json::objectValue), DicomToJsonFormat_Full);
  EXPECT_EQ(Json::Value(Json::objectValue), empty);
}

TEST(ToolboxJson, SimplifyDicomAsJsonRefusals)
{
  const Json::Value dataset = Parse(R"({ "0010,0010": { "Type": "String", "Name": "PatientName", "Value": "X" } })");
  // The outer object is well formed and the fault sits in an item of the sequence, so the error
  // arises only once the work has begun.
  const Json::Value badItem = Parse(R"({ "0008,1115": { "Type": "Sequence", "Name": "S", "Value": [ [] ] } })");

  const struct
  {
    Json::Value source;
    DicomToJsonFormat format;
    ErrorCode error;
  } rows[] = {
    { dataset, DicomToJsonFormat_Full, ErrorCode_ParameterOutOfRange },
    { dataset, static_cast<DicomToJsonFormat>(9), ErrorCode_ParameterOutOfRange },
    { Parse("[]"), DicomToJsonFormat_Human, ErrorCode_BadFileFormat },
    { Json::Value("text"), DicomToJsonFormat_Human, ErrorCode_BadFileFormat },
    { badItem, DicomToJsonFormat_Human, ErrorCode_BadFileFormat },   // an item that is no object
  };

  for (const auto& row : rows)
  {
    Json::Value target = Json::Value("untouched");
    EXPECT_EQ(row.error, CatchRaised([&] { Toolbox::SimplifyDicomAsJson(target, row.source, row.format); }).code);
    // A refusal leaves the target as it was. The result must therefore be complete before it is
    // stored, even when the error comes from a nested item.
    EXPECT_EQ(Json::Value("untouched"), target);
  }
}
