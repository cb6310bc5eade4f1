// A minimal plug-in for the stand-in host's own tests. At initialisation it
// uses every service the host offers and registers a small version-3 database
// of global properties kept in memory; read-write transactions run one at a
// time, and writes become visible at commit.
//
// The "Fake" section of the configuration sets what it does:
//   "Register" (true)               register the database
//   "BackendSize" (528)             table size put in the registration record
//   "MaxDatabaseRetries" (3)        retry count put in the registration record
//   "Collisions" (0)                SetGlobalProperty calls answered 42 first
//   "KeepConfiguration" (false)     never release the configuration text
//   "ReleaseConfigurationTwice" (false)
//   "ReleaseForeignBlock" (false)   release a block the host never handed out
//
// Most index callbacks echo their arguments back as answers, or answer what
// an earlier callback of the same transaction was given, so that a test sees
// every argument and every answer kind cross the boundary. Callbacks that it
// does not implement answer 2 (not implemented).
//
// The answers are kept in the library's answer buffer and read back through
// the library's read-back entries, and the table is registered by the
// library's registration call: the fake implements the index, not the
// protocol around it.

#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"
#include "Framework/Plugins/DatabaseBackendV3Table.h"
#include "Sdk/DatabaseBackendV3.h"
#include "Sdk/PluginContext.h"

