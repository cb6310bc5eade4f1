/*
 * Plays the host's side of the service calls for GoogleTest tests: the constructor hooks this
 * object into the shared HostDouble, and the destructor unhooks it. A call arrives in Serve, which
 * records it as text fields made by Decode, then runs the scripted answer, releases the object of
 * a free service, or returns an error. Memory blocks and host objects live in trackers, so a test
 * can ask afterwards for leaks and wrong releases. mutex_ guards the recorded calls, answers,
 * objects and jobs, while scripted answers and plug-in callbacks run outside it.
 */
#include "Tests/Host/ScriptedServiceHost.h"

#include "Tests/Host/HostDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace OdbcIndexTests
{
  namespace
  {
    // What Serve returns for a service that has no script and frees nothing, so a test has to
    // script such a service if the call is to succeed.
    const VelmoraPluginErrorCode UNKNOWN_SERVICE = 26;

    // Keeps a null pointer distinguishable from an empty text in the records; building a
    // std::string from null would be undefined.
    std::string Text(const char* text)
    {
      return text == nullptr ? "(null)" : text;
    }

    // The explicit size keeps binary data whole, zero bytes included. Null gives "(null)" whatever
    // the size, and a non-null pointer with size 0 gives an empty string.
    std::string Bytes(const void* data, uint64_t size)
    {
      return data == nullptr ? "(null)" : std::string(static_cast<const char*>(data), size);
    }

    // std::to_string promotes small integers, so a uint8_t is written as a number, where a stream
    // would print a character.
    template <typename T>
    std::string Number(T value)
    {
      return std::to_string(value);
    }

    // Writes one line per header in the order passed: names A, B with values 1, 2 give the lines
    // "A: 1" and "B: 2". Two null arrays read "(null)" whatever the count. If just one is null
    // there are no pairs to read, and the record says so instead of dereferencing it.
    std::string Headers(uint32_t count, const char* const* names, const char* const* values)
    {
      if (names == nullptr && values == nullptr)
      {
        return "(null)";
      }
      if (names == nullptr || values == nullptr)
      {
        return "(one array null)";
      }

      std::string lines;
      for (uint32_t i = 0; i < count; i++)
      {
        lines += Text(names[i]) + ": " + Text(values[i]) + "\n";
      }
      return lines;
    }

    // The words returned here are the keys of objects_, so tests have to pass the same words to
    // NewObject; under another spelling the object would sit in a tracker that the free service
    // does not look at. Null means that the service frees nothing.
    const char* FreedKind(int32_t service)
    {
      switch (service)
      {
        case HostService_FreeImage:
          return "image";
        case HostService_FreeDicomInstance:
          return "instance";
        case HostService_FreeFindMatcher:
          return "matcher";
        case HostService_FreePeers:
          return "peers";
        case HostService_FreeJob:
          return "job";
        default:
          return nullptr;
      }
    }
  }

  // The constructor and the destructor both walk this list, so hooking and unhooking stay in step.
  // A service that gets a case in Decode has to be added here too, or its calls do not reach this
  // object.
  const std::vector<int32_t>& GetWrapperServices()
  {
    static const std::vector<int32_t> services = {
      HostService_ReadFile, HostService_SimpleHttpCall, HostService_DicomToJson, HostService_CreateDicom,
      HostService_HttpClientCall, HostService_AutodetectMimeType, HostService_SetMetricsValue,
      HostService_HttpClientCallChunked, HostService_CreateMemoryBuffer,
      HostService_AnswerBuffer, HostService_AnswerHttpStatus, HostService_AnswerMethodNotAllowed,
      HostService_AnswerImage,
      HostService_GetDicomInstance, HostService_RestApiGet, HostService_RestApiPost, HostService_RestApiDelete,
      HostService_RestApiPut, HostService_RestApiGetWithPlugins, HostService_RestApiPostWithPlugins,
      HostService_RestApiDeleteWithPlugins, HostService_RestApiPutWithPlugins, HostService_RestApiGetWithHeaders,
      HostService_GetInstanceRemoteAet, HostService_GetInstanceJson, HostService_GetInstanceSimplifiedJson,
      HostService_GetInstanceTransferSyntaxUid, HostService_HasInstancePixelData,
      HostService_CreateDicomInstance, HostService_FreeDicomInstance, HostService_GetInstanceRawFrame,
      HostService_GetInstanceDecodedFrame, HostService_TranscodeDicomInstance,
      HostService_SerializeDicomInstance,
      HostService_GetImagePixelFormat, HostService_GetImageWidth, HostService_GetImageHeight,
      HostService_GetImagePitch, HostService_GetImageBuffer, HostService_UncompressImage,
      HostService_FreeImage, HostService_CompressImage, HostService_CreateImage,
      HostService_CreateImageAccessor, HostService_DecodeDicomImage,
      HostService_WorklistIsMatch, HostService_WorklistGetDicomQuery, HostService_CreateFindMatcher,
      HostService_FreeFindMatcher, HostService_FindMatcherIsMatch,
      HostService_GetPeers, HostService_FreePeers, HostService_GetPeersCount, HostService_GetPeerName,
      HostService_GetPeerUrl, HostService_CallPeerApi, HostService_GetPeerUserProperty,
      HostService_CreateJob, HostService_FreeJob, HostService_SubmitJob
    };
    return services;
  }

  ScriptedServiceHost::ScriptedServiceHost() :
    submittedJobs_(0)
  {
    // The handlers capture this, so the object must stay at its address for as long as they are
    // installed. Use one at a time: a second one would replace the handlers of the first, and
    // whichever is destroyed first would remove them for both.
    HostDouble& host = HostDouble::Instance();
    for (int32_t service : GetWrapperServices())
    {
      host.SetServiceHandler(service, [this, service](const void* params) { return Serve(service, params); });
    }
    host.SetFreeHandler([this](void* block) { return Release(block); });
  }

  ScriptedServiceHost::~ScriptedServiceHost()
  {
    HostDouble& host = HostDouble::Instance();
    // Default-constructed handlers take the place of those that capture this; left installed, they
    // would call into a destroyed object.
    for (int32_t service : GetWrapperServices())
    {
      host.SetServiceHandler(service, HostDouble::ServiceHandler());
    }
    host.SetFreeHandler(HostDouble::FreeHandler());
  }

  // Replaces an earlier answer for the same service, from the next call on. Scripting a free
  // service also switches off the release that Serve does by itself, so such an answer has to call
  // ReleaseObject, as the one for FreeJob in RunJobEngine does.
  void ScriptedServiceHost::Script(int32_t service, Answer answer)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[service] = answer;
  }

  // The answer ignores the parameters, so output pointers are left as the caller set them; handy
  // for testing how errors are passed on.
  void ScriptedServiceHost::ScriptResult(int32_t service, VelmoraPluginErrorCode result)
  {
    Script(service, [result](const void*) { return result; });
  }

  // Hands out a copy made under the lock, so a test can walk it while other threads are still
  // calling services.
  std::vector<RecordedCall> ScriptedServiceHost::GetCalls() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  std::vector<RecordedCall> ScriptedServiceHost::GetCalls(int32_t service) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedCall> selected;
    for (const RecordedCall& call : calls_)
    {
      if (call.service == service)
      {
        selected.push_back(call);
      }
    }
    return selected;
  }

  RecordFields ScriptedServiceHost::GetOnlyCall(int32_t service) const
  {
    // No lock is taken here, because GetCalls takes it. EXPECT_EQ records a failure and carries
    // on, so the result has to be usable anyway: empty fields if there was no call, the first
    // call's fields if there were several.
    std::vector<RecordedCall> calls = GetCalls(service);
    EXPECT_EQ(1u, calls.size()) << "calls of service " << service;
    return calls.empty() ? RecordFields() : calls.front().fields;
  }

  // The order is that in which Serve recorded the calls, which lets a test check that one service
  // was called before another.
  std::vector<int32_t> ScriptedServiceHost::GetServiceSequence() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int32_t> sequence;
    for (const RecordedCall& call : calls_)
    {
      sequence.push_back(call.service);
    }
    return sequence;
  }

  // Forgets the recorded calls and nothing else: scripts, blocks, objects and jobs stay, and so do
  // the counters, so after "image #1" the next image is still "image #2".
  void ScriptedServiceHost::ClearCalls()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  // For memory that the plug-in has to give back through the host's free function, which ends in
  // Release; "what" is the label given to the tracker.
  char* ScriptedServiceHost::NewBlock(const std::string& bytes, const std::string& what)
  {
    return memory_.AllocateText(bytes, what);
  }

  // The label quotes at most the first 40 bytes, to keep reports short. The size field has 32
  // bits, so longer content than that can express must not be passed.
  void ScriptedServiceHost::Fill(VelmoraPluginMemoryBuffer* target, const std::string& bytes)
  {
    target->data = NewBlock(bytes, "block \"" + bytes.substr(0, 40) + "\"");
    target->size = static_cast<uint32_t>(bytes.size());
  }

  size_t ScriptedServiceHost::CountLiveBlocks() const
  {
    return memory_.CountLiveBlocks();
  }

  std::vector<std::string> ScriptedServiceHost::DescribeLiveBlocks() const
  {
    return memory_.DescribeLiveBlocks();
  }

  std::vector<std::string> ScriptedServiceHost::GetMemoryErrors() const
  {
    return memory_.GetErrors();
  }

  // Host objects are not known to memory_, so an object that the plug-in passes to the plain free
  // function instead of its own free service counts as foreign here.
  bool ScriptedServiceHost::Release(void* block)
  {
    memory_.Release(block);
    return true;  // every block is this host's, or a foreign one it reports
  }

  // Call with mutex_ held, since it may insert into objects_. A tracker per kind exposes the wrong
  // free service: an image released as "peers" is unknown to the peers tracker. Creating the
  // tracker on demand means that a release has one to go to even if no object of that kind was
  // ever made.
  HostMemoryTracker& ScriptedServiceHost::Tracker(const std::string& kind)
  {
    std::unique_ptr<HostMemoryTracker>& tracker = objects_[kind];
    if (!tracker)
    {
      tracker.reset(new HostMemoryTracker);
    }
    return *tracker;
  }

  // Call with mutex_ held. The object is a real allocation that contains its own name, so its
  // address is unique while it lives and can be translated back into that name.
  void* ScriptedServiceHost::AddObject(HostMemoryTracker& tracker, const std::string& kind)
  {
    // Numbers start at 1 and run separately per kind: two images and a job become "image #1",
    // "image #2" and "job #1".
    const std::string name = kind + " #" + std::to_string(++objectCounts_[kind]);
    void* object = tracker.AllocateText(name, name);
    // Releasing an object does not remove this entry, so a call that passes a freed object still
    // shows its name. If the allocator reuses the address, the new name replaces the old one.
    objectNames_[object] = name;
    return object;
  }

  // For an object that the plug-in has to free: it goes into the tracker of its kind, where
  // DescribeLiveObjects finds it until the matching free service is called.
  void* ScriptedServiceHost::NewObject(const std::string& kind)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return AddObject(Tracker(kind), kind);
  }

  // For an object that stays the host's. lent_ is not searched by DescribeLiveObjects, so it is
  // not reported as a leak, and if the plug-in frees it, the tracker of its kind does not know it.
  // The numbering is shared with NewObject, so names stay unique.
  void* ScriptedServiceHost::LendObject(const std::string& kind)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return AddObject(lent_, kind);
  }

  // A pointer that was not handed out as an object, null included, gives "(unknown)"; the records
  // made by Decode use "set" and "(null)" for these instead.
  std::string ScriptedServiceHost::NameOf(const void* object) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = objectNames_.find(object);
    return found == objectNames_.end() ? "(unknown)" : found->second;
  }

  std::vector<std::string> ScriptedServiceHost::DescribeLiveObjects() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> live;
    for (const auto& tracker : objects_)
    {
      for (const std::string& name : tracker.second->DescribeLiveBlocks())
      {
        live.push_back(name);
      }
    }
    return live;
  }

  std::vector<std::string> ScriptedServiceHost::GetObjectErrors() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> errors;
    for (const auto& tracker : objects_)
    {
      // The prefix is the kind that the called free service stands for, which need not be the kind
      // of the object: a job passed to the image service is listed under "image".
      for (const std::string& error : tracker.second->GetErrors())
      {
        errors.push_back(tracker.first + ": " + error);
      }
    }
    return errors;
  }

  // Takes mutex_, which is not recursive, so a caller must not hold it. The result is true
  // whatever the tracker finds; mistakes show up in GetObjectErrors.
  bool ScriptedServiceHost::ReleaseObject(const std::string& kind, const void* object)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Tracker(kind).Release(const_cast<void*>(object));
    return true;
  }

  // Scripts the create, submit and free services of jobs so that they work on the shared list
  // jobs_; FinishSubmittedJobs plays the end of the submitted ones. A job's finalized flag is set
  // under the lock before its finalize callback runs, so the callback runs at most once, whether
  // the free service or FinishSubmittedJobs gets there first. Steps of a job are not run: a test
  // calls them through the callbacks that GetJobs returns.
  void ScriptedServiceHost::RunJobEngine()
  {
    Script(HostService_CreateJob, [this](const void* raw) -> VelmoraPluginErrorCode
    {
      const CreateJobParams* params = static_cast<const CreateJobParams*>(raw);
      Job job;
      // NewObject locks mutex_ itself, so it has to come before the lock below; the other way
      // round this thread would block on itself.
      job.handle = static_cast<_VelmoraPluginJob_t*>(NewObject("job"));
      job.callbacks = *params;
      // The callbacks are kept beyond this call, but the type text belongs to the caller. It is
      // copied into job.type, and the pointer is dropped so that nobody reads it later.
      job.callbacks.type = nullptr;
      job.type = Text(params->type);
      job.submitted = false;
      job.finalized = false;

      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(job);
      *params->target = job.handle;
      return VelmoraPluginErrorCode_Success;
    });

    // Accepts a job once, between its creation and its finalisation. A second submission, a
    // finalised job and an unknown handle fall through to ParameterOutOfRange and leave resultId
    // untouched.
    Script(HostService_SubmitJob, [this](const void* raw) -> VelmoraPluginErrorCode
    {
      const SubmitJobParams* params = static_cast<const SubmitJobParams*>(raw);
      std::lock_guard<std::mutex> lock(mutex_);
      for (Job& job : jobs_)
      {
        if (job.handle == params->job && !job.submitted && !job.finalized)
        {
          job.submitted = true;
          // The counter grows with accepted submissions, not with created jobs: if the second job
          // created is the first one submitted, it becomes "job-1". The identifier is allocated in
          // memory_, so the plug-in has to release it like other host memory.
          const std::string id = "job-" + std::to_string(++submittedJobs_);
          *params->resultId = memory_.AllocateText(id, "job identifier " + id);
          return VelmoraPluginErrorCode_Success;
        }
      }
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    });

    Script(HostService_FreeJob, [this](const void* raw) -> VelmoraPluginErrorCode
    {
      const HostObjectParams* params = static_cast<const HostObjectParams*>(raw);
      Job found;
      bool finalize = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Job& job : jobs_)
        {
          // Finalised jobs stay in jobs_, and the address of a released handle may be used again,
          // so the same handle can occur twice; the flag picks the job that is still alive.
          if (job.handle == params->object && !job.finalized)
          {
            job.finalized = true;
            // A copy, because the callback is used after the lock is gone, when another thread may
            // add to jobs_ and move its elements.
            found = job;
            finalize = true;
          }
        }
      }

      // Done even if no live job was found, so that the tracker sees a second release or a foreign
      // handle. It needs the lock to be free.
      ReleaseObject("job", params->object);
      if (finalize)
      {
        // Runs without the lock, because the callback is plug-in code, and a service that it calls
        // would have to lock mutex_ in Serve. It receives the plug-in's own job pointer, not the
        // host's handle.
        found.callbacks.finalize(found.callbacks.job);
      }
      return VelmoraPluginErrorCode_Success;
    });
  }

  // Finalised jobs are included, with their flags set; the handle of such a job may already be
  // released, so compare it but do not dereference it.
  std::vector<ScriptedServiceHost::Job> ScriptedServiceHost::GetJobs() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
  }

  // Ends the jobs submitted so far: it finalises them and releases their handles on the host's
  // side, so the plug-in must not free these again. Jobs that were created but not submitted are
  // left alone and stay in DescribeLiveObjects until the plug-in frees them.
  void ScriptedServiceHost::FinishSubmittedJobs()
  {
    std::vector<Job> finished;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Job& job : jobs_)
      {
        if (job.submitted && !job.finalized)
        {
          // Marking the job under the lock claims it, so a free call or a second
          // FinishSubmittedJobs on another thread does not finalise it again.
          job.finalized = true;
          finished.push_back(job);
        }
      }
    }

    // The callbacks run on the copies after the lock is released, for the same reason as in the
    // answer for FreeJob, and ReleaseObject locks for itself.
    for (const Job& job : finished)
    {
      job.callbacks.finalize(job.callbacks.job);
      ReleaseObject("job", job.handle);
    }
  }

  // Pulls a request body through the plug-in's callbacks. requestNext moves first, and the other
  // three describe the state it reached, so a body of "ab" and "cd" takes three rounds: two with a
  // chunk and one that is done with size 0. Chunks are appended to what the vector already holds,
  // and those read before an error remain in it.
  VelmoraPluginErrorCode ScriptedServiceHost::ReadStreamedBody(const HttpClientCallChunkedParams& params,
                                                               std::vector<std::string>& chunks)
  {
    // The limit turns a body that does not end into a test failure instead of a hang; it leaves
    // room for 9999 chunks and the closing round.
    for (int i = 0; i < 10000; i++)
    {
      const VelmoraPluginErrorCode result = params.requestNext(params.request);
      if (result != VelmoraPluginErrorCode_Success)
      {
        return result;
      }

      const bool done = (params.requestIsDone(params.request) != 0);
      const void* data = params.requestChunkData(params.request);
      const uint32_t size = params.requestChunkSize(params.request);

      // A finished body that still shows a chunk would have it sent twice.
      if (!done || size != 0)
      {
        // An empty chunk before the end is kept as an empty string, so a test can see that the
        // plug-in produced one.
        chunks.push_back(std::string(static_cast<const char*>(data), size));
      }

      if (done)
      {
        return VelmoraPluginErrorCode_Success;
      }
    }

    ADD_FAILURE() << "the request body never ends";
    return VelmoraPluginErrorCode_InternalError;
  }

  // Delivers headers first and then the body, as an HTTP answer arrives. The first callback that
  // returns an error ends the delivery, and its code becomes the result, so a test can check that
  // a failing receiver gets nothing more. Call it from a scripted answer, while the parameters are
  // valid.
  VelmoraPluginErrorCode ScriptedServiceHost::SendStreamedAnswer(
    const HttpClientCallChunkedParams& params,
    const std::vector<std::pair<std::string, std::string>>& headers,
    const std::vector<std::string>& chunks)
  {
    for (const auto& header : headers)
    {
      const VelmoraPluginErrorCode result =
        params.answerAddHeader(params.answer, header.first.c_str(), header.second.c_str());
      if (result != VelmoraPluginErrorCode_Success)
      {
        return result;
      }
    }

    for (const std::string& chunk : chunks)
    {
      const VelmoraPluginErrorCode result =
        params.answerAddChunk(params.answer, chunk.data(), static_cast<uint32_t>(chunk.size()));
      // The size parameter has 32 bits, so a single chunk has to stay below 4 GiB.
      if (result != VelmoraPluginErrorCode_Success)
      {
        return result;
      }
    }

    return VelmoraPluginErrorCode_Success;
  }

  // Each call that HostDouble passes on comes through here. It is recorded before it is answered,
  // so a call that then fails still appears in GetCalls.
  VelmoraPluginErrorCode ScriptedServiceHost::Serve(int32_t service, const void* params)
  {
    Answer answer;
    {
      // Decoding, recording and the lookup share one lock, because Decode reads objectNames_. The
      // answer is copied out so that it can run after the lock is released: answers use NewObject,
      // ReleaseObject or Script, which lock mutex_ themselves.
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(RecordedCall{service, Decode(service, params)});

      auto found = answers_.find(service);
      if (found != answers_.end())
      {
        answer = found->second;
      }
    }

    // A script takes precedence over the built-in release below. Scripting an empty Answer has the
    // same effect as no script.
    if (answer)
    {
      return answer(params);
    }

    const char* kind = FreedKind(service);
    if (kind != nullptr)
    {
      // Free services work without a script, so a test that checks for leaks need not script them.
      // The tracker judges whether the object was live and of this kind.
      ReleaseObject(kind, static_cast<const HostObjectParams*>(params)->object);
      return VelmoraPluginErrorCode_Success;
    }

    return UNKNOWN_SERVICE;
  }

  // Turns the untyped parameters into text while the call lasts, as they may point to data that is
  // gone afterwards. The service number alone tells the type behind raw, so a case must cast to
  // the struct that its service passes, or it reads unrelated memory. Fields mostly carry the
  // names of the struct's members, which tests use as keys.
  RecordFields ScriptedServiceHost::Decode(int32_t service, const void* raw) const
  {
    // Called under the lock: names are looked up directly.
    auto pointer = [this](const void* p) -> std::string
    {
      // Addresses differ from run to run, so they are not recorded. A pointer becomes "(null)",
      // the name of a known object such as "peers #1", or "set" for anything else, such as a
      // caller's output variable.
      if (p == nullptr)
      {
        return "(null)";
      }
      auto found = objectNames_.find(p);
      return found == objectNames_.end() ? "set" : found->second;
    };

    RecordFields f;

    switch (service)
    {
      case HostService_ReadFile:
      case HostService_GetDicomInstance:
      case HostService_RestApiGet:
      case HostService_RestApiGetWithPlugins:
      {
        // Four services share this struct, with one text as input and one buffer as output; what
        // the text means, a path or an identifier, depends on the service.
        const TextToBufferParams* p = static_cast<const TextToBufferParams*>(raw);
        f["target"] = pointer(p->target);
        f["text"] = Text(p->text);
        break;
      }

      case HostService_SimpleHttpCall:
      {
        const SimpleHttpCallParams* p = static_cast<const SimpleHttpCallParams*>(raw);
        f["target"] = pointer(p->target);
        f["method"] = Number(p->method);
        f["url"] = Text(p->url);
        f["username"] = Text(p->username);
        f["password"] = Text(p->password);
        f["body"] = Bytes(p->body, p->bodySize);
        // The size is recorded beside the bytes, because a null body reads "(null)" whatever its
        // size; a null body with size 5 shows up here alone.
        f["bodySize"] = Number(p->bodySize);
        break;
      }

      case HostService_DicomToJson:
      {
        const DicomToJsonParams* p = static_cast<const DicomToJsonParams*>(raw);
        f["result"] = pointer(p->result);
        // Fields named as unused are recorded as well, so that a test can require them to be null.
        f["unused8"] = pointer(p->unused8);
        f["dicom"] = Bytes(p->dicom, p->dicomSize);
        f["dicomSize"] = Number(p->dicomSize);
        f["format"] = Number(p->format);
        f["flags"] = Number(p->flags);
        f["maxStringLength"] = Number(p->maxStringLength);
        break;
      }

      case HostService_CreateDicom:
      {
        const CreateDicomParams* p = static_cast<const CreateDicomParams*>(raw);
        f["target"] = pointer(p->target);
        f["json"] = Text(p->json);
        // Recorded as present or absent: the pixels are not copied here.
        f["pixelData"] = pointer(p->pixelData);
        f["flags"] = Number(p->flags);
        break;
      }

      case HostService_HttpClientCall:
      {
        const HttpClientCallParams* p = static_cast<const HttpClientCallParams*>(raw);
        f["answerBody"] = pointer(p->answerBody);
        f["answerHeaders"] = pointer(p->answerHeaders);
        f["httpStatus"] = pointer(p->httpStatus);
        f["method"] = Number(p->method);
        f["url"] = Text(p->url);
        f["headersCount"] = Number(p->headersCount);
        // Both arrays are read up to headersCount, so the count has to match them; a null array is
        // handled by Headers.
        f["headers"] = Headers(p->headersCount, p->headersKeys, p->headersValues);
        f["body"] = Bytes(p->body, p->bodySize);
        f["bodySize"] = Number(p->bodySize);
        f["username"] = Text(p->username);
        f["password"] = Text(p->password);
        f["timeout"] = Number(p->timeout);
        f["certificateFile"] = Text(p->certificateFile);
        f["certificateKeyFile"] = Text(p->certificateKeyFile);
        f["certificateKeyPassword"] = Text(p->certificateKeyPassword);
        f["pkcs11"] = Number(p->pkcs11);
        break;
      }

      case HostService_HttpClientCallChunked:
      {
        const HttpClientCallChunkedParams* p = static_cast<const HttpClientCallChunkedParams*>(raw);
        f["answer"] = pointer(p->answer);
        // Function pointers need reinterpret_cast to become data pointers, which the standard
        // leaves optional but POSIX and Windows support. The record shows whether the callback was
        // set.
        f["answerAddChunk"] = pointer(reinterpret_cast<const void*>(p->answerAddChunk));
        f["answerAddHeader"] = pointer(reinterpret_cast<const void*>(p->answerAddHeader));
        f["httpStatus"] = pointer(p->httpStatus);
        f["method"] = Number(p->method);
        f["url"] = Text(p->url);
        f["headersCount"] = Number(p->headersCount);
        f["headers"] = Headers(p->headersCount, p->headersKeys, p->headersValues);
        f["request"] = pointer(p->request);
        // The callbacks are noted but not called, since requestNext would move the plug-in's body
        // forward and mutex_ is held here. A scripted answer reads the body with ReadStreamedBody.
        f["requestIsDone"] = pointer(reinterpret_cast<const void*>(p->requestIsDone));
        f["requestChunkData"] = pointer(reinterpret_cast<const void*>(p->requestChunkData));
        f["requestChunkSize"] = pointer(reinterpret_cast<const void*>(p->requestChunkSize));
        f["requestNext"] = pointer(reinterpret_cast<const void*>(p->requestNext));
        f["username"] = Text(p->username);
        f["password"] = Text(p->password);
        f["timeout"] = Number(p->timeout);
        f["certificateFile"] = Text(p->certificateFile);
        f["certificateKeyFile"] = Text(p->certificateKeyFile);
        f["certificateKeyPassword"] = Text(p->certificateKeyPassword);
        f["pkcs11"] = Number(p->pkcs11);
        break;
      }

      case HostService_AutodetectMimeType:
      {
        const AutodetectMimeTypeParams* p = static_cast<const AutodetectMimeTypeParams*>(raw);
        f["result"] = pointer(p->result);
        f["path"] = Text(p->path);
        break;
      }

      case HostService_SetMetricsValue:
      {
        const SetMetricsValueParams* p = static_cast<const SetMetricsValueParams*>(raw);
        char value[32];
        // %g drops trailing zeros and keeps six significant digits, so 1.5 is recorded as "1.5",
        // where std::to_string would give "1.500000". The longest results, such as
        // "-1.23457e-308", fit the array easily.
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(p->value));
        f["name"] = Text(p->name);
        f["value"] = value;
        f["type"] = Number(p->type);
        break;
      }

      case HostService_CreateMemoryBuffer:
      {
        const CreateMemoryBufferParams* p = static_cast<const CreateMemoryBufferParams*>(raw);
        f["target"] = pointer(p->target);
        f["size"] = Number(p->size);
        break;
      }

      case HostService_AnswerBuffer:
      {
        const AnswerBufferParams* p = static_cast<const AnswerBufferParams*>(raw);
        f["output"] = pointer(p->output);
        // The answer is copied with its explicit size, so binary content survives and can be
        // compared after the caller has freed its buffer.
        f["answer"] = Bytes(p->answer, p->answerSize);
        f["answerSize"] = Number(p->answerSize);
        f["mimeType"] = Text(p->mimeType);
        break;
      }

      case HostService_AnswerHttpStatus:
      {
        const AnswerHttpStatusParams* p = static_cast<const AnswerHttpStatusParams*>(raw);
        f["output"] = pointer(p->output);
        f["status"] = Number(p->status);
        break;
      }

      case HostService_AnswerMethodNotAllowed:
      {
        const AnswerMethodNotAllowedParams* p = static_cast<const AnswerMethodNotAllowedParams*>(raw);
        f["output"] = pointer(p->output);
        f["allowedMethods"] = Text(p->allowedMethods);
        break;
      }

      case HostService_AnswerImage:
      {
        const AnswerImageParams* p = static_cast<const AnswerImageParams*>(raw);
        f["output"] = pointer(p->output);
        f["imageFormat"] = Number(p->imageFormat);
        f["pixelFormat"] = Number(p->pixelFormat);
        f["width"] = Number(p->width);
        f["height"] = Number(p->height);
        f["pitch"] = Number(p->pitch);
        // Image buffers are recorded by presence only; a test that needs the pixels has to read
        // them in a scripted answer, using pitch and height.
        f["buffer"] = pointer(p->buffer);
        f["quality"] = Number(p->quality);
        break;
      }

      case HostService_RestApiPost:
      case HostService_RestApiPut:
      case HostService_RestApiPostWithPlugins:
      case HostService_RestApiPutWithPlugins:
      {
        // Four writing services share this struct; the service number in the record tells POST
        // from PUT and whether plug-ins are involved.
        const RestApiWriteParams* p = static_cast<const RestApiWriteParams*>(raw);
        f["target"] = pointer(p->target);
        f["uri"] = Text(p->uri);
        f["body"] = Bytes(p->body, p->bodySize);
        f["bodySize"] = Number(p->bodySize);
        break;
      }

      case HostService_RestApiDelete:
      case HostService_RestApiDeleteWithPlugins:
        // Here raw is the URI text itself, with no struct around it.
        f["uri"] = Text(static_cast<const char*>(raw));
        break;

      case HostService_RestApiGetWithHeaders:
      {
        const RestApiGetWithHeadersParams* p = static_cast<const RestApiGetWithHeadersParams*>(raw);
        f["target"] = pointer(p->target);
        f["uri"] = Text(p->uri);
        f["headerCount"] = Number(p->headerCount);
        f["headers"] = Headers(p->headerCount, p->headerNames, p->headerValues);
        f["applyPlugins"] = Number(p->applyPlugins);
        break;
      }

      case HostService_GetInstanceRemoteAet:
      case HostService_GetInstanceJson:
      case HostService_GetInstanceSimplifiedJson:
      case HostService_GetInstanceTransferSyntaxUid:
      case HostService_HasInstancePixelData:
      case HostService_GetInstanceRawFrame:
      case HostService_GetInstanceDecodedFrame:
      case HostService_SerializeDicomInstance:
      {
        // Eight services share this struct and differ in the result pointer they need. Recording
        // the pointers together lets a test check that the right one is set and the others are
        // null.
        const DicomInstanceAccessParams* p = static_cast<const DicomInstanceAccessParams*>(raw);
        f["resultStringToFree"] = pointer(p->resultStringToFree);
        f["slot8"] = pointer(p->resultString);
        f["slot16"] = pointer(p->resultInt64);
        f["unused24"] = pointer(p->unused24);
        f["instance"] = pointer(p->instance);
        f["frameIndex"] = Number(p->frameIndex);
        // The last three fields are read for these services alone. For the other five the keys are
        // missing from the record, which is different from a recorded "(null)".
        if (service == HostService_GetInstanceRawFrame ||
            service == HostService_GetInstanceDecodedFrame ||
            service == HostService_SerializeDicomInstance)
        {
          f["unused48"] = pointer(p->unused48);
          f["unused56"] = pointer(p->unused56);
          f["unused64"] = pointer(p->unused64);
        }
        break;
      }

      case HostService_CreateDicomInstance:
      {
        const CreateDicomInstanceParams* p = static_cast<const CreateDicomInstanceParams*>(raw);
        f["target"] = pointer(p->target);
        f["buffer"] = Bytes(p->buffer, p->size);
        f["size"] = Number(p->size);
        break;
      }

      case HostService_TranscodeDicomInstance:
      {
        const TranscodeDicomInstanceParams* p = static_cast<const TranscodeDicomInstanceParams*>(raw);
        f["target"] = pointer(p->target);
        f["buffer"] = Bytes(p->buffer, p->size);
        f["size"] = Number(p->size);
        f["transferSyntax"] = Text(p->transferSyntax);
        break;
      }

      case HostService_FreeDicomInstance:
      case HostService_FreeImage:
      case HostService_FreeFindMatcher:
      case HostService_FreePeers:
      case HostService_FreeJob:
        // The five free services pass the same struct with a single object. Its name, for example
        // "matcher #1", tells a test which object was freed.
        f["object"] = pointer(static_cast<const HostObjectParams*>(raw)->object);
        break;

      case HostService_GetImagePixelFormat:
      case HostService_GetImageWidth:
      case HostService_GetImageHeight:
      case HostService_GetImagePitch:
      case HostService_GetImageBuffer:
      {
        // One struct serves five getters, with a separate output pointer per result type; the
        // record shows which of the three was supplied.
        const ImageAccessParams* p = static_cast<const ImageAccessParams*>(raw);
        f["image"] = pointer(p->image);
        f["resultUint32"] = pointer(p->resultUint32);
        f["resultPixelFormat"] = pointer(p->resultPixelFormat);
        f["resultBuffer"] = pointer(p->resultBuffer);
        break;
      }

      case HostService_UncompressImage:
      {
        const UncompressImageParams* p = static_cast<const UncompressImageParams*>(raw);
        f["target"] = pointer(p->target);
        f["data"] = Bytes(p->data, p->size);
        f["size"] = Number(p->size);
        f["format"] = Number(p->format);
        break;
      }

      case HostService_CompressImage:
      {
        const CompressImageParams* p = static_cast<const CompressImageParams*>(raw);
        f["target"] = pointer(p->target);
        f["imageFormat"] = Number(p->imageFormat);
        f["pixelFormat"] = Number(p->pixelFormat);
        f["width"] = Number(p->width);
        f["height"] = Number(p->height);
        f["pitch"] = Number(p->pitch);
        f["buffer"] = pointer(p->buffer);
        f["quality"] = Number(p->quality);
        break;
      }

      case HostService_CreateImage:
      {
        const CreateImageParams* p = static_cast<const CreateImageParams*>(raw);
        f["target"] = pointer(p->target);
        f["format"] = Number(p->format);
        f["width"] = Number(p->width);
        f["height"] = Number(p->height);
        // This unused field is a number, so an unset one reads "0", while the three after it are
        // pointers and read "(null)".
        f["unused20"] = Number(p->unused20);
        f["unused24"] = pointer(p->unused24);
        f["unused32"] = pointer(p->unused32);
        f["unused40"] = pointer(p->unused40);
        break;
      }

      case HostService_CreateImageAccessor:
      {
        const CreateImageAccessorParams* p = static_cast<const CreateImageAccessorParams*>(raw);
        f["target"] = pointer(p->target);
        f["format"] = Number(p->format);
        f["width"] = Number(p->width);
        f["height"] = Number(p->height);
        f["pitch"] = Number(p->pitch);
        // The caller's pixel buffer is noted by presence alone, unlike the compressed data of
        // UncompressImage, which comes with a size and is copied.
        f["buffer"] = pointer(p->buffer);
        break;
      }

      case HostService_DecodeDicomImage:
      {
        const DecodeDicomImageParams* p = static_cast<const DecodeDicomImageParams*>(raw);
        f["target"] = pointer(p->target);
        f["unused8"] = pointer(p->unused8);
        f["unused16"] = pointer(p->unused16);
        f["unused24"] = pointer(p->unused24);
        f["buffer"] = Bytes(p->buffer, p->size);
        f["size"] = Number(p->size);
        f["frameIndex"] = Number(p->frameIndex);
        break;
      }

      case HostService_WorklistIsMatch:
      case HostService_WorklistGetDicomQuery:
      {
        // Both worklist services use this struct; isMatch and target are recorded for either, so a
        // test can check that the output belonging to the other service is left null.
        const WorklistParams* p = static_cast<const WorklistParams*>(raw);
        f["query"] = pointer(p->query);
        f["dicom"] = Bytes(p->dicom, p->dicomSize);
        f["dicomSize"] = Number(p->dicomSize);
        f["isMatch"] = pointer(p->isMatch);
        f["target"] = pointer(p->target);
        break;
      }

      case HostService_CreateFindMatcher:
      {
        const CreateFindMatcherParams* p = static_cast<const CreateFindMatcherParams*>(raw);
        f["target"] = pointer(p->target);
        f["query"] = Bytes(p->query, p->size);
        f["size"] = Number(p->size);
        break;
      }

      case HostService_FindMatcherIsMatch:
      {
        const FindMatcherIsMatchParams* p = static_cast<const FindMatcherIsMatchParams*>(raw);
        // Shows the name that NewObject gave the matcher, so a test can check that the handle from
        // the create call is the one passed on.
        f["matcher"] = pointer(p->matcher);
        f["dicom"] = Bytes(p->dicom, p->size);
        f["size"] = Number(p->size);
        f["isMatch"] = pointer(p->isMatch);
        break;
      }

      case HostService_GetPeers:
        f["peers"] = pointer(static_cast<const GetPeersParams*>(raw)->peers);
        break;

      case HostService_GetPeersCount:
      {
        const GetPeersCountParams* p = static_cast<const GetPeersCountParams*>(raw);
        f["target"] = pointer(p->target);
        f["peers"] = pointer(p->peers);
        break;
      }

      case HostService_GetPeerName:
      case HostService_GetPeerUrl:
      case HostService_GetPeerUserProperty:
      {
        const PeerPropertyParams* p = static_cast<const PeerPropertyParams*>(raw);
        f["target"] = pointer(p->target);
        f["peers"] = pointer(p->peers);
        f["peerIndex"] = Number(p->peerIndex);
        // The same struct also serves the name and the URL of a peer; if no property name is
        // passed, this field reads "(null)".
        f["userProperty"] = Text(p->userProperty);
        break;
      }

      case HostService_CallPeerApi:
      {
        const CallPeerApiParams* p = static_cast<const CallPeerApiParams*>(raw);
        f["answerBody"] = pointer(p->answerBody);
        f["unused8"] = pointer(p->unused8);
        f["httpStatus"] = pointer(p->httpStatus);
        // With the name of the peers object and the index, a test can tell which peer was
        // addressed, even with several peer lists alive.
        f["peers"] = pointer(p->peers);
        f["peerIndex"] = Number(p->peerIndex);
        f["method"] = Number(p->method);
        f["uri"] = Text(p->uri);
        f["unused48"] = pointer(p->unused48);
        f["unused56"] = pointer(p->unused56);
        f["unused64"] = pointer(p->unused64);
        f["body"] = Bytes(p->body, p->bodySize);
        f["bodySize"] = Number(p->bodySize);
        f["timeout"] = Number(p->timeout);
        break;
      }

      case HostService_CreateJob:
      {
        const CreateJobParams* p = static_cast<const CreateJobParams*>(raw);
        f["target"] = pointer(p->target);
        // This is the plug-in's own pointer, which objectNames_ does not know, so it reads "set".
        // In SubmitJob the field of the same name holds the host's handle and reads, for example,
        // "job #1".
        f["job"] = pointer(p->job);
        f["finalize"] = pointer(reinterpret_cast<const void*>(p->finalize));
        f["type"] = Text(p->type);
        f["getProgress"] = pointer(reinterpret_cast<const void*>(p->getProgress));
        f["getContent"] = pointer(reinterpret_cast<const void*>(p->getContent));
        f["getSerialized"] = pointer(reinterpret_cast<const void*>(p->getSerialized));
        f["step"] = pointer(reinterpret_cast<const void*>(p->step));
        f["stop"] = pointer(reinterpret_cast<const void*>(p->stop));
        f["reset"] = pointer(reinterpret_cast<const void*>(p->reset));
        break;
      }

      case HostService_SubmitJob:
      {
        const SubmitJobParams* p = static_cast<const SubmitJobParams*>(raw);
        f["resultId"] = pointer(p->resultId);
        // Names the job created by RunJobEngine or NewObject; "set" here means that the handle did
        // not come from this host.
        f["job"] = pointer(p->job);
        f["priority"] = Number(p->priority);
        break;
      }

      // A service without a case is recorded with no fields, so it still counts in
      // GetServiceSequence.
      default:
        break;
    }

    return f;
  }
}
