/*
 * Runs a SharedMessageQueue through its order, ownership, time-out and threading rules, with
 * objects that record their own deletion. The tests share the DeletionLog and Tracked pair: each
 * Tracked reports its id to the log from its destructor, so a count of 0 means still alive, 1
 * deleted once and 2 deleted twice. The log is declared before the queue in each test, because
 * objects left in the queue write to it when the queue is destroyed. Dequeue is called with three
 * kinds of time-out: negative returns at once, zero waits without limit, and a positive value is a
 * limit in milliseconds.
 */
#include "VelmoraFramework/Sources/SharedMessageQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace Velmora;

namespace
{
  // Objects that count how often each of them is deleted.
  class DeletionLog
  {
  public:
    explicit DeletionLog(size_t count) :
      counts_(new std::atomic<int>[count])
    {
      // Before C++20 a default-constructed atomic holds no defined value, so each counter is set
      // before an object can increment it.
      for (size_t i = 0; i < count; i++)
      {
        counts_[i] = 0;
      }
    }

    int GetCount(size_t id) const
    {
      return counts_[id];
    }

    // Reached from destructors that may run on several threads at once, hence the atomic counters.
    // The id is not checked against the size of the array, so ids must stay below the
    // constructor's count.
    void Deleted(size_t id)
    {
      counts_[id]++;
    }

  private:
    std::unique_ptr<std::atomic<int>[]> counts_;
  };

  class Tracked : public IDynamicObject
  {
  public:
    Tracked(DeletionLog& log, size_t id) :
      log_(log),
      id_(id)
    {
    }

    ~Tracked() override
    {
      log_.Deleted(id_);
    }

    size_t GetId() const
    {
      return id_;
    }

  private:
    // A reference, so the log has to outlive every Tracked, including those that a queue still
    // holds.
    DeletionLog& log_;
    size_t id_;
  };

  // Looks at its queue while it is being deleted.
  class QueueWatcher : public IDynamicObject
  {
  public:
    QueueWatcher(SharedMessageQueue& queue, std::atomic<int>& sizeSeen) :
      queue_(queue),
      sizeSeen_(sizeSeen)
    {
    }

    ~QueueWatcher() override
    {
      // Calls back into the queue from a destructor. If the queue deleted objects while holding a
      // non-recursive lock, this call would deadlock, so the test would hang rather than fail.
      sizeSeen_ = static_cast<int>(queue_.GetSize());
    }

  private:
    SharedMessageQueue& queue_;
    std::atomic<int>& sizeSeen_;
  };

  // The ids of the objects that the queue gives, front first; the queue is empty afterwards.
  std::vector<size_t> Drain(SharedMessageQueue& queue)
  {
    std::vector<size_t> ids;
    // The negative time-out makes an empty queue answer null at once, which ends the loop. A
    // stored null would end it too, and an object that isn't a Tracked would give a null pointer
    // below, so the queue must hold nothing but Tracked objects.
    while (IDynamicObject* object = queue.Dequeue(-1))
    {
      std::unique_ptr<Tracked> tracked(dynamic_cast<Tracked*>(object));
      ids.push_back(tracked->GetId());
    }
    return ids;
  }