#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the function name unmangled, so the host can look it up by name, and default
// visibility keeps it exported even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
  // Set first thing in VelmoraPluginInitialize. Log and the other service calls go through it, so
  // none of them may run earlier.
  _VelmoraPluginContext_t* context_ = nullptr;
  // Counts the initialisations of one loaded copy of the library. It is not reset by
  // VelmoraPluginFinalize, so a second initialisation without an unload logs 2.
  int initializations_ = 0;
  // Atomic because SetGlobalProperty takes from it without holding the database mutex.
  std::atomic<int> collisionsLeft_(0);
  char foreignBlock_[16];

  // The host gets a pointer into text, which is good only until the call returns.
  void Log(int32_t service, const std::string& text)
  {
    context_->callService(context_, service, text.c_str());
  }

  // Two mutexes with different spans: mutex is held briefly around isOpen and properties, while
  // writer is held for the life of a read-write transaction. Commit takes mutex while its
  // transaction already holds writer, so the order is writer first, then mutex; taking them the
  // other way round could deadlock.
  struct Database
  {
    std::mutex mutex;
    std::map<std::string, std::string> properties;   // committed writes
    // Separate from mutex so that lookups in other transactions go on reading the last committed
    // values while a writer is at work.
    std::mutex writer;                               // held by the read-write transaction
    bool isOpen = false;
  };

  // Handed to the registration call as the database pointer. Open, Close and StartTransaction
  // receive it back as an argument, but Commit, LookupGlobalProperty and GetResourcesCount use
  // this variable directly, because a Transaction keeps no pointer to its database.
  Database database_;

  typedef VelmoraDatabases::DatabaseBackendAdapterV3::Output Answers;

  // Holds state of two lifetimes: answers last until the next callback that clears them, while the
  // pending writes and the stored arguments belong to the transaction. The host sees it only as an
  // opaque handle, made in StartTransaction and deleted in DestructTransaction.
  struct Transaction
  {
    // Left empty in a read-only transaction, which is how SetGlobalProperty tells the two kinds
    // apart. A std::mutex must be unlocked by the thread that locked it, so a read-write
    // transaction has to be destructed on the thread that started it.
    std::unique_lock<std::mutex> writerLock;
    // Uncommitted writes under the same keys as Database::properties. Lookups of this transaction
    // see them, other transactions do not, and they vanish if the transaction is destructed
    // without a commit.
    std::map<std::string, std::string> pending;

    // Answers and events of the current callback, with the texts they point to.
    Answers answers;

    // What earlier callbacks of the transaction were given, answered back by
    // later ones: the host's arguments make the round trip.
    std::list<std::string> storedTexts;
    // This flag and the two like it below guard records that have no initial value, so a record
    // may be read only once its flag is true.
    bool hasAttachment = false;
    VelmoraPluginAttachment storedAttachment;
    int64_t storedRevision = 0;
    bool hasExported = false;
    VelmoraPluginExportedResource storedExported;
    bool hasChange = false;
    VelmoraPluginChange storedChange;
    std::vector<VelmoraPluginDicomTag> storedTags;
    std::vector<std::pair<int32_t, const char*>> storedMetadata;
    std::vector<std::string> storedIdentifiers;

    // What the read-back entries read.
    Answers& GetOutput()
    {
      return answers;
    }

    // Every callback starts with an empty buffer.
    Answers& Clear()
    {
      // Only the answers go. The stored fields and their texts must survive, since later callbacks
      // answer from them.
      answers.Clear();
      return answers;
    }

    // Copies a text for the life of the transaction and returns a pointer to the copy. The
    // container has to be a list: adding to it never moves the strings already there, whereas a
    // growing vector would move them and leave earlier pointers dangling.
    const char* Store(const char* text)
    {
      // A null text is stored as "", so the two look the same when answered back; building a
      // std::string from null would be undefined behaviour.
      storedTexts.push_back(text == nullptr ? "" : text);
      return storedTexts.back().c_str();
    }
  };

  // Undoes the cast made in StartTransaction, so it is valid only for a handle that came from
  // there and has not been destructed yet.
  Transaction* Of(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    return reinterpret_cast<Transaction*>(transaction);
  }

  // Server "srv" and property 5 give "srv/5". The number holds no slash, so the last slash splits
  // the key without doubt and two different pairs cannot share a key, even if the server
  // identifier has slashes of its own.
  std::string Key(const char* serverIdentifier, int32_t property)
  {
    return std::string(serverIdentifier) + "/" + std::to_string(property);
  }

  // One template serves table entries of differing signatures: assigning it to an entry deduces
  // the argument types from that entry's function type. The arguments are ignored, so output
  // pointers stay untouched.
  template <typename... Arguments>
  VelmoraPluginErrorCode NotImplemented(Arguments...)
  {
    return VelmoraPluginErrorCode_NotImplemented;
  }

  // ---- Database

  VelmoraPluginErrorCode Open(void* database)
  {
    Database* d = static_cast<Database*>(database);
    std::lock_guard<std::mutex> lock(d->mutex);
    // Open and Close must alternate, starting with Open. A second Open in a row is refused and
    // changes nothing, which lets a test notice a host that opens twice.
    if (d->isOpen)
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }
    d->isOpen = true;
    return 0;
  }

  VelmoraPluginErrorCode Close(void* database)
  {
    Database* d = static_cast<Database*>(database);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->isOpen)
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }
    // Only the flag changes. The committed properties stay in memory and are there again after the
    // next Open.
    d->isOpen = false;
    return 0;
  }

  // Nothing is freed, because the database is a static variable of the library. The log line is
  // the trace by which a test can tell that the host made this call, so the context must still be
  // usable here.
  VelmoraPluginErrorCode DestructDatabase(void* database)
  {
    if (database == nullptr)
    {
      return VelmoraPluginErrorCode_InternalError;
    }
    Log(HostService_LogInfo, "database destructed");
    return 0;
  }

  VelmoraPluginErrorCode GetDatabaseVersion(void*, uint32_t* target)
  {
    *target = 6;
    return 0;
  }

  VelmoraPluginErrorCode HasRevisionsSupport(void*, uint8_t* target)
  {
    *target = 0;
    return 0;
  }

  VelmoraPluginErrorCode StartTransaction(void* database,
                                          _VelmoraPluginDatabaseTransaction_t** target,
                                          VelmoraPluginDatabaseTransactionType type)
  {
    Database* d = static_cast<Database*>(database);
    // Owned by the unique_ptr until release() below, so the early return for an unknown type frees
    // it.
    std::unique_ptr<Transaction> transaction(new Transaction);

    switch (type)
    {
      case VelmoraPluginDatabaseTransactionType_ReadOnly:
        break;
      case VelmoraPluginDatabaseTransactionType_ReadWrite:
        // Blocks while another read-write transaction exists. The wait ends when that one is
        // destructed, not when it commits or rolls back, as neither of those gives up the lock.
        transaction->writerLock = std::unique_lock<std::mutex>(d->writer);
        break;
      default:
        // The target is left unwritten, so the host must not use the handle after this answer.
        return VelmoraPluginErrorCode_ParameterOutOfRange;
    }

    *target = reinterpret_cast<_VelmoraPluginDatabaseTransaction_t*>(transaction.release());
    return 0;
  }

  VelmoraPluginErrorCode DestructTransaction(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    if (transaction == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }
    // Drops uncommitted writes and, for a read-write transaction, releases the writer lock, which
    // lets the next waiting writer start.
    delete Of(transaction);
    return 0;
  }

  VelmoraPluginErrorCode Rollback(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    // Nothing was written to the database before commit, so forgetting the pending writes is the
    // whole rollback. The writer lock is kept until the transaction is destructed.
    t->pending.clear();
    return 0;
  }

  // Copies the pending writes over the committed ones. In a read-only transaction pending is
  // empty, since SetGlobalProperty refuses to fill it, so the commit changes nothing.
  VelmoraPluginErrorCode Commit(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    // Held over the whole loop so that a concurrent lookup or count sees either none or all of the
    // writes.
    std::lock_guard<std::mutex> lock(database_.mutex);
    for (const auto& write : t->pending)
    {
      database_.properties[write.first] = write.second;
    }
    // Keeps a second commit on the same handle from writing the same values again.
    t->pending.clear();
    return 0;
  }

  // ---- Index callbacks

  VelmoraPluginErrorCode SetGlobalProperty(_VelmoraPluginDatabaseTransaction_t* transaction,
                                           const char* serverIdentifier,
                                           int32_t property,
                                           const char* value)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    // Tested before the collision counter, so a write refused in a read-only transaction does not
    // use up a collision.
    if (!t->writerLock.owns_lock())
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }

    // Takes one collision from the shared counter, if any is left. A failed exchange reloads left
    // with the current value and the loop tests it again, so the counter cannot drop below zero:
    // with 2 left and three threads calling at once, exactly two get the collision answer and the
    // third writes.
    int left = collisionsLeft_.load();
    while (left > 0)
    {
      if (collisionsLeft_.compare_exchange_weak(left, left - 1))
      {
        // Returns before the write is recorded, so the value is set only if the host repeats the
        // call. With "Collisions" at 2, the first two calls fail and the third succeeds.
        return VelmoraPluginErrorCode_DatabaseCannotSerialize;
      }
    }

    // A later write to the same key in this transaction replaces the earlier one, and only the
    // last value is committed.
    t->pending[Key(serverIdentifier, property)] = value;
    return 0;
  }

  VelmoraPluginErrorCode LookupGlobalProperty(_VelmoraPluginDatabaseTransaction_t* transaction,
                                              const char* serverIdentifier,
                                              int32_t property)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    const std::string key = Key(serverIdentifier, property);
    // The transaction's own writes come first, so that it reads back what it has set before the
    // commit.
    auto pending = t->pending.find(key);
    if (pending != t->pending.end())
    {
      t->answers.AnswerString(pending->second);
      return 0;
    }

    std::lock_guard<std::mutex> lock(database_.mutex);
    auto committed = database_.properties.find(key);
    // An unknown property is not an error: the call still returns 0, and the host learns of the
    // absence from the empty answer buffer.
    if (committed != database_.properties.end())
    {
      t->answers.AnswerString(committed->second);
    }
    return 0;
  }

  // The id doubles as the number of children: 3 answers "child-3-0", "child-3-1" and "child-3-2",
  // while zero or a negative id gives an empty list. A test picks the length of the list through
  // the id.
  VelmoraPluginErrorCode GetChildrenPublicId(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    std::list<std::string> children;
    for (int64_t k = 0; k < id; k++)
    {
      children.push_back("child-" + std::to_string(id) + "-" + std::to_string(k));
    }
    Of(transaction)->Clear().AnswerList(children);
    return 0;
  }

  VelmoraPluginErrorCode GetChildrenInternalId(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    std::list<int64_t> children;
    for (int64_t k = 0; k < id; k++)
    {
      // Parent 3 gets 30, 31 and 32, so an answer shows which parent it was made for.
      children.push_back(id * 10 + k);
    }
    Of(transaction)->Clear().AnswerList(children);
    return 0;
  }

  // Nothing is deleted; the call only raises one event of each kind. Id 7 signals "deleted-7" as
  // an instance and "ancestor-7" as a series.
  VelmoraPluginErrorCode DeleteResource(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    Answers& answers = Of(transaction)->Clear();
    answers.SignalDeletedResource("deleted-" + std::to_string(id), VelmoraPluginResourceType_Instance);
    answers.SignalRemainingAncestor("ancestor-" + std::to_string(id), VelmoraPluginResourceType_Series);
    return 0;
  }

  // Asks the host for its configuration and logs, so that concurrent
  // transactions exercise the host's memory and log records.
  VelmoraPluginErrorCode GetResourcesCount(_VelmoraPluginDatabaseTransaction_t* transaction,
                                           uint64_t* target,
                                           VelmoraPluginResourceType level)
  {
    Of(transaction)->Clear();

    char* configuration = nullptr;
    GetConfigurationParams params = {&configuration, nullptr};
    const VelmoraPluginErrorCode code = context_->callService(context_, HostService_GetConfiguration, &params);
    if (code != 0)
    {
      // The target is not written when the host refuses the configuration.
      return code;
    }
    // The block belongs to the host's allocator, so it must go back through the context and not
    // through free or delete.
    context_->freeHostMemory(configuration);

    Log(HostService_LogInfo, "count of level " + std::to_string(level));

    // Locked only now, so that the calls to the host above run without the database mutex and
    // cannot hold up other transactions. The count is that of the committed properties; the level
    // is merely logged.
    std::lock_guard<std::mutex> lock(database_.mutex);
    *target = database_.properties.size();
    return 0;
  }

  VelmoraPluginErrorCode GetLastChangeIndex(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t* target)
  {
    Of(transaction)->Clear();
    *target = 0;
    return 0;
  }

  // ---- Echo callbacks: their answers are made of their arguments, or of what
  // an earlier callback of the same transaction was given.

  VelmoraPluginErrorCode AddAttachment(_VelmoraPluginDatabaseTransaction_t* transaction,
                                       int64_t id,
                                       const VelmoraPluginAttachment* attachment,
                                       int64_t revision)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    t->hasAttachment = true;
    // Copies the caller's text pointers along with the numbers. The next three lines must follow,
    // replacing those pointers with copies that last as long as the transaction. A second
    // attachment overwrites the first.
    t->storedAttachment = *attachment;
    t->storedAttachment.uuid = t->Store(attachment->uuid);
    t->storedAttachment.uncompressedHash = t->Store(attachment->uncompressedHash);
    t->storedAttachment.compressedHash = t->Store(attachment->compressedHash);
    // Folds two arguments into the one number that LookupAttachment can answer: revision 5 for id
    // 2 comes back as 7, which shows that both arrived.
    t->storedRevision = revision + id;
    return 0;
  }

  VelmoraPluginErrorCode LookupAttachment(_VelmoraPluginDatabaseTransaction_t* transaction,
                                          int64_t* revision,
                                          int64_t,
                                          int32_t contentType)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    // Only the content type is compared and the resource id is ignored. Without a match the call
    // succeeds with no answer and leaves the revision unwritten.
    if (t->hasAttachment && t->storedAttachment.contentType == contentType)
    {
      const VelmoraPluginAttachment& a = t->storedAttachment;
      t->answers.AnswerAttachment(a.uuid, a.contentType, a.uncompressedSize, a.uncompressedHash, a.compressionType,
                                  a.compressedSize, a.compressedHash);
      *revision = t->storedRevision;
    }
    return 0;
  }

  VelmoraPluginErrorCode DeleteAttachment(_VelmoraPluginDatabaseTransaction_t* transaction,
                                          int64_t,
                                          int32_t contentType)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    // Raises the event from the stored record but keeps the record, so a later lookup in the same
    // transaction still finds it.
    if (t->hasAttachment && t->storedAttachment.contentType == contentType)
    {
      const VelmoraPluginAttachment& a = t->storedAttachment;
      t->answers.SignalDeletedAttachment(a.uuid, a.contentType, a.uncompressedSize, a.uncompressedHash,
                                         a.compressionType, a.compressedSize, a.compressedHash);
    }
    return 0;
  }

  // Makes up exactly maxResults changes that follow since. With since 10 and maxResults 3, it
  // answers sequence numbers 11, 12 and 13 with change types 1, 2 and 3. The done flag depends on
  // parity alone, here 0 because 3 is odd, so a test can ask for either value.
  VelmoraPluginErrorCode GetChanges(_VelmoraPluginDatabaseTransaction_t* transaction,
                                    uint8_t* targetDone,
                                    int64_t since,
                                    uint32_t maxResults)
  {
    Answers& answers = Of(transaction)->Clear();
    for (uint32_t k = 1; k <= maxResults; k++)
    {
      const int64_t seq = since + k;
      answers.AnswerChange(seq, static_cast<int32_t>(k), VelmoraPluginResourceType_Study,
                           "change-" + std::to_string(seq), "date-" + std::to_string(seq));
    }
    *targetDone = (maxResults % 2 == 0 ? 1 : 0);
    return 0;
  }

  VelmoraPluginErrorCode LogChange(_VelmoraPluginDatabaseTransaction_t* transaction,
                                   int32_t changeType,
                                   int64_t id,
                                   VelmoraPluginResourceType resourceType,
                                   const char* date)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    t->hasChange = true;
    // The resource id is answered back by GetLastChange as the sequence number, and the public
    // identifier is the fixed text "logged", as the call supplies neither.
    t->storedChange = VelmoraPluginChange{id, changeType, resourceType, t->Store("logged"), t->Store(date)};
    return 0;
  }

  VelmoraPluginErrorCode GetLastChange(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    // With no earlier LogChange in this transaction, the answer buffer stays empty and the call
    // still succeeds.
    if (t->hasChange)
    {
      const VelmoraPluginChange& c = t->storedChange;
      t->answers.AnswerChange(c.seq, c.changeType, c.resourceType, c.publicId, c.date);
    }
    return 0;
  }

  VelmoraPluginErrorCode LogExportedResource(_VelmoraPluginDatabaseTransaction_t* transaction,
                                             VelmoraPluginResourceType resourceType,
                                             const char* publicId,
                                             const char* modality,
                                             const char* date,
                                             const char* patientId,
                                             const char* studyInstanceUid,
                                             const char* seriesInstanceUid,
                                             const char* sopInstanceUid)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    t->hasExported = true;
    // The call brings no sequence number, so the record carries the fixed 77. The texts go through
    // Store because GetLastExportedResource reads them after this call has returned.
    t->storedExported = VelmoraPluginExportedResource{
      77, resourceType, t->Store(publicId), t->Store(modality), t->Store(date), t->Store(patientId),
      t->Store(studyInstanceUid), t->Store(seriesInstanceUid), t->Store(sopInstanceUid)};
    return 0;
  }

  VelmoraPluginErrorCode GetLastExportedResource(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    if (t->hasExported)
    {
      const VelmoraPluginExportedResource& e = t->storedExported;
      t->answers.AnswerExportedResource(e.seq, e.resourceType, e.publicId, e.modality, e.date, e.patientId,
                                        e.studyInstanceUid, e.seriesInstanceUid, e.sopInstanceUid);
    }
    return 0;
  }

  // Keeps the three arrays for three different callbacks: GetChildrenMetadata answers the
  // identifier tags, GetMainDicomTags the main tags and GetAllMetadata the metadata. Repeated
  // calls append, so later answers hold the content of the earlier calls too.
  VelmoraPluginErrorCode SetResourcesContent(_VelmoraPluginDatabaseTransaction_t* transaction,
                                             uint32_t countIdentifierTags,
                                             const VelmoraPluginResourcesContentTags* identifierTags,
                                             uint32_t countMainDicomTags,
                                             const VelmoraPluginResourcesContentTags* mainDicomTags,
                                             uint32_t countMetadata,
                                             const VelmoraPluginResourcesContentMetadata* metadata)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    for (uint32_t i = 0; i < countIdentifierTags; i++)
    {
      const VelmoraPluginResourcesContentTags& tag = identifierTags[i];
      // Flattens the tag to text with decimal numbers: resource 1, group 0x0010, element 0x0020
      // and value "P1" become "1:16,32=P1".
      t->storedIdentifiers.push_back(std::to_string(tag.resource) + ":" + std::to_string(tag.group) + "," +
                                     std::to_string(tag.element) + "=" + tag.value);
    }
    for (uint32_t i = 0; i < countMainDicomTags; i++)
    {
      // The resource number is not kept here, nor for the metadata below, so the later answers
      // cover every resource alike.
      t->storedTags.push_back(
        VelmoraPluginDicomTag{mainDicomTags[i].group, mainDicomTags[i].element, t->Store(mainDicomTags[i].value)});
    }
    for (uint32_t i = 0; i < countMetadata; i++)
    {
      t->storedMetadata.emplace_back(metadata[i].metadata, t->Store(metadata[i].value));
    }
    return 0;
  }

  VelmoraPluginErrorCode GetMainDicomTags(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    for (const VelmoraPluginDicomTag& tag : t->storedTags)
    {
      t->answers.AnswerDicomTag(tag.group, tag.element, tag.value);
    }
    return 0;
  }

  VelmoraPluginErrorCode GetAllMetadata(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    for (const auto& metadata : t->storedMetadata)
    {
      t->answers.AnswerMetadata(metadata.first, metadata.second);
    }
    return 0;
  }

  // Answers the flattened identifier tags and not metadata: this callback returns a list of texts,
  // which suits them. Both numeric arguments are ignored.
  VelmoraPluginErrorCode GetChildrenMetadata(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t, int32_t)
  {
    Transaction* t = Of(transaction);
    t->Clear().AnswerList(std::list<std::string>(t->storedIdentifiers.begin(), t->storedIdentifiers.end()));
    return 0;
  }

  VelmoraPluginErrorCode ListAvailableAttachments(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    // Id 4 answers 4 and 5. The 32-bit element type makes this a different kind of list from the
    // 64-bit one in GetChildrenInternalId.
    Of(transaction)->Clear().AnswerList(std::list<int32_t>{static_cast<int32_t>(id), static_cast<int32_t>(id + 1)});
    return 0;
  }

  VelmoraPluginErrorCode GetAllPublicIdsWithLimit(_VelmoraPluginDatabaseTransaction_t* transaction,
                                                  VelmoraPluginResourceType resourceType,
                                                  uint64_t since,
                                                  uint64_t limit)
  {
    // Turns the three arguments into three texts in the order they came in. The limit is only
    // echoed and does not shorten the list.
    Of(transaction)->Clear().AnswerList(
      std::list<std::string>{std::to_string(resourceType), std::to_string(since), std::to_string(limit)});
    return 0;
  }

  VelmoraPluginErrorCode GetPublicId(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    // Id 3 answers "public-3" three times, and id 0 or below answers nothing.
    std::list<std::string> answers;
    for (int64_t k = 0; k < id; k++)   // one answer only for id 1, to test the host's count check
    {
      answers.push_back("public-" + std::to_string(id));
    }
    Of(transaction)->Clear().AnswerList(answers);
    return 0;
  }

  // Gives one answer per constraint, so no constraints means no matches. The limit is not applied;
  // it shows up only in the instance text.
  VelmoraPluginErrorCode LookupResources(_VelmoraPluginDatabaseTransaction_t* transaction,
                                         uint32_t constraintsCount,
                                         const VelmoraPluginDatabaseConstraint* constraints,
                                         VelmoraPluginResourceType queryLevel,
                                         uint32_t limit,
                                         uint8_t requestSomeInstanceId)
  {
    Answers& answers = Of(transaction)->Clear();
    for (uint32_t i = 0; i < constraintsCount; i++)
    {
      const VelmoraPluginDatabaseConstraint& c = constraints[i];
      // The three flags run together without separators. Level 1, group 16, element 32, type 2,
      // flags 1, 0, 1 and the values "a" and "b" give "1:16,32:2:101:a|b"; with no values the text
      // ends at the last colon.
      std::string description = std::to_string(c.level) + ":" + std::to_string(c.tagGroup) + "," +
                                std::to_string(c.tagElement) + ":" + std::to_string(c.type) + ":" +
                                std::to_string(c.isIdentifierTag) + std::to_string(c.isCaseSensitive) +
                                std::to_string(c.isMandatory) + ":";
      for (uint32_t k = 0; k < c.valuesCount; k++)
      {
        description += (k == 0 ? "" : "|") + std::string(c.values[k]);
      }

      // The two forms of the answer differ in kind, not just in content. Query level 2 and limit
      // 50 add the instance text "instance-2-50"; without the request neither number is answered.
      if (requestSomeInstanceId)
      {
        answers.AnswerMatchingResource(description,
                                       "instance-" + std::to_string(queryLevel) + "-" + std::to_string(limit));
      }
      else
      {
        answers.AnswerMatchingResource(description);
      }
    }
    return 0;
  }

  VelmoraPluginErrorCode CreateInstance(_VelmoraPluginDatabaseTransaction_t* transaction,
                                        VelmoraPluginCreateInstanceResult* target,
                                        const char* hashPatient,
                                        const char* hashStudy,
                                        const char* hashSeries,
                                        const char* hashInstance)
  {
    Of(transaction)->Clear();
    target->isNewInstance = 1;
    // This id and the three below are the lengths of the hashes, so a test that passes hashes of
    // different lengths can tell whether two arguments were swapped: "abcd" as the instance hash
    // gives id 4.
    target->instanceId = static_cast<int64_t>(std::strlen(hashInstance));
    // The parent flags are mixed on purpose of contrast, 0, 1 and 0, so that a study flag read
    // from a neighbouring field shows up as a wrong value.
    target->isNewPatient = 0;
    target->isNewStudy = 1;
    target->isNewSeries = 0;
    target->patientId = static_cast<int64_t>(std::strlen(hashPatient));
    target->studyId = static_cast<int64_t>(std::strlen(hashStudy));
    target->seriesId = static_cast<int64_t>(std::strlen(hashSeries));
    return 0;
  }

  // Found when the public identifier starts with "known".
  VelmoraPluginErrorCode LookupResourceAndParent(_VelmoraPluginDatabaseTransaction_t* transaction,
                                                 uint8_t* isExisting,
                                                 int64_t* id,
                                                 VelmoraPluginResourceType* resourceType,
                                                 const char* publicId)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    // The comparison is case-sensitive and covers five characters, so "known" itself matches and a
    // shorter identifier does not. "known-1" is found with id 7 and parent "parent-of-known-1".
    if (std::strncmp(publicId, "known", 5) != 0)
    {
      *isExisting = 0;
      // The id and the resource type stay unwritten, so they mean nothing when isExisting is 0.
      return 0;
    }
    *isExisting = 1;
    *id = static_cast<int64_t>(std::strlen(publicId));
    *resourceType = VelmoraPluginResourceType_Series;
    t->answers.AnswerString(std::string("parent-of-") + publicId);
    return 0;
  }

  VelmoraPluginErrorCode LookupParent(_VelmoraPluginDatabaseTransaction_t* transaction,
                                      uint8_t* isExisting,
                                      int64_t* parentId,
                                      int64_t id)
  {
    Of(transaction)->Clear();
    *isExisting = (id > 1 ? 1 : 0);
    // Id 5 has parent 4. Ids of 1 and below have none, and the parent id is then left unwritten.
    if (id > 1)
    {
      *parentId = id - 1;
    }
    return 0;
  }

  VelmoraPluginErrorCode IsDiskSizeAbove(_VelmoraPluginDatabaseTransaction_t* transaction,
                                         uint8_t* target,
                                         uint64_t threshold)
  {
    // Behaves as an index of fixed size, whatever is stored: a threshold of 1000 answers 1 and
    // 1001 answers 0.
    Of(transaction)->Clear();
    *target = (threshold <= 1000 ? 1 : 0);
    return 0;
  }

  void FillTable(DatabaseBackendTableV3& table)
  {
    // Must come before the read-back entries are filled, or it would wipe them. It also leaves
    // null, not garbage, in an entry that nothing below sets.
    std::memset(&table, 0, sizeof(table));
    // Instantiated with Transaction, whose GetOutput hands over the answer buffer that the
    // callbacks fill.
    VelmoraDatabases::FillReadBackEntries<Transaction>(table);

    table.open = Open;
    table.close = Close;
    table.destructDatabase = DestructDatabase;
    table.getDatabaseVersion = GetDatabaseVersion;
    table.hasRevisionsSupport = HasRevisionsSupport;
    table.upgradeDatabase = NotImplemented;
    table.startTransaction = StartTransaction;
    table.destructTransaction = DestructTransaction;
    table.rollback = Rollback;
    table.commit = Commit;

    table.addAttachment = AddAttachment;
    table.clearChanges = NotImplemented;
    table.clearExportedResources = NotImplemented;
    table.clearMainDicomTags = NotImplemented;
    table.createInstance = CreateInstance;
    table.deleteAttachment = DeleteAttachment;
    table.deleteMetadata = NotImplemented;
    table.deleteResource = DeleteResource;
    table.getAllMetadata = GetAllMetadata;
    table.getAllPublicIds = NotImplemented;
    table.getAllPublicIdsWithLimit = GetAllPublicIdsWithLimit;
    table.getChanges = GetChanges;
    table.getChildrenInternalId = GetChildrenInternalId;
    table.getChildrenMetadata = GetChildrenMetadata;
    table.getChildrenPublicId = GetChildrenPublicId;
    table.getExportedResources = NotImplemented;
    table.getLastChange = GetLastChange;
    table.getLastChangeIndex = GetLastChangeIndex;
    table.getLastExportedResource = GetLastExportedResource;
    table.getMainDicomTags = GetMainDicomTags;
    table.getPublicId = GetPublicId;
    table.getResourcesCount = GetResourcesCount;
    table.getResourceType = NotImplemented;
    table.getTotalCompressedSize = NotImplemented;
    table.getTotalUncompressedSize = NotImplemented;
    table.isDiskSizeAbove = IsDiskSizeAbove;
    table.isExistingResource = NotImplemented;
    table.isProtectedPatient = NotImplemented;
    table.listAvailableAttachments = ListAvailableAttachments;
    table.logChange = LogChange;
    table.logExportedResource = LogExportedResource;
    table.lookupAttachment = LookupAttachment;
    table.lookupGlobalProperty = LookupGlobalProperty;
    table.lookupMetadata = NotImplemented;
    table.lookupParent = LookupParent;
    table.lookupResource = NotImplemented;
    table.lookupResources = LookupResources;
    table.lookupResourceAndParent = LookupResourceAndParent;
    table.selectPatientToRecycle = NotImplemented;
    table.selectPatientToRecycle2 = NotImplemented;
    table.setGlobalProperty = SetGlobalProperty;
    table.setMetadata = NotImplemented;
    table.setProtectedPatient = NotImplemented;
    table.setResourcesContent = SetResourcesContent;
  }

  // Returns true once the text has parsed, even without a "Fake" section. In that case settings is
  // left as the caller passed it, and the defaults given at each lookup apply.
  bool ReadSettings(Json::Value& settings)
  {
    char* text = nullptr;
    GetConfigurationParams params = {&text, nullptr};
    const VelmoraPluginErrorCode code = context_->callService(context_, HostService_GetConfiguration, &params);
    // A null text counts as a failure even when the service answered 0; the log then reads "no
    // configuration: 0".
    if (code != 0 || text == nullptr)
    {
      Log(HostService_LogError, "no configuration: " + std::to_string(code));
      return false;
    }

    Log(HostService_LogInfo, std::string("configuration: ") + text);

    Json::Value configuration;
    Json::Reader reader;
    const bool parsed = reader.parse(text, configuration);

    bool keep = false;
    // The configuration must be known to be an object before it is indexed by name, since JsonCpp
    // rejects that on an array or a number. A missing section reads as null and fails the last
    // test.
    if (parsed && configuration.isObject() && configuration["Fake"].isObject())
    {
      settings = configuration["Fake"];
      keep = settings.get("KeepConfiguration", false).asBool();
    }

    // The text is no longer needed after parsing, so it is released here whether or not the parse
    // succeeded.
    if (!keep)
    {
      context_->freeHostMemory(text);
    }
    // Independent of "KeepConfiguration": with both settings on, the release above is skipped and
    // this one is the only one.
    if (settings.get("ReleaseConfigurationTwice", false).asBool())
    {
      context_->freeHostMemory(text);
    }
    if (settings.get("ReleaseForeignBlock", false).asBool())
    {
      context_->freeHostMemory(foreignBlock_);
    }

    return parsed;
  }
}

