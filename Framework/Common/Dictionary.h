#pragma once

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/InputFileValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NameIndex.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace VelmoraDatabases
{
  // The named parameter values of one execution; owns its values. Names are
  // compared bytewise (case-sensitive).
  //
  // The values are kept in one vector, in the order their names were first
  // set: the values of the Set*Value functions in place, those given to
  // SetValue through their pointer. A reference from GetValue or Find is
  // valid until the dictionary next changes. Not thread-safe, lookups
  // included: each remembers where it ended, as the next one mostly follows.
  class Dictionary : public boost::noncopyable
  {
  private:
    typedef std::variant<NullValue, Integer64Value, Utf8StringValue, BinaryStringValue, InputFileValue,
                         std::unique_ptr<IValue>> Value;

    struct Entry
    {
      std::string name;
      Value value;

      template <typename Kind, typename... Arguments>
      Entry(const std::string& name, std::in_place_type_t<Kind> kind, Arguments&&... arguments) :
        name(name),
        value(kind, std::forward<Arguments>(arguments)...)
      {
      }
    };

    std::vector<Entry> entries_;
    NameIndex index_;
    mutable size_t lastFound_;   // where the last lookup ended, NameIndex::NOT_FOUND if none

    // The names of the entries by position, for the index.
    auto GetNames() const
    {
      return [this](size_t i) -> const std::string& { return entries_[i].name; };
    }

    size_t Locate(const std::string& name) const;

    // Sets the value of "name" to a "Kind" made of "arguments".
    template <typename Kind, typename... Arguments>
    void Store(const std::string& name, Arguments&&... arguments);

    static const IValue& Get(const Entry& entry);

  public:
    Dictionary() :
      lastFound_(NameIndex::NOT_FOUND)
    {
    }

    ~Dictionary();

    // Takes ownership; a null value throws ErrorCode_NullPointer (and is not
    // stored). A previous value of the name is deleted.
    void SetValue(const std::string& name, IValue* value);

    void SetUtf8Value(const std::string& name, const std::string& utf8);

    void SetUtf8Value(const std::string& name, const void* data, size_t size);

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
