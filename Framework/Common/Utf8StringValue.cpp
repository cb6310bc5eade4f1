/*
 * Converts a text to another value type, returning a new object that the caller must delete and
 * leaving the text itself unchanged. Only the integer conversion examines the content, and it
 * throws ErrorCode_BadFileFormat instead of returning a partial number.
 */
#include "Framework/Common/Utf8StringValue.h"

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstdint>
#include <limits>

namespace VelmoraDatabases
{
  namespace
  {
    // The whole text must be an optional sign and decimal digits, in range.
    int64_t ParseInteger64(const std::string& text)
    {
      size_t position = 0;
      bool negative = false;
      if (!text.empty() && (text[0] == '+' || text[0] == '-'))
      {
        negative = (text[0] == '-');
        position = 1;
      }

      // Refuses an empty text as well as a lone "+" or "-".
      if (position == text.size())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadFileFormat);
      }

      // Accumulated as a magnitude, so that the lowest value fits.
      const uint64_t limit = negative ?
        static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1u :
        static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

      uint64_t magnitude = 0;
      for (; position < text.size(); position++)
      {
        const char c = text[position];
        if (c < '0' || c > '9')
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_BadFileFormat);
        }

        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so magnitude never passes the limit. For a positive text at
        // 922337203685477580, a next digit 7 is accepted, as (limit - 7) / 10 equals it, while 8
        // lowers the quotient by one and is refused; a negative text may still take the 8.
        if (magnitude > (limit - digit) / 10u)
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_BadFileFormat);
        }
        magnitude = magnitude * 10u + digit;
      }

      if (negative)
      {
        // The lowest value is returned by name because its magnitude, 2^63, has no positive
        // int64_t to negate.
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
      }
      else
      {
        return static_cast<int64_t>(magnitude);
      }
    }
  }


  template <>
  IValue* Utf8StringValue::Convert(ValueType target) const
  {
    switch (target)
    {
      case ValueType_BinaryString:
        return new BinaryStringValue(GetContent());

      case ValueType_Integer64:
        return new Integer64Value(ParseInteger64(GetContent()));

      case ValueType_Null:
        return new NullValue;

      case ValueType_Utf8String:
        return new Utf8StringValue(GetContent());

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }
}
