/*
 * Checks how a search constraint travels between the host's C record and DatabaseConstraint, in
 * both directions. Plugins::Convert maps the two numberings of levels and kinds, the constructor
 * from a record reads the fields and copies the texts, and EncodeForPlugins writes a record back;
 * the last test goes the whole way round. Invalid input surfaces as a VelmoraException, which
 * ErrorOf turns into a code so that good and bad rows share one comparison. HostRecord keeps a
 * well-formed record together with its pointer array, while the test of malformed records fills
 * them by hand.
 */
#include "Search/DatabaseConstraint.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace Velmora;

namespace
{
  typedef std::vector<std::string> Texts;

  const ErrorCode NoError = ErrorCode_Success;

  // Gives NoError when nothing is thrown. An exception of another type is not caught here and
  // fails the test.
  ErrorCode ErrorOf(const std::function<void()>& action)
  {
    try
    {
      action();
      return NoError;
    }
    catch (const VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }

  // Writes any 32-bit number into a host enumeration field, as a host could.
  template <typename Enumeration>
  void SetHostNumber(Enumeration& field, int32_t value)
  {
    static_assert(sizeof(Enumeration) == sizeof(int32_t), "32-bit host enumeration");
    // Copies the bytes instead of casting, because a number such as -1 may lie outside what the
    // C++ enumeration can hold. The size check above keeps the copy from running over the
    // neighbouring field.
    memcpy(&field, &value, sizeof(value));
  }

  // A host record with its texts, kept alive together.
  class HostRecord
  {
  public:
    HostRecord(int32_t level, int32_t type, const std::vector<const char*>& values)
    {
      memset(&record_, 0, sizeof(record_));
      values_ = values;
      SetHostNumber(record_.level, level);
      record_.tagGroup = 0x0010;
      record_.tagElement = 0x0020;
      SetHostNumber(record_.type, type);
      record_.valuesCount = static_cast<uint32_t>(values_.size());
      // Points into values_, this object's own copy of the pointer array, so the record is usable
      // only while the HostRecord lives, and not through a copy of it. The texts are not copied:
      // the tests pass string literals. An empty list gets NULL, whatever data() would return.
      record_.values = (values_.empty() ? NULL : values_.data());
    }

    VelmoraPluginDatabaseConstraint& operator*()
    {
      return record_;
    }

    VelmoraPluginDatabaseConstraint* operator->()
    {
      return &record_;
    }

  private:
    std::vector<const char*> values_;
    VelmoraPluginDatabaseConstraint record_;
  };

  Texts ValuesOf(const DatabaseConstraint& constraint)
  {
    Texts values;
    for (size_t i = 0; i < constraint.GetValuesCount(); i++)
    {
      values.push_back(constraint.GetValue(i));
    }
    return values;
  }
}


TEST(PluginConversions, MapBothNumberingsOfLevels)
{
  const struct
  {
    ResourceType framework;
    VelmoraPluginResourceType host;
  } rows[] = {
    {ResourceType_Patient, VelmoraPluginResourceType_Patient},
    {ResourceType_Study, VelmoraPluginResourceType_Study},
    {ResourceType_Series, VelmoraPluginResourceType_Series},
    {ResourceType_Instance, VelmoraPluginResourceType_Instance},
  };

  for (const auto& row : rows)
  {
    SCOPED_TRACE(static_cast<int>(row.framework));
    // The framework starts at 1 and the host at 0: a patient is 1 on one side and 0 on the other.
    EXPECT_EQ(static_cast<int>(row.framework), static_cast<int>(row.host) + 1);
    EXPECT_EQ(row.host, Plugins::Convert(row.framework));
    EXPECT_EQ(row.framework, Plugins::Convert(row.host));
  }

  for (int32_t framework : {0, 5, -1})
  {
    SCOPED_TRACE(framework);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange,
              ErrorOf([=] { Plugins::Convert(static_cast<ResourceType>(framework)); }));
  }

  // Negative numbers are left to the record tests: the host enumeration
  // cannot hold them as a C++ value.
  for (int32_t host : {4, 0x7fffffff})
  {
    SCOPED_TRACE(host);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange,
              ErrorOf([=] { Plugins::Convert(static_cast<VelmoraPluginResourceType>(host)); }));
  }
}


