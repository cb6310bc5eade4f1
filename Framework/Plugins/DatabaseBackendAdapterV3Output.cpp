/*
 * Holds the answers and events of one back-end operation until the host reads them by index. The
 * first answer fixes the kind, SetupAnswerType refuses another kind until Clear, and the count is
 * taken from the list of that kind. Records carry plain text pointers, so their texts are copied
 * into the buffer and the host reads pointers to these copies, which end with the next Clear.
 * Writers throw on misuse, while readers return an error code and then leave their targets
 * unwritten.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    template <typename Element>
    VelmoraPluginErrorCode ReadElement(Element& target,
                                       const std::vector<Element>& source,
                                       uint32_t index)
    {
      // With 3 elements, indexes 0 to 2 are accepted and 3 is refused; an empty list refuses 0 as
      // well.
      if (index >= source.size())
      {
        return VelmoraPluginErrorCode_ParameterOutOfRange;
      }

      target = source[index];
      return VelmoraPluginErrorCode_Success;
    }

    template <typename Element>
    void CopyListToVector(std::vector<Element>& target,
                          const std::list<Element>& source)
    {
      // Replaces the former content, so a second list of the same kind takes the place of the
      // first and does not extend it.
      target.clear();
      target.reserve(source.size());
      target.insert(target.end(), source.begin(), source.end());
    }
  }


  DatabaseBackendAdapterV3::Output::Output() :
    answerType_(_VelmoraPluginDatabaseAnswerType_None)
  {
  }


  const char* DatabaseBackendAdapterV3::Output::KeepString(const char* text)
  {
    // text must not be null, as a std::string is built from it. Records store the returned
    // pointer, so the container must leave its elements in place as it grows.
    keptStrings_.push_back(text);
    return keptStrings_.back().c_str();
  }


  VelmoraPluginAttachment DatabaseBackendAdapterV3::Output::KeepTexts(const VelmoraPluginAttachment& attachment)
  {
    typedef VelmoraPluginAttachment Record;
    // The pointers to members name the texts to copy; a text field added to the record has to be
    // listed here as well.
    return WithKeptTexts(attachment, &Record::uuid, &Record::uncompressedHash, &Record::compressedHash);
  }


  VelmoraPluginChange DatabaseBackendAdapterV3::Output::KeepTexts(const VelmoraPluginChange& change)
  {
    return WithKeptTexts(change, &VelmoraPluginChange::publicId, &VelmoraPluginChange::date);
  }


  VelmoraPluginDicomTag DatabaseBackendAdapterV3::Output::KeepTexts(const VelmoraPluginDicomTag& tag)
  {
    return WithKeptTexts(tag, &VelmoraPluginDicomTag::value);
  }


  VelmoraPluginExportedResource DatabaseBackendAdapterV3::Output::KeepTexts(const VelmoraPluginExportedResource& exported)
  {
    typedef VelmoraPluginExportedResource Record;
    return WithKeptTexts(exported, &Record::publicId, &Record::modality, &Record::date, &Record::patientId,
                         &Record::studyInstanceUid, &Record::seriesInstanceUid, &Record::sopInstanceUid);
  }


  // someInstanceId is null when no instance was asked for.
  VelmoraPluginMatchingResource DatabaseBackendAdapterV3::Output::KeepTexts(const VelmoraPluginMatchingResource& match)
  {
    VelmoraPluginMatchingResource kept = WithKeptTexts(match, &VelmoraPluginMatchingResource::resourceId);
    // Handled apart from the list above because KeepString does not accept a null pointer.
    if (match.someInstanceId != nullptr)
    {
      kept.someInstanceId = KeepString(match.someInstanceId);
    }
    return kept;
  }


  void DatabaseBackendAdapterV3::Output::HandleEvent(const VelmoraPluginDatabaseEvent& event)
  {
    VelmoraPluginDatabaseEvent kept = event;
    // Only the part that belongs to the event's type is read: a deleted attachment has several
    // texts, any other event just the public identifier of a resource.
    if (event.type == VelmoraPluginDatabaseEventType_DeletedAttachment)
    {
      kept.attachment = KeepTexts(event.attachment);
    }
    else
    {
      kept.resource.publicId = KeepString(event.resource.publicId);
    }
    // Events do not pass through SetupAnswerType, so they can accompany answers of any kind.
    events_.push_back(kept);
  }


  // Self is Output or const Output, so one switch serves both Clear, which empties the list, and
  // ReadAnswersCount, which only looks at it. The lists differ in element type, hence the generic
  // lambdas of the callers. False means that the kind has no list; this includes None, which both
  // callers test first. A new kind needs a case here.
  template <typename Self, typename Action>
  bool DatabaseBackendAdapterV3::Output::WithCurrentAnswers(Self& self,
                                                            const Action& action)
  {
    switch (self.answerType_)
    {
      case _VelmoraPluginDatabaseAnswerType_Attachment:
        action(self.attachments_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_Change:
        action(self.changes_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_DicomTag:
        action(self.tags_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_ExportedResource:
        action(self.exported_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_Int32:
        action(self.integers32_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_Int64:
        action(self.integers64_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_String:
        action(self.stringAnswers_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_MatchingResource:
        action(self.matches_);
        return true;

      case _VelmoraPluginDatabaseAnswerType_Metadata:
        action(self.metadata_);
        return true;

      default:
        return false;
    }
  }


  void DatabaseBackendAdapterV3::Output::SetupAnswerType(_VelmoraPluginDatabaseAnswerType type)
  {
    // After AnswerString the kind is String: another string passes this check, while
    // AnswerMetadata throws. Writers call this before they store anything, so a refusal leaves the
    // lists alone.
    if (answerType_ == _VelmoraPluginDatabaseAnswerType_None)
    {
      answerType_ = type;
    }
    else if (answerType_ != type)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
  }


  void DatabaseBackendAdapterV3::Output::Clear()
  {
    // Emptying the list of the current kind is enough as long as every writer calls
    // SetupAnswerType first. It must happen before the kind is reset, since the kind is what finds
    // the list.
    if (answerType_ != _VelmoraPluginDatabaseAnswerType_None &&
        !WithCurrentAnswers(*this, [](auto& answers) { answers.clear(); }))
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    answerType_ = _VelmoraPluginDatabaseAnswerType_None;
    keptStrings_.clear();
    events_.clear();
  }


  void DatabaseBackendAdapterV3::Output::AnswerList(const std::list<int32_t>& values)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Int32);
    CopyListToVector(integers32_, values);
  }


  void DatabaseBackendAdapterV3::Output::AnswerList(const std::list<int64_t>& values)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Int64);
    CopyListToVector(integers64_, values);
  }


  void DatabaseBackendAdapterV3::Output::AnswerList(const std::list<std::string>& values)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_String);
    CopyListToVector(stringAnswers_, values);
  }


  void DatabaseBackendAdapterV3::Output::AnswerMetadata(int32_t metadata, const std::string& value)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_Metadata);
    // KeepString takes a C string, so the value is kept up to its first null character. Successive
    // calls append, unlike those of AnswerList.
    metadata_.push_back(Metadata{metadata, KeepString(value.c_str())});
  }


  void DatabaseBackendAdapterV3::Output::AnswerString(const std::string& text)
  {
    SetupAnswerType(_VelmoraPluginDatabaseAnswerType_String);

    // The kind alone would let a second string through. This test allows one text at most, and
    // none after a filled list of strings; an empty list before it is no obstacle.
    if (!stringAnswers_.empty())
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    stringAnswers_.push_back(text);
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadAnswersCount(uint32_t& target) const
  {
    size_t count = 0;

    // None counts as 0 without looking for a list; the error is left for a kind that has no case
    // in WithCurrentAnswers.
    if (answerType_ != _VelmoraPluginDatabaseAnswerType_None &&
        !WithCurrentAnswers(*this, [&](const auto& answers) { count = answers.size(); }))
    {
      return VelmoraPluginErrorCode_InternalError;
    }

    target = static_cast<uint32_t>(count);
    return VelmoraPluginErrorCode_Success;
  }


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
    // Tested before the first write, so a refused index changes none of the three out-arguments.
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

    // A string answer needs no kept copy: the pointer leads straight into the stored std::string
    // and ends when that list is changed or cleared.
    target = stringAnswers_[index].c_str();
    return VelmoraPluginErrorCode_Success;
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadEventsCount(uint32_t& target) const
  {
    // Independent of the kind: after a deletion the host may count events here while
    // ReadAnswersCount gives 0.
    target = static_cast<uint32_t>(events_.size());
    return VelmoraPluginErrorCode_Success;
  }


  VelmoraPluginErrorCode DatabaseBackendAdapterV3::Output::ReadEvent(VelmoraPluginDatabaseEvent& target,
                                                                     uint32_t index) const
  {
    return ReadElement(target, events_, index);
  }
}
