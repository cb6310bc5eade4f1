#include "Framework/Plugins/DatabaseBackendAdapterV3.h"

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Plugins/CallbackExceptions.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3ConnectionsLock.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"
#include "Framework/Plugins/IndexBackend.h"
#include "Sdk/DatabaseBackendV3.h"
#include "Search/DatabaseConstraint.h"
#include "VelmoraFramework/Sources/IDynamicObject.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/SharedMessageQueue.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    // True from a successful registration until the host destroys the
    // database; only registration, destruction and finalisation touch it.
    std::atomic<bool> isBackendInUse_(false);

    // How long one wait for a free connection lasts; a borrower waits as
    // long as every connection is lent.
    const int POOL_WAIT_MILLISECONDS = 100;

    // An argument the host must give: null is ErrorCode_NullPointer.
    template <typename T>
    T& Required(T* pointer)
    {
      if (pointer == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_NullPointer);
      }
      return *pointer;
    }

    uint8_t ToFlag(bool value)
    {
      return value ? 1 : 0;
    }
  }


  // ---------------------------------------------------------------------------
  // The adapter: the back-end, the connections and their pool

  class DatabaseBackendAdapterV3::Adapter : public boost::noncopyable
  {
  public:
    // An idle connection in the pool; the pool owns the reference, not the
    // manager.
    class ManagerReference : public Velmora::IDynamicObject
    {
    private:
      DatabaseManager* manager_;

    public:
      explicit ManagerReference(DatabaseManager& manager) :
        manager_(&manager)
      {
      }

      DatabaseManager& GetManager() const
      {
        return *manager_;
      }
    };

    // One borrowed connection, held from construction to destruction with
    // the shared side of the lock. Either may happen on any thread.
    class DatabaseAccessor : public boost::noncopyable
    {
    private:
      std::shared_lock<ConnectionsLock> lock_;   // released last
      Adapter& adapter_;
      DatabaseManager* manager_;

    public:
      // Waits for a free connection without limit. ErrorCode_BadSequenceOfCalls
      // while the database was never opened: no connection would ever come.
      explicit DatabaseAccessor(Adapter& adapter) :
        lock_(adapter.connectionsMutex_),
        adapter_(adapter),
        manager_(nullptr)
      {
        if (adapter.connections_.empty())
        {
          throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }

        std::unique_ptr<Velmora::IDynamicObject> item;
        while (item.get() == nullptr)
        {
          item.reset(adapter.availableConnections_.Dequeue(POOL_WAIT_MILLISECONDS));
        }

        manager_ = &dynamic_cast<ManagerReference&>(*item).GetManager();
      }

      // Back at the end of the queue, so the connection idle longest is lent next.
      ~DatabaseAccessor()
      {
        adapter_.availableConnections_.Enqueue(new ManagerReference(*manager_));
      }

      DatabaseManager& GetManager() const
      {
        return *manager_;
      }
    };

  private:
    std::unique_ptr<IndexBackend> backend_;
    _VelmoraPluginContext_t* context_;
    ConnectionsLock connectionsMutex_;
    size_t countConnections_;
    std::vector<std::unique_ptr<DatabaseManager>> connections_;   // creation order; empty until Open
    Velmora::SharedMessageQueue availableConnections_;            // FIFO, unbounded

  public:
    // Owns the back-end from the first line: a refusal destroys it.
    Adapter(IndexBackend* backend,
            size_t countConnections) :
      backend_(backend),
      context_(backend == nullptr ? nullptr : backend->GetContext()),
      countConnections_(countConnections),
      availableConnections_(0)
    {
      if (backend == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_NullPointer);
      }

      if (countConnections == 0)
      {
        throw VelmoraException(Velmora::ErrorCode_ParameterOutOfRange,
                               "There must be a non-zero number of connections to the database", true);
      }
    }

    ~Adapter()
    {
      // The managers close their connections before the pool, the lock and
      // the back-end go.
      connections_.clear();
      availableConnections_.Clear();
    }

    IndexBackend& GetBackend() const
    {
      return *backend_;
    }

    _VelmoraPluginContext_t* GetContext() const
    {
      return context_;
    }

    void OpenConnections()
    {
      std::unique_lock<ConnectionsLock> lock(connectionsMutex_);

      if (!connections_.empty())
      {
        throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
      }

      // Built aside: a failure destroys every manager made so far, and the
      // host may try to open again.
      std::vector<std::unique_ptr<DatabaseManager>> connections;
      connections.reserve(countConnections_);

      for (size_t i = 0; i < countConnections_; i++)
      {
        std::unique_ptr<IDatabaseFactory> factory(backend_->CreateDatabaseFactory());
        std::unique_ptr<DatabaseManager> manager(new DatabaseManager(factory.get()));
        factory.release();

        manager->GetDatabase();

        if (i == 0)
        {
          // Schema version check and schema creation, once.
          backend_->ConfigureDatabase(*manager);
        }

        connections.push_back(std::move(manager));
      }

      connections_ = std::move(connections);

      for (const std::unique_ptr<DatabaseManager>& manager : connections_)
      {
        availableConnections_.Enqueue(new ManagerReference(*manager));
      }
    }

    // The managers stay in the pool: a later transaction reconnects.
    void CloseConnections()
    {
      std::unique_lock<ConnectionsLock> lock(connectionsMutex_);

      if (connections_.size() != countConnections_)
      {
        throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
      }

      if (availableConnections_.GetSize() != countConnections_)
      {
        throw VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                               "Some connections are still in use, bug in the Velmora core", true);
      }

      for (const std::unique_ptr<DatabaseManager>& manager : connections_)
      {
        manager->Close();
      }
    }
  };


  // ---------------------------------------------------------------------------
  // One host transaction: a borrowed connection and an answer buffer

  class DatabaseBackendAdapterV3::Transaction : public boost::noncopyable
  {
  private:
    Adapter& adapter_;
    std::unique_ptr<Adapter::DatabaseAccessor> accessor_;
    std::unique_ptr<Output> output_;
    bool isDatabaseTransactionOpen_;   // started, and neither committed nor rolled back

    // A connection goes back to the pool with no transaction open: otherwise
    // the next borrower could not start one and the database would keep the
    // locks.
    void RollbackLeftOpenTransaction()
    {
      if (!isDatabaseTransactionOpen_)
      {
        return;
      }

      isDatabaseTransactionOpen_ = false;
      DatabaseManager& manager = accessor_->GetManager();

      try
      {
        manager.RollbackTransaction();
        LOG(WARNING) << "The Velmora core has destroyed a transaction that was neither committed "
                     << "nor rolled back: it has been rolled back";
        return;
      }
      catch (const VelmoraException& e)
      {
        if (e.GetErrorCode() == Velmora::ErrorCode_BadSequenceOfCalls)
        {
          return;   // a failed statement or commit had already ended it
        }
      }
      catch (...)
      {
      }

      LOG(WARNING) << "The Velmora core has destroyed a transaction that was neither committed "
                   << "nor rolled back, and it cannot be rolled back: closing its connection";
      try
      {
        manager.Close();
      }
      catch (...)
      {
      }
    }

  public:
    // Borrows a connection (may wait).
    explicit Transaction(Adapter& adapter) :
      adapter_(adapter),
      accessor_(new Adapter::DatabaseAccessor(adapter)),
      output_(new Output),
      isDatabaseTransactionOpen_(false)
    {
    }

    ~Transaction()
    {
      RollbackLeftOpenTransaction();
      output_.reset();
      accessor_.reset();
    }

    IndexBackend& GetBackend() const
    {
      return adapter_.GetBackend();
    }

    _VelmoraPluginContext_t* GetContext() const
    {
      return adapter_.GetContext();
    }

    DatabaseManager& GetManager() const
    {
      return accessor_->GetManager();
    }

    Output& GetOutput() const
    {
      return *output_;
    }

    void Start(TransactionType type)
    {
      accessor_->GetManager().StartTransaction(type);
      isDatabaseTransactionOpen_ = true;
    }

    // A failed commit leaves the transaction to be rolled back.
    void Commit()
    {
      output_->Clear();
      accessor_->GetManager().CommitTransaction();
      isDatabaseTransactionOpen_ = false;
    }

    // Ends the transaction whatever the outcome: a failed rollback has
    // closed the connection.
    void Rollback()
    {
      output_->Clear();
      isDatabaseTransactionOpen_ = false;
      accessor_->GetManager().RollbackTransaction();
    }
  };


  class DatabaseBackendAdapterV3::Factory : public IDatabaseBackendOutput::IFactory
  {
  public:
    virtual IDatabaseBackendOutput* CreateOutput() override
    {
      return new Output;
    }
  };


  // ---------------------------------------------------------------------------
  // The callbacks of the table

  namespace
  {
    typedef DatabaseBackendAdapterV3::Adapter Adapter;
    typedef DatabaseBackendAdapterV3::Output Output;
    typedef DatabaseBackendAdapterV3::Transaction Transaction;

    Transaction* ToTransaction(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return reinterpret_cast<Transaction*>(handle);
    }

    // ---- Entries 0-11: read-back. They raise nothing.

    VelmoraPluginErrorCode ReadAnswersCount(_VelmoraPluginDatabaseTransaction_t* handle, uint32_t* target)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswersCount(*target);
    }

    VelmoraPluginErrorCode ReadAnswerAttachment(_VelmoraPluginDatabaseTransaction_t* handle,
                                                VelmoraPluginAttachment* target,
                                                uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerAttachment(*target, index);
    }

    VelmoraPluginErrorCode ReadAnswerChange(_VelmoraPluginDatabaseTransaction_t* handle,
                                            VelmoraPluginChange* target,
                                            uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerChange(*target, index);
    }

    VelmoraPluginErrorCode ReadAnswerDicomTag(_VelmoraPluginDatabaseTransaction_t* handle,
                                              uint16_t* group,
                                              uint16_t* element,
                                              const char** value,
                                              uint32_t index)
    {
      if (handle == nullptr || group == nullptr || element == nullptr || value == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerDicomTag(*group, *element, *value, index);
    }

    VelmoraPluginErrorCode ReadAnswerExportedResource(_VelmoraPluginDatabaseTransaction_t* handle,
                                                      VelmoraPluginExportedResource* target,
                                                      uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerExportedResource(*target, index);
    }

    VelmoraPluginErrorCode ReadAnswerInt32(_VelmoraPluginDatabaseTransaction_t* handle,
                                           int32_t* target,
                                           uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerInt32(*target, index);
    }

    VelmoraPluginErrorCode ReadAnswerInt64(_VelmoraPluginDatabaseTransaction_t* handle,
                                           int64_t* target,
                                           uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerInt64(*target, index);
    }

    VelmoraPluginErrorCode ReadAnswerMatchingResource(_VelmoraPluginDatabaseTransaction_t* handle,
                                                      VelmoraPluginMatchingResource* target,
                                                      uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerMatchingResource(*target, index);
    }

    VelmoraPluginErrorCode ReadAnswerMetadata(_VelmoraPluginDatabaseTransaction_t* handle,
                                              int32_t* metadata,
                                              const char** value,
                                              uint32_t index)
    {
      if (handle == nullptr || metadata == nullptr || value == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerMetadata(*metadata, *value, index);
    }

    VelmoraPluginErrorCode ReadAnswerString(_VelmoraPluginDatabaseTransaction_t* handle,
                                            const char** target,
                                            uint32_t index)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadAnswerString(*target, index);
    }

    VelmoraPluginErrorCode ReadEventsCount(_VelmoraPluginDatabaseTransaction_t* handle, uint32_t* target)
    {
      if (handle == nullptr || target == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadEventsCount(*target);
    }

    VelmoraPluginErrorCode ReadEvent(_VelmoraPluginDatabaseTransaction_t* handle,
                                     VelmoraPluginDatabaseEvent* event,
                                     uint32_t index)
    {
      if (handle == nullptr || event == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      return ToTransaction(handle)->GetOutput().ReadEvent(*event, index);
    }


    // ---- Entries 12-18: database-level callbacks

    // Runs "body" with the adapter and maps its failures.
    template <typename Body>
    VelmoraPluginErrorCode RunDatabaseCallback(void* database, Body body)
    {
      if (database == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      Adapter& adapter = *static_cast<Adapter*>(database);
      try
      {
        body(adapter);
        return VelmoraPluginErrorCode_Success;
      }
      catch (...)
      {
        return TranslateCurrentException(adapter.GetContext());
      }
    }

    VelmoraPluginErrorCode Open(void* database)
    {
      return RunDatabaseCallback(database, [](Adapter& adapter) { adapter.OpenConnections(); });
    }

    VelmoraPluginErrorCode Close(void* database)
    {
      return RunDatabaseCallback(database, [](Adapter& adapter) { adapter.CloseConnections(); });
    }

    // Called by the host when no transaction is left; takes no lock.
    VelmoraPluginErrorCode DestructDatabase(void* database)
    {
      if (database == nullptr)
      {
        return VelmoraPluginErrorCode_InternalError;
      }

      Adapter* adapter = static_cast<Adapter*>(database);
      if (!isBackendInUse_.exchange(false))
      {
        LogErrorToHost(adapter->GetContext(), "More than one index backend was registered, internal error");
      }

      delete adapter;
      return VelmoraPluginErrorCode_Success;
    }

    VelmoraPluginErrorCode GetDatabaseVersion(void* database, uint32_t* target)
    {
      return RunDatabaseCallback(database, [target](Adapter& adapter)
      {
        uint32_t& version = Required(target);
        Adapter::DatabaseAccessor accessor(adapter);
        version = adapter.GetBackend().GetDatabaseVersion(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode HasRevisionsSupport(void* database, uint8_t* target)
    {
      return RunDatabaseCallback(database, [target](Adapter& adapter)
      {
        uint8_t& supported = Required(target);
        Adapter::DatabaseAccessor accessor(adapter);
        supported = ToFlag(adapter.GetBackend().HasRevisionsSupport());
      });
    }

    VelmoraPluginErrorCode UpgradeDatabase(void* database,
                                           _VelmoraPluginStorageArea_t* storageArea,
                                           uint32_t targetVersion)
    {
      return RunDatabaseCallback(database, [=](Adapter& adapter)
      {
        Adapter::DatabaseAccessor accessor(adapter);
        adapter.GetBackend().UpgradeDatabase(accessor.GetManager(), targetVersion, storageArea);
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

        handle = reinterpret_cast<_VelmoraPluginDatabaseTransaction_t*>(transaction.release());
      });
    }


    // ---- Entries 19-21: end of a transaction

    VelmoraPluginErrorCode DestructTransaction(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      if (handle == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      delete ToTransaction(handle);
      return VelmoraPluginErrorCode_Success;
    }

    // Runs "body" on the transaction and maps its failures.
    template <typename Body>
    VelmoraPluginErrorCode RunTransactionCallback(_VelmoraPluginDatabaseTransaction_t* handle, Body body)
    {
      if (handle == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      Transaction& transaction = *ToTransaction(handle);
      try
      {
        body(transaction);
        return VelmoraPluginErrorCode_Success;
      }
      catch (...)
      {
        return TranslateCurrentException(transaction.GetContext());
      }
    }

    VelmoraPluginErrorCode Rollback(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return RunTransactionCallback(handle, [](Transaction& transaction) { transaction.Rollback(); });
    }

    VelmoraPluginErrorCode Commit(_VelmoraPluginDatabaseTransaction_t* handle, int64_t /* fileSizeDelta */)
    {
      return RunTransactionCallback(handle, [](Transaction& transaction) { transaction.Commit(); });
    }


    // ---- Entries 22-65: index callbacks. Each empties the buffer, then runs
    // one back-end operation on the transaction's connection. Out-arguments
    // are checked before the operation runs and written only once it has
    // succeeded: the back-end fills copies, so a failure part-way leaves the
    // host's values as they were.

    template <typename Operation>
    VelmoraPluginErrorCode RunIndexCallback(_VelmoraPluginDatabaseTransaction_t* handle, Operation operation)
    {
      return RunTransactionCallback(handle, [&operation](Transaction& transaction)
      {
        transaction.GetOutput().Clear();
        operation(transaction.GetBackend(), transaction.GetManager(), transaction.GetOutput());
      });
    }

    VelmoraPluginErrorCode AddAttachment(_VelmoraPluginDatabaseTransaction_t* handle,
                                         int64_t id,
                                         const VelmoraPluginAttachment* attachment,
                                         int64_t revision)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.AddAttachment(manager, id, Required(attachment), revision);
      });
    }

    VelmoraPluginErrorCode ClearChanges(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return RunIndexCallback(handle, [](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.ClearChanges(manager);
      });
    }

    VelmoraPluginErrorCode ClearExportedResources(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return RunIndexCallback(handle, [](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.ClearExportedResources(manager);
      });
    }

    VelmoraPluginErrorCode ClearMainDicomTags(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.ClearMainDicomTags(manager, id);
      });
    }

    VelmoraPluginErrorCode CreateInstance(_VelmoraPluginDatabaseTransaction_t* handle,
                                          VelmoraPluginCreateInstanceResult* target,
                                          const char* hashPatient,
                                          const char* hashStudy,
                                          const char* hashSeries,
                                          const char* hashInstance)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        VelmoraPluginCreateInstanceResult& result = Required(target);
        VelmoraPluginCreateInstanceResult created = result;

        if (backend.HasCreateInstance())
        {
          backend.CreateInstance(created, manager, hashPatient, hashStudy, hashSeries, hashInstance);
        }
        else
        {
          backend.CreateInstanceGeneric(created, manager, hashPatient, hashStudy, hashSeries, hashInstance);
        }

        result = created;
      });
    }

    VelmoraPluginErrorCode DeleteAttachment(_VelmoraPluginDatabaseTransaction_t* handle,
                                            int64_t id,
                                            int32_t contentType)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        backend.DeleteAttachment(output, manager, id, contentType);
      });
    }

    VelmoraPluginErrorCode DeleteMetadata(_VelmoraPluginDatabaseTransaction_t* handle,
                                          int64_t id,
                                          int32_t metadataType)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.DeleteMetadata(manager, id, metadataType);
      });
    }

    VelmoraPluginErrorCode DeleteResource(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        backend.DeleteResource(output, manager, id);
      });
    }

    VelmoraPluginErrorCode GetAllMetadata(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::map<int32_t, std::string> values;
        backend.GetAllMetadata(values, manager, id);

        for (const auto& value : values)
        {
          output.AnswerMetadata(value.first, value.second);
        }
      });
    }

    VelmoraPluginErrorCode GetAllPublicIds(_VelmoraPluginDatabaseTransaction_t* handle,
                                           VelmoraPluginResourceType level)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::list<std::string> values;
        backend.GetAllPublicIds(values, manager, level);
        output.AnswerStrings(values);
      });
    }

    // "since" and "limit" above the signed 64-bit range are clamped by the back-end.
    VelmoraPluginErrorCode GetAllPublicIdsWithLimit(_VelmoraPluginDatabaseTransaction_t* handle,
                                                    VelmoraPluginResourceType level,
                                                    uint64_t since,
                                                    uint64_t limit)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::list<std::string> values;
        backend.GetAllPublicIds(values, manager, level, since, limit);
        output.AnswerStrings(values);
      });
    }

    VelmoraPluginErrorCode GetChanges(_VelmoraPluginDatabaseTransaction_t* handle,
                                      uint8_t* targetDone,
                                      int64_t since,
                                      uint32_t maxResults)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        uint8_t& target = Required(targetDone);
        bool done = false;
        backend.GetChanges(output, done, manager, since, maxResults);
        target = ToFlag(done);
      });
    }

    VelmoraPluginErrorCode GetChildrenInternalId(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::list<int64_t> values;
        backend.GetChildrenInternalId(values, manager, id);
        output.AnswerIntegers64(values);
      });
    }

    VelmoraPluginErrorCode GetChildrenMetadata(_VelmoraPluginDatabaseTransaction_t* handle,
                                               int64_t id,
                                               int32_t metadataType)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::list<std::string> values;
        backend.GetChildrenMetadata(values, manager, id, metadataType);
        output.AnswerStrings(values);
      });
    }

    VelmoraPluginErrorCode GetChildrenPublicId(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::list<std::string> values;
        backend.GetChildrenPublicId(values, manager, id);
        output.AnswerStrings(values);
      });
    }

    VelmoraPluginErrorCode GetExportedResources(_VelmoraPluginDatabaseTransaction_t* handle,
                                                uint8_t* targetDone,
                                                int64_t since,
                                                uint32_t maxResults)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        uint8_t& target = Required(targetDone);
        bool done = false;
        backend.GetExportedResources(output, done, manager, since, maxResults);
        target = ToFlag(done);
      });
    }

    VelmoraPluginErrorCode GetLastChange(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return RunIndexCallback(handle, [](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        backend.GetLastChange(output, manager);
      });
    }

    VelmoraPluginErrorCode GetLastChangeIndex(_VelmoraPluginDatabaseTransaction_t* handle, int64_t* target)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        int64_t& index = Required(target);
        index = backend.GetLastChangeIndex(manager);
      });
    }

    VelmoraPluginErrorCode GetLastExportedResource(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return RunIndexCallback(handle, [](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        backend.GetLastExportedResource(output, manager);
      });
    }

    VelmoraPluginErrorCode GetMainDicomTags(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        backend.GetMainDicomTags(output, manager, id);
      });
    }

    VelmoraPluginErrorCode GetPublicId(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        output.AnswerString(backend.GetPublicId(manager, id));
      });
    }

    VelmoraPluginErrorCode GetResourcesCount(_VelmoraPluginDatabaseTransaction_t* handle,
                                             uint64_t* target,
                                             VelmoraPluginResourceType level)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint64_t& count = Required(target);
        count = backend.GetResourcesCount(manager, level);
      });
    }

    VelmoraPluginErrorCode GetResourceType(_VelmoraPluginDatabaseTransaction_t* handle,
                                           VelmoraPluginResourceType* target,
                                           uint64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        VelmoraPluginResourceType& level = Required(target);
        level = backend.GetResourceType(manager, static_cast<int64_t>(id));
      });
    }

    VelmoraPluginErrorCode GetTotalCompressedSize(_VelmoraPluginDatabaseTransaction_t* handle, uint64_t* target)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint64_t& size = Required(target);
        size = backend.GetTotalCompressedSize(manager);
      });
    }

    VelmoraPluginErrorCode GetTotalUncompressedSize(_VelmoraPluginDatabaseTransaction_t* handle, uint64_t* target)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint64_t& size = Required(target);
        size = backend.GetTotalUncompressedSize(manager);
      });
    }

    // A size equal to the threshold counts as above.
    VelmoraPluginErrorCode IsDiskSizeAbove(_VelmoraPluginDatabaseTransaction_t* handle,
                                           uint8_t* target,
                                           uint64_t threshold)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& above = Required(target);
        above = ToFlag(backend.GetTotalCompressedSize(manager) >= threshold);
      });
    }

    VelmoraPluginErrorCode IsExistingResource(_VelmoraPluginDatabaseTransaction_t* handle,
                                              uint8_t* target,
                                              int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& existing = Required(target);
        existing = ToFlag(backend.IsExistingResource(manager, id));
      });
    }

    VelmoraPluginErrorCode IsProtectedPatient(_VelmoraPluginDatabaseTransaction_t* handle,
                                              uint8_t* target,
                                              int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& isProtected = Required(target);
        isProtected = ToFlag(backend.IsProtectedPatient(manager, id));
      });
    }

    VelmoraPluginErrorCode ListAvailableAttachments(_VelmoraPluginDatabaseTransaction_t* handle, int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::list<int32_t> values;
        backend.ListAvailableAttachments(values, manager, id);
        output.AnswerIntegers32(values);
      });
    }

    VelmoraPluginErrorCode LogChange(_VelmoraPluginDatabaseTransaction_t* handle,
                                     int32_t changeType,
                                     int64_t id,
                                     VelmoraPluginResourceType level,
                                     const char* date)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.LogChange(manager, changeType, id, level, date);
      });
    }

    VelmoraPluginErrorCode LogExportedResource(_VelmoraPluginDatabaseTransaction_t* handle,
                                               VelmoraPluginResourceType level,
                                               const char* publicId,
                                               const char* modality,
                                               const char* date,
                                               const char* patientId,
                                               const char* studyInstanceUid,
                                               const char* seriesInstanceUid,
                                               const char* sopInstanceUid)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        VelmoraPluginExportedResource resource;
        std::memset(&resource, 0, sizeof(resource));
        resource.seq = 0;
        resource.resourceType = level;
        resource.publicId = publicId;
        resource.modality = modality;
        resource.date = date;
        resource.patientId = patientId;
        resource.studyInstanceUid = studyInstanceUid;
        resource.seriesInstanceUid = seriesInstanceUid;
        resource.sopInstanceUid = sopInstanceUid;
        backend.LogExportedResource(manager, resource);
      });
    }

    // The host sees "found" as an answer count of 1 or 0.
    VelmoraPluginErrorCode LookupAttachment(_VelmoraPluginDatabaseTransaction_t* handle,
                                            int64_t* revision,
                                            int64_t id,
                                            int32_t contentType)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        int64_t& target = Required(revision);
        int64_t found = target;
        backend.LookupAttachment(output, found, manager, id, contentType);
        target = found;
      });
    }

    VelmoraPluginErrorCode LookupGlobalProperty(_VelmoraPluginDatabaseTransaction_t* handle,
                                                const char* serverIdentifier,
                                                int32_t property)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::string value;
        if (backend.LookupGlobalProperty(value, manager, serverIdentifier, property))
        {
          output.AnswerString(value);
        }
      });
    }

    VelmoraPluginErrorCode LookupMetadata(_VelmoraPluginDatabaseTransaction_t* handle,
                                          int64_t* revision,
                                          int64_t id,
                                          int32_t metadataType)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        int64_t& target = Required(revision);
        int64_t found = target;
        std::string value;
        if (backend.LookupMetadata(value, found, manager, id, metadataType))
        {
          output.AnswerString(value);
        }
        target = found;
      });
    }

    VelmoraPluginErrorCode LookupParent(_VelmoraPluginDatabaseTransaction_t* handle,
                                        uint8_t* isExisting,
                                        int64_t* parentId,
                                        int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& existing = Required(isExisting);
        int64_t& parent = Required(parentId);

        int64_t foundParent = parent;
        const bool found = backend.LookupParent(foundParent, manager, id);
        parent = foundParent;
        existing = ToFlag(found);
      });
    }

    VelmoraPluginErrorCode LookupResource(_VelmoraPluginDatabaseTransaction_t* handle,
                                          uint8_t* isExisting,
                                          int64_t* id,
                                          VelmoraPluginResourceType* resourceType,
                                          const char* publicId)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& existing = Required(isExisting);
        int64_t& internalId = Required(id);
        VelmoraPluginResourceType& level = Required(resourceType);

        int64_t foundId = internalId;
        VelmoraPluginResourceType foundLevel = level;
        const bool found = backend.LookupResource(foundId, foundLevel, manager, publicId);
        internalId = foundId;
        level = foundLevel;
        existing = ToFlag(found);
      });
    }

    VelmoraPluginErrorCode LookupResources(_VelmoraPluginDatabaseTransaction_t* handle,
                                           uint32_t constraintsCount,
                                           const VelmoraPluginDatabaseConstraint* constraints,
                                           VelmoraPluginResourceType queryLevel,
                                           uint32_t limit,
                                           uint8_t requestSomeInstanceId)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        if (constraintsCount > 0 && constraints == nullptr)
        {
          throw VelmoraException(Velmora::ErrorCode_NullPointer);
        }

        std::vector<Velmora::DatabaseConstraint> lookup;
        lookup.reserve(constraintsCount);
        for (uint32_t i = 0; i < constraintsCount; i++)
        {
          lookup.push_back(Velmora::DatabaseConstraint(constraints[i]));
        }

        backend.LookupResources(output, manager, lookup, queryLevel, limit, requestSomeInstanceId != 0);
      });
    }

    // The parent's public identifier is answered only when there is one.
    VelmoraPluginErrorCode LookupResourceAndParent(_VelmoraPluginDatabaseTransaction_t* handle,
                                                   uint8_t* isExisting,
                                                   int64_t* id,
                                                   VelmoraPluginResourceType* resourceType,
                                                   const char* publicId)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        uint8_t& existing = Required(isExisting);
        int64_t& internalId = Required(id);
        VelmoraPluginResourceType& level = Required(resourceType);

        int64_t foundId = internalId;
        VelmoraPluginResourceType foundLevel = level;
        std::string parent;
        const bool found = backend.LookupResourceAndParent(foundId, foundLevel, parent, manager, publicId);

        if (found && !parent.empty())
        {
          output.AnswerString(parent);
        }

        internalId = foundId;
        level = foundLevel;
        existing = ToFlag(found);
      });
    }

    VelmoraPluginErrorCode SelectPatientToRecycle(_VelmoraPluginDatabaseTransaction_t* handle,
                                                  uint8_t* patientAvailable,
                                                  int64_t* patientId)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& available = Required(patientAvailable);
        int64_t& patient = Required(patientId);

        int64_t selected = patient;
        const bool found = backend.SelectPatientToRecycle(selected, manager);
        patient = selected;
        available = ToFlag(found);
      });
    }

    VelmoraPluginErrorCode SelectPatientToRecycle2(_VelmoraPluginDatabaseTransaction_t* handle,
                                                   uint8_t* patientAvailable,
                                                   int64_t* patientId,
                                                   int64_t patientIdToAvoid)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& available = Required(patientAvailable);
        int64_t& patient = Required(patientId);

        int64_t selected = patient;
        const bool found = backend.SelectPatientToRecycle(selected, manager, patientIdToAvoid);
        patient = selected;
        available = ToFlag(found);
      });
    }

    VelmoraPluginErrorCode SetGlobalProperty(_VelmoraPluginDatabaseTransaction_t* handle,
                                             const char* serverIdentifier,
                                             int32_t property,
                                             const char* value)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.SetGlobalProperty(manager, serverIdentifier, property, value);
      });
    }

    VelmoraPluginErrorCode SetMetadata(_VelmoraPluginDatabaseTransaction_t* handle,
                                       int64_t id,
                                       int32_t metadataType,
                                       const char* value,
                                       int64_t revision)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.SetMetadata(manager, id, metadataType, value, revision);
      });
    }

    VelmoraPluginErrorCode SetProtectedPatient(_VelmoraPluginDatabaseTransaction_t* handle,
                                               int64_t id,
                                               uint8_t isProtected)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.SetProtectedPatient(manager, id, isProtected != 0);
      });
    }

    VelmoraPluginErrorCode SetResourcesContent(_VelmoraPluginDatabaseTransaction_t* handle,
                                               uint32_t countIdentifierTags,
                                               const VelmoraPluginResourcesContentTags* identifierTags,
                                               uint32_t countMainDicomTags,
                                               const VelmoraPluginResourcesContentTags* mainDicomTags,
                                               uint32_t countMetadata,
                                               const VelmoraPluginResourcesContentMetadata* metadata)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        backend.SetResourcesContent(manager, countIdentifierTags, identifierTags,
                                    countMainDicomTags, mainDicomTags, countMetadata, metadata);
      });
    }


    void FillTable(DatabaseBackendTableV3& table)
    {
      std::memset(&table, 0, sizeof(table));

      table.readAnswersCount = ReadAnswersCount;
      table.readAnswerAttachment = ReadAnswerAttachment;
      table.readAnswerChange = ReadAnswerChange;
      table.readAnswerDicomTag = ReadAnswerDicomTag;
      table.readAnswerExportedResource = ReadAnswerExportedResource;
      table.readAnswerInt32 = ReadAnswerInt32;
      table.readAnswerInt64 = ReadAnswerInt64;
      table.readAnswerMatchingResource = ReadAnswerMatchingResource;
      table.readAnswerMetadata = ReadAnswerMetadata;
      table.readAnswerString = ReadAnswerString;
      table.readEventsCount = ReadEventsCount;
      table.readEvent = ReadEvent;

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

      table.addAttachment = AddAttachment;
      table.clearChanges = ClearChanges;
      table.clearExportedResources = ClearExportedResources;
      table.clearMainDicomTags = ClearMainDicomTags;
      table.createInstance = CreateInstance;
      table.deleteAttachment = DeleteAttachment;
      table.deleteMetadata = DeleteMetadata;
      table.deleteResource = DeleteResource;
      table.getAllMetadata = GetAllMetadata;
      table.getAllPublicIds = GetAllPublicIds;
      table.getAllPublicIdsWithLimit = GetAllPublicIdsWithLimit;
      table.getChanges = GetChanges;
      table.getChildrenInternalId = GetChildrenInternalId;
      table.getChildrenMetadata = GetChildrenMetadata;
      table.getChildrenPublicId = GetChildrenPublicId;
      table.getExportedResources = GetExportedResources;
      table.getLastChange = GetLastChange;
      table.getLastChangeIndex = GetLastChangeIndex;
      table.getLastExportedResource = GetLastExportedResource;
      table.getMainDicomTags = GetMainDicomTags;
      table.getPublicId = GetPublicId;
      table.getResourcesCount = GetResourcesCount;
      table.getResourceType = GetResourceType;
      table.getTotalCompressedSize = GetTotalCompressedSize;
      table.getTotalUncompressedSize = GetTotalUncompressedSize;
      table.isDiskSizeAbove = IsDiskSizeAbove;
      table.isExistingResource = IsExistingResource;
      table.isProtectedPatient = IsProtectedPatient;
      table.listAvailableAttachments = ListAvailableAttachments;
      table.logChange = LogChange;
      table.logExportedResource = LogExportedResource;
      table.lookupAttachment = LookupAttachment;
      table.lookupGlobalProperty = LookupGlobalProperty;
      table.lookupMetadata = LookupMetadata;
      table.lookupParent = LookupParent;
      table.lookupResource = LookupResource;
      table.lookupResources = LookupResources;
      table.lookupResourceAndParent = LookupResourceAndParent;
      table.selectPatientToRecycle = SelectPatientToRecycle;
      table.selectPatientToRecycle2 = SelectPatientToRecycle2;
      table.setGlobalProperty = SetGlobalProperty;
      table.setMetadata = SetMetadata;
      table.setProtectedPatient = SetProtectedPatient;
      table.setResourcesContent = SetResourcesContent;
    }
  }


  // ---------------------------------------------------------------------------
  // Registration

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

    RegisterDatabaseBackendV3Params params;
    std::memset(&params, 0, sizeof(params));
    params.backend = &table;
    params.backendSize = sizeof(table);
    params.maxDatabaseRetries = maxDatabaseRetries;
    params.database = adapter.get();

    if (context == nullptr ||
        context->callService == nullptr ||
        context->callService(context, HostService_RegisterDatabaseBackendV3, &params) != 0)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError, "Unable to register the database backend", true);
    }

    adapter.release();   // the host's until DestructDatabase
    isBackendInUse_ = true;
  }


  void DatabaseBackendAdapterV3::Finalize()
  {
    if (isBackendInUse_)
    {
      std::cerr << "The Velmora core has not destructed the index backend, internal error" << std::endl;
    }
  }
}
