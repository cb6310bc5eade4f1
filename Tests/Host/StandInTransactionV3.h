// One host transaction on a version-3 plug-in, driven as the host drives it.
//
// Each index callback is called by name with typed arguments; when it returns
// 0 its answers are read back at once through entries 0-11 and copied into
// the caller's C++ values, so nothing points into the plug-in's buffer
// afterwards. Every call returns the plug-in's result code (or, for a read-back
// that fails, the read-back's code; StandInError_UnexpectedAnswers when the
// number of answers does not fit the callback).
//
// Out-arguments are handed to the plug-in holding the caller's current values
// and copied back after the call, whatever its result: a test sees whether
// the plug-in wrote them.
//
// One transaction belongs to one thread at a time; different transactions may
// run on different threads at once. The object must not outlive the host.
#pragma once

#include "Tests/Host/StandInRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  class StandInTransactionV3
  {
  public:
    StandInTransactionV3(const DatabaseBackendTableV3& table, _VelmoraPluginDatabaseTransaction_t* handle);

    StandInTransactionV3(const StandInTransactionV3&) = delete;
    StandInTransactionV3& operator=(const StandInTransactionV3&) = delete;

    // As a host does with a transaction it drops: rolls it back unless it was
    // committed or rolled back, then destructs it unless that was done.
    ~StandInTransactionV3();

    _VelmoraPluginDatabaseTransaction_t* GetHandle() const
    {
      return handle_;
    }

    // ---- Ending the transaction (entries 19-21)

    int32_t Commit(int64_t fileSizeDelta = 0);

    int32_t Rollback();

    // Frees the plug-in's handle; nothing may be called afterwards.
    int32_t DestructTransaction();

    // ---- Read-back of the last callback's answers (entries 0-11)

    int32_t ReadAnswersCount(uint32_t& count);

    int32_t ReadAnswerAttachment(uint32_t index, HostAttachment& target);

    int32_t ReadAnswerChange(uint32_t index, HostChange& target);

    int32_t ReadAnswerDicomTag(uint32_t index, HostDicomTag& target);

    int32_t ReadAnswerExportedResource(uint32_t index, HostExportedResource& target);

    int32_t ReadAnswerInt32(uint32_t index, int32_t& target);

    int32_t ReadAnswerInt64(uint32_t index, int64_t& target);

    int32_t ReadAnswerMatchingResource(uint32_t index, HostMatchingResource& target);

    int32_t ReadAnswerMetadata(uint32_t index, HostMetadata& target);

    int32_t ReadAnswerString(uint32_t index, std::string& target);

    int32_t ReadEventsCount(uint32_t& count);

    int32_t ReadEvent(uint32_t index, HostDatabaseEvent& target);

    // Every answer of the last callback, read as the given kind.
    int32_t ReadAttachments(std::vector<HostAttachment>& target);
    int32_t ReadChanges(std::vector<HostChange>& target);
    int32_t ReadDicomTags(std::vector<HostDicomTag>& target);
    int32_t ReadExportedResources(std::vector<HostExportedResource>& target);
    int32_t ReadInt32s(std::vector<int32_t>& target);
    int32_t ReadInt64s(std::vector<int64_t>& target);
    int32_t ReadMatchingResources(std::vector<HostMatchingResource>& target);
    int32_t ReadMetadata(std::vector<HostMetadata>& target);
    int32_t ReadStrings(std::vector<std::string>& target);

    // Every deletion event of the last callback.
    int32_t ReadEvents(std::vector<HostDatabaseEvent>& target);

    // ---- Index callbacks (entries 22-65), in table order

    int32_t AddAttachment(int64_t id, const HostAttachment& attachment, int64_t revision);

    int32_t ClearChanges();

    int32_t ClearExportedResources();

    int32_t ClearMainDicomTags(int64_t id);

    int32_t CreateInstance(VelmoraPluginCreateInstanceResult& result,
                           const std::string& hashPatient,
                           const std::string& hashStudy,
                           const std::string& hashSeries,
                           const std::string& hashInstance);

    int32_t DeleteAttachment(std::vector<HostDatabaseEvent>& events, int64_t id, int32_t contentType);

    int32_t DeleteMetadata(int64_t id, int32_t metadataType);

    int32_t DeleteResource(std::vector<HostDatabaseEvent>& events, int64_t id);

    int32_t GetAllMetadata(std::vector<HostMetadata>& metadata, int64_t id);

    int32_t GetAllPublicIds(std::vector<std::string>& publicIds, VelmoraPluginResourceType level);

    int32_t GetAllPublicIdsWithLimit(std::vector<std::string>& publicIds,
                                     VelmoraPluginResourceType level,
                                     uint64_t since,
                                     uint64_t limit);

    int32_t GetChanges(std::vector<HostChange>& changes, bool& done, int64_t since, uint32_t maxResults);

    int32_t GetChildrenInternalId(std::vector<int64_t>& children, int64_t id);

    int32_t GetChildrenMetadata(std::vector<std::string>& values, int64_t id, int32_t metadataType);

    int32_t GetChildrenPublicId(std::vector<std::string>& children, int64_t id);

    int32_t GetExportedResources(std::vector<HostExportedResource>& resources,
                                 bool& done,
                                 int64_t since,
                                 uint32_t maxResults);

    int32_t GetLastChange(std::optional<HostChange>& change);

    int32_t GetLastChangeIndex(int64_t& index);

    int32_t GetLastExportedResource(std::optional<HostExportedResource>& resource);

    int32_t GetMainDicomTags(std::vector<HostDicomTag>& tags, int64_t id);

    // Exactly one answer is expected.
    int32_t GetPublicId(std::string& publicId, int64_t id);

    int32_t GetResourcesCount(uint64_t& count, VelmoraPluginResourceType level);

    int32_t GetResourceType(VelmoraPluginResourceType& level, uint64_t id);

    int32_t GetTotalCompressedSize(uint64_t& size);

    int32_t GetTotalUncompressedSize(uint64_t& size);

    int32_t IsDiskSizeAbove(bool& above, uint64_t threshold);

    int32_t IsExistingResource(bool& existing, int64_t id);

    int32_t IsProtectedPatient(bool& isProtected, int64_t id);

    int32_t ListAvailableAttachments(std::vector<int32_t>& contentTypes, int64_t id);

    int32_t LogChange(int32_t changeType, int64_t id, VelmoraPluginResourceType level, const std::string& date);

    // resource.seq is not passed: the table entry has no such argument.
    int32_t LogExportedResource(const HostExportedResource& resource);

    int32_t LookupAttachment(std::optional<HostAttachment>& attachment,
                             int64_t& revision,
                             int64_t id,
                             int32_t contentType);

    int32_t LookupGlobalProperty(std::optional<std::string>& value,
                                 const std::string& serverIdentifier,
                                 int32_t property);

    int32_t LookupMetadata(std::optional<std::string>& value, int64_t& revision, int64_t id, int32_t metadataType);

    int32_t LookupParent(bool& existing, int64_t& parentId, int64_t id);

    int32_t LookupResource(bool& existing, int64_t& id, VelmoraPluginResourceType& level, const std::string& publicId);

    int32_t LookupResources(std::vector<HostMatchingResource>& matches,
                            const std::vector<HostConstraint>& constraints,
                            VelmoraPluginResourceType queryLevel,
                            uint32_t limit,
                            bool requestSomeInstance);

    int32_t LookupResourceAndParent(bool& existing,
                                    int64_t& id,
                                    VelmoraPluginResourceType& level,
                                    std::optional<std::string>& parentPublicId,
                                    const std::string& publicId);

    int32_t SelectPatientToRecycle(bool& found, int64_t& patientId);

    int32_t SelectPatientToRecycle2(bool& found, int64_t& patientId, int64_t patientIdToAvoid);

    int32_t SetGlobalProperty(const std::string& serverIdentifier, int32_t property, const std::string& value);

    int32_t SetMetadata(int64_t id, int32_t metadataType, const std::string& value, int64_t revision);

    int32_t SetProtectedPatient(int64_t id, bool isProtected);

    int32_t SetResourcesContent(const std::vector<HostResourceTag>& identifierTags,
                                const std::vector<HostResourceTag>& mainDicomTags,
                                const std::vector<HostResourceMetadata>& metadata);

  private:
    template <typename Entry>
    Entry Get(Entry entry, const char* name) const;

    template <typename Element, typename Reader>
    int32_t ReadAll(std::vector<Element>& target, Reader reader);

    template <typename Element, typename Reader>
    int32_t ReadAtMostOne(std::optional<Element>& target, Reader reader);

    const DatabaseBackendTableV3& table_;
    _VelmoraPluginDatabaseTransaction_t* handle_;
    bool ended_;
    bool destructed_;
  };
}
