/*
 * Collects bytes added piece by piece and joins them into one string at the end. Small pieces
 * gather in a pending buffer that becomes a chunk when the next piece does not fit; large ones
 * become chunks directly. numBytes_ counts the chunks alone, so Flatten flushes the pending bytes
 * before it sizes the target.
 */
#include "VelmoraFramework/Sources/ChunkedBuffer.h"

#include <cstring>

namespace Velmora
{
  namespace
  {
    const size_t DEFAULT_PENDING_BUFFER_SIZE = 16 * 1024;
  }

  ChunkedBuffer::ChunkedBuffer() :
    numBytes_(0),
    pendingBuffer_(DEFAULT_PENDING_BUFFER_SIZE, '\0'),
    pendingPos_(0)
  {
  }

  void ChunkedBuffer::AddChunkInternal(const void* data, size_t size)
  {
    if (size > 0)
    {
      chunks_.emplace_back(static_cast<const char*>(data), size);
      numBytes_ += size;
    }
  }

  void ChunkedBuffer::FlushPendingBuffer()
  {
    if (pendingPos_ > 0)
    {
      AddChunkInternal(pendingBuffer_.data(), pendingPos_);
      pendingPos_ = 0;
    }
  }

  void ChunkedBuffer::AddChunk(const void* data, size_t size)
  {
    if (size == 0)
    {
      return;
    }

    if (pendingPos_ + size <= pendingBuffer_.size())
    {
      memcpy(&pendingBuffer_[pendingPos_], data, size);
      pendingPos_ += size;
    }
    else
    {
      // Earlier bytes must become a chunk first, or the order would change. With the default
      // 16384, adding 10000 and then 8000 bytes flushes the 10000 and leaves 8000 pending.
      FlushPendingBuffer();

      if (pendingBuffer_.empty() ||
          size >= pendingBuffer_.size())
      {
        AddChunkInternal(data, size);
      }
      else
      {
        memcpy(&pendingBuffer_[0], data, size);
        pendingPos_ = size;
      }
    }
  }

  void ChunkedBuffer::AddChunk(const std::string& data)
  {
    if (!data.empty())
    {
      AddChunk(data.data(), data.size());
    }
  }

  void ChunkedBuffer::AddChunk(std::string::const_iterator begin, std::string::const_iterator end)
  {
    // Dereferencing the end iterator is undefined, so an empty range must not reach &*begin.
    if (begin < end)
    {
      AddChunk(&*begin, static_cast<size_t>(end - begin));
    }
  }

  void ChunkedBuffer::Flatten(std::string& target)
  {
    FlushPendingBuffer();

    target.resize(numBytes_);

    size_t pos = 0;
    for (const std::string& chunk : chunks_)
    {
      memcpy(&target[pos], chunk.data(), chunk.size());
      pos += chunk.size();
    }

    chunks_.clear();
    numBytes_ = 0;
  }

  void ChunkedBuffer::SetPendingBufferSize(size_t size)
  {
    // assign() overwrites the buffer, so pending bytes are saved first. Size 0 turns buffering
    // off.
    FlushPendingBuffer();
    pendingBuffer_.assign(size, '\0');
  }

  void ChunkedBuffer::Clear()
  {
    chunks_.clear();
    numBytes_ = 0;
    pendingPos_ = 0;
  }
}
