// DatabaseBackendAdapterV3::Output: the answer buffer of one host transaction
// with the version-3 interface.
//
// An index callback empties the buffer, the back-end fills it, and the host
// reads it back (entries 0-11 of the table) before its next call on the same
// transaction. Within one callback the answers are of one kind only; deletion
// events are kept beside them, whatever the kind. Every text that a record
// handed to the host points to is a copy kept by the buffer, valid until the
// next Clear or the buffer's destruction.
//
// Not thread-safe: a transaction and its buffer are used by one host thread at
// a time. Answer operations raise VelmoraException; the Read operations raise
// nothing and return a host result code.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV3.h"
#include "Framework/Plugins/IDatabaseBackendOutput.h"
#include "Sdk/DatabaseBackendV3.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  class DatabaseBackendAdapterV3::Output : public IDatabaseBackendOutput
  {
  public:
    struct Metadata
    {
      int32_t metadata;
      const char* value;   // points into keptStrings_
    };

  private:
    _VelmoraPluginDatabaseAnswerType answerType_;
    std::list<std::string> keptStrings_;   // a list: the copies never move
    std::vector<VelmoraPluginAttachment> attachments_;
    std::vector<VelmoraPluginChange> changes_;
    std::vector<VelmoraPluginDicomTag> tags_;
    std::vector<VelmoraPluginExportedResource> exported_;
    std::vector<VelmoraPluginDatabaseEvent> events_;
    std::vector<int32_t> integers32_;
    std::vector<int64_t> integers64_;
    std::vector<VelmoraPluginMatchingResource> matches_;
    std::vector<Metadata> metadata_;
    std::vector<std::string> stringAnswers_;

    const char* KeepString(const std::string& text);

    VelmoraPluginAttachment KeepAttachment(const std::string& uuid,
                                           int32_t contentType,
                                           uint64_t uncompressedSize,
                                           const std::string& uncompressedHash,
                                           int32_t compressionType,
                                           uint64_t compressedSize,
                                           const std::string& compressedHash);

  public:
    Output();

    // None: becomes "type"; the same kind: nothing; another kind:
    // ErrorCode_BadSequenceOfCalls.
    void SetupAnswerType(_VelmoraPluginDatabaseAnswerType type);

    _VelmoraPluginDatabaseAnswerType GetAnswerType() const
    {
      return answerType_;
    }

    // Back to kind None with no answer, no event and no kept text.
    void Clear();

    // List answers of the index callbacks: the kind is set even for an empty
    // list, and that kind's answers become a copy of the list, in order.
    void AnswerIntegers32(const std::list<int32_t>& values);

    void AnswerIntegers64(const std::list<int64_t>& values);

    void AnswerStrings(const std::list<std::string>& values);

    // One metadata answer (kind Metadata).
    void AnswerMetadata(int32_t metadata, const std::string& value);

    // The single text answer of a callback (kind String); a second one is
    // ErrorCode_BadSequenceOfCalls.
    void AnswerString(const std::string& text);

    virtual void SignalDeletedAttachment(const std::string& uuid,
                                         int32_t contentType,
                                         uint64_t uncompressedSize,
                                         const std::string& uncompressedHash,
                                         int32_t compressionType,
                                         uint64_t compressedSize,
                                         const std::string& compressedHash) override;

    virtual void SignalDeletedResource(const std::string& publicId,
                                       VelmoraPluginResourceType level) override;

    virtual void SignalRemainingAncestor(const std::string& publicId,
                                         VelmoraPluginResourceType level) override;

    virtual void AnswerAttachment(const std::string& uuid,
                                  int32_t contentType,
                                  uint64_t uncompressedSize,
                                  const std::string& uncompressedHash,
                                  int32_t compressionType,
                                  uint64_t compressedSize,
                                  const std::string& compressedHash) override;

    virtual void AnswerChange(int64_t seq,
                              int32_t changeType,
                              VelmoraPluginResourceType level,
                              const std::string& publicId,
                              const std::string& date) override;

    virtual void AnswerDicomTag(uint16_t group,
                                uint16_t element,
                                const std::string& value) override;

    virtual void AnswerExportedResource(int64_t seq,
                                        VelmoraPluginResourceType level,
                                        const std::string& publicId,
                                        const std::string& modality,
                                        const std::string& date,
                                        const std::string& patientId,
                                        const std::string& studyInstanceUid,
                                        const std::string& seriesInstanceUid,
                                        const std::string& sopInstanceUid) override;

    virtual void AnswerMatchingResource(const std::string& resourceId) override;

    virtual void AnswerMatchingResource(const std::string& resourceId,
                                        const std::string& someInstanceId) override;

    // ---- Read-back, as the host calls it. An index at or past the end of
    // the kind's answers gives 3 and writes nothing; none of them looks at
    // the current kind.

    // Kind None: 0; a counted kind: its number of answers; any other kind:
    // -1 and target not written.
    VelmoraPluginErrorCode ReadAnswersCount(uint32_t& target) const;

    VelmoraPluginErrorCode ReadAnswerAttachment(VelmoraPluginAttachment& target, uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerChange(VelmoraPluginChange& target, uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerDicomTag(uint16_t& group,
                                              uint16_t& element,
                                              const char*& value,
                                              uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerExportedResource(VelmoraPluginExportedResource& target,
                                                      uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerInt32(int32_t& target, uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerInt64(int64_t& target, uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerMatchingResource(VelmoraPluginMatchingResource& target,
                                                      uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerMetadata(int32_t& metadata,
                                              const char*& value,
                                              uint32_t index) const;

    VelmoraPluginErrorCode ReadAnswerString(const char*& target, uint32_t index) const;

    // The number of events signalled since the last Clear.
    VelmoraPluginErrorCode ReadEventsCount(uint32_t& target) const;

    VelmoraPluginErrorCode ReadEvent(VelmoraPluginDatabaseEvent& target, uint32_t index) const;
  };
}
