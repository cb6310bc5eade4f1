/* Records of the host's job engine and metrics, and the callback types
 * through which the host drives a plug-in's jobs, chunked REST uploads and
 * storage-commitment lookups. Conventions as in HostServiceRecords.h.
 *
 * No callback may let an exception reach the host.
 */
#pragma once

#include "Sdk/HostServiceRecords.h"

#ifdef __cplusplus
extern "C"
{
#endif

  /* Host numbers passed through unread. */
  typedef int32_t VelmoraPluginJobStepStatus;
  typedef int32_t VelmoraPluginJobStopReason;
  typedef int32_t VelmoraPluginStorageCommitmentFailureReason;

  enum
  {
    HostJobStepStatus_Failure = 2,      /* a step that failed */
    HostMetricsType_Timer = 1           /* a duration in milliseconds */
  };

  typedef struct
  {
    const char* name;
    float value;
    int32_t type;                       /* HostMetricsType_Timer */
  } SetMetricsValueParams;

  VELMORA_SDK_CHECK_SIZE(SetMetricsValueParams, 16);
  VELMORA_SDK_CHECK_OFFSET(SetMetricsValueParams, name, 0);
  VELMORA_SDK_CHECK_OFFSET(SetMetricsValueParams, value, 8);
  VELMORA_SDK_CHECK_OFFSET(SetMetricsValueParams, type, 12);

  /* Job callbacks, each given the job object of CreateJob. Finalize ends
   * the object's life; the texts returned stay the job's until its next
   * step. */
  typedef void (*VelmoraPluginJobFinalize)(void* job);
  typedef float (*VelmoraPluginJobGetProgress)(void* job);
  typedef const char* (*VelmoraPluginJobGetContent)(void* job);
  typedef const char* (*VelmoraPluginJobGetSerialized)(void* job);   /* null: none */
  typedef VelmoraPluginJobStepStatus (*VelmoraPluginJobStep)(void* job);
  typedef VelmoraPluginErrorCode (*VelmoraPluginJobStop)(void* job, VelmoraPluginJobStopReason reason);
  typedef VelmoraPluginErrorCode (*VelmoraPluginJobReset)(void* job);

  /* CreateJob: a host job over a plug-in's job object, released with
   * FreeJob until it is submitted. */
  typedef struct
  {
    _VelmoraPluginJob_t** target;
    void* job;
    VelmoraPluginJobFinalize finalize;
    const char* type;
    VelmoraPluginJobGetProgress getProgress;
    VelmoraPluginJobGetContent getContent;
    VelmoraPluginJobGetSerialized getSerialized;
    VelmoraPluginJobStep step;
    VelmoraPluginJobStop stop;
    VelmoraPluginJobReset reset;
  } CreateJobParams;

  VELMORA_SDK_CHECK_SIZE(CreateJobParams, 80);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, job, 8);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, finalize, 16);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, type, 24);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, getProgress, 32);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, getContent, 40);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, getSerialized, 48);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, step, 56);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, stop, 64);
  VELMORA_SDK_CHECK_OFFSET(CreateJobParams, reset, 72);

  /* SubmitJob: on success *resultId is the job's identifier, a text to
   * free, and the host owns the job. */
  typedef struct
  {
    char** resultId;
    _VelmoraPluginJob_t* job;
    int32_t priority;
  } SubmitJobParams;

  VELMORA_SDK_CHECK_SIZE(SubmitJobParams, 24);
  VELMORA_SDK_CHECK_OFFSET(SubmitJobParams, resultId, 0);
  VELMORA_SDK_CHECK_OFFSET(SubmitJobParams, job, 8);
  VELMORA_SDK_CHECK_OFFSET(SubmitJobParams, priority, 16);

  /* Request-handling callbacks. */
  typedef void (*VelmoraPluginRestCallback)(_VelmoraPluginRestOutput_t* output,
                                            const char* url,
                                            const VelmoraPluginHttpRequest* request);
  typedef VelmoraPluginErrorCode (*VelmoraPluginChunkedRestCallback)(const char* url,
                                                                     const VelmoraPluginHttpRequest* request);
  typedef VelmoraPluginErrorCode (*VelmoraPluginServerChunkedRequestReaderAddChunk)(
    _VelmoraPluginServerChunkedRequestReader_t* reader, const void* data, uint32_t size);
  typedef VelmoraPluginErrorCode (*VelmoraPluginServerChunkedRequestReaderExecute)(
    _VelmoraPluginServerChunkedRequestReader_t* reader, _VelmoraPluginRestOutput_t* output);
  typedef void (*VelmoraPluginServerChunkedRequestReaderFinalize)(
    _VelmoraPluginServerChunkedRequestReader_t* reader);

  typedef VelmoraPluginErrorCode (*VelmoraPluginStorageCommitmentLookup)(
    VelmoraPluginStorageCommitmentFailureReason* target, void* handler,
    const char* sopClassUid, const char* sopInstanceUid);
  typedef void (*VelmoraPluginStorageCommitmentDestructor)(void* handler);

#ifdef __cplusplus
}
#endif