// The context must be stored before the first Log. A 0 answer means success, with or without a
// registered database; -1 means that the configuration could not be read or the registration was
// refused.
FAKE_EXPORT int32_t VelmoraPluginInitialize(_VelmoraPluginContext_t* context)
{
  context_ = context;
  initializations_++;

  Log(HostService_LogInfo, std::string("host version: ") + context->hostVersion);
  Log(HostService_LogInfo, "initialization " + std::to_string(initializations_));
  // This message and the next exercise the warning and error services and do not report a real
  // problem.
  Log(HostService_LogWarning, "a warning");
  Log(HostService_LogError, "an error");

  SetPluginPropertyParams property = {"fake-plugin", PluginPropertyKind_Description, "A plug-in for tests"};
  context->callService(context, HostService_SetPluginProperty, &property);

  uint32_t schemaVersion = 0;
  ExpectedSchemaVersionParams schema;
  // Clears the fields that are not set here, so that the host reads no stray values.
  std::memset(&schema, 0, sizeof(schema));
  schema.result = &schemaVersion;
  const VelmoraPluginErrorCode schemaCode =
    context->callService(context, HostService_GetExpectedSchemaVersion, &schema);
  // A failed call logs 0 as the version, and initialisation goes on.
  Log(HostService_LogInfo, "expected schema version: " + std::to_string(schemaCode == 0 ? schemaVersion : 0));

  Log(HostService_LogWarning,
      "service 4242 answered " + std::to_string(context->callService(context, 4242, nullptr)));

  // Starts as an empty object and not as null, so the lookups below fall back to their defaults
  // when the section is missing.
  Json::Value settings(Json::objectValue);
  if (!ReadSettings(settings))
  {
    return -1;
  }

  if (!settings.get("Register", true).asBool())
  {
    return 0;
  }

  // Set before the registration, because the host may start transactions once it knows the
  // database.
  collisionsLeft_ = settings.get("Collisions", 0).asInt();

  DatabaseBackendTableV3 table;
  FillTable(table);

  // The size and retry count come from the settings, so a test can register a size that differs
  // from the real table and watch how the host responds.
  const VelmoraPluginErrorCode code = VelmoraDatabases::RegisterDatabaseBackendV3(
    context, table, settings.get("BackendSize", static_cast<unsigned int>(sizeof(table))).asUInt(),
    settings.get("MaxDatabaseRetries", 3).asUInt(), &database_);

  // The host must have copied the table during the call.
  std::memset(&table, 0, sizeof(table));

  if (code != 0)
  {
    Log(HostService_LogError, "registration refused: " + std::to_string(code));
    return -1;
  }

  return 0;
}

FAKE_EXPORT void VelmoraPluginFinalize()
{
  Log(HostService_LogWarning, "finalizing");
}

// The pointer refers to a string literal, so it stays valid while the library is loaded and the
// host must not release it.
FAKE_EXPORT const char* VelmoraPluginGetName()
{
  return "fake-plugin";
}

FAKE_EXPORT const char* VelmoraPluginGetVersion()
{
  return "0.1";
}
