/*
 * Copies the given bytes into the value and hands them on only as a binary string; any other
 * target, ValueType_InputFile included, throws ErrorCode_BadParameterType.
 */
#include "Framework/Common/InputFileValue.h"

#include "Framework/Common/BinaryStringValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  InputFileValue::InputFileValue(const void* data, size_t size) :
    content_(reinterpret_cast<const char*>(data), size)
  {
  }

  IValue* InputFileValue::Convert(ValueType target) const
  {
    if (target == ValueType_BinaryString)
    {
      return new BinaryStringValue(content_);
    }
    else
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadParameterType);
    }
  }
}
