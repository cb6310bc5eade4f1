/*
 * Translates the host's C callbacks into calls on the back-end and fills the two tables through
 * which the host reaches them. A callback enters through Serve, which runs its work on the
 * registered adapter; the helpers above it add the connection, the check of a host pointer or an
 * answer sink. Most entries are instances of a few templates chosen by the shape of the answer,
 * and the rest are written out because their arguments or answers differ. Sinks are created before
 * the connection is locked, and results reach the host while the lock is still held.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV2Callbacks.h"

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Plugins/DatabaseBackendAdapterV2Adapter.h"
#include "Framework/Plugins/HostCallback.h"
#include "Framework/Plugins/HostConstraints.h"
#include "Framework/Plugins/IndexBackend.h"
#include "Framework/Plugins/IndexOperations.h"

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    typedef DatabaseBackendAdapterV2::Adapter Adapter;
    typedef DatabaseBackendAdapterV2::Adapter::DatabaseAccessor DatabaseAccessor;
    typedef DatabaseBackendAdapterV2::Output Output;

    // The whole work of one callback, on the registered adapter: a host that
    // calls after a refused registration or after finalisation gets 6 rather
    // than a freed object.
    template <typename Work>
    VelmoraPluginErrorCode Serve(void* payload,
                                 const Work& work)
    {
      // Both the payload sent by the host and the adapter registered now are handed over, so that
      // a stale payload can be told apart before it is used as an object.
      return RunHostCallback(static_cast<Adapter*>(payload), Adapter::GetRegistered(), work);
    }

    // body(back-end, manager) on the connection.
    template <typename Body>
    VelmoraPluginErrorCode OnConnection(void* payload,
                                        const Body& body)
    {
      return Serve(payload, [&](Adapter& adapter) { OnLentConnection(adapter, body); });
    }

    // body(back-end, manager, record) on the connection, once the host's
    // record or out-argument is known to be there.
    template <typename Record, typename Body>
    VelmoraPluginErrorCode WithRecord(void* payload,
                                      Record* record,
                                      const Body& body)
    {
      return Serve(payload, [&](Adapter& adapter) { OnLentConnection(adapter, record, body); });
    }

    // body(back-end, manager, sink) on the connection, the sink in the given
    // state. A callback that answers itself uses the sink for the registered
    // handle only.
    template <typename Body>
    VelmoraPluginErrorCode WithSink(void* payload,
                                    Output::AllowedAnswers allowed,
                                    const Body& body)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        // The sink is created before the accessor locks the adapter, so the lock inside the
        // back-end's factory is not taken under the connection's mutex. Locals are destroyed in
        // reverse order: the mutex is released after the body's last answer, and the sink goes
        // after that.
        std::unique_ptr<Output> output(adapter.CreateOutput(allowed));
        DatabaseAccessor accessor(adapter);
        body(adapter.GetBackend(), accessor.GetManager(), *output);
      });
    }

    // AnswerList picks one of these overloads by the element type of its list. The 32-bit and
    // 64-bit versions must both exist: with the wider one alone, an int32_t would convert silently
    // and reach the host as an Int64 answer.
    void SendValue(const Output& output, int32_t value)
    {
      output.SendInt32(value);
    }

    void SendValue(const Output& output, int64_t value)
    {
      output.SendInt64(value);
    }

    void SendValue(const Output& output, const std::string& value)
    {
      output.SendString(value);
    }


    // ---- The callbacks by shape: "Operation" is a member of
    // IDatabaseBackend, and the host's arguments after the payload (and
    // after the out-arguments named here) are passed on in their order.

    // No answer.
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode Command(void* payload,
                                   Arguments... arguments)
    {
      // "Arguments" is not written in the table: it is deduced from the type of the function
      // pointer that the instance is assigned to. The values are then converted to the parameter
      // types of the member function, and a signature that cannot match fails to compile.
      // Capturing them by reference is sound because the work runs before this function returns.
      return OnConnection(payload, [&](IndexBackend& backend, DatabaseManager& manager)
      {
        (backend.*Operation)(manager, arguments...);
      });
    }

    // The result into the host's out-argument; a flag as 1 or 0.
    template <auto Operation, typename Result, typename... Arguments>
    VelmoraPluginErrorCode Get(Result* target,
                               void* payload,
                               Arguments... arguments)
    {
      // The host passes the out-argument before the payload, whereas WithRecord takes the payload
      // first. A null target is refused before the operation runs.
      return WithRecord(payload, target, [&](IndexBackend& backend, DatabaseManager& manager, Result& result)
      {
        // The assignment happens once the operation has returned, so an operation that throws
        // leaves the host's variable as it was.
        result = (backend.*Operation)(manager, arguments...);
      });
    }

    // The operation answers, or signals deletions, through a sink in the
    // state "Allowed".
    template <auto Operation, Output::AllowedAnswers Allowed, typename... Arguments>
    VelmoraPluginErrorCode AnswerThroughSink(void* payload,
                                             Arguments... arguments)
    {
      // "Allowed" must name the kind of answer that the operation sends through the sink.
      // Operations that only signal deletions use AllowedAnswers_None.
      return WithSink(payload, Allowed, [&](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        (backend.*Operation)(output, manager, arguments...);
      });
    }

    // The same, for an entry whose first argument is the host's database
    // handle (ignored).
    template <auto Operation, Output::AllowedAnswers Allowed, typename... Arguments>
    VelmoraPluginErrorCode AnswerThroughSinkWithHandle(_VelmoraPluginDatabaseContext_t* /* database */,
                                                       void* payload,
                                                       Arguments... arguments)
    {
      // Only the leading handle is dropped; the remaining arguments keep their order, and their
      // types are deduced again from the values.
      return AnswerThroughSink<Operation, Allowed>(payload, arguments...);
    }

    // A page of the change or export log, closed by the end answer of its
    // kind when no entry follows it.
    template <auto Operation, Output::AllowedAnswers Allowed, _VelmoraPluginDatabaseAnswerType Kind>
    VelmoraPluginErrorCode AnswerPage(_VelmoraPluginDatabaseContext_t* /* database */,
                                      void* payload,
                                      int64_t since,
                                      uint32_t maxResults)
    {
      return WithSink(payload, Allowed, [&](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        // The operation sets this when its page reaches the end of the log. With three entries and
        // maxResults 2, the first page sends two entries and no end answer; the next sends the
        // third entry, sets "done" and is closed by SendEndOfSeries.
        bool done = false;
        (backend.*Operation)(output, done, manager, since, maxResults);
        if (done)
        {
          output.SendEndOfSeries(Kind);
        }
      });
    }

    // One answer per element of the list that the operation fills, in its
    // order, and none for an empty list.
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode AnswerList(_VelmoraPluginDatabaseContext_t* /* database */,
                                      void* payload,
                                      Arguments... arguments)
    {
      return WithSink(payload, Output::AllowedAnswers_None, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                Output& output)
      {
        // The container type is derived from the operation's own signature, so one template serves
        // lists of numbers and lists of texts. The list is complete before the first answer goes
        // out: an operation that fails has sent the host nothing.
        typename IndexOperations::ListOf<decltype(Operation)>::Type values;
        (backend.*Operation)(values, manager, arguments...);
        for (const auto& value : values)
        {
          SendValue(output, value);
        }
      });
    }

    // One Int64 answer with the identifier that the operation finds, none
    // when it finds nothing.
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode AnswerIfFound(_VelmoraPluginDatabaseContext_t* /* database */,
                                         void* payload,
                                         Arguments... arguments)
    {
      return WithSink(payload, Output::AllowedAnswers_None, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                Output& output)
      {
        int64_t found = 0;
        // The returned flag decides, not the number: the initial 0 is not sent when nothing is
        // found, while an identifier that is found is sent whatever its value. Finding nothing is
        // a success without an answer, not an error.
        if ((backend.*Operation)(found, manager, arguments...))
        {
          output.SendInt64(found);
        }
      });
    }

    // A tag given as the host's record.
    template <auto Operation>
    VelmoraPluginErrorCode SetTag(void* payload,
                                  int64_t id,
                                  const VelmoraPluginDicomTag* tag)
    {
      // The host gives a pointer to a record where the operation wants separate values, which is
      // why Command does not fit. The pointer is checked before its three fields are read.
      return WithRecord(payload, tag, [&](IndexBackend& backend, DatabaseManager& manager,
                                          const VelmoraPluginDicomTag& record)
      {
        (backend.*Operation)(manager, id, record.group, record.element, record.value);
      });
    }


    // ---- The callbacks of their own shape

    VelmoraPluginErrorCode AddAttachment(void* payload,
                                         int64_t id,
                                         const VelmoraPluginAttachment* attachment)
    {
      return WithRecord(payload, attachment, [&](IndexBackend& backend, DatabaseManager& manager,
                                                 const VelmoraPluginAttachment& record)
      {
        backend.AddAttachment(manager, id, record, 0);   // the older interface has no revisions
      });
    }

    VelmoraPluginErrorCode GetPublicId(_VelmoraPluginDatabaseContext_t* /* database */,
                                       void* payload,
                                       int64_t id)
    {
      return WithSink(payload, Output::AllowedAnswers_None, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                Output& output)
      {
        // There is no branch for a missing resource: the host gets one string, or the error code
        // of whatever the back-end throws and no string.
        output.SendString(backend.GetPublicId(manager, id));
      });
    }

    // The older interface names the resource by its public identifier; the
    // database numbers the change, so the record's seq is not used.
    VelmoraPluginErrorCode LogChange(void* payload,
                                     const VelmoraPluginChange* change)
    {
      return WithRecord(payload, change, [&](IndexBackend& backend, DatabaseManager& manager,
                                             const VelmoraPluginChange& record)
      {
        // The back-end logs a change by internal identifier, so the public one is resolved first,
        // on the same connection and under the same lock. The starting values of "id" and "level"
        // are placeholders that are not used unless the lookup succeeds.
        int64_t id = 0;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        if (!backend.LookupResource(id, level, manager, record.publicId) ||
            level != record.resourceType)
        {
          // A resource found at another level is treated like an unknown one. If the record says
          // series but its public identifier belongs to a study, the change is refused and nothing
          // is logged. The level is compared second because it has a meaning only after a
          // successful lookup.
          throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
        }

        backend.LogChange(manager, record.changeType, id, level, record.date);
      });
    }

    VelmoraPluginErrorCode LogExportedResource(void* payload,
                                               const VelmoraPluginExportedResource* exported)
    {
      return WithRecord(payload, exported, [&](IndexBackend& backend, DatabaseManager& manager,
                                               const VelmoraPluginExportedResource& record)
      {
        // The record is passed on whole; unlike LogChange, no identifier is resolved here.
        backend.LogExportedResource(manager, record);
      });
    }

    VelmoraPluginErrorCode LookupAttachment(_VelmoraPluginDatabaseContext_t* /* database */,
                                            void* payload,
                                            int64_t id,
                                            int32_t contentType)
    {
      // The back-end itself sends the attachment, so the sink must be in the Attachment state and
      // this function sends nothing of its own.
      return WithSink(payload, Output::AllowedAnswers_Attachment, [&](IndexBackend& backend,
                                                                      DatabaseManager& manager, Output& output)
      {
        int64_t revision = 0;   // the older interface has no revisions
        backend.LookupAttachment(output, revision, manager, id, contentType);
      });
    }

    VelmoraPluginErrorCode LookupGlobalProperty(_VelmoraPluginDatabaseContext_t* /* database */,
                                                void* payload,
                                                int32_t property)
    {
      return WithSink(payload, Output::AllowedAnswers_None, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                Output& output)
      {
        std::string value;
        // The flag, not the text, tells whether the property exists: a property stored with an
        // empty value is still answered, with an empty string. A missing one gives success and no
        // answer.
        if (backend.LookupGlobalProperty(value, manager, "", property))
        {
          output.SendString(value);
        }
      });
    }

    VelmoraPluginErrorCode LookupMetadata(_VelmoraPluginDatabaseContext_t* /* database */,
                                          void* payload,
                                          int64_t id,
                                          int32_t metadataType)
    {
      return WithSink(payload, Output::AllowedAnswers_None, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                Output& output)
      {
        std::string value;
        int64_t revision = 0;
        // The back-end reports a revision along with the value, but the answer carries the text
        // alone. As with global properties, a missing entry gives success without an answer.
        if (backend.LookupMetadata(value, revision, manager, id, metadataType))
        {
          output.SendString(value);
        }
      });
    }

    VelmoraPluginErrorCode LookupResource(_VelmoraPluginDatabaseContext_t* /* database */,
                                          void* payload,
                                          const char* publicId)
    {
      return WithSink(payload, Output::AllowedAnswers_None, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                Output& output)
      {
        int64_t id = 0;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        // Identifier and level travel together in one answer. An unknown public identifier gives
        // no answer and no error, so the host must read the absence of an answer as "not found".
        if (backend.LookupResource(id, level, manager, publicId))
        {
          output.SendResource(id, level);
        }
      });
    }

    VelmoraPluginErrorCode SetGlobalProperty(void* payload,
                                             int32_t property,
                                             const char* value)
    {
      // Command cannot serve here, because the back-end takes one more argument, between the
      // manager and the property, that the host does not supply.
      return OnConnection(payload, [&](IndexBackend& backend, DatabaseManager& manager)
      {
        backend.SetGlobalProperty(manager, "", property, value);
      });
    }

    VelmoraPluginErrorCode SetMetadata(void* payload,
                                       int64_t id,
                                       int32_t metadataType,
                                       const char* value)
    {
      return OnConnection(payload, [&](IndexBackend& backend, DatabaseManager& manager)
      {
        backend.SetMetadata(manager, id, metadataType, value, 0);
      });
    }

    VelmoraPluginErrorCode StartTransaction(void* payload)
    {
      // The check and the start run under one hold of the adapter's mutex. No other callback can
      // open a transaction between them.
      return OnConnection(payload, [](IndexBackend&, DatabaseManager& manager)
      {
        // The manager would refuse too, but by dropping the open transaction
        // first: another host thread's work would be rolled back under it.
        if (manager.IsExplicitTransactionOpen())
        {
          throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }

        // Every transaction of the older interface is read-write.
        manager.StartTransaction(TransactionType_ReadWrite);
      });
    }

    // After a serialization conflict (42) the manager keeps the transaction,
    // which the host then rolls back.
    VelmoraPluginErrorCode RollbackTransaction(void* payload)
    {
      // Whether a transaction is open is not checked here, unlike in StartTransaction; that case
      // is left to the manager, here and in CommitTransaction.
      return OnConnection(payload, [](IndexBackend&, DatabaseManager& manager) { manager.RollbackTransaction(); });
    }

    VelmoraPluginErrorCode CommitTransaction(void* payload)
    {
      return OnConnection(payload, [](IndexBackend&, DatabaseManager& manager) { manager.CommitTransaction(); });
    }

    VelmoraPluginErrorCode Open(void* payload)
    {
      // Goes through Serve rather than OnConnection for two reasons: there is no connection yet,
      // so a DatabaseAccessor would refuse the call, and Adapter::Open locks the mutex itself.
      // Taking that non-recursive mutex beforehand would block the thread on itself.
      return Serve(payload, [](Adapter& adapter) { adapter.Open(); });
    }

    VelmoraPluginErrorCode Close(void* payload)
    {
      // As with Open, the adapter locks its own mutex, so no accessor may be held around this
      // call.
      return Serve(payload, [](Adapter& adapter) { adapter.Close(); });
    }

    VelmoraPluginErrorCode GetDatabaseVersion(uint32_t* version,
                                              void* payload)
    {
      // This would be a plain Get entry but for the transaction check, which must run under the
      // same lock as the read that follows it.
      return WithRecord(payload, version, [](IndexBackend& backend, DatabaseManager& manager, uint32_t& target)
      {
        // The version is read in a transaction of its own, which cannot start
        // beside the host's: the manager would roll the host's one back.
        if (manager.IsExplicitTransactionOpen())
        {
          throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }

        target = backend.GetDatabaseVersion(manager);
      });
    }

    VelmoraPluginErrorCode LookupIdentifier3(_VelmoraPluginDatabaseContext_t* /* database */,
                                             void* payload,
                                             VelmoraPluginResourceType resourceType,
                                             const VelmoraPluginDicomTag* tag,
                                             VelmoraPluginIdentifierConstraint constraint)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        // Checked before a sink is made or the mutex is taken, so a null tag is refused without
        // waiting for another callback to finish. WithRecord does not fit, because this callback
        // needs a checked record and a sink together.
        const VelmoraPluginDicomTag& record = Required(tag);
        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_None));
        DatabaseAccessor accessor(adapter);

        std::list<int64_t> ids;
        adapter.GetBackend().LookupIdentifier(ids, accessor.GetManager(), resourceType, record.group,
                                              record.element, constraint, record.value);
        // The answers start once the whole list has been read, one per identifier in the order of
        // the list; an empty list sends nothing and still succeeds.
        for (int64_t id : ids)
        {
          output->SendInt64(id);
        }
      });
    }

    VelmoraPluginErrorCode LookupResources(_VelmoraPluginDatabaseContext_t* /* database */,
                                           void* payload,
                                           uint32_t constraintsCount,
                                           const VelmoraPluginDatabaseConstraint* constraints,
                                           VelmoraPluginResourceType queryLevel,
                                           uint32_t limit,
                                           uint8_t requestSomeInstance)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        // The host's array is converted before the sink and the lock are taken. Constraints that
        // cannot be converted therefore fail without holding up the connection.
        const std::vector<Velmora::DatabaseConstraint> lookup = ToDatabaseConstraints(constraintsCount, constraints);

        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_MatchingResource));
        DatabaseAccessor accessor(adapter);
        // The matches are sent by the back-end through the sink, hence the MatchingResource state
        // above. The host's byte becomes a flag: 1 and 2 both count as true, 0 as false.
        adapter.GetBackend().LookupResources(*output, accessor.GetManager(), lookup, queryLevel, limit,
                                             requestSomeInstance != 0);
      });
    }

    // Written only on success: the host's record is left alone on failure.
    VelmoraPluginErrorCode CreateInstance(VelmoraPluginCreateInstanceResult* target,
                                          void* payload,
                                          const char* hashPatient,
                                          const char* hashStudy,
                                          const char* hashSeries,
                                          const char* hashInstance)
    {
      return WithRecord(payload, target, [&](IndexBackend& backend, DatabaseManager& manager,
                                             VelmoraPluginCreateInstanceResult& result)
      {
        // The working copy starts from the host's record rather than from zeros, so a field that
        // the back-end does not set keeps the host's value when the copy is written back.
        VelmoraPluginCreateInstanceResult created = result;
        backend.CreateInstance(created, manager, hashPatient, hashStudy, hashSeries, hashInstance);
        result = created;
      });
    }

    VelmoraPluginErrorCode GetAllMetadata(_VelmoraPluginDatabaseContext_t* /* database */,
                                          void* payload,
                                          int64_t id)
    {
      return WithSink(payload, Output::AllowedAnswers_Metadata, [&](IndexBackend& backend, DatabaseManager& manager,
                                                                    Output& output)
      {
        std::map<int32_t, std::string> values;
        // The whole map is read before the first answer, so a failing read sends nothing. Every
        // answer then repeats the resource's identifier beside the type and the text; a resource
        // without metadata gives success and no answers.
        backend.GetAllMetadata(values, manager, id);
        for (const auto& value : values)   // ascending metadata type
        {
          output.SendMetadata(id, value.first, value.second);
        }
      });
    }

    VelmoraPluginErrorCode LookupResourceAndParent(_VelmoraPluginDatabaseContext_t* /* database */,
                                                   uint8_t* isExisting,
                                                   int64_t* id,
                                                   VelmoraPluginResourceType* resourceType,
                                                   void* payload,
                                                   const char* publicId)
    {
      return Serve(payload, [&](Adapter& adapter)
      {
        // All three out-arguments are checked before any work, so one null pointer fails the call
        // while the other two are still untouched.
        uint8_t& existing = Required(isExisting);
        int64_t& targetId = Required(id);
        VelmoraPluginResourceType& targetLevel = Required(resourceType);

        std::unique_ptr<Output> output(adapter.CreateOutput(Output::AllowedAnswers_String));
        DatabaseAccessor accessor(adapter);

        // The lookup writes to locals, not to the host's variables: if it throws, the host sees
        // none of its partial results.
        int64_t foundId = 0;
        VelmoraPluginResourceType foundLevel = VelmoraPluginResourceType_Patient;
        std::string parent;
        if (adapter.GetBackend().LookupResourceAndParent(foundId, foundLevel, parent, accessor.GetManager(),
                                                         publicId))
        {
          // The parent is the only part that travels as an answer. A resource found without one
          // sends no string, and the host still learns from the out-arguments that it exists.
          if (!parent.empty())
          {
            output->SendString(parent);
          }

          // Written after the string has been sent. If sending throws, the host gets an error code
          // and its three variables are unchanged.
          existing = 1;
          targetId = foundId;
          targetLevel = foundLevel;
        }
        else
        {
          // Not finding the resource is a success. Only this flag is written, so the host must
          // test it before reading the identifier and the type, which keep their earlier contents.
          existing = 0;
        }
      });
    }
  }


  void FillCallbacksV2(DatabaseBackendTableV2& backend,
                       DatabaseExtensionsTableV2& extensions,
                       bool hasCreateInstance)
  {
    typedef IDatabaseBackend Backend;

    // The caller passes an uninitialised table, so it is cleared first: an entry that is not
    // assigned below is then a null pointer and not a stray address.
    std::memset(&backend, 0, sizeof(backend));
    backend.addAttachment = AddAttachment;
    // Assigning a template here also fixes its remaining parameters, because the entry's pointer
    // type supplies the argument types. Changing an entry's signature in the table therefore
    // changes, or breaks at compile time, the instance chosen for it.
    backend.attachChild = Command<&Backend::AttachChild>;
    backend.clearChanges = Command<&Backend::ClearChanges>;
    backend.clearExportedResources = Command<&Backend::ClearExportedResources>;
    backend.createResource = Get<&Backend::CreateResource>;
    // Deletions are signalled through the sink and are not answers in a series, so
    // AllowedAnswers_None is the right state for deleteAttachment and deleteResource.
    backend.deleteAttachment = AnswerThroughSink<&Backend::DeleteAttachment, Output::AllowedAnswers_None>;
    backend.deleteMetadata = Command<&Backend::DeleteMetadata>;
    backend.deleteResource = AnswerThroughSink<&Backend::DeleteResource, Output::AllowedAnswers_None>;
    // The IndexOperations names are written without "&" because they are already pointers to
    // members of the back-end, which the templates apply like the others.
    backend.getAllPublicIds = AnswerList<IndexOperations::GetAllPublicIds>;
    // The two constants must name the same kind: the first lets the entries through the sink, the
    // second marks the end of the series.
    backend.getChanges = AnswerPage<&Backend::GetChanges, Output::AllowedAnswers_Change,
                                    _VelmoraPluginDatabaseAnswerType_Change>;
    backend.getChildrenInternalId = AnswerList<&Backend::GetChildrenInternalId>;
    backend.getChildrenPublicId = AnswerList<&Backend::GetChildrenPublicId>;
    backend.getExportedResources = AnswerPage<&Backend::GetExportedResources, Output::AllowedAnswers_ExportedResource,
                                              _VelmoraPluginDatabaseAnswerType_ExportedResource>;
    // A single last entry is no page: it uses the same sink state as getChanges, but no end answer
    // follows it.
    backend.getLastChange = AnswerThroughSinkWithHandle<&Backend::GetLastChange, Output::AllowedAnswers_Change>;
    backend.getLastExportedResource = AnswerThroughSinkWithHandle<&Backend::GetLastExportedResource,
                                                                  Output::AllowedAnswers_ExportedResource>;
    backend.getMainDicomTags = AnswerThroughSinkWithHandle<&Backend::GetMainDicomTags, Output::AllowedAnswers_DicomTag>;
    backend.getPublicId = GetPublicId;
    // The result type comes from the out-argument declared by the table, and the operation's
    // return value is converted to it.
    backend.getResourceCount = Get<&Backend::GetResourcesCount>;
    backend.getResourceType = Get<&Backend::GetResourceType>;
    backend.getTotalCompressedSize = Get<&Backend::GetTotalCompressedSize>;
    backend.getTotalUncompressedSize = Get<&Backend::GetTotalUncompressedSize>;
    backend.isExistingResource = Get<&Backend::IsExistingResource>;
    backend.isProtectedPatient = Get<&Backend::IsProtectedPatient>;
    backend.listAvailableMetadata = AnswerList<&Backend::ListAvailableMetadata>;
    backend.listAvailableAttachments = AnswerList<&Backend::ListAvailableAttachments>;
    backend.logChange = LogChange;
    backend.logExportedResource = LogExportedResource;
    backend.lookupAttachment = LookupAttachment;
    backend.lookupGlobalProperty = LookupGlobalProperty;
    backend.lookupMetadata = LookupMetadata;
    // The three AnswerIfFound entries send one identifier or nothing, so the host recognises a
    // missing parent or patient by the missing answer.
    backend.lookupParent = AnswerIfFound<&Backend::LookupParent>;
    backend.lookupResource = LookupResource;
    backend.selectPatientToRecycle = AnswerIfFound<IndexOperations::SelectPatientToRecycle>;
    backend.selectPatientToRecycle2 = AnswerIfFound<IndexOperations::SelectPatientToRecycle2>;
    backend.setGlobalProperty = SetGlobalProperty;
    backend.setMainDicomTag = SetTag<&Backend::SetMainDicomTag>;
    backend.setIdentifierTag = SetTag<&Backend::SetIdentifierTag>;
    backend.setMetadata = SetMetadata;
    backend.setProtectedPatient = Command<&Backend::SetProtectedPatient>;   // any non-zero int32 is true
    backend.startTransaction = StartTransaction;
    backend.rollbackTransaction = RollbackTransaction;
    backend.commitTransaction = CommitTransaction;
    backend.open = Open;
    backend.close = Close;

    std::memset(&extensions, 0, sizeof(extensions));
    extensions.getAllPublicIdsWithLimit = AnswerList<IndexOperations::GetAllPublicIdsWithLimit>;
    extensions.getDatabaseVersion = GetDatabaseVersion;
    extensions.upgradeDatabase = Command<&Backend::UpgradeDatabase>;
    extensions.clearMainDicomTags = Command<&Backend::ClearMainDicomTags>;
    extensions.getAllInternalIds = AnswerList<&Backend::GetAllInternalIds>;
    extensions.lookupIdentifier3 = LookupIdentifier3;
    extensions.lookupIdentifierRange = AnswerList<&Backend::LookupIdentifierRange>;
    extensions.lookupResources = LookupResources;
    // Without this support in the back-end the entry stays null from the clearing above, which
    // shows the host that the operation is not offered. Register reads the flag before it hands
    // the back-end to the adapter.
    if (hasCreateInstance)
    {
      extensions.createInstance = CreateInstance;
    }
    // A count and an array reach the operation as they came from the host, since Command forwards
    // its arguments without checking them.
    extensions.setResourcesContent = Command<&Backend::SetResourcesContent>;
    extensions.getChildrenMetadata = AnswerList<&Backend::GetChildrenMetadata>;
    extensions.getLastChangeIndex = Get<&Backend::GetLastChangeIndex>;
    extensions.tagMostRecentPatient = Command<&Backend::TagMostRecentPatient>;
    extensions.getAllMetadata = GetAllMetadata;
    extensions.lookupResourceAndParent = LookupResourceAndParent;
  }
}