TEST(PluginConversions, MapBothNumberingsOfConstraintKinds)
{
  const struct
  {
    ConstraintType framework;
    VelmoraPluginConstraintType host;
  } rows[] = {
    {ConstraintType_Equal, VelmoraPluginConstraintType_Equal},
    {ConstraintType_LessOrEqual, VelmoraPluginConstraintType_LessOrEqual},
    {ConstraintType_GreaterOrEqual, VelmoraPluginConstraintType_GreaterOrEqual},
    {ConstraintType_Wildcard, VelmoraPluginConstraintType_Wildcard},
    {ConstraintType_List, VelmoraPluginConstraintType_List},
  };

  for (const auto& row : rows)
  {
    SCOPED_TRACE(static_cast<int>(row.framework));
    // The shift runs the other way than for levels: equal is 0 in the framework and 1 for the
    // host, list is 4 and 5. Applying the rule for levels here would be off by two.
    EXPECT_EQ(static_cast<int>(row.framework) + 1, static_cast<int>(row.host));
    EXPECT_EQ(row.host, Plugins::Convert(row.framework));
    EXPECT_EQ(row.framework, Plugins::Convert(row.host));
  }

  for (int32_t framework : {-1, 5})
  {
    SCOPED_TRACE(framework);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange,
              ErrorOf([=] { Plugins::Convert(static_cast<ConstraintType>(framework)); }));
  }

  // Just outside the host's range 1 to 5. Here 0 must be refused, although it is a valid kind in
  // the framework's numbering.
  for (int32_t host : {0, 6, 0x7fffffff})
  {
    SCOPED_TRACE(host);
    EXPECT_EQ(ErrorCode_ParameterOutOfRange,
              ErrorOf([=] { Plugins::Convert(static_cast<VelmoraPluginConstraintType>(host)); }));
  }
}


TEST(DatabaseConstraintFromHost, ReadsEveryField)
{
  // Level and type are the host's raw numbers, the expected columns the framework's enumerators,
  // so the table states the mapping without relying on Convert. Level 2 with type 2, for example,
  // must read as series and less or equal.
  const struct
  {
    const char* name;
    int32_t level;
    uint16_t group;
    uint16_t element;
    uint8_t isIdentifierTag;
    uint8_t isCaseSensitive;
    uint8_t isMandatory;
    int32_t type;
    std::vector<const char*> values;
    ResourceType expectedLevel;
    ConstraintType expectedType;
  } rows[] = {
    {"patient, identifier, equal", 0, 0x0010, 0x0020, 1, 1, 1, 1, {"ABC"},
     ResourceType_Patient, ConstraintType_Equal},
    {"study, main tag, wildcard, flags off", 1, 0x0008, 0x1030, 0, 0, 0, 4, {"*CT*"},
     ResourceType_Study, ConstraintType_Wildcard},
    {"series, less or equal, any non-zero flag is true", 2, 0x0008, 0x0021, 2, 0x80, 0xff, 2,
     {"20200101"}, ResourceType_Series, ConstraintType_LessOrEqual},
    {"instance, greater or equal", 3, 0xfffe, 0xffff, 0, 1, 0, 3, {"5"},
     ResourceType_Instance, ConstraintType_GreaterOrEqual},
    {"list of three", 1, 0x0008, 0x0061, 0, 1, 1, 5, {"CT", "MR", "CT"},
     ResourceType_Study, ConstraintType_List},
    {"list of none", 0, 0x0010, 0x0010, 1, 0, 1, 5, {},
     ResourceType_Patient, ConstraintType_List},
  };

  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);

    HostRecord record(row.level, row.type, row.values);
    // Replaces the default tag that HostRecord set. The row with (fffe,ffff) would come out wrong
    // if either half were read as a signed number.
    record->tagGroup = row.group;
    record->tagElement = row.element;
    record->isIdentifierTag = row.isIdentifierTag;
    record->isCaseSensitive = row.isCaseSensitive;
    record->isMandatory = row.isMandatory;

    const DatabaseConstraint constraint(*record);
    EXPECT_EQ(row.expectedLevel, constraint.GetLevel());
    EXPECT_EQ(row.group, constraint.GetTag().GetGroup());
    EXPECT_EQ(row.element, constraint.GetTag().GetElement());
    EXPECT_EQ(row.isIdentifierTag != 0, constraint.IsIdentifier());
    EXPECT_EQ(row.isCaseSensitive != 0, constraint.IsCaseSensitive());
    EXPECT_EQ(row.isMandatory != 0, constraint.IsMandatory());
    EXPECT_EQ(row.expectedType, constraint.GetConstraintType());
    // Builds strings from the row's pointers so that characters are compared, not addresses. The
    // list CT, MR, CT shows that order and duplicates are kept.
    EXPECT_EQ(Texts(row.values.begin(), row.values.end()), ValuesOf(constraint));
  }
}


