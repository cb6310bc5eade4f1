/*
 * Holds a string of bytes as a value of the database layer, copied at construction, so embedded
 * zero bytes count and the source buffer may be freed afterwards.
 */
#pragma once

#include "Framework/Common/IValue.h"

#include <string>

namespace VelmoraDatabases
{
  // raw bytes.
  class BinaryStringValue : public IValue
  {
  private:
    std::string content_;

  public:
    explicit BinaryStringValue(const std::string& content) :
      content_(content)
    {
    }

    BinaryStringValue(const void* data, size_t size);

    const std::string& GetContent() const
    {
      return content_;
    }

    virtual ValueType GetType() const override
    {
      return ValueType_BinaryString;
    }

    virtual IValue* Convert(ValueType target) const override;
  };
}
