// Registration, and entries 12-21 of the table: the database and the end of
// a transaction.

#include "Framework/Plugins/DatabaseBackendAdapterV3.h"

#include "Framework/Plugins/DatabaseBackendAdapterV3Adapter.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3IndexCallbacks.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3Transaction.h"
#include "Framework/Plugins/DatabaseBackendV3Table.h"
#include "Framework/Plugins/HostCallback.h"
#include "Framework/Plugins/IndexBackend.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    typedef DatabaseBackendAdapterV3::Adapter Adapter;
    typedef DatabaseBackendAdapterV3::Transaction Transaction;

    // True from a successful registration until the host destroys the
    // database; only registration, destruction and finalisation touch it.
    std::atomic<bool> isBackendInUse_(false);


    // ---- Entries 12-18: the database. "database" is the adapter.

    template <typename Body>
    VelmoraPluginErrorCode RunDatabaseCallback(void* database,
                                               const Body& body)
    {
      return RunHostCallback(static_cast<Adapter*>(database), body);
    }

    VelmoraPluginErrorCode Open(void* database)
    {
      return RunDatabaseCallback(database, [](Adapter& adapter) { adapter.OpenConnections(); });
    }

    // Closes the connections but leaves the adapter alive; the host still has to call
    // DestructDatabase to free it.
    VelmoraPluginErrorCode Close(void* database)
    {
      return RunDatabaseCallback(database, [](Adapter& adapter) { adapter.CloseConnections(); });
    }

    // Called by the host when no transaction is left; takes no lock. Not run
    // through the preamble of HostCallback.h: a null adapter answers -1, and
    // nothing here raises, so there is no handler.
    VelmoraPluginErrorCode DestructDatabase(void* database)
    {
      // A null pointer gives InternalError here, unlike in the other callbacks, which return
      // NullPointer.
      if (database == nullptr)
      {
        return VelmoraPluginErrorCode_InternalError;
      }

      Adapter* adapter = static_cast<Adapter*>(database);
      // Reads and resets the mark in one atomic step. If it was already false, no registration was
      // recorded for this adapter; that is logged, and the adapter is freed all the same. The log
      // comes before the delete because the context is read from the adapter.
      if (!isBackendInUse_.exchange(false))
      {
        LogErrorToHost(adapter->GetContext(), "More than one index backend was registered, internal error");
      }

      // Destroys the connections, the pool and the back-end. The mark has been reset by now, so a
      // new Register can be accepted afterwards.
      delete adapter;
      return VelmoraPluginErrorCode_Success;
    }

    // Entries 15-17 borrow a connection for the call; their out-arguments
    // are checked first.
    VelmoraPluginErrorCode GetDatabaseVersion(void* database,
                                              uint32_t* target)
    {
      return RunDatabaseCallback(database, [=](Adapter& adapter)
      {
        OnLentConnection(adapter, target, [](IndexBackend& backend, DatabaseManager& manager, uint32_t& version)
        {
          version = backend.GetDatabaseVersion(manager);
        });
      });
    }

    // The borrowed connection is not used: the call waits as a transaction would.
    VelmoraPluginErrorCode HasRevisionsSupport(void* database,
                                               uint8_t* target)
    {
      return RunDatabaseCallback(database, [=](Adapter& adapter)
      {
        OnLentConnection(adapter, target, [](IndexBackend& backend, DatabaseManager&, uint8_t& supported)
        {
          supported = backend.HasRevisionsSupport() ? 1 : 0;
        });
      });
    }

    VelmoraPluginErrorCode UpgradeDatabase(void* database,
                                           _VelmoraPluginStorageArea_t* storageArea,
                                           uint32_t targetVersion)
    {
      return RunDatabaseCallback(database, [=](Adapter& adapter)
      {
        OnLentConnection(adapter, [=](IndexBackend& backend, DatabaseManager& manager)
        {
          backend.UpgradeDatabase(manager, targetVersion, storageArea);
        });
      });
    }

    VelmoraPluginErrorCode StartTransaction(void* database,
                                            _VelmoraPluginDatabaseTransaction_t** target,
                                            VelmoraPluginDatabaseTransactionType type)
    {
      return RunDatabaseCallback(database, [=](Adapter& adapter)
      {
        _VelmoraPluginDatabaseTransaction_t*& handle = Required(target);

        std::unique_ptr<Transaction> transaction(new Transaction(adapter));

        // Checked once the connection is held, as the host expects.
        switch (type)
        {
          case VelmoraPluginDatabaseTransactionType_ReadOnly:
            transaction->Start(TransactionType_ReadOnly);
            break;

          case VelmoraPluginDatabaseTransactionType_ReadWrite:
            transaction->Start(TransactionType_ReadWrite);
            break;

          default:
            throw VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
        }

        handle = transaction.release()->ToHandle();
      });
    }


    // ---- Entries 19-21: the end of a transaction

    // Not run through the preamble either: it checks its handle alone (null
    // answers 35) and raises nothing.
    VelmoraPluginErrorCode DestructTransaction(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      if (handle == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      delete Transaction::FromHandle(handle);
      return VelmoraPluginErrorCode_Success;
    }

    VelmoraPluginErrorCode Rollback(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return RunHostCallback(Transaction::FromHandle(handle), [](Transaction& transaction) { transaction.Rollback(); });
    }

    VelmoraPluginErrorCode Commit(_VelmoraPluginDatabaseTransaction_t* handle,
                                  int64_t /* fileSizeDelta */)
    {
      return RunHostCallback(Transaction::FromHandle(handle), [](Transaction& transaction) { transaction.Commit(); });
    }


    void FillTable(DatabaseBackendTableV3& table)
    {
      std::memset(&table, 0, sizeof(table));

      FillReadBackEntries<Transaction>(table);

      table.open = Open;
      table.close = Close;
      table.destructDatabase = DestructDatabase;
      table.getDatabaseVersion = GetDatabaseVersion;
      table.hasRevisionsSupport = HasRevisionsSupport;
      table.upgradeDatabase = UpgradeDatabase;
      table.startTransaction = StartTransaction;

      table.destructTransaction = DestructTransaction;
      table.rollback = Rollback;
      table.commit = Commit;

      FillIndexCallbacksV3(table);
    }
  }


  void DatabaseBackendAdapterV3::Register(IndexBackend* backend,
                                          size_t countConnections,
                                          uint32_t maxDatabaseRetries)
  {
    std::unique_ptr<IndexBackend> owned(backend);

    if (isBackendInUse_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    if (owned.get() == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    DatabaseBackendTableV3 table;
    FillTable(table);

    _VelmoraPluginContext_t* context = owned->GetContext();
    std::unique_ptr<Adapter> adapter(new Adapter(owned.release(), countConnections));

    // Installed before the host is called: once the host holds the adapter,
    // nothing may fail any more.
    std::unique_ptr<Factory> factory(new Factory);
    adapter->GetBackend().SetOutputFactory(factory.get());
    factory.release();

    if (RegisterDatabaseBackendV3(context, table, sizeof(table), maxDatabaseRetries, adapter.get()) != 0)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError, "Unable to register the database backend", true);
    }

    adapter.release();   // the host's until DestructDatabase
    isBackendInUse_ = true;
  }


  void DatabaseBackendAdapterV3::Finalize()
  {
    // Only reports and frees nothing: the adapter belongs to the host, and no pointer to it is
    // kept on this side. For the same reason there is no context at hand for a host log, and the
    // message goes to the standard error stream.
    if (isBackendInUse_)
    {
      std::cerr << "The Velmora core has not destructed the index backend, internal error" << std::endl;
    }
  }
}
