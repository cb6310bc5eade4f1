/*
 * Turns each index entry of the host's table into a call on the back-end. Most entries are
 * instances of a few templates, one for each shape of answer, with the back-end member as template
 * argument; the others have a function of their own because their arguments or answers need some
 * conversion. All go through RunIndexCallback, which finds the transaction from the handle, clears
 * its buffer and passes back-end, connection and buffer to the operation. Single results reach the
 * host's out-arguments only after the operation has returned, while lists, texts and events wait
 * in the buffer for the host to read.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV3IndexCallbacks.h"

#include "Framework/Plugins/DatabaseBackendAdapterV3Transaction.h"
#include "Framework/Plugins/HostCallback.h"
#include "Framework/Plugins/HostConstraints.h"
#include "Framework/Plugins/IndexBackend.h"
#include "Framework/Plugins/IndexOperations.h"

#include <list>
#include <map>
#include <string>

namespace VelmoraDatabases
{
  namespace
  {
    typedef DatabaseBackendAdapterV3::Output Output;
    typedef DatabaseBackendAdapterV3::Transaction Transaction;

    uint8_t ToFlag(bool value)
    {
      return value ? 1 : 0;
    }

    // An out-argument that the back-end fills: a copy of the host's value,
    // written back only once the operation has succeeded.
    template <typename Value>
    class OutArgument
    {
    private:
      Value& host_;

    public:
      Value value;

      // host_ is declared before value, so the null check runs first and the copy never reads
      // through a null pointer. The copy starts the back-end from the host's own value: if it
      // leaves that alone, WriteBack stores the same value again.
      explicit OutArgument(Value* host) :
        host_(Required(host)),
        value(host_)
      {
      }

      void WriteBack()
      {
        host_ = value;
      }
    };

    // The frame of every member: the buffer emptied, then
    // operation(back-end, connection, buffer).
    template <typename Operation>
    VelmoraPluginErrorCode RunIndexCallback(_VelmoraPluginDatabaseTransaction_t* handle,
                                            const Operation& operation)
    {
      return RunHostCallback(Transaction::FromHandle(handle), [&](Transaction& transaction)
      {
        // Leftovers of the previous callback go first, so the host can only read the answers and
        // events of the latest one. Pointers it got from the buffer earlier end here too. If Clear
        // throws, the operation is not run.
        transaction.GetOutput().Clear();
        operation(transaction.GetBackend(), transaction.GetManager(), transaction.GetOutput());
      });
    }


    // ---- The members by shape: "Operation" is a member of IDatabaseBackend,
    // and the host's arguments after the handle (and after the out-arguments
    // named here) are passed on in their order.

    // No answer.
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode Command(_VelmoraPluginDatabaseTransaction_t* handle,
                                   Arguments... arguments)
    {
      // The buffer stays unnamed because this shape has nothing to answer; as it was just cleared,
      // the host then counts 0 answers.
      return RunIndexCallback(handle, [&](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        (backend.*Operation)(manager, arguments...);
      });
    }

    // The operation answers, or signals deletions, into the buffer.
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode AnswerIntoBuffer(_VelmoraPluginDatabaseTransaction_t* handle,
                                            Arguments... arguments)
    {
      return RunIndexCallback(handle, [&](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        (backend.*Operation)(output, manager, arguments...);
      });
    }

    // The result into the host's out-argument; a flag as 1 or 0.
    template <auto Operation, typename Result, typename... Arguments>
    VelmoraPluginErrorCode Get(_VelmoraPluginDatabaseTransaction_t* handle,
                               Result* target,
                               Arguments... arguments)
    {
      return RunIndexCallback(handle, [&](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        // Tested before the back-end is called, so a null target is refused without any work on
        // the database.
        Result& result = Required(target);
        result = (backend.*Operation)(manager, arguments...);
      });
    }

    // The list the operation fills, as the buffer's kind Int32, Int64 or
    // String (set even for an empty list).
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode AnswerList(_VelmoraPluginDatabaseTransaction_t* handle,
                                      Arguments... arguments)
    {
      return RunIndexCallback(handle, [&](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        // The list type follows from the signature of the operation, and with it the overload of
        // AnswerList below: a list of int64_t gives the kind Int64, a list of std::string the kind
        // String.
        typename IndexOperations::ListOf<decltype(Operation)>::Type values;
        (backend.*Operation)(values, manager, arguments...);
        // Reached only when the operation has returned, so a failure halfway leaves the kind None
        // and not a partial list.
        output.AnswerList(values);
      });
    }

    // A page of the change or export log into the buffer; whether it is the
    // last one into the host's flag.
    template <auto Operation, typename... Arguments>
    VelmoraPluginErrorCode AnswerPage(_VelmoraPluginDatabaseTransaction_t* handle,
                                      uint8_t* targetDone,
                                      Arguments... arguments)
    {
      return RunIndexCallback(handle, [&](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        uint8_t& target = Required(targetDone);
        // Starts as false, so an operation that does not set it tells the host that more pages
        // follow.
        bool done = false;
        (backend.*Operation)(output, done, manager, arguments...);
        target = ToFlag(done);
      });
    }

    // A value that the operation may find: the flag, and the value as the
    // back-end left it, into the host's out-arguments.
    template <auto Operation, typename Value, typename... Arguments>
    VelmoraPluginErrorCode Find(_VelmoraPluginDatabaseTransaction_t* handle,
                                uint8_t* isFound,
                                Value* target,
                                Arguments... arguments)
    {
      return RunIndexCallback(handle, [&](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        uint8_t& found = Required(isFound);
        OutArgument<Value> value(target);
        // The outcome stays in locals until both out-arguments can be written, so a throw changes
        // neither. With nothing found the value is written back all the same: a host value of 7
        // that the back-end did not touch stays 7, next to a flag of 0.
        const bool hasFound = (backend.*Operation)(value.value, manager, arguments...);
        value.WriteBack();
        found = ToFlag(hasFound);
      });
    }


    // ---- The members of their own shape

    VelmoraPluginErrorCode AddAttachment(_VelmoraPluginDatabaseTransaction_t* handle,
                                         int64_t id,
                                         const VelmoraPluginAttachment* attachment,
                                         int64_t revision)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        // Required runs while the arguments are evaluated, so a null attachment is refused before
        // the back-end is entered.
        backend.AddAttachment(manager, id, Required(attachment), revision);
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
        // The back-end works on a copy that starts from the host's record: fields it does not set
        // keep the host's values, and a throw halfway leaves the host's record as it was.
        VelmoraPluginCreateInstanceResult created = result;

        // Either the back-end's own creation or the generic one runs, never both. They take the
        // same arguments and fill the same record, so one write-back serves both.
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

    // An empty map leaves the kind None.
    VelmoraPluginErrorCode GetAllMetadata(_VelmoraPluginDatabaseTransaction_t* handle,
                                          int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::map<int32_t, std::string> values;
        // Collected in a map first, so a failure while reading leaves the buffer empty. The map
        // also puts the answers in ascending order of their metadata number, with one value for
        // each.
        backend.GetAllMetadata(values, manager, id);

        for (const auto& value : values)
        {
          output.AnswerMetadata(value.first, value.second);
        }
      });
    }

    VelmoraPluginErrorCode GetPublicId(_VelmoraPluginDatabaseTransaction_t* handle,
                                       int64_t id)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        // One string on every success, even if it is empty; there is no "not found" here, so a
        // back-end that has no identifier to give can only report it by throwing.
        output.AnswerString(backend.GetPublicId(manager, id));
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
        // With a threshold of 1000, a total of 999 gives 0 and a total of 1000 gives 1. A
        // threshold of 0 gives 1 whatever the total.
        above = ToFlag(backend.GetTotalCompressedSize(manager) >= threshold);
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
        // The values are matched to the fields by position, so their order must follow the
        // declaration of the record. The leading 0 fills its first field, for which the host
        // passes nothing. The record borrows the host's texts and lasts only for this call.
        const VelmoraPluginExportedResource resource = {0, level, publicId, modality, date, patientId,
                                                        studyInstanceUid, seriesInstanceUid, sopInstanceUid};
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
        // Checked before the lookup, so a null revision is refused even when there is no such
        // attachment.
        OutArgument<int64_t> found(revision);
        backend.LookupAttachment(output, found.value, manager, id, contentType);
        found.WriteBack();
      });
    }

    VelmoraPluginErrorCode LookupGlobalProperty(_VelmoraPluginDatabaseTransaction_t* handle,
                                                const char* serverIdentifier,
                                                int32_t property)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output& output)
      {
        std::string value;
        // Not found leaves the buffer empty, a count of 0; a property that exists with an empty
        // value gives one empty string, a count of 1. The host can thus tell the two apart.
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
        OutArgument<int64_t> found(revision);
        std::string value;
        if (backend.LookupMetadata(value, found.value, manager, id, metadataType))
        {
          output.AnswerString(value);
        }
        // Comes after the answer, so a failure to store the string leaves the host's revision
        // unchanged. It also runs when nothing was found, and then writes what the back-end left,
        // at first the host's own value.
        found.WriteBack();
      });
    }


    // The out-arguments of a resource lookup.
    class FoundResource
    {
    private:
      uint8_t& isExisting_;

    public:
      OutArgument<int64_t> id;
      OutArgument<VelmoraPluginResourceType> level;

      // All three out-arguments are checked while the members are built, so one null pointer
      // refuses the call before the back-end runs and before any of the others is written.
      FoundResource(uint8_t* isExisting,
                    int64_t* hostId,
                    VelmoraPluginResourceType* hostLevel) :
        isExisting_(Required(isExisting)),
        id(hostId),
        level(hostLevel)
      {
      }

      // To be called once the lookup has succeeded: it only assigns, so the host sees either all
      // three values changed or none.
      void WriteBack(bool found)
      {
        id.WriteBack();
        level.WriteBack();
        isExisting_ = ToFlag(found);
      }
    };

    VelmoraPluginErrorCode LookupResource(_VelmoraPluginDatabaseTransaction_t* handle,
                                          uint8_t* isExisting,
                                          int64_t* id,
                                          VelmoraPluginResourceType* resourceType,
                                          const char* publicId)
    {
      return RunIndexCallback(handle, [=](IndexBackend& backend, DatabaseManager& manager, Output&)
      {
        FoundResource resource(isExisting, id, resourceType);
        // The lookup is evaluated as the argument of WriteBack, so if it throws, WriteBack is not
        // entered.
        resource.WriteBack(backend.LookupResource(resource.id.value, resource.level.value, manager, publicId));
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
        FoundResource resource(isExisting, id, resourceType);
        std::string parent;
        const bool found = backend.LookupResourceAndParent(resource.id.value, resource.level.value, parent, manager,
                                                                 publicId);

        // Found with a parent gives a flag of 1 and one string; found without a parent gives a
        // flag of 1 and a count of 0. Not found gives a flag of 0 and a count of 0, even if the
        // back-end left some text in parent.
        if (found && !parent.empty())
        {
          output.AnswerString(parent);
        }

        // Last, because AnswerString above may throw and the host's values must then stay as they
        // were.
        resource.WriteBack(found);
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
        // The constraints are converted before the back-end is entered, so a failure there costs
        // no query. Any non-zero byte asks for an instance identifier.
        backend.LookupResources(output, manager, ToDatabaseConstraints(constraintsCount, constraints), queryLevel,
                                limit, requestSomeInstanceId != 0);
      });
    }
  }


  // Assigning a template instance to an entry deduces its remaining types (Arguments, Result,
  // Value) from the entry's own parameters. An entry that does not fit the back-end member in
  // number or kind of arguments therefore does not compile, but integer types of another width or
  // sign convert silently, so a change to either signature has to be checked here.
  void FillIndexCallbacksV3(DatabaseBackendTableV3& table)
  {
    typedef IDatabaseBackend Backend;

    table.addAttachment = AddAttachment;
    table.clearChanges = Command<&Backend::ClearChanges>;
    table.clearExportedResources = Command<&Backend::ClearExportedResources>;
    table.clearMainDicomTags = Command<&Backend::ClearMainDicomTags>;
    table.createInstance = CreateInstance;
    // Deletions get the buffer because the back-end signals in it what was removed; deleteMetadata
    // below is a plain command without such signals.
    table.deleteAttachment = AnswerIntoBuffer<&Backend::DeleteAttachment>;
    table.deleteMetadata = Command<&Backend::DeleteMetadata>;
    table.deleteResource = AnswerIntoBuffer<&Backend::DeleteResource>;
    table.getAllMetadata = GetAllMetadata;
    // The names in IndexOperations must stand for pointers to members of the back-end, since the
    // templates apply them with the same syntax as the others.
    table.getAllPublicIds = AnswerList<IndexOperations::GetAllPublicIds>;
    // "since" and "limit" above the signed 64-bit range are clamped by the back-end.
    table.getAllPublicIdsWithLimit = AnswerList<IndexOperations::GetAllPublicIdsWithLimit>;
    table.getChanges = AnswerPage<&Backend::GetChanges>;
    table.getChildrenInternalId = AnswerList<&Backend::GetChildrenInternalId>;
    table.getChildrenMetadata = AnswerList<&Backend::GetChildrenMetadata>;
    table.getChildrenPublicId = AnswerList<&Backend::GetChildrenPublicId>;
    table.getExportedResources = AnswerPage<&Backend::GetExportedResources>;
    table.getLastChange = AnswerIntoBuffer<&Backend::GetLastChange>;
    table.getLastChangeIndex = Get<&Backend::GetLastChangeIndex>;
    table.getLastExportedResource = AnswerIntoBuffer<&Backend::GetLastExportedResource>;
    table.getMainDicomTags = AnswerIntoBuffer<&Backend::GetMainDicomTags>;
    table.getPublicId = GetPublicId;
    table.getResourcesCount = Get<&Backend::GetResourcesCount>;
    table.getResourceType = Get<&Backend::GetResourceType>;   // the host's uint64 identifier as int64
    table.getTotalCompressedSize = Get<&Backend::GetTotalCompressedSize>;
    table.getTotalUncompressedSize = Get<&Backend::GetTotalUncompressedSize>;
    table.isDiskSizeAbove = IsDiskSizeAbove;
    table.isExistingResource = Get<&Backend::IsExistingResource>;
    table.isProtectedPatient = Get<&Backend::IsProtectedPatient>;
    table.listAvailableAttachments = AnswerList<&Backend::ListAvailableAttachments>;
    table.logChange = Command<&Backend::LogChange>;
    table.logExportedResource = LogExportedResource;
    table.lookupAttachment = LookupAttachment;
    table.lookupGlobalProperty = LookupGlobalProperty;
    table.lookupMetadata = LookupMetadata;
    // Find and not Get: the operation reports apart from the value whether there is one, so no
    // value has to mean "none", and nothing found is a success with a flag of 0.
    table.lookupParent = Find<&Backend::LookupParent>;
    table.lookupResource = LookupResource;
    table.lookupResources = LookupResources;
    table.lookupResourceAndParent = LookupResourceAndParent;
    table.selectPatientToRecycle = Find<IndexOperations::SelectPatientToRecycle>;
    table.selectPatientToRecycle2 = Find<IndexOperations::SelectPatientToRecycle2>;
    table.setGlobalProperty = Command<&Backend::SetGlobalProperty>;
    table.setMetadata = Command<&Backend::SetMetadata>;
    table.setProtectedPatient = Command<&Backend::SetProtectedPatient>;   // any non-zero flag is true
    table.setResourcesContent = Command<&Backend::SetResourcesContent>;
  }
}
