/*
 * Represents SQL NULL; it holds no data, so its type says everything.
 */
#pragma once

#include "Framework/Common/IValue.h"

namespace VelmoraDatabases
{
  class NullValue : public IValue
  {
  public:
    virtual ValueType GetType() const override
    {
      return ValueType_Null;
    }

    virtual IValue* Convert(ValueType target) const override;
  };
}
