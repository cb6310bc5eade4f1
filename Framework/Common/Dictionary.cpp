/*
 * Owns a set of named values, one heap object per name, held as raw pointers. The typed setters
 * wrap their argument in a new value and pass it to SetValue, which takes ownership and replaces
 * what the name held. What Find and GetValue return stays valid only until that name is set again
 * or removed, or the dictionary is cleared or destroyed.
 */
#include "Framework/Common/Dictionary.h"

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/InputFileValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <memory>

namespace VelmoraDatabases
{
  Dictionary::~Dictionary()
  {
    Clear();
  }

  void Dictionary::SetValue(const std::string& name, IValue* value)
  {
    if (value == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // Owned by a local while the slot is created, because inserting a new name can throw and the
    // value would leak. A new slot starts out null, which delete accepts.
    std::unique_ptr<IValue> owned(value);
    IValue*& slot = values_[name];
    delete slot;
    slot = owned.release();
  }

  void Dictionary::SetUtf8Value(const std::string& name, const std::string& utf8)
  {
    SetValue(name, new Utf8StringValue(utf8));
  }

  void Dictionary::SetBinaryValue(const std::string& name, const std::string& bytes)
  {
    SetValue(name, new BinaryStringValue(bytes));
  }

  void Dictionary::SetFileValue(const std::string& name, const std::string& bytes)
  {
    SetValue(name, new InputFileValue(bytes));
  }

  void Dictionary::SetFileValue(const std::string& name, const void* data, size_t size)
  {
    SetValue(name, new InputFileValue(data, size));
  }

  void Dictionary::SetIntegerValue(const std::string& name, int64_t value)
  {
    SetValue(name, new Integer64Value(value));
  }

  void Dictionary::SetNullValue(const std::string& name)
  {
    SetValue(name, new NullValue);
  }

  bool Dictionary::HasKey(const std::string& name) const
  {
    return values_.find(name) != values_.end();
  }

  // Returns nullptr only for an absent name; a name set to null yields a NullValue object, and
  // HasKey reports it as present.
  const IValue* Dictionary::Find(const std::string& name) const
  {
    Values::const_iterator found = values_.find(name);
    return (found == values_.end() ? nullptr : found->second);
  }

  const IValue& Dictionary::GetValue(const std::string& name) const
  {
    Values::const_iterator found = values_.find(name);
    if (found == values_.end())
    {
      LOG(ERROR) << "Inexistent value in a dictionary: " << name;
      throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem);
    }
    return *found->second;
  }

  void Dictionary::Remove(const std::string& name)
  {
    Values::iterator found = values_.find(name);
    if (found != values_.end())
    {
      delete found->second;
      values_.erase(found);
    }
  }

  void Dictionary::Clear()
  {
    for (Values::iterator it = values_.begin(); it != values_.end(); ++it)
    {
      delete it->second;
    }
    values_.clear();
  }
}
