/*
 * Plays the host's side of a database plug-in: it calls the callbacks the plug-in registered and
 * gathers the answers sent back while a call runs. The entry methods turn host values into C
 * arguments and run the callback under a Collector, a scope kept per thread that tells
 * ReceiveAnswer where an arriving answer belongs. ReceiveAnswer copies the answer with its texts
 * and keeps it, refuses it or counts it as stray. The HostAnswerV2 factories build values of the
 * same form, so operator== can compare an expected answer with a received one.
 */
#include "Tests/Host/StandInDatabaseV2.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace OdbcIndexTests
{
  namespace
  {
    // The threshold that refuses nothing: ReceiveAnswer refuses indexes at or above refuseFrom_,
    // and the count of answers in one call does not get that high in practice.
    const size_t NEVER = std::numeric_limits<size_t>::max();

    // Null and "" both end as an empty string, so the difference is lost here. The null test is
    // needed because constructing a std::string from a null pointer is undefined behaviour.
    std::string CopyText(const char* text)
    {
      return text == nullptr ? std::string() : std::string(text);
    }

    // Keeps null apart from "": null gives nullopt, while "" gives an optional that holds an empty
    // string. Use this instead of CopyText where a comparison has to tell the two apart.
    std::optional<std::string> CopyOptionalText(const char* text)
    {
      if (text == nullptr)
      {
        return std::nullopt;
      }
      return std::string(text);
    }

    // The three texts become strings owned by the result, so it stays valid after the plug-in
    // releases its record. A null uuid or hash turns into an empty string.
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

    // Copies what valueGeneric points to, as the answer's type says it is.
    void CopyRecord(HostAnswerV2& target, const void* record)
    {
      // Set before the null return and for any type, so an answer with a record never equals one
      // without, even when the copied fields all hold default values.
      target.hasRecord = (record != nullptr);
      if (record == nullptr)
      {
        return;
      }

      // A void pointer does not say what it points to, so target.type must already be set when
      // this function is called. It selects the cast, and a type paired with another struct would
      // read the memory with the wrong layout. Only the member that belongs to the type is filled;
      // the others keep their defaults.
      switch (target.type)
      {
        // Both types carry the same struct and fill the same member, so only the type tells a
        // deleted attachment from a found one.
        case _VelmoraPluginDatabaseAnswerType_DeletedAttachment:
        case _VelmoraPluginDatabaseAnswerType_Attachment:
          target.attachment = CopyAttachment(*static_cast<const VelmoraPluginAttachment*>(record));
          break;

        case _VelmoraPluginDatabaseAnswerType_Change:
        {
          const VelmoraPluginChange& change = *static_cast<const VelmoraPluginChange*>(record);
          target.change.seq = change.seq;
          target.change.changeType = change.changeType;
          target.change.level = change.resourceType;
          target.change.publicId = CopyText(change.publicId);
          target.change.date = CopyText(change.date);
          break;
        }

        case _VelmoraPluginDatabaseAnswerType_DicomTag:
        {
          const VelmoraPluginDicomTag& tag = *static_cast<const VelmoraPluginDicomTag*>(record);
          target.tag.group = tag.group;
          target.tag.element = tag.element;
          target.tag.value = CopyText(tag.value);
          break;
        }

        case _VelmoraPluginDatabaseAnswerType_ExportedResource:
        {
          const VelmoraPluginExportedResource& exported = *static_cast<const VelmoraPluginExportedResource*>(record);
          target.exported.seq = exported.seq;
          target.exported.level = exported.resourceType;
          target.exported.publicId = CopyText(exported.publicId);
          target.exported.modality = CopyText(exported.modality);
          target.exported.date = CopyText(exported.date);
          target.exported.patientId = CopyText(exported.patientId);
          target.exported.studyInstanceUid = CopyText(exported.studyInstanceUid);
          target.exported.seriesInstanceUid = CopyText(exported.seriesInstanceUid);
          target.exported.sopInstanceUid = CopyText(exported.sopInstanceUid);
          break;
        }

        case _VelmoraPluginDatabaseAnswerType_MatchingResource:
        {
          const VelmoraPluginMatchingResource& match = *static_cast<const VelmoraPluginMatchingResource*>(record);
          target.match.resourceId = CopyText(match.resourceId);
          // A null instance is a result in its own right. It stays nullopt and so equals the
          // answer built by the MatchingResource factory with one argument; an empty text would
          // not.
          target.match.someInstanceId = CopyOptionalText(match.someInstanceId);
          break;
        }

        case _VelmoraPluginDatabaseAnswerType_Metadata:
        {
          const VelmoraPluginResourcesContentMetadata& metadata =
            *static_cast<const VelmoraPluginResourcesContentMetadata*>(record);
          target.metadata.resource = metadata.resource;
          target.metadata.metadata = metadata.metadata;
          target.metadata.value = CopyText(metadata.value);
          break;
        }

        default:
          // A record for a type that has none: only its presence is kept.
          break;
      }
    }

    // The common start of the factories. Everything but the type stays as default construction
    // leaves it, and since operator== looks at every field, a factory only has to set what the
    // plug-in is expected to send.
    HostAnswerV2 WithType(int32_t type)
    {
      HostAnswerV2 answer;
      answer.type = type;
      return answer;
    }

    // The texts are not copied: the result points into the strings of source, which must outlive
    // it and stay unchanged while it is in use. Callers keep both alive until the callback has
    // returned.
    VelmoraPluginAttachment BorrowAttachment(const HostAttachment& source)
    {
      VelmoraPluginAttachment target;
      // Clears the record first, so that a field not assigned below reads as zero instead of
      // leftover stack content.
      std::memset(&target, 0, sizeof(target));
      target.uuid = source.uuid.c_str();
      target.contentType = source.contentType;
      target.uncompressedSize = source.uncompressedSize;
      target.uncompressedHash = source.uncompressedHash.c_str();
      target.compressionType = source.compressionType;
      target.compressedSize = source.compressedSize;
      target.compressedHash = source.compressedHash.c_str();
      return target;
    }

    // The same borrowing as in BorrowAttachment: value is valid only as long as source.value lives
    // and is not modified.
    VelmoraPluginDicomTag BorrowTag(const HostDicomTag& source)
    {
      VelmoraPluginDicomTag target;
      std::memset(&target, 0, sizeof(target));
      target.group = source.group;
      target.element = source.element;
      target.value = source.value.c_str();
      return target;
    }

    // Returns the positions of the null entries in ascending order. With 8-byte pointers, a table
    // of 24 bytes has 3 entries; if only the second is null the result is {1}, and a table without
    // null entries gives an empty list.
    template <typename Table>
    std::vector<size_t> FindNullEntries(const Table& table)
    {
      // The tables are plain arrays of function pointers: entry n at 8 * n.
      typedef void (*AnyEntry)();
      const size_t count = sizeof(Table) / sizeof(AnyEntry);
      // The loop below treats each pointer-sized slot as one entry, and the copy fills the vector
      // exactly only if the table's size is a whole number of pointers.
      static_assert(sizeof(Table) % sizeof(AnyEntry) == 0, "a table of pointers only");

      std::vector<AnyEntry> entries(count);
      // Copies the bytes rather than casting the table to an array of AnyEntry, which would break
      // the aliasing rules. The entries are only compared with null and never called through this
      // type.
      std::memcpy(entries.data(), &table, sizeof(Table));

      std::vector<size_t> missing;
      for (size_t i = 0; i < count; i++)
      {
        if (entries[i] == nullptr)
        {
          missing.push_back(i);
        }
      }
      return missing;
    }
  }


  // ---------------------------------------------------------------------------
  // HostAnswerV2

  bool HostAnswerV2::operator==(const HostAnswerV2& other) const
  {
    // Compares every field whatever the type, so a value set in a slot that the type does not use
    // also makes two answers differ. valueString is optional: a null text and an empty one are
    // unequal.
    return type == other.type && valueInt32 == other.valueInt32 && valueUint32 == other.valueUint32 &&
           valueInt64 == other.valueInt64 && valueString == other.valueString && hasRecord == other.hasRecord &&
           attachment == other.attachment && change == other.change && tag == other.tag &&
           exported == other.exported && match == other.match && metadata.resource == other.metadata.resource &&
           metadata.metadata == other.metadata.metadata && metadata.value == other.metadata.value;
  }

  HostAnswerV2 HostAnswerV2::DeletedAttachment(const HostAttachment& attachment)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_DeletedAttachment);
    // Has to match what CopyRecord sets for a non-null record. Without it the answer would differ
    // from a received one although the attachments are equal.
    answer.hasRecord = true;
    answer.attachment = attachment;
    return answer;
  }

  // A deleted resource is described by plain values and not by a record: the public id in
  // valueString, the level in valueInt32, and hasRecord left unset. RemainingAncestor uses the
  // same slots and differs only in the type.
  HostAnswerV2 HostAnswerV2::DeletedResource(const std::string& publicId, VelmoraPluginResourceType level)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_DeletedResource);
    answer.valueString = publicId;
    answer.valueInt32 = level;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::RemainingAncestor(const std::string& publicId, VelmoraPluginResourceType level)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_RemainingAncestor);
    answer.valueString = publicId;
    answer.valueInt32 = level;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::Attachment(const HostAttachment& attachment)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Attachment);
    answer.hasRecord = true;
    answer.attachment = attachment;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::Change(const HostChange& change)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Change);
    answer.hasRecord = true;
    answer.change = change;
    return answer;
  }

  // The end marker shares its type with a real change. What tells them apart is valueUint32 at 1
  // and the absence of a record, whereas Change() sets the record and leaves valueUint32 alone.
  HostAnswerV2 HostAnswerV2::EndOfChanges()
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Change);
    answer.valueUint32 = 1;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::DicomTag(uint16_t group, uint16_t element, const std::string& value)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_DicomTag);
    answer.hasRecord = true;
    answer.tag.group = group;
    answer.tag.element = element;
    answer.tag.value = value;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::ExportedResource(const HostExportedResource& exported)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_ExportedResource);
    answer.hasRecord = true;
    answer.exported = exported;
    return answer;
  }

  // Built like EndOfChanges: the type of an exported resource, valueUint32 at 1 and no record.
  HostAnswerV2 HostAnswerV2::EndOfExportedResources()
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_ExportedResource);
    answer.valueUint32 = 1;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::Int32(int32_t value)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Int32);
    answer.valueInt32 = value;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::Int64(int64_t value)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Int64);
    answer.valueInt64 = value;
    return answer;
  }

  // Uses two slots at once, the internal id in valueInt64 and the level in valueInt32. Int64()
  // fills only the first and has another type, so the two never compare equal.
  HostAnswerV2 HostAnswerV2::Resource(int64_t id, VelmoraPluginResourceType level)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Resource);
    answer.valueInt64 = id;
    answer.valueInt32 = level;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::String(const std::string& value)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_String);
    answer.valueString = value;
    return answer;
  }

  // Leaves someInstanceId at nullopt, which stands for a null pointer sent by the plug-in. Use the
  // overload with two arguments when an instance is expected, even an empty one.
  HostAnswerV2 HostAnswerV2::MatchingResource(const std::string& resourceId)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_MatchingResource);
    answer.hasRecord = true;
    answer.match.resourceId = resourceId;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::MatchingResource(const std::string& resourceId, const std::string& someInstanceId)
  {
    HostAnswerV2 answer = MatchingResource(resourceId);
    answer.match.someInstanceId = someInstanceId;
    return answer;
  }

  HostAnswerV2 HostAnswerV2::Metadata(int64_t resource, int32_t metadataType, const std::string& value)
  {
    HostAnswerV2 answer = WithType(_VelmoraPluginDatabaseAnswerType_Metadata);
    answer.hasRecord = true;
    answer.metadata.resource = resource;
    answer.metadata.metadata = metadataType;
    answer.metadata.value = value;
    return answer;
  }

  // Prints only what is set, to keep the text short: numbers equal to 0 and a null string are left
  // out. EndOfChanges() thus shows its type followed by ", uint32 1" and nothing about a record.
  std::ostream& operator<<(std::ostream& stream, const HostAnswerV2& answer)
  {
    stream << "{type " << answer.type;
    if (answer.valueInt32 != 0)
    {
      stream << ", int32 " << answer.valueInt32;
    }
    if (answer.valueUint32 != 0)
    {
      stream << ", uint32 " << answer.valueUint32;
    }
    if (answer.valueInt64 != 0)
    {
      stream << ", int64 " << answer.valueInt64;
    }
    // Tests presence and not content, so an empty string is printed as a pair of quotes while a
    // null one does not appear, in line with the difference operator== makes.
    if (answer.valueString)
    {
      stream << ", string \"" << *answer.valueString << "\"";
    }
    if (answer.hasRecord)
    {
      stream << ", record";
      switch (answer.type)
      {
        case _VelmoraPluginDatabaseAnswerType_DeletedAttachment:
        case _VelmoraPluginDatabaseAnswerType_Attachment:
          stream << " attachment " << answer.attachment.uuid << " kind " << answer.attachment.contentType;
          break;
        case _VelmoraPluginDatabaseAnswerType_Change:
          stream << " change " << answer.change.seq << " type " << answer.change.changeType << " level "
                 << answer.change.level << " " << answer.change.publicId << " " << answer.change.date;
          break;
        case _VelmoraPluginDatabaseAnswerType_DicomTag:
          // Group and element follow the stream's number format. In the default decimal format,
          // group 0x0010 and element 0x0020 appear as 16,32.
          stream << " tag " << answer.tag.group << "," << answer.tag.element << " \"" << answer.tag.value << "\"";
          break;
        case _VelmoraPluginDatabaseAnswerType_ExportedResource:
          stream << " exported " << answer.exported.seq << " " << answer.exported.publicId;
          break;
        case _VelmoraPluginDatabaseAnswerType_MatchingResource:
          stream << " match " << answer.match.resourceId << " / "
                 << (answer.match.someInstanceId ? *answer.match.someInstanceId : "(null)");
          break;
        case _VelmoraPluginDatabaseAnswerType_Metadata:
          stream << " metadata " << answer.metadata.resource << " " << answer.metadata.metadata << " \""
                 << answer.metadata.value << "\"";
          break;
        default:
          break;
      }
    }
    return stream << "}";
  }


  // ---------------------------------------------------------------------------
  // Answers of the call in progress on one thread

  class StandInDatabaseV2::Collector
  {
  public:
    // Opens the scope of one call: empties the caller's list and becomes the current collector of
    // this thread. previous_ is read in the initialiser list, before the body overwrites current_;
    // in the opposite order it would point to this object and the destructor could not bring back
    // the outer scope.
    Collector(const StandInDatabaseV2& database, HostAnswersV2& answers) :
      database_(database),
      answers_(answers),
      received_(0),
      previous_(current_)
    {
      answers_.clear();
      current_ = this;
    }

    // Also runs when the call throws, so the thread is not left with a pointer to a destroyed
    // object. Scopes must end in the reverse order of their opening, which holds as long as
    // collectors are local variables.
    ~Collector()
    {
      current_ = previous_;
    }

    // Looks only at the innermost scope of the calling thread. If a call on one database runs
    // inside a call on another, an answer for the outer one gets null here until the inner call
    // ends. A thread with no call in progress gets null as well.
    static Collector* GetCurrent(const StandInDatabaseV2& database)
    {
      return (current_ != nullptr && &current_->database_ == &database) ? current_ : nullptr;
    }

    // Counted from 0 in each call, refused answers included.
    size_t NextIndex()
    {
      return received_++;
    }

    // Appends in order of arrival, directly to the list the caller passed in.
    void Keep(const HostAnswerV2& answer)
    {
      answers_.push_back(answer);
    }

  private:
    // One pointer per thread: calls running in parallel on several threads each fill their own
    // list without a lock. In return, an answer sent from a thread other than the one that made
    // the call does not find that call's collector.
    static thread_local Collector* current_;

    // Held by reference and compared by address in GetCurrent, so the database and the answer list
    // must both outlive the collector.
    const StandInDatabaseV2& database_;
    HostAnswersV2& answers_;
    size_t received_;
    Collector* previous_;
  };

  thread_local StandInDatabaseV2::Collector* StandInDatabaseV2::Collector::current_ = nullptr;


  // ---------------------------------------------------------------------------
  // StandInDatabaseV2

  StandInDatabaseV2::StandInDatabaseV2(const DatabaseBackendTableV2& backend,
                                       const DatabaseExtensionsTableV2& extensions,
                                       uint32_t extensionsSize,
                                       void* payload) :
    backend_(backend),
    extensions_(extensions),
    extensionsSize_(extensionsSize),
    payload_(payload),
    handleStorage_(0),
    handle_(reinterpret_cast<_VelmoraPluginDatabaseContext_t*>(&handleStorage_)),
    callerHandle_(handle_),
    refuseFrom_(NEVER),
    refusalCode_(0),
    strayAnswers_(0),
    foreignHandles_(0),
    isOpen_(false)
  {
  }

  // The positions follow the order of the members in the table. This finds gaps without calling
  // anything, whereas calling a missing entry makes Get throw.
  std::vector<size_t> StandInDatabaseV2::GetMissingBackendEntries() const
  {
    return FindNullEntries(backend_);
  }

  std::vector<size_t> StandInDatabaseV2::GetMissingExtensions() const
  {
    return FindNullEntries(extensions_);
  }

  // Changes only the handle passed to the callbacks. ReceiveAnswer goes on comparing with handle_,
  // so an answer that carries a substituted handle is counted as foreign, yet it is still
  // processed like the others.
  void StandInDatabaseV2::SetCallerHandle(_VelmoraPluginDatabaseContext_t* handle)
  {
    callerHandle_ = handle;
  }

  // With index 2 and code 5, answers 0 and 1 of a call are kept, and from answer 2 on the plug-in
  // gets 5 back and nothing is kept. Indexes restart with each call, so the setting applies afresh
  // to every call until it is changed. Code 0 means success and therefore switches refusal off,
  // whatever the index.
  void StandInDatabaseV2::RefuseAnswersFrom(size_t index, int32_t code)
  {
    // The code is stored before the threshold, so that when refusal is switched on, an answer that
    // already sees the new threshold does not return the earlier code.
    refusalCode_ = code;
    refuseFrom_ = (code == 0 ? NEVER : index);
  }

  // The value returned goes back to the plug-in as the outcome of its answer: an error for null
  // params, the refusal code for a refused answer, and 0 for one that is kept or stray.
  int32_t StandInDatabaseV2::ReceiveAnswer(const void* params)
  {
    const DatabaseAnswerParams* answer = static_cast<const DatabaseAnswerParams*>(params);
    if (answer == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    // Only counted, with no effect on the result. Because this comes before the search for a
    // collector, one answer can raise both this counter and the one for stray answers.
    if (answer->database != handle_)
    {
      foreignHandles_++;
    }

    Collector* collector = Collector::GetCurrent(*this);
    if (collector == nullptr)
    {
      // No call of this database is in progress on this thread, so there is no list to add to. The
      // plug-in still gets 0, and only the counter shows that the answer came.
      strayAnswers_++;
      return 0;
    }

    // NextIndex must run for each answer, even when nothing is refused, since it advances the
    // count. The comparison is inclusive: the answer at the threshold itself is the first one
    // refused.
    if (collector->NextIndex() >= refuseFrom_.load())
    {
      return refusalCode_.load();
    }

    // The record and its texts are the plug-in's only during this call.
    HostAnswerV2 copy;
    // The type has to be copied before CopyRecord is called, because that function reads it from
    // the copy to decide what valueGeneric points to.
    copy.type = answer->answerType;
    copy.valueInt32 = answer->valueInt32;
    copy.valueUint32 = answer->valueUint32;
    copy.valueInt64 = answer->valueInt64;
    copy.valueString = CopyOptionalText(answer->valueString);
    CopyRecord(copy, answer->valueGeneric);

    collector->Keep(copy);
    return 0;
  }

  // Turns a missing callback into an exception that names it, instead of a call through a null
  // pointer. The macros below supply the name from the member they access.
  template <typename Entry>
  Entry StandInDatabaseV2::Get(Entry entry, const char* name) const
  {
    if (entry == nullptr)
    {
      throw std::logic_error(std::string("the plug-in registered no callback ") + name);
    }
    return entry;
  }

  // The collector lives exactly as long as the call, so answers sent after the callback returns
  // are no longer added to the list. The callback's own code is passed on unchanged; if the call
  // throws, the list holds what had arrived until then.
  template <typename Call>
  int32_t StandInDatabaseV2::Collect(HostAnswersV2& answers, Call call)
  {
    Collector collector(*this, answers);
    return call();
  }

  // For callbacks that are to send no answers. A kept answer replaces the callback's code, even a
  // failure code, with StandInError_UnexpectedAnswers. Refused answers are not in the list and so
  // do not trigger this.
  template <typename Call>
  int32_t StandInDatabaseV2::CollectNone(Call call)
  {
    HostAnswersV2 answers;
    const int32_t code = Collect(answers, call);
    return answers.empty() ? code : StandInError_UnexpectedAnswers;
  }

  // Runs any callable in a collecting scope, for code that cannot use the private templates. If
  // the callable invokes an entry method of this object, the inner scope takes the answers until
  // it returns, and later ones go to this list again.
  int32_t StandInDatabaseV2::CollectAnswers(HostAnswersV2& answers, const std::function<int32_t()>& call)
  {
    return Collect(answers, call);
  }

// Entry calls: the payload, and the caller's handle for the entries that take one.
#define MAIN(entry) Get(backend_.entry, #entry)
// Expands inside the lambdas, so the entry is looked up when Collect already has its scope open.
// If Get throws there, the answer list has been emptied and the collector's destructor restores
// the thread's state.
#define EXTENSION(entry) Get(extensions_.entry, #entry)
// Read at the time of each call, so a handle set with SetCallerHandle takes effect from the next
// callback on.
#define HANDLE callerHandle_.load()

  // ---- Database and transactions

  int32_t StandInDatabaseV2::Open()
  {
    const int32_t code = CollectNone([&] { return MAIN(open)(payload_); });
    // CollectNone also returns a nonzero code if the callback succeeded but sent answers, and the
    // database then does not count as open.
    if (code == 0)
    {
      isOpen_ = true;
    }
    return code;
  }

  int32_t StandInDatabaseV2::Close()
  {
    const int32_t code = CollectNone([&] { return MAIN(close)(payload_); });
    // Cleared whatever code the callback returned, so a failed close also leaves the database
    // marked as closed. Only an exception, as for a missing callback, skips this line.
    isOpen_ = false;
    return code;
  }

  int32_t StandInDatabaseV2::StartTransaction()
  {
    return CollectNone([&] { return MAIN(startTransaction)(payload_); });
  }

  int32_t StandInDatabaseV2::RollbackTransaction()
  {
    return CollectNone([&] { return MAIN(rollbackTransaction)(payload_); });
  }

  int32_t StandInDatabaseV2::CommitTransaction()
  {
    return CollectNone([&] { return MAIN(commitTransaction)(payload_); });
  }

  // The callback writes straight into the caller's variable through the pointer. Nothing is
  // assigned here, so if the callback fails without writing, the variable keeps its former value.
  // The other methods with a reference for a single result work the same way.
  int32_t StandInDatabaseV2::GetDatabaseVersion(uint32_t& version)
  {
    return CollectNone([&] { return EXTENSION(getDatabaseVersion)(&version, payload_); });
  }

  int32_t StandInDatabaseV2::UpgradeDatabase(uint32_t targetVersion, _VelmoraPluginStorageArea_t* storageArea)
  {
    return CollectNone([&] { return EXTENSION(upgradeDatabase)(payload_, targetVersion, storageArea); });
  }

  // ---- Main table

  int32_t StandInDatabaseV2::AddAttachment(int64_t id, const HostAttachment& attachment)
  {
    // A named local, since the callback receives its address: the record and the strings of
    // attachment behind it both last until CollectNone returns.
    const VelmoraPluginAttachment record = BorrowAttachment(attachment);
    return CollectNone([&] { return MAIN(addAttachment)(payload_, id, &record); });
  }

  int32_t StandInDatabaseV2::AttachChild(int64_t parent, int64_t child)
  {
    return CollectNone([&] { return MAIN(attachChild)(payload_, parent, child); });
  }

  int32_t StandInDatabaseV2::ClearChanges()
  {
    return CollectNone([&] { return MAIN(clearChanges)(payload_); });
  }

  int32_t StandInDatabaseV2::ClearExportedResources()
  {
    return CollectNone([&] { return MAIN(clearExportedResources)(payload_); });
  }

  int32_t StandInDatabaseV2::CreateResource(int64_t& id, const std::string& publicId, VelmoraPluginResourceType level)
  {
    return CollectNone([&] { return MAIN(createResource)(&id, payload_, publicId.c_str(), level); });
  }

  // This callback and deleteResource take no handle, unlike the others whose answers are
  // collected. The answers still reach the right list, because ReceiveAnswer finds the collector
  // by thread and not by the handle.
  int32_t StandInDatabaseV2::DeleteAttachment(HostAnswersV2& answers, int64_t id, int32_t contentType)
  {
    return Collect(answers, [&] { return MAIN(deleteAttachment)(payload_, id, contentType); });
  }

  int32_t StandInDatabaseV2::DeleteMetadata(int64_t id, int32_t metadataType)
  {
    return CollectNone([&] { return MAIN(deleteMetadata)(payload_, id, metadataType); });
  }

  int32_t StandInDatabaseV2::DeleteResource(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(deleteResource)(payload_, id); });
  }

  int32_t StandInDatabaseV2::GetAllPublicIds(HostAnswersV2& answers, VelmoraPluginResourceType level)
  {
    return Collect(answers, [&] { return MAIN(getAllPublicIds)(HANDLE, payload_, level); });
  }

  int32_t StandInDatabaseV2::GetChanges(HostAnswersV2& answers, int64_t since, uint32_t maxResults)
  {
    return Collect(answers, [&] { return MAIN(getChanges)(HANDLE, payload_, since, maxResults); });
  }

  int32_t StandInDatabaseV2::GetChildrenInternalId(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(getChildrenInternalId)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::GetChildrenPublicId(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(getChildrenPublicId)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::GetExportedResources(HostAnswersV2& answers, int64_t since, uint32_t maxResults)
  {
    return Collect(answers, [&] { return MAIN(getExportedResources)(HANDLE, payload_, since, maxResults); });
  }

  int32_t StandInDatabaseV2::GetLastChange(HostAnswersV2& answers)
  {
    return Collect(answers, [&] { return MAIN(getLastChange)(HANDLE, payload_); });
  }

  int32_t StandInDatabaseV2::GetLastExportedResource(HostAnswersV2& answers)
  {
    return Collect(answers, [&] { return MAIN(getLastExportedResource)(HANDLE, payload_); });
  }

  int32_t StandInDatabaseV2::GetMainDicomTags(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(getMainDicomTags)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::GetPublicId(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(getPublicId)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::GetResourceCount(uint64_t& count, VelmoraPluginResourceType level)
  {
    return CollectNone([&] { return MAIN(getResourceCount)(&count, payload_, level); });
  }

  int32_t StandInDatabaseV2::GetResourceType(VelmoraPluginResourceType& level, int64_t id)
  {
    return CollectNone([&] { return MAIN(getResourceType)(&level, payload_, id); });
  }

  int32_t StandInDatabaseV2::GetTotalCompressedSize(uint64_t& size)
  {
    return CollectNone([&] { return MAIN(getTotalCompressedSize)(&size, payload_); });
  }

  int32_t StandInDatabaseV2::GetTotalUncompressedSize(uint64_t& size)
  {
    return CollectNone([&] { return MAIN(getTotalUncompressedSize)(&size, payload_); });
  }

  int32_t StandInDatabaseV2::IsExistingResource(int32_t& existing, int64_t id)
  {
    return CollectNone([&] { return MAIN(isExistingResource)(&existing, payload_, id); });
  }

  int32_t StandInDatabaseV2::IsProtectedPatient(int32_t& isProtected, int64_t id)
  {
    return CollectNone([&] { return MAIN(isProtectedPatient)(&isProtected, payload_, id); });
  }

  int32_t StandInDatabaseV2::ListAvailableMetadata(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(listAvailableMetadata)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::ListAvailableAttachments(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(listAvailableAttachments)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::LogChange(const HostChange& change)
  {
    VelmoraPluginChange record;
    // Clears the record before it is filled, for the same reason as in BorrowAttachment. The texts
    // assigned below point into change, which the caller keeps alive during the call.
    std::memset(&record, 0, sizeof(record));
    record.seq = change.seq;
    record.changeType = change.changeType;
    record.resourceType = change.level;
    record.publicId = change.publicId.c_str();
    record.date = change.date.c_str();
    return CollectNone([&] { return MAIN(logChange)(payload_, &record); });
  }

  int32_t StandInDatabaseV2::LogExportedResource(const HostExportedResource& exported)
  {
    VelmoraPluginExportedResource record;
    std::memset(&record, 0, sizeof(record));
    // The sequence number is passed on as given; no number is assigned on this side.
    record.seq = exported.seq;
    record.resourceType = exported.level;
    record.publicId = exported.publicId.c_str();
    record.modality = exported.modality.c_str();
    record.date = exported.date.c_str();
    record.patientId = exported.patientId.c_str();
    record.studyInstanceUid = exported.studyInstanceUid.c_str();
    record.seriesInstanceUid = exported.seriesInstanceUid.c_str();
    record.sopInstanceUid = exported.sopInstanceUid.c_str();
    return CollectNone([&] { return MAIN(logExportedResource)(payload_, &record); });
  }

  int32_t StandInDatabaseV2::LookupAttachment(HostAnswersV2& answers, int64_t id, int32_t contentType)
  {
    return Collect(answers, [&] { return MAIN(lookupAttachment)(HANDLE, payload_, id, contentType); });
  }

  int32_t StandInDatabaseV2::LookupGlobalProperty(HostAnswersV2& answers, int32_t property)
  {
    return Collect(answers, [&] { return MAIN(lookupGlobalProperty)(HANDLE, payload_, property); });
  }

  int32_t StandInDatabaseV2::LookupMetadata(HostAnswersV2& answers, int64_t id, int32_t metadataType)
  {
    return Collect(answers, [&] { return MAIN(lookupMetadata)(HANDLE, payload_, id, metadataType); });
  }

  int32_t StandInDatabaseV2::LookupParent(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return MAIN(lookupParent)(HANDLE, payload_, id); });
  }

  int32_t StandInDatabaseV2::LookupResource(HostAnswersV2& answers, const std::string& publicId)
  {
    return Collect(answers, [&] { return MAIN(lookupResource)(HANDLE, payload_, publicId.c_str()); });
  }

  int32_t StandInDatabaseV2::SelectPatientToRecycle(HostAnswersV2& answers)
  {
    return Collect(answers, [&] { return MAIN(selectPatientToRecycle)(HANDLE, payload_); });
  }

  int32_t StandInDatabaseV2::SelectPatientToRecycle2(HostAnswersV2& answers, int64_t patientIdToAvoid)
  {
    return Collect(answers, [&] { return MAIN(selectPatientToRecycle2)(HANDLE, payload_, patientIdToAvoid); });
  }

  // The value travels as a C string without a length, so a callback reading it as such sees only
  // the part before the first NUL: "a\0b" would arrive as "a".
  int32_t StandInDatabaseV2::SetGlobalProperty(int32_t property, const std::string& value)
  {
    return CollectNone([&] { return MAIN(setGlobalProperty)(payload_, property, value.c_str()); });
  }

  int32_t StandInDatabaseV2::SetMainDicomTag(int64_t id, const HostDicomTag& tag)
  {
    const VelmoraPluginDicomTag record = BorrowTag(tag);
    return CollectNone([&] { return MAIN(setMainDicomTag)(payload_, id, &record); });
  }

  int32_t StandInDatabaseV2::SetIdentifierTag(int64_t id, const HostDicomTag& tag)
  {
    const VelmoraPluginDicomTag record = BorrowTag(tag);
    return CollectNone([&] { return MAIN(setIdentifierTag)(payload_, id, &record); });
  }

  int32_t StandInDatabaseV2::SetMetadata(int64_t id, int32_t metadataType, const std::string& value)
  {
    return CollectNone([&] { return MAIN(setMetadata)(payload_, id, metadataType, value.c_str()); });
  }

  int32_t StandInDatabaseV2::SetProtectedPatient(int64_t id, int32_t isProtected)
  {
    return CollectNone([&] { return MAIN(setProtectedPatient)(payload_, id, isProtected); });
  }

  // ---- Extension table

  int32_t StandInDatabaseV2::GetAllPublicIdsWithLimit(HostAnswersV2& answers,
                                                      VelmoraPluginResourceType level,
                                                      uint64_t since,
                                                      uint64_t limit)
  {
    return Collect(answers, [&] { return EXTENSION(getAllPublicIdsWithLimit)(HANDLE, payload_, level, since, limit); });
  }

  int32_t StandInDatabaseV2::ClearMainDicomTags(int64_t id)
  {
    return CollectNone([&] { return EXTENSION(clearMainDicomTags)(payload_, id); });
  }

  int32_t StandInDatabaseV2::GetAllInternalIds(HostAnswersV2& answers, VelmoraPluginResourceType level)
  {
    return Collect(answers, [&] { return EXTENSION(getAllInternalIds)(HANDLE, payload_, level); });
  }

  int32_t StandInDatabaseV2::LookupIdentifier3(HostAnswersV2& answers,
                                               VelmoraPluginResourceType level,
                                               const HostDicomTag& tag,
                                               VelmoraPluginIdentifierConstraint constraint)
  {
    // The lambda passes the address of this record, so it must live outside the lambda and as long
    // as the call. tag must stay unchanged meanwhile, as record.value points into it.
    const VelmoraPluginDicomTag record = BorrowTag(tag);
    return Collect(answers, [&] { return EXTENSION(lookupIdentifier3)(HANDLE, payload_, level, &record, constraint); });
  }

  int32_t StandInDatabaseV2::LookupIdentifierRange(HostAnswersV2& answers,
                                                   VelmoraPluginResourceType level,
                                                   uint16_t group,
                                                   uint16_t element,
                                                   const std::string& start,
                                                   const std::string& end)
  {
    return Collect(answers, [&]
    {
      return EXTENSION(lookupIdentifierRange)(HANDLE, payload_, level, group, element, start.c_str(), end.c_str());
    });
  }

  int32_t StandInDatabaseV2::LookupResources(HostAnswersV2& answers,
                                             const std::vector<HostConstraint>& constraints,
                                             VelmoraPluginResourceType queryLevel,
                                             uint32_t limit,
                                             bool requestSomeInstance)
  {
    // The value arrays must stay in place while the records point to them.
    std::vector<std::vector<const char*>> values(constraints.size());
    // Sized once and never grown, so the address passed to the callback stays valid and records[i]
    // always belongs to constraints[i] and values[i].
    std::vector<VelmoraPluginDatabaseConstraint> records(constraints.size());

    for (size_t i = 0; i < constraints.size(); i++)
    {
      const HostConstraint& source = constraints[i];
      // The loop variable has to be a reference: with a copy, c_str() would point into a string
      // destroyed at the end of each round.
      for (const std::string& value : source.values)
      {
        values[i].push_back(value.c_str());
      }

      VelmoraPluginDatabaseConstraint& record = records[i];
      std::memset(&record, 0, sizeof(record));
      record.level = source.level;
      record.tagGroup = source.group;
      record.tagElement = source.element;
      record.isIdentifierTag = source.isIdentifierTag ? 1 : 0;
      record.isCaseSensitive = source.isCaseSensitive ? 1 : 0;
      record.isMandatory = source.isMandatory ? 1 : 0;
      record.type = source.type;
      // Count and pointer are taken only after the loop above has filled values[i], since
      // push_back may move the array. A constraint with values "A" and "B" gives count 2 and a
      // pointer to two texts; one without values gives 0 and null.
      record.valuesCount = static_cast<uint32_t>(values[i].size());
      record.values = values[i].empty() ? nullptr : values[i].data();
    }

    return Collect(answers, [&]
    {
      // An empty vector may return any pointer from data(), so null is passed explicitly along
      // with the count of 0. The flag is turned into 1 or 0 for the C interface.
      return EXTENSION(lookupResources)(HANDLE, payload_, static_cast<uint32_t>(records.size()),
                                        records.empty() ? nullptr : records.data(), queryLevel, limit,
                                        requestSomeInstance ? 1 : 0);
    });
  }

  int32_t StandInDatabaseV2::CreateInstance(VelmoraPluginCreateInstanceResult& result,
                                            const std::string& hashPatient,
                                            const std::string& hashStudy,
                                            const std::string& hashSeries,
                                            const std::string& hashInstance)
  {
    return CollectNone([&]
    {
      return EXTENSION(createInstance)(&result, payload_, hashPatient.c_str(), hashStudy.c_str(), hashSeries.c_str(),
                                       hashInstance.c_str());
    });
  }

  int32_t StandInDatabaseV2::SetResourcesContent(const std::vector<HostResourceTag>& identifierTags,
                                                 const std::vector<HostResourceTag>& mainDicomTags,
                                                 const std::vector<HostResourceMetadata>& metadata)
  {
    // Builds an array of C records whose texts stay in source. Growing the array moves the records
    // but not the strings they point to, so the pointers remain valid as long as source does.
    const auto borrowTags = [](const std::vector<HostResourceTag>& source)
    {
      std::vector<VelmoraPluginResourcesContentTags> records;
      for (const HostResourceTag& tag : source)
      {
        // The values are matched to the struct's members by position, so their order here must
        // follow the declaration: resource, group, element, value.
        records.push_back(VelmoraPluginResourcesContentTags{tag.resource, tag.group, tag.element, tag.value.c_str()});
      }
      return records;
    };

    // The arrays are kept in locals of this method so that they outlive the callback, which
    // receives pointers to their contents.
    const std::vector<VelmoraPluginResourcesContentTags> identifiers = borrowTags(identifierTags);
    const std::vector<VelmoraPluginResourcesContentTags> tags = borrowTags(mainDicomTags);

    std::vector<VelmoraPluginResourcesContentMetadata> values;
    for (const HostResourceMetadata& item : metadata)
    {
      values.push_back(VelmoraPluginResourcesContentMetadata{item.resource, item.metadata, item.value.c_str()});
    }

    return CollectNone([&]
    {
      // Three pairs of count and array, in the order identifier tags, main DICOM tags, metadata.
      // The first two have the same element type, so swapping them would compile without
      // complaint. An empty list is passed as 0 and null.
      return EXTENSION(setResourcesContent)(
        payload_, static_cast<uint32_t>(identifiers.size()), identifiers.empty() ? nullptr : identifiers.data(),
        static_cast<uint32_t>(tags.size()), tags.empty() ? nullptr : tags.data(),
        static_cast<uint32_t>(values.size()), values.empty() ? nullptr : values.data());
    });
  }

  int32_t StandInDatabaseV2::GetChildrenMetadata(HostAnswersV2& answers, int64_t id, int32_t metadataType)
  {
    return Collect(answers, [&] { return EXTENSION(getChildrenMetadata)(HANDLE, payload_, id, metadataType); });
  }

  int32_t StandInDatabaseV2::GetLastChangeIndex(int64_t& index)
  {
    return CollectNone([&] { return EXTENSION(getLastChangeIndex)(&index, payload_); });
  }

  int32_t StandInDatabaseV2::TagMostRecentPatient(int64_t patient)
  {
    return CollectNone([&] { return EXTENSION(tagMostRecentPatient)(payload_, patient); });
  }

  int32_t StandInDatabaseV2::GetAllMetadata(HostAnswersV2& answers, int64_t id)
  {
    return Collect(answers, [&] { return EXTENSION(getAllMetadata)(HANDLE, payload_, id); });
  }

  // Returns results in two ways: existing, id and level are written through pointers, while
  // anything sent as an answer is collected in the list. The list is emptied first, but the three
  // variables are not reset, so they mean something only if the callback wrote them.
  int32_t StandInDatabaseV2::LookupResourceAndParent(HostAnswersV2& answers,
                                                     uint8_t& existing,
                                                     int64_t& id,
                                                     VelmoraPluginResourceType& level,
                                                     const std::string& publicId)
  {
    return Collect(answers, [&]
    {
      return EXTENSION(lookupResourceAndParent)(HANDLE, &existing, &id, &level, payload_, publicId.c_str());
    });
  }

#undef MAIN
#undef EXTENSION
#undef HANDLE
}
