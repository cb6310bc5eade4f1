// HostRecordOutput<Sink>: the base of the host adapters' answer sinks. Each
// operation of IDatabaseBackendOutput becomes the host's record of it, zeroed
// and then filled, and goes to the sink (the derived class) as
//   Sink::HandleAnswer(answer type, record)   (Attachment, Change, DicomTag,
//                                              ExportedResource, MatchingResource)
//   Sink::HandleEvent(event)                  (the three deletion signals)
// The texts of a record point into the operation's arguments and live only
// for the call: a sink copies what it keeps. What a sink raises passes on to
// the back-end operation.
#pragma once

#include "Framework/Plugins/IDatabaseBackendOutput.h"
#include "Sdk/DatabaseBackendV3.h"

#include <cstring>
#include <string>

namespace VelmoraDatabases
{
  // Sink must itself derive from HostRecordOutput<Sink>: the downcasts below rely on it.
  // HandleAnswer and HandleEvent are resolved at compile time, so they need not be virtual, and a
  // sink may keep them private if it makes this base a friend. The class holds no data: storing
  // answers, and refusing a mix of answer kinds, is left to the sink.
  template <typename Sink>
  class HostRecordOutput : public IDatabaseBackendOutput
  {
  private:
    // For plain C records only, since memset overwrites the whole object, padding included. A
    // field that an operation does not assign therefore reaches the sink as 0 or null rather than
    // as an indeterminate value.
    template <typename Record>
    static Record Zeroed()
    {
      Record record;
      std::memset(&record, 0, sizeof(record));
      return record;
    }

    // Shared by the attachment answer and the deletion signal, so both fill the record alike. The
    // three texts are not copied: the returned record points into the caller's strings and may
    // outlive this function, but not them. Taking the strings by value would leave the pointers
    // dangling on return.
    static VelmoraPluginAttachment MakeAttachment(const std::string& uuid,
                                                  int32_t contentType,
                                                  uint64_t uncompressedSize,
                                                  const std::string& uncompressedHash,
                                                  int32_t compressionType,
                                                  uint64_t compressedSize,
                                                  const std::string& compressedHash)
    {
      VelmoraPluginAttachment attachment = Zeroed<VelmoraPluginAttachment>();
      attachment.uuid = uuid.c_str();
      attachment.contentType = contentType;
      attachment.uncompressedSize = uncompressedSize;
      attachment.uncompressedHash = uncompressedHash.c_str();
      attachment.compressionType = compressionType;
      attachment.compressedSize = compressedSize;
      attachment.compressedHash = compressedHash.c_str();
      return attachment;
    }

    // Common path of the two resource signals, which differ only in the type. A deleted resource
    // "abc", for example, becomes an event of type DeletedResource whose resource.publicId points
    // to "abc".
    void SignalResource(VelmoraPluginDatabaseEventType type,
                        const std::string& publicId,
                        VelmoraPluginResourceType level)
    {
      VelmoraPluginDatabaseEvent event = Zeroed<VelmoraPluginDatabaseEvent>();
      event.type = type;
      event.resource.level = level;
      event.resource.publicId = publicId.c_str();
      static_cast<Sink&>(*this).HandleEvent(event);
    }

    // Takes pointers instead of strings so that someInstanceId can be null when the back-end gave
    // no instance. A sink has to test for that before it builds a std::string from the field.
    void AnswerMatch(const char* resourceId,
                     const char* someInstanceId)
    {
      VelmoraPluginMatchingResource match = Zeroed<VelmoraPluginMatchingResource>();
      match.resourceId = resourceId;
      match.someInstanceId = someInstanceId;
      static_cast<Sink&>(*this).HandleAnswer(_VelmoraPluginDatabaseAnswerType_MatchingResource, match);
    }

  public:
    virtual void SignalDeletedAttachment(const std::string& uuid,
                                         int32_t contentType,
                                         uint64_t uncompressedSize,
                                         const std::string& uncompressedHash,
                                         int32_t compressionType,
                                         uint64_t compressedSize,
                                         const std::string& compressedHash) override
    {
      VelmoraPluginDatabaseEvent event = Zeroed<VelmoraPluginDatabaseEvent>();
      event.type = VelmoraPluginDatabaseEventType_DeletedAttachment;
      // The type set above tells a reader that event.attachment is the part to read; the two
      // resource signals fill event.resource instead.
      event.attachment = MakeAttachment(uuid, contentType, uncompressedSize, uncompressedHash,
                                        compressionType, compressedSize, compressedHash);
      static_cast<Sink&>(*this).HandleEvent(event);
    }

