#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <boost/noncopyable.hpp>

namespace VelmoraDatabases
{
  // One typed SQL value: a parameter going in or a result cell coming out.
  class IValue : public boost::noncopyable
  {
  public:
    virtual ~IValue()
    {
    }

    virtual ValueType GetType() const = 0;

    // A new value of the target type, owned by the caller; throws
    // ErrorCode_BadParameterType, ErrorCode_ParameterOutOfRange or
    // ErrorCode_BadFileFormat when the conversion is not defined or fails.
    virtual IValue* Convert(ValueType target) const = 0;
  };
}