TEST(DatabaseConstraintFromHost, KeepsValuesByteForByte)
{
  // Each text would change under some kind of tidying: an empty string, accented UTF-8, bytes that
  // are not valid UTF-8, outer spaces, mixed case, and characters with a meaning in SQL or
  // wildcards. In the second one the hex escape stops in time because "t" is no hex digit.
  const char* values[] = {"", "\xC3\xA9t\xC3\xA9", "\xFF\x80", "  padded  ", "MiXeD", "a\\b'%_*?"};

  HostRecord record(1, 5, std::vector<const char*>(std::begin(values), std::end(values)));
  const DatabaseConstraint constraint(*record);

  EXPECT_EQ(Texts(std::begin(values), std::end(values)), ValuesOf(constraint));
}


TEST(DatabaseConstraintFromHost, RefusesMalformedRecords)
{
  const char* one[] = {"A"};
  const char* twoWithNull[] = {"A", NULL};
  const char* firstNull[] = {NULL};

  // The codes show the order of checks: level, kind and number of values come before the pointers.
  // An equal constraint with two values, one of them null, gives the range error; with a count of
  // 1 and no array it gives the null error. A list of none is accepted without an array, because
  // there is nothing to read.
  const struct
  {
    const char* name;
    int32_t level;
    int32_t type;
    uint32_t valuesCount;
    const char* const* values;
    ErrorCode expected;
  } rows[] = {
    {"level 4", 4, 1, 1, one, ErrorCode_ParameterOutOfRange},
    {"level -1", -1, 1, 1, one, ErrorCode_ParameterOutOfRange},
    {"type 0", 0, 0, 1, one, ErrorCode_ParameterOutOfRange},
    {"type 6", 0, 6, 1, one, ErrorCode_ParameterOutOfRange},
    {"type -1", 0, -1, 1, one, ErrorCode_ParameterOutOfRange},
    {"type 0x7fffffff", 0, 0x7fffffff, 1, one, ErrorCode_ParameterOutOfRange},
    {"level 0x80000000", static_cast<int32_t>(0x80000000u), 1, 1, one,
     ErrorCode_ParameterOutOfRange},
    {"equal without value", 0, 1, 0, NULL, ErrorCode_ParameterOutOfRange},
    {"equal with two values", 0, 1, 2, twoWithNull, ErrorCode_ParameterOutOfRange},
    {"less or equal without value", 0, 2, 0, NULL, ErrorCode_ParameterOutOfRange},
    {"greater or equal with two values", 0, 3, 2, twoWithNull, ErrorCode_ParameterOutOfRange},
    {"wildcard without value", 0, 4, 0, NULL, ErrorCode_ParameterOutOfRange},
    {"the level is checked first", 4, 6, 1, NULL, ErrorCode_ParameterOutOfRange},
    {"equal, no values array", 0, 1, 1, NULL, ErrorCode_NullPointer},
    {"list, no values array", 0, 5, 3, NULL, ErrorCode_NullPointer},
    {"equal, null value", 0, 1, 1, firstNull, ErrorCode_NullPointer},
    {"list, null second value", 0, 5, 2, twoWithNull, ErrorCode_NullPointer},
    {"list of none, no values array", 0, 5, 0, NULL, NoError},
  };

  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);

    // Not a HostRecord, which takes count and pointer from one vector: here the two must be able
    // to disagree, as in a count of 3 with no array.
    VelmoraPluginDatabaseConstraint record;
    memset(&record, 0, sizeof(record));
    SetHostNumber(record.level, row.level);
    SetHostNumber(record.type, row.type);
    record.valuesCount = row.valuesCount;
    record.values = row.values;

    EXPECT_EQ(row.expected, ErrorOf([&] { DatabaseConstraint constraint(record); }));
  }
}


