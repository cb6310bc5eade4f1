// A DICOM attribute tag: a (group, element) pair of 16-bit numbers, ordered
// by group, then element. An immutable value, copied freely.
#pragma once

#include "VelmoraFramework/Sources/Enumerations.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

namespace Velmora
{
  // The comparisons rest on operator< and operator==: "<=" combines the two, and the others negate
  // one of the rest. A change to the ordering must therefore keep those two in agreement, or a
  // std::set of tags and a direct comparison would disagree on which tags are the same.
  class DicomTag
  {
  public:
    // Being constexpr, it lets the named tags below be built at compile time. Any pair of numbers
    // is accepted, whether or not DICOM defines such a tag.
    constexpr DicomTag(uint16_t group, uint16_t element) :
      group_(group),
      element_(element)
    {
    }

    uint16_t GetGroup() const
    {
      return group_;
    }

    uint16_t GetElement() const
    {
      return element_;
    }

    // Private tags have an odd group number.
    bool IsPrivate() const
    {
      // The element plays no part: (0009,0010) is private, since 9 % 2 is 1, and (0008,0010) is
      // not.
      return (group_ % 2) == 1;
    }

    bool operator<(const DicomTag& other) const;

    bool operator<=(const DicomTag& other) const;

    // Negating "<=" is right because the order is total: of two tags, one comes first or they are
    // equal.
    bool operator>(const DicomTag& other) const
    {
      return !(*this <= other);
    }

    bool operator>=(const DicomTag& other) const
    {
      return !(*this < other);
    }

    bool operator==(const DicomTag& other) const
    {
      return group_ == other.group_ && element_ == other.element_;
    }

    bool operator!=(const DicomTag& other) const
    {
      return !(*this == other);
    }

    // Writes "(gggg,eeee)" in lower-case hexadecimal; the stream's format
    // flags are left as they were.
    std::ostream& FormatStream(std::ostream& stream) const;

    // "gggg,eeee" in lower-case hexadecimal.
    std::string Format() const;

    // Reads "gggg,eeee", "gggg-eeee" or "ggggeeee" (hexadecimal digits of
    // either case, nothing around them). False, and "target" untouched, for
    // any other text, a null one included.
    static bool ParseHexadecimal(DicomTag& target, const char* value);

    // Inserts the tags of the module into "target"; raises
    // ErrorCode_ParameterOutOfRange for a value that is no module.
    static void AddTagsForModule(std::set<DicomTag>& target, DicomModule module);

  private:
    // Neither number is const, so a whole tag can still be assigned, as ParseHexadecimal does with
    // its target.
    uint16_t group_;
    uint16_t element_;
  };

