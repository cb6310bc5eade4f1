/*
 * Calls a plug-in's database-level callbacks through the host's own copy of its table and hands
 * back the plug-in's codes unchanged. The calls go through Get, which turns a null entry into
 * std::logic_error before the plug-in is reached. The open and destructed flags only record what
 * was called; nothing here checks them, so the order of calls is up to the caller. RunTransaction
 * builds on StartTransaction and repeats the work when it cannot be serialized.
 */
#include "Tests/Host/StandInDatabaseV3.h"

#include "Tests/Host/RetryPause.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace OdbcIndexTests
{
  namespace
  {
    const int32_t kCannotSerialize = VelmoraPluginErrorCode_DatabaseCannotSerialize;
  }

  StandInDatabaseV3::StandInDatabaseV3(const DatabaseBackendTableV3& table,
                                       uint32_t backendSize,
                                       uint32_t maxDatabaseRetries,
                                       void* database) :
    table_(table),
    backendSize_(backendSize),
    maxDatabaseRetries_(maxDatabaseRetries),
    database_(database),
    isOpen_(false),
    isDestructed_(false),
    retries_(0),
    pausesBeforeRetry_(false)
  {
  }

  std::vector<size_t> StandInDatabaseV3::GetMissingEntries() const
  {
    // The table is a plain array of function pointers: entry n at 8 * n.
    typedef void (*AnyEntry)();
    const size_t count = sizeof(DatabaseBackendTableV3) / sizeof(AnyEntry);
    // The division above rounds down, so a size that is no multiple of the pointer size would lose
    // its tail.
    static_assert(sizeof(DatabaseBackendTableV3) == count * sizeof(AnyEntry), "a table of pointers only");

    AnyEntry entries[count];
    static_assert(sizeof(entries) == sizeof(table_), "same size as the table");
    std::memcpy(entries, &table_, sizeof(entries));

    std::vector<size_t> missing;
    for (size_t i = 0; i < count; i++)
    {
      if (entries[i] == nullptr)
      {
        missing.push_back(i);
      }
    }
    return missing;
  }

  template <typename Entry>
  Entry StandInDatabaseV3::Get(Entry entry, const char* name) const
  {
    if (entry == nullptr)
    {
      throw std::logic_error(std::string("the plug-in registered no callback ") + name);
    }
    return entry;
  }

  int32_t StandInDatabaseV3::Open()
  {
    const int32_t code = Get(table_.open, "open")(database_);
    if (code == 0)
    {
      isOpen_ = true;
    }
    return code;
  }

  int32_t StandInDatabaseV3::Close()
  {
    const int32_t code = Get(table_.close, "close")(database_);
    // Cleared whatever the code, so that StandInHost::Shutdown does not close a second time.
    isOpen_ = false;
    return code;
  }

  int32_t StandInDatabaseV3::DestructDatabase()
  {
    const int32_t code = Get(table_.destructDatabase, "destructDatabase")(database_);
    isOpen_ = false;
    isDestructed_ = true;
    return code;
  }

  int32_t StandInDatabaseV3::GetDatabaseVersion(uint32_t& version)
  {
    return Get(table_.getDatabaseVersion, "getDatabaseVersion")(database_, &version);
  }

  int32_t StandInDatabaseV3::HasRevisionsSupport(bool& supported)
  {
    // The byte is preset from the caller's value: if the callback writes nothing, supported stays
    // as it was. Any nonzero byte, such as 2, reads as true.
    uint8_t flag = supported ? 1 : 0;
    const int32_t code = Get(table_.hasRevisionsSupport, "hasRevisionsSupport")(database_, &flag);
    supported = (flag != 0);
    return code;
  }

  int32_t StandInDatabaseV3::UpgradeDatabase(uint32_t targetVersion, _VelmoraPluginStorageArea_t* storageArea)
  {
    return Get(table_.upgradeDatabase, "upgradeDatabase")(database_, storageArea, targetVersion);
  }

  int32_t StandInDatabaseV3::StartTransaction(std::unique_ptr<StandInTransactionV3>& transaction,
                                              VelmoraPluginDatabaseTransactionType type)
  {
    // Emptied first, so that a failure or a throw below cannot leave the caller with an old
    // transaction.
    transaction.reset();

    _VelmoraPluginDatabaseTransaction_t* handle = nullptr;
    const int32_t code = Get(table_.startTransaction, "startTransaction")(database_, &handle, type);
    if (code == 0)
    {
      if (handle == nullptr)
      {
        throw std::logic_error("the plug-in started a transaction without a handle");
      }
      transaction.reset(new StandInTransactionV3(table_, handle));
    }
    return code;
  }

  // The body can run more than once, so it must bear repeating. With maxDatabaseRetries_ 2 and a
  // 42 each time, attempts 0, 1 and 2 run, retries_ grows by 2 and 42 is returned; with 0 the work
  // runs once.
  int32_t StandInDatabaseV3::RunTransaction(VelmoraPluginDatabaseTransactionType type, const TransactionBody& body)
  {
    for (uint32_t attempt = 0;; attempt++)
    {
      std::unique_ptr<StandInTransactionV3> transaction;
      int32_t code = StartTransaction(transaction, type);

      if (code == 0)
      {
        code = body(*transaction);
        if (code == 0)
        {
          code = transaction->Commit();
        }

        // Covers a failed body and a failed commit alike; code keeps that failure, which decides
        // below on a new attempt.
        if (code != 0)
        {
          transaction->Rollback();
        }

        transaction->DestructTransaction();
      }

      if (code != kCannotSerialize || attempt >= maxDatabaseRetries_)
      {
        return code;
      }

      retries_++;
      if (pausesBeforeRetry_)
      {
        // One object per thread, seeded when that thread first pauses, so concurrent retries share
        // no pause state.
        thread_local RetryPause pause(std::random_device{}());
        pause.Wait(attempt);
      }
    }
  }
}
