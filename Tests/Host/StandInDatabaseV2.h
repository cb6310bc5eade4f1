// The database that a plug-in registered with the stand-in host through the
// older interface (version 2): the host's copies of the main and extension
// tables, the plug-in's payload and the handle the host gave out, with typed
// calls of every entry of both tables.
//
// Answers arrive through HostService_DatabaseAnswer (ReceiveAnswer), on the
// thread that called the entry, and are valid only during that service call:
// each one is copied at once into the answers of the call in progress on that
// thread. A typed call hands the caller the answers of its own call only, so
// any number of host threads may call entries at once and each sees whether
// its answers arrived whole and on its own thread. ReceiveAnswer never calls
// the plug-in.
//
// A typed call returns the plug-in's result code, or
// StandInError_UnexpectedAnswers when the plug-in gave answers to an entry
// that gives none. Out-arguments are handed to the plug-in holding the
// caller's values and copied back whatever the result.
//
// Thread-safe. The object must not outlive the host.
#pragma once

#include "Sdk/DatabaseBackendV2.h"
#include "Tests/Host/StandInRecords.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // A copy of one DatabaseAnswerParams and of the record it pointed to.
  // Only the record of the answer's type is copied (the others stay default);
  // hasRecord tells whether valueGeneric was set at all.
  struct HostAnswerV2
  {
    int32_t type = 0;   // _VelmoraPluginDatabaseAnswerType
    int32_t valueInt32 = 0;
    uint32_t valueUint32 = 0;
    int64_t valueInt64 = 0;
    std::optional<std::string> valueString;   // absent when null
    bool hasRecord = false;

    HostAttachment attachment;        // 1, 10
    HostChange change;                // 11
    HostDicomTag tag;                 // 12
    HostExportedResource exported;    // 13
    HostMatchingResource match;       // 18
    HostResourceMetadata metadata;    // 19

    bool operator==(const HostAnswerV2& other) const;

    bool operator!=(const HostAnswerV2& other) const
    {
      return !(*this == other);
    }

    // ---- The answers as the interface defines them, for expectations

    static HostAnswerV2 DeletedAttachment(const HostAttachment& attachment);
    static HostAnswerV2 DeletedResource(const std::string& publicId, VelmoraPluginResourceType level);
    static HostAnswerV2 RemainingAncestor(const std::string& publicId, VelmoraPluginResourceType level);
    static HostAnswerV2 Attachment(const HostAttachment& attachment);
    static HostAnswerV2 Change(const HostChange& change);
    static HostAnswerV2 EndOfChanges();
    static HostAnswerV2 DicomTag(uint16_t group, uint16_t element, const std::string& value);
    static HostAnswerV2 ExportedResource(const HostExportedResource& exported);
    static HostAnswerV2 EndOfExportedResources();
    static HostAnswerV2 Int32(int32_t value);
    static HostAnswerV2 Int64(int64_t value);
    static HostAnswerV2 Resource(int64_t id, VelmoraPluginResourceType level);
    static HostAnswerV2 String(const std::string& value);
    static HostAnswerV2 MatchingResource(const std::string& resourceId);
    static HostAnswerV2 MatchingResource(const std::string& resourceId, const std::string& someInstanceId);
    static HostAnswerV2 Metadata(int64_t resource, int32_t metadataType, const std::string& value);
  };

  std::ostream& operator<<(std::ostream& stream, const HostAnswerV2& answer);

  typedef std::vector<HostAnswerV2> HostAnswersV2;

  class StandInDatabaseV2
  {
  public:
    // "extensions" holds the first extensionsSize bytes the plug-in
    // registered, the rest zero.
    StandInDatabaseV2(const DatabaseBackendTableV2& backend,
                      const DatabaseExtensionsTableV2& extensions,
                      uint32_t extensionsSize,
                      void* payload);

    StandInDatabaseV2(const StandInDatabaseV2&) = delete;
    StandInDatabaseV2& operator=(const StandInDatabaseV2&) = delete;

    const DatabaseBackendTableV2& GetBackendTable() const
    {
      return backend_;
    }

    const DatabaseExtensionsTableV2& GetExtensionsTable() const
    {
      return extensions_;
    }

    uint32_t GetExtensionsSize() const
    {
      return extensionsSize_;
    }

    void* GetPayload() const
    {
      return payload_;
    }

    // The handle that the host returned at registration.
    _VelmoraPluginDatabaseContext_t* GetHandle() const
    {
      return handle_;
    }

    // Indices of the entries that the plug-in left null.
    std::vector<size_t> GetMissingBackendEntries() const;

    std::vector<size_t> GetMissingExtensions() const;

    // ---- What the host passes to the callbacks

    // The database handle given to the entries that take one (default: the
    // handle of the registration); the plug-in must answer with its own.
    void SetCallerHandle(_VelmoraPluginDatabaseContext_t* handle);

    // ---- The answer service (5001)

    // Copies one answer into the call in progress on this thread; 35 for a
    // null record. Its result is what the host tells the plug-in.
    int32_t ReceiveAnswer(const void* params);

    // From the answer numbered "index" (counted from 0 in each call) on, the
    // host refuses answers with "code" and keeps none of them; a code of 0
    // takes every answer again.
    void RefuseAnswersFrom(size_t index, int32_t code);

    // Runs "call" as a call of this database on the current thread: the
    // answers that arrive meanwhile go to "answers" (emptied first). For the
    // tests of code that answers without going through a table entry.
    int32_t CollectAnswers(HostAnswersV2& answers, const std::function<int32_t()>& call);

    // Answers that came on a thread with no call in progress.
    uint64_t CountStrayAnswers() const
    {
      return strayAnswers_.load();
    }

    // Answers whose database field was not the handle of the registration.
    uint64_t CountForeignHandles() const
    {
      return foreignHandles_.load();
    }

    // ---- Database and transactions (main 41-45, extensions 1-2)

    int32_t Open();

    int32_t Close();

    // Whether Open succeeded and Close was not called since.
    bool IsOpen() const
    {
      return isOpen_.load();
    }

    int32_t StartTransaction();

    int32_t RollbackTransaction();

    int32_t CommitTransaction();

    int32_t GetDatabaseVersion(uint32_t& version);

    int32_t UpgradeDatabase(uint32_t targetVersion, _VelmoraPluginStorageArea_t* storageArea = nullptr);

    // ---- Main table, in table order

    int32_t AddAttachment(int64_t id, const HostAttachment& attachment);

    int32_t AttachChild(int64_t parent, int64_t child);

    int32_t ClearChanges();

    int32_t ClearExportedResources();

    int32_t CreateResource(int64_t& id, const std::string& publicId, VelmoraPluginResourceType level);

    // Deletion events arrive as answers 1, 2 and 3.
    int32_t DeleteAttachment(HostAnswersV2& answers, int64_t id, int32_t contentType);

    int32_t DeleteMetadata(int64_t id, int32_t metadataType);

    int32_t DeleteResource(HostAnswersV2& answers, int64_t id);

    int32_t GetAllPublicIds(HostAnswersV2& answers, VelmoraPluginResourceType level);

    int32_t GetChanges(HostAnswersV2& answers, int64_t since, uint32_t maxResults);

    int32_t GetChildrenInternalId(HostAnswersV2& answers, int64_t id);

    int32_t GetChildrenPublicId(HostAnswersV2& answers, int64_t id);

    int32_t GetExportedResources(HostAnswersV2& answers, int64_t since, uint32_t maxResults);

    int32_t GetLastChange(HostAnswersV2& answers);

    int32_t GetLastExportedResource(HostAnswersV2& answers);

    int32_t GetMainDicomTags(HostAnswersV2& answers, int64_t id);

    int32_t GetPublicId(HostAnswersV2& answers, int64_t id);

    int32_t GetResourceCount(uint64_t& count, VelmoraPluginResourceType level);

    int32_t GetResourceType(VelmoraPluginResourceType& level, int64_t id);

    int32_t GetTotalCompressedSize(uint64_t& size);

    int32_t GetTotalUncompressedSize(uint64_t& size);

    // The plug-in's int32 flag as it wrote it.
    int32_t IsExistingResource(int32_t& existing, int64_t id);

    int32_t IsProtectedPatient(int32_t& isProtected, int64_t id);

    int32_t ListAvailableMetadata(HostAnswersV2& answers, int64_t id);

    int32_t ListAvailableAttachments(HostAnswersV2& answers, int64_t id);

    int32_t LogChange(const HostChange& change);

    int32_t LogExportedResource(const HostExportedResource& exported);

    int32_t LookupAttachment(HostAnswersV2& answers, int64_t id, int32_t contentType);

    int32_t LookupGlobalProperty(HostAnswersV2& answers, int32_t property);

    int32_t LookupMetadata(HostAnswersV2& answers, int64_t id, int32_t metadataType);

    int32_t LookupParent(HostAnswersV2& answers, int64_t id);

    int32_t LookupResource(HostAnswersV2& answers, const std::string& publicId);

    int32_t SelectPatientToRecycle(HostAnswersV2& answers);

    int32_t SelectPatientToRecycle2(HostAnswersV2& answers, int64_t patientIdToAvoid);

    int32_t SetGlobalProperty(int32_t property, const std::string& value);

    int32_t SetMainDicomTag(int64_t id, const HostDicomTag& tag);

    int32_t SetIdentifierTag(int64_t id, const HostDicomTag& tag);

    int32_t SetMetadata(int64_t id, int32_t metadataType, const std::string& value);

    int32_t SetProtectedPatient(int64_t id, int32_t isProtected);

    // ---- Extension table, in table order (1 and 2 above)

    int32_t GetAllPublicIdsWithLimit(HostAnswersV2& answers,
                                     VelmoraPluginResourceType level,
                                     uint64_t since,
                                     uint64_t limit);

    int32_t ClearMainDicomTags(int64_t id);

    int32_t GetAllInternalIds(HostAnswersV2& answers, VelmoraPluginResourceType level);

    int32_t LookupIdentifier3(HostAnswersV2& answers,
                              VelmoraPluginResourceType level,
                              const HostDicomTag& tag,
                              VelmoraPluginIdentifierConstraint constraint);

    int32_t LookupIdentifierRange(HostAnswersV2& answers,
                                  VelmoraPluginResourceType level,
                                  uint16_t group,
                                  uint16_t element,
                                  const std::string& start,
                                  const std::string& end);

    int32_t LookupResources(HostAnswersV2& answers,
                            const std::vector<HostConstraint>& constraints,
                            VelmoraPluginResourceType queryLevel,
                            uint32_t limit,
                            bool requestSomeInstance);

    int32_t CreateInstance(VelmoraPluginCreateInstanceResult& result,
                           const std::string& hashPatient,
                           const std::string& hashStudy,
                           const std::string& hashSeries,
                           const std::string& hashInstance);

    int32_t SetResourcesContent(const std::vector<HostResourceTag>& identifierTags,
                                const std::vector<HostResourceTag>& mainDicomTags,
                                const std::vector<HostResourceMetadata>& metadata);

    int32_t GetChildrenMetadata(HostAnswersV2& answers, int64_t id, int32_t metadataType);

    int32_t GetLastChangeIndex(int64_t& index);

    int32_t TagMostRecentPatient(int64_t patient);

    int32_t GetAllMetadata(HostAnswersV2& answers, int64_t id);

    // The plug-in's flag as it wrote it.
    int32_t LookupResourceAndParent(HostAnswersV2& answers,
                                    uint8_t& existing,
                                    int64_t& id,
                                    VelmoraPluginResourceType& level,
                                    const std::string& publicId);

  private:
    class Collector;

    template <typename Entry>
    Entry Get(Entry entry, const char* name) const;

    // Runs "call" with this thread's answers going to "answers".
    template <typename Call>
    int32_t Collect(HostAnswersV2& answers, Call call);

    // For the entries that give no answer.
    template <typename Call>
    int32_t CollectNone(Call call);

    DatabaseBackendTableV2 backend_;
    DatabaseExtensionsTableV2 extensions_;
    uint32_t extensionsSize_;
    void* payload_;
    char handleStorage_;   // its address is the handle
    _VelmoraPluginDatabaseContext_t* handle_;
    std::atomic<_VelmoraPluginDatabaseContext_t*> callerHandle_;
    std::atomic<size_t> refuseFrom_;
    std::atomic<int32_t> refusalCode_;
    std::atomic<uint64_t> strayAnswers_;
    std::atomic<uint64_t> foreignHandles_;
    std::atomic<bool> isOpen_;
  };
}
