// A scripted host for the host-service wrapper families, built on the host
// double: it records every call of those services with the fields of its
// record, answers each service as a test scripts it (26, unknown service,
// when unscripted), hands out host blocks and host objects that it tracks,
// and plays the host's side of the streamed HTTP calls and of the job
// engine.
//
// Host memory: every block given to freeHostMemory while the host exists is
// checked against the blocks it handed out; a second or foreign release is
// recorded as an error. Host objects (images, instances, matchers, peer
// lists, jobs) are tracked per kind the same way, released by their Free
// service.
//
// One at a time per process (it takes over the double's services and
// freeHostMemory for its life); not meant for concurrent tests.
#pragma once

#include "Sdk/HttpClientRecords.h"
#include "Sdk/ImageRecords.h"
#include "Sdk/JobRecords.h"
#include "Tests/Host/HostMemoryTracker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // The fields of one record, rendered as texts: a text as itself or
  // "(null)"; bytes given with a size as those bytes or "(null)"; a pointer
  // as "(null)" or "set" (objects of the host as their name, see NewObject);
  // a number in decimal; header arrays as "name: value" lines or "(null)".
  typedef std::map<std::string, std::string> RecordFields;

  struct RecordedCall
  {
    int32_t service;
    RecordFields fields;
  };

  class ScriptedServiceHost
  {
  public:
    typedef std::function<VelmoraPluginErrorCode(const void* params)> Answer;

    // The host's side of a job created through HostService_CreateJob.
    struct Job
    {
      _VelmoraPluginJob_t* handle;
      CreateJobParams callbacks;      // the type text is not kept
      std::string type;
      bool submitted;
      bool finalized;
    };

    ScriptedServiceHost();

    ScriptedServiceHost(const ScriptedServiceHost&) = delete;
    ScriptedServiceHost& operator=(const ScriptedServiceHost&) = delete;

    // Gives the double its default services and freeHostMemory back.
    ~ScriptedServiceHost();

    void Script(int32_t service, Answer answer);

    // A fixed result, without touching the record.
    void ScriptResult(int32_t service, VelmoraPluginErrorCode result);

    // Calls of the wrapper services (not the log services), in order.
    std::vector<RecordedCall> GetCalls() const;

    std::vector<RecordedCall> GetCalls(int32_t service) const;

    // The only call of "service"; a test failure when there is not exactly
    // one.
    RecordFields GetOnlyCall(int32_t service) const;

    std::vector<int32_t> GetServiceSequence() const;

    void ClearCalls();

    // ---- Host memory ------------------------------------------------------

    // A tracked copy of the bytes (plus a NUL after them), as freeHostMemory
    // expects it.
    char* NewBlock(const std::string& bytes, const std::string& what);

    // Fills a memory-block record with a tracked copy of the bytes.
    void Fill(VelmoraPluginMemoryBuffer* target, const std::string& bytes);

    size_t CountLiveBlocks() const;

    std::vector<std::string> DescribeLiveBlocks() const;

    std::vector<std::string> GetMemoryErrors() const;

    // ---- Host objects -----------------------------------------------------

    // A new tracked object of a kind ("image", "instance", "matcher",
    // "peers", "job"); its field text is "<kind> #<n>".
    void* NewObject(const std::string& kind);

    // The field text of an object handed out by NewObject.
    std::string NameOf(const void* object) const;

    // Objects of every kind not yet released by their Free service.
    std::vector<std::string> DescribeLiveObjects() const;

    std::vector<std::string> GetObjectErrors() const;

    // An object that the host only lends (a REST output, a worklist query,
    // an instance it owns): named as NewObject does, never to be released by
    // the wrapper (a Free service given it records an error).
    void* LendObject(const std::string& kind);

    // ---- Job engine -------------------------------------------------------

    // Scripts CreateJob (a tracked job object), SubmitJob (identifiers
    // "job-1", "job-2"...; a tracked text) and FreeJob (finalizes the job, as
    // the host deletes a job it frees).
    void RunJobEngine();

    std::vector<Job> GetJobs() const;

    // Finalizes every submitted job not yet finalized, as the host does when
    // a job is over, and releases its object.
    void FinishSubmittedJobs();

    // ---- Streamed HTTP calls ----------------------------------------------

    // Reads the request body of a HttpClientCallChunked record the way a
    // host may: Next, then IsDone; the chunk's data and size after each
    // Next, also the last one. The chunks read (a last empty one included
    // when the body shows one after it ended) and the first non-zero Next
    // result, 0 if none.
    static VelmoraPluginErrorCode ReadStreamedBody(const HttpClientCallChunkedParams& params,
                                                   std::vector<std::string>& chunks);

    // Sends the answer through the record's callbacks; the first non-zero
    // callback result, 0 if none.
    static VelmoraPluginErrorCode SendStreamedAnswer(const HttpClientCallChunkedParams& params,
                                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                                     const std::vector<std::string>& chunks);

  private:
    VelmoraPluginErrorCode Serve(int32_t service, const void* params);

    RecordFields Decode(int32_t service, const void* params) const;

    bool Release(void* block);

    bool ReleaseObject(const std::string& kind, const void* object);

    HostMemoryTracker& Tracker(const std::string& kind);

    void* AddObject(HostMemoryTracker& tracker, const std::string& kind);

    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
    std::map<int32_t, Answer> answers_;
    HostMemoryTracker memory_;
    std::map<std::string, std::unique_ptr<HostMemoryTracker>> objects_;
    HostMemoryTracker lent_;
    std::map<const void*, std::string> objectNames_;
    std::map<std::string, unsigned int> objectCounts_;
    std::vector<Job> jobs_;
    unsigned int submittedJobs_;
  };

  // The service codes that the scripted host answers.
  const std::vector<int32_t>& GetWrapperServices();
}
