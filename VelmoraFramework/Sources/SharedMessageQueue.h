// A thread-safe queue of owned objects shared by producer and consumer
// threads, in FIFO (default) or LIFO order.
//
// Ownership: an object handed to Enqueue belongs to the queue; one returned by
// Dequeue belongs to the caller; objects dropped for capacity, cleared, or
// still queued at destruction are deleted by the queue. A null pointer is a
// legal element (and, from Dequeue, looks like a time-out).
//
// Time-outs are in milliseconds, measured on a monotonic clock: 0 waits
// without limit, a negative one never waits, a positive one bounds the whole
// wait. Every operation may be called from any thread; no thread may wait on
// the queue while it is destroyed.
#pragma once

#include "VelmoraFramework/Sources/IDynamicObject.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace Velmora
{
  class SharedMessageQueue
  {
  public:
    // 0 is unbounded. A queue of capacity N holds at most N + 1 objects: the
    // oldest one is dropped when an object arrives while more than N are queued.
    explicit SharedMessageQueue(unsigned int capacity = 0);

    SharedMessageQueue(const SharedMessageQueue&) = delete;
    SharedMessageQueue& operator=(const SharedMessageQueue&) = delete;

    ~SharedMessageQueue();

    // Never blocks beyond the queue's own lock.
    void Enqueue(IDynamicObject* object);

    // The front object, or null when the time-out expired first.
    IDynamicObject* Dequeue(int millisecondsTimeout);

    // True once the queue is empty, false when the time-out expired first.
    bool WaitEmpty(int millisecondsTimeout);

    size_t GetSize();

    void Clear();

    // The policy applies to later enqueues and capacity drops only.
    void SetFifoPolicy();

    void SetLifoPolicy();

    bool IsFifoPolicy() const
    {
      return fifo_;
    }

    bool IsLifoPolicy() const
    {
      return !fifo_;
    }

  private:
    std::atomic<bool> fifo_;
    const unsigned int capacity_;
    std::list<IDynamicObject*> items_;   // the front is dequeued next
    std::mutex queueMutex_;
    std::condition_variable itemAvailable_;
    std::condition_variable becameEmpty_;
  };
}
