#pragma once

#include "Framework/Common/IValue.h"

namespace VelmoraDatabases
{
  class NullValue : public IValue
  {
  public:
    NullValue()
    {
    }

    // Moved, never copied: a dictionary and a result keep their values in place.
    NullValue(NullValue&&) noexcept :
      IValue()
    {
    }

    virtual ValueType GetType() const override
    {
      return ValueType_Null;
    }

    virtual IValue* Convert(ValueType target) const override;
  };
}
