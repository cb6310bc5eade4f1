#include "Framework/Plugins/DatabaseBackendAdapterV2.h"

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Plugins/CallbackExceptions.h"
#include "Framework/Plugins/DatabaseBackendAdapterV2Output.h"
#include "Framework/Plugins/IndexBackend.h"
#include "Sdk/DatabaseBackendV2.h"
#include "Search/DatabaseConstraint.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  typedef DatabaseBackendAdapterV2::Output Output;


  // ---------------------------------------------------------------------------
  // The adapter: the back-end and its one connection

  class DatabaseBackendAdapterV2::Adapter : public boost::noncopyable
  {
  public:
    // The connection, held with the adapter's mutex for the accessor's life.
    class DatabaseAccessor : public boost::noncopyable
    {
    private:
      std::unique_lock<std::mutex> lock_;
      Adapter& adapter_;

    public:
      // ErrorCode_BadSequenceOfCalls when no connection is open; the lock is
      // released as the failure leaves.
      explicit DatabaseAccessor(Adapter& adapter) :
        lock_(adapter.databaseMutex_),
        adapter_(adapter)
      {
        if (!adapter.manager_)
        {
          throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }
      }

      DatabaseManager& GetManager() const
      {
        return *adapter_.manager_;
      }

      // Whether a host transaction is open on the connection: from a
      // successful StartTransaction to its commit or rollback, or until a
      // failed statement made the manager drop it.
      bool IsTransactionOpen() const
      {
        return adapter_.manager_->IsExplicitTransactionOpen();
      }
    };

  private:
    // Destroyed in reverse order: the manager (closing the connection), the
    // mutex, the back-end.
    std::unique_ptr<IndexBackend> backend_;
    std::mutex databaseMutex_;
    std::unique_ptr<DatabaseManager> manager_;   // null while closed

  public:
    explicit Adapter(std::unique_ptr<IndexBackend> backend) :
      backend_(std::move(backend))
    {
    }

    IndexBackend& GetBackend() const
    {
      return *backend_;
    }

    void Open()
    {
      std::lock_guard<std::mutex> lock(databaseMutex_);

      if (manager_)
      {
        throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
      }

      // Connects and lets the back-end check and create the schema; on
      // failure no manager is kept.
      manager_.reset(IndexBackend::CreateSingleDatabaseManager(*backend_));
    }

    void Close()
    {
      std::lock_guard<std::mutex> lock(databaseMutex_);

      if (!manager_)
      {
        throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
      }

      // Freed even when closing fails; a transaction left open is rolled back.
      std::unique_ptr<DatabaseManager> manager(std::move(manager_));
      manager->Close();
    }

    // The sink of one callback, obtained from the back-end before the mutex is
    // taken (the back-end's factory has a lock of its own).
    std::unique_ptr<Output> CreateOutput(Output::AllowedAnswers allowed)
    {
      std::unique_ptr<IDatabaseBackendOutput> output(backend_->CreateOutput());

      Output* ours = dynamic_cast<Output*>(output.get());
      if (ours == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      output.release();
      std::unique_ptr<Output> result(ours);
      result->SetAllowedAnswers(allowed);
      return result;
    }
  };


  namespace
  {
    typedef DatabaseBackendAdapterV2::Adapter Adapter;
    typedef DatabaseBackendAdapterV2::Adapter::DatabaseAccessor DatabaseAccessor;

    // Written only by Register and Finalize; an adapter still held when the
    // library is unloaded is destroyed then.
    std::unique_ptr<Adapter> adapter_;

    // The whole work of one callback. The payload must be the registered
    // adapter: a host that calls after a refused registration or after
    // finalisation gets 6 rather than a freed object.
    template <typename Work>
    VelmoraPluginErrorCode Serve(void* payload,
                                 const Work& work)
    {
      Adapter* adapter = static_cast<Adapter*>(payload);
      if (adapter == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }
      if (adapter != adapter_.get())
      {
        return VelmoraPluginErrorCode_BadSequenceOfCalls;
      }

      try
      {
        work(*adapter);
        return VelmoraPluginErrorCode_Success;
      }
      catch (...)
      {
        return TranslateCurrentException(adapter->GetBackend().GetContext());
      }
    }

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


    // -------------------------------------------------------------------------
    // Main table

    VelmoraPluginErrorCode AddAttachment(void* payload,
                                         int64_t id,
                                         const VelmoraPluginAttachment* attachment)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        const VelmoraPluginAttachment& record = Required(attachment);
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().AddAttachment(accessor.GetManager(), id, record, 0);
      });
    }

    VelmoraPluginErrorCode AttachChild(void* payload,
                                       int64_t parent,
                                       int64_t child)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().AttachChild(accessor.GetManager(), parent, child);
      });
    }

    VelmoraPluginErrorCode ClearChanges(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().ClearChanges(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode ClearExportedResources(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().ClearExportedResources(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode CreateResource(int64_t* id,
                                          void* payload,
                                          const char* publicId,
                                          VelmoraPluginResourceType resourceType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        int64_t& target = Required(id);
        DatabaseAccessor accessor(adapter);
        target = adapter.GetBackend().CreateResource(accessor.GetManager(), publicId, resourceType);
      });
    }

    VelmoraPluginErrorCode DeleteAttachment(void* payload,
                                            int64_t id,
                                            int32_t contentType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().DeleteAttachment(*output, accessor.GetManager(), id, contentType);
      });
    }

    VelmoraPluginErrorCode DeleteMetadata(void* payload,
                                          int64_t id,
                                          int32_t metadataType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().DeleteMetadata(accessor.GetManager(), id, metadataType);
      });
    }

    VelmoraPluginErrorCode DeleteResource(void* payload,
                                          int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().DeleteResource(*output, accessor.GetManager(), id);
      });
    }

    VelmoraPluginErrorCode GetAllPublicIds(_VelmoraPluginDatabaseContext_t* /*database*/,
                                           void* payload,
                                           VelmoraPluginResourceType resourceType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<std::string> ids;
        adapter.GetBackend().GetAllPublicIds(ids, accessor.GetManager(), resourceType);
        for (const std::string& id : ids)
        {
          output->SendString(id);
        }
      });
    }

    VelmoraPluginErrorCode GetChanges(_VelmoraPluginDatabaseContext_t* /*database*/,
                                      void* payload,
                                      int64_t since,
                                      uint32_t maxResults)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_Change));
        DatabaseAccessor accessor(adapter);

        bool done = false;
        adapter.GetBackend().GetChanges(*output, done, accessor.GetManager(), since, maxResults);
        if (done)
        {
          output->SendEndOfSeries(_VelmoraPluginDatabaseAnswerType_Change);
        }
      });
    }

    VelmoraPluginErrorCode GetChildrenInternalId(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                 void* payload,
                                                 int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int64_t> children;
        adapter.GetBackend().GetChildrenInternalId(children, accessor.GetManager(), id);
        for (int64_t child : children)
        {
          output->SendInt64(child);
        }
      });
    }

    VelmoraPluginErrorCode GetChildrenPublicId(_VelmoraPluginDatabaseContext_t* /*database*/,
                                               void* payload,
                                               int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<std::string> children;
        adapter.GetBackend().GetChildrenPublicId(children, accessor.GetManager(), id);
        for (const std::string& child : children)
        {
          output->SendString(child);
        }
      });
    }

    VelmoraPluginErrorCode GetExportedResources(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                void* payload,
                                                int64_t since,
                                                uint32_t maxResults)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_ExportedResource));
        DatabaseAccessor accessor(adapter);

        bool done = false;
        adapter.GetBackend().GetExportedResources(*output, done, accessor.GetManager(), since, maxResults);
        if (done)
        {
          output->SendEndOfSeries(_VelmoraPluginDatabaseAnswerType_ExportedResource);
        }
      });
    }

    VelmoraPluginErrorCode GetLastChange(_VelmoraPluginDatabaseContext_t* /*database*/,
                                         void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_Change));
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().GetLastChange(*output, accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode GetLastExportedResource(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                   void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_ExportedResource));
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().GetLastExportedResource(*output, accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode GetMainDicomTags(_VelmoraPluginDatabaseContext_t* /*database*/,
                                            void* payload,
                                            int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_DicomTag));
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().GetMainDicomTags(*output, accessor.GetManager(), id);
      });
    }

    VelmoraPluginErrorCode GetPublicId(_VelmoraPluginDatabaseContext_t* /*database*/,
                                       void* payload,
                                       int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);
        output->SendString(adapter.GetBackend().GetPublicId(accessor.GetManager(), id));
      });
    }

    VelmoraPluginErrorCode GetResourceCount(uint64_t* target,
                                            void* payload,
                                            VelmoraPluginResourceType resourceType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        uint64_t& count = Required(target);
        DatabaseAccessor accessor(adapter);
        count = adapter.GetBackend().GetResourcesCount(accessor.GetManager(), resourceType);
      });
    }

    VelmoraPluginErrorCode GetResourceType(VelmoraPluginResourceType* resourceType,
                                           void* payload,
                                           int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        VelmoraPluginResourceType& level = Required(resourceType);
        DatabaseAccessor accessor(adapter);
        level = adapter.GetBackend().GetResourceType(accessor.GetManager(), id);
      });
    }

    VelmoraPluginErrorCode GetTotalCompressedSize(uint64_t* target,
                                                  void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        uint64_t& size = Required(target);
        DatabaseAccessor accessor(adapter);
        size = adapter.GetBackend().GetTotalCompressedSize(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode GetTotalUncompressedSize(uint64_t* target,
                                                    void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        uint64_t& size = Required(target);
        DatabaseAccessor accessor(adapter);
        size = adapter.GetBackend().GetTotalUncompressedSize(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode IsExistingResource(int32_t* existing,
                                              void* payload,
                                              int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        int32_t& target = Required(existing);
        DatabaseAccessor accessor(adapter);
        target = adapter.GetBackend().IsExistingResource(accessor.GetManager(), id) ? 1 : 0;
      });
    }

    VelmoraPluginErrorCode IsProtectedPatient(int32_t* isProtected,
                                              void* payload,
                                              int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        int32_t& target = Required(isProtected);
        DatabaseAccessor accessor(adapter);
        target = adapter.GetBackend().IsProtectedPatient(accessor.GetManager(), id) ? 1 : 0;
      });
    }

    VelmoraPluginErrorCode ListAvailableMetadata(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                 void* payload,
                                                 int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int32_t> types;
        adapter.GetBackend().ListAvailableMetadata(types, accessor.GetManager(), id);
        for (int32_t type : types)
        {
          output->SendInt32(type);
        }
      });
    }

    VelmoraPluginErrorCode ListAvailableAttachments(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                    void* payload,
                                                    int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int32_t> kinds;
        adapter.GetBackend().ListAvailableAttachments(kinds, accessor.GetManager(), id);
        for (int32_t kind : kinds)
        {
          output->SendInt32(kind);
        }
      });
    }

    VelmoraPluginErrorCode LogChange(void* payload,
                                     const VelmoraPluginChange* change)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        const VelmoraPluginChange& record = Required(change);
        DatabaseAccessor accessor(adapter);

        // The older interface names the resource by its public identifier;
        // the database numbers the change, so record.seq is not used.
        int64_t id = 0;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        if (!adapter.GetBackend().LookupResource(id, level, accessor.GetManager(), record.publicId) ||
            level != record.resourceType)
        {
          throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
        }

        adapter.GetBackend().LogChange(accessor.GetManager(), record.changeType, id, level, record.date);
      });
    }

    VelmoraPluginErrorCode LogExportedResource(void* payload,
                                               const VelmoraPluginExportedResource* exported)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        const VelmoraPluginExportedResource& record = Required(exported);
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().LogExportedResource(accessor.GetManager(), record);
      });
    }

    VelmoraPluginErrorCode LookupAttachment(_VelmoraPluginDatabaseContext_t* /*database*/,
                                            void* payload,
                                            int64_t id,
                                            int32_t contentType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_Attachment));
        DatabaseAccessor accessor(adapter);

        int64_t revision = 0;   // the older interface has no revisions
        adapter.GetBackend().LookupAttachment(*output, revision, accessor.GetManager(), id, contentType);
      });
    }

    VelmoraPluginErrorCode LookupGlobalProperty(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                void* payload,
                                                int32_t property)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::string value;
        if (adapter.GetBackend().LookupGlobalProperty(value, accessor.GetManager(), "", property))
        {
          output->SendString(value);
        }
      });
    }

    VelmoraPluginErrorCode LookupMetadata(_VelmoraPluginDatabaseContext_t* /*database*/,
                                          void* payload,
                                          int64_t id,
                                          int32_t metadataType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::string value;
        int64_t revision = 0;
        if (adapter.GetBackend().LookupMetadata(value, revision, accessor.GetManager(), id, metadataType))
        {
          output->SendString(value);
        }
      });
    }

    VelmoraPluginErrorCode LookupParent(_VelmoraPluginDatabaseContext_t* /*database*/,
                                        void* payload,
                                        int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        int64_t parent = 0;
        if (adapter.GetBackend().LookupParent(parent, accessor.GetManager(), id))
        {
          output->SendInt64(parent);
        }
      });
    }

    VelmoraPluginErrorCode LookupResource(_VelmoraPluginDatabaseContext_t* /*database*/,
                                          void* payload,
                                          const char* publicId)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        int64_t id = 0;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        if (adapter.GetBackend().LookupResource(id, level, accessor.GetManager(), publicId))
        {
          output->SendResource(id, level);
        }
      });
    }

    VelmoraPluginErrorCode SelectPatientToRecycle(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                  void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        int64_t patient = 0;
        if (adapter.GetBackend().SelectPatientToRecycle(patient, accessor.GetManager()))
        {
          output->SendInt64(patient);
        }
      });
    }

    VelmoraPluginErrorCode SelectPatientToRecycle2(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                   void* payload,
                                                   int64_t patientIdToAvoid)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        int64_t patient = 0;
        if (adapter.GetBackend().SelectPatientToRecycle(patient, accessor.GetManager(), patientIdToAvoid))
        {
          output->SendInt64(patient);
        }
      });
    }

    VelmoraPluginErrorCode SetGlobalProperty(void* payload,
                                             int32_t property,
                                             const char* value)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().SetGlobalProperty(accessor.GetManager(), "", property, value);
      });
    }

    VelmoraPluginErrorCode SetMainDicomTag(void* payload,
                                           int64_t id,
                                           const VelmoraPluginDicomTag* tag)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        const VelmoraPluginDicomTag& record = Required(tag);
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().SetMainDicomTag(accessor.GetManager(), id, record.group, record.element, record.value);
      });
    }

    VelmoraPluginErrorCode SetIdentifierTag(void* payload,
                                            int64_t id,
                                            const VelmoraPluginDicomTag* tag)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        const VelmoraPluginDicomTag& record = Required(tag);
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().SetIdentifierTag(accessor.GetManager(), id, record.group, record.element, record.value);
      });
    }

    VelmoraPluginErrorCode SetMetadata(void* payload,
                                       int64_t id,
                                       int32_t metadataType,
                                       const char* value)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().SetMetadata(accessor.GetManager(), id, metadataType, value, 0);
      });
    }

    VelmoraPluginErrorCode SetProtectedPatient(void* payload,
                                               int64_t id,
                                               int32_t isProtected)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().SetProtectedPatient(accessor.GetManager(), id, isProtected != 0);
      });
    }

    VelmoraPluginErrorCode StartTransaction(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);

        // The manager would refuse too, but by dropping the open transaction
        // first: another host thread's work would be rolled back under it.
        if (accessor.IsTransactionOpen())
        {
          throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }

        // Every transaction of the older interface is read-write.
        accessor.GetManager().StartTransaction(TransactionType_ReadWrite);
      });
    }

    // After a serialization conflict (42) the manager keeps the transaction,
    // which the host then rolls back.
    VelmoraPluginErrorCode RollbackTransaction(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        accessor.GetManager().RollbackTransaction();
      });
    }

    VelmoraPluginErrorCode CommitTransaction(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        accessor.GetManager().CommitTransaction();
      });
    }

    VelmoraPluginErrorCode Open(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter) { adapter.Open(); });
    }

    VelmoraPluginErrorCode Close(void* payload)
    {
      return Serve(payload, [&](Adapter& adapter) { adapter.Close(); });
    }


    // -------------------------------------------------------------------------
    // Extension table

    VelmoraPluginErrorCode GetAllPublicIdsWithLimit(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                    void* payload,
                                                    VelmoraPluginResourceType resourceType,
                                                    uint64_t since,
                                                    uint64_t limit)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<std::string> ids;
        adapter.GetBackend().GetAllPublicIds(ids, accessor.GetManager(), resourceType, since, limit);
        for (const std::string& id : ids)
        {
          output->SendString(id);
        }
      });
    }

    VelmoraPluginErrorCode GetDatabaseVersion(uint32_t* version,
                                              void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        uint32_t& target = Required(version);
        DatabaseAccessor accessor(adapter);

        // The version is read in a transaction of its own, which cannot start
        // beside the host's: the manager would roll the host's one back.
        if (accessor.IsTransactionOpen())
        {
          throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }

        target = adapter.GetBackend().GetDatabaseVersion(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode UpgradeDatabase(void* payload,
                                           uint32_t targetVersion,
                                           _VelmoraPluginStorageArea_t* storageArea)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().UpgradeDatabase(accessor.GetManager(), targetVersion, storageArea);
      });
    }

    VelmoraPluginErrorCode ClearMainDicomTags(void* payload,
                                              int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().ClearMainDicomTags(accessor.GetManager(), id);
      });
    }

    VelmoraPluginErrorCode GetAllInternalIds(_VelmoraPluginDatabaseContext_t* /*database*/,
                                             void* payload,
                                             VelmoraPluginResourceType resourceType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int64_t> ids;
        adapter.GetBackend().GetAllInternalIds(ids, accessor.GetManager(), resourceType);
        for (int64_t id : ids)
        {
          output->SendInt64(id);
        }
      });
    }

    VelmoraPluginErrorCode LookupIdentifier3(_VelmoraPluginDatabaseContext_t* /*database*/,
                                             void* payload,
                                             VelmoraPluginResourceType resourceType,
                                             const VelmoraPluginDicomTag* tag,
                                             VelmoraPluginIdentifierConstraint constraint)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        const VelmoraPluginDicomTag& record = Required(tag);
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int64_t> ids;
        adapter.GetBackend().LookupIdentifier(ids, accessor.GetManager(), resourceType, record.group,
                                              record.element, constraint, record.value);
        for (int64_t id : ids)
        {
          output->SendInt64(id);
        }
      });
    }

    VelmoraPluginErrorCode LookupIdentifierRange(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                 void* payload,
                                                 VelmoraPluginResourceType resourceType,
                                                 uint16_t group,
                                                 uint16_t element,
                                                 const char* start,
                                                 const char* end)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int64_t> ids;
        adapter.GetBackend().LookupIdentifierRange(ids, accessor.GetManager(), resourceType, group, element,
                                                   start, end);
        for (int64_t id : ids)
        {
          output->SendInt64(id);
        }
      });
    }

    VelmoraPluginErrorCode LookupResources(_VelmoraPluginDatabaseContext_t* /*database*/,
                                           void* payload,
                                           uint32_t constraintsCount,
                                           const VelmoraPluginDatabaseConstraint* constraints,
                                           VelmoraPluginResourceType queryLevel,
                                           uint32_t limit,
                                           uint8_t requestSomeInstance)
    {
      return Serve(payload, [&](Adapter& adapter)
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

        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_MatchingResource));
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().LookupResources(*output, accessor.GetManager(), lookup, queryLevel, limit,
                                             requestSomeInstance != 0);
      });
    }

    VelmoraPluginErrorCode CreateInstance(VelmoraPluginCreateInstanceResult* target,
                                          void* payload,
                                          const char* hashPatient,
                                          const char* hashStudy,
                                          const char* hashSeries,
                                          const char* hashInstance)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        VelmoraPluginCreateInstanceResult& result = Required(target);
        DatabaseAccessor accessor(adapter);

        // Written only on success: the host's record is left alone on failure.
        VelmoraPluginCreateInstanceResult created = result;
        adapter.GetBackend().CreateInstance(created, accessor.GetManager(), hashPatient, hashStudy, hashSeries,
                                            hashInstance);
        result = created;
      });
    }

    VelmoraPluginErrorCode SetResourcesContent(void* payload,
                                               uint32_t countIdentifierTags,
                                               const VelmoraPluginResourcesContentTags* identifierTags,
                                               uint32_t countMainDicomTags,
                                               const VelmoraPluginResourcesContentTags* mainDicomTags,
                                               uint32_t countMetadata,
                                               const VelmoraPluginResourcesContentMetadata* metadata)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().SetResourcesContent(accessor.GetManager(), countIdentifierTags, identifierTags,
                                                 countMainDicomTags, mainDicomTags, countMetadata, metadata);
      });
    }

    VelmoraPluginErrorCode GetChildrenMetadata(_VelmoraPluginDatabaseContext_t* /*database*/,
                                               void* payload,
                                               int64_t id,
                                               int32_t metadataType)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<std::string> values;
        adapter.GetBackend().GetChildrenMetadata(values, accessor.GetManager(), id, metadataType);
        for (const std::string& value : values)
        {
          output->SendString(value);
        }
      });
    }

    VelmoraPluginErrorCode GetLastChangeIndex(int64_t* target,
                                              void* payload)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        int64_t& index = Required(target);
        DatabaseAccessor accessor(adapter);
        index = adapter.GetBackend().GetLastChangeIndex(accessor.GetManager());
      });
    }

    VelmoraPluginErrorCode TagMostRecentPatient(void* payload,
                                                int64_t patient)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        DatabaseAccessor accessor(adapter);
        adapter.GetBackend().TagMostRecentPatient(accessor.GetManager(), patient);
      });
    }

    VelmoraPluginErrorCode GetAllMetadata(_VelmoraPluginDatabaseContext_t* /*database*/,
                                          void* payload,
                                          int64_t id)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_Metadata));
        DatabaseAccessor accessor(adapter);

        std::map<int32_t, std::string> values;
        adapter.GetBackend().GetAllMetadata(values, accessor.GetManager(), id);
        for (const auto& value : values)   // ascending metadata type
        {
          output->SendMetadata(id, value.first, value.second);
        }
      });
    }

    VelmoraPluginErrorCode LookupResourceAndParent(_VelmoraPluginDatabaseContext_t* /*database*/,
                                                   uint8_t* isExisting,
                                                   int64_t* id,
                                                   VelmoraPluginResourceType* resourceType,
                                                   void* payload,
                                                   const char* publicId)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        uint8_t& existing = Required(isExisting);
        int64_t& targetId = Required(id);
        VelmoraPluginResourceType& targetLevel = Required(resourceType);

        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_String));
        DatabaseAccessor accessor(adapter);

        int64_t foundId = 0;
        VelmoraPluginResourceType foundLevel = VelmoraPluginResourceType_Patient;
        std::string parent;
        if (adapter.GetBackend().LookupResourceAndParent(foundId, foundLevel, parent, accessor.GetManager(),
                                                         publicId))
        {
          if (!parent.empty())
          {
            output->SendString(parent);
          }

          existing = 1;
          targetId = foundId;
          targetLevel = foundLevel;
        }
        else
        {
          existing = 0;
        }
      });
    }


    void FillTables(DatabaseBackendTableV2& backend,
                    DatabaseExtensionsTableV2& extensions,
                    bool hasCreateInstance)
    {
      std::memset(&backend, 0, sizeof(backend));
      backend.addAttachment = AddAttachment;
      backend.attachChild = AttachChild;
      backend.clearChanges = ClearChanges;
      backend.clearExportedResources = ClearExportedResources;
      backend.createResource = CreateResource;
      backend.deleteAttachment = DeleteAttachment;
      backend.deleteMetadata = DeleteMetadata;
      backend.deleteResource = DeleteResource;
      backend.getAllPublicIds = GetAllPublicIds;
      backend.getChanges = GetChanges;
      backend.getChildrenInternalId = GetChildrenInternalId;
      backend.getChildrenPublicId = GetChildrenPublicId;
      backend.getExportedResources = GetExportedResources;
      backend.getLastChange = GetLastChange;
      backend.getLastExportedResource = GetLastExportedResource;
      backend.getMainDicomTags = GetMainDicomTags;
      backend.getPublicId = GetPublicId;
      backend.getResourceCount = GetResourceCount;
      backend.getResourceType = GetResourceType;
      backend.getTotalCompressedSize = GetTotalCompressedSize;
      backend.getTotalUncompressedSize = GetTotalUncompressedSize;
      backend.isExistingResource = IsExistingResource;
      backend.isProtectedPatient = IsProtectedPatient;
      backend.listAvailableMetadata = ListAvailableMetadata;
      backend.listAvailableAttachments = ListAvailableAttachments;
      backend.logChange = LogChange;
      backend.logExportedResource = LogExportedResource;
      backend.lookupAttachment = LookupAttachment;
      backend.lookupGlobalProperty = LookupGlobalProperty;
      backend.lookupMetadata = LookupMetadata;
      backend.lookupParent = LookupParent;
      backend.lookupResource = LookupResource;
      backend.selectPatientToRecycle = SelectPatientToRecycle;
      backend.selectPatientToRecycle2 = SelectPatientToRecycle2;
      backend.setGlobalProperty = SetGlobalProperty;
      backend.setMainDicomTag = SetMainDicomTag;
      backend.setIdentifierTag = SetIdentifierTag;
      backend.setMetadata = SetMetadata;
      backend.setProtectedPatient = SetProtectedPatient;
      backend.startTransaction = StartTransaction;
      backend.rollbackTransaction = RollbackTransaction;
      backend.commitTransaction = CommitTransaction;
      backend.open = Open;
      backend.close = Close;

      std::memset(&extensions, 0, sizeof(extensions));
      extensions.getAllPublicIdsWithLimit = GetAllPublicIdsWithLimit;
      extensions.getDatabaseVersion = GetDatabaseVersion;
      extensions.upgradeDatabase = UpgradeDatabase;
      extensions.clearMainDicomTags = ClearMainDicomTags;
      extensions.getAllInternalIds = GetAllInternalIds;
      extensions.lookupIdentifier3 = LookupIdentifier3;
      extensions.lookupIdentifierRange = LookupIdentifierRange;
      extensions.lookupResources = LookupResources;
      if (hasCreateInstance)
      {
        extensions.createInstance = CreateInstance;
      }
      extensions.setResourcesContent = SetResourcesContent;
      extensions.getChildrenMetadata = GetChildrenMetadata;
      extensions.getLastChangeIndex = GetLastChangeIndex;
      extensions.tagMostRecentPatient = TagMostRecentPatient;
      extensions.getAllMetadata = GetAllMetadata;
      extensions.lookupResourceAndParent = LookupResourceAndParent;
    }
  }


  void DatabaseBackendAdapterV2::Register(IndexBackend* backend)
  {
    std::unique_ptr<IndexBackend> owned(backend);

    if (!owned)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    if (adapter_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    _VelmoraPluginContext_t* context = owned->GetContext();
    if (context == nullptr || context->callService == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    const bool hasCreateInstance = owned->HasCreateInstance();
    adapter_.reset(new Adapter(std::move(owned)));

    // The host copies what it needs during the call.
    DatabaseBackendTableV2 backendTable;
    DatabaseExtensionsTableV2 extensionsTable;
    FillTables(backendTable, extensionsTable, hasCreateInstance);

    _VelmoraPluginDatabaseContext_t* database = nullptr;

    RegisterDatabaseBackendV2Params params;
    std::memset(&params, 0, sizeof(params));
    params.result = &database;
    params.backend = &backendTable;
    params.payload = adapter_.get();
    params.extensions = &extensionsTable;
    params.extensionsSize = sizeof(extensionsTable);

    const VelmoraPluginErrorCode code = context->callService(context, HostService_RegisterDatabaseBackendV2, &params);

    if (code != 0 || database == nullptr)
    {
      // Nothing is kept for a host that refused: callbacks that might still
      // come with this payload are answered 6.
      adapter_.reset();
      throw VelmoraException(Velmora::ErrorCode_InternalError, "Unable to register the database backend", true);
    }

    std::unique_ptr<Factory> factory(new Factory(context, database));
    adapter_->GetBackend().SetOutputFactory(factory.get());
    factory.release();
  }


  void DatabaseBackendAdapterV2::Finalize()
  {
    adapter_.reset();
  }
}
