#include "Framework/Common/Dictionary.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  namespace
  {
    // Most executions bind a few values (an attachment nine): one allocation
    // serves them all.
    const size_t FIRST_CAPACITY = 12;
  }


  Dictionary::~Dictionary()
  {
  }


  size_t Dictionary::Locate(const std::string& name) const
  {
    // A statement looks its values up mostly in the order they were set:
    // the one after the last found comes first.
    const size_t next = lastFound_ + 1;   // 0 when none was found
    if (next < entries_.size() &&
        NameIndex::IsSame(entries_[next].name, name))
    {
      lastFound_ = next;
      return next;
    }

    const size_t found = index_.Find(name, entries_.size(), GetNames());
    if (found != NameIndex::NOT_FOUND)
    {
      lastFound_ = found;
    }
    return found;
  }


  const IValue& Dictionary::Get(const Entry& entry)
  {
    return std::visit([](const auto& value) -> const IValue&
    {
      if constexpr (std::is_same<typename std::decay<decltype(value)>::type, std::unique_ptr<IValue>>::value)
      {
        return *value;
      }
      else
      {
        return value;
      }
    }, entry.value);
  }


  template <typename Kind, typename... Arguments>
  void Dictionary::Store(const std::string& name, Arguments&&... arguments)
  {
    // Mostly a new name: the index answers that at once.
    const size_t position = index_.Find(name, entries_.size(), GetNames());
    if (position != NameIndex::NOT_FOUND)
    {
      // Made first, then moved in (which never throws): a failure leaves
      // the old value.
      Kind value(std::forward<Arguments>(arguments)...);
      entries_[position].value.emplace<Kind>(std::move(value));
      return;
    }

    if (entries_.capacity() == 0)
    {
      entries_.reserve(FIRST_CAPACITY);
    }

    index_.Reserve(entries_.size(), GetNames());
    entries_.emplace_back(name, std::in_place_type<Kind>, std::forward<Arguments>(arguments)...);
    index_.Add(name, entries_.size() - 1);
  }


  void Dictionary::SetValue(const std::string& name, IValue* value)
  {
    if (value == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    std::unique_ptr<IValue> owned(value);
    Store<std::unique_ptr<IValue>>(name, std::move(owned));
  }


  void Dictionary::SetUtf8Value(const std::string& name, const std::string& utf8)
  {
    Store<Utf8StringValue>(name, utf8);
  }


  void Dictionary::SetUtf8Value(const std::string& name, const void* data, size_t size)
  {
    Store<Utf8StringValue>(name, data, size);
  }


  void Dictionary::SetBinaryValue(const std::string& name, const std::string& bytes)
  {
    Store<BinaryStringValue>(name, bytes);
  }


  void Dictionary::SetFileValue(const std::string& name, const std::string& bytes)
  {
    Store<InputFileValue>(name, bytes);
  }


  void Dictionary::SetFileValue(const std::string& name, const void* data, size_t size)
  {
    Store<InputFileValue>(name, data, size);
  }


  void Dictionary::SetIntegerValue(const std::string& name, int64_t value)
  {
    Store<Integer64Value>(name, value);
  }


  void Dictionary::SetNullValue(const std::string& name)
  {
    Store<NullValue>(name);
  }


  bool Dictionary::HasKey(const std::string& name) const
  {
    return Locate(name) != NameIndex::NOT_FOUND;
  }


  const IValue* Dictionary::Find(const std::string& name) const
  {
    const size_t position = Locate(name);
    return (position == NameIndex::NOT_FOUND ? nullptr : &Get(entries_[position]));
  }


  const IValue& Dictionary::GetValue(const std::string& name) const
  {
    const IValue* value = Find(name);
    if (value == nullptr)
    {
      LOG(ERROR) << "Inexistent value in a dictionary: " << name;
      throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem);
    }
    return *value;
  }


  void Dictionary::Remove(const std::string& name)
  {
    const size_t position = Locate(name);
    if (position == NameIndex::NOT_FOUND)
    {
      return;
    }

    // The values cannot be assigned, only moved into new places: the others
    // go into a new vector.
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); i++)
    {
      if (i != position)
      {
        kept.emplace_back(std::move(entries_[i]));
      }
    }

    entries_.swap(kept);
    lastFound_ = NameIndex::NOT_FOUND;
    index_.Rebuild(entries_.size(), GetNames());
  }


  void Dictionary::Clear()
  {
    entries_.clear();
    index_.Clear();
    lastFound_ = NameIndex::NOT_FOUND;
  }
}
