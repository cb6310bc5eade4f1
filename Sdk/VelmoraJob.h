// The base of a long-running job that a plug-in hands to the host's job
// engine: its content, serialized form and progress, the callbacks through
// which the host drives it, and its submission.
//
// Ownership: every static operation that takes a job takes it on entry. Once
// the host has created its job it owns the object and ends its life through
// the finalize callback; when it refuses, the operation deletes the object
// itself. Either way the caller never deletes a job it handed over.
//
// The host calls the callbacks from its job threads; no exception crosses
// them. The wrapper adds no lock: a job that changes its content or progress
// from Step while the host reads them arranges its own synchronisation.
#pragma once

#include "Sdk/JobRecords.h"

#include <json/value.h>

#include <string>

namespace VelmoraPlugins
{
  class VelmoraJob
  {
  public:
    explicit VelmoraJob(const std::string& jobType);

    VelmoraJob(const VelmoraJob&) = delete;
    VelmoraJob& operator=(const VelmoraJob&) = delete;

    virtual ~VelmoraJob()
    {
    }

    // The host's step status, passed through; a step that raises reports
    // HostJobStepStatus_Failure.
    virtual VelmoraPluginJobStepStatus Step() = 0;

    virtual void Stop(VelmoraPluginJobStopReason reason) = 0;

    virtual void Reset() = 0;

    // The host job over "job": error 35 for a null job, 1 when the host
    // refuses (the job is deleted then).
    static _VelmoraPluginJob_t* Create(VelmoraJob* job);

    // The job's identifier. Error 1 after "Plugin cannot submit job" when
    // the host refuses the submission (the host job is released, and with it
    // the object).
    static std::string Submit(VelmoraJob* job, int priority);

    // Submits, then reads "/jobs/" + identifier every 100 ms while the state
    // is "Pending", "Running" or "Retry". "Success" gives its "Content" (an
    // empty object without one); any other state raises its "ErrorCode" with
    // its "ErrorDescription" as details, -1 when the code is missing, not an
    // integer, or 0; a status that cannot be read is error 7.
    static void SubmitAndWait(Json::Value& result, VelmoraJob* job, int priority);

    // A job driven by the body of a REST POST: "Synchronous" / "Asynchronous"
    // (Booleans; the second decides) and "Priority" (an integer). A body that
    // is not an object, or an option of another type, is error 15 (logged,
    // the job deleted). Answers the job's result, or {"ID", "Path"} for an
    // asynchronous job, as "application/json".
    static void SubmitFromRestApiPost(_VelmoraPluginRestOutput_t* output,
                                      const Json::Value& body,
                                      VelmoraJob* job);

  protected:
    // Error 15 for anything but an object.
    void UpdateContent(const Json::Value& content);

    void ClearContent();

    // Error 15 for anything but an object.
    void UpdateSerialized(const Json::Value& serialized);

    void ClearSerialized();

    // Error 3, nothing changed, outside 0 to 1 or for NaN.
    void UpdateProgress(float progress);

  private:
    static void CallbackFinalize(void* job);

    static float CallbackGetProgress(void* job);

    static const char* CallbackGetContent(void* job);

    static const char* CallbackGetSerialized(void* job);

    static VelmoraPluginJobStepStatus CallbackStep(void* job);

    static VelmoraPluginErrorCode CallbackStop(void* job, VelmoraPluginJobStopReason reason);

    static VelmoraPluginErrorCode CallbackReset(void* job);

    std::string jobType_;
    std::string content_;
    bool hasSerialized_;
    std::string serialized_;
    float progress_;
  };
}
