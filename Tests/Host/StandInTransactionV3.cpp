/*
 * Forwards typed C++ calls to a plug-in's table of C callbacks and turns the C records it answers
 * with into values that own their text. An index method lends its arguments as C pointers, checks
 * the result code and then, where the callback yields a list, pulls the answers through ReadAll or
 * ReadAtMostOne, which loop over the one-answer readers; deletion events go through ReadEvents
 * instead. Calls made through the macros pass Get, which throws on a null entry or a destructed
 * handle. The flags ended_ and destructed_ link the ending methods to the destructor and decide
 * what it still has to do.
 */
#include "Tests/Host/StandInTransactionV3.h"

#include <stdexcept>

// Calls one entry of the table with the transaction handle first; an entry
// that the plug-in left null is a fault of the plug-in, not a result code.
#define CALL_ENTRY(entry, ...) Get(table_.entry, #entry)(handle_, __VA_ARGS__)
// Needed beside CALL_ENTRY because an empty argument list there would expand to "(handle_, )",
// which is not a valid call.
#define CALL_ENTRY_NO_ARGUMENTS(entry) Get(table_.entry, #entry)(handle_)

namespace OdbcIndexTests
{
  namespace
  {
    // Building a std::string from a null pointer is undefined, so null becomes an empty string.
    // Afterwards the two cases look alike; a reader that must tell them apart, such as
    // ReadAnswerMatchingResource, has to test the pointer itself.
    std::string CopyText(const char* text)
    {
      return text == nullptr ? std::string() : std::string(text);
    }

    // Copies the three texts, so the result no longer depends on the memory the record points to.
    // It also builds a new object instead of filling one in place, which ReadAnswerAttachment
    // depends on.
    HostAttachment CopyAttachment(const VelmoraPluginAttachment& source)
    {
      HostAttachment target;
      target.uuid = CopyText(source.uuid);
      target.contentType = source.contentType;
      target.uncompressedSize = source.uncompressedSize;
      target.uncompressedHash = CopyText(source.uncompressedHash);
      target.compressionType = source.compressionType;
      target.compressedSize = source.compressedSize;
      target.compressedHash = CopyText(source.compressedHash);
      return target;
    }

    // The opposite of CopyAttachment: the record only points into the strings of source, so it may
    // be used only while source is alive and those strings are unchanged. Its callers keep it in a
    // local variable for one table call.
    VelmoraPluginAttachment BorrowAttachment(const HostAttachment& source)
    {
      VelmoraPluginAttachment target;
      target.uuid = source.uuid.c_str();
      target.contentType = source.contentType;
      target.uncompressedSize = source.uncompressedSize;
      target.uncompressedHash = source.uncompressedHash.c_str();
      target.compressionType = source.compressionType;
      target.compressedSize = source.compressedSize;
      target.compressedHash = source.compressedHash.c_str();
      return target;
    }

    // The table carries booleans as bytes: true goes out as 1 and false as 0. On the way back the
    // callers test for != 0, so a byte of 2 also reads as true.
    uint8_t ToFlag(bool value)
    {
      return value ? 1 : 0;
    }
  }

  StandInTransactionV3::StandInTransactionV3(const DatabaseBackendTableV3& table,
                                             _VelmoraPluginDatabaseTransaction_t* handle) :
    table_(table),
    handle_(handle),
    ended_(false),
    destructed_(false)
  {
  }

  StandInTransactionV3::~StandInTransactionV3()
  {
    // The table is used directly here, not through Get, because Get throws and an exception
    // leaving a destructor ends the program. A null entry is skipped instead, and the result codes
    // are dropped since nobody can receive them.
    if (!ended_ && table_.rollback != nullptr)
    {
      table_.rollback(handle_);
    }

    // Comes after the rollback, which still needs a live handle. DestructTransaction sets both
    // flags, so after it neither block runs.
    if (!destructed_ && table_.destructTransaction != nullptr)
    {
      table_.destructTransaction(handle_);
    }
  }

