// The connection pool of the version-3 adapter through the stand-in host:
// host threads against pool sizes, hand-over of a returned connection, close
// waiting for live transactions, transactions that move between threads or
// are dropped by the host, a failed open, and refused null arguments.

#include "Tests/Plugin/PluginHostTest.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    // Short names for the two transaction types used throughout the suites below.
    const VelmoraPluginDatabaseTransactionType READ_ONLY = VelmoraPluginDatabaseTransactionType_ReadOnly;
    const VelmoraPluginDatabaseTransactionType READ_WRITE = VelmoraPluginDatabaseTransactionType_ReadWrite;

    // Long enough for a thread that is going to block to be blocked.
    const std::chrono::milliseconds SETTLE(300);

    // Works on its own copy of the section, so the caller's value is unchanged and calls can be
    // nested. The number is the size of the connection pool.
    Json::Value WithConnections(Json::Value section, unsigned int connections)
    {
      section["IndexConnectionsCount"] = connections;
      return section;
    }

    // The highest value a counter reached.
    class LiveCounter
    {
    private:
      // live_ counts the transactions running now and highest_ keeps the peak. Both are atomic
      // because all worker threads update them without a lock.
      std::atomic<int> live_{0};
      std::atomic<int> highest_{0};

    public:
      void Enter()
      {
        // The value is taken from the increment itself. Reading live_ again afterwards could miss
        // a peak, if another thread had left in between.
        const int now = ++live_;
        int highest = highest_.load();
        // Raises the peak unless another thread has already raised it further. A failed exchange
        // reloads highest: if this thread holds 2 while another has just stored 3, the next
        // comparison is 2 > 3 and the loop ends without lowering the peak.
        while (now > highest && !highest_.compare_exchange_weak(highest, now))
        {
        }
      }

      // Lowers the current count and leaves the peak alone. Each call must pair with one Enter,
      // otherwise later peaks come out too high.
      void Leave()
      {
        live_--;
      }

      int GetHighest() const
      {
        return highest_.load();
      }
    };
  }


  // ---------------------------------------------------------------------------
  // Host threads against pool sizes

  class PluginPoolSizeTest : public ::testing::TestWithParam<std::tuple<DatabaseKind, unsigned int, unsigned int>>
  {
  };


  // The parameter is a tuple and not a plain database kind, so the fixture of the other suites
  // does not fit. The test creates the database and the host itself and follows the required
  // order: configuration, Initialize, Open, transactions, Close.
  TEST_P(PluginPoolSizeTest, NeverLendsMoreThanThePoolAndClosesCleanly)
  {
    const DatabaseKind kind = std::get<0>(GetParam());
    const unsigned int connections = std::get<1>(GetParam());
    const unsigned int threads = std::get<2>(GetParam());
    // With 32 threads this makes 256 transactions, far more than the pool of one, two or four
    // connections can hold at once.
    const unsigned int transactionsPerThread = 8;

    ODBC_INDEX_REQUIRE_DATABASE(kind);
    ScratchDatabase scratch(kind);
    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    host.SetConfiguration(MakeConfiguration(WithConnections(MakeOdbcSection(scratch.GetConnectionString()), connections)));
    ASSERT_EQ(0, host.Initialize()) << host.GetAllLogText();
    StandInDatabaseV3& database = host.GetDatabaseV3();
    ASSERT_EQ(0, database.Open()) << host.GetAllLogText();

    LiveCounter counter;
    std::atomic<unsigned int> failures(0);
    std::vector<std::thread> workers;
    for (unsigned int i = 0; i < threads; i++)
    {
      workers.emplace_back([&]
      {
        for (unsigned int j = 0; j < transactionsPerThread; j++)
        {
          // The body runs once the transaction has started, so a connection is already lent when
          // the counter goes up. It is counted down before the connection goes back. The counter
          // can thus stay below the true number of lent connections, but not exceed it.
          const int32_t code = database.RunTransaction(READ_ONLY, [&](StandInTransactionV3& transaction)
          {
            counter.Enter();
            uint64_t count = 0;
            const int32_t result = transaction.GetResourcesCount(count, VelmoraPluginResourceType_Patient);
            // Holds the connection for a moment so that the transactions of several threads
            // overlap. Without it they could finish one after the other and put no pressure on the
            // pool.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            counter.Leave();
            return result;
          });
          if (code != 0)
          {
            // Workers just count their failures. The check is made once, after all of them have
            // ended.
            failures++;
          }
        }
      });
    }
    // All workers must have ended before the counters are read and the database is closed, since
    // they hold references to local variables of this test.
    for (std::thread& worker : workers)
    {
      worker.join();
    }

    EXPECT_EQ(0u, failures.load()) << host.GetAllLogText();
    // The upper bound is the point of the test. The lower one merely shows that a body ran: a full
    // pool is not demanded, because the scheduler does not promise that the threads overlap.
    EXPECT_LE(counter.GetHighest(), static_cast<int>(connections));
    EXPECT_GE(counter.GetHighest(), 1);
    // Kept in the test report for information; no check depends on it.
    RecordProperty("HighestLiveTransactions", counter.GetHighest());

    EXPECT_EQ(0, database.Close());
    EXPECT_EQ(0, database.DestructDatabase());
  }


  // Nine combinations for each database kind. They include one thread on four connections, where
  // nobody waits, and 32 threads on one connection, where nearly everybody does.
  INSTANTIATE_TEST_SUITE_P(
    Databases, PluginPoolSizeTest,
    ::testing::Combine(::testing::ValuesIn(AllDatabaseKinds()), ::testing::Values(1u, 2u, 4u),
                       ::testing::Values(1u, 8u, 32u)),
    [](const ::testing::TestParamInfo<std::tuple<DatabaseKind, unsigned int, unsigned int>>& info)
    {
      // Yields the kind followed by, for example, "_2Connections_8Threads". GoogleTest needs
      // unique names made of letters, digits and underscores, so the parts are joined with
      // underscores.
      return std::string(ToString(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param)) +
             "Connections_" + std::to_string(std::get<2>(info.param)) + "Threads";
    });


  // ---------------------------------------------------------------------------
  // One database of each kind, two connections

  class PluginPoolTest : public PluginHostTest
  {
  protected:
    // Hides the member of the same name in the base class, which is the scratch database. That one
    // is still reached through Database(), while Index() answers this one.
    StandInDatabaseV3* database_ = nullptr;

    virtual void SetUp() override
    {
      PluginHostTest::SetUp();
      // A skip or a fatal failure inside the base SetUp ends that function but not this one.
      // Without this test the code would go on with a host that may not exist.
      if (IsSkipped() || HasFatalFailure())
      {
        return;
      }
      // Two connections let a test keep one busy and use the other, or empty the pool with two
      // transactions.
      database_ = &RegisterAndOpen(WithConnections(OdbcSection(), 2));
    }

    StandInDatabaseV3& Index()
    {
      return *database_;
    }

    // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
    // returns one. A failed start is reported here, and the caller goes on with whatever pointer
    // it got.
    std::unique_ptr<StandInTransactionV3> Start(VelmoraPluginDatabaseTransactionType type)
    {
      std::unique_ptr<StandInTransactionV3> transaction;
      EXPECT_EQ(0, Index().StartTransaction(transaction, type)) << Host().GetAllLogText();
      return transaction;
    }

    // Reads in a transaction of its own, so it finds committed values. It needs a free connection:
    // a test that holds both must give one back before calling it.
    std::optional<std::string> ReadProperty(int32_t property)
    {
      std::optional<std::string> value;
      EXPECT_EQ(0, Index().RunTransaction(READ_ONLY, [&](StandInTransactionV3& t)
      {
        return t.LookupGlobalProperty(value, "", property);
      }));
      return value;
    }
  };


  TEST_P(PluginPoolTest, BlockedBorrowerGetsTheConnectionThatComesBack)
  {
    // These two transactions take both connections and leave the pool empty. The second is kept
    // until the end of the test, so the connection the third one receives can only be that of the
    // first.
    std::unique_ptr<StandInTransactionV3> first = Start(READ_ONLY);
    std::unique_ptr<StandInTransactionV3> second = Start(READ_ONLY);

    std::atomic<bool> returned(false);
    std::chrono::steady_clock::time_point returnedAt;
    // The launch policy forces a real thread. A deferred task would not run until get(), and
    // wait_for would then answer deferred instead of timeout.
    auto third = std::async(std::launch::async, [&]
    {
      std::unique_ptr<StandInTransactionV3> transaction;
      // Expected to block here until a connection comes back. The time and the flag are read right
      // after it, before anything else can delay them.
      const int32_t code = Index().StartTransaction(transaction, READ_ONLY);
      const auto startedAt = std::chrono::steady_clock::now();
      const bool afterReturn = returned.load();
      if (code == 0)
      {
        transaction->Commit();
        transaction->DestructTransaction();
      }
      return std::make_tuple(code, afterReturn, startedAt);
    });

    // A timeout means that the third start is still waiting, as it should with an empty pool.
    EXPECT_EQ(std::future_status::timeout, third.wait_for(SETTLE));

    returnedAt = std::chrono::steady_clock::now();
    // Set before the commit and not after the return: the waiting thread can wake up as soon as
    // the connection is back, and would read false if the flag were set later.
    returned = true;
    EXPECT_EQ(0, first->Commit());
    EXPECT_EQ(0, first->DestructTransaction());

    const auto outcome = third.get();
    EXPECT_EQ(0, std::get<0>(outcome));
    EXPECT_TRUE(std::get<1>(outcome));
    // The interval begins before the commit, so it includes the commit as well as the hand-over.
    // It is reported and not checked, as timings vary between machines.
    RecordProperty("HandOverMicroseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::get<2>(outcome) - returnedAt).count()));

    EXPECT_EQ(0, second->Commit());
  }


  TEST_P(PluginPoolTest, CloseWaitsForTheLiveTransaction)
  {
    std::unique_ptr<StandInTransactionV3> live = Start(READ_WRITE);
    ASSERT_EQ(0, live->SetGlobalProperty("", 2000, "live"));

    // Close has to run on another thread: it blocks until the live transaction ends, and this
    // thread is the one that ends it.
    auto close = std::async(std::launch::async, [&] { return Index().Close(); });
    EXPECT_EQ(std::future_status::timeout, close.wait_for(SETTLE));

    // Until this point the close is held up. Committing and destroying the transaction lets it
    // finish, and get() then delivers its code.
    EXPECT_EQ(0, live->Commit());
    EXPECT_EQ(0, live->DestructTransaction());
    EXPECT_EQ(0, close.get());

    // Closed connections reopen on first use; a second open is refused.
    EXPECT_EQ(std::optional<std::string>("live"), ReadProperty(2000));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, Index().Open());
  }


  TEST_P(PluginPoolTest, TransactionMayMoveBetweenThreads)
  {
    std::unique_ptr<StandInTransactionV3> transaction;
    // Each thread is joined before the next one starts, so the transaction changes threads but is
    // not used by two at once. The joins also make the pointer written here visible to the others.
    std::thread([&] { EXPECT_EQ(0, Index().StartTransaction(transaction, READ_WRITE)); }).join();
    // Stops the test here if the start failed, because the threads below dereference the pointer.
    ASSERT_NE(nullptr, transaction.get());
    std::thread([&] { EXPECT_EQ(0, transaction->SetGlobalProperty("", 2001, "moved")); }).join();
    std::thread([&]
    {
      // The connection goes back to the pool from a thread other than the one that borrowed it.
      EXPECT_EQ(0, transaction->Commit());
      EXPECT_EQ(0, transaction->DestructTransaction());
    }).join();

    EXPECT_EQ(std::optional<std::string>("moved"), ReadProperty(2001));

    // The lock taken on the first thread was released on the last one.
    EXPECT_EQ(0, Index().Close());
  }


  TEST_P(PluginPoolTest, DroppedTransactionIsRolledBackBeforeItsConnectionReturns)
  {
    // Three rounds on two connections: if a dropped transaction kept its connection, the third
    // start would find the pool empty and wait.
    for (int round = 0; round < 3; round++)
    {
      std::unique_ptr<StandInTransactionV3> dropped = Start(READ_WRITE);
      ASSERT_EQ(0, dropped->SetGlobalProperty("", 2002, "never committed"));
      EXPECT_EQ(0, dropped->DestructTransaction());   // no commit, no rollback
    }

    // One line for each round. CountLogLines compares the whole text, so a change of wording in
    // the plug-in has to be repeated here.
    EXPECT_EQ(3u, CountLogLines(Host(), 2,
                                "The Velmora core has destroyed a transaction that was neither committed "
                                "nor rolled back: it has been rolled back"));

    // Both connections start transactions again, and nothing was kept. (The
    // second reads only: on SQLite a writer waits at its start for the other
    // one, which this thread would commit only afterwards.)
    std::unique_ptr<StandInTransactionV3> a = Start(READ_WRITE);
    std::unique_ptr<StandInTransactionV3> b = Start(READ_ONLY);
    std::optional<std::string> value;
    EXPECT_EQ(0, a->LookupGlobalProperty(value, "", 2002));
    // The value was written three times and never committed, so nothing may be found. Finding it
    // would mean that a connection came back with its old transaction still open.
    EXPECT_EQ(std::nullopt, value);
    EXPECT_EQ(0, a->SetGlobalProperty("", 2002, "committed"));
    EXPECT_EQ(0, a->Commit());
    EXPECT_EQ(0, b->Commit());
    // Both connections are lent out, and ReadProperty has to borrow one of them. The two wrappers
    // are therefore released first.
    a.reset();
    b.reset();
    EXPECT_EQ(std::optional<std::string>("committed"), ReadProperty(2002));
  }


  INSTANTIATE_TEST_SUITE_P(Databases, PluginPoolTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());


  // ---------------------------------------------------------------------------
  // Before a successful open

  class PluginOpenTest : public PluginHostTest
  {
  };


  TEST_P(PluginOpenTest, FailedOpenLeavesNothingAndCanBeTriedAgain)
  {
    // The host expects another schema: the first connection's configuration fails.
    Host().SetExpectedSchemaVersion(5);
    // Registers the database without opening it, so that the calls below meet a pool that does not
    // exist yet.
    StandInDatabaseV3& database = Register(WithConnections(OdbcSection(), 3));

    // Nothing to borrow yet: refused at once rather than waiting forever.
    std::unique_ptr<StandInTransactionV3> transaction;
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.StartTransaction(transaction, READ_ONLY));
    uint32_t version = 0;
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.GetDatabaseVersion(version));
    // Closing is refused too, since nothing has been opened.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.Close());

    EXPECT_EQ(Velmora::ErrorCode_PluginEngine, database.Open());
    // After the failed open the answers are the same as before it. A pool left half built would
    // instead lend a connection or make this call wait.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.StartTransaction(transaction, READ_ONLY));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.Close());

    // The expected version now matches the database, and the same registered database is opened
    // again without a new registration.
    Host().SetExpectedSchemaVersion(6);
    ASSERT_EQ(0, database.Open()) << Host().GetAllLogText();
    EXPECT_EQ(0, database.GetDatabaseVersion(version));
    EXPECT_EQ(6u, version);
    // A write shows that the connections of the second attempt are usable, and that the failed one
    // left no lock behind.
    EXPECT_EQ(0, database.RunTransaction(READ_WRITE, [](StandInTransactionV3& t)
    {
      return t.SetGlobalProperty("", 2003, "after a failed open");
    }));
    EXPECT_EQ(0, database.Close());
  }


  TEST_P(PluginOpenTest, UnreachableDatabaseFailsTheOpen)
  {
    Json::Value section = OdbcSection();
    // Each kind needs its own way of being out of reach. SQLite gets a file in a folder that does
    // not exist, as it has no server to miss. The servers get port 1, where none is expected to
    // listen.
    section["IndexConnectionString"] = SetConnectionStringValue(
      Database().GetConnectionString(), GetParam() == DatabaseKind::SQLite ? "Database" : "Port",
      GetParam() == DatabaseKind::SQLite ? "/nonexistent-folder/index.db" : "1");
    StandInDatabaseV3& database = Register(section);

    // Any code but 0 is accepted, because the error depends on the database. The section made by
    // MakeOdbcSection asks for no retries, so the open fails without a series of waits.
    EXPECT_NE(0, database.Open());
    std::unique_ptr<StandInTransactionV3> transaction;
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, database.StartTransaction(transaction, READ_ONLY));
  }


  INSTANTIATE_TEST_SUITE_P(Databases, PluginOpenTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());


  // ---------------------------------------------------------------------------
  // Concurrent writers on the servers: conflicts come back as 42, the host
  // retries, and every increment lands once.

  class PluginConflictTest : public PluginHostTest
  {
  };


  // Eight threads add 1 to the same property ten times each, through a read followed by a write.
  // If two threads both read 5 and both stored 6, one increment would be lost and the total would
  // fall short of 80.
  TEST_P(PluginConflictTest, ConcurrentWritersRetryingOnConflictsEndWithExactCounts)
  {
    const unsigned int threads = 8;
    const unsigned int incrementsPerThread = 10;

    Json::Value section = WithConnections(OdbcSection(), 4);
    // Eight threads compete for one row over four connections, so a transaction may meet many
    // conflicts. The high limit keeps it from giving up before its turn comes.
    section["MaxConnectionRetries"] = 1000;
    StandInDatabaseV3& database = RegisterAndOpen(section);

    std::atomic<unsigned int> failures(0);
    std::vector<std::thread> workers;
    for (unsigned int i = 0; i < threads; i++)
    {
      workers.emplace_back([&]
      {
        for (unsigned int j = 0; j < incrementsPerThread; j++)
        {
          // The body can run several times for one increment. It must therefore read the current
          // value again on each attempt and keep nothing from an attempt that was rolled back.
          const int32_t code = database.RunTransaction(READ_WRITE, [](StandInTransactionV3& t)
          {
            std::optional<std::string> value;
            int32_t result = t.LookupGlobalProperty(value, "", 3000);
            if (result == 0)
            {
              // The first writer finds no property and counts from 0, so no separate step has to
              // create it.
              const long current = value ? std::stol(*value) : 0;
              result = t.SetGlobalProperty("", 3000, std::to_string(current + 1));
            }
            // The code goes back unchanged: RunTransaction has to see the conflict to retry it.
            return result;
          });
          if (code != 0)
          {
            failures++;
          }
        }
      });
    }
    for (std::thread& worker : workers)
    {
      worker.join();
    }

    EXPECT_EQ(0u, failures.load());
    std::optional<std::string> total;
    EXPECT_EQ(0, database.RunTransaction(READ_ONLY, [&](StandInTransactionV3& t)
    {
      return t.LookupGlobalProperty(total, "", 3000);
    }));
    // 8 * 10 = 80. The total is exact only if each increment was committed once, neither lost in a
    // conflict nor applied twice by a retry.
    EXPECT_EQ(std::optional<std::string>(std::to_string(threads * incrementsPerThread)), total);
    // The number of retries differs from run to run, so it is recorded and not checked.
    RecordProperty("Retries", static_cast<int>(database.CountRetries()));
    EXPECT_EQ(0, database.Close());
  }


  // Runs on the two servers. On SQLite a writer already waits for the other one at its start, so
  // this kind of conflict is not what it would exercise.
  INSTANTIATE_TEST_SUITE_P(Servers, PluginConflictTest,
                           ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB), DatabaseKindName());


  // ---------------------------------------------------------------------------
  // Null handles and out-arguments: 35, never a crash

  class PluginNullArgumentTest : public OpenPluginTest
  {
  };


  TEST_P(PluginNullArgumentTest, NullHandlesAndOutArgumentsGive35)
  {
    const DatabaseBackendTableV3& table = Index().GetTable();
    void* db = Index().GetDatabase();
    _VelmoraPluginDatabaseTransaction_t* none = nullptr;

    // Valid targets for the out-arguments, so that in the first list a refusal can be put down to
    // the missing handle.
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint8_t flag = 0;
    uint16_t u16 = 0;
    const char* text = nullptr;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    VelmoraPluginAttachment attachment = {};
    VelmoraPluginChange change = {};
    VelmoraPluginExportedResource exported = {};
    VelmoraPluginMatchingResource match = {};
    VelmoraPluginDatabaseEvent event = {};
    VelmoraPluginCreateInstanceResult created = {};
    // Stays null throughout the first list; it is checked below that the refused start did not
    // write it.
    _VelmoraPluginDatabaseTransaction_t* started = nullptr;

    // Without a database or a transaction.
    const std::vector<std::pair<const char*, int32_t>> noHandle = {
      {"open", table.open(nullptr)},
      {"close", table.close(nullptr)},
      {"getDatabaseVersion", table.getDatabaseVersion(nullptr, &u32)},
      {"hasRevisionsSupport", table.hasRevisionsSupport(nullptr, &flag)},
      {"upgradeDatabase", table.upgradeDatabase(nullptr, nullptr, 7)},
      {"startTransaction", table.startTransaction(nullptr, &started, READ_ONLY)},
      {"destructTransaction", table.destructTransaction(nullptr)},
      {"rollback", table.rollback(nullptr)},
      {"commit", table.commit(nullptr, 0)},
      {"readAnswersCount", table.readAnswersCount(none, &u32)},
      {"readAnswerAttachment", table.readAnswerAttachment(none, &attachment, 0)},
      {"readAnswerChange", table.readAnswerChange(none, &change, 0)},
      {"readAnswerDicomTag", table.readAnswerDicomTag(none, &u16, &u16, &text, 0)},
      {"readAnswerExportedResource", table.readAnswerExportedResource(none, &exported, 0)},
      {"readAnswerInt32", table.readAnswerInt32(none, &i32, 0)},
      {"readAnswerInt64", table.readAnswerInt64(none, &i64, 0)},
      {"readAnswerMatchingResource", table.readAnswerMatchingResource(none, &match, 0)},
      {"readAnswerMetadata", table.readAnswerMetadata(none, &i32, &text, 0)},
      {"readAnswerString", table.readAnswerString(none, &text, 0)},
      {"readEventsCount", table.readEventsCount(none, &u32)},
      {"readEvent", table.readEvent(none, &event, 0)},
      {"addAttachment", table.addAttachment(none, 1, &attachment, 0)},
      {"clearChanges", table.clearChanges(none)},
      {"clearExportedResources", table.clearExportedResources(none)},
      {"clearMainDicomTags", table.clearMainDicomTags(none, 1)},
      {"createInstance", table.createInstance(none, &created, "a", "b", "c", "d")},
      {"deleteAttachment", table.deleteAttachment(none, 1, 1)},
      {"deleteMetadata", table.deleteMetadata(none, 1, 1)},
      {"deleteResource", table.deleteResource(none, 1)},
      {"getAllMetadata", table.getAllMetadata(none, 1)},
      {"getAllPublicIds", table.getAllPublicIds(none, level)},
      {"getAllPublicIdsWithLimit", table.getAllPublicIdsWithLimit(none, level, 0, 1)},
      {"getChanges", table.getChanges(none, &flag, 0, 1)},
      {"getChildrenInternalId", table.getChildrenInternalId(none, 1)},
      {"getChildrenMetadata", table.getChildrenMetadata(none, 1, 1)},
      {"getChildrenPublicId", table.getChildrenPublicId(none, 1)},
      {"getExportedResources", table.getExportedResources(none, &flag, 0, 1)},
      {"getLastChange", table.getLastChange(none)},
      {"getLastChangeIndex", table.getLastChangeIndex(none, &i64)},
      {"getLastExportedResource", table.getLastExportedResource(none)},
      {"getMainDicomTags", table.getMainDicomTags(none, 1)},
      {"getPublicId", table.getPublicId(none, 1)},
      {"getResourcesCount", table.getResourcesCount(none, &u64, level)},
      {"getResourceType", table.getResourceType(none, &level, 1)},
      {"getTotalCompressedSize", table.getTotalCompressedSize(none, &u64)},
      {"getTotalUncompressedSize", table.getTotalUncompressedSize(none, &u64)},
      {"isDiskSizeAbove", table.isDiskSizeAbove(none, &flag, 1)},
      {"isExistingResource", table.isExistingResource(none, &flag, 1)},
      {"isProtectedPatient", table.isProtectedPatient(none, &flag, 1)},
      {"listAvailableAttachments", table.listAvailableAttachments(none, 1)},
      {"logChange", table.logChange(none, 1, 1, level, "date")},
      {"logExportedResource", table.logExportedResource(none, level, "a", "b", "c", "d", "e", "f", "g")},
      {"lookupAttachment", table.lookupAttachment(none, &i64, 1, 1)},
      {"lookupGlobalProperty", table.lookupGlobalProperty(none, "", 1)},
      {"lookupMetadata", table.lookupMetadata(none, &i64, 1, 1)},
      {"lookupParent", table.lookupParent(none, &flag, &i64, 1)},
      {"lookupResource", table.lookupResource(none, &flag, &i64, &level, "a")},
      {"lookupResources", table.lookupResources(none, 0, nullptr, level, 0, 0)},
      {"lookupResourceAndParent", table.lookupResourceAndParent(none, &flag, &i64, &level, "a")},
      {"selectPatientToRecycle", table.selectPatientToRecycle(none, &flag, &i64)},
      {"selectPatientToRecycle2", table.selectPatientToRecycle2(none, &flag, &i64, 1)},
      {"setGlobalProperty", table.setGlobalProperty(none, "", 1, "a")},
      {"setMetadata", table.setMetadata(none, 1, 1, "a", 0)},
      {"setProtectedPatient", table.setProtectedPatient(none, 1, 1)},
      {"setResourcesContent", table.setResourcesContent(none, 0, nullptr, 0, nullptr, 0, nullptr)},
    };
    for (const auto& call : noHandle)
    {
      // The calls were made while the list was built. The name stored with each code tells which
      // function failed the comparison.
      EXPECT_EQ(Velmora::ErrorCode_NullPointer, call.second) << call.first;
    }
    EXPECT_EQ(nullptr, started);
    // Kept apart from the list because this function answers another code than the rest for a null
    // handle.
    EXPECT_EQ(Velmora::ErrorCode_InternalError, table.destructDatabase(nullptr));

    // A live transaction given null out-arguments (and null inputs).
    std::unique_ptr<StandInTransactionV3> transaction;
    // A real transaction is needed: with a null handle the call would be refused for that reason,
    // and the check of the other arguments would not be reached.
    ASSERT_EQ(0, Index().StartTransaction(transaction, READ_WRITE));
    _VelmoraPluginDatabaseTransaction_t* t = transaction->GetHandle();

    // Where a function has several out-arguments, one of them is null and the others are valid.
    // The entry for startTransaction also depends on the order of checks: this fixture has one
    // connection and it is lent out, so the null pointer must be refused before the pool is asked,
    // or the call would wait.
    const std::vector<std::pair<const char*, int32_t>> nullOut = {
      {"getDatabaseVersion", table.getDatabaseVersion(db, nullptr)},
      {"hasRevisionsSupport", table.hasRevisionsSupport(db, nullptr)},
      {"startTransaction", table.startTransaction(db, nullptr, READ_ONLY)},
      {"readAnswersCount", table.readAnswersCount(t, nullptr)},
      {"readAnswerAttachment", table.readAnswerAttachment(t, nullptr, 0)},
      {"readAnswerChange", table.readAnswerChange(t, nullptr, 0)},
      {"readAnswerDicomTag", table.readAnswerDicomTag(t, &u16, nullptr, &text, 0)},
      {"readAnswerExportedResource", table.readAnswerExportedResource(t, nullptr, 0)},
      {"readAnswerInt32", table.readAnswerInt32(t, nullptr, 0)},
      {"readAnswerInt64", table.readAnswerInt64(t, nullptr, 0)},
      {"readAnswerMatchingResource", table.readAnswerMatchingResource(t, nullptr, 0)},
      {"readAnswerMetadata", table.readAnswerMetadata(t, &i32, nullptr, 0)},
      {"readAnswerString", table.readAnswerString(t, nullptr, 0)},
      {"readEventsCount", table.readEventsCount(t, nullptr)},
      {"readEvent", table.readEvent(t, nullptr, 0)},
      {"addAttachment", table.addAttachment(t, 1, nullptr, 0)},
      {"createInstance", table.createInstance(t, nullptr, "a", "b", "c", "d")},
      {"createInstance hash", table.createInstance(t, &created, "a", nullptr, "c", "d")},
      {"getChanges", table.getChanges(t, nullptr, 0, 1)},
      {"getExportedResources", table.getExportedResources(t, nullptr, 0, 1)},
      {"getLastChangeIndex", table.getLastChangeIndex(t, nullptr)},
      {"getResourcesCount", table.getResourcesCount(t, nullptr, level)},
      {"getResourceType", table.getResourceType(t, nullptr, 1)},
      {"getTotalCompressedSize", table.getTotalCompressedSize(t, nullptr)},
      {"getTotalUncompressedSize", table.getTotalUncompressedSize(t, nullptr)},
      {"isDiskSizeAbove", table.isDiskSizeAbove(t, nullptr, 1)},
      {"isExistingResource", table.isExistingResource(t, nullptr, 1)},
      {"isProtectedPatient", table.isProtectedPatient(t, nullptr, 1)},
      {"lookupAttachment", table.lookupAttachment(t, nullptr, 1, 1)},
      {"lookupMetadata", table.lookupMetadata(t, nullptr, 1, 1)},
      {"lookupParent", table.lookupParent(t, &flag, nullptr, 1)},
      {"lookupResource", table.lookupResource(t, nullptr, &i64, &level, "a")},
      {"lookupResource text", table.lookupResource(t, &flag, &i64, &level, nullptr)},
      {"lookupResources", table.lookupResources(t, 1, nullptr, level, 0, 0)},
      {"lookupResourceAndParent", table.lookupResourceAndParent(t, &flag, &i64, nullptr, "a")},
      {"selectPatientToRecycle", table.selectPatientToRecycle(t, &flag, nullptr)},
      {"selectPatientToRecycle2", table.selectPatientToRecycle2(t, nullptr, &i64, 1)},
      {"setGlobalProperty text", table.setGlobalProperty(t, nullptr, 1, "a")},
    };
    for (const auto& call : nullOut)
    {
      EXPECT_EQ(Velmora::ErrorCode_NullPointer, call.second) << call.first;
    }

    // The transaction is still usable afterwards.
    EXPECT_EQ(0, transaction->Rollback());
    // Gives the single connection back. The transaction started next could not run without it, and
    // its success shows that the refused calls did no lasting harm.
    EXPECT_EQ(0, transaction->DestructTransaction());
    EXPECT_EQ(0, Index().RunTransaction(READ_ONLY, [](StandInTransactionV3& t2)
    {
      uint64_t count = 0;
      return t2.GetResourcesCount(count, VelmoraPluginResourceType_Patient);
    }));
  }


  INSTANTIATE_TEST_SUITE_P(Databases, PluginNullArgumentTest, ::testing::Values(DatabaseKind::SQLite),
                           DatabaseKindName());
}
