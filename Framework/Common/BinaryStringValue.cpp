/*
 * Copies a raw buffer into a binary value and restricts its conversions: Null is the one accepted
 * target, and asking even for BinaryString throws ErrorCode_BadParameterType.
 */
#include "Framework/Common/BinaryStringValue.h"

#include "Framework/Common/NullValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  BinaryStringValue::BinaryStringValue(const void* data, size_t size) :
    content_(reinterpret_cast<const char*>(data), size)
  {
  }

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