  // Gatekeeper for the macros: it hands back the entry with its own function type, so the compiler
  // still checks the arguments of the call that follows. The name serves only the exception text,
  // for example "commit" from CALL_ENTRY(commit, ...).
  template <typename Entry>
  Entry StandInTransactionV3::Get(Entry entry, const char* name) const
  {
    // Once the handle is destructed it must not reach the plug-in again, so this is refused for
    // every entry, even a registered one. It also makes a second DestructTransaction throw.
    if (destructed_)
    {
      throw std::logic_error(std::string("transaction used after DestructTransaction: ") + name);
    }
    if (entry == nullptr)
    {
      throw std::logic_error(std::string("the plug-in registered no callback ") + name);
    }
    return entry;
  }

  // Shared loop behind the typed list readers: it asks for the number of answers and calls the
  // given member function for each index from 0. It stops at the first failure and returns that
  // code. With three answers and a failure at index 1, target keeps the answer of index 0 and
  // index 2 is not asked for.
  template <typename Element, typename Reader>
  int32_t StandInTransactionV3::ReadAll(std::vector<Element>& target, Reader reader)
  {
    target.clear();

    // Starting from 0 means that a plug-in which reports success without writing the count yields
    // an empty list.
    uint32_t count = 0;
    int32_t code = ReadAnswersCount(count);

    // The code is tested before the index, so no answer is read when the count itself could not be
    // obtained.
    for (uint32_t i = 0; code == 0 && i < count; i++)
    {
      Element element;
      // reader is a pointer to a member function, hence the call through this. Its second
      // parameter must match Element, or the template does not compile.
      code = (this->*reader)(i, element);
      if (code == 0)
      {
        target.push_back(element);
      }
    }

    return code;
  }

  // Reads the whole list first so that surplus answers are noticed. No answer gives 0 and an empty
  // target, one answer gives 0 and that value, and two give StandInError_UnexpectedAnswers with
  // target empty.
  template <typename Element, typename Reader>
  int32_t StandInTransactionV3::ReadAtMostOne(std::optional<Element>& target, Reader reader)
  {
    std::vector<Element> all;
    const int32_t code = ReadAll(all, reader);

    // Emptied before the code is examined, so target holds a value only when this method returns
    // 0.
    target.reset();
    if (code != 0)
    {
      return code;
    }
    if (all.size() > 1)
    {
      return StandInError_UnexpectedAnswers;
    }
    if (!all.empty())
    {
      target = all.front();
    }
    return 0;
  }

  // ---------------------------------------------------------------------------
  // Ending the transaction

  int32_t StandInTransactionV3::Commit(int64_t fileSizeDelta)
  {
    const int32_t code = CALL_ENTRY(commit, fileSizeDelta);
    // A commit that fails leaves ended_ false, so the caller may still roll back, and the
    // destructor does so if nobody else did.
    if (code == 0)
    {
      ended_ = true;
    }
    return code;
  }

  int32_t StandInTransactionV3::Rollback()
  {
    // A failed rollback is not tried again by the destructor.
    ended_ = true;
    // ended_ is already set if Get throws here because the entry is null, so the destructor does
    // not attempt the rollback in that case either.
    return CALL_ENTRY_NO_ARGUMENTS(rollback);
  }

  int32_t StandInTransactionV3::DestructTransaction()
  {
    // The flags can only change after this call: Get refuses every entry once destructed_ is true,
    // so setting it earlier would make this line throw.
    const int32_t code = CALL_ENTRY_NO_ARGUMENTS(destructTransaction);
    // Set whatever code came back, so a handle whose destruction reported an error is not
    // destructed a second time.
    destructed_ = true;
    // Keeps the destructor from rolling back on a handle that is gone. A transaction that is still
    // open gets no rollback from this method; call Rollback first if one is wanted.
    ended_ = true;
    return code;
  }

  // ---------------------------------------------------------------------------
  // Read-back

  int32_t StandInTransactionV3::ReadAnswersCount(uint32_t& count)
  {
    return CALL_ENTRY(readAnswersCount, &count);
  }

