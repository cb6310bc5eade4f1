/*
 * Runs one thread per worker, each looping over store, read and delete units through
 * RunUnitOfWork. Every worker keeps its own records and sorts its instances into stored, deleted
 * and in-doubt lists, without a lock, so these may be read only after Stop() has joined the
 * threads. The workers share the stop flag, the unit counter and the map of attempt codes, which
 * has a mutex. Check() then holds the three lists against an IndexAudit, which has to be built
 * after Stop() to see the final state.
 */
#include "Tests/Reliability/Support/IngestDriver.h"

#include "Tests/Reliability/Support/UnitOfWork.h"

#include <gtest/gtest.h>

#include <random>

namespace OdbcIndexTests
{
  struct IngestDriver::Worker
  {
    unsigned int index = 0;
    std::thread thread;
    // Atomic because GetLastSuccess may be called from another thread while the worker runs.
    std::atomic<double> lastSuccess{-1};

    // Owned by the worker's thread until it is joined.
    std::vector<UnitRecord> records;
    std::vector<InstancePath> stored;    // committed, not deleted
    std::vector<InstancePath> deleted;   // committed deletions
    // A failure code does not tell whether the commit took effect, so these instances may be
    // present or absent, but not partial.
    std::vector<InstancePath> inDoubt;   // failed stores and deletions
  };


  IngestDriver::IngestDriver(StandInDatabaseV3& database, const IngestOptions& options) :
    database_(database),
    options_(options),
    stopping_(false),
    units_(0)
  {
  }


  IngestDriver::~IngestDriver()
  {
    Stop();
  }


  void IngestDriver::Start()
  {
    start_ = std::chrono::steady_clock::now();
    // All workers are created before the first thread starts, so the vector no longer changes
    // while threads run. Each thread refers to a Worker on the heap, not to an element of the
    // vector.
    for (unsigned int i = 0; i < options_.workers; i++)
    {
      workers_.emplace_back(new Worker);
      workers_.back()->index = i;
    }
    for (auto& worker : workers_)
    {
      Worker& w = *worker;
      w.thread = std::thread([this, &w] { Run(w); });
    }
  }


  void IngestDriver::Stop()
  {
    stopping_ = true;
    for (auto& worker : workers_)
    {
      // Makes a second call harmless, such as the destructor's after an explicit Stop().
      if (worker->thread.joinable())
      {
        worker->thread.join();
      }
    }
  }


