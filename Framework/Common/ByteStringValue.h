#pragma once

#include "Framework/Common/IValue.h"

#include <string>
#include <utility>

namespace VelmoraDatabases
{
  // A value made of one byte string: UTF-8 text, raw bytes, or bytes to be
  // written into a binary column (the three kinds below). Each kind has its
  // own conversions, defined in its source file.
  template <ValueType Type>
  class ByteStringValue : public IValue
  {
  private:
    std::string content_;

  public:
    explicit ByteStringValue(const std::string& content) :
      content_(content)
    {
    }

    explicit ByteStringValue(std::string&& content) noexcept :
      content_(std::move(content))
    {
    }

    ByteStringValue(const void* data, size_t size) :
      content_(static_cast<const char*>(data), size)
    {
    }

    // Moved, never copied: a dictionary and a result keep their values in
    // place, in one vector that may grow.
    ByteStringValue(ByteStringValue&& other) noexcept :
      IValue(),
      content_(std::move(other.content_))
    {
    }

    const std::string& GetContent() const
    {
      return content_;
    }

    virtual ValueType GetType() const override
    {
      return Type;
    }

    virtual IValue* Convert(ValueType target) const override;
  };

  // UTF-8 text.
  typedef ByteStringValue<ValueType_Utf8String> Utf8StringValue;

  // Raw bytes.
  typedef ByteStringValue<ValueType_BinaryString> BinaryStringValue;

  // Bytes to be written into a binary column.
  typedef ByteStringValue<ValueType_InputFile> InputFileValue;

  template <> IValue* Utf8StringValue::Convert(ValueType target) const;
  template <> IValue* BinaryStringValue::Convert(ValueType target) const;
  template <> IValue* InputFileValue::Convert(ValueType target) const;
}