    virtual void SignalDeletedResource(const std::string& publicId,
                                       VelmoraPluginResourceType level) override
    {
      SignalResource(VelmoraPluginDatabaseEventType_DeletedResource, publicId, level);
    }

    // Carries the same fields as a deleted resource, so a reader must test the event type before
    // acting on publicId: this resource still exists.
    virtual void SignalRemainingAncestor(const std::string& publicId,
                                         VelmoraPluginResourceType level) override
    {
      SignalResource(VelmoraPluginDatabaseEventType_RemainingAncestor, publicId, level);
    }

    virtual void AnswerAttachment(const std::string& uuid,
                                  int32_t contentType,
                                  uint64_t uncompressedSize,
                                  const std::string& uncompressedHash,
                                  int32_t compressionType,
                                  uint64_t compressedSize,
                                  const std::string& compressedHash) override
    {
      // The temporary record lives until HandleAnswer returns, which is long enough for a sink to
      // copy it. A sink that stores it has three pointers to replace: uuid and both hashes.
      static_cast<Sink&>(*this).HandleAnswer(
        _VelmoraPluginDatabaseAnswerType_Attachment,
        MakeAttachment(uuid, contentType, uncompressedSize, uncompressedHash, compressionType, compressedSize,
                       compressedHash));
    }

    virtual void AnswerChange(int64_t seq,
                              int32_t changeType,
                              VelmoraPluginResourceType level,
                              const std::string& publicId,
                              const std::string& date) override
    {
      // The sequence number, change type and level pass through as given, with no range check
      // here. A sink that stores the record has two texts to copy, publicId and date.
      VelmoraPluginChange change = Zeroed<VelmoraPluginChange>();
      change.seq = seq;
      change.changeType = changeType;
      change.resourceType = level;
      change.publicId = publicId.c_str();
      change.date = date.c_str();
      static_cast<Sink&>(*this).HandleAnswer(_VelmoraPluginDatabaseAnswerType_Change, change);
    }

    virtual void AnswerDicomTag(uint16_t group,
                                uint16_t element,
                                const std::string& value) override
    {
      VelmoraPluginDicomTag tag = Zeroed<VelmoraPluginDicomTag>();
      tag.group = group;
      tag.element = element;
      // The record has no length field, so a reader takes the value up to its first null byte. An
      // empty value gives a pointer to an empty text, not null.
      tag.value = value.c_str();
      static_cast<Sink&>(*this).HandleAnswer(_VelmoraPluginDatabaseAnswerType_DicomTag, tag);
    }

    virtual void AnswerExportedResource(int64_t seq,
                                        VelmoraPluginResourceType level,
                                        const std::string& publicId,
                                        const std::string& modality,
                                        const std::string& date,
                                        const std::string& patientId,
                                        const std::string& studyInstanceUid,
                                        const std::string& seriesInstanceUid,
                                        const std::string& sopInstanceUid) override
    {
      // The last seven parameters are all strings, so two swapped arguments or assignments would
      // still compile; check the names on both sides when changing either. A sink that stores the
      // record has the same seven pointers to replace.
      VelmoraPluginExportedResource exported = Zeroed<VelmoraPluginExportedResource>();
      exported.seq = seq;
      exported.resourceType = level;
      exported.publicId = publicId.c_str();
      exported.modality = modality.c_str();
      exported.date = date.c_str();
      exported.patientId = patientId.c_str();
      exported.studyInstanceUid = studyInstanceUid.c_str();
      exported.seriesInstanceUid = seriesInstanceUid.c_str();
      exported.sopInstanceUid = sopInstanceUid.c_str();
      static_cast<Sink&>(*this).HandleAnswer(_VelmoraPluginDatabaseAnswerType_ExportedResource, exported);
    }

    virtual void AnswerMatchingResource(const std::string& resourceId) override
    {
      // Null, not an empty text, marks the missing instance.
      AnswerMatch(resourceId.c_str(), nullptr);
    }

    virtual void AnswerMatchingResource(const std::string& resourceId,
                                        const std::string& someInstanceId) override
    {
      // Both pointers are non-null here, even when someInstanceId is empty, so a sink can tell an
      // empty identifier from the one-argument form above.
      AnswerMatch(resourceId.c_str(), someInstanceId.c_str());
    }
  };
}
