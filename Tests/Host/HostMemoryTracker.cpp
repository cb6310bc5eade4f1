/*
 * Hands out malloc'd text copies and keeps a map entry for each, keyed by address, with a serial,
 * a label and a released flag. Release only sets the flag or notes an error; the memory itself
 * goes back in the destructor. The reporting methods read the same map and error list under the
 * same mutex.
 */
#include "Tests/Host/HostMemoryTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace OdbcIndexTests
{
  namespace
  {
    std::string FormatAddress(const void* block)
    {
      char text[32];
      std::snprintf(text, sizeof(text), "%p", block);
      return text;
    }
  }

  HostMemoryTracker::~HostMemoryTracker()
  {
    // Frees released and live blocks alike and takes no lock, so no other thread may still use the
    // tracker.
    for (const auto& block : blocks_)
    {
      std::free(const_cast<void*>(block.first));
    }
  }

  char* HostMemoryTracker::AllocateText(const std::string& text, const std::string& what)
  {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr)
    {
      throw std::bad_alloc();
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);

    std::lock_guard<std::mutex> lock(mutex_);
    // Entries are not erased, so the map size serves as a growing serial: 0 for the first block, 1
    // for the second.
    blocks_[copy] = Block{blocks_.size(), what, false};
    return copy;
  }

  void HostMemoryTracker::Release(void* block)
  {
    if (block == nullptr)
    {
      return;
    }

    std::lock_guard<std::mutex> lock(mutex_);

    auto found = blocks_.find(block);
    if (found == blocks_.end())
    {
      errors_.push_back("release of a block the host never handed out (" + FormatAddress(block) + ")");
    }
    else if (found->second.released)
    {
      errors_.push_back("second release of the " + found->second.what);
    }
    else
    {
      found->second.released = true;
    }
  }

  size_t HostMemoryTracker::CountLiveBlocks() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lambda names the map's exact pair type; without the const key each element would be
    // converted into a temporary copy.
    return std::count_if(blocks_.begin(), blocks_.end(),
                         [](const std::pair<const void* const, Block>& block) { return !block.second.released; });
  }

  std::vector<std::string> HostMemoryTracker::DescribeLiveBlocks() const
  {
    std::lock_guard<std::mutex> lock(mutex_);

    std::vector<const Block*> live;
    for (const auto& block : blocks_)
    {
      if (!block.second.released)
      {
        live.push_back(&block.second);
      }
    }

    // The map is ordered by address, which says nothing about time; the serial restores the order
    // of allocation.
    std::sort(live.begin(), live.end(), [](const Block* a, const Block* b) { return a->serial < b->serial; });

    std::vector<std::string> descriptions;
    for (const Block* block : live)
    {
      descriptions.push_back(block->what);
    }
    return descriptions;
  }

  std::vector<std::string> HostMemoryTracker::GetErrors() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
}
