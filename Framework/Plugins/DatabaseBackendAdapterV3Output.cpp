/*
 * Gathers what the back-end answers during one callback into plain records that the host reads by
 * index. Each Answer method first fixes the kind through SetupAnswerType, then fills the one
 * vector of that kind; the Signal methods fill events_ and leave the kind alone. Records carry
 * bare pointers, so their texts are copied into keptStrings_, which must be emptied together with
 * them. The Read methods copy a record out but not its texts. Clear has to run between two
 * callbacks, or the next answer meets the kind and records of the last.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    // Shared by the Read methods that hand out a whole stored element. With 3 elements, indexes 0
    // to 2 succeed and 3 is refused; an empty vector refuses index 0 too.
    template <typename Element>
    VelmoraPluginErrorCode ReadElement(Element& target,
                                       const std::vector<Element>& source,
                                       uint32_t index)
    {
      if (index >= source.size())
      {
        return VelmoraPluginErrorCode_ParameterOutOfRange;
      }

      // A flat copy: pointers inside a record still lead to the texts in keptStrings_, so the
      // host's copy is good only as long as those are.
      target = source[index];
      return VelmoraPluginErrorCode_Success;
    }

    // Replaces the target instead of appending, so a second list answer of the same kind within
    // one callback discards the first. The list's size is reserved up front, which leaves a single
    // allocation at most.
    template <typename Element>
    void CopyListToVector(std::vector<Element>& target,
                          const std::list<Element>& source)
    {
      target.clear();
      target.reserve(source.size());
      target.insert(target.end(), source.begin(), source.end());
    }
  }


  DatabaseBackendAdapterV3::Output::Output() :
    answerType_(_VelmoraPluginDatabaseAnswerType_None)
  {
  }


  // Copies the text and returns a pointer to the copy. Appending to a list leaves the earlier
  // nodes where they are; in a vector, growth would move the string objects, and short texts
  // stored inside them would change address under the records already built.
  const char* DatabaseBackendAdapterV3::Output::KeepString(const std::string& text)
  {
    keptStrings_.push_back(text);
    return keptStrings_.back().c_str();
  }


  // Builds the record used by both attachment answers and deleted-attachment events. It adds three
  // kept texts and stores the record nowhere itself; the caller puts it in attachments_ or
  // events_.
  VelmoraPluginAttachment DatabaseBackendAdapterV3::Output::KeepAttachment(const std::string& uuid,
                                                                          int32_t contentType,
                                                                          uint64_t uncompressedSize,
                                                                          const std::string& uncompressedHash,
                                                                          int32_t compressionType,
                                                                          uint64_t compressedSize,
                                                                          const std::string& compressedHash)
  {
    VelmoraPluginAttachment attachment;
    // Zeroed first, so that a field or padding byte not assigned below has a defined value when
    // the host copies the record.
    std::memset(&attachment, 0, sizeof(attachment));
    attachment.uuid = KeepString(uuid);
    attachment.contentType = contentType;
    attachment.uncompressedSize = uncompressedSize;
    attachment.uncompressedHash = KeepString(uncompressedHash);
    attachment.compressionType = compressionType;
    attachment.compressedSize = compressedSize;
    attachment.compressedHash = KeepString(compressedHash);
    return attachment;
  }


  // Keeps the rule that at most one answer vector has content, on which Clear and the Read methods
  // rely. Callers run it before storing anything, so a refused answer leaves the buffer as it was:
  // after AnswerIntegers64, a call to AnswerString throws and the 64-bit integers stay readable.
  void DatabaseBackendAdapterV3::Output::SetupAnswerType(_VelmoraPluginDatabaseAnswerType type)
  {
    if (answerType_ == _VelmoraPluginDatabaseAnswerType_None)
    {
      answerType_ = type;
    }
    else if (answerType_ != type)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
  }


  // Empties only the vector of the current kind, since SetupAnswerType has kept the others empty.
  // A new answer kind needs its own case here and in ReadAnswersCount.
  void DatabaseBackendAdapterV3::Output::Clear()
  {
    switch (answerType_)
    {
      // No answer vector has content, but events may still have been signalled; they are dropped
      // after the switch.
      case _VelmoraPluginDatabaseAnswerType_None:
        break;

      case _VelmoraPluginDatabaseAnswerType_Attachment:
        attachments_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_Change:
        changes_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_DicomTag:
        tags_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_ExportedResource:
        exported_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_Int32:
        integers32_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_Int64:
        integers64_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_String:
        stringAnswers_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_MatchingResource:
        matches_.clear();
        break;

      case _VelmoraPluginDatabaseAnswerType_Metadata:
        metadata_.clear();
        break;

      default:
        throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    answerType_ = _VelmoraPluginDatabaseAnswerType_None;
    // The answer records and events hold pointers into these texts, so all of them go in the same
    // call; a record left behind would point to freed memory.
    keptStrings_.clear();
    events_.clear();
  }


  // Even an empty list fixes the kind, so a later answer of another kind in the same callback is
  // still refused.
  void DatabaseBackendAdapterV3::Output::AnswerIntegers32(const std::list<int32_t>& values)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Int32);
    CopyListToVector(integers32_, values);
  }


  void DatabaseBackendAdapterV3::Output::AnswerIntegers64(const std::list<int64_t>& values)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Int64);
    CopyListToVector(integers64_, values);
  }


  // The texts are stored as whole strings, not through KeepString; ReadAnswerString takes their
  // pointers only when the host asks, after the vector has been filled.
  void DatabaseBackendAdapterV3::Output::AnswerStrings(const std::list<std::string>& values)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_String);
    CopyListToVector(stringAnswers_, values);
  }


  // Each call appends one pair. Growth of metadata_ moves only the number and the pointer, while
  // the text stays in its list node.
  void DatabaseBackendAdapterV3::Output::AnswerMetadata(int32_t metadata, const std::string& value)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Metadata);
    metadata_.push_back(Metadata{metadata, KeepString(value)});
  }


  void DatabaseBackendAdapterV3::Output::AnswerString(const std::string& text)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_String);

    // AnswerString and AnswerStrings share one kind, so SetupAnswerType cannot tell a second text
    // apart; the content has to be tested. After an empty AnswerStrings this test passes, after a
    // non-empty one it throws.
    if (!stringAnswers_.empty())
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    stringAnswers_.push_back(text);
  }


  // Does not call SetupAnswerType, so a deletion can be reported beside an answer of another kind,
  // or with no answer at all.
  void DatabaseBackendAdapterV3::Output::SignalDeletedAttachment(const std::string& uuid,
                                                                 int32_t contentType,
                                                                 uint64_t uncompressedSize,
                                                                 const std::string& uncompressedHash,
                                                                 int32_t compressionType,
                                                                 uint64_t compressedSize,
                                                                 const std::string& compressedHash)
  {
    VelmoraPluginDatabaseEvent event;
    std::memset(&event, 0, sizeof(event));
    // The type tells the reader which part of the event is filled: the attachment here, the
    // resource in the other two events.
    event.type = VelmoraPluginDatabaseEventType_DeletedAttachment;
    event.attachment = KeepAttachment(uuid, contentType, uncompressedSize, uncompressedHash,
                                      compressionType, compressedSize, compressedHash);
    events_.push_back(event);
  }


  // Events keep the order in which they were signalled, across all three Signal methods, because
  // they share one vector.
  void DatabaseBackendAdapterV3::Output::SignalDeletedResource(const std::string& publicId,
                                                               VelmoraPluginResourceType level)
  {
    VelmoraPluginDatabaseEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = VelmoraPluginDatabaseEventType_DeletedResource;
    event.resource.level = level;
    event.resource.publicId = KeepString(publicId);
    events_.push_back(event);
  }


  // Filled like a deleted resource, with a level and a public identifier; only the event type
  // tells the two apart.
  void DatabaseBackendAdapterV3::Output::SignalRemainingAncestor(const std::string& publicId,
                                                                 VelmoraPluginResourceType level)
  {
    VelmoraPluginDatabaseEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = VelmoraPluginDatabaseEventType_RemainingAncestor;
    event.resource.level = level;
    event.resource.publicId = KeepString(publicId);
    events_.push_back(event);
  }


  // Appends, so several calls in one callback give several answers, unlike the list answers, which
  // replace.
  void DatabaseBackendAdapterV3::Output::AnswerAttachment(const std::string& uuid,
                                                          int32_t contentType,
                                                          uint64_t uncompressedSize,
                                                          const std::string& uncompressedHash,
                                                          int32_t compressionType,
                                                          uint64_t compressedSize,
                                                          const std::string& compressedHash)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Attachment);
    attachments_.push_back(KeepAttachment(uuid, contentType, uncompressedSize, uncompressedHash,
                                          compressionType, compressedSize, compressedHash));
  }


  void DatabaseBackendAdapterV3::Output::AnswerChange(int64_t seq,
                                                      int32_t changeType,
                                                      VelmoraPluginResourceType level,
                                                      const std::string& publicId,
                                                      const std::string& date)
  {
    // The kind is checked before the two texts are kept, so a refused change leaves no stray
    // copies behind.
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Change);

    VelmoraPluginChange change;
    std::memset(&change, 0, sizeof(change));
    change.seq = seq;
    change.changeType = changeType;
    change.resourceType = level;
    change.publicId = KeepString(publicId);
    change.date = KeepString(date);
    changes_.push_back(change);
  }


  // Group and element travel as plain numbers; only the value needs a kept copy.
  void DatabaseBackendAdapterV3::Output::AnswerDicomTag(uint16_t group,
                                                        uint16_t element,
                                                        const std::string& value)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_DicomTag);

    VelmoraPluginDicomTag tag;
    std::memset(&tag, 0, sizeof(tag));
    tag.group = group;
    tag.element = element;
    tag.value = KeepString(value);
    tags_.push_back(tag);
  }


  // Keeps seven texts for one record. Each gets its own copy, even when two are equal, and an
  // empty one becomes a pointer to an empty text, not null.
  void DatabaseBackendAdapterV3::Output::AnswerExportedResource(int64_t seq,
                                                                VelmoraPluginResourceType level,
                                                                const std::string& publicId,
                                                                const std::string& modality,
                                                                const std::string& date,
                                                                const std::string& patientId,
                                                                const std::string& studyInstanceUid,
                                                                const std::string& seriesInstanceUid,
                                                                const std::string& sopInstanceUid)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_ExportedResource);

    VelmoraPluginExportedResource exported;
    std::memset(&exported, 0, sizeof(exported));
    exported.seq = seq;
    exported.resourceType = level;
    exported.publicId = KeepString(publicId);
    exported.modality = KeepString(modality);
    exported.date = KeepString(date);
    exported.patientId = KeepString(patientId);
    exported.studyInstanceUid = KeepString(studyInstanceUid);
    exported.seriesInstanceUid = KeepString(seriesInstanceUid);
    exported.sopInstanceUid = KeepString(sopInstanceUid);
    exported_.push_back(exported);
  }


  void DatabaseBackendAdapterV3::Output::AnswerMatchingResource(const std::string& resourceId)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_MatchingResource);

    VelmoraPluginMatchingResource match;
    match.resourceId = KeepString(resourceId);
    // Null says that no instance was given. The other overload cannot produce it, because
    // KeepString returns a valid pointer even for an empty text.
    match.someInstanceId = nullptr;
    matches_.push_back(match);
  }


  void DatabaseBackendAdapterV3::Output::AnswerMatchingResource(const std::string& resourceId,
                                                                const std::string& someInstanceId)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_MatchingResource);

    VelmoraPluginMatchingResource match;
    match.resourceId = KeepString(resourceId);
    match.someInstanceId = KeepString(someInstanceId);
    matches_.push_back(match);
  }


  // Counts in a local first, so target is written only once the kind is recognised. A kind set by
  // an empty list also gives 0, which the host cannot tell from no answer. Events are not
  // included: two deletions without an answer give 0 here and 2 from ReadEventsCount.
  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswersCount(uint32_t& target) const
  {
    size_t count;

    switch (answerType_)
    {
      case _VelmoraPluginDatabaseAnswerType_None:
        count = 0;
        break;

      case _VelmoraPluginDatabaseAnswerType_Attachment:
        count = attachments_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_Change:
        count = changes_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_DicomTag:
        count = tags_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_ExportedResource:
        count = exported_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_Int32:
        count = integers32_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_Int64:
        count = integers64_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_String:
        count = stringAnswers_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_MatchingResource:
        count = matches_.size();
        break;

      case _VelmoraPluginDatabaseAnswerType_Metadata:
        count = metadata_.size();
        break;

      default:
        return VelmoraPluginErrorCode_InternalError;
    }

    target = static_cast<uint32_t>(count);
    return VelmoraPluginErrorCode_Success;
  }


  // No test of the kind is needed here or in the other indexed reads: vectors of other kinds are
  // empty, so their index test fails. After three 64-bit integers, ReadAnswerInt32 at index 0
  // reports out of range.
  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerAttachment(VelmoraPluginAttachment& target,
                                                                                uint32_t index) const
  {
    return ReadElement(target, attachments_, index);
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerChange(VelmoraPluginChange& target,
                                                                            uint32_t index) const
  {
    return ReadElement(target, changes_, index);
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerDicomTag(uint16_t& group,
                                                                              uint16_t& element,
                                                                              const char*& value,
                                                                              uint32_t index) const
  {
    // The record is handed out as separate values, so ReadElement does not fit. One test ahead of
    // the three writes means that either all of them are set or none is.
    if (index >= tags_.size())
    {
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    }

    group = tags_[index].group;
    element = tags_[index].element;
    value = tags_[index].value;
    return VelmoraPluginErrorCode_Success;
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerExportedResource(VelmoraPluginExportedResource& target,
                                                                                      uint32_t index) const
  {
    return ReadElement(target, exported_, index);
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerInt32(int32_t& target,
                                                                           uint32_t index) const
  {
    return ReadElement(target, integers32_, index);
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerInt64(int64_t& target,
                                                                           uint32_t index) const
  {
    return ReadElement(target, integers64_, index);
  }


  // A successful read can still give a null someInstanceId, when the answer came from the overload
  // without an instance.
  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerMatchingResource(VelmoraPluginMatchingResource& target,
                                                                                      uint32_t index) const
  {
    return ReadElement(target, matches_, index);
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerMetadata(int32_t& metadata,
                                                                              const char*& value,
                                                                              uint32_t index) const
  {
    if (index >= metadata_.size())
    {
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    }

    metadata = metadata_[index].metadata;
    // The host borrows this pointer into keptStrings_ and must not free it.
    value = metadata_[index].value;
    return VelmoraPluginErrorCode_Success;
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswerString(const char*& target,
                                                                            uint32_t index) const
  {
    if (index >= stringAnswers_.size())
    {
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    }

    // Points into the string held by stringAnswers_, not into keptStrings_; a later AnswerStrings
    // call replaces that string as Clear does, and the pointer ends with it.
    target = stringAnswers_[index].c_str();
    return VelmoraPluginErrorCode_Success;
  }


  // Looks at events_ alone, so the result is the same whatever kind of answer was given.
  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadEventsCount(uint32_t& target) const
  {
    target = static_cast<uint32_t>(events_.size());
    return VelmoraPluginErrorCode_Success;
  }


  // An event's texts are borrowed like those of an answer record; the host has to use or copy them
  // before the next Clear.
  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadEvent(VelmoraPluginDatabaseEvent& target,
                                                                     uint32_t index) const
  {
    return ReadElement(target, events_, index);
  }
}
