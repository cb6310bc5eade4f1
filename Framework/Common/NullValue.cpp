/*
 * Converts a null to another null or to the visible text "(null)"; every other target throws.
 */
#include "Framework/Common/NullValue.h"

#include "Framework/Common/Utf8StringValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  IValue* NullValue::Convert(ValueType target) const
  {
    switch (target)
    {
      case ValueType_Null:
        return new NullValue;

      case ValueType_Utf8String:
        // An ordinary six-character string, whose type no longer tells that it was null.
        return new Utf8StringValue("(null)");

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }
}
