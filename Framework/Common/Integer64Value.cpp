/*
 * Converts an integer to its decimal text, as a binary or UTF-8 string, or to a null value that
 * drops the number.
 */
#include "Framework/Common/Integer64Value.h"

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <string>

namespace VelmoraDatabases
{
  IValue* Integer64Value::Convert(ValueType target) const
  {
    switch (target)
    {
      case ValueType_BinaryString:
        return new BinaryStringValue(std::to_string(value_));

      case ValueType_Utf8String:
        return new Utf8StringValue(std::to_string(value_));

      case ValueType_Null:
        return new NullValue;

      // ValueType_Integer64 has no case of its own, so converting to the same type throws too.
      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }
}