  int32_t StandInTransactionV3::ReadAnswerAttachment(uint32_t index, HostAttachment& target)
  {
    // The record starts with the values of target, so a field the plug-in leaves alone comes back
    // unchanged. Such a field still points into the strings of target, which is why CopyAttachment
    // must finish its separate copy before the assignment below overwrites them.
    VelmoraPluginAttachment record = BorrowAttachment(target);
    const int32_t code = CALL_ENTRY(readAnswerAttachment, &record, index);
    if (code == 0)
    {
      target = CopyAttachment(record);
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadAnswerChange(uint32_t index, HostChange& target)
  {
    // Starts zeroed, unlike the attachment record: after a successful call, a field the plug-in
    // did not write arrives as 0 or as an empty string, not as the old value of target. On a
    // failure target is untouched.
    VelmoraPluginChange record = {};
    const int32_t code = CALL_ENTRY(readAnswerChange, &record, index);
    if (code == 0)
    {
      target.seq = record.seq;
      target.changeType = record.changeType;
      target.level = record.resourceType;
      target.publicId = CopyText(record.publicId);
      target.date = CopyText(record.date);
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadAnswerDicomTag(uint32_t index, HostDicomTag& target)
  {
    // The two numbers go out with the caller's values and are taken over only on success. The text
    // starts as null, so one that was not written becomes empty.
    uint16_t group = target.group;
    uint16_t element = target.element;
    const char* value = nullptr;
    const int32_t code = CALL_ENTRY(readAnswerDicomTag, &group, &element, &value, index);
    if (code == 0)
    {
      target.group = group;
      target.element = element;
      target.value = CopyText(value);
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadAnswerExportedResource(uint32_t index, HostExportedResource& target)
  {
    VelmoraPluginExportedResource record = {};
    const int32_t code = CALL_ENTRY(readAnswerExportedResource, &record, index);
    if (code == 0)
    {
      target.seq = record.seq;
      target.level = record.resourceType;
      target.publicId = CopyText(record.publicId);
      target.modality = CopyText(record.modality);
      target.date = CopyText(record.date);
      target.patientId = CopyText(record.patientId);
      target.studyInstanceUid = CopyText(record.studyInstanceUid);
      target.seriesInstanceUid = CopyText(record.seriesInstanceUid);
      target.sopInstanceUid = CopyText(record.sopInstanceUid);
    }
    return code;
  }

  // The plug-in writes straight into target, with no local in between, so target may change even
  // when the call reports an error. The same holds for ReadAnswerInt64.
  int32_t StandInTransactionV3::ReadAnswerInt32(uint32_t index, int32_t& target)
  {
    return CALL_ENTRY(readAnswerInt32, &target, index);
  }

  int32_t StandInTransactionV3::ReadAnswerInt64(uint32_t index, int64_t& target)
  {
    return CALL_ENTRY(readAnswerInt64, &target, index);
  }

  int32_t StandInTransactionV3::ReadAnswerMatchingResource(uint32_t index, HostMatchingResource& target)
  {
    VelmoraPluginMatchingResource record = {};
    const int32_t code = CALL_ENTRY(readAnswerMatchingResource, &record, index);
    if (code == 0)
    {
      target.resourceId = CopyText(record.resourceId);
      // Null means that no instance was given and becomes an empty optional; an empty string stays
      // a present value. CopyText would merge the two.
      if (record.someInstanceId == nullptr)
      {
        target.someInstanceId.reset();
      }
      else
      {
        target.someInstanceId = std::string(record.someInstanceId);
      }
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadAnswerMetadata(uint32_t index, HostMetadata& target)
  {
    int32_t type = target.type;
    const char* value = nullptr;
    const int32_t code = CALL_ENTRY(readAnswerMetadata, &type, &value, index);
    if (code == 0)
    {
      target.type = type;
      target.value = CopyText(value);
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadAnswerString(uint32_t index, std::string& target)
  {
    const char* value = nullptr;
    const int32_t code = CALL_ENTRY(readAnswerString, &value, index);
    if (code == 0)
    {
      target = CopyText(value);
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadEventsCount(uint32_t& count)
  {
    return CALL_ENTRY(readEventsCount, &count);
  }

  int32_t StandInTransactionV3::ReadEvent(uint32_t index, HostDatabaseEvent& target)
  {
    VelmoraPluginDatabaseEvent record = {};
    const int32_t code = CALL_ENTRY(readEvent, &record, index);
    if (code == 0)
    {
      // Resets every field first, because only one of the two branches below fills its part.
      // Without this a reused target could show the attachment of an earlier event beside a new
      // resource.
      target = HostDatabaseEvent();
      target.type = record.type;
      // The type decides which part of the record is read: the attachment for this one type, the
      // resource's level and public id for any other.
      if (record.type == VelmoraPluginDatabaseEventType_DeletedAttachment)
      {
        target.attachment = CopyAttachment(record.attachment);
      }
      else
      {
        target.level = record.resource.level;
        target.publicId = CopyText(record.resource.publicId);
      }
    }
    return code;
  }

  int32_t StandInTransactionV3::ReadAttachments(std::vector<HostAttachment>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerAttachment);
  }

  int32_t StandInTransactionV3::ReadChanges(std::vector<HostChange>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerChange);
  }

  int32_t StandInTransactionV3::ReadDicomTags(std::vector<HostDicomTag>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerDicomTag);
  }

  int32_t StandInTransactionV3::ReadExportedResources(std::vector<HostExportedResource>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerExportedResource);
  }

  int32_t StandInTransactionV3::ReadInt32s(std::vector<int32_t>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerInt32);
  }

  int32_t StandInTransactionV3::ReadInt64s(std::vector<int64_t>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerInt64);
  }

  int32_t StandInTransactionV3::ReadMatchingResources(std::vector<HostMatchingResource>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerMatchingResource);
  }

  int32_t StandInTransactionV3::ReadMetadata(std::vector<HostMetadata>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerMetadata);
  }

  int32_t StandInTransactionV3::ReadStrings(std::vector<std::string>& target)
  {
    return ReadAll(target, &StandInTransactionV3::ReadAnswerString);
  }

  // Same loop as ReadAll, written out because ReadAll takes its count from ReadAnswersCount, while
  // events have a count entry of their own. Events read before a failure stay in target.
  int32_t StandInTransactionV3::ReadEvents(std::vector<HostDatabaseEvent>& target)
  {
    target.clear();

    uint32_t count = 0;
    int32_t code = ReadEventsCount(count);

    for (uint32_t i = 0; code == 0 && i < count; i++)
    {
      HostDatabaseEvent event;
      code = ReadEvent(i, event);
      if (code == 0)
      {
        target.push_back(event);
      }
    }

    return code;
  }

  // ---------------------------------------------------------------------------
  // Index callbacks

  int32_t StandInTransactionV3::AddAttachment(int64_t id, const HostAttachment& attachment, int64_t revision)
  {
    // Borrowing is enough here, as attachment outlives the call and no text is copied on this
    // side.
    const VelmoraPluginAttachment record = BorrowAttachment(attachment);
    return CALL_ENTRY(addAttachment, id, &record, revision);
  }

  int32_t StandInTransactionV3::ClearChanges()
  {
    return CALL_ENTRY_NO_ARGUMENTS(clearChanges);
  }

  int32_t StandInTransactionV3::ClearExportedResources()
  {
    return CALL_ENTRY_NO_ARGUMENTS(clearExportedResources);
  }

  int32_t StandInTransactionV3::ClearMainDicomTags(int64_t id)
  {
    return CALL_ENTRY(clearMainDicomTags, id);
  }

  // The four hashes share one type, so swapping two of them still compiles; the order is patient,
  // study, series, instance. The result record is filled directly by the plug-in, with no
  // read-back afterwards.
  int32_t StandInTransactionV3::CreateInstance(VelmoraPluginCreateInstanceResult& result,
                                               const std::string& hashPatient,
                                               const std::string& hashStudy,
                                               const std::string& hashSeries,
                                               const std::string& hashInstance)
  {
    return CALL_ENTRY(createInstance, &result, hashPatient.c_str(), hashStudy.c_str(), hashSeries.c_str(),
                      hashInstance.c_str());
  }

  int32_t StandInTransactionV3::DeleteAttachment(std::vector<HostDatabaseEvent>& events, int64_t id, int32_t contentType)
  {
    // Cleared before the call, so that a callback that fails, or an entry that is missing and
    // throws, does not leave the events of an earlier call in the list. The other list methods
    // follow the same order.
    events.clear();
    const int32_t code = CALL_ENTRY(deleteAttachment, id, contentType);
    // The read-back runs only after a code of 0, so the callback's own error is what the caller
    // sees.
    return code != 0 ? code : ReadEvents(events);
  }

  int32_t StandInTransactionV3::DeleteMetadata(int64_t id, int32_t metadataType)
  {
    return CALL_ENTRY(deleteMetadata, id, metadataType);
  }

  int32_t StandInTransactionV3::DeleteResource(std::vector<HostDatabaseEvent>& events, int64_t id)
  {
    events.clear();
    const int32_t code = CALL_ENTRY(deleteResource, id);
    return code != 0 ? code : ReadEvents(events);
  }

  int32_t StandInTransactionV3::GetAllMetadata(std::vector<HostMetadata>& metadata, int64_t id)
  {
    metadata.clear();
    const int32_t code = CALL_ENTRY(getAllMetadata, id);
    return code != 0 ? code : ReadMetadata(metadata);
  }

  int32_t StandInTransactionV3::GetAllPublicIds(std::vector<std::string>& publicIds, VelmoraPluginResourceType level)
  {
    publicIds.clear();
    const int32_t code = CALL_ENTRY(getAllPublicIds, level);
    return code != 0 ? code : ReadStrings(publicIds);
  }

  int32_t StandInTransactionV3::GetAllPublicIdsWithLimit(std::vector<std::string>& publicIds,
                                                         VelmoraPluginResourceType level,
                                                         uint64_t since,
                                                         uint64_t limit)
  {
    publicIds.clear();
    const int32_t code = CALL_ENTRY(getAllPublicIdsWithLimit, level, since, limit);
    return code != 0 ? code : ReadStrings(publicIds);
  }

  int32_t StandInTransactionV3::GetChanges(std::vector<HostChange>& changes, bool& done, int64_t since, uint32_t maxResults)
  {
    changes.clear();
    // A byte stands in for the bool, since the entry expects a pointer to uint8_t. It starts from
    // the caller's value: if done was true and the plug-in writes nothing, it is still true
    // afterwards.
    uint8_t flag = ToFlag(done);
    const int32_t code = CALL_ENTRY(getChanges, &flag, since, maxResults);
    // Copied back before the code is looked at, so the caller sees what was written even when the
    // callback or the read-back fails.
    done = (flag != 0);
    return code != 0 ? code : ReadChanges(changes);
  }

  int32_t StandInTransactionV3::GetChildrenInternalId(std::vector<int64_t>& children, int64_t id)
  {
    children.clear();
    const int32_t code = CALL_ENTRY(getChildrenInternalId, id);
    return code != 0 ? code : ReadInt64s(children);
  }

  int32_t StandInTransactionV3::GetChildrenMetadata(std::vector<std::string>& values, int64_t id, int32_t metadataType)
  {
    values.clear();
    const int32_t code = CALL_ENTRY(getChildrenMetadata, id, metadataType);
    return code != 0 ? code : ReadStrings(values);
  }

  int32_t StandInTransactionV3::GetChildrenPublicId(std::vector<std::string>& children, int64_t id)
  {
    children.clear();
    const int32_t code = CALL_ENTRY(getChildrenPublicId, id);
    return code != 0 ? code : ReadStrings(children);
  }

  int32_t StandInTransactionV3::GetExportedResources(std::vector<HostExportedResource>& resources,
                                                     bool& done,
                                                     int64_t since,
                                                     uint32_t maxResults)
  {
    resources.clear();
    uint8_t flag = ToFlag(done);
    const int32_t code = CALL_ENTRY(getExportedResources, &flag, since, maxResults);
    done = (flag != 0);
    return code != 0 ? code : ReadExportedResources(resources);
  }

  int32_t StandInTransactionV3::GetLastChange(std::optional<HostChange>& change)
  {
    change.reset();
    const int32_t code = CALL_ENTRY_NO_ARGUMENTS(getLastChange);
    // Having no change at all is a normal result: 0 is returned and the optional stays empty.
    return code != 0 ? code : ReadAtMostOne(change, &StandInTransactionV3::ReadAnswerChange);
  }

  int32_t StandInTransactionV3::GetLastChangeIndex(int64_t& index)
  {
    return CALL_ENTRY(getLastChangeIndex, &index);
  }

  int32_t StandInTransactionV3::GetLastExportedResource(std::optional<HostExportedResource>& resource)
  {
    resource.reset();
    const int32_t code = CALL_ENTRY_NO_ARGUMENTS(getLastExportedResource);
    return code != 0 ? code : ReadAtMostOne(resource, &StandInTransactionV3::ReadAnswerExportedResource);
  }

  int32_t StandInTransactionV3::GetMainDicomTags(std::vector<HostDicomTag>& tags, int64_t id)
  {
    tags.clear();
    const int32_t code = CALL_ENTRY(getMainDicomTags, id);
    return code != 0 ? code : ReadDicomTags(tags);
  }

  // Stricter than the optional lookups: zero answers is an error here as well. publicId is
  // assigned only at the very end, so on every failure it keeps the caller's value.
  int32_t StandInTransactionV3::GetPublicId(std::string& publicId, int64_t id)
  {
    int32_t code = CALL_ENTRY(getPublicId, id);
    if (code != 0)
    {
      return code;
    }

    std::vector<std::string> answers;
    code = ReadStrings(answers);
    if (code != 0)
    {
      return code;
    }
    if (answers.size() != 1)
    {
      return StandInError_UnexpectedAnswers;
    }

    publicId = answers.front();
    return 0;
  }

  int32_t StandInTransactionV3::GetResourcesCount(uint64_t& count, VelmoraPluginResourceType level)
  {
    return CALL_ENTRY(getResourcesCount, &count, level);
  }

  // The id is unsigned here, while the other methods take it as int64_t. The level is written in
  // place by the plug-in, whatever code it returns.
  int32_t StandInTransactionV3::GetResourceType(VelmoraPluginResourceType& level, uint64_t id)
  {
    return CALL_ENTRY(getResourceType, &level, id);
  }

  int32_t StandInTransactionV3::GetTotalCompressedSize(uint64_t& size)
  {
    return CALL_ENTRY(getTotalCompressedSize, &size);
  }

  int32_t StandInTransactionV3::GetTotalUncompressedSize(uint64_t& size)
  {
    return CALL_ENTRY(getTotalUncompressedSize, &size);
  }

  int32_t StandInTransactionV3::IsDiskSizeAbove(bool& above, uint64_t threshold)
  {
    uint8_t flag = ToFlag(above);
    const int32_t code = CALL_ENTRY(isDiskSizeAbove, &flag, threshold);
    above = (flag != 0);
    return code;
  }

  int32_t StandInTransactionV3::IsExistingResource(bool& existing, int64_t id)
  {
    uint8_t flag = ToFlag(existing);
    const int32_t code = CALL_ENTRY(isExistingResource, &flag, id);
    existing = (flag != 0);
    return code;
  }

  int32_t StandInTransactionV3::IsProtectedPatient(bool& isProtected, int64_t id)
  {
    uint8_t flag = ToFlag(isProtected);
    const int32_t code = CALL_ENTRY(isProtectedPatient, &flag, id);
    isProtected = (flag != 0);
    return code;
  }

  int32_t StandInTransactionV3::ListAvailableAttachments(std::vector<int32_t>& contentTypes, int64_t id)
  {
    contentTypes.clear();
    const int32_t code = CALL_ENTRY(listAvailableAttachments, id);
    return code != 0 ? code : ReadInt32s(contentTypes);
  }

  int32_t StandInTransactionV3::LogChange(int32_t changeType,
                                          int64_t id,
                                          VelmoraPluginResourceType level,
                                          const std::string& date)
  {
    return CALL_ENTRY(logChange, changeType, id, level, date.c_str());
  }

  int32_t StandInTransactionV3::LogExportedResource(const HostExportedResource& resource)
  {
    return CALL_ENTRY(logExportedResource, resource.level, resource.publicId.c_str(), resource.modality.c_str(),
                      resource.date.c_str(), resource.patientId.c_str(), resource.studyInstanceUid.c_str(),
                      resource.seriesInstanceUid.c_str(), resource.sopInstanceUid.c_str());
  }

  // The revision is written by the callback itself, while the attachment comes from the read-back.
  // If the read-back fails, revision may therefore already be new although attachment is empty.
  int32_t StandInTransactionV3::LookupAttachment(std::optional<HostAttachment>& attachment,
                                                 int64_t& revision,
                                                 int64_t id,
                                                 int32_t contentType)
  {
    attachment.reset();
    const int32_t code = CALL_ENTRY(lookupAttachment, &revision, id, contentType);
    return code != 0 ? code : ReadAtMostOne(attachment, &StandInTransactionV3::ReadAnswerAttachment);
  }

  int32_t StandInTransactionV3::LookupGlobalProperty(std::optional<std::string>& value,
                                                     const std::string& serverIdentifier,
                                                     int32_t property)
  {
    value.reset();
    const int32_t code = CALL_ENTRY(lookupGlobalProperty, serverIdentifier.c_str(), property);
    return code != 0 ? code : ReadAtMostOne(value, &StandInTransactionV3::ReadAnswerString);
  }

  int32_t StandInTransactionV3::LookupMetadata(std::optional<std::string>& value,
                                               int64_t& revision,
                                               int64_t id,
                                               int32_t metadataType)
  {
    value.reset();
    const int32_t code = CALL_ENTRY(lookupMetadata, &revision, id, metadataType);
    return code != 0 ? code : ReadAtMostOne(value, &StandInTransactionV3::ReadAnswerString);
  }

  // parentId is handed over by address and does not pass through a local, so it means something
  // only when existing comes back true and the code is 0.
  int32_t StandInTransactionV3::LookupParent(bool& existing, int64_t& parentId, int64_t id)
  {
    uint8_t flag = ToFlag(existing);
    const int32_t code = CALL_ENTRY(lookupParent, &flag, &parentId, id);
    existing = (flag != 0);
    return code;
  }

  int32_t StandInTransactionV3::LookupResource(bool& existing,
                                               int64_t& id,
                                               VelmoraPluginResourceType& level,
                                               const std::string& publicId)
  {
    uint8_t flag = ToFlag(existing);
    const int32_t code = CALL_ENTRY(lookupResource, &flag, &id, &level, publicId.c_str());
    existing = (flag != 0);
    return code;
  }

  // Builds a three-level structure for the call: an array of records, each pointing to an array of
  // text pointers, which point into the strings of constraints. All of it must live until the
  // callback returns; the matches are copied out afterwards.
  int32_t StandInTransactionV3::LookupResources(std::vector<HostMatchingResource>& matches,
                                                const std::vector<HostConstraint>& constraints,
                                                VelmoraPluginResourceType queryLevel,
                                                uint32_t limit,
                                                bool requestSomeInstance)
  {
    matches.clear();

    // The value arrays must stay in place while the records point to them.
    std::vector<std::vector<const char*>> values(constraints.size());
    // Sized in full up front and then filled by index, so there is exactly one record for each
    // constraint, in the same order.
    std::vector<VelmoraPluginDatabaseConstraint> records(constraints.size());

    for (size_t i = 0; i < constraints.size(); i++)
    {
      const HostConstraint& source = constraints[i];
      for (const std::string& value : source.values)
      {
        // The loop variable is a reference, so this pointer leads into the caller's string. A copy
        // per turn would be destroyed at the end of that turn and leave the pointer dangling.
        values[i].push_back(value.c_str());
      }

      VelmoraPluginDatabaseConstraint& record = records[i];
      record.level = source.level;
      record.tagGroup = source.group;
      record.tagElement = source.element;
      record.isIdentifierTag = ToFlag(source.isIdentifierTag);
      record.isCaseSensitive = ToFlag(source.isCaseSensitive);
      record.isMandatory = ToFlag(source.isMandatory);
      record.type = source.type;
      record.valuesCount = static_cast<uint32_t>(values[i].size());
      // Taken only after the inner loop, because push_back may move the array. A constraint with
      // two values gives a count of 2 and a pointer to them; one without values gives 0 and null.
      record.values = values[i].empty() ? nullptr : values[i].data();
    }

    const int32_t code = CALL_ENTRY(lookupResources, static_cast<uint32_t>(records.size()),
                                    records.empty() ? nullptr : records.data(), queryLevel, limit,
                                    ToFlag(requestSomeInstance));
    return code != 0 ? code : ReadMatchingResources(matches);
  }

  int32_t StandInTransactionV3::LookupResourceAndParent(bool& existing,
                                                        int64_t& id,
                                                        VelmoraPluginResourceType& level,
                                                        std::optional<std::string>& parentPublicId,
                                                        const std::string& publicId)
  {
    parentPublicId.reset();
    uint8_t flag = ToFlag(existing);
    const int32_t code = CALL_ENTRY(lookupResourceAndParent, &flag, &id, &level, publicId.c_str());
    existing = (flag != 0);
    // The parent's public id is the only part that arrives as an answer; the other outputs are
    // already in place by now. A resource without a parent answer leaves the optional empty and
    // still returns 0.
    return code != 0 ? code : ReadAtMostOne(parentPublicId, &StandInTransactionV3::ReadAnswerString);
  }

  int32_t StandInTransactionV3::SelectPatientToRecycle(bool& found, int64_t& patientId)
  {
    uint8_t flag = ToFlag(found);
    const int32_t code = CALL_ENTRY(selectPatientToRecycle, &flag, &patientId);
    found = (flag != 0);
    return code;
  }

  // Differs from SelectPatientToRecycle in passing one more id to the plug-in. Whether that
  // patient was really avoided is not checked here, so a caller has to compare patientId itself.
  int32_t StandInTransactionV3::SelectPatientToRecycle2(bool& found, int64_t& patientId, int64_t patientIdToAvoid)
  {
    uint8_t flag = ToFlag(found);
    const int32_t code = CALL_ENTRY(selectPatientToRecycle2, &flag, &patientId, patientIdToAvoid);
    found = (flag != 0);
    return code;
  }

  int32_t StandInTransactionV3::SetGlobalProperty(const std::string& serverIdentifier,
                                                  int32_t property,
                                                  const std::string& value)
  {
    return CALL_ENTRY(setGlobalProperty, serverIdentifier.c_str(), property, value.c_str());
  }

  int32_t StandInTransactionV3::SetMetadata(int64_t id, int32_t metadataType, const std::string& value, int64_t revision)
  {
    return CALL_ENTRY(setMetadata, id, metadataType, value.c_str(), revision);
  }

  int32_t StandInTransactionV3::SetProtectedPatient(int64_t id, bool isProtected)
  {
    return CALL_ENTRY(setProtectedPatient, id, ToFlag(isProtected));
  }

  // Flattens three lists into C arrays for a single call. The records hold pointers into the
  // caller's strings, so the arguments must stay unchanged until the callback returns.
  int32_t StandInTransactionV3::SetResourcesContent(const std::vector<HostResourceTag>& identifierTags,
                                                    const std::vector<HostResourceTag>& mainDicomTags,
                                                    const std::vector<HostResourceMetadata>& metadata)
  {
    // Shared by the two tag lists. Returning the vector by value is fine for the pointers inside,
    // because they lead to the strings of source and not into the vector.
    const auto borrowTags = [](const std::vector<HostResourceTag>& source)
    {
      std::vector<VelmoraPluginResourcesContentTags> records;
      records.reserve(source.size());
      for (const HostResourceTag& tag : source)
      {
        records.push_back(VelmoraPluginResourcesContentTags{tag.resource, tag.group, tag.element, tag.value.c_str()});
      }
      return records;
    };

    // Identifier tags and main tags have the same record type, so only the argument order of the
    // call below keeps them apart.
    const std::vector<VelmoraPluginResourcesContentTags> identifiers = borrowTags(identifierTags);
    const std::vector<VelmoraPluginResourcesContentTags> tags = borrowTags(mainDicomTags);

    std::vector<VelmoraPluginResourcesContentMetadata> values;
    values.reserve(metadata.size());
    for (const HostResourceMetadata& item : metadata)
    {
      values.push_back(VelmoraPluginResourcesContentMetadata{item.resource, item.metadata, item.value.c_str()});
    }

    // Each list goes out as a count followed by a pointer, with null for an empty one. Two
    // identifier tags, no main tags and one metadata item are passed as 2 and a pointer, 0 and
    // null, 1 and a pointer.
    return CALL_ENTRY(setResourcesContent,
                      static_cast<uint32_t>(identifiers.size()), identifiers.empty() ? nullptr : identifiers.data(),
                      static_cast<uint32_t>(tags.size()), tags.empty() ? nullptr : tags.data(),
                      static_cast<uint32_t>(values.size()), values.empty() ? nullptr : values.data());
  }
}
