// The database that a plug-in registered with the stand-in host through the
// version-3 interface: the host's copy of the callback table, the plug-in's
// database pointer and the retry count, with typed calls of the
// database-level entries (12-18).
//
// Thread-safe: the table is copied once at registration and only read, so any
// number of host threads may start and run transactions at once.
#pragma once

#include "Tests/Host/StandInTransactionV3.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace OdbcIndexTests
{
  class StandInDatabaseV3
  {
  public:
    // The work of one transaction; returns 0 or the first failing code.
    typedef std::function<int32_t(StandInTransactionV3& transaction)> TransactionBody;

    // "table" holds the first backendSize bytes the plug-in registered, the
    // rest zero.
    StandInDatabaseV3(const DatabaseBackendTableV3& table,
                      uint32_t backendSize,
                      uint32_t maxDatabaseRetries,
                      void* database);

    StandInDatabaseV3(const StandInDatabaseV3&) = delete;
    StandInDatabaseV3& operator=(const StandInDatabaseV3&) = delete;

    const DatabaseBackendTableV3& GetTable() const
    {
      return table_;
    }

    // What the plug-in put in its registration record.
    uint32_t GetBackendSize() const
    {
      return backendSize_;
    }

    uint32_t GetMaxDatabaseRetries() const
    {
      return maxDatabaseRetries_;
    }

    void* GetDatabase() const
    {
      return database_;
    }

    // Indices of the entries that the plug-in left null.
    std::vector<size_t> GetMissingEntries() const;

    // ---- Database-level callbacks (entries 12-17)

    int32_t Open();

    int32_t Close();

    int32_t DestructDatabase();

    int32_t GetDatabaseVersion(uint32_t& version);

    int32_t HasRevisionsSupport(bool& supported);

    int32_t UpgradeDatabase(uint32_t targetVersion, _VelmoraPluginStorageArea_t* storageArea = nullptr);

    // Whether Open succeeded and neither Close nor DestructDatabase was called
    // since; whether DestructDatabase was called.
    bool IsOpen() const
    {
      return isOpen_;
    }

    bool IsDestructed() const
    {
      return isDestructed_;
    }

    // ---- Transactions (entry 18)

    // On 0, "transaction" holds the new transaction; otherwise it is left
    // empty. Any type number may be passed, to see the plug-in refuse it.
    int32_t StartTransaction(std::unique_ptr<StandInTransactionV3>& transaction,
                             VelmoraPluginDatabaseTransactionType type);

    // What the host does with one unit of work: start a transaction, run the
    // body, commit; on any failure roll back; destruct the transaction. A
    // failure with 42 (at any of these steps) starts it all over, up to
    // GetMaxDatabaseRetries() times. Returns the last code.
    int32_t RunTransaction(VelmoraPluginDatabaseTransactionType type, const TransactionBody& body);

    // Transactions started over by RunTransaction, over every thread.
    uint64_t CountRetries() const
    {
      return retries_.load();
    }

    // Whether RunTransaction waits a RetryPause before each new attempt
    // (default: it starts again at once).
    void SetPauseBeforeRetry(bool pauses)
    {
      pausesBeforeRetry_ = pauses;
    }

  private:
    template <typename Entry>
    Entry Get(Entry entry, const char* name) const;

    DatabaseBackendTableV3 table_;
    uint32_t backendSize_;
    uint32_t maxDatabaseRetries_;
    void* database_;
    std::atomic<bool> isOpen_;
    std::atomic<bool> isDestructed_;
    std::atomic<uint64_t> retries_;
    std::atomic<bool> pausesBeforeRetry_;
  };
}
