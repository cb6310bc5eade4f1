// Host threads that store, read back and delete instances through one
// stand-in database until stopped, recording every unit of work: what was
// committed, what failed with which code, and how long each took. After
// Stop(), Check() compares the records with what an independent connection
// finds in the database.
//
// Each worker deletes only instances it stored itself; deleting one removes
// only ancestors it leaves childless, so no worker's committed instance can
// vanish through another's work.
#pragma once

#include "Tests/Host/StandInDatabaseV3.h"
#include "Tests/Reliability/Support/IndexAudit.h"
#include "Tests/Reliability/Support/IngestWorkload.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OdbcIndexTests
{
  struct IngestOptions
  {
    std::string tag;                   // prefix of every public identifier of the run
    unsigned int workers = 8;
    unsigned int sharedPatients = 0;   // see MakeInstancePath
    unsigned int readEvery = 3;        // a read-only unit after every N stores
    unsigned int deleteEvery = 10;     // a deletion after every N stores
    uint32_t maxAttempts = 100;        // per unit, conflicts included
    std::chrono::milliseconds pauseAfterFailure{100};   // a host does not spin on a dead database
  };

  enum class UnitKind
  {
    Store,
    Read,
    Delete
  };

  struct UnitRecord
  {
    UnitKind kind = UnitKind::Store;
    unsigned int worker = 0;
    InstancePath path;
    int32_t code = 0;
    uint32_t attempts = 0;
    double start = 0;     // seconds since Start()
    double seconds = 0;
  };

  // The comparison of the records with the database.
  struct IngestCheck
  {
    uint64_t committedPresent = 0;   // stored and not deleted: each must be complete
    uint64_t committedDeleted = 0;   // deleted after being stored: each must be absent
    uint64_t inDoubt = 0;            // a failed store or deletion: stored completely or not at all
    uint64_t inDoubtPresent = 0;     // of which present (the commit reached the database)
    uint64_t lost = 0;               // committed but missing or partial
    uint64_t resurrected = 0;        // deleted but present
    uint64_t partial = 0;            // in doubt and only partly there
    std::vector<std::string> examples;   // a few of the faults found, for the message
  };

  class IngestDriver
  {
  public:
    IngestDriver(StandInDatabaseV3& database, const IngestOptions& options);

    IngestDriver(const IngestDriver&) = delete;
    IngestDriver& operator=(const IngestDriver&) = delete;

    // Stops the workers.
    ~IngestDriver();

    void Start();

    // Lets every worker end its unit of work, then joins them.
    void Stop();

    // Seconds since Start().
    double Now() const;

    uint64_t CountUnits() const
    {
      return units_.load();
    }

    // The time (Now()) of the worker's latest successful unit; -1 before one.
    double GetLastSuccess(unsigned int worker) const;

    // ---- After Stop()

    std::vector<UnitRecord> GetRecords() const;

    // The code of every attempt of every unit, with how often it came.
    std::map<int32_t, uint64_t> GetAttemptCodes() const;

    IngestCheck Check(const IndexAudit& audit) const;

  private:
    struct Worker;

    void Run(Worker& worker);

    StandInDatabaseV3& database_;
    IngestOptions options_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<bool> stopping_;
    std::atomic<uint64_t> units_;
    std::vector<std::unique_ptr<Worker>> workers_;

    mutable std::mutex codesMutex_;
    std::map<int32_t, uint64_t> attemptCodes_;
  };

  // Fails the running test on a committed row lost, a deletion undone, a unit
  // half there or an orphan; the check is returned for the figures.
  IngestCheck ExpectNothingLost(const IngestDriver& driver, const IndexAudit& audit);
}
