/*
 * Orders, prints and parses (group, element) tags, and holds the tables that say which tags belong
 * to the patient, study, series and instance modules. Parsing checks the length and the characters
 * before it converts a digit, so the converter is handed hexadecimal digits only. The module
 * tables are plain number pairs that become tags when AddTagsForModule runs, and the set that
 * receives them sorts them with the operator< defined here. The functions share no changeable
 * state.
 */
#include "VelmoraFramework/Sources/DicomTag.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstdio>
#include <cstring>
#include <iomanip>

namespace Velmora
{
  namespace
  {
    struct TagNumbers
    {
      uint16_t group;
      uint16_t element;
    };

    // No tag stands in two of the four module tables, so the sets built for two modules do not
    // overlap. The order of the rows has no effect, as the target set sorts by group, then
    // element.
    const TagNumbers PATIENT_MODULE[] = {
      { 0x0010, 0x0010 }, { 0x0010, 0x0020 }, { 0x0010, 0x0030 }, { 0x0010, 0x0040 },
      { 0x0008, 0x1120 }, { 0x0010, 0x0032 }, { 0x0010, 0x1000 }, { 0x0010, 0x1002 },
      { 0x0010, 0x1001 }, { 0x0010, 0x2160 }, { 0x0010, 0x4000 }, { 0x0010, 0x2201 },
      { 0x0010, 0x2202 }, { 0x0010, 0x2292 }, { 0x0010, 0x2293 }, { 0x0010, 0x2294 },
      { 0x0010, 0x2297 }, { 0x0010, 0x2298 }, { 0x0010, 0x2299 }, { 0x0012, 0x0062 },
      { 0x0012, 0x0063 }, { 0x0012, 0x0064 }, { 0x0010, 0x0021 }, { 0x0010, 0x0024 },
    };

    const TagNumbers STUDY_MODULE[] = {
      { 0x0020, 0x000d }, { 0x0008, 0x0020 }, { 0x0008, 0x0030 }, { 0x0008, 0x0090 },
      { 0x0008, 0x0096 }, { 0x0020, 0x0010 }, { 0x0008, 0x0050 }, { 0x0008, 0x0051 },
      { 0x0008, 0x1030 }, { 0x0008, 0x1048 }, { 0x0008, 0x1049 }, { 0x0008, 0x1060 },
      { 0x0008, 0x1062 }, { 0x0032, 0x1034 }, { 0x0008, 0x1110 }, { 0x0008, 0x1032 },
      { 0x0040, 0x1012 },
    };

    const TagNumbers SERIES_MODULE[] = {
      { 0x0008, 0x0060 }, { 0x0020, 0x000e }, { 0x0020, 0x0011 }, { 0x0020, 0x0060 },
      { 0x0008, 0x0021 }, { 0x0008, 0x0031 }, { 0x0008, 0x1050 }, { 0x0008, 0x1052 },
      { 0x0018, 0x1030 }, { 0x0008, 0x103e }, { 0x0008, 0x103f }, { 0x0008, 0x1070 },
      { 0x0008, 0x1072 }, { 0x0008, 0x1111 }, { 0x0008, 0x1250 }, { 0x0018, 0x0015 },
      { 0x0018, 0x5100 }, { 0x0028, 0x0108 }, { 0x0029, 0x0109 }, { 0x0040, 0x0275 },
      { 0x0010, 0x2210 }, { 0x0040, 0x0253 }, { 0x0040, 0x0244 }, { 0x0040, 0x0245 },
      { 0x0040, 0x0254 }, { 0x0040, 0x0260 }, { 0x0040, 0x0280 },
    };

    const TagNumbers INSTANCE_MODULE[] = {
      { 0x0008, 0x0016 }, { 0x0008, 0x0018 }, { 0x0008, 0x0005 }, { 0x0008, 0x0012 },
      { 0x0008, 0x0013 }, { 0x0008, 0x0014 }, { 0x0008, 0x001a }, { 0x0008, 0x001b },
      { 0x0008, 0x0110 }, { 0x0008, 0x0201 }, { 0x0018, 0xa001 }, { 0x0020, 0x0013 },
      { 0x0100, 0x0410 }, { 0x0100, 0x0420 }, { 0x0100, 0x0424 }, { 0x0100, 0x0426 },
      { 0x0400, 0x0500 }, { 0x0400, 0x0561 }, { 0x0040, 0xa390 }, { 0x0028, 0x0303 },
      { 0x4ffe, 0x0001 }, { 0xfffa, 0xfffa },
    };

