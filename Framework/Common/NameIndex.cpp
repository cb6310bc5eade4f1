/*
 * Stores a name's position by linear probing from its hash slot; the loop ends because Reserve
 * keeps half the table free.
 */
#include "Framework/Common/NameIndex.h"

#include <functional>

namespace VelmoraDatabases
{
  size_t NameIndex::Hash(const std::string& name)
  {
    return std::hash<std::string>()(name);
  }


  void NameIndex::Insert(const std::string& name, size_t position)
  {
    size_t slot = Hash(name) & GetMask();
    while (table_[slot] != 0)
    {
      slot = (slot + 1) & GetMask();
    }
    table_[slot] = static_cast<uint32_t>(position + 1);
  }
}
