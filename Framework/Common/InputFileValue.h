/*
 * Wraps a copy of a byte buffer as a value of type ValueType_InputFile, to be read back or
 * converted to a binary string.
 */
#pragma once

#include "Framework/Common/IValue.h"

#include <string>

namespace VelmoraDatabases
{
  // bytes to be written into a binary column.
  class InputFileValue : public IValue
  {
  private:
    std::string content_;

  public:
    explicit InputFileValue(const std::string& content) :
      content_(content)
    {
    }

    InputFileValue(const void* data, size_t size);

    // The reference is valid only as long as this value exists.
    const std::string& GetContent() const
    {
      return content_;
    }

    virtual ValueType GetType() const override
    {
      return ValueType_InputFile;
    }

    virtual IValue* Convert(ValueType target) const override;
  };
}
