/*
 * Two counters and a flag under one mutex decide who may enter; no owner thread is recorded, so
 * another thread may release.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV3ConnectionsLock.h"

namespace VelmoraDatabases
{
  DatabaseBackendAdapterV3::ConnectionsLock::ConnectionsLock() :
    sharedHolders_(0),
    waitingExclusive_(0),
    exclusive_(false)
  {
  }


  void DatabaseBackendAdapterV3::ConnectionsLock::lock_shared()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !exclusive_ && waitingExclusive_ == 0; });
    sharedHolders_++;
  }


  void DatabaseBackendAdapterV3::ConnectionsLock::unlock_shared()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sharedHolders_--;
    // Only the last shared release can end an exclusive wait.
    if (sharedHolders_ == 0)
    {
      changed_.notify_all();
    }
  }


  void DatabaseBackendAdapterV3::ConnectionsLock::lock()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before waiting, so lock_shared already turns newcomers away while the present
    // holders drain.
    waitingExclusive_++;
    changed_.wait(lock, [this] { return !exclusive_ && sharedHolders_ == 0; });
    waitingExclusive_--;
    exclusive_ = true;
  }


  void DatabaseBackendAdapterV3::ConnectionsLock::unlock()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exclusive_ = false;
    changed_.notify_all();
  }
}