  // The framework's named tags, constant from before any code runs.
  constexpr DicomTag DICOM_TAG_ACCESSION_NUMBER(0x0008, 0x0050);
  // Like the other constants here, it has internal linkage, so several sources can include this
  // header without a duplicate definition.
  constexpr DicomTag DICOM_TAG_SOP_INSTANCE_UID(0x0008, 0x0018);
  constexpr DicomTag DICOM_TAG_PATIENT_ID(0x0010, 0x0020);
  // Differs from the study identifier below only in the last digit of the element, 0x000e against
  // 0x000d.
  constexpr DicomTag DICOM_TAG_SERIES_INSTANCE_UID(0x0020, 0x000e);
  constexpr DicomTag DICOM_TAG_STUDY_INSTANCE_UID(0x0020, 0x000d);
  constexpr DicomTag DICOM_TAG_PIXEL_DATA(0x7fe0, 0x0010);
  // Group 0x0002 is the file meta information, which precedes the data set and is written in
  // explicit little endian whatever syntax is named here.
  constexpr DicomTag DICOM_TAG_TRANSFER_SYNTAX_UID(0x0002, 0x0010);
  constexpr DicomTag DICOM_TAG_IMAGE_INDEX(0x0054, 0x1330);
  constexpr DicomTag DICOM_TAG_INSTANCE_NUMBER(0x0020, 0x0013);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_SLICES(0x0054, 0x0081);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_TIME_SLICES(0x0054, 0x0101);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_FRAMES(0x0028, 0x0008);
  constexpr DicomTag DICOM_TAG_CARDIAC_NUMBER_OF_IMAGES(0x0018, 0x1090);
  constexpr DicomTag DICOM_TAG_IMAGES_IN_ACQUISITION(0x0020, 0x1002);
  constexpr DicomTag DICOM_TAG_PATIENT_NAME(0x0010, 0x0010);
  constexpr DicomTag DICOM_TAG_ENCAPSULATED_DOCUMENT(0x0042, 0x0011);
  constexpr DicomTag DICOM_TAG_STUDY_DESCRIPTION(0x0008, 0x1030);
  constexpr DicomTag DICOM_TAG_SERIES_DESCRIPTION(0x0008, 0x103e);
  constexpr DicomTag DICOM_TAG_MODALITY(0x0008, 0x0060);
  constexpr DicomTag DICOM_TAG_SOP_CLASS_UID(0x0008, 0x0016);
  constexpr DicomTag DICOM_TAG_MEDIA_STORAGE_SOP_CLASS_UID(0x0002, 0x0002);
  constexpr DicomTag DICOM_TAG_MEDIA_STORAGE_SOP_INSTANCE_UID(0x0002, 0x0003);
  constexpr DicomTag DICOM_TAG_DEIDENTIFICATION_METHOD(0x0012, 0x0063);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_TEMPORAL_POSITIONS(0x0020, 0x0105);
  constexpr DicomTag DICOM_TAG_TEMPORAL_POSITION_IDENTIFIER(0x0020, 0x0100);
  // Group 0x0000 belongs to the commands of network messages, not to stored data sets.
  constexpr DicomTag DICOM_TAG_MESSAGE_ID(0x0000, 0x0110);
  constexpr DicomTag DICOM_TAG_SPECIFIC_CHARACTER_SET(0x0008, 0x0005);
  constexpr DicomTag DICOM_TAG_QUERY_RETRIEVE_LEVEL(0x0008, 0x0052);
  // Can hold several values, one for each modality found in a study, whereas (0008,0060) describes
  // a single series.
  constexpr DicomTag DICOM_TAG_MODALITIES_IN_STUDY(0x0008, 0x0061);
  constexpr DicomTag DICOM_TAG_RETRIEVE_AE_TITLE(0x0008, 0x0054);
  // The width has the higher element, 0x0011, and the height, on the next line, 0x0010; the two
  // are easily swapped.
  constexpr DicomTag DICOM_TAG_COLUMNS(0x0028, 0x0011);
  constexpr DicomTag DICOM_TAG_ROWS(0x0028, 0x0010);
  constexpr DicomTag DICOM_TAG_SAMPLES_PER_PIXEL(0x0028, 0x0002);
  constexpr DicomTag DICOM_TAG_BITS_ALLOCATED(0x0028, 0x0100);
  constexpr DicomTag DICOM_TAG_BITS_STORED(0x0028, 0x0101);
  // Counted from bit 0, so 12 stored bits that start at the lowest bit have 11 as their high bit.
  constexpr DicomTag DICOM_TAG_HIGH_BIT(0x0028, 0x0102);
  // 0 stands for unsigned samples and 1 for two's complement ones, so it decides how the high bit
  // is read.
  constexpr DicomTag DICOM_TAG_PIXEL_REPRESENTATION(0x0028, 0x0103);
  // Matters when a pixel has several samples: 0 keeps the samples of a pixel together, 1 stores
  // one full plane after the other.
  constexpr DicomTag DICOM_TAG_PLANAR_CONFIGURATION(0x0028, 0x0006);
  constexpr DicomTag DICOM_TAG_PHOTOMETRIC_INTERPRETATION(0x0028, 0x0004);
  // Six direction cosines, three for the rows and then three for the columns; their cross product
  // is the normal of the slice.
  constexpr DicomTag DICOM_TAG_IMAGE_ORIENTATION_PATIENT(0x0020, 0x0037);
  // The centre of the first pixel, in millimetres. Projected on the slice normal, it gives the
  // place of a slice in its stack.
  constexpr DicomTag DICOM_TAG_IMAGE_POSITION_PATIENT(0x0020, 0x0032);
  constexpr DicomTag DICOM_TAG_LARGEST_IMAGE_PIXEL_VALUE(0x0028, 0x0107);
  constexpr DicomTag DICOM_TAG_SMALLEST_IMAGE_PIXEL_VALUE(0x0028, 0x0106);
  constexpr DicomTag DICOM_TAG_ACQUISITION_DATE(0x0008, 0x0022);
  constexpr DicomTag DICOM_TAG_ACQUISITION_TIME(0x0008, 0x0032);
  constexpr DicomTag DICOM_TAG_CONTENT_DATE(0x0008, 0x0023);
  constexpr DicomTag DICOM_TAG_CONTENT_TIME(0x0008, 0x0033);
  constexpr DicomTag DICOM_TAG_INSTANCE_CREATION_DATE(0x0008, 0x0012);
  constexpr DicomTag DICOM_TAG_INSTANCE_CREATION_TIME(0x0008, 0x0013);
  constexpr DicomTag DICOM_TAG_PATIENT_BIRTH_DATE(0x0010, 0x0030);
  constexpr DicomTag DICOM_TAG_PATIENT_BIRTH_TIME(0x0010, 0x0032);
  constexpr DicomTag DICOM_TAG_SERIES_DATE(0x0008, 0x0021);
  constexpr DicomTag DICOM_TAG_SERIES_TIME(0x0008, 0x0031);
  constexpr DicomTag DICOM_TAG_STUDY_DATE(0x0008, 0x0020);
  constexpr DicomTag DICOM_TAG_STUDY_TIME(0x0008, 0x0030);
  constexpr DicomTag DICOM_TAG_SERIES_TYPE(0x0054, 0x1000);
  constexpr DicomTag DICOM_TAG_REQUESTED_PROCEDURE_DESCRIPTION(0x0032, 0x1060);
  constexpr DicomTag DICOM_TAG_INSTITUTION_NAME(0x0008, 0x0080);
  constexpr DicomTag DICOM_TAG_REQUESTING_PHYSICIAN(0x0032, 0x1032);
  constexpr DicomTag DICOM_TAG_REFERRING_PHYSICIAN_NAME(0x0008, 0x0090);
  constexpr DicomTag DICOM_TAG_OPERATOR_NAME(0x0008, 0x1070);
  constexpr DicomTag DICOM_TAG_PERFORMED_PROCEDURE_STEP_DESCRIPTION(0x0040, 0x0254);
  constexpr DicomTag DICOM_TAG_IMAGE_COMMENTS(0x0020, 0x4000);
  constexpr DicomTag DICOM_TAG_ACQUISITION_DEVICE_PROCESSING_DESCRIPTION(0x0018, 0x1400);
  constexpr DicomTag DICOM_TAG_ACQUISITION_DEVICE_PROCESSING_CODE(0x0018, 0x1401);
  constexpr DicomTag DICOM_TAG_CASSETTE_ORIENTATION(0x0018, 0x1402);
  constexpr DicomTag DICOM_TAG_CASSETTE_SIZE(0x0018, 0x1403);
  constexpr DicomTag DICOM_TAG_CONTRAST_BOLUS_AGENT(0x0018, 0x0010);
  constexpr DicomTag DICOM_TAG_STUDY_ID(0x0020, 0x0010);
  constexpr DicomTag DICOM_TAG_SERIES_NUMBER(0x0020, 0x0011);
  constexpr DicomTag DICOM_TAG_PATIENT_SEX(0x0010, 0x0040);
  constexpr DicomTag DICOM_TAG_LATERALITY(0x0020, 0x0060);
  constexpr DicomTag DICOM_TAG_BODY_PART_EXAMINED(0x0018, 0x0015);
  constexpr DicomTag DICOM_TAG_VIEW_POSITION(0x0018, 0x5101);
  constexpr DicomTag DICOM_TAG_MANUFACTURER(0x0008, 0x0070);
  constexpr DicomTag DICOM_TAG_PATIENT_ORIENTATION(0x0020, 0x0020);
  constexpr DicomTag DICOM_TAG_PATIENT_COMMENTS(0x0010, 0x4000);
  constexpr DicomTag DICOM_TAG_PATIENT_SPECIES_DESCRIPTION(0x0010, 0x2201);
  constexpr DicomTag DICOM_TAG_STUDY_COMMENTS(0x0032, 0x4000);
  constexpr DicomTag DICOM_TAG_OTHER_PATIENT_IDS(0x0010, 0x1000);
  constexpr DicomTag DICOM_TAG_FRAME_INCREMENT_POINTER(0x0028, 0x0009);
  constexpr DicomTag DICOM_TAG_GRID_FRAME_OFFSET_VECTOR(0x3004, 0x000c);
  // The distance between rows comes first and the one between columns second, so the vertical
  // spacing precedes the horizontal one.
  constexpr DicomTag DICOM_TAG_PIXEL_SPACING(0x0028, 0x0030);
  // Added after the multiplication by the slope: a stored 1000 with slope 1 and intercept -1024
  // means -24.
  constexpr DicomTag DICOM_TAG_RESCALE_INTERCEPT(0x0028, 0x1052);
  constexpr DicomTag DICOM_TAG_RESCALE_SLOPE(0x0028, 0x1053);
  constexpr DicomTag DICOM_TAG_SLICE_THICKNESS(0x0018, 0x0050);
  // Center and width apply to values that have already been rescaled, not to the stored samples.
  constexpr DicomTag DICOM_TAG_WINDOW_CENTER(0x0028, 0x1050);
  constexpr DicomTag DICOM_TAG_WINDOW_WIDTH(0x0028, 0x1051);
  // Factor that turns the stored samples of a dose grid into doses.
  constexpr DicomTag DICOM_TAG_DOSE_GRID_SCALING(0x3004, 0x000e);
  constexpr DicomTag DICOM_TAG_RED_PALETTE_COLOR_LOOKUP_TABLE_DATA(0x0028, 0x1201);
  constexpr DicomTag DICOM_TAG_GREEN_PALETTE_COLOR_LOOKUP_TABLE_DATA(0x0028, 0x1202);
  constexpr DicomTag DICOM_TAG_BLUE_PALETTE_COLOR_LOOKUP_TABLE_DATA(0x0028, 0x1203);
  // Three numbers: the count of entries, the first stored value mapped and the bits per entry. A
  // count of 0 stands for 65536, which does not fit in 16 bits.
  constexpr DicomTag DICOM_TAG_RED_PALETTE_COLOR_LOOKUP_TABLE_DESCRIPTOR(0x0028, 0x1101);
  constexpr DicomTag DICOM_TAG_GREEN_PALETTE_COLOR_LOOKUP_TABLE_DESCRIPTOR(0x0028, 0x1102);
  constexpr DicomTag DICOM_TAG_BLUE_PALETTE_COLOR_LOOKUP_TABLE_DESCRIPTOR(0x0028, 0x1103);
  constexpr DicomTag DICOM_TAG_CONTOUR_DATA(0x3006, 0x0050);
  constexpr DicomTag DICOM_TAG_CINE_RATE(0x0018, 0x0040);
  // This count and the related ones below are computed to answer queries rather than read from an
  // image.
  constexpr DicomTag DICOM_TAG_NUMBER_OF_PATIENT_RELATED_STUDIES(0x0020, 0x1200);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_PATIENT_RELATED_SERIES(0x0020, 0x1202);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_PATIENT_RELATED_INSTANCES(0x0020, 0x1204);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_STUDY_RELATED_SERIES(0x0020, 0x1206);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_STUDY_RELATED_INSTANCES(0x0020, 0x1208);
  constexpr DicomTag DICOM_TAG_NUMBER_OF_SERIES_RELATED_INSTANCES(0x0020, 0x1209);
  constexpr DicomTag DICOM_TAG_SOP_CLASSES_IN_STUDY(0x0008, 0x0062);
  constexpr DicomTag DICOM_TAG_REFERENCED_IMAGE_SEQUENCE(0x0008, 0x1140);
  constexpr DicomTag DICOM_TAG_REFERENCED_SOP_INSTANCE_UID(0x0008, 0x1155);
  constexpr DicomTag DICOM_TAG_SOURCE_IMAGE_SEQUENCE(0x0008, 0x2112);
  constexpr DicomTag DICOM_TAG_FRAME_OF_REFERENCE_UID(0x0020, 0x0052);
  constexpr DicomTag DICOM_TAG_REFERENCED_FRAME_OF_REFERENCE_UID(0x3006, 0x0024);
  constexpr DicomTag DICOM_TAG_RELATED_FRAME_OF_REFERENCE_UID(0x3006, 0x00c2);
  constexpr DicomTag DICOM_TAG_CURRENT_REQUESTED_PROCEDURE_EVIDENCE_SEQUENCE(0x0040, 0xa375);
  constexpr DicomTag DICOM_TAG_REFERENCED_SERIES_SEQUENCE(0x0008, 0x1115);
  constexpr DicomTag DICOM_TAG_REFERENCED_FRAME_OF_REFERENCE_SEQUENCE(0x3006, 0x0010);
  constexpr DicomTag DICOM_TAG_RT_REFERENCED_STUDY_SEQUENCE(0x3006, 0x0012);
  constexpr DicomTag DICOM_TAG_RT_REFERENCED_SERIES_SEQUENCE(0x3006, 0x0014);
  constexpr DicomTag DICOM_TAG_DIRECTORY_RECORD_TYPE(0x0004, 0x1430);
  // A byte offset inside the directory file, with 0 for the last record of its level. Moving
  // records in the file makes such offsets stale.
  constexpr DicomTag DICOM_TAG_OFFSET_OF_THE_NEXT_DIRECTORY_RECORD(0x0004, 0x1400);
  constexpr DicomTag DICOM_TAG_OFFSET_OF_REFERENCED_LOWER_LEVEL_DIRECTORY_ENTITY(0x0004, 0x1420);
  constexpr DicomTag DICOM_TAG_REFERENCED_SOP_INSTANCE_UID_IN_FILE(0x0004, 0x1511);
  constexpr DicomTag DICOM_TAG_REFERENCED_FILE_ID(0x0004, 0x1500);
}
