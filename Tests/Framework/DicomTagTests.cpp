/*
 * Pins DicomTag against values written out as plain numbers: its ordering, its private-tag rule,
 * its text forms, some named constants and the tags it adds for a module. The tests do not depend
 * on each other. In the module tests, Tags turns number pairs into tags and ModuleTags collects
 * what AddTagsForModule yields; both sides are then compared as sets. Those sets are sorted by the
 * tag ordering, so a fault there can also upset the module tests.
 */
#include "VelmoraFramework/Sources/DicomTag.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <vector>

using namespace Velmora;

TEST(DicomTagOrder, ByGroupThenElement)
{
  // Ascending; each tag is below every later one.
  const std::vector<DicomTag> ascending = {
    DicomTag(0x0000, 0x0000),
    DicomTag(0x0008, 0x0050),
    DicomTag(0x0008, 0xffff),
    DicomTag(0x0010, 0x0000),
    DicomTag(0x0010, 0x0010),
    DicomTag(0x0010, 0x0020),
    DicomTag(0x7fe0, 0x0010),
    DicomTag(0xffff, 0xfffe),
    DicomTag(0xffff, 0xffff),
  };

  // The positions serve as the expected answer for all 81 pairs, including a tag with itself. For
  // i = 2 and j = 3, (0008,ffff) must be below (0010,0000): the group decides although the element
  // is larger. The ffff rows would sort below 7fe0 if the numbers were compared as signed 16-bit
  // values.
  for (size_t i = 0; i < ascending.size(); i++)
  {
    for (size_t j = 0; j < ascending.size(); j++)
    {
      const DicomTag& a = ascending[i];
      const DicomTag& b = ascending[j];
      EXPECT_EQ(i < j, a < b) << i << " " << j;
      EXPECT_EQ(i <= j, a <= b) << i << " " << j;
      EXPECT_EQ(i > j, a > b) << i << " " << j;
      EXPECT_EQ(i >= j, a >= b) << i << " " << j;
      EXPECT_EQ(i == j, a == b) << i << " " << j;
      EXPECT_EQ(i != j, a != b) << i << " " << j;
    }
  }

  // Filled in reverse, so only the set's own sorting can restore the order. Had two tags counted
  // as equivalent, the set would hold fewer than nine and the comparison would fail.
  const std::set<DicomTag> sorted(ascending.rbegin(), ascending.rend());
  EXPECT_EQ(ascending, std::vector<DicomTag>(sorted.begin(), sorted.end()));
}

TEST(DicomTagOrder, PrivateTagsHaveOddGroups)
{
  // Parity of the group alone decides: 0x0009 and 0x7fe1 are odd, whatever the element.
  EXPECT_TRUE(DicomTag(0x0009, 0x0010).IsPrivate());
  EXPECT_TRUE(DicomTag(0x7fe1, 0x0000).IsPrivate());
  EXPECT_FALSE(DicomTag(0x0008, 0x0010).IsPrivate());
  EXPECT_FALSE(DicomTag(0x7fe0, 0x0010).IsPrivate());
}

TEST(DicomTagText, Format)
{
  // Each half is padded to four lower-case hexadecimal digits, with a comma and no parentheses.
  EXPECT_EQ("7fe0,0010", DicomTag(0x7fe0, 0x0010).Format());
  EXPECT_EQ("0000,0000", DicomTag(0, 0).Format());
  EXPECT_EQ("ffff,abcd", DicomTag(0xffff, 0xabcd).Format());
}

TEST(DicomTagText, FormatStreamKeepsTheStreamSettings)
{
  std::ostringstream s;
  // These settings persist on a stream and would spoil the tag if FormatStream did not override
  // them: upper-case digits, a base prefix and '*' as padding.
  s << std::uppercase << std::showbase << std::setfill('*');
  // The first 255 shows that hexadecimal mode did not leak out of FormatStream. The second reads
  // 0XFF only if uppercase and showbase are still in force.
  DICOM_TAG_SERIES_DESCRIPTION.FormatStream(s) << " " << 255 << " " << std::hex << 255;

  EXPECT_EQ("(0008,103e) 255 0XFF", s.str());
  // Nothing printed after the tag needs padding, so the text cannot reveal a changed fill
  // character.
  EXPECT_EQ('*', s.fill());
}

