// The request-handling trampolines and the metrics timer.

#include "Sdk/IChunkedRequestReader.h"
#include "Sdk/IStorageCommitmentScpHandler.h"
#include "Sdk/MetricsTimer.h"
#include "Sdk/RestTrampolines.h"
#include "Tests/Sdk/SdkTest.h"

#include <boost/lexical_cast.hpp>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
  using namespace OdbcIndexTests;
  using namespace VelmoraPlugins;

  // Writes what it receives, and its own deletion, into variables of the test. They are held by
  // reference so that the test can still read them once the reader is gone, and they must outlive
  // it.
  class RecordingReader : public IChunkedRequestReader
  {
  public:
    RecordingReader(std::string& received, bool& deleted) :
      received_(received),
      deleted_(deleted)
    {
    }

    ~RecordingReader() override
    {
      deleted_ = true;
    }

    // When set, it is called before anything is recorded, so a call that throws leaves no trace in
    // the received text.
    std::function<void()> fail;

    void AddChunk(const void* data, size_t size) override
    {
      if (fail)
      {
        fail();
      }
      received_.append(static_cast<const char*>(data), size);
    }

    void Execute(_VelmoraPluginRestOutput_t* output) override
    {
      if (fail)
      {
        fail();
      }
      received_ += (output == nullptr ? "|executed" : "|executed with output");
    }

  private:
    std::string& received_;
    bool& deleted_;
  };

  // The host sees a reader as an opaque pointer. Taking the interface type as parameter converts
  // the RecordingReader to its base first, so the address passed on is that of the interface.
  _VelmoraPluginServerChunkedRequestReader_t* AsHostReader(IChunkedRequestReader* reader)
  {
    return reinterpret_cast<_VelmoraPluginServerChunkedRequestReader_t*>(reader);
  }

  // What to throw and the code the reader trampolines must return for it. A VelmoraException keeps
  // its own code, both kinds of failed conversion give 15, and the rest give 1, even a thrown int
  // that is no std::exception.
  const struct
  {
    const char* name;
    std::function<void()> fail;
    VelmoraPluginErrorCode code;
  } FAILURES[] = {
    {"a coded exception", [] { throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem); }, 7},
    {"a failed conversion", [] { boost::lexical_cast<int>("twelve"); }, 15},
    {"a failed standard conversion", [] { (void) std::stoi("twelve"); }, 15},
    {"a standard exception", [] { throw std::runtime_error("lost"); }, 1},
    {"anything", [] { throw 42; }, 1},
  };

  TEST(Trampolines, TheChunkedReaderReceivesItsChunksAndIsDeletedOnce)
  {
    std::string received;
    bool deleted = false;
    // Created with new because the Finalize trampoline deletes it; the test must not do so as
    // well.
    RecordingReader* reader = new RecordingReader(received, deleted);
    _VelmoraPluginServerChunkedRequestReader_t* hostReader = AsHostReader(reader);

    EXPECT_EQ(0, Internals::ChunkedRequestReaderAddChunk(hostReader, "ab", 2));
    EXPECT_EQ(0, Internals::ChunkedRequestReaderAddChunk(hostReader, "c\0", 2));
    // Lends its address as a non-null output. The reader compares it with null and does not read
    // through it.
    int output;
    EXPECT_EQ(0, Internals::ChunkedRequestReaderExecute(hostReader, reinterpret_cast<_VelmoraPluginRestOutput_t*>(&output)));
    // "abc" and the NUL make 4 characters and the executed text 21, hence 25. The NUL shows that
    // chunks are appended by size.
    EXPECT_EQ(std::string("abc\0|executed with output", 25), received);

    Internals::ChunkedRequestReaderFinalize(hostReader);
    EXPECT_TRUE(deleted);

    // Finalizing a null reader is harmless, while adding a chunk to one or executing it gives -1.
    Internals::ChunkedRequestReaderFinalize(nullptr);
    EXPECT_EQ(-1, Internals::ChunkedRequestReaderAddChunk(nullptr, "ab", 2));
    EXPECT_EQ(-1, Internals::ChunkedRequestReaderExecute(nullptr, nullptr));
  }

  TEST(Trampolines, NoExceptionOfTheReaderReachesTheHost)
  {
    std::string received;
    bool deleted = false;
    // Lives on the stack, so it must not be passed to the Finalize trampoline, which would delete
    // it.
    RecordingReader reader(received, deleted);

    for (const auto& failure : FAILURES)
    {
      SCOPED_TRACE(failure.name);
      reader.fail = failure.fail;
      EXPECT_EQ(failure.code, Internals::ChunkedRequestReaderAddChunk(AsHostReader(&reader), "x", 1));
      EXPECT_EQ(failure.code, Internals::ChunkedRequestReaderExecute(AsHostReader(&reader), nullptr));
    }
    // Still empty, since each failure struck before the reader could append.
    EXPECT_EQ("", received);
  }

  TEST(Trampolines, NullCallbacksDoNothing)
  {
    Internals::NullRestCallback(nullptr, "/a", nullptr);
    EXPECT_EQ(0, Internals::NullChunkedRestCallback("/a", nullptr));
  }

  class CommitmentHandler : public IStorageCommitmentScpHandler
  {
  public:
    explicit CommitmentHandler(bool& deleted) :
      deleted_(deleted)
    {
    }

    ~CommitmentHandler() override
    {
      deleted_ = true;
    }

    std::function<void()> fail;
    std::string asked;

    VelmoraPluginStorageCommitmentFailureReason Lookup(const std::string& sopClassUid,
                                                       const std::string& sopInstanceUid) override
    {
      if (fail)
      {
        fail();
      }
      asked = sopClassUid + " " + sopInstanceUid;
      // A fixed answer, different from the 0 the test starts with, so that storing it can be seen.
      return 3;
    }

  private:
    bool& deleted_;
  };

  TEST(Trampolines, TheStorageCommitmentLookupStoresTheHandlersAnswer)
  {
    bool deleted = false;
    CommitmentHandler* handler = new CommitmentHandler(deleted);

    VelmoraPluginStorageCommitmentFailureReason reason = 0;
    EXPECT_EQ(0, IStorageCommitmentScpHandler::Lookup(&reason, handler, "1.2.3", "4.5.6"));
    EXPECT_EQ(3, reason);
    EXPECT_EQ("1.2.3 4.5.6", handler->asked);

    // Like the readers' trampolines, nothing to call is an internal error.
    reason = 9;
    // Each of these calls lacks something the lookup needs. The 9 set just before is a value the
    // handler does not return, so finding it again shows that nothing was written.
    EXPECT_EQ(-1, IStorageCommitmentScpHandler::Lookup(&reason, nullptr, "1.2.3", "4.5.6"));
    EXPECT_EQ(-1, IStorageCommitmentScpHandler::Lookup(nullptr, handler, "1.2.3", "4.5.6"));
    EXPECT_EQ(-1, IStorageCommitmentScpHandler::Lookup(&reason, handler, nullptr, "4.5.6"));
    EXPECT_EQ(9, reason);

    for (const auto& failure : FAILURES)
    {
      SCOPED_TRACE(failure.name);
      handler->fail = failure.fail;
      // Only the readers tell a failed conversion apart.
      EXPECT_EQ(failure.code == 15 ? 1 : failure.code,
                IStorageCommitmentScpHandler::Lookup(&reason, handler, "1.2.3", "4.5.6"));
      // When the handler throws, the reason is left alone; the caller must go by the returned
      // code.
      EXPECT_EQ(9, reason);
    }

    // Deletes the handler through its interface, which ends the test's use of the pointer. A null
    // handler is accepted.
    IStorageCommitmentScpHandler::Destructor(handler);
    EXPECT_TRUE(deleted);
    IStorageCommitmentScpHandler::Destructor(nullptr);
  }

  // ---------------------------------------------------------------------------
  // Metrics timer

  class MetricsTimerTest : public SdkTest
  {
  };

  TEST_F(MetricsTimerTest, TheDurationIsReportedInWholeMillisecondsOnDestruction)
  {
    {
      MetricsTimer timer("index.lookup");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Nothing is sent while the timer lives; the single report comes when the scope ends.
      EXPECT_TRUE(host_.GetCalls().empty());
    }

    RecordFields record = host_.GetOnlyCall(HostService_SetMetricsValue);
    EXPECT_EQ("index.lookup", record["name"]);
    EXPECT_EQ("1", record["type"]);
    const double value = std::stod(record["value"]);
    // There is no upper limit, because a sleep may last longer than asked on a busy machine.
    EXPECT_GE(value, 20.0);
    // The cast to long drops any fraction, so the two are equal just when the value is whole: 20.4
    // would become 20 and fail.
    EXPECT_EQ(value, static_cast<double>(static_cast<long>(value)));
  }

  TEST_F(MetricsTimerTest, TheHostsRefusalIsIgnored)
  {
    host_.ScriptResult(HostService_SetMetricsValue, 11);
    // The report is sent from the destructor, where an escaping exception would normally end the
    // process, so the refusal has to be swallowed there. The null name is recorded as an empty
    // text.
    EXPECT_NO_THROW({ MetricsTimer timer(nullptr); });
    EXPECT_EQ("", host_.GetOnlyCall(HostService_SetMetricsValue)["name"]);
  }
}
