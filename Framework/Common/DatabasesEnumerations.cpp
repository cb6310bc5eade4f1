/*
 * Maps each value type to a constant string, so the caller has nothing to free; a number outside
 * the enumeration, which a cast can produce, throws instead of returning null.
 */
#include "Framework/Common/DatabasesEnumerations.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  const char* EnumerationToString(ValueType type)
  {
    switch (type)
    {
      case ValueType_BinaryString:
        return "BinaryString";

      case ValueType_InputFile:
        return "InputFile";

      case ValueType_Integer64:
        return "Integer64";

      case ValueType_Null:
        return "Null";

      case ValueType_ResultFile:
        return "ResultFile";

      case ValueType_Utf8String:
        return "Utf8String";

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }
}