  double MillisecondsSince(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
}

TEST(SharedMessageQueueOrder, PoliciesAndCapacity)
{
  const struct
  {
    const char* name;
    bool lifo;
    // Zero means unbounded. Otherwise the rows expect one element more than this number to stay:
    // with capacity 1 and five enqueued, 0, 1 and 2 are deleted and 3 and 4 remain.
    unsigned int capacity;
    size_t enqueued;
    // Left empty for the long unbounded row, where just the number of dequeued objects is
    // compared.
    std::vector<size_t> dequeued;
    // The ids dropped while enqueuing. Under both policies these are the oldest objects, not the
    // ones next in line to be dequeued.
    std::vector<size_t> deleted;
  } rows[] = {
    { "FIFO", false, 0, 3, { 0, 1, 2 }, {} },
    { "LIFO", true, 0, 3, { 2, 1, 0 }, {} },
    { "FIFO, capacity 2", false, 2, 4, { 1, 2, 3 }, { 0 } },
    { "LIFO, capacity 2", true, 2, 4, { 3, 2, 1 }, { 0 } },
    { "FIFO, capacity 1", false, 1, 5, { 3, 4 }, { 0, 1, 2 } },
    { "LIFO, capacity 1", true, 1, 5, { 4, 3 }, { 0, 1, 2 } },
    { "unbounded", false, 0, 1000, {}, {} },
  };

  for (const auto& row : rows)
  {
    DeletionLog log(row.enqueued);
    SharedMessageQueue queue(row.capacity);
    EXPECT_TRUE(queue.IsFifoPolicy());

    if (row.lifo)
    {
      queue.SetLifoPolicy();
      EXPECT_TRUE(queue.IsLifoPolicy());
      EXPECT_FALSE(queue.IsFifoPolicy());
    }

    for (size_t i = 0; i < row.enqueued; i++)
    {
      queue.Enqueue(new Tracked(log, i));
    }

    const size_t expectedSize = row.enqueued - row.deleted.size();
    EXPECT_EQ(expectedSize, queue.GetSize()) << row.name;

    // Checked before draining, so a deletion seen here can only come from the capacity limit.
    for (size_t i = 0; i < row.enqueued; i++)
    {
      const bool isDropped = std::find(row.deleted.begin(), row.deleted.end(), i) != row.deleted.end();
      EXPECT_EQ(isDropped ? 1 : 0, log.GetCount(i)) << row.name << " " << i;
    }

    const std::vector<size_t> dequeued = Drain(queue);
    if (!row.dequeued.empty())
    {
      EXPECT_EQ(row.dequeued, dequeued) << row.name;
    }
    else
    {
      EXPECT_EQ(expectedSize, dequeued.size()) << row.name;
    }

    // By now Drain has deleted the survivors, so dropped and drained objects alike must stand at
    // exactly one.
    for (size_t i = 0; i < row.enqueued; i++)
    {
      EXPECT_EQ(1, log.GetCount(i)) << row.name << " " << i;
    }
  }
}

TEST(SharedMessageQueueOrder, PolicyChangeAffectsOnlyLaterEnqueues)
{
  DeletionLog log(4);
  SharedMessageQueue queue;

  queue.Enqueue(new Tracked(log, 0));
  queue.Enqueue(new Tracked(log, 1));
  queue.SetLifoPolicy();
  queue.Enqueue(new Tracked(log, 2));
  queue.SetFifoPolicy();
  queue.Enqueue(new Tracked(log, 3));

  // The policy picks the end at which an object enters: 0 and 1 go to the back, 2 to the front, 3
  // to the back again, which gives 2, 0, 1, 3.
  EXPECT_EQ((std::vector<size_t>{ 2, 0, 1, 3 }), Drain(queue));
}

TEST(SharedMessageQueueOwnership, NullIsAnElement)
{
  DeletionLog log(1);
  SharedMessageQueue queue;

  queue.Enqueue(nullptr);
  queue.Enqueue(new Tracked(log, 0));
  EXPECT_EQ(2u, queue.GetSize());

  // This null is the stored element, as the size falling from 2 to 1 shows. The return value alone
  // can't tell it from an empty queue.
  EXPECT_EQ(nullptr, queue.Dequeue(-1));
  EXPECT_EQ(1u, queue.GetSize());
  EXPECT_EQ((std::vector<size_t>{ 0 }), Drain(queue));
}

TEST(SharedMessageQueueOwnership, DestructionAndClearDeleteEachObjectOnce)
{
  DeletionLog log(6);

  {
    // The inner scope destroys the queue with objects still inside, and a null between them must
    // not disturb the deletion of the others.
    SharedMessageQueue queue;
    queue.Enqueue(new Tracked(log, 0));
    queue.Enqueue(nullptr);
    queue.Enqueue(new Tracked(log, 1));
  }

  EXPECT_EQ(1, log.GetCount(0));
  EXPECT_EQ(1, log.GetCount(1));

  SharedMessageQueue queue;
  queue.Enqueue(new Tracked(log, 2));
  queue.Enqueue(new Tracked(log, 3));
  queue.Clear();
  EXPECT_EQ(0u, queue.GetSize());
  EXPECT_EQ(1, log.GetCount(2));
  EXPECT_EQ(1, log.GetCount(3));

  // Clearing an already empty queue must leave it usable for the enqueue that follows.
  queue.Clear();
  queue.Enqueue(new Tracked(log, 4));
  std::unique_ptr<IDynamicObject> taken(queue.Dequeue(-1));
  EXPECT_EQ(0, log.GetCount(4));   // the caller owns it now
  taken.reset();
  EXPECT_EQ(1, log.GetCount(4));
}

TEST(SharedMessageQueueOwnership, DeletedObjectsMayUseTheQueue)
{
  // No queue size is negative, so -1 shows that no watcher has been deleted yet.
  std::atomic<int> sizeSeen(-1);

  SharedMessageQueue bounded(1);
  bounded.Enqueue(new QueueWatcher(bounded, sizeSeen));
  bounded.Enqueue(nullptr);
  bounded.Enqueue(nullptr);   // drops the watcher
  // Capacity 1 keeps two elements, so the third enqueue pushes the watcher out. It sees 2 because
  // it has already left the queue when its destructor runs.
  EXPECT_EQ(2, sizeSeen);

  SharedMessageQueue queue;
  queue.Enqueue(new QueueWatcher(queue, sizeSeen));
  queue.Clear();
  EXPECT_EQ(0, sizeSeen);
}

TEST(SharedMessageQueueTimeouts, EmptyQueue)
{
  SharedMessageQueue queue;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, queue.Dequeue(10));
  // Just the lower bound is checked, since a loaded machine may return much later than asked.
  EXPECT_GE(MillisecondsSince(start), 10.0);

