// An answer sink that keeps everything the back-end hands it, in order.
#pragma once

#include "Framework/Plugins/IDatabaseBackendOutput.h"

#include <ostream>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // The seven values of one attachment, in the parameter order of SignalDeletedAttachment and
  // AnswerAttachment. Both calls take the same list, so one record type serves deletedAttachments
  // and attachments, and only the vector it sits in tells a removal from an answer.
  struct RecordedAttachment
  {
    std::string uuid;
    int32_t contentType;
    uint64_t uncompressedSize;
    std::string uncompressedHash;
    int32_t compressionType;
    uint64_t compressedSize;
    std::string compressedHash;

    bool operator==(const RecordedAttachment& other) const;
    // An ordering lets records be sorted or kept in a std::set, for comparisons where the order of
    // the answers does not matter.
    bool operator<(const RecordedAttachment& other) const;
  };

  // Used both for deleted resources and for remaining ancestors. The record does not say which of
  // the two it is; that is known from the vector that holds it.
  struct RecordedResource
  {
    std::string publicId;
    VelmoraPluginResourceType level;

    bool operator==(const RecordedResource& other) const;
    bool operator<(const RecordedResource& other) const;
  };

  // Has equality but no ordering, unlike the attachment, resource and tag records, so a list of
  // changes is compared in sequence unless a test brings its own comparator.
  struct RecordedChange
  {
    // Must stay 64 bits wide: the round-trip test in ResourceTests.cpp reads numbers above
    // 6000000000 from here.
    int64_t seq;
    int32_t changeType;
    VelmoraPluginResourceType level;
    std::string publicId;
    std::string date;

    bool operator==(const RecordedChange& other) const;
  };

  // A tag is identified by its two 16-bit halves, such as 0x0010 and 0x0010, and the value is kept
  // as text.
  struct RecordedTag
  {
    uint16_t group;
    uint16_t element;
    std::string value;

    bool operator==(const RecordedTag& other) const;
    bool operator<(const RecordedTag& other) const;
  };

  // Follows the parameter order of AnswerExportedResource. Six of the nine fields are strings in a
  // row, so swapping two of them would still compile.
  struct RecordedExport
  {
    int64_t seq;
    VelmoraPluginResourceType level;
    std::string publicId;
    std::string modality;
    std::string date;
    std::string patientId;
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    std::string sopInstanceUid;

    bool operator==(const RecordedExport& other) const;
  };

  // GoogleTest finds these overloads by argument-dependent lookup when it prints a failed
  // comparison. They must stay in the namespace of the record types, or failures would be shown as
  // raw bytes.
  void PrintTo(const RecordedAttachment& value, std::ostream* stream);
  void PrintTo(const RecordedResource& value, std::ostream* stream);
  void PrintTo(const RecordedChange& value, std::ostream* stream);
  void PrintTo(const RecordedTag& value, std::ostream* stream);
  void PrintTo(const RecordedExport& value, std::ostream* stream);

  class RecordingOutput : public VelmoraDatabases::IDatabaseBackendOutput
  {
  public:
    // The kind of every call, in call order, to check the order of signals.
    enum Kind
    {
      Kind_DeletedAttachment,
      Kind_DeletedResource,
      Kind_RemainingAncestor,
      Kind_Attachment,
      Kind_Change,
      Kind_DicomTag,
      Kind_ExportedResource,
      // One kind stands for both overloads of AnswerMatchingResource, so this list alone cannot
      // tell which of them was called.
      Kind_MatchingResource
    };

    // The vectors below are split by kind and lose the order between kinds. Whether an attachment
    // was signalled before a resource, for example, can be checked only here.
    std::vector<Kind> calls;
    std::vector<RecordedAttachment> deletedAttachments;
    std::vector<RecordedResource> deletedResources;
    std::vector<RecordedResource> remainingAncestors;
    std::vector<RecordedAttachment> attachments;
    std::vector<RecordedChange> changes;
    std::vector<RecordedTag> tags;
    std::vector<RecordedExport> exports;
    // Pairs, to fit the overload that gives a resource with one of its instances; the other
    // overload has no instance to supply.
    std::vector<std::pair<std::string, std::string>> matchingResources;

    // Needed when one recorder serves several operations, since entries of an earlier one would
    // otherwise count in checks such as changes.size().
    void Clear();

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
  };
}
