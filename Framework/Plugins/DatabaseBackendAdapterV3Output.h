// DatabaseBackendAdapterV3::Output: the answer buffer of one host transaction
// with the version-3 interface.
//
// An index callback empties the buffer, the back-end fills it, and the host
// reads it back (entries 0-11 of the table) before its next call on the same
// transaction. Within one callback the answers are of one kind only; deletion
// events are kept beside them, whatever the kind. Every text that a record
// handed to the host points to is a copy kept by the buffer, valid until the
// next Clear or the buffer's destruction: the answer operations of
// HostRecordOutput hand it records that point into the back-end's arguments,
// and it keeps each with copies of its texts.
//
// Not thread-safe: a transaction and its buffer are used by one host thread at
// a time. Answer operations raise VelmoraException; the Read operations raise
// nothing and return a host result code.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV3.h"
#include "Framework/Plugins/HostRecordOutput.h"
#include "Sdk/DatabaseBackendV3.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  class DatabaseBackendAdapterV3::Output : public HostRecordOutput<DatabaseBackendAdapterV3::Output>
  {
  public:
    struct Metadata
    {
      int32_t metadata;
      const char* value;   // points into keptStrings_
    };

  private:
    friend class HostRecordOutput<Output>;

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

    const char* KeepString(const char* text);

    // The record with each text replaced by a kept copy, in field order.
    template <typename Record, typename... Texts>
    Record WithKeptTexts(const Record& record,
                Texts... texts)
    {
      Record kept = record;
      ((kept.*texts = KeepString(record.*texts)), ...);
      return kept;
    }

    std::vector<VelmoraPluginAttachment>& AnswersOf(const VelmoraPluginAttachment&) { return attachments_; }
    std::vector<VelmoraPluginChange>& AnswersOf(const VelmoraPluginChange&) { return changes_; }
    std::vector<VelmoraPluginDicomTag>& AnswersOf(const VelmoraPluginDicomTag&) { return tags_; }
    std::vector<VelmoraPluginExportedResource>& AnswersOf(const VelmoraPluginExportedResource&) { return exported_; }
    std::vector<VelmoraPluginMatchingResource>& AnswersOf(const VelmoraPluginMatchingResource&) { return matches_; }

    VelmoraPluginAttachment KeepTexts(const VelmoraPluginAttachment& attachment);
    VelmoraPluginChange KeepTexts(const VelmoraPluginChange& change);
    VelmoraPluginDicomTag KeepTexts(const VelmoraPluginDicomTag& tag);
    VelmoraPluginExportedResource KeepTexts(const VelmoraPluginExportedResource& exported);
    VelmoraPluginMatchingResource KeepTexts(const VelmoraPluginMatchingResource& match);

    // The kind is fixed before anything is copied: a refused answer leaves
    // the buffer unchanged.
    template <typename Record>
    void HandleAnswer(_VelmoraPluginDatabaseAnswerType type,
                      const Record& record)
    {
      SetupAnswerType(type);
      AnswersOf(record).push_back(KeepTexts(record));
    }

    void HandleEvent(const VelmoraPluginDatabaseEvent& event);

    // Calls action(vector) with the answers of the current kind; false, and
    // nothing called, for kind None or a kind that this buffer does not hold.
    template <typename Self, typename Action>
    static bool WithCurrentAnswers(Self& self,
                                   const Action& action);

  public:
    Output();

    // None: becomes "type"; the same kind: nothing; another kind:
    // ErrorCode_BadSequenceOfCalls.
    void SetupAnswerType(_VelmoraPluginDatabaseAnswerType type);

    // Back to kind None with no answer, no event and no kept text.
    void Clear();

    // List answers of the index callbacks: the kind (Int32, Int64 or String)
    // is set even for an empty list, and that kind's answers become a copy of
    // the list, in order.
    void AnswerList(const std::list<int32_t>& values);

    void AnswerList(const std::list<int64_t>& values);

    void AnswerList(const std::list<std::string>& values);

    // One metadata answer (kind Metadata).
    void AnswerMetadata(int32_t metadata, const std::string& value);

    // The single text answer of a callback (kind String); a second one is
    // ErrorCode_BadSequenceOfCalls.
    void AnswerString(const std::string& text);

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


  // Installed in the back-end at registration; the adapter's own callbacks
  // create their buffers directly.
  class DatabaseBackendAdapterV3::Factory : public IDatabaseBackendOutput::IFactory
  {
  public:
    // A new, empty buffer, owned by the caller.
    virtual IDatabaseBackendOutput* CreateOutput() override
    {
      return new Output;
    }
  };
}