TEST(DatabaseConstraint, KeepsOneValueForEveryKindButLists)
{
  // The constructor from plain arguments keeps the same rule as the one from a record: exactly one
  // value, except for lists, which may have none or several.
  const struct
  {
    ConstraintType type;
    Texts values;
    ErrorCode expected;
  } rows[] = {
    {ConstraintType_Equal, {"A"}, NoError},
    {ConstraintType_Equal, {}, ErrorCode_ParameterOutOfRange},
    {ConstraintType_LessOrEqual, {"A", "B"}, ErrorCode_ParameterOutOfRange},
    {ConstraintType_GreaterOrEqual, {}, ErrorCode_ParameterOutOfRange},
    {ConstraintType_Wildcard, {"*", "*"}, ErrorCode_ParameterOutOfRange},
    {ConstraintType_Wildcard, {"*"}, NoError},
    {ConstraintType_List, {}, NoError},
    {ConstraintType_List, {"A", "B", "C"}, NoError},
  };

  for (const auto& row : rows)
  {
    SCOPED_TRACE(testing::Message() << "type " << row.type << ", " << row.values.size() << " values");
    EXPECT_EQ(row.expected, ErrorOf([&]
    {
      DatabaseConstraint constraint(ResourceType_Study, DicomTag(0x0008, 0x0020), false, row.type,
                                    row.values, true, true);
    }));
  }
}


TEST(DatabaseConstraint, GuardsValueAccess)
{
  const DatabaseConstraint list(ResourceType_Study, DicomTag(0x0008, 0x0061), false,
                                ConstraintType_List, {"CT", "MR"}, true, true);
  EXPECT_EQ("MR", list.GetValue(1));
  // Index 2 equals the count and is the first invalid one. GetSingleValue fails with a different
  // code, since it is the wrong call for this list rather than a wrong index; the empty list below
  // behaves the same way.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, ErrorOf([&] { list.GetValue(2); }));
  EXPECT_EQ(ErrorCode_BadSequenceOfCalls, ErrorOf([&] { list.GetSingleValue(); }));

  const DatabaseConstraint empty(ResourceType_Study, DicomTag(0x0008, 0x0061), false,
                                 ConstraintType_List, {}, true, true);
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, ErrorOf([&] { empty.GetValue(0); }));
  EXPECT_EQ(ErrorCode_BadSequenceOfCalls, ErrorOf([&] { empty.GetSingleValue(); }));

  const DatabaseConstraint single(ResourceType_Study, DicomTag(0x0008, 0x0020), false,
                                  ConstraintType_Equal, {"20200101"}, true, true);
  EXPECT_EQ("20200101", single.GetSingleValue());
}


TEST(DatabaseConstraint, CopiesOwnTheirValues)
{
  // Held by pointer so that the original can be destroyed before the copy is read; a copy that
  // shared its texts would then read freed memory.
  std::unique_ptr<DatabaseConstraint> original(new DatabaseConstraint(
    ResourceType_Series, DicomTag(0x0008, 0x0060), true, ConstraintType_List, {"CT", "MR"},
    false, false));

  const DatabaseConstraint copy(*original);
  original.reset();

  EXPECT_EQ(ResourceType_Series, copy.GetLevel());
  EXPECT_EQ(DicomTag(0x0008, 0x0060), copy.GetTag());
  EXPECT_TRUE(copy.IsIdentifier());
  EXPECT_EQ(ConstraintType_List, copy.GetConstraintType());
  EXPECT_FALSE(copy.IsCaseSensitive());
  EXPECT_FALSE(copy.IsMandatory());
  EXPECT_EQ((Texts{"CT", "MR"}), ValuesOf(copy));
}


