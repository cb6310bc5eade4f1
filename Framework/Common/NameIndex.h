#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // Finds a name in a list that its owner keeps in one vector (the values of
  // a dictionary, the parameters of a query), without a node per name: a
  // short list is scanned, after a one-word filter that answers most "not
  // there" at once; a longer one, which a bulk statement of thousands of
  // values makes, gets an open-addressing table of positions.
  //
  // The owner passes "nameOf", a callable that returns the name at a
  // position, and the list's current length. Names must be unique.
  class NameIndex
  {
  private:
    std::vector<uint32_t> table_;   // position + 1 per slot, 0 when free; empty while the list is scanned
    uint64_t filter_;               // while scanned, the bit of every name of the list

    static size_t Hash(const std::string& name);

    static uint64_t GetBit(const std::string& name)
    {
      const unsigned int last = (name.empty() ? 0 : static_cast<unsigned char>(name.back()));
      return static_cast<uint64_t>(1) << ((name.size() * 7 + last) & 63);
    }

    size_t GetMask() const
    {
      return table_.size() - 1;
    }

    void Insert(const std::string& name, size_t position);

    template <typename NameOf>
    void Build(size_t count, const NameOf& nameOf, size_t tableSize)
    {
      std::vector<uint32_t> table(tableSize, 0);
      table_.swap(table);
      for (size_t i = 0; i < count; i++)
      {
        Insert(nameOf(i), i);
      }
    }

  public:
    static const size_t NOT_FOUND = static_cast<size_t>(-1);

    // Up to this length a list is scanned: comparing a few short names costs
    // less than hashing one.
    static const size_t SCANNED = 16;

    NameIndex() :
      filter_(0)
    {
    }

    // Names of a list mostly differ in their length or their last byte (a
    // prefix and a number): those are compared first, inline.
    static bool IsSame(const std::string& a, const std::string& b)
    {
      const size_t size = a.size();
      return (size == b.size() &&
              (size == 0 ||
               (a[size - 1] == b[size - 1] &&
                memcmp(a.data(), b.data(), size - 1) == 0)));
    }

    template <typename NameOf>
    size_t Find(const std::string& name, size_t count, const NameOf& nameOf) const
    {
      if (table_.empty())
      {
        if ((filter_ & GetBit(name)) != 0)
        {
          for (size_t i = 0; i < count; i++)
          {
            if (IsSame(nameOf(i), name))
            {
              return i;
            }
          }
        }
        return NOT_FOUND;
      }

      for (size_t slot = Hash(name) & GetMask(); table_[slot] != 0; slot = (slot + 1) & GetMask())
      {
        const size_t position = table_[slot] - 1;
        if (IsSame(nameOf(position), name))
        {
          return position;
        }
      }
      return NOT_FOUND;
    }

    // Makes room for one more name after the "count" of the list; may throw
    // std::bad_alloc, leaving the index as it was.
    template <typename NameOf>
    void Reserve(size_t count, const NameOf& nameOf)
    {
      const size_t needed = count + 1;
      if (needed > SCANNED &&
          2 * needed > table_.size())   // at most half full, so that probes stay short
      {
        size_t size = 64;
        while (size < 4 * needed)
        {
          size *= 2;
        }
        Build(count, nameOf, size);
      }
    }

    // The name just appended at "position", after a Reserve for it; never throws.
    void Add(const std::string& name, size_t position)
    {
      filter_ |= GetBit(name);
      if (!table_.empty())
      {
        Insert(name, position);
      }
    }

    // After positions changed (a name removed): indexes the list afresh.
    template <typename NameOf>
    void Rebuild(size_t count, const NameOf& nameOf)
    {
      Clear();
      for (size_t i = 0; i < count; i++)
      {
        filter_ |= GetBit(nameOf(i));
      }
      if (count > 0)
      {
        Reserve(count - 1, nameOf);
        if (!table_.empty())
        {
          Insert(nameOf(count - 1), count - 1);
        }
      }
    }

    void Clear()
    {
      table_.clear();
      filter_ = 0;
    }
  };
}