    // Count is deduced from the array, so a table can grow without a size to maintain elsewhere.
    // Tags already in the target stay, and inserting one twice changes nothing.
    template <size_t Count>
    void AddTags(std::set<DicomTag>& target, const TagNumbers (&tags)[Count])
    {
      for (const TagNumbers& tag : tags)
      {
        target.insert(DicomTag(tag.group, tag.element));
      }
    }

    bool IsHexadecimalDigit(char c)
    {
      return ((c >= '0' && c <= '9') ||
              (c >= 'a' && c <= 'f') ||
              (c >= 'A' && c <= 'F'));
    }

    bool AreHexadecimalDigits(const char* text, size_t count)
    {
      for (size_t i = 0; i < count; i++)
      {
        if (!IsHexadecimalDigit(text[i]))
        {
          return false;
        }
      }

      return true;
    }

    // The 4 characters at "text" as a hexadecimal number; a character that is
    // no digit counts as 0.
    uint16_t GetTagValue(const char* text)
    {
      uint16_t value = 0;
      for (size_t i = 0; i < 4; i++)
      {
        const char c = text[i];
        uint16_t digit = 0;
        if (c >= '0' && c <= '9')
        {
          digit = static_cast<uint16_t>(c - '0');
        }
        else if (c >= 'a' && c <= 'f')
        {
          digit = static_cast<uint16_t>(c - 'a' + 10);
        }
        else if (c >= 'A' && c <= 'F')
        {
          digit = static_cast<uint16_t>(c - 'A' + 10);
        }

        // Moves the earlier digits up by one hexadecimal place: "0018" gives 0, 0, 1, then 1 * 16
        // + 8 = 24. Four digits reach 65535 at most, so the 16-bit value cannot overflow.
        value = static_cast<uint16_t>(value * 16 + digit);
      }

      return value;
    }
  }

  bool DicomTag::operator<(const DicomTag& other) const
  {
    // The element counts only between equal groups: (0008,103e) comes before (0010,0010) although
    // its element is larger.
    if (group_ != other.group_)
    {
      return group_ < other.group_;
    }
    else
    {
      return element_ < other.element_;
    }
  }

  bool DicomTag::operator<=(const DicomTag& other) const
  {
    return *this < other || *this == other;
  }

  std::ostream& DicomTag::FormatStream(std::ostream& stream) const
  {
    const std::ios_base::fmtflags flags = stream.flags();
    const char fill = stream.fill();

    // Replaces all the flags, so a showbase or uppercase set by the caller cannot alter the
    // output. The fill character lasts until it is reset, while setw serves one number and is
    // therefore repeated.
    stream.flags(std::ios_base::hex | std::ios_base::right);
    stream << "(" << std::setfill('0') << std::setw(4) << group_
           << "," << std::setw(4) << element_ << ")";

    stream.flags(flags);
    stream.fill(fill);
    return stream;
  }

  std::string DicomTag::Format() const
  {
    char buffer[16];
    // Nine characters and the closing zero take 10 of the 16 bytes, since a 16-bit number has at
    // most four hexadecimal digits.
    snprintf(buffer, sizeof(buffer), "%04x,%04x", group_, element_);
    return buffer;
  }

  bool DicomTag::ParseHexadecimal(DicomTag& target, const char* value)
  {
    // strlen needs a real text, so null is refused before it.
    if (value == nullptr)
    {
      return false;
    }

    const size_t length = strlen(value);

    // The length is tested first, so the fixed offsets stay inside the text. In "0010,0020" the
    // group starts at 0, the separator is at 4 and the element starts at 5.
    if (length == 9 &&
        AreHexadecimalDigits(value, 4) &&
        (value[4] == ',' || value[4] == '-') &&
        AreHexadecimalDigits(value + 5, 4))
    {
      target = DicomTag(GetTagValue(value), GetTagValue(value + 5));
      return true;
    }
    else if (length == 8 &&
             AreHexadecimalDigits(value, 8))
    {
      target = DicomTag(GetTagValue(value), GetTagValue(value + 4));
      return true;
    }
    else
    {
      return false;
    }
  }

  void DicomTag::AddTagsForModule(std::set<DicomTag>& target, DicomModule module)
  {
    switch (module)
    {
      case DicomModule_Patient:
        AddTags(target, PATIENT_MODULE);
        break;

      case DicomModule_Study:
        AddTags(target, STUDY_MODULE);
        break;

      case DicomModule_Series:
        AddTags(target, SERIES_MODULE);
        break;

      case DicomModule_Instance:
        AddTags(target, INSTANCE_MODULE);
        break;

      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }
}