TEST(DatabaseConstraintEncoding, GivesBackTheHostRecord)
{
  const struct
  {
    const char* name;
    int32_t level;
    uint8_t flag;  // for all three flags
    int32_t type;
    std::vector<const char*> values;
  } rows[] = {
    {"patient equal", 0, 1, 1, {"ABC"}},
    {"study less or equal, flags of 2", 1, 2, 2, {"20200101"}},
    {"series greater or equal, flags off", 2, 0, 3, {"3"}},
    {"instance wildcard", 3, 0xff, 4, {"1.2.*"}},
    {"list of two", 1, 1, 5, {"CT", "\xC3\xA9"}},
    {"list of none", 0, 0, 5, {}},
  };

  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);

    HostRecord source(row.level, row.type, row.values);
    source->tagGroup = 0x7fe0;
    source->tagElement = 0x0010;
    source->isIdentifierTag = row.flag;
    source->isCaseSensitive = row.flag;
    source->isMandatory = row.flag;

    const DatabaseConstraint constraint(*source);

    VelmoraPluginDatabaseConstraint encoded;
    // Garbage in the whole record, and five stale texts below: whatever EncodeForPlugins fails to
    // write or to clear shows up in the checks.
    memset(&encoded, 0xab, sizeof(encoded));
    std::vector<const char*> texts(5, "left over");
    constraint.EncodeForPlugins(encoded, texts);

    // Flags come back as 0 or 1, not as the host sent them: 2 and 0xff both turn into 1.
    const uint8_t expectedFlag = (row.flag != 0 ? 1 : 0);
    EXPECT_EQ(row.level, static_cast<int32_t>(encoded.level));
    EXPECT_EQ(0x7fe0, encoded.tagGroup);
    EXPECT_EQ(0x0010, encoded.tagElement);
    EXPECT_EQ(expectedFlag, encoded.isIdentifierTag);
    EXPECT_EQ(expectedFlag, encoded.isCaseSensitive);
    EXPECT_EQ(expectedFlag, encoded.isMandatory);
    EXPECT_EQ(row.type, static_cast<int32_t>(encoded.type));
    // Asserted, not just expected, because the loop below indexes encoded.values by the row's
    // size.
    ASSERT_EQ(row.values.size(), encoded.valuesCount);
    ASSERT_EQ(row.values.size(), texts.size());

    if (row.values.empty())
    {
      EXPECT_EQ(nullptr, encoded.values);
    }
    else
    {
      // The record borrows the caller's vector, so texts must outlive encoded and must not be
      // resized while the record is in use.
      EXPECT_EQ(texts.data(), encoded.values);
    }

    for (size_t i = 0; i < row.values.size(); i++)
    {
      EXPECT_STREQ(row.values[i], encoded.values[i]);
      // Compares addresses, not characters: the encoded text has to be a copy, independent of the
      // record the constraint was read from.
      EXPECT_NE(row.values[i], encoded.values[i]) << "points into the host's text";
    }

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&encoded);
    // These offsets hold for 8-byte pointers. Level takes bytes 0 to 3, the tag 4 to 7 and the
    // flags 8 to 10, so byte 11 pads the type that starts at 12; the count ends at 19 and the
    // pointer starts at 24. After the 0xab fill, zeros here show that the padding was written too.
    EXPECT_EQ(0, bytes[11]) << "padding";
    for (size_t i = 20; i < 24; i++)
    {
      EXPECT_EQ(0, bytes[i]) << "padding at " << i;
    }

    // Reads the encoded record while texts is still alive. The flags now arrive as 0 or 1 and must
    // give the same booleans.
    const DatabaseConstraint decoded(encoded);
    EXPECT_EQ(constraint.GetLevel(), decoded.GetLevel());
    EXPECT_EQ(constraint.GetTag(), decoded.GetTag());
    EXPECT_EQ(constraint.IsIdentifier(), decoded.IsIdentifier());
    EXPECT_EQ(constraint.GetConstraintType(), decoded.GetConstraintType());
    EXPECT_EQ(constraint.IsCaseSensitive(), decoded.IsCaseSensitive());
    EXPECT_EQ(constraint.IsMandatory(), decoded.IsMandatory());
    EXPECT_EQ(ValuesOf(constraint), ValuesOf(decoded));
  }
}
