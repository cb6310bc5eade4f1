#include "VelmoraFramework/Sources/SharedMessageQueue.h"

#include <chrono>
#include <iterator>
#include <memory>

namespace Velmora
{
  namespace
  {
    std::chrono::steady_clock::time_point GetDeadline(int millisecondsTimeout)
    {
      return std::chrono::steady_clock::now() + std::chrono::milliseconds(millisecondsTimeout);
    }

    void DeleteAll(std::list<IDynamicObject*>& objects)
    {
      for (IDynamicObject* object : objects)
      {
        delete object;
      }

      objects.clear();
    }
  }

  SharedMessageQueue::SharedMessageQueue(unsigned int capacity) :
    fifo_(true),
    capacity_(capacity)
  {
  }

  SharedMessageQueue::~SharedMessageQueue()
  {
    DeleteAll(items_);
  }

  void SharedMessageQueue::Enqueue(IDynamicObject* object)
  {
    std::unique_ptr<IDynamicObject> owned(object);

    // Objects are deleted outside the lock: their destructors may be slow
    // (a database connection) or use the queue themselves.
    std::list<IDynamicObject*> dropped;

    {
      std::lock_guard<std::mutex> lock(queueMutex_);

      // The count is taken before the new object is added.
      const bool isFull = (capacity_ != 0 && items_.size() > capacity_);

      // Only the insertion can fail (memory); the object is then deleted.
      if (fifo_)
      {
        items_.push_back(owned.get());
      }
      else
      {
        items_.push_front(owned.get());
      }

      owned.release();

      if (isFull)
      {
        // The oldest object: the front in FIFO order, the back in LIFO order.
        dropped.splice(dropped.end(), items_, fifo_ ? items_.begin() : std::prev(items_.end()));
      }

      itemAvailable_.notify_one();
    }

    DeleteAll(dropped);
  }

  IDynamicObject* SharedMessageQueue::Dequeue(int millisecondsTimeout)
  {
    std::unique_lock<std::mutex> lock(queueMutex_);

    const auto hasItem = [this]() { return !items_.empty(); };

    if (millisecondsTimeout == 0)
    {
      itemAvailable_.wait(lock, hasItem);
    }
    else if (millisecondsTimeout < 0 ||
             !itemAvailable_.wait_until(lock, GetDeadline(millisecondsTimeout), hasItem))
    {
      // The predicate is tested once more at the deadline, so an object that
      // arrived just then is still taken.
      if (items_.empty())
      {
        return nullptr;
      }
    }

    IDynamicObject* object = items_.front();
    items_.pop_front();

    if (items_.empty())
    {
      becameEmpty_.notify_all();
    }

    return object;
  }

  bool SharedMessageQueue::WaitEmpty(int millisecondsTimeout)
  {
    std::unique_lock<std::mutex> lock(queueMutex_);

    const auto isEmpty = [this]() { return items_.empty(); };

    if (millisecondsTimeout == 0)
    {
      becameEmpty_.wait(lock, isEmpty);
      return true;
    }
    else if (millisecondsTimeout < 0)
    {
      return isEmpty();
    }
    else
    {
      return becameEmpty_.wait_until(lock, GetDeadline(millisecondsTimeout), isEmpty);
    }
  }

  size_t SharedMessageQueue::GetSize()
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return items_.size();
  }

  void SharedMessageQueue::Clear()
  {
    std::list<IDynamicObject*> removed;

    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (!items_.empty())
      {
        removed.swap(items_);
        becameEmpty_.notify_all();
      }
    }

    DeleteAll(removed);
  }

  void SharedMessageQueue::SetFifoPolicy()
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    fifo_ = true;
  }

  void SharedMessageQueue::SetLifoPolicy()
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    fifo_ = false;
  }
}
