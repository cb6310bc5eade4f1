/*
 * Holds a copy of a text and reports it as ValueType_Utf8String; the bytes are stored as given,
 * with no check that they are valid UTF-8.
 */
#pragma once

#include "Framework/Common/IValue.h"

#include <string>

namespace VelmoraDatabases
{
  // UTF-8 text.
  class Utf8StringValue : public IValue
  {
  private:
    std::string content_;

  public:
    explicit Utf8StringValue(const std::string& content) :
      content_(content)
    {
    }

    Utf8StringValue(const void* data, size_t size);

    const std::string& GetContent() const
    {
      return content_;
    }

    virtual ValueType GetType() const override
    {
      return ValueType_Utf8String;
    }

    virtual IValue* Convert(ValueType target) const override;
  };
}