TEST(DicomTagText, ParseHexadecimal)
{
  const struct
  {
    const char* text;
    uint16_t group;
    uint16_t element;
  } accepted[] = {
    { "0010,0020", 0x0010, 0x0020 },
    { "0010-0020", 0x0010, 0x0020 },
    { "00100020", 0x0010, 0x0020 },
    { "7FE0,0010", 0x7fe0, 0x0010 },
    { "aBcD-EfEf", 0xabcd, 0xefef },
    { "ffffffff", 0xffff, 0xffff },
  };

  for (const auto& row : accepted)
  {
    // The starting value matches no row, so a parser that returns true without storing the tag is
    // caught.
    DicomTag tag(0x1234, 0x5678);
    EXPECT_TRUE(DicomTag::ParseHexadecimal(tag, row.text)) << row.text;
    EXPECT_EQ(DicomTag(row.group, row.element), tag) << row.text;
  }

  // Near misses on length, separator and digits. "001,00020" has nine characters but its comma is
  // one place early; "0x100020" has the eight characters of the compact form, yet 'x' is no
  // hexadecimal digit.
  const char* const refused[] = {
    "0010:0020", "0010,002", "(0010,0020)", " 0010,0020", "0010,0020 ", "", "0010,002g",
    "g0100020", "0010 0020", "001,00020", "0010,00200", "001000200", "0x100020",
    nullptr
  };

  for (const char* text : refused)
  {
    // A refused text must leave the caller's tag as it was.
    DicomTag tag(0x1234, 0x5678);
    EXPECT_FALSE(DicomTag::ParseHexadecimal(tag, text)) << (text ? text : "null");
    EXPECT_EQ(DicomTag(0x1234, 0x5678), tag) << (text ? text : "null");
  }
}

TEST(DicomTagConstants, SomeNamedTags)
{
  EXPECT_EQ(DicomTag(0x0008, 0x0050), DICOM_TAG_ACCESSION_NUMBER);
  EXPECT_EQ(DicomTag(0x0010, 0x0020), DICOM_TAG_PATIENT_ID);
  EXPECT_EQ(DicomTag(0x0020, 0x000e), DICOM_TAG_SERIES_INSTANCE_UID);
  EXPECT_EQ(DicomTag(0x7fe0, 0x0010), DICOM_TAG_PIXEL_DATA);
  EXPECT_EQ(DicomTag(0x3006, 0x00c2), DICOM_TAG_RELATED_FRAME_OF_REFERENCE_UID);
  EXPECT_EQ(DicomTag(0x0004, 0x1500), DICOM_TAG_REFERENCED_FILE_ID);
}

namespace
{
  std::vector<DicomTag> Tags(const std::vector<std::pair<uint16_t, uint16_t>>& numbers)
  {
    // Duplicates are kept here, which lets the size check in ExactLists notice a tag typed twice.
    std::vector<DicomTag> tags;
    for (const auto& n : numbers)
    {
      tags.push_back(DicomTag(n.first, n.second));
    }
    return tags;
  }

  std::set<DicomTag> ModuleTags(DicomModule module)
  {
    std::set<DicomTag> tags;
    DicomTag::AddTagsForModule(tags, module);
    return tags;
  }
}

