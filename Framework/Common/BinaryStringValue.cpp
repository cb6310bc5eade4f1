/*
 * Raw bytes convert to the null value only: a request for another type, ValueType_BinaryString
 * included, throws ErrorCode_BadParameterType.
 */
#include "Framework/Common/BinaryStringValue.h"

#include "Framework/Common/NullValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  template <>
  IValue* BinaryStringValue::Convert(ValueType target) const
  {
    if (target == ValueType_Null)
    {
      return new NullValue;
    }
    else
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadParameterType);
    }
  }
}