  EXPECT_EQ(nullptr, queue.Dequeue(-1));
  EXPECT_EQ(nullptr, queue.Dequeue(-1000));

  EXPECT_TRUE(queue.WaitEmpty(0));
  EXPECT_TRUE(queue.WaitEmpty(-1));
  EXPECT_TRUE(queue.WaitEmpty(10));
}

TEST(SharedMessageQueueTimeouts, UndrainedQueue)
{
  DeletionLog log(1);
  SharedMessageQueue queue;
  queue.Enqueue(new Tracked(log, 0));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.WaitEmpty(50));
  EXPECT_GE(MillisecondsSince(start), 50.0);

  // A negative time-out makes WaitEmpty a plain test for emptiness, and the object stays in the
  // queue.
  EXPECT_FALSE(queue.WaitEmpty(-1));
  EXPECT_EQ(1u, queue.GetSize());
}

TEST(SharedMessageQueueTimeouts, UnlimitedDequeueWaitsForAProducer)
{
  DeletionLog log(1);
  SharedMessageQueue queue;
  std::atomic<bool> enqueued(false);

  std::thread producer([&]()
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before the enqueue, so a consumer that receives the object must also see the flag. Set
    // afterwards, the check below could fail by chance.
    enqueued = true;
    queue.Enqueue(new Tracked(log, 0));
  });

  std::unique_ptr<IDynamicObject> object(queue.Dequeue(0));
  EXPECT_TRUE(enqueued);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(0u, dynamic_cast<Tracked&>(*object).GetId());

  producer.join();
}

TEST(SharedMessageQueueTimeouts, WaitEmptyEndsWhenDrained)
{
  DeletionLog log(2);
  SharedMessageQueue queue;
  queue.Enqueue(new Tracked(log, 0));
  queue.Enqueue(new Tracked(log, 1));

  std::thread consumer([&]()
  {
    // The first removal leaves one object and Clear takes the last, so the unlimited wait has to
    // end through Clear.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete queue.Dequeue(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.Clear();
  });

  EXPECT_TRUE(queue.WaitEmpty(0));
  consumer.join();

  queue.Enqueue(new Tracked(log, 0));
  std::thread second([&]() { delete queue.Dequeue(-1); });
  EXPECT_TRUE(queue.WaitEmpty(10000));
  second.join();
}

TEST(SharedMessageQueueTimeouts, ADequeueThatEmptiesTheQueueWakesWaitEmptyAtOnce)
{
  // Without the dequeue's notification the wait still ends true, but only at
  // its deadline. 60 s against 20 s: a generous margin for a loaded machine
  // (the wake-up takes microseconds), far from the deadline.
  const int deadlineMilliseconds = 60000;
  const double promptMilliseconds = 20000;

  DeletionLog log(2);
  SharedMessageQueue queue;
  queue.Enqueue(new Tracked(log, 0));
  queue.Enqueue(new Tracked(log, 1));

  // The pause lets the waiter block first; the first dequeue leaves one
  // object, which must not end the wait.
  std::thread consumer([&]()
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    delete queue.Dequeue(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    delete queue.Dequeue(-1);
  });

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(queue.WaitEmpty(deadlineMilliseconds));
  const double waited = MillisecondsSince(start);
  // Read before the join, so it tells the size at the moment the wait ended and not after the
  // consumer has finished.
  const size_t left = queue.GetSize();
  consumer.join();

  EXPECT_EQ(0u, left);
  EXPECT_LT(waited, promptMilliseconds);
}

