/*
 * Joins a C++ job object to the host's C-style job engine and follows a submitted job to its end.
 * Create fills a record with static callbacks and the object's address; each callback casts that
 * address back to read the stored texts and progress or to call the virtual methods. Submit builds
 * on Create, SubmitAndWait builds on Submit, and SubmitFromRestApiPost chooses between these last
 * two from a request body. Ownership of the object moves to the host inside Create, so the later
 * steps work with the host's handle or the job's identifier.
 */
#include "Sdk/VelmoraJob.h"

#include "Sdk/HostCall.h"
#include "Sdk/RestAnswers.h"
#include "Sdk/RestApi.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace VelmoraPlugins
{
  namespace
  {
    // SubmitAndWait sleeps this long before its first read too, so even a job that ends at once
    // holds the caller for at least 100 ms.
    const std::chrono::milliseconds POLLING_INTERVAL(100);

    // The type is checked before any text is written, so an array or a null value raises while the
    // caller's stored string is still unchanged.
    std::string CompactObject(const Json::Value& value)
    {
      if (!value.isObject())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadFileFormat);
      }

      std::string text;
      WriteFastJson(text, value);
      return text;
    }

    // SubmitAndWait tests "Success" first; any other name not listed here ends the wait with an
    // error, so a further state that means "still going" has to be added here.
    bool IsUnfinished(const std::string& state)
    {
      // A queued or retried job is not a failed one.
      return state == "Pending" || state == "Running" || state == "Retry";
    }

    // A JSON integer that fits the host's 32-bit codes (a real is no integer).
    bool IsInt32(const Json::Value& value)
    {
      // isInt alone would accept 3.0, because JsonCpp counts a real with a whole value as an
      // integer; the type test keeps it out. isInt then refuses 3000000000, which is above the
      // 32-bit maximum of 2147483647.
      return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt();
    }

    // The tests run from left to right, so asInt is reached only for a value that isInt has
    // accepted; JsonCpp would otherwise raise an exception of its own for a number out of range.
    [[noreturn]] void RaiseJobFailure(const Json::Value& status)
    {
      // A failed job that claims success must not pass for one.
      if (!status.isMember("ErrorCode") ||
          status["ErrorCode"].type() != Json::intValue ||
          !status["ErrorCode"].isInt() ||
          status["ErrorCode"].asInt() == 0)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }

      const Velmora::ErrorCode code = static_cast<Velmora::ErrorCode>(status["ErrorCode"].asInt());
      // A description that is not a string is dropped, and the code is still raised without
      // details.
      if (status.isMember("ErrorDescription") && status["ErrorDescription"].isString())
      {
        throw Velmora::VelmoraException(code, status["ErrorDescription"].asString(), true);
      }

      throw Velmora::VelmoraException(code);
    }

    // Deletes the job that the caller handed over, then raises the
    // self-logging refusal.
    [[noreturn]] void RefuseRequest(VelmoraJob* job, const std::string& details)
    {
      // The host has not seen this job yet, so no finalize callback would ever delete it. A null
      // job is harmless here, as deleting null does nothing.
      delete job;
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadFileFormat, details, true);
    }
  }

  VelmoraJob::VelmoraJob(const std::string& jobType) :
    jobType_(jobType),
    hasSerialized_(false),
    progress_(0)
  {
    // Gives the host a JSON object to read even if the derived class never sets its content; a
    // default string would be empty, which is not JSON.
    ClearContent();
  }

  void VelmoraJob::UpdateContent(const Json::Value& content)
  {
    // Assigned only once CompactObject has returned, so a refused value leaves the earlier content
    // in place.
    content_ = CompactObject(content);
  }

  void VelmoraJob::ClearContent()
  {
    WriteFastJson(content_, Json::Value(Json::objectValue));
  }

  void VelmoraJob::UpdateSerialized(const Json::Value& serialized)
  {
    serialized_ = CompactObject(serialized);
    // Set after the text, so a refused value changes neither the flag nor the earlier text.
    hasSerialized_ = true;
  }

  void VelmoraJob::ClearSerialized()
  {
    // This flag, not the emptied text, makes CallbackGetSerialized answer null.
    hasSerialized_ = false;
    serialized_.clear();
  }

  void VelmoraJob::UpdateProgress(float progress)
  {
    // Written so that NaN, which fails every comparison, is refused too.
    if (!(progress >= 0 && progress <= 1))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
    progress_ = progress;
  }

  void VelmoraJob::CallbackFinalize(void* job)
  {
    // The deletion goes through the base type and relies on the virtual destructor to destroy the
    // derived job.
    delete static_cast<VelmoraJob*>(job);
  }

  float VelmoraJob::CallbackGetProgress(void* job)
  {
    return static_cast<VelmoraJob*>(job)->progress_;
  }

  const char* VelmoraJob::CallbackGetContent(void* job)
  {
    // The pointer leads into content_ itself and is good only until the content is next replaced
    // or the job is deleted.
    return static_cast<VelmoraJob*>(job)->content_.c_str();
  }

  const char* VelmoraJob::CallbackGetSerialized(void* job)
  {
    const VelmoraJob* self = static_cast<VelmoraJob*>(job);
    return self->hasSerialized_ ? self->serialized_.c_str() : nullptr;
  }

  VelmoraPluginJobStepStatus VelmoraJob::CallbackStep(void* job)
  {
    try
    {
      return static_cast<VelmoraJob*>(job)->Step();
    }
    catch (...)
    {
      // A step status carries no error code, so the kind and message of the exception end here; a
      // job that wants them known must log or store them within Step.
      return HostJobStepStatus_Failure;
    }
  }

  VelmoraPluginErrorCode VelmoraJob::CallbackStop(void* job, VelmoraPluginJobStopReason reason)
  {
    try
    {
      static_cast<VelmoraJob*>(job)->Stop(reason);
      return VelmoraPluginErrorCode_Success;
    }
    catch (const Velmora::VelmoraException& e)
    {
      return e.GetErrorCode();
    }
    catch (...)
    {
      // Only a VelmoraException brings its own code; anything else, such as std::bad_alloc, is
      // reported as a plug-in engine error.
      return Velmora::ErrorCode_PluginEngine;
    }
  }

  VelmoraPluginErrorCode VelmoraJob::CallbackReset(void* job)
  {
    try
    {
      static_cast<VelmoraJob*>(job)->Reset();
      return VelmoraPluginErrorCode_Success;
    }
    catch (const Velmora::VelmoraException& e)
    {
      return e.GetErrorCode();
    }
    catch (...)
    {
      return Velmora::ErrorCode_PluginEngine;
    }
  }

  _VelmoraPluginJob_t* VelmoraJob::Create(VelmoraJob* job)
  {
    if (job == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // Ours until the host has created its job.
    std::unique_ptr<VelmoraJob> owner(job);

    _VelmoraPluginJob_t* handle = nullptr;

    CreateJobParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &handle;
    // Has to be a VelmoraJob pointer, since the callbacks cast the void pointer straight back to
    // that type.
    params.job = job;
    params.finalize = CallbackFinalize;
    params.type = HostCall::ToText(job->jobType_);
    params.getProgress = CallbackGetProgress;
    params.getContent = CallbackGetContent;
    params.getSerialized = CallbackGetSerialized;
    params.step = CallbackStep;
    params.stop = CallbackStop;
    params.reset = CallbackReset;

    if (HostCall::Invoke(HostService_CreateJob, &params) != VelmoraPluginErrorCode_Success ||
        handle == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }

    // From here CallbackFinalize deletes the object; if owner kept it, it would be deleted twice.
    owner.release();
    return handle;
  }

  std::string VelmoraJob::Submit(VelmoraJob* job, int priority)
  {
    if (job == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // When Create raises, it has already deleted the job, so there is nothing to undo before this
    // line returns.
    _VelmoraPluginJob_t* handle = Create(job);

    char* id = nullptr;

    SubmitJobParams params;
    std::memset(&params, 0, sizeof(params));
    params.resultId = &id;
    params.job = handle;
    params.priority = priority;

    if (HostCall::Invoke(HostService_SubmitJob, &params) == VelmoraPluginErrorCode_Success &&
        id != nullptr)
    {
      VelmoraString owner;
      // The host's string is held by owner while its text is copied into result, which outlives
      // it.
      owner.Assign(id);
      std::string result;
      owner.ToString(result);
      return result;
    }

    LogError("Plugin cannot submit job");

    HostObjectParams freeParams;
    // Releasing the host job also ends the object behind it, so "job" must not be used after this
    // call.
    freeParams.object = handle;
    HostCall::Invoke(HostService_FreeJob, &freeParams);

    throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
  }

  void VelmoraJob::SubmitAndWait(Json::Value& result, VelmoraJob* job, int priority)
  {
    // The host may finalize the object at any time once it is submitted, so the wait follows the
    // identifier over REST and never looks at "job" again.
    const std::string uri = "/jobs/" + Submit(job, priority);

    for (;;)
    {
      std::this_thread::sleep_for(POLLING_INTERVAL);

      Json::Value status;
      // The order matters: JsonCpp's isMember may be asked only of an object or null, so isObject
      // comes first. Raising here ends the wait but does not cancel the job.
      if (!RestApiGet(status, uri, false) ||
          !status.isObject() ||
          !status.isMember("State") ||
          !status["State"].isString())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem);
      }

      const std::string state = status["State"].asString();
      if (state == "Success")
      {
        result = status.isMember("Content") ? status["Content"] : Json::Value(Json::objectValue);
        return;
      }

      if (!IsUnfinished(state))
      {
        RaiseJobFailure(status);
      }
    }
  }

  void VelmoraJob::SubmitFromRestApiPost(_VelmoraPluginRestOutput_t* output,
                                         const Json::Value& body,
                                         VelmoraJob* job)
  {
    if (!body.isObject())
    {
      RefuseRequest(job, "Expected a JSON object in the body");
    }

    // A body with neither option waits for the job.
    bool synchronous = true;

    // With both options true, the first pass gives true and the second turns it to false, so the
    // job runs asynchronously.
    for (const char* option : {"Synchronous", "Asynchronous"})
    {
      if (body.isMember(option))
      {
        const Json::Value& value = body[option];
        if (!value.isBool())
        {
          RefuseRequest(job, "Option \"" + std::string(option) + "\" must be Boolean");
        }

        // "Asynchronous" comes second and decides when both are given.
        synchronous = (std::strcmp(option, "Synchronous") == 0 ? value.asBool() : !value.asBool());
      }
    }

    int priority = 0;
    // Every option is checked before the job is submitted, because RefuseRequest may delete the
    // job only while it is still ours.
    if (body.isMember("Priority"))
    {
      if (!IsInt32(body["Priority"]))
      {
        RefuseRequest(job, "Option \"Priority\" must be an integer");
      }
      priority = body["Priority"].asInt();
    }

    Json::Value answer;
    if (synchronous)
    {
      // Submission takes the job over on both branches, so an exception from here on must not lead
      // to another delete.
      SubmitAndWait(answer, job, priority);
    }
    else
    {
      const std::string id = Submit(job, priority);
      answer = Json::Value(Json::objectValue);
      answer["ID"] = id;
      answer["Path"] = "/jobs/" + id;
    }

    AnswerString(answer.toStyledString(), "application/json", output);
  }
}
