#pragma once

#include "Framework/Common/IValue.h"

#include <cstdint>
#include <map>
#include <string>

namespace VelmoraDatabases
{
  // The named parameter values of one execution; owns its values. Names are
  // compared bytewise (case-sensitive).
  class Dictionary : public boost::noncopyable
  {
  private:
    typedef std::map<std::string, IValue*> Values;

    Values values_;

  public:
    Dictionary()
    {
    }

    ~Dictionary();

    // Takes ownership; a null value throws ErrorCode_NullPointer (and is not
    // stored). A previous value of the name is deleted.
    void SetValue(const std::string& name, IValue* value);

    void SetUtf8Value(const std::string& name, const std::string& utf8);

    void SetBinaryValue(const std::string& name, const std::string& bytes);

    void SetFileValue(const std::string& name, const std::string& bytes);

    void SetFileValue(const std::string& name, const void* data, size_t size);

    void SetIntegerValue(const std::string& name, int64_t value);

    void SetNullValue(const std::string& name);

    bool HasKey(const std::string& name) const;

    // The value of a name, nullptr when there is none.
    const IValue* Find(const std::string& name) const;

    // Throws ErrorCode_InexistentItem for a missing name.
    const IValue& GetValue(const std::string& name) const;

    void Remove(const std::string& name);

    void Clear();
  };
}