TEST(SharedMessageQueueContention, BorrowersOfAPool)
{
  // As a connection pool: every thread borrows an object, holds it briefly
  // and gives it back; an object is never held by two threads at once.
  const size_t poolSize = 4;
  const int threadsCount = 16;
  const int borrowsPerThread = 300;

  DeletionLog log(poolSize);
  // One counter per object, raised while a thread holds it. Two simultaneous holders would bring
  // it to 2.
  std::unique_ptr<std::atomic<int>[]> holders(new std::atomic<int>[poolSize]);

  {
    SharedMessageQueue pool;
    for (size_t i = 0; i < poolSize; i++)
    {
      holders[i] = 0;
      pool.Enqueue(new Tracked(log, i));
    }

    std::atomic<int> timeouts(0);
    std::atomic<int> borrows(0);
    std::vector<std::thread> threads;

    for (int t = 0; t < threadsCount; t++)
    {
      threads.emplace_back([&]()
      {
        for (int i = 0; i < borrowsPerThread; i++)
        {
          IDynamicObject* object = nullptr;
          while (object == nullptr)
          {
            // With 16 threads for 4 objects, time-outs are normal here, so the thread just tries
            // again.
            object = pool.Dequeue(100);
            if (object == nullptr)
            {
              timeouts++;
            }
          }

          const size_t id = dynamic_cast<Tracked&>(*object).GetId();
          EXPECT_EQ(1, ++holders[id]);
          // Gives other threads a chance to run while the object is held, which makes a double
          // loan more likely to show.
          std::this_thread::yield();
          // Must come before the object goes back. Otherwise the next borrower could count itself
          // as a second holder.
          holders[id]--;
          borrows++;

          pool.Enqueue(object);
        }
      });
    }

    for (std::thread& thread : threads)
    {
      thread.join();
    }

    EXPECT_EQ(threadsCount * borrowsPerThread, borrows);
    EXPECT_EQ(poolSize, pool.GetSize());

    for (size_t i = 0; i < poolSize; i++)
    {
      EXPECT_EQ(0, log.GetCount(i));
    }
  }

  for (size_t i = 0; i < poolSize; i++)
  {
    EXPECT_EQ(1, log.GetCount(i)) << i;
  }
}

TEST(SharedMessageQueueContention, NoWakeUpIsLost)
{
  // Consumers outnumber the objects at first and wait without a short
  // time-out; each enqueue must wake one of them. A lost wake-up shows as a
  // consumer that gets nothing within ten seconds.
  const int producersCount = 4;
  const int consumersCount = 8;
  const int perProducer = 500;
  const size_t total = producersCount * perProducer;

  DeletionLog log(total);
  SharedMessageQueue queue;
  std::atomic<int> received(0);
  std::atomic<int> missing(0);

  std::vector<std::thread> consumers;
  for (int c = 0; c < consumersCount; c++)
  {
    consumers.emplace_back([&]()
    {
      // 2000 objects over 8 consumers make 250 each. The total must stay divisible by the number
      // of consumers, or some objects would remain in the queue.
      for (int i = 0; i < static_cast<int>(total) / consumersCount; i++)
      {
        std::unique_ptr<IDynamicObject> object(queue.Dequeue(10000));
        if (object)
        {
          received++;
        }
        else
        {
          missing++;
        }
      }
    });
  }

  std::vector<std::thread> producers;
  for (int p = 0; p < producersCount; p++)
  {
    producers.emplace_back([&, p]()
    {
      for (int i = 0; i < perProducer; i++)
      {
        // Gives each object its own id across producers: producer 2 at step 10 uses 2 * 500 + 10 =
        // 1010.
        queue.Enqueue(new Tracked(log, static_cast<size_t>(p * perProducer + i)));
        // The short pauses let the consumers empty the queue and block again, so that wake-ups are
        // needed throughout the run.
        if (i % 50 == 0)
        {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }

  for (std::thread& thread : producers)
  {
    thread.join();
  }

  for (std::thread& thread : consumers)
  {
    thread.join();
  }

  EXPECT_EQ(0, missing);
  EXPECT_EQ(static_cast<int>(total), received);
  EXPECT_EQ(0u, queue.GetSize());

  for (size_t i = 0; i < total; i++)
  {
    EXPECT_EQ(1, log.GetCount(i)) << i;
  }
}

TEST(SharedMessageQueueContention, ClearRacesWithBorrowers)
{
  // Objects are deleted exactly once whether a borrower or Clear gets them.
  const size_t total = 2000;
  DeletionLog log(total);
  SharedMessageQueue queue;
  std::atomic<bool> done(false);

  std::vector<std::thread> threads;
  threads.emplace_back([&]()
  {
    for (size_t i = 0; i < total; i++)
    {
      queue.Enqueue(new Tracked(log, i));
    }
    // Set after the last enqueue, so once a borrower sees it, the queue can only shrink.
    done = true;
  });

  for (int t = 0; t < 3; t++)
  {
    threads.emplace_back([&]()
    {
      while (!done || queue.GetSize() > 0)
      {
        // The wait may time out with null, because Clear or another borrower was faster, and
        // deleting null does nothing.
        delete queue.Dequeue(1);
      }
    });
  }

  threads.emplace_back([&]()
  {
    while (!done)
    {
      queue.Clear();
      std::this_thread::yield();
    }
  });

  for (std::thread& thread : threads)
  {
    thread.join();
  }

  queue.Clear();

  for (size_t i = 0; i < total; i++)
  {
    EXPECT_EQ(1, log.GetCount(i)) << i;
  }
}
