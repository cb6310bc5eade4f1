#pragma once

#include "Framework/Common/IValue.h"

#include <cstdint>

namespace VelmoraDatabases
{
  class Integer64Value : public IValue
  {
  private:
    int64_t value_;

  public:
    explicit Integer64Value(int64_t value) :
      value_(value)
    {
    }

    // Moved, never copied: a dictionary and a result keep their values in place.
    Integer64Value(Integer64Value&& other) noexcept :
      IValue(),
      value_(other.value_)
    {
    }

    int64_t GetValue() const
    {
      return value_;
    }

    virtual ValueType GetType() const override
    {
      return ValueType_Integer64;
    }

    /* For example, -5 converts to the two-character text "-5". */
    virtual IValue* Convert(ValueType target) const override;
  };
}
