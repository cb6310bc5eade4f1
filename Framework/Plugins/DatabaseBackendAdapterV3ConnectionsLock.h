// DatabaseBackendAdapterV3::ConnectionsLock: the reader/writer lock of the
// connection pool.
//
// Every borrowed connection holds the shared side, Open and Close the
// exclusive side. A host transaction may move between host threads, so each
// side may be released by another thread than the one that took it (which a
// standard or Boost shared mutex does not allow). A waiting exclusive side
// stops new shared holders, so Open and Close are not starved by a steady flow
// of transactions.
//
// Usable with std::unique_lock and std::shared_lock. Thread-safe.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV3.h"

#include <condition_variable>
#include <mutex>

namespace VelmoraDatabases
{
  class DatabaseBackendAdapterV3::ConnectionsLock
  {
  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned int sharedHolders_;
    unsigned int waitingExclusive_;
    bool exclusive_;

  public:
    ConnectionsLock();

    ConnectionsLock(const ConnectionsLock&) = delete;
    ConnectionsLock& operator=(const ConnectionsLock&) = delete;

    // Waits while the exclusive side is held or wanted.
    void lock_shared();

    void unlock_shared();

    // Waits until no side is held.
    void lock();

    void unlock();
  };
}
