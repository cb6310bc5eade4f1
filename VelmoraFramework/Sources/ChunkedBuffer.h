// An append-only byte accumulator for content of unknown total length,
// flattened into one string at the end.
//
// Small appends are gathered in a pending buffer (16384 bytes by default) so
// that they cost one copy each and few list entries; an append at least as
// large as the pending buffer is copied once into a chunk of its own. Used by
// one thread at a time.
#pragma once

#include <list>
#include <string>

namespace Velmora
{
  class ChunkedBuffer
  {
  public:
    ChunkedBuffer();

    ChunkedBuffer(const ChunkedBuffer&) = delete;
    ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

    void AddChunk(const void* data, size_t size);

    void AddChunk(const std::string& data);

    void AddChunk(std::string::const_iterator begin, std::string::const_iterator end);

    size_t GetNumBytes() const
    {
      return numBytes_ + pendingPos_;
    }

    // Moves the whole content into "target" (replacing what it held); the
    // buffer is empty afterwards and can be reused.
    void Flatten(std::string& target);

    // The pending bytes are kept, as a chunk; 0 stores every append apart.
    void SetPendingBufferSize(size_t size);

    size_t GetPendingBufferSize() const
    {
      return pendingBuffer_.size();
    }

    void Clear();

  private:
    void FlushPendingBuffer();

    void AddChunkInternal(const void* data, size_t size);

    size_t numBytes_;                 // in chunks_, the pending bytes excluded
    std::list<std::string> chunks_;   // oldest first, none empty
    std::string pendingBuffer_;       // its first pendingPos_ bytes are content
    size_t pendingPos_;
  };
}
