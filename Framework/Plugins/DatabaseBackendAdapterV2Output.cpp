/*
 * Turns each answer of a back-end into one immediate call of the host's service entry. Record
 * answers pass CheckAllowed first and then join the path that deletion events and the Send
 * operations take directly: NewAnswer prepares the structure, the operation fills the value fields
 * of its kind, and Send makes the call and raises on a non-zero result. The state therefore has to
 * be set before the back-end starts to push records.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV2Output.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <stdexcept>

namespace VelmoraDatabases
{
  DatabaseBackendAdapterV2::Output::Output(_VelmoraPluginContext_t* context,
                                           _VelmoraPluginDatabaseContext_t* database) :
    context_(context),
    database_(database),
    allowedAnswers_(AllowedAnswers_All)
  {
    // Tested once here, because Send calls through context_->callService without looking again.
    if (context == nullptr || context->callService == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }
  }


  void DatabaseBackendAdapterV2::Output::CheckAllowed(_VelmoraPluginDatabaseAnswerType type) const
  {
    // The rows are needed because states and answer types are numbered separately:
    // AllowedAnswers_Change is 3, a number that among the answer types belongs to a deletion
    // event. A new record kind needs its own row, or CheckAllowed raises for it in every state.
    static const struct
    {
      _VelmoraPluginDatabaseAnswerType type;
      AllowedAnswers state;
      const char* refusal;
    } rules[] = {
      {_VelmoraPluginDatabaseAnswerType_Attachment, AllowedAnswers_Attachment,
       "Cannot answer with an attachment in the current state"},
      {_VelmoraPluginDatabaseAnswerType_Change, AllowedAnswers_Change,
       "Cannot answer with a change in the current state"},
      {_VelmoraPluginDatabaseAnswerType_DicomTag, AllowedAnswers_DicomTag,
       "Cannot answer with a DICOM tag in the current state"},
      {_VelmoraPluginDatabaseAnswerType_ExportedResource, AllowedAnswers_ExportedResource,
       "Cannot answer with an exported resource in the current state"},
      {_VelmoraPluginDatabaseAnswerType_MatchingResource, AllowedAnswers_MatchingResource,
       "Cannot answer with a matching resource in the current state"}
    };

    for (const auto& rule : rules)
    {
      if (rule.type == type)
      {
        // In the state AllowedAnswers_Change a change passes, while a DICOM tag, whose row holds
        // 4, raises. AllowedAnswers_None equals no row's state, so it refuses all five kinds.
        if (allowedAnswers_ != AllowedAnswers_All &&
            allowedAnswers_ != rule.state)
        {
          throw std::runtime_error(rule.refusal);
        }
        return;
      }
    }

    throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);   // not a record answer
  }


  DatabaseAnswerParams DatabaseBackendAdapterV2::Output::NewAnswer(_VelmoraPluginDatabaseAnswerType type) const
  {
    DatabaseAnswerParams answer;
    // Fields that an operation leaves alone reach the host as zero or null; SendEndOfSeries relies
    // on this for its null valueGeneric.
    std::memset(&answer, 0, sizeof(answer));
    answer.database = database_;
    answer.answerType = type;
    return answer;
  }


  void DatabaseBackendAdapterV2::Output::Send(const DatabaseAnswerParams& answer) const
  {
    const VelmoraPluginErrorCode code = context_->callService(context_, HostService_DatabaseAnswer, &answer);
    if (code != 0)
    {
      // Every int32 is a value of ErrorCode (fixed underlying type): the host
      // gets its own code back from the callback.
      throw Velmora::VelmoraException(static_cast<Velmora::ErrorCode>(code));
    }
  }


  void DatabaseBackendAdapterV2::Output::SendRecord(_VelmoraPluginDatabaseAnswerType type,
                                                    const void* record) const
  {
    DatabaseAnswerParams answer = NewAnswer(type);
    answer.valueGeneric = record;
    Send(answer);
  }


  // The event types have the numbers of the answer types that carry them (1 to 3).
  void DatabaseBackendAdapterV2::Output::HandleEvent(const VelmoraPluginDatabaseEvent& event)
  {
    const _VelmoraPluginDatabaseAnswerType type = static_cast<_VelmoraPluginDatabaseAnswerType>(event.type);

    // Only this event is read through event.attachment; the others are read through
    // event.resource, so an event kind without a resource would need its own branch.
    if (event.type == VelmoraPluginDatabaseEventType_DeletedAttachment)
    {
      SendRecord(type, &event.attachment);
    }
    else
    {
      DatabaseAnswerParams answer = NewAnswer(type);
      answer.valueString = event.resource.publicId;
      answer.valueInt32 = event.resource.level;
      Send(answer);
    }
  }


  void DatabaseBackendAdapterV2::Output::SendInt32(int32_t value) const
  {
    DatabaseAnswerParams answer = NewAnswer(_VelmoraPluginDatabaseAnswerType_Int32);
    answer.valueInt32 = value;
    Send(answer);
  }


  void DatabaseBackendAdapterV2::Output::SendInt64(int64_t value) const
  {
    DatabaseAnswerParams answer = NewAnswer(_VelmoraPluginDatabaseAnswerType_Int64);
    answer.valueInt64 = value;
    Send(answer);
  }


  void DatabaseBackendAdapterV2::Output::SendString(const std::string& value) const
  {
    DatabaseAnswerParams answer = NewAnswer(_VelmoraPluginDatabaseAnswerType_String);
    // Only a pointer goes out, without a length: for the host, a text ends at its first zero byte.
    answer.valueString = value.c_str();
    Send(answer);
  }


  void DatabaseBackendAdapterV2::Output::SendResource(int64_t id,
                                                      VelmoraPluginResourceType level) const
  {
    DatabaseAnswerParams answer = NewAnswer(_VelmoraPluginDatabaseAnswerType_Resource);
    answer.valueInt64 = id;
    answer.valueInt32 = level;
    Send(answer);
  }


  void DatabaseBackendAdapterV2::Output::SendMetadata(int64_t resource,
                                                      int32_t metadataType,
                                                      const std::string& value) const
  {
    VelmoraPluginResourcesContentMetadata metadata;
    std::memset(&metadata, 0, sizeof(metadata));
    metadata.resource = resource;
    metadata.metadata = metadataType;
    metadata.value = value.c_str();
    // Goes straight to SendRecord, since CheckAllowed has no row for metadata and would raise.
    SendRecord(_VelmoraPluginDatabaseAnswerType_Metadata, &metadata);
  }


  void DatabaseBackendAdapterV2::Output::SendEndOfSeries(_VelmoraPluginDatabaseAnswerType type) const
  {
    DatabaseAnswerParams answer = NewAnswer(type);
    // Record answers leave valueUint32 at 0 and set valueGeneric, so the closing answer differs
    // from them in both fields.
    answer.valueUint32 = 1;
    Send(answer);
  }


  IDatabaseBackendOutput* DatabaseBackendAdapterV2::Factory::CreateOutput()
  {
    // The Factory does not check its context, so a null one raises here, from the constructor of
    // Output.
    return new Output(context_, database_);
  }
}
