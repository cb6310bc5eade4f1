// Parts of the host interface tested inside this process, against the host
// double: the translation of exceptions into host results, the pool's lock,
// the answer buffer, and the ownership of the back-end at registration.

#include "Framework/Plugins/CallbackExceptions.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3ConnectionsLock.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "Sdk/DatabaseBackendV3.h"
#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace
{
  using OdbcIndexTests::HostDouble;
  using VelmoraDatabases::DatabaseBackendAdapterV3;
  using VelmoraDatabases::TranslateCurrentException;

  // How long a thread must stay blocked before a test takes it as waiting. Each such check uses
  // the full 200 ms when it passes, so the three in the lock test take at least 600 ms.
  const std::chrono::milliseconds SETTLE(200);

  // Gives 0 when the action completes and otherwise the code of its VelmoraException. Exceptions
  // of other types are not translated; they leave this function and fail the test.
  template <typename Action>
  int32_t CodeOf(Action action)
  {
    try
    {
      action();
      return 0;
    }
    catch (const Velmora::VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }

  // TranslateCurrentException receives no exception, only the context: it works on the one being
  // handled, so it has to be called from inside a catch block. The 0 for a thrower that raises
  // nothing matches no row of the table below.
  int32_t Translate(const std::function<void()>& thrower, _VelmoraPluginContext_t* context)
  {
    try
    {
      thrower();
    }
    catch (...)
    {
      return TranslateCurrentException(context);
    }
    return 0;
  }


  TEST(CallbackExceptionsTest, EveryExceptionBecomesAHostResult)
  {
    HostDouble& host = HostDouble::Instance();
    _VelmoraPluginContext_t* context = host.GetContext();

    // Codes pass through as they are, 42 and 36 here, except 0, which becomes -1. Exceptions
    // without a code all give 31. Only std::runtime_error gets its text into the log:
    // std::logic_error is not derived from it, so "bad" is dropped for the same general line as a
    // thrown integer.
    const struct
    {
      const char* name;
      std::function<void()> thrower;
      int32_t result;
      const char* error;   // logged through the host, or null
    } rows[] = {
      {"code 0 is never success", [] { throw Velmora::VelmoraException(Velmora::ErrorCode_Success); }, -1, nullptr},
      {"a conflict", [] { throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseCannotSerialize); }, 42, nullptr},
      {"unavailable", [] { throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable); }, 36, nullptr},
      {"runtime error", [] { throw std::runtime_error("broken"); }, 31, "Exception in database back-end: broken"},
      {"logic error", [] { throw std::logic_error("bad"); }, 31, "Native exception"},
      {"anything", [] { throw 7; }, 31, "Native exception"},
    };

    for (const auto& row : rows)
    {
      SCOPED_TRACE(row.name);
      // Each row must see its own error lines only, as the comparison below is with the complete
      // list.
      host.ClearCalls();
      EXPECT_EQ(row.result, Translate(row.thrower, context));
      const std::vector<std::string> errors = host.GetLogTexts(HostService_LogError);
      if (row.error == nullptr)
      {
        EXPECT_TRUE(errors.empty());
      }
      else
      {
        EXPECT_EQ(std::vector<std::string>{row.error}, errors);
      }
    }

    // Without a host to tell, the code still comes back.
    EXPECT_EQ(31, Translate([] { throw std::runtime_error("nobody hears"); }, nullptr));
  }


  // ---------------------------------------------------------------------------

  TEST(ConnectionsLockTest, EitherSideMayBeReleasedByAnotherThread)
  {
    DatabaseBackendAdapterV3::ConnectionsLock lock;

    // Two threads each take a shared hold and end without giving it back. A standard shared mutex
    // requires the release from the thread that locked it; this lock has to accept it from
    // another. Joining makes sure that both holds are in place before the exclusive side tries.
    std::thread([&] { lock.lock_shared(); }).join();
    std::thread([&] { lock.lock_shared(); }).join();

    // The async policy forces a thread of its own. A deferred call would not start until get(),
    // and wait_for would not report a timeout.
    auto exclusive = std::async(std::launch::async, [&] { lock.lock(); });
    EXPECT_EQ(std::future_status::timeout, exclusive.wait_for(SETTLE));

    // A waiting exclusive side stops new shared holders.
    std::atomic<bool> lateReader(false);
    // Started only after the exclusive side was seen waiting, since the order of arrival is what
    // is tested here.
    auto reader = std::async(std::launch::async, [&] { lock.lock_shared(); lateReader = true; });
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(SETTLE));

    // The holds go from 2 to 1, which must not let the exclusive side in; the next release brings
    // them to 0 and does. Both releases come from a thread that took neither hold.
    lock.unlock_shared();
    EXPECT_EQ(std::future_status::timeout, exclusive.wait_for(SETTLE));
    lock.unlock_shared();
    // Returns once the exclusive side has the lock. The late reader must still be outside at that
    // point, which the next line checks.
    exclusive.get();
    EXPECT_FALSE(lateReader);

    std::thread([&] { lock.unlock(); }).join();
    reader.get();
    EXPECT_TRUE(lateReader);
    // Gives back the hold that the reader's thread took, so the lock is free when it is destroyed.
    lock.unlock_shared();
  }


  // ---------------------------------------------------------------------------

  TEST(AnswerBufferTest, OneKindPerCallbackAndEventsBesideIt)
  {
    DatabaseBackendAdapterV3::Output output;
    // Starts at 99 so that the 0 read from an empty buffer is known to have been written by the
    // call.
    uint32_t count = 99;

    EXPECT_EQ(0, output.ReadAnswersCount(count));
    EXPECT_EQ(0u, count);

    // The first answer fixes the kind for this callback. The change that follows is refused by an
    // exception and must leave the attachment as it was.
    output.AnswerAttachment("uuid", 1, 10, "h1", 2, 5, "h2");
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls,
              CodeOf([&] { output.AnswerChange(1, 2, VelmoraPluginResourceType_Study, "S", "date"); }));
    // Events go to a list of their own, so they are accepted although the buffer already holds
    // attachments, and they do not add to the answer count, which stays 1.
    output.SignalDeletedResource("P", VelmoraPluginResourceType_Patient);
    output.SignalRemainingAncestor("Q", VelmoraPluginResourceType_Study);

    EXPECT_EQ(0, output.ReadAnswersCount(count));
    EXPECT_EQ(1u, count);
    VelmoraPluginChange change;
    // Asking for another kind than the one stored gives code 3, even though index 0 exists for
    // attachments.
    EXPECT_EQ(3, output.ReadAnswerChange(change, 0));
    VelmoraPluginAttachment attachment;
    ASSERT_EQ(0, output.ReadAnswerAttachment(attachment, 0));
    EXPECT_STREQ("uuid", attachment.uuid);
    EXPECT_EQ(10u, attachment.uncompressedSize);
    EXPECT_STREQ("h2", attachment.compressedHash);

    EXPECT_EQ(0, output.ReadEventsCount(count));
    EXPECT_EQ(2u, count);
    VelmoraPluginDatabaseEvent event;
    // Index 1 is the second signal sent: events keep their order. With two events, index 2 is the
    // first one out of range and gives 3.
    ASSERT_EQ(0, output.ReadEvent(event, 1));
    EXPECT_EQ(VelmoraPluginDatabaseEventType_RemainingAncestor, event.type);
    EXPECT_EQ(VelmoraPluginResourceType_Study, event.resource.level);
    EXPECT_STREQ("Q", event.resource.publicId);
    EXPECT_EQ(3, output.ReadEvent(event, 2));

    // Clear empties answers and events and also forgets the kind. Without that, the AnswerString
    // below would be refused as a second kind after the attachment.
    output.Clear();
    EXPECT_EQ(0, output.ReadAnswersCount(count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0, output.ReadEventsCount(count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(3, output.ReadAnswerAttachment(attachment, 0));

    // One single text per callback.
    output.AnswerString("first");
    // The refused second text must not replace the first, which is read back below, and must not
    // be added at index 1.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, CodeOf([&] { output.AnswerString("second"); }));
    const char* text = nullptr;
    EXPECT_EQ(0, output.ReadAnswerString(text, 0));
    EXPECT_STREQ("first", text);
    EXPECT_EQ(3, output.ReadAnswerString(text, 1));

    // A kind of the older interface is not counted, and cannot be cleared.
    output.Clear();
    // Sets the kind directly, as no answer method of this buffer is used to reach it. The count
    // then fails with -1 and leaves the caller's variable alone, hence the 99 that is still there.
    output.SetupAnswerType(_VelmoraPluginDatabaseAnswerType_DeletedResource);
    count = 99;
    EXPECT_EQ(-1, output.ReadAnswersCount(count));
    EXPECT_EQ(99u, count);
    EXPECT_EQ(Velmora::ErrorCode_InternalError, CodeOf([&] { output.Clear(); }));
  }


  // ---------------------------------------------------------------------------
  // Registration owns the back-end from its first line.

  class TrackedIndex : public VelmoraDatabases::OdbcIndex
  {
  private:
    bool& destroyed_;

  public:
    // The path lies in a folder that does not exist, where SQLite cannot create a file. A
    // registration that succeeds with this back-end therefore did not depend on opening the
    // database.
    TrackedIndex(_VelmoraPluginContext_t* context, bool& destroyed) :
      OdbcIndex(context, "Driver={SQLite3};Database=/nonexistent-folder/never-opened.db;"),
      destroyed_(destroyed)
    {
      destroyed_ = false;
    }

    ~TrackedIndex()
    {
      destroyed_ = true;
    }
  };


  class RegistrationTest : public ::testing::Test
  {
  protected:
    DatabaseBackendTableV3 table_;
    // Not null means that the plug-in's database object is still alive and has to be destructed
    // through table_. A test that destructs it must set this back to null, or TearDown would do so
    // a second time.
    void* database_ = nullptr;

    void SetUp() override
    {
      HostDouble::Instance().InstallForLogging();
      // The reported version decides which interface Register uses: "mainline" leads to the one
      // with several connections, handled by the service that AcceptRegistration answers.
      HostDouble::Instance().SetHostVersion("mainline");
      std::memset(&table_, 0, sizeof(table_));
    }

    void TearDown() override
    {
      // The handler captures this fixture and must not stay in the shared host double. The version
      // is set back as well, since a test may have changed it. A database left by the test is
      // destructed last, which also ends the registration so that the next test can make its own.
      HostDouble::Instance().SetServiceHandler(HostService_RegisterDatabaseBackendV3, nullptr);
      HostDouble::Instance().SetHostVersion("mainline");
      if (database_ != nullptr)
      {
        EXPECT_EQ(0, table_.destructDatabase(database_));
      }
    }

    // The host accepts, keeping the table and the database pointer.
    void AcceptRegistration()
    {
      HostDouble::Instance().SetServiceHandler(HostService_RegisterDatabaseBackendV3, [this](const void* params)
      {
        const RegisterDatabaseBackendV3Params* p = static_cast<const RegisterDatabaseBackendV3Params*>(params);
        // The table is copied, so later calls through it do not depend on how long the plug-in
        // keeps its parameters. The database is kept as the plug-in's own pointer and handed back
        // to it in each call.
        std::memcpy(&table_, p->backend, sizeof(table_));
        database_ = p->database;
        return VelmoraPluginErrorCode_Success;
      });
    }

    // The back-end belongs to the registration from this call on, so callers pass a fresh "new"
    // and never delete it, whatever code comes back.
    static int32_t Register(VelmoraDatabases::IndexBackend* backend, size_t connections)
    {
      return CodeOf([&] { VelmoraDatabases::IndexBackend::Register(backend, connections, 3); });
    }
  };


  // Goes through the refusals in turn with one shared flag. Each TrackedIndex sets it to false
  // when constructed, so every true read afterwards proves the destruction of that particular
  // back-end.
  TEST_F(RegistrationTest, RefusalsDestroyTheBackEnd)
  {
    _VelmoraPluginContext_t* context = HostDouble::Instance().GetContext();
    bool destroyed = false;

    EXPECT_EQ(Velmora::ErrorCode_NullPointer, Register(nullptr, 1));

    // The host double does not know the registration service.
    EXPECT_EQ(Velmora::ErrorCode_InternalError, Register(new TrackedIndex(context, destroyed), 1));
    EXPECT_TRUE(destroyed);

    AcceptRegistration();
    // The host would accept at this point, so the refusal comes from the count of 0 connections.
    // database_ staying null shows that the host was not given a database.
    EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, Register(new TrackedIndex(context, destroyed), 0));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, database_);

    // An older host: the single-connection interface, which the host double
    // does not know either.
    HostDouble::Instance().SetHostVersion("1.9.1");
    EXPECT_EQ(Velmora::ErrorCode_InternalError, Register(new TrackedIndex(context, destroyed), 1));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, database_);
  }


  TEST_F(RegistrationTest, SecondRegistrationIsRefusedAndTheFirstStays)
  {
    _VelmoraPluginContext_t* context = HostDouble::Instance().GetContext();
    AcceptRegistration();

    bool firstDestroyed = false;
    ASSERT_EQ(0, Register(new TrackedIndex(context, firstDestroyed), 2));
    ASSERT_NE(nullptr, database_);
    // Kept for comparison: if the second registration reached the host, the handler would
    // overwrite database_ with another pointer.
    void* first = database_;

    bool secondDestroyed = false;
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, Register(new TrackedIndex(context, secondDestroyed), 2));
    EXPECT_TRUE(secondDestroyed);
    EXPECT_FALSE(firstDestroyed);
    EXPECT_EQ(first, database_);

    // Never opened: nothing to close, nothing to borrow.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, table_.close(database_));
    EXPECT_EQ(0, table_.destructDatabase(database_));
    // Tells TearDown that nothing is left to destruct.
    database_ = nullptr;
    EXPECT_TRUE(firstDestroyed);

    // Once destroyed, a new registration is accepted again.
    bool thirdDestroyed = false;
    // Destructing the first database has to free the single place for a registration; otherwise
    // this one would fail with BadSequenceOfCalls, as the second did.
    ASSERT_EQ(0, Register(new TrackedIndex(context, thirdDestroyed), 1));
    ASSERT_NE(nullptr, database_);
    EXPECT_EQ(0, table_.destructDatabase(database_));
    database_ = nullptr;
    EXPECT_TRUE(thirdDestroyed);
  }
}