  double IngestDriver::Now() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }


  double IngestDriver::GetLastSuccess(unsigned int worker) const
  {
    return workers_.at(worker)->lastSuccess.load();
  }


  void IngestDriver::Run(Worker& worker)
  {
    // A fixed seed per worker repeats the same random sequence in each run, while different
    // workers draw different ones.
    std::mt19937 random(1000 + worker.index);

    // Called for every attempt, so conflicts that a later attempt overcame show up here, although
    // the unit's record holds only the last code.
    auto observe = [this](int32_t code)
    {
      std::lock_guard<std::mutex> lock(codesMutex_);
      attemptCodes_[code]++;
    };

    // Runs one unit to its end, retries included, and records it whatever the outcome. The caller
    // uses the returned code to choose the list the instance belongs in.
    auto run = [&](UnitKind kind, const InstancePath& path, VelmoraPluginDatabaseTransactionType type,
                   const StandInDatabaseV3::TransactionBody& body)
    {
      UnitRecord record;
      record.kind = kind;
      record.worker = worker.index;
      record.path = path;
      record.start = Now();
      const UnitResult result = RunUnitOfWork(database_, type, body, options_.maxAttempts, random, observe);
      record.code = result.code;
      record.attempts = result.attempts;
      record.seconds = result.seconds;
      worker.records.push_back(record);
      units_++;

      if (result.code == 0)
      {
        worker.lastSuccess = Now();
      }
      else
      {
        std::this_thread::sleep_for(options_.pauseAfterFailure);
      }
      return result.code;
    };

    // The number advances after failed stores too, so a path in doubt is never stored a second
    // time.
    for (int64_t number = 0; !stopping_; number++)
    {
      const InstancePath path = MakeInstancePath(options_.tag, worker.index, number, options_.sharedPatients);
      const int32_t stored = run(UnitKind::Store, path, VelmoraPluginDatabaseTransactionType_ReadWrite,
                                 [&](StandInTransactionV3& t) { return StoreInstance(t, path); });
      if (stored == 0)
      {
        worker.stored.push_back(path);
      }
      else
      {
        worker.inDoubt.push_back(path);
      }

      // Reads and deletions need a committed instance to pick from; the second test avoids
      // starting another unit once a stop is requested.
      if (worker.stored.empty() || stopping_)
      {
        continue;
      }

      // With the default of 3, reads follow stores 0, 3, 6 and so on; 0 turns them off.
      if (options_.readEvery != 0 && number % options_.readEvery == 0)
      {
        std::uniform_int_distribution<size_t> pick(0, worker.stored.size() - 1);
        const InstancePath target = worker.stored[pick(random)];
        run(UnitKind::Read, target, VelmoraPluginDatabaseTransactionType_ReadOnly,
            [&](StandInTransactionV3& t) { return ReadInstance(t, target); });
      }

      // With the default of 10, deletions follow stores 9, 19, 29 and so on. Store 9 is thus
      // followed by a read and then a deletion.
      if (options_.deleteEvery != 0 && number % options_.deleteEvery == options_.deleteEvery - 1)
      {
        std::uniform_int_distribution<size_t> pick(0, worker.stored.size() - 1);
        const size_t chosen = pick(random);
        const InstancePath target = worker.stored[chosen];
        // The target leaves the stored list before the deletion runs, because it is no longer sure
        // to be present. It then joins the deleted list on success or the in-doubt list on
        // failure, and is not picked again.
        worker.stored.erase(worker.stored.begin() + static_cast<std::ptrdiff_t>(chosen));

        const int32_t code = run(UnitKind::Delete, target, VelmoraPluginDatabaseTransactionType_ReadWrite,
                                 [&](StandInTransactionV3& t) { return DeleteInstance(t, target); });
        (code == 0 ? worker.deleted : worker.inDoubt).push_back(target);
      }
    }
  }


  std::vector<UnitRecord> IngestDriver::GetRecords() const
  {
    std::vector<UnitRecord> records;
    for (const auto& worker : workers_)
    {
      records.insert(records.end(), worker->records.begin(), worker->records.end());
    }
    return records;
  }


  std::map<int32_t, uint64_t> IngestDriver::GetAttemptCodes() const
  {
    std::lock_guard<std::mutex> lock(codesMutex_);
    return attemptCodes_;
  }


  // Goes through the three lists only. A failed read changes no list, so it has to be looked for
  // in GetRecords() or GetAttemptCodes().
  IngestCheck IngestDriver::Check(const IndexAudit& audit) const
  {
    IngestCheck check;
    auto note = [&check](const std::string& text)
    {
      if (check.examples.size() < 5)
      {
        check.examples.push_back(text);
      }
    };

    for (const auto& worker : workers_)
    {
      for (const InstancePath& path : worker->stored)
      {
        check.committedPresent++;
        if (!audit.IsComplete(path.instance))
        {
          check.lost++;
          note("committed instance " + path.instance + (audit.IsPresent(path.instance) ? " is partial" : " is missing"));
        }
      }

      for (const InstancePath& path : worker->deleted)
      {
        check.committedDeleted++;
        if (audit.IsPresent(path.instance))
        {
          check.resurrected++;
          note("deleted instance " + path.instance + " is present");
        }
      }

      for (const InstancePath& path : worker->inDoubt)
      {
        check.inDoubt++;
        // Failed deletions are counted here as well; for them, presence means that the deletion
        // did not take effect.
        if (audit.IsPresent(path.instance))
        {
          check.inDoubtPresent++;
        }
        if (!audit.IsAllOrNothing(path))
        {
          check.partial++;
          note("instance " + path.instance + " of a failed unit is partial");
        }
      }
    }
    return check;
  }

  IngestCheck ExpectNothingLost(const IngestDriver& driver, const IndexAudit& audit)
  {
    // The expectations below are non-fatal, so one run reports every kind of fault and still
    // returns the figures.
    const IngestCheck check = driver.Check(audit);
    EXPECT_EQ(0u, check.lost);
    EXPECT_EQ(0u, check.resurrected);
    EXPECT_EQ(0u, check.partial);
    for (const std::string& example : check.examples)
    {
      ADD_FAILURE() << example;
    }
    std::vector<std::string> partial;
    // Covers every resource in the database, also the patients, studies and series that Check()
    // does not look at. The message is built only after the comparison failed, when the call has
    // already filled the vector.
    EXPECT_EQ(0u, audit.CountPartialResources(partial)) << (partial.empty() ? "" : partial[0]);
    EXPECT_EQ(std::vector<std::string>(), audit.GetOrphans());
    return check;
  }
}
