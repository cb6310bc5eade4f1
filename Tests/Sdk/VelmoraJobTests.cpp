// VelmoraJob: the job's state, the callbacks of the host's job engine, and
// the submissions.

#include "Sdk/VelmoraJob.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "Tests/Sdk/SdkTest.h"

#include <json/value.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <stdexcept>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraPlugins::VelmoraJob;

  // A job whose Step, Stop and Reset run functions chosen by the test, so one class can play a
  // working, a failing or a throwing job. It counts its live objects, which shows whether
  // ownership was handled correctly.
  class TestJob : public VelmoraJob
  {
  public:
    static std::atomic<int> live;

    std::function<VelmoraPluginJobStepStatus()> step;
    std::function<void()> stop;
    std::function<void()> reset;
    // Starts at -1 to mark that no stop has arrived yet.
    VelmoraPluginJobStopReason lastStopReason = -1;

    explicit TestJob(const std::string& type = "TestJob") :
      VelmoraJob(type)
    {
      live++;
    }

    ~TestJob() override
    {
      live--;
    }

    VelmoraPluginJobStepStatus Step() override
    {
      // Without a function the step reports 1, the same status the throwing test uses for a step
      // that does not throw.
      return step ? step() : 1;
    }

    void Stop(VelmoraPluginJobStopReason reason) override
    {
      // Stored before the function runs, so the reason is kept even when that function throws.
      lastStopReason = reason;
      if (stop)
      {
        stop();
      }
    }

    void Reset() override
    {
      if (reset)
      {
        reset();
      }
    }

    using VelmoraJob::ClearContent;
    using VelmoraJob::ClearSerialized;
    using VelmoraJob::UpdateContent;
    using VelmoraJob::UpdateProgress;
    using VelmoraJob::UpdateSerialized;
  };

  std::atomic<int> TestJob::live(0);

  class VelmoraJobTest : public SdkTest
  {
  protected:
    void SetUp() override
    {
      // The base must be set up first; the job engine is then started on the host it provides.
      SdkTest::SetUp();
      host_.RunJobEngine();
    }

    void TearDown() override
    {
      // The base teardown has to come first: a test may end while the host still owns a job, and
      // the count reaches 0 only once the host has let it go.
      SdkTest::TearDown();
      EXPECT_EQ(0, TestJob::live.load()) << "a job object leaked";
    }

    // The host job of a created job object, with its callbacks.
    ScriptedServiceHost::Job Created(TestJob*& job)
    {
      // The test keeps the raw pointer to drive the job, but the host owns it after Create. It
      // must not be deleted here, nor used after the host job is freed.
      job = new TestJob;
      VelmoraJob::Create(job);
      return host_.GetJobs().back();
    }

    static void FreeHostJob(_VelmoraPluginJob_t* handle)
    {
      // Goes through the context's service call, as a plugin would, so that the job is deleted by
      // way of its finalize callback.
      HostObjectParams params = {handle};
      _VelmoraPluginContext_t* context = HostDouble::Instance().GetContext();
      context->callService(context, HostService_FreeJob, &params);
    }

    // Answers the job status requests in turn with these texts.
    void ScriptStatuses(const std::vector<std::string>& statuses, VelmoraPluginErrorCode result = 0)
    {
      // The texts are copied into the fixture because the script uses them up over several later
      // calls.
      statuses_.assign(statuses.begin(), statuses.end());
      host_.Script(HostService_RestApiGet, [this, result](const void* raw)
      {
        // On a failing result the target is left unfilled, as with a request that gave no body.
        if (result != 0)
        {
          return result;
        }
        // Once the list is used up the job looks as if it were still running, which keeps a
        // waiting caller polling. A list must therefore end in a final state, or the wait does not
        // return.
        std::string status = statuses_.empty() ? "{ \"State\" : \"Running\" }" : statuses_.front();
        if (!statuses_.empty())
        {
          statuses_.pop_front();
        }
        host_.Fill(static_cast<const TextToBufferParams*>(raw)->target, status);
        return 0;
      });
    }

    std::vector<std::string> PolledUris() const
    {
      std::vector<std::string> uris;
      for (const RecordedCall& call : host_.GetCalls(HostService_RestApiGet))
      {
        uris.push_back(call.fields.at("text"));
      }
      return uris;
    }

    std::deque<std::string> statuses_;
  };

  // ---------------------------------------------------------------------------
  // State read by the host

  TEST_F(VelmoraJobTest, TheHostReadsContentSerializedFormAndProgressThroughTheCallbacks)
  {
    TestJob* job;
    ScriptedServiceHost::Job hostJob = Created(job);
    const CreateJobParams& cb = hostJob.callbacks;

    EXPECT_EQ("TestJob", hostJob.type);
    // A new job already has content, an empty object, but no serialized form: that one is null
    // until it is set, and null again after it is cleared.
    EXPECT_STREQ("{}\n", cb.getContent(cb.job));
    EXPECT_EQ(nullptr, cb.getSerialized(cb.job));
    EXPECT_EQ(0.0f, cb.getProgress(cb.job));

    Json::Value content;
    content["Done"] = 3;
    job->UpdateContent(content);
    EXPECT_STREQ("{\"Done\":3}\n", cb.getContent(cb.job));
    // Only objects are accepted as content. An array or a text raises 15 and, as the read below
    // shows, leaves the earlier content in place.
    EXPECT_EQ(15, CodeOf([&] { job->UpdateContent(Json::Value(Json::arrayValue)); }));
    EXPECT_EQ(15, CodeOf([&] { job->UpdateContent(Json::Value("text")); }));
    EXPECT_STREQ("{\"Done\":3}\n", cb.getContent(cb.job));
    job->ClearContent();
    EXPECT_STREQ("{}\n", cb.getContent(cb.job));

    job->UpdateSerialized(content);
    EXPECT_STREQ("{\"Done\":3}\n", cb.getSerialized(cb.job));
    EXPECT_EQ(15, CodeOf([&] { job->UpdateSerialized(Json::Value(1)); }));
    job->ClearSerialized();
    EXPECT_EQ(nullptr, cb.getSerialized(cb.job));

    FreeHostJob(hostJob.handle);
  }

  TEST_F(VelmoraJobTest, ProgressIsAcceptedFromZeroToOneOnly)
  {
    TestJob* job;
    ScriptedServiceHost::Job hostJob = Created(job);
    const CreateJobParams& cb = hostJob.callbacks;

    const struct
    {
      float progress;
      bool accepted;
    } cases[] = {
      {0.0f, true}, {0.25f, true}, {1.0f, true}, {1.5f, false}, {-0.1f, false},
      {std::numeric_limits<float>::quiet_NaN(), false}, {std::numeric_limits<float>::infinity(), false},
    };

    // Each turn first sets 0.5, so a refused value shows up as no change: 1.5 raises 3 and the
    // host still reads 0.5. NaN needs its own case because its comparisons with 0 and 1 are false,
    // so a test for being below 0 or above 1 would let it in.
    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.progress);
      job->UpdateProgress(0.5f);
      EXPECT_EQ(c.accepted ? 0 : 3, CodeOf([&] { job->UpdateProgress(c.progress); }));
      EXPECT_EQ(c.accepted ? c.progress : 0.5f, cb.getProgress(cb.job));
    }

    FreeHostJob(hostJob.handle);
  }

  TEST_F(VelmoraJobTest, NoExceptionOfStepStopOrResetReachesTheHost)
  {
    TestJob* job;
    ScriptedServiceHost::Job hostJob = Created(job);
    const CreateJobParams& cb = hostJob.callbacks;

    // A status that the job returns itself reaches the host unchanged.
    job->step = [] { return 4; };
    EXPECT_EQ(4, cb.step(cb.job));

    // Step can only return a status, so all three exceptions become 2. Stop and Reset return an
    // error code: 6 from the coded exception, 1 for the others. The first row shows the same path
    // without a throw.
    const struct
    {
      const char* name;
      std::function<void()> action;
      int32_t stepStatus;
      VelmoraPluginErrorCode code;
    } throwers[] = {
      {"nothing", [] {}, 1, 0},
      {"a coded exception", [] { throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls); }, 2, 6},
      {"a standard exception", [] { throw std::runtime_error("lost"); }, 2, 1},
      {"anything", [] { throw 42; }, 2, 1},
    };

    for (const auto& t : throwers)
    {
      SCOPED_TRACE(t.name);
      job->step = [&t] { t.action(); return 1; };
      job->stop = t.action;
      job->reset = t.action;

      EXPECT_EQ(t.stepStatus, cb.step(cb.job));
      EXPECT_EQ(t.code, cb.stop(cb.job, 3));
      EXPECT_EQ(3, job->lastStopReason);
      EXPECT_EQ(t.code, cb.reset(cb.job));
    }

    FreeHostJob(hostJob.handle);
  }

  // ---------------------------------------------------------------------------
  // Creation and submission

  TEST_F(VelmoraJobTest, CreationHandsTheJobAndItsCallbacksToTheHost)
  {
    TestJob* job = new TestJob("Archive");
    _VelmoraPluginJob_t* handle = VelmoraJob::Create(job);

    RecordFields record = host_.GetOnlyCall(HostService_CreateJob);
    EXPECT_EQ((RecordFields{{"target", "set"}, {"job", "set"}, {"finalize", "set"}, {"type", "Archive"},
                            {"getProgress", "set"}, {"getContent", "set"}, {"getSerialized", "set"},
                            {"step", "set"}, {"stop", "set"}, {"reset", "set"}}),
              record);
    // The host must hold the very object passed in, since its callbacks get this pointer back.
    EXPECT_EQ(job, host_.GetJobs().back().callbacks.job);
    EXPECT_EQ("job #1", host_.NameOf(handle));

    // From here on the host owns the job: freeing the host job deletes it.
    FreeHostJob(handle);
    EXPECT_EQ(0, TestJob::live.load());
  }

  TEST_F(VelmoraJobTest, ARefusedCreationDeletesTheJobItself)
  {
    // A null job is refused with 35 by both entry points.
    EXPECT_EQ(35, CodeOf([] { VelmoraJob::Create(nullptr); }));
    EXPECT_EQ(35, CodeOf([] { VelmoraJob::Submit(nullptr, 0); }));

    host_.ScriptResult(HostService_CreateJob, 2);
    // Create takes ownership at once: the caller has no pointer left, so a refusal must delete the
    // job. The host's 2 is reported as 1.
    EXPECT_EQ(1, CodeOf([] { VelmoraJob::Create(new TestJob); }));
    EXPECT_EQ(0, TestJob::live.load());

    host_.ScriptResult(HostService_CreateJob, 0);  // success without a job
    EXPECT_EQ(1, CodeOf([] { VelmoraJob::Submit(new TestJob, 0); }));
    EXPECT_EQ(0, TestJob::live.load());

    // Puts the engine's own answer to the creation service back, so the next refusal is due to the
    // job's type and not to the host.
    host_.RunJobEngine();
    // The explicit length of 8 keeps the zero character and the four letters after it. Without it
    // the string would end at "Bad" and be a valid type.
    EXPECT_EQ(3, CodeOf([] { VelmoraJob::Create(new TestJob(std::string("Bad\0Type", 8))); }));
    EXPECT_EQ(0, TestJob::live.load());
    EXPECT_TRUE(host_.GetCalls(HostService_SubmitJob).empty());
  }

  TEST_F(VelmoraJobTest, SubmissionGivesTheHostsIdentifierAndReleasesItsText)
  {
    EXPECT_EQ("job-1", VelmoraJob::Submit(new TestJob, 7));
    EXPECT_EQ((RecordFields{{"resultId", "set"}, {"job", "job #1"}, {"priority", "7"}}),
              host_.GetOnlyCall(HostService_SubmitJob));
    // The object must outlive the call, because the host now runs it.
    EXPECT_EQ(1, TestJob::live.load());  // the host's now
  }

  TEST_F(VelmoraJobTest, ARefusedSubmissionReleasesTheHostJob)
  {
    for (bool withResult : {true, false})
    {
      SCOPED_TRACE(withResult);
      HostDouble::Instance().ClearCalls();
      host_.ClearCalls();
      // A refusal, or a success without an identifier.
      host_.ScriptResult(HostService_SubmitJob, withResult ? 8 : 0);

      EXPECT_EQ(1, CodeOf([] { VelmoraJob::Submit(new TestJob, 0); }));
      EXPECT_EQ(std::vector<std::string>{"Plugin cannot submit job"}, ErrorLogs());
      // By the time of the submission the host already owns the job, so it has to be freed through
      // the host. Deleting the object directly as well would release it twice.
      EXPECT_EQ((std::vector<int32_t>{HostService_CreateJob, HostService_SubmitJob, HostService_FreeJob}),
                host_.GetServiceSequence());
      EXPECT_EQ(0, TestJob::live.load());
    }
  }

  // ---------------------------------------------------------------------------
  // Waiting for the end of a job

  TEST_F(VelmoraJobTest, WaitingPollsWhileTheJobIsQueuedRunningOrRetried)
  {
    // Three states that mean the job is not finished, then a success: this makes four polls of the
    // same path.
    ScriptStatuses({"{ \"State\" : \"Pending\" }", "{ \"State\" : \"Running\" }", "{ \"State\" : \"Retry\" }",
                    "{ \"State\" : \"Success\", \"Content\" : { \"Count\" : 2 } }"});

    Json::Value result;
    VelmoraJob::SubmitAndWait(result, new TestJob, 5);

    EXPECT_EQ(2, result["Count"].asInt());
    EXPECT_EQ(std::vector<std::string>(4, "/jobs/job-1"), PolledUris());
    EXPECT_EQ("5", host_.GetOnlyCall(HostService_SubmitJob)["priority"]);
    EXPECT_TRUE(host_.GetCalls(HostService_RestApiGetWithPlugins).empty());
  }

  TEST_F(VelmoraJobTest, ASuccessWithoutContentGivesAnEmptyObject)
  {
    ScriptStatuses({"{ \"State\" : \"Success\" }"});
    // Starts with a text to show that the result is replaced and not just left as it was.
    Json::Value result = "before";
    VelmoraJob::SubmitAndWait(result, new TestJob, 0);
    EXPECT_EQ(Json::Value(Json::objectValue), result);
  }

  TEST_F(VelmoraJobTest, AFailedJobRaisesItsOwnCodeAndDescription)
  {
    ScriptStatuses({"{ \"State\" : \"Failure\", \"ErrorCode\" : 11, \"ErrorDescription\" : \"Disk gone\" }"});
    Json::Value result;
    // Caught by hand because the description has to be checked along with the code, and CodeOf
    // gives only the code.
    try
    {
      VelmoraJob::SubmitAndWait(result, new TestJob, 0);
      ADD_FAILURE() << "no failure";
    }
    catch (const Velmora::VelmoraException& e)
    {
      EXPECT_EQ(11, e.GetErrorCode());
      EXPECT_STREQ("Disk gone", e.GetDetails());
    }
    ASSERT_EQ(1u, ErrorLogs().size());
    EXPECT_NE(std::string::npos, ErrorLogs()[0].find("Disk gone"));

    // A state that is neither a success nor one of the waiting ones counts as a failure, so its
    // error code 37 is raised.
    ScriptStatuses({"{ \"State\" : \"Paused\", \"ErrorCode\" : 37 }"});
    EXPECT_EQ(37, CodeOf([&] { VelmoraJob::SubmitAndWait(result, new TestJob, 0); }));
  }

  TEST_F(VelmoraJobTest, AnUnreadableOrSelfContradictoryStatusIsAnError)
  {
    const struct
    {
      const char* status;
      VelmoraPluginErrorCode result;
      // The code expected from the wait. It is -1 when a failure gives no usable error code, 7
      // when the state cannot be read. Of the two host errors, 17 is also turned into 7, while 13
      // is passed on.
      int32_t raised;
    } cases[] = {
      // A failure must never pass for a success.
      {"{ \"State\" : \"Failure\", \"ErrorCode\" : 0 }", 0, -1},
      {"{ \"State\" : \"Failure\" }", 0, -1},
      {"{ \"State\" : \"Failure\", \"ErrorCode\" : \"11\" }", 0, -1},
      {"{ \"State\" : \"Failure\", \"ErrorCode\" : 1.5 }", 0, -1},
      {"{ \"Status\" : \"Success\" }", 0, 7},
      {"{ \"State\" : 3 }", 0, 7},
      {"[ \"State\" ]", 0, 7},
      {"", 0, 7},
      {"", 17, 7},
      {"", 13, 13},
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.status);
      // Only one status is queued, so the error has to be raised on the first poll.
      ScriptStatuses({c.status}, c.result);
      Json::Value result = "untouched";
      EXPECT_EQ(c.raised, CodeOf([&] { VelmoraJob::SubmitAndWait(result, new TestJob, 0); }));
      // A failed wait must not change the caller's result.
      EXPECT_EQ("untouched", result.asString());
    }
  }

  // ---------------------------------------------------------------------------
  // Driven by a REST POST

  TEST_F(VelmoraJobTest, AnAsynchronousRequestAnswersTheJobsIdentifierAndPath)
  {
    _VelmoraPluginRestOutput_t* output = static_cast<_VelmoraPluginRestOutput_t*>(host_.LendObject("output"));

    // Either option alone can ask for an asynchronous run. The negative priority shows that the
    // sign survives.
    for (const char* body : {"{ \"Asynchronous\" : true, \"Priority\" : 3 }",
                             "{ \"Synchronous\" : false, \"Priority\" : -3 }"})
    {
      SCOPED_TRACE(body);
      host_.ClearCalls();
      Json::Value request;
      ASSERT_TRUE(VelmoraPlugins::ReadJson(request, body));

      VelmoraJob::SubmitFromRestApiPost(output, request, new TestJob);

      EXPECT_EQ(request["Priority"].asString(), host_.GetOnlyCall(HostService_SubmitJob)["priority"]);
      // The engine numbers its jobs in order, so the count of jobs gives the latest identifier:
      // with one job it is "job-1".
      const std::string id = "job-" + std::to_string(host_.GetJobs().size());
      Json::Value expected;
      expected["ID"] = id;
      expected["Path"] = "/jobs/" + id;
      EXPECT_EQ((RecordFields{{"output", "output #1"}, {"answer", expected.toStyledString()},
                              {"answerSize", std::to_string(expected.toStyledString().size())},
                              {"mimeType", "application/json"}}),
                host_.GetOnlyCall(HostService_AnswerBuffer));
      // An asynchronous request must answer at once, without asking for the job's state.
      EXPECT_TRUE(host_.GetCalls(HostService_RestApiGet).empty());
    }
  }

  TEST_F(VelmoraJobTest, ASynchronousRequestAnswersTheJobsResult)
  {
    // A run is synchronous by default. In the last body the two options disagree, and
    // "Asynchronous" decides.
    for (const char* body : {"{}", "{ \"Synchronous\" : true }",
                             "{ \"Synchronous\" : false, \"Asynchronous\" : false }"})
    {
      SCOPED_TRACE(body);
      host_.ClearCalls();
      ScriptStatuses({"{ \"State\" : \"Success\", \"Content\" : { \"Done\" : true } }"});
      Json::Value request;
      ASSERT_TRUE(VelmoraPlugins::ReadJson(request, body));

      VelmoraJob::SubmitFromRestApiPost(nullptr, request, new TestJob);

      Json::Value expected;
      expected["Done"] = true;
      EXPECT_EQ(expected.toStyledString(), host_.GetOnlyCall(HostService_AnswerBuffer)["answer"]);
      // None of the bodies gives a priority, so the default of 0 is sent.
      EXPECT_EQ("0", host_.GetOnlyCall(HostService_SubmitJob)["priority"]);
    }
  }

  TEST_F(VelmoraJobTest, ARequestWithABadBodyDeletesTheJobAndLogsTheRefusal)
  {
    // The numbers are refused, not converted: 3.5 would lose its fraction, and 3000000000 is above
    // 2147483647, the largest signed 32-bit value.
    const struct
    {
      const char* body;
      const char* details;
    } cases[] = {
      {"[ 1 ]", "Expected a JSON object in the body"},
      {"\"text\"", "Expected a JSON object in the body"},
      {"{ \"Synchronous\" : \"true\" }", "Option \"Synchronous\" must be Boolean"},
      {"{ \"Asynchronous\" : 1 }", "Option \"Asynchronous\" must be Boolean"},
      {"{ \"Priority\" : \"3\" }", "Option \"Priority\" must be an integer"},
      {"{ \"Priority\" : 3.5 }", "Option \"Priority\" must be an integer"},
      {"{ \"Priority\" : 3000000000 }", "Option \"Priority\" must be an integer"},
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.body);
      HostDouble::Instance().ClearCalls();
      Json::Value request;
      // Every body is valid JSON, so the refusal comes from the checks of the request and not from
      // the parser.
      ASSERT_TRUE(VelmoraPlugins::ReadJson(request, c.body));

      try
      {
        VelmoraJob::SubmitFromRestApiPost(nullptr, request, new TestJob);
        ADD_FAILURE() << "no refusal";
      }
      catch (const Velmora::VelmoraException& e)
      {
        EXPECT_EQ(15, e.GetErrorCode());
        EXPECT_STREQ(c.details, e.GetDetails());
      }

      // The job was handed over with the call, so it must be deleted even though the options were
      // refused before it was used.
      EXPECT_EQ(0, TestJob::live.load());
      ASSERT_EQ(1u, ErrorLogs().size());
      EXPECT_NE(std::string::npos, ErrorLogs()[0].find(c.details));
    }

    // No case reached the host, not even to create a job: the whole body is checked first.
    EXPECT_TRUE(host_.GetCalls().empty());
  }
}
