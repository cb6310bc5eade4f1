/*
 * Turns the results of the back-end into answer structures and passes them to the host one at a
 * time through its service callback. The methods that answer a query first check the kind of
 * answer against allowedAnswers_, while the deletion signals and the plain sends skip that check.
 * Both paths end in Send, which raises an exception as soon as the host returns a non-zero code.
 * An answer holds pointers to strings and local structures instead of copies, so its contents are
 * good only while the host call runs. The factory makes the outputs that the back-end writes to.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV2Output.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <stdexcept>

namespace VelmoraDatabases
{
  namespace
  {
    // Clears the whole structure before setting the two common fields, so a sender fills in only
    // the value fields its answer type uses and the host reads zero or null in the others.
    // SendEndOfSeries relies on this, since an ordinary item must leave valueUint32 at 0.
    DatabaseAnswerParams MakeAnswer(_VelmoraPluginDatabaseContext_t* database,
                                    _VelmoraPluginDatabaseAnswerType type)
    {
      DatabaseAnswerParams answer;
      std::memset(&answer, 0, sizeof(answer));
      answer.database = database;
      answer.answerType = type;
      return answer;
    }
  }


  // Keeps the two pointers as given, so the host context must outlive the output. Until
  // allowedAnswers_ is narrowed, AllowedAnswers_All lets each kind of answer through.
  DatabaseBackendAdapterV2::Output::Output(_VelmoraPluginContext_t* context,
                                           _VelmoraPluginDatabaseContext_t* database) :
    context_(context),
    database_(database),
    allowedAnswers_(AllowedAnswers_All)
  {
    // Send calls through context_->callService without a test of its own, so a context that cannot
    // be called is refused here, before an output exists. The database pointer is not tested; it
    // is only copied into the answers.
    if (context == nullptr || context->callService == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }
  }


  // Throws before anything has been sent, so the host never sees an answer of the wrong kind. For
  // example, with allowedAnswers_ at AllowedAnswers_Change, AnswerChange passes but AnswerDicomTag
  // throws its refusal text. Being a standard runtime error, it makes the callback log that text
  // and return 31.
  void DatabaseBackendAdapterV2::Output::CheckAllowed(AllowedAnswers kind,
                                                      const char* refusal) const
  {
    if (allowedAnswers_ != AllowedAnswers_All &&
        allowedAnswers_ != kind)
    {
      throw std::runtime_error(refusal);
    }
  }


  // The one place where this code calls the host. A refused answer leaves by exception, so a
  // back-end that is looping over rows stops at the first refusal instead of sending the rest.
  void DatabaseBackendAdapterV2::Output::Send(const DatabaseAnswerParams& answer) const
  {
    // The host gets the address of the caller's structure, whose payload and strings go out of
    // scope or may change once the caller resumes. Whatever the host wants to keep, it has to copy
    // before this call returns.
    const VelmoraPluginErrorCode code = context_->callService(context_, HostService_DatabaseAnswer, &answer);
    // If the host returns 6, for example, the exception carries 6 and the callback returns 6. Zero
    // is never thrown from here, so the replacement of a caught 0 by -1 does not come into play.
    if (code != 0)
    {
      // Every int32 is a value of ErrorCode (fixed underlying type): the host
      // gets its own code back from the callback.
      throw Velmora::VelmoraException(static_cast<Velmora::ErrorCode>(code));
    }
  }


  // Shared by the attachment answer and the deleted-attachment signal, which differ only in the
  // answer type and in the check made beforehand. The strings are references held by the caller,
  // so their c_str() pointers stay good through Send.
  void DatabaseBackendAdapterV2::Output::SendAttachment(_VelmoraPluginDatabaseAnswerType type,
                                                        const std::string& uuid,
                                                        int32_t contentType,
                                                        uint64_t uncompressedSize,
                                                        const std::string& uncompressedHash,
                                                        int32_t compressionType,
                                                        uint64_t compressedSize,
                                                        const std::string& compressedHash) const
  {
    VelmoraPluginAttachment attachment;
    std::memset(&attachment, 0, sizeof(attachment));
    attachment.uuid = uuid.c_str();
    attachment.contentType = contentType;
    attachment.uncompressedSize = uncompressedSize;
    attachment.uncompressedHash = uncompressedHash.c_str();
    attachment.compressionType = compressionType;
    attachment.compressedSize = compressedSize;
    attachment.compressedHash = compressedHash.c_str();

    DatabaseAnswerParams answer = MakeAnswer(database_, type);
    // Points at a local variable, so Send must be called before this method returns.
    answer.valueGeneric = &attachment;
    Send(answer);
  }


  // Needs no payload structure: the identifier travels in valueString and the level in valueInt32,
  // while valueGeneric stays null.
  void DatabaseBackendAdapterV2::Output::SendResourceEvent(_VelmoraPluginDatabaseAnswerType type,
                                                           const std::string& publicId,
                                                           VelmoraPluginResourceType level) const
  {
    DatabaseAnswerParams answer = MakeAnswer(database_, type);
    answer.valueString = publicId.c_str();
    answer.valueInt32 = level;
    Send(answer);
  }


  // Makes no CheckAllowed call, because a deletion is reported as a side event and not as the
  // answer to a query. It therefore goes out whatever allowedAnswers_ holds.
  void DatabaseBackendAdapterV2::Output::SignalDeletedAttachment(const std::string& uuid,
                                                                 int32_t contentType,
                                                                 uint64_t uncompressedSize,
                                                                 const std::string& uncompressedHash,
                                                                 int32_t compressionType,
                                                                 uint64_t compressedSize,
                                                                 const std::string& compressedHash)
  {
    SendAttachment(_VelmoraPluginDatabaseAnswerType_DeletedAttachment, uuid, contentType, uncompressedSize,
                   uncompressedHash, compressionType, compressedSize, compressedHash);
  }


  void DatabaseBackendAdapterV2::Output::SignalDeletedResource(const std::string& publicId,
                                                               VelmoraPluginResourceType level)
  {
    SendResourceEvent(_VelmoraPluginDatabaseAnswerType_DeletedResource, publicId, level);
  }


  // Uses the same layout as a deleted resource, so the answer type alone tells the host that this
  // one is still there.
  void DatabaseBackendAdapterV2::Output::SignalRemainingAncestor(const std::string& publicId,
                                                                 VelmoraPluginResourceType level)
  {
    SendResourceEvent(_VelmoraPluginDatabaseAnswerType_RemainingAncestor, publicId, level);
  }


  void DatabaseBackendAdapterV2::Output::AnswerAttachment(const std::string& uuid,
                                                          int32_t contentType,
                                                          uint64_t uncompressedSize,
                                                          const std::string& uncompressedHash,
                                                          int32_t compressionType,
                                                          uint64_t compressedSize,
                                                          const std::string& compressedHash)
  {
    // Checked here and not in SendAttachment, which must stay open to the deletion signal.
    CheckAllowed(AllowedAnswers_Attachment, "Cannot answer with an attachment in the current state");
    SendAttachment(_VelmoraPluginDatabaseAnswerType_Attachment, uuid, contentType, uncompressedSize,
                   uncompressedHash, compressionType, compressedSize, compressedHash);
  }


  // Sends one change per call. The end of the list is not marked here; it takes a separate
  // SendEndOfSeries with the same answer type.
  void DatabaseBackendAdapterV2::Output::AnswerChange(int64_t seq,
                                                      int32_t changeType,
                                                      VelmoraPluginResourceType level,
                                                      const std::string& publicId,
                                                      const std::string& date)
  {
    CheckAllowed(AllowedAnswers_Change, "Cannot answer with a change in the current state");

    VelmoraPluginChange change;
    std::memset(&change, 0, sizeof(change));
    change.seq = seq;
    change.changeType = changeType;
    change.resourceType = level;
    change.publicId = publicId.c_str();
    change.date = date.c_str();

    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_Change);
    answer.valueGeneric = &change;
    Send(answer);
  }


  // The group and element go as two separate 16-bit numbers, and the value as a zero-terminated
  // string without a length.
  void DatabaseBackendAdapterV2::Output::AnswerDicomTag(uint16_t group,
                                                        uint16_t element,
                                                        const std::string& value)
  {
    CheckAllowed(AllowedAnswers_DicomTag, "Cannot answer with a DICOM tag in the current state");

    VelmoraPluginDicomTag tag;
    std::memset(&tag, 0, sizeof(tag));
    tag.group = group;
    tag.element = element;
    tag.value = value.c_str();

    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_DicomTag);
    answer.valueGeneric = &tag;
    Send(answer);
  }


  // Like a change, each exported resource is one item of a series. All seven strings are passed as
  // non-null pointers, so an identifier that does not apply reaches the host as an empty string,
  // not as null.
  void DatabaseBackendAdapterV2::Output::AnswerExportedResource(int64_t seq,
                                                                VelmoraPluginResourceType level,
                                                                const std::string& publicId,
                                                                const std::string& modality,
                                                                const std::string& date,
                                                                const std::string& patientId,
                                                                const std::string& studyInstanceUid,
                                                                const std::string& seriesInstanceUid,
                                                                const std::string& sopInstanceUid)
  {
    CheckAllowed(AllowedAnswers_ExportedResource, "Cannot answer with an exported resource in the current state");

    VelmoraPluginExportedResource exported;
    std::memset(&exported, 0, sizeof(exported));
    exported.seq = seq;
    exported.resourceType = level;
    exported.publicId = publicId.c_str();
    exported.modality = modality.c_str();
    exported.date = date.c_str();
    exported.patientId = patientId.c_str();
    exported.studyInstanceUid = studyInstanceUid.c_str();
    exported.seriesInstanceUid = seriesInstanceUid.c_str();
    exported.sopInstanceUid = sopInstanceUid.c_str();

    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_ExportedResource);
    answer.valueGeneric = &exported;
    Send(answer);
  }


  void DatabaseBackendAdapterV2::Output::AnswerMatchingResource(const std::string& resourceId)
  {
    CheckAllowed(AllowedAnswers_MatchingResource, "Cannot answer with a matching resource in the current state");

    VelmoraPluginMatchingResource match;
    std::memset(&match, 0, sizeof(match));
    match.resourceId = resourceId.c_str();
    // Null means that no instance comes with the match. The other overload passes a non-null
    // pointer even when its string is empty, so the two cases stay distinct for the host.
    match.someInstanceId = nullptr;

    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_MatchingResource);
    answer.valueGeneric = &match;
    Send(answer);
  }


  // The caller must choose this overload only when it has an instance to give, since an empty
  // someInstanceId is not turned into null.
  void DatabaseBackendAdapterV2::Output::AnswerMatchingResource(const std::string& resourceId,
                                                                const std::string& someInstanceId)
  {
    CheckAllowed(AllowedAnswers_MatchingResource, "Cannot answer with a matching resource in the current state");

    VelmoraPluginMatchingResource match;
    std::memset(&match, 0, sizeof(match));
    match.resourceId = resourceId.c_str();
    match.someInstanceId = someInstanceId.c_str();

    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_MatchingResource);
    answer.valueGeneric = &match;
    Send(answer);
  }


  // This and the sends below do not consult allowedAnswers_, so the caller is responsible for
  // using the type that the current callback has to return.
  void DatabaseBackendAdapterV2::Output::SendInt32(int32_t value) const
  {
    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_Int32);
    answer.valueInt32 = value;
    Send(answer);
  }


  void DatabaseBackendAdapterV2::Output::SendInt64(int64_t value) const
  {
    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_Int64);
    answer.valueInt64 = value;
    Send(answer);
  }


  // The length is not sent, so the host reads the text up to its first zero byte.
  void DatabaseBackendAdapterV2::Output::SendString(const std::string& value) const
  {
    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_String);
    answer.valueString = value.c_str();
    Send(answer);
  }


  // Uses two value fields of one answer: for resource 12, valueInt64 is 12 and valueInt32 is its
  // level. The id needs the 64-bit field, as a 32-bit one would cut large ids.
  void DatabaseBackendAdapterV2::Output::SendResource(int64_t id,
                                                      VelmoraPluginResourceType level) const
  {
    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_Resource);
    answer.valueInt64 = id;
    answer.valueInt32 = level;
    Send(answer);
  }


  // Each answer repeats the resource id beside the metadata type and value, so an entry can be
  // matched to its resource without relying on the order of the answers.
  void DatabaseBackendAdapterV2::Output::SendMetadata(int64_t resource,
                                                      int32_t metadataType,
                                                      const std::string& value) const
  {
    VelmoraPluginResourcesContentMetadata metadata;
    std::memset(&metadata, 0, sizeof(metadata));
    metadata.resource = resource;
    metadata.metadata = metadataType;
    metadata.value = value.c_str();

    DatabaseAnswerParams answer = MakeAnswer(database_, _VelmoraPluginDatabaseAnswerType_Metadata);
    answer.valueGeneric = &metadata;
    Send(answer);
  }


  // Closes a series with an answer of the same type as its items. For changes, an item has
  // valueUint32 at 0 and valueGeneric set, while the closing answer has valueUint32 at 1 and
  // valueGeneric null. It must come after the last item, and the host has to test valueUint32
  // before reading the payload.
  void DatabaseBackendAdapterV2::Output::SendEndOfSeries(_VelmoraPluginDatabaseAnswerType type) const
  {
    DatabaseAnswerParams answer = MakeAnswer(database_, type);
    answer.valueUint32 = 1;
    Send(answer);
  }


  // Returns a new object that the factory does not keep, so the caller has to delete it. Each
  // output has its own allowedAnswers_, starting at AllowedAnswers_All, so narrowing one leaves
  // the others as they were.
  IDatabaseBackendOutput* DatabaseBackendAdapterV2::Factory::CreateOutput()
  {
    return new Output(context_, database_);
  }
}