TEST(DicomTagModules, ExactLists)
{
  // The order inside a list is free, since both sides are compared as sets.
  const struct
  {
    DicomModule module;
    std::vector<DicomTag> tags;
  } rows[] = {
    { DicomModule_Patient, Tags({
          { 0x0010, 0x0010 }, { 0x0010, 0x0020 }, { 0x0010, 0x0030 }, { 0x0010, 0x0040 },
          { 0x0008, 0x1120 }, { 0x0010, 0x0032 }, { 0x0010, 0x1000 }, { 0x0010, 0x1002 },
          { 0x0010, 0x1001 }, { 0x0010, 0x2160 }, { 0x0010, 0x4000 }, { 0x0010, 0x2201 },
          { 0x0010, 0x2202 }, { 0x0010, 0x2292 }, { 0x0010, 0x2293 }, { 0x0010, 0x2294 },
          { 0x0010, 0x2297 }, { 0x0010, 0x2298 }, { 0x0010, 0x2299 }, { 0x0012, 0x0062 },
          { 0x0012, 0x0063 }, { 0x0012, 0x0064 }, { 0x0010, 0x0021 }, { 0x0010, 0x0024 },
        }) },
    { DicomModule_Study, Tags({
          { 0x0020, 0x000d }, { 0x0008, 0x0020 }, { 0x0008, 0x0030 }, { 0x0008, 0x0090 },
          { 0x0008, 0x0096 }, { 0x0020, 0x0010 }, { 0x0008, 0x0050 }, { 0x0008, 0x0051 },
          { 0x0008, 0x1030 }, { 0x0008, 0x1048 }, { 0x0008, 0x1049 }, { 0x0008, 0x1060 },
          { 0x0008, 0x1062 }, { 0x0032, 0x1034 }, { 0x0008, 0x1110 }, { 0x0008, 0x1032 },
          { 0x0040, 0x1012 },
        }) },
    { DicomModule_Series, Tags({
          { 0x0008, 0x0060 }, { 0x0020, 0x000e }, { 0x0020, 0x0011 }, { 0x0020, 0x0060 },
          { 0x0008, 0x0021 }, { 0x0008, 0x0031 }, { 0x0008, 0x1050 }, { 0x0008, 0x1052 },
          { 0x0018, 0x1030 }, { 0x0008, 0x103e }, { 0x0008, 0x103f }, { 0x0008, 0x1070 },
          { 0x0008, 0x1072 }, { 0x0008, 0x1111 }, { 0x0008, 0x1250 }, { 0x0018, 0x0015 },
          { 0x0018, 0x5100 }, { 0x0028, 0x0108 }, { 0x0029, 0x0109 }, { 0x0040, 0x0275 },
          { 0x0010, 0x2210 }, { 0x0040, 0x0253 }, { 0x0040, 0x0244 }, { 0x0040, 0x0245 },
          { 0x0040, 0x0254 }, { 0x0040, 0x0260 }, { 0x0040, 0x0280 },
        }) },
    { DicomModule_Instance, Tags({
          { 0x0008, 0x0016 }, { 0x0008, 0x0018 }, { 0x0008, 0x0005 }, { 0x0008, 0x0012 },
          { 0x0008, 0x0013 }, { 0x0008, 0x0014 }, { 0x0008, 0x001a }, { 0x0008, 0x001b },
          { 0x0008, 0x0110 }, { 0x0008, 0x0201 }, { 0x0018, 0xa001 }, { 0x0020, 0x0013 },
          { 0x0100, 0x0410 }, { 0x0100, 0x0420 }, { 0x0100, 0x0424 }, { 0x0100, 0x0426 },
          { 0x0400, 0x0500 }, { 0x0400, 0x0561 }, { 0x0040, 0xa390 }, { 0x0028, 0x0303 },
          { 0x4ffe, 0x0001 }, { 0xfffa, 0xfffa },
        }) },
  };

  for (const auto& row : rows)
  {
    const std::set<DicomTag> expected(row.tags.begin(), row.tags.end());
    EXPECT_EQ(row.tags.size(), expected.size());   // no tag twice in a list
    EXPECT_EQ(expected, ModuleTags(row.module)) << row.module;
  }

  // The sizes are stated apart from the lists, so removing a tag from both a list and its module
  // still fails.
  EXPECT_EQ(24u, ModuleTags(DicomModule_Patient).size());
  EXPECT_EQ(17u, ModuleTags(DicomModule_Study).size());
  EXPECT_EQ(27u, ModuleTags(DicomModule_Series).size());
  EXPECT_EQ(22u, ModuleTags(DicomModule_Instance).size());
}

TEST(DicomTagModules, AddingKeepsWhatIsThere)
{
  std::set<DicomTag> tags;
  DicomTag::AddTagsForModule(tags, DicomModule_Study);
  DicomTag::AddTagsForModule(tags, DicomModule_Study);
  EXPECT_EQ(17u, tags.size());

  // 17 + 24 = 41 holds only because the two modules share no tag.
  DicomTag::AddTagsForModule(tags, DicomModule_Patient);
  EXPECT_EQ(41u, tags.size());

  // A tag that belongs to neither module, to show that foreign entries survive too.
  tags.insert(DicomTag(0x4321, 0x1234));
  const std::set<DicomTag> before = tags;

  for (int32_t value : { 4, -1 })
  {
    try
    {
      DicomTag::AddTagsForModule(tags, static_cast<DicomModule>(value));
      // Reached only when the call raises nothing.
      ADD_FAILURE() << value;
    }
    catch (const VelmoraException& e)
    {
      EXPECT_EQ(ErrorCode_ParameterOutOfRange, e.GetErrorCode());
    }
  }

  // Both refused calls must have failed without adding even part of a list.
  EXPECT_EQ(before, tags);
}
