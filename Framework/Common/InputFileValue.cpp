#include "Framework/Common/InputFileValue.h"

#include "Framework/Common/BinaryStringValue.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  template <>
  IValue* InputFileValue::Convert(ValueType target) const
  {
    if (target == ValueType_BinaryString)
    {
      return new BinaryStringValue(GetContent());
    }
    else
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadParameterType);
    }
  }
}
