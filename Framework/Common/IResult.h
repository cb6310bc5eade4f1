#pragma once

#include "Framework/Common/IValue.h"

#include <cstddef>

namespace VelmoraDatabases
{
  // The rows of one execution, read one at a time: test IsDone() before
  // reading a row and call Next() after it.
  class IResult : public boost::noncopyable
  {
  public:
    virtual ~IResult()
    {
    }

    virtual void SetExpectedType(size_t index, ValueType type) = 0;

    virtual bool IsDone() const = 0;

    virtual void Next() = 0;

    virtual size_t GetFieldsCount() const = 0;

    // Owned by the result, valid until the next Next().
    virtual const IValue& GetField(size_t index) const = 0;
  };
}
