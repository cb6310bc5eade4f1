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

TEST(DicomTagConstants, EveryNamedTag)
{
#define NAMED_TAG(constant, group, element) { #constant, constant, group, element }
  const struct
  {
    const char* name;
    DicomTag tag;
    uint16_t group;
    uint16_t element;
  } rows[] = {
    NAMED_TAG(DICOM_TAG_ACCESSION_NUMBER, 0x0008, 0x0050),
    NAMED_TAG(DICOM_TAG_SOP_INSTANCE_UID, 0x0008, 0x0018),
    NAMED_TAG(DICOM_TAG_PATIENT_ID, 0x0010, 0x0020),
    NAMED_TAG(DICOM_TAG_SERIES_INSTANCE_UID, 0x0020, 0x000e),
    NAMED_TAG(DICOM_TAG_STUDY_INSTANCE_UID, 0x0020, 0x000d),
    NAMED_TAG(DICOM_TAG_PIXEL_DATA, 0x7fe0, 0x0010),
    NAMED_TAG(DICOM_TAG_TRANSFER_SYNTAX_UID, 0x0002, 0x0010),
    NAMED_TAG(DICOM_TAG_IMAGE_INDEX, 0x0054, 0x1330),
    NAMED_TAG(DICOM_TAG_INSTANCE_NUMBER, 0x0020, 0x0013),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_SLICES, 0x0054, 0x0081),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_TIME_SLICES, 0x0054, 0x0101),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_FRAMES, 0x0028, 0x0008),
    NAMED_TAG(DICOM_TAG_CARDIAC_NUMBER_OF_IMAGES, 0x0018, 0x1090),
    NAMED_TAG(DICOM_TAG_IMAGES_IN_ACQUISITION, 0x0020, 0x1002),
    NAMED_TAG(DICOM_TAG_PATIENT_NAME, 0x0010, 0x0010),
    NAMED_TAG(DICOM_TAG_ENCAPSULATED_DOCUMENT, 0x0042, 0x0011),
    NAMED_TAG(DICOM_TAG_STUDY_DESCRIPTION, 0x0008, 0x1030),
    NAMED_TAG(DICOM_TAG_SERIES_DESCRIPTION, 0x0008, 0x103e),
    NAMED_TAG(DICOM_TAG_MODALITY, 0x0008, 0x0060),
    NAMED_TAG(DICOM_TAG_SOP_CLASS_UID, 0x0008, 0x0016),
    NAMED_TAG(DICOM_TAG_MEDIA_STORAGE_SOP_CLASS_UID, 0x0002, 0x0002),
    NAMED_TAG(DICOM_TAG_MEDIA_STORAGE_SOP_INSTANCE_UID, 0x0002, 0x0003),
    NAMED_TAG(DICOM_TAG_DEIDENTIFICATION_METHOD, 0x0012, 0x0063),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_TEMPORAL_POSITIONS, 0x0020, 0x0105),
    NAMED_TAG(DICOM_TAG_TEMPORAL_POSITION_IDENTIFIER, 0x0020, 0x0100),
    NAMED_TAG(DICOM_TAG_MESSAGE_ID, 0x0000, 0x0110),
    NAMED_TAG(DICOM_TAG_SPECIFIC_CHARACTER_SET, 0x0008, 0x0005),
    NAMED_TAG(DICOM_TAG_QUERY_RETRIEVE_LEVEL, 0x0008, 0x0052),
    NAMED_TAG(DICOM_TAG_MODALITIES_IN_STUDY, 0x0008, 0x0061),
    NAMED_TAG(DICOM_TAG_RETRIEVE_AE_TITLE, 0x0008, 0x0054),
    NAMED_TAG(DICOM_TAG_COLUMNS, 0x0028, 0x0011),
    NAMED_TAG(DICOM_TAG_ROWS, 0x0028, 0x0010),
    NAMED_TAG(DICOM_TAG_SAMPLES_PER_PIXEL, 0x0028, 0x0002),
    NAMED_TAG(DICOM_TAG_BITS_ALLOCATED, 0x0028, 0x0100),
    NAMED_TAG(DICOM_TAG_BITS_STORED, 0x0028, 0x0101),
    NAMED_TAG(DICOM_TAG_HIGH_BIT, 0x0028, 0x0102),
    NAMED_TAG(DICOM_TAG_PIXEL_REPRESENTATION, 0x0028, 0x0103),
    NAMED_TAG(DICOM_TAG_PLANAR_CONFIGURATION, 0x0028, 0x0006),
    NAMED_TAG(DICOM_TAG_PHOTOMETRIC_INTERPRETATION, 0x0028, 0x0004),
    NAMED_TAG(DICOM_TAG_IMAGE_ORIENTATION_PATIENT, 0x0020, 0x0037),
    NAMED_TAG(DICOM_TAG_IMAGE_POSITION_PATIENT, 0x0020, 0x0032),
    NAMED_TAG(DICOM_TAG_LARGEST_IMAGE_PIXEL_VALUE, 0x0028, 0x0107),
    NAMED_TAG(DICOM_TAG_SMALLEST_IMAGE_PIXEL_VALUE, 0x0028, 0x0106),
    NAMED_TAG(DICOM_TAG_ACQUISITION_DATE, 0x0008, 0x0022),
    NAMED_TAG(DICOM_TAG_ACQUISITION_TIME, 0x0008, 0x0032),
    NAMED_TAG(DICOM_TAG_CONTENT_DATE, 0x0008, 0x0023),
    NAMED_TAG(DICOM_TAG_CONTENT_TIME, 0x0008, 0x0033),
    NAMED_TAG(DICOM_TAG_INSTANCE_CREATION_DATE, 0x0008, 0x0012),
    NAMED_TAG(DICOM_TAG_INSTANCE_CREATION_TIME, 0x0008, 0x0013),
    NAMED_TAG(DICOM_TAG_PATIENT_BIRTH_DATE, 0x0010, 0x0030),
    NAMED_TAG(DICOM_TAG_PATIENT_BIRTH_TIME, 0x0010, 0x0032),
    NAMED_TAG(DICOM_TAG_SERIES_DATE, 0x0008, 0x0021),
    NAMED_TAG(DICOM_TAG_SERIES_TIME, 0x0008, 0x0031),
    NAMED_TAG(DICOM_TAG_STUDY_DATE, 0x0008, 0x0020),
    NAMED_TAG(DICOM_TAG_STUDY_TIME, 0x0008, 0x0030),
    NAMED_TAG(DICOM_TAG_SERIES_TYPE, 0x0054, 0x1000),
    NAMED_TAG(DICOM_TAG_REQUESTED_PROCEDURE_DESCRIPTION, 0x0032, 0x1060),
    NAMED_TAG(DICOM_TAG_INSTITUTION_NAME, 0x0008, 0x0080),
    NAMED_TAG(DICOM_TAG_REQUESTING_PHYSICIAN, 0x0032, 0x1032),
    NAMED_TAG(DICOM_TAG_REFERRING_PHYSICIAN_NAME, 0x0008, 0x0090),
    NAMED_TAG(DICOM_TAG_OPERATOR_NAME, 0x0008, 0x1070),
    NAMED_TAG(DICOM_TAG_PERFORMED_PROCEDURE_STEP_DESCRIPTION, 0x0040, 0x0254),
    NAMED_TAG(DICOM_TAG_IMAGE_COMMENTS, 0x0020, 0x4000),
    NAMED_TAG(DICOM_TAG_ACQUISITION_DEVICE_PROCESSING_DESCRIPTION, 0x0018, 0x1400),
    NAMED_TAG(DICOM_TAG_ACQUISITION_DEVICE_PROCESSING_CODE, 0x0018, 0x1401),
    NAMED_TAG(DICOM_TAG_CASSETTE_ORIENTATION, 0x0018, 0x1402),
    NAMED_TAG(DICOM_TAG_CASSETTE_SIZE, 0x0018, 0x1403),
    NAMED_TAG(DICOM_TAG_CONTRAST_BOLUS_AGENT, 0x0018, 0x0010),
    NAMED_TAG(DICOM_TAG_STUDY_ID, 0x0020, 0x0010),
    NAMED_TAG(DICOM_TAG_SERIES_NUMBER, 0x0020, 0x0011),
    NAMED_TAG(DICOM_TAG_PATIENT_SEX, 0x0010, 0x0040),
    NAMED_TAG(DICOM_TAG_LATERALITY, 0x0020, 0x0060),
    NAMED_TAG(DICOM_TAG_BODY_PART_EXAMINED, 0x0018, 0x0015),
    NAMED_TAG(DICOM_TAG_VIEW_POSITION, 0x0018, 0x5101),
    NAMED_TAG(DICOM_TAG_MANUFACTURER, 0x0008, 0x0070),
    NAMED_TAG(DICOM_TAG_PATIENT_ORIENTATION, 0x0020, 0x0020),
    NAMED_TAG(DICOM_TAG_PATIENT_COMMENTS, 0x0010, 0x4000),
    NAMED_TAG(DICOM_TAG_PATIENT_SPECIES_DESCRIPTION, 0x0010, 0x2201),
    NAMED_TAG(DICOM_TAG_STUDY_COMMENTS, 0x0032, 0x4000),
    NAMED_TAG(DICOM_TAG_OTHER_PATIENT_IDS, 0x0010, 0x1000),
    NAMED_TAG(DICOM_TAG_FRAME_INCREMENT_POINTER, 0x0028, 0x0009),
    NAMED_TAG(DICOM_TAG_GRID_FRAME_OFFSET_VECTOR, 0x3004, 0x000c),
    NAMED_TAG(DICOM_TAG_PIXEL_SPACING, 0x0028, 0x0030),
    NAMED_TAG(DICOM_TAG_RESCALE_INTERCEPT, 0x0028, 0x1052),
    NAMED_TAG(DICOM_TAG_RESCALE_SLOPE, 0x0028, 0x1053),
    NAMED_TAG(DICOM_TAG_SLICE_THICKNESS, 0x0018, 0x0050),
    NAMED_TAG(DICOM_TAG_WINDOW_CENTER, 0x0028, 0x1050),
    NAMED_TAG(DICOM_TAG_WINDOW_WIDTH, 0x0028, 0x1051),
    NAMED_TAG(DICOM_TAG_DOSE_GRID_SCALING, 0x3004, 0x000e),
    NAMED_TAG(DICOM_TAG_RED_PALETTE_COLOR_LOOKUP_TABLE_DATA, 0x0028, 0x1201),
    NAMED_TAG(DICOM_TAG_GREEN_PALETTE_COLOR_LOOKUP_TABLE_DATA, 0x0028, 0x1202),
    NAMED_TAG(DICOM_TAG_BLUE_PALETTE_COLOR_LOOKUP_TABLE_DATA, 0x0028, 0x1203),
    NAMED_TAG(DICOM_TAG_RED_PALETTE_COLOR_LOOKUP_TABLE_DESCRIPTOR, 0x0028, 0x1101),
    NAMED_TAG(DICOM_TAG_GREEN_PALETTE_COLOR_LOOKUP_TABLE_DESCRIPTOR, 0x0028, 0x1102),
    NAMED_TAG(DICOM_TAG_BLUE_PALETTE_COLOR_LOOKUP_TABLE_DESCRIPTOR, 0x0028, 0x1103),
    NAMED_TAG(DICOM_TAG_CONTOUR_DATA, 0x3006, 0x0050),
    NAMED_TAG(DICOM_TAG_CINE_RATE, 0x0018, 0x0040),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_PATIENT_RELATED_STUDIES, 0x0020, 0x1200),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_PATIENT_RELATED_SERIES, 0x0020, 0x1202),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_PATIENT_RELATED_INSTANCES, 0x0020, 0x1204),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_STUDY_RELATED_SERIES, 0x0020, 0x1206),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_STUDY_RELATED_INSTANCES, 0x0020, 0x1208),
    NAMED_TAG(DICOM_TAG_NUMBER_OF_SERIES_RELATED_INSTANCES, 0x0020, 0x1209),
    NAMED_TAG(DICOM_TAG_SOP_CLASSES_IN_STUDY, 0x0008, 0x0062),
    NAMED_TAG(DICOM_TAG_REFERENCED_IMAGE_SEQUENCE, 0x0008, 0x1140),
    NAMED_TAG(DICOM_TAG_REFERENCED_SOP_INSTANCE_UID, 0x0008, 0x1155),
    NAMED_TAG(DICOM_TAG_SOURCE_IMAGE_SEQUENCE, 0x0008, 0x2112),
    NAMED_TAG(DICOM_TAG_FRAME_OF_REFERENCE_UID, 0x0020, 0x0052),
    NAMED_TAG(DICOM_TAG_REFERENCED_FRAME_OF_REFERENCE_UID, 0x3006, 0x0024),
    NAMED_TAG(DICOM_TAG_RELATED_FRAME_OF_REFERENCE_UID, 0x3006, 0x00c2),
    NAMED_TAG(DICOM_TAG_CURRENT_REQUESTED_PROCEDURE_EVIDENCE_SEQUENCE, 0x0040, 0xa375),
    NAMED_TAG(DICOM_TAG_REFERENCED_SERIES_SEQUENCE, 0x0008, 0x1115),
    NAMED_TAG(DICOM_TAG_REFERENCED_FRAME_OF_REFERENCE_SEQUENCE, 0x3006, 0x0010),
    NAMED_TAG(DICOM_TAG_RT_REFERENCED_STUDY_SEQUENCE, 0x3006, 0x0012),
    NAMED_TAG(DICOM_TAG_RT_REFERENCED_SERIES_SEQUENCE, 0x3006, 0x0014),
    NAMED_TAG(DICOM_TAG_DIRECTORY_RECORD_TYPE, 0x0004, 0x1430),
    NAMED_TAG(DICOM_TAG_OFFSET_OF_THE_NEXT_DIRECTORY_RECORD, 0x0004, 0x1400),
    NAMED_TAG(DICOM_TAG_OFFSET_OF_REFERENCED_LOWER_LEVEL_DIRECTORY_ENTITY, 0x0004, 0x1420),
    NAMED_TAG(DICOM_TAG_REFERENCED_SOP_INSTANCE_UID_IN_FILE, 0x0004, 0x1511),
    NAMED_TAG(DICOM_TAG_REFERENCED_FILE_ID, 0x0004, 0x1500),
  };
#undef NAMED_TAG

  static_assert(sizeof(rows) / sizeof(rows[0]) == 120, "the framework names 120 tags");

  for (const auto& row : rows)
  {
    EXPECT_EQ(DicomTag(row.group, row.element).Format(), row.tag.Format()) << row.name;
  }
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
