// The blocks that the stand-in host hands to a plug-in, which must give each
// one back exactly once through the context's freeHostMemory.
//
// Released blocks are only freed when the tracker is destroyed, so that an
// address cannot be reused: a second release of a block is told apart from the
// release of a new block at the same address. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  class HostMemoryTracker
  {
  public:
    HostMemoryTracker() = default;

    HostMemoryTracker(const HostMemoryTracker&) = delete;
    HostMemoryTracker& operator=(const HostMemoryTracker&) = delete;

    ~HostMemoryTracker();

    // A NUL-terminated copy of "text"; "what" names it in reports.
    char* AllocateText(const std::string& text, const std::string& what);

    // freeHostMemory. Null is ignored, as free() does; a block released twice,
    // or never handed out, is recorded as an error and left alone.
    void Release(void* block);

    // Blocks handed out and not yet released.
    size_t CountLiveBlocks() const;

    // What each live block is, in the order they were handed out.
    std::vector<std::string> DescribeLiveBlocks() const;

    // Faulty releases, in the order they happened.
    std::vector<std::string> GetErrors() const;

  private:
    struct Block
    {
      size_t serial;
      std::string what;
      bool released;
    };

    mutable std::mutex mutex_;
    std::map<const void*, Block> blocks_;
    std::vector<std::string> errors_;
  };
}
