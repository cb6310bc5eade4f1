#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace VelmoraDatabases
{
  // One named value of an execution. Its SQL type follows from the C++ type of
  // the value (integers are Integer64, texts Utf8String), so that a statement
  // site writes each parameter's name and type once, in one place.
  //
  // A text is held by reference: build the parameters in the expression that
  // executes them (a braced list does), never keep them beyond it.
  class StatementParameter
  {
  private:
    const char* name_;
    ValueType type_;
    int64_t integer_;
    const char* text_;
    size_t textSize_;

  public:
    template <typename Integer,
              typename = typename std::enable_if<std::is_integral<Integer>::value>::type>
    StatementParameter(const char* name, Integer value) :
      name_(name),
      type_(ValueType_Integer64),
      integer_(static_cast<int64_t>(value)),
      text_(nullptr),
      textSize_(0)
    {
      static_assert(!std::is_same<Integer, bool>::value, "a flag is no SQL integer: convert it");
      static_assert(std::is_signed<Integer>::value || sizeof(Integer) < sizeof(int64_t),
                    "an unsigned 64-bit value may not fit in a signed one: clamp it first");
    }

    // A host enumeration (a level, a constraint) binds as its number.
    template <typename Enumeration,
              typename std::enable_if<std::is_enum<Enumeration>::value, int>::type = 0>
    StatementParameter(const char* name, Enumeration value) :
      StatementParameter(name, static_cast<int64_t>(value))
    {
    }

    StatementParameter(const char* name, const std::string& utf8) :
      StatementParameter(name, utf8.data(), utf8.size())
    {
    }

    // A temporary text would be gone before a parameter kept in a list is
    // bound: name the string first.
    StatementParameter(const char* name, std::string&& utf8) = delete;

    // A C text from the host may be null: check it and pass a std::string, or
    // its length with it (which saves the copy of a long list of values).
    StatementParameter(const char* name, const char* utf8) = delete;

    StatementParameter(const char* name, const char* utf8, size_t size) :
      name_(name),
      type_(ValueType_Utf8String),
      integer_(0),
      text_(utf8),
      textSize_(size)
    {
    }

    const char* GetName() const
    {
      return name_;
    }

    ValueType GetType() const
    {
      return type_;
    }

    // Only for ValueType_Integer64.
    int64_t GetInteger() const
    {
      return integer_;
    }

    // Only for ValueType_Utf8String: the text's bytes and their number.
    const char* GetTextData() const
    {
      return text_;
    }

    size_t GetTextSize() const
    {
      return textSize_;
    }
  };
}
