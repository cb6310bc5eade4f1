// What storing one instance costs: one host transaction per instance through
// the stand-in host and the version-3 callbacks, against its floor, the same
// statements through bare ODBC calls in the same process; with 1, 4, 8 and 16
// host threads over pools of as many connections; and the resident memory of
// the process along a long ingest.
//
//   ingest_benchmark [--quick] [--markdown=FILE] [--databases=LIST] [--only=ours|floor|ingest|memory]
//                    [--rounds=N] [--instances=N] [--threads=LIST]
//
// "--only=ingest" runs both sides of the comparison and no memory run; the
// last three options replace the mode's sizes of the comparison (the
// instances are those of one host thread; several threads keep theirs).
//
// Every run starts on a new, empty database. Each thread stores patients of
// its own (100 instances each). The two paths must leave the same number of
// rows in every table: the program fails otherwise.
#include "Bench/Support/BenchOptions.h"
#include "Bench/Support/FloorWriter.h"
#include "Bench/Support/LatencySample.h"
#include "Bench/Support/MarkdownTable.h"
#include "Bench/Support/PluginSession.h"
#include "Bench/Support/ResidentMemory.h"
#include "Framework/Odbc/OdbcEnvironment.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "Tests/Host/HostDouble.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <sys/resource.h>

namespace
{
  using namespace OdbcIndexBench;
  using OdbcIndexTests::DatabaseKind;
  using OdbcIndexTests::ScratchDatabase;
  using MT = MarkdownTable;

  // Of the one-thread comparison: short enough that the load of the machine
  // barely changes within a pair of blocks, long enough to time (tens of ms).
  const size_t BLOCK_INSTANCES = 50;

  // Both sides are compared on these tables alone. The names go into the SQL text as they stand,
  // so they must stay plain, fixed identifiers.
  const char* const TABLES[] = {"Resources", "MainDicomTags", "DicomIdentifiers", "Metadata",
                                "AttachedFiles", "Changes", "PatientRecyclingOrder"};

  // How much work one database gets. The instance counts are multiples of 100, the instances of
  // one patient, so that no patient is split between two threads.
  struct Sizes
  {
    // Host thread counts to measure, one table row each. The count of 1 also feeds the summary and
    // the Protocol comparison.
    std::vector<unsigned int> threads;
    size_t singleThreadInstances;
    size_t instancesPerThread;       // with several threads
    // With several threads a single round is run, whatever this says.
    size_t rounds;                   // of the single-thread comparison
    size_t memoryInstances;
    // Must not be zero, as it is a divisor. The slope uses the second half of the samples, so
    // memoryInstances has to be at least four times this for two points to remain.
    size_t memorySampleEvery;
  };

  Sizes GetSizes(bool quick, DatabaseKind kind)
  {
    // SQLite has one writer at a time (ours queue on the write lock), and the
    // floor's deferred transactions would deadlock on their lock upgrades
    // until the driver's busy timeout: SQLite is measured with one host thread.
    const std::vector<unsigned int> threads =
      (kind == DatabaseKind::SQLite ? std::vector<unsigned int>{1} : std::vector<unsigned int>{1, 4, 8, 16});

    if (quick)
    {
      // A SQLite list holds one entry and is kept as it is; the others shrink to 1 and 4 threads.
      // The memory run takes 200 / 50 = 4 samples, whose second half is just enough for a slope.
      return Sizes{threads.size() == 1 ? threads : std::vector<unsigned int>{1, 4}, 100, 100, 1, 200, 50};
    }
    else if (kind == DatabaseKind::SQLite)
    {
      // 40000 / 2000 gives 20 memory samples, the last 10 of which enter the slope.
      return Sizes{threads, 3000, 500, 5, 40000, 2000};
    }
    else
    {
      return Sizes{threads, 1000, 300, 5, 20000, 1000};
    }
  }


  // User and system time of the whole process so far.
  double GetProcessCpuSeconds()
  {
    // The counters cover all threads, finished ones included, so only the difference of two
    // readings says what a run cost. Seconds are added as integers, microseconds as a fraction of
    // 1e6.
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  }


  // Result of one run of one side. A default-constructed one stands for a side that was not
  // selected: its rate is 0 and it reports no failure.
  struct Figures
  {
    // The number asked for, set before the run starts. Failed transactions do not lower it, but
    // any failure makes the program return 1.
    size_t instances = 0;
    double seconds = 0;
    double cpuSeconds = 0;   // of this process (the host, the plug-in, the drivers)
    uint64_t retries = 0;
    size_t failures = 0;
    std::string firstProblem;
    // Counts are kept as the text the query returned, so comparing two runs is a plain comparison
    // of maps.
    std::map<std::string, std::string> rows;   // table -> count

    double GetRate() const
    {
      // The guard also covers a side that never ran, whose seconds are still 0.
      return seconds > 0 ? static_cast<double>(instances) / seconds : 0;
    }
  };


  // An empty database with the index schema, created by the back-end.
  std::unique_ptr<ScratchDatabase> MakeIndexDatabase(DatabaseKind kind)
  {
    std::unique_ptr<ScratchDatabase> database(new ScratchDatabase(kind));
    VelmoraDatabases::OdbcIndex backend(nullptr, database->GetConnectionString());
    // Creating the manager is what makes the tables. It is declared after the back-end, so it is
    // destroyed first, and both are gone before the caller opens its own connections.
    std::unique_ptr<VelmoraDatabases::DatabaseManager> manager(
      VelmoraDatabases::IndexBackend::CreateSingleDatabaseManager(backend));
    return database;
  }


  // Call it once the writers have closed, so that it sees what they committed. The at() calls
  // throw if a query gives no row, rather than leave a count out.
  void CountRows(Figures& figures, const ScratchDatabase& database)
  {
    for (const char* table : TABLES)
    {
      figures.rows[table] = database.Query(std::string("SELECT COUNT(*) FROM ") + table).at(0).at(0);
    }
  }


  // Runs "store(thread, instance)" on "threads" threads at once, each over
  // its own range of instances, and times them from a common start.
  template <typename Store>
  double RunThreads(unsigned int threads, size_t perThread, double& cpuSeconds, Store store)
  {
    // The promise is the starting gate: each worker waits on the shared future, and one set_value
    // releases them all.
    std::promise<void> start;
    std::shared_future<void> started(start.get_future());
    std::vector<std::thread> workers;
    std::atomic<unsigned int> ready(0);

    for (unsigned int t = 0; t < threads; t++)
    {
      // The thread number is captured by value because the loop goes on changing t while the
      // workers run. The rest is captured by reference, which holds as every worker is joined
      // before this function returns.
      workers.emplace_back([&, t]()
      {
        ready++;
        started.wait();
        for (size_t k = 0; k < perThread; k++)
        {
          // Ranges do not overlap: with 300 instances per thread, thread 2 stores places 600 to
          // 899. The callable runs on several threads at once and must not let an exception out,
          // since that would end the process.
          store(t, SyntheticArchive::GetPlace(t * perThread + k));
        }
      });
    }

    // Waiting for every worker to report keeps thread creation out of the measured time.
    while (ready.load() < threads)
    {
      std::this_thread::yield();
    }

    Stopwatch stopwatch;
    // Read before the gate opens, so the CPU time spent starting the threads is left out.
    const double cpu = GetProcessCpuSeconds();
    start.set_value();
    // Joining all of them first means the time runs until the slowest thread is done, and that the
    // callers may then read the per-thread results without a lock.
    for (std::thread& worker : workers)
    {
      worker.join();
    }
    cpuSeconds = GetProcessCpuSeconds() - cpu;
    return stopwatch.GetSeconds();
  }


  // "protocol": a psqlODBC Protocol option for the plug-in's connections, or
  // empty for the connection string as given.
  Figures IngestThroughPlugin(DatabaseKind kind, unsigned int threads, size_t perThread,
                              const std::string& protocol = "")
  {
    // Unlike the floor, this path does not call MakeIndexDatabase, so the tables counted at the
    // end have to come from the session itself.
    std::unique_ptr<ScratchDatabase> database(new ScratchDatabase(kind));
    Figures figures;
    figures.instances = threads * perThread;

    {
      // The session lives in an inner block so that it is closed before the rows are counted. The
      // last argument makes the pool as large as the number of host threads.
      PluginSession session(protocol.empty() ? database->GetConnectionString() :
                            OdbcIndexTests::SetConnectionStringValue(database->GetConnectionString(), "Protocol",
                                                                     protocol),
                            threads);
      std::mutex mutex;
      std::vector<std::unique_ptr<RetryPause>> pauses;
      // One slot per thread, so the workers can count without an atomic. The same goes for the
      // pauses, each of which is used by its own thread only.
      std::vector<uint64_t> retries(threads, 0);
      for (unsigned int t = 0; t < threads; t++)
      {
        pauses.emplace_back(new RetryPause(t));
      }

      figures.seconds = RunThreads(threads, perThread, figures.cpuSeconds,
                                   [&](unsigned int thread, const ArchivePlace& place)
      {
        // Starting over after a conflict happens inside this call, which is why it is given the
        // pause and the counter. A code other than 0 is final for this instance, and the thread
        // goes on with the next one.
        const int32_t code = session.StoreInstance(place, *pauses[thread], retries[thread]);
        if (code != 0)
        {
          // The lock guards both the failure count and the message, as several threads can fail
          // together.
          std::lock_guard<std::mutex> lock(mutex);
          // The count is compared before it grows, so only the first failure sets the message.
          if (figures.failures++ == 0)
          {
            figures.firstProblem = "code " + std::to_string(code) + ": " + session.GetProblems();
          }
        }
      });

      // The workers are joined by now, so the slots can be read without a lock.
      for (uint64_t count : retries)
      {
        figures.retries += count;
      }
    }

    CountRows(figures, *database);
    return figures;
  }


  // The counterpart of IngestThroughPlugin: same places, same thread ranges, same timing. Here the
  // retry loop is written out, because there is no host to start a transaction over.
  Figures IngestThroughFloor(DatabaseKind kind, unsigned int threads, size_t perThread)
  {
    // The floor writes rows only, so the schema has to be there before the writers connect.
    std::unique_ptr<ScratchDatabase> database = MakeIndexDatabase(kind);
    Figures figures;
    figures.instances = threads * perThread;

    {
      std::vector<std::unique_ptr<FloorWriter>> writers;
      for (unsigned int t = 0; t < threads; t++)
      {
        // One writer per thread, built before RunThreads starts its clock, so that connecting is
        // not part of the measured time.
        writers.emplace_back(new FloorWriter(database->GetConnectionString()));
      }

      std::mutex mutex;
      // Shared by all workers, hence atomic, whereas the plug-in path sums one slot per thread.
      std::atomic<uint64_t> retries(0);
      std::vector<std::unique_ptr<RetryPause>> pauses;
      for (unsigned int t = 0; t < threads; t++)
      {
        pauses.emplace_back(new RetryPause(t));
      }

      figures.seconds = RunThreads(threads, perThread, figures.cpuSeconds,
                                   [&](unsigned int thread, const ArchivePlace& place)
      {
        FloorWriter& writer = *writers[thread];
        // Left only by the two returns: one after a stored instance, one after a final failure.
        for (unsigned int attempt = 0;; attempt++)
        {
          try
          {
            writer.StoreInstance(place);
            return;
          }
          catch (BareOdbcError& e)
          {
            // Only conflicts are worth another try. Attempts count from 0, so an instance is tried
            // at most 1001 times; a conflict on the last try is recorded as a failure like any
            // other error.
            if (e.IsConflict(writer.GetDialect()) && attempt < 1000)
            {
              retries++;
              // The attempt number is passed on so that the pause can grow with repeated
              // conflicts.
              pauses[thread]->Wait(attempt);
              continue;
            }

            std::lock_guard<std::mutex> lock(mutex);
            if (figures.failures++ == 0)
            {
              figures.firstProblem = e.what();
            }
            return;
          }
        }
      });

      figures.retries = retries.load();
    }

    // The inner block has ended, so the writers are destroyed before the rows are counted.
    CountRows(figures, *database);
    return figures;
  }


  // The one-thread comparison: both sides open at once, each on a database
  // of its own, store the same instances in alternating blocks (which side
  // goes first alternates too), so that the load of a shared machine, which
  // changes from one second to the next, weighs on both alike. Appends the
  // ratio of each block (ours over floor, in time).
  void IngestInBlocks(Figures& ours, Figures& floor, std::vector<double>& blockRatios,
                      DatabaseKind kind, size_t instances, size_t block)
  {
    std::unique_ptr<ScratchDatabase> oursDatabase(new ScratchDatabase(kind));
    std::unique_ptr<ScratchDatabase> floorDatabase = MakeIndexDatabase(kind);
    ours = Figures();
    floor = Figures();
    ours.instances = floor.instances = instances;

    {
      PluginSession session(oursDatabase->GetConnectionString(), 1);
      FloorWriter writer(floorDatabase->GetConnectionString());
      RetryPause pause(0);

      for (size_t first = 0; first < instances; first += block)
      {
        const size_t end = std::min(instances, first + block);
        double seconds[2] = {0, 0};

        for (size_t turn = 0; turn < 2; turn++)
        {
          const size_t side = (turn + first / block) % 2;   // 0: ours, 1: floor
          Figures& figures = (side == 0 ? ours : floor);
          const double cpu = GetProcessCpuSeconds();
          Stopwatch stopwatch;

          for (size_t k = first; k < end; k++)
          {
            const ArchivePlace place = SyntheticArchive::GetPlace(k);
            if (side == 0)
            {
              const int32_t code = session.StoreInstance(place, pause, ours.retries);
              if (code != 0 && ours.failures++ == 0)
              {
                ours.firstProblem = "code " + std::to_string(code) + ": " + session.GetProblems();
              }
            }
            else
            {
              try
              {
                writer.StoreInstance(place);
              }
              catch (BareOdbcError& e)
              {
                if (floor.failures++ == 0)
                {
                  floor.firstProblem = e.what();
                }
              }
            }
          }

          seconds[side] = stopwatch.GetSeconds();
          figures.seconds += seconds[side];
          figures.cpuSeconds += GetProcessCpuSeconds() - cpu;
        }

        if (seconds[1] > 0)
        {
          blockRatios.push_back(seconds[0] / seconds[1]);
        }
      }
    }

    CountRows(ours, *oursDatabase);
    CountRows(floor, *floorDatabase);
  }


  // Takes a copy, so sorting leaves the caller's rounds in order. An even number of values gives
  // the upper of the middle two: 1, 2, 3, 4 gives 3. No values give 0.
  double Median(std::vector<double> values)
  {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  }


  // Returns true when nothing failed, which includes a side that was not run. Only the first
  // message is kept, so the count shows how much more went wrong.
  bool ReportProblems(const char* what, const Figures& figures)
  {
    if (figures.failures == 0)
    {
      return true;
    }
    fprintf(stderr, "%s: %zu transactions failed; first: %s\n", what, figures.failures,
            figures.firstProblem.c_str());
    return false;
  }


  // Resident memory along a long single-thread ingest through the plug-in.
  struct MemoryFigures
  {
    // In order of transactions, one entry per sampling step.
    std::vector<std::pair<size_t, uint64_t>> samples;   // transactions, KiB
    uint64_t peakKiB = 0;
    double slopeKiBPer1000 = 0;   // least squares over the second half
    size_t failures = 0;
  };

  // Runs one thread over one connection, so that growth comes from the length of the ingest rather
  // than from concurrency.
  MemoryFigures MeasureMemory(DatabaseKind kind, size_t instances, size_t every)
  {
    std::unique_ptr<ScratchDatabase> database(new ScratchDatabase(kind));
    MemoryFigures figures;

    {
      PluginSession session(database->GetConnectionString(), 1);
      RetryPause pause(0);
      uint64_t retries = 0;

      for (size_t i = 0; i < instances; i++)
      {
        if (session.StoreInstance(SyntheticArchive::GetPlace(i), pause, retries) != 0)
        {
          // A failure does not stop the run: the caller reports the count, and the samples stay
          // evenly spaced.
          figures.failures++;
        }

        if ((i + 1) % every == 0)
        {
          // Emptied before the reading, not after, or the host double's own records would count as
          // growth of the plug-in.
          session.ForgetRecords();
          figures.samples.push_back({i + 1, ResidentMemory::GetCurrentKiB()});
        }
      }
    }

    // A peak of the whole process, so the ingest runs made earlier weigh on it too.
    figures.peakKiB = ResidentMemory::GetPeakKiB();

    // The first half warms caches up (the driver's, the database's pages).
    const size_t first = figures.samples.size() / 2;
    // Sums for a straight line through the points. For (150, 1000) and (200, 1010): n = 2, sx =
    // 350, sy = 2010, sxx = 62500, sxy = 352000; the slope is (704000 - 703500) / (125000 -
    // 122500) = 0.2 KiB per transaction, reported as 200 per 1000.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = first; i < figures.samples.size(); i++)
    {
      const double x = static_cast<double>(figures.samples[i].first);
      const double y = static_cast<double>(figures.samples[i].second);
      n++;
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    // Fewer than two points, or points with the same x, would divide by zero. The slope then stays
    // 0.
    if (n >= 2 && n * sxx - sx * sx != 0)
    {
      figures.slopeKiBPer1000 = 1000 * (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }

    return figures;
  }
}


int main(int argc, char** argv)
{
  BenchOptions options(argc, argv);

  // The back-end linked here (schema creation) logs as in the plug-in.
  OdbcIndexTests::HostDouble::Instance().InstallForLogging();
  VelmoraDatabases::OdbcEnvironment::GlobalInitialization();

  bool success = true;

  MT summary({"Database", "Instances", "Ours (inst/s)", "Floor (inst/s)",
              "CPU of the process per instance, ours / floor (µs)", "Ours / floor (time)", "Target"});
  std::string protocolNote;
  MT memory({"Database", "Transactions", "RSS first sample (MiB)", "RSS last sample (MiB)",
             "Growth, 2nd half (KiB / 1000 tx)", "Peak RSS of the process (MiB)"});

  std::string sections;

  for (DatabaseKind kind : options.GetDatabaseKinds())
  {
    const char* name = OdbcIndexTests::ToString(kind);
    Sizes sizes = GetSizes(options.IsQuick(), kind);
    if (options.GetRounds() != 0)
    {
      sizes.rounds = options.GetRounds();
    }
    if (options.GetInstances() != 0)
    {
      sizes.singleThreadInstances = options.GetInstances();
    }
    if (!options.GetThreads().empty())
    {
      sizes.threads = options.GetThreads();
    }

    const bool runsOurs = (options.Runs("ours") || options.Runs("ingest"));
    const bool runsFloor = (options.Runs("floor") || options.Runs("ingest"));

    MT threadsTable({"Host threads (= pool size)", "Instances", "Ours (inst/s)", "Ours: retries on 42",
                     "Floor (inst/s)", "Floor: retries", "Ours / floor (time)"});

    const bool runsIngest = (runsOurs || runsFloor);
    for (unsigned int threads : (runsIngest ? sizes.threads : std::vector<unsigned int>()))
    {
      const size_t perThread = (threads == 1 ? sizes.singleThreadInstances : sizes.instancesPerThread);
      const size_t rounds = (threads == 1 ? sizes.rounds : 1);

      std::vector<double> oursRates, floorRates, ratios, protocolRates, oursCpu, floorCpu;
      Figures ours, floor, protocol;
      const bool withProtocol = (kind == DatabaseKind::PostgreSQL && threads == 1 && runsOurs);
      uint64_t oursRetries = 0, floorRetries = 0;

      // One thread, both sides: in alternating blocks; otherwise one side
      // after the other, alternated from round to round.
      const bool inBlocks = (threads == 1 && runsOurs && runsFloor);
      std::vector<double> blockRatios;

      for (size_t round = 0; round < rounds; round++)
      {
        if (inBlocks)
        {
          IngestInBlocks(ours, floor, blockRatios, kind, perThread, BLOCK_INSTANCES);
        }
        else
        {
          // Alternated, so that a drift of the machine weighs on both.
          for (size_t side = 0; side < 2; side++)
          {
            if ((side + round) % 2 == 0)
            {
              if (runsOurs)
              {
                ours = IngestThroughPlugin(kind, threads, perThread);
              }
            }
            else if (runsFloor)
            {
              floor = IngestThroughFloor(kind, threads, perThread);
            }
          }
        }

        // psqlODBC's default rollback of the failed statement alone costs a
        // savepoint round trip per statement; "7.4-1" rolls the whole
        // transaction back, which the host does after any failure anyway.
        if (withProtocol)
        {
          protocol = IngestThroughPlugin(kind, threads, perThread, "7.4-1");
          success = ReportProblems("ours, Protocol=7.4-1", protocol) && success;
          protocolRates.push_back(protocol.GetRate());
        }

        success = ReportProblems("ours", ours) && success;
        success = ReportProblems("floor", floor) && success;

        if (runsOurs && runsFloor && ours.rows != floor.rows)
        {
          fprintf(stderr, "%s, %u threads: the plug-in and the floor did not write the same rows\n", name,
                  threads);
          for (const char* table : TABLES)
          {
            fprintf(stderr, "  %-22s ours %s, floor %s\n", table, ours.rows[table].c_str(),
                    floor.rows[table].c_str());
          }
          success = false;
        }

        oursRates.push_back(ours.GetRate());
        floorRates.push_back(floor.GetRate());
        if (ours.GetRate() > 0)
        {
          ratios.push_back(floor.GetRate() / ours.GetRate());
        }
        oursCpu.push_back(ours.instances ? ours.cpuSeconds / ours.instances : 0);
        floorCpu.push_back(floor.instances ? floor.cpuSeconds / floor.instances : 0);
        oursRetries += ours.retries;
        floorRetries += floor.retries;

        printf("%s, %u threads, round %zu: ours %.0f inst/s (%llu retries), floor %.0f inst/s (%llu retries), "
               "ours / floor %.3f\n",
               name, threads, round + 1, ours.GetRate(), static_cast<unsigned long long>(ours.retries),
               floor.GetRate(), static_cast<unsigned long long>(floor.retries),
               ours.GetRate() > 0 ? floor.GetRate() / ours.GetRate() : 0);
        fflush(stdout);
      }

      const double oursRate = Median(oursRates);
      const double floorRate = Median(floorRates);
      // Of the blocks, or of the rounds, each pair run back to back.
      const double ratio = Median(inBlocks ? blockRatios : ratios);

      if (withProtocol)
      {
        protocolNote += MT::Format("With `Protocol=7.4-1` added to the connection string, one host thread on "
                                   "PostgreSQL stores %.0f instances/s (median of %zu rounds, run within the "
                                   "same rounds as the table above: %.0f instances/s as given).\n",
                                   Median(protocolRates), protocolRates.size(), oursRate);
      }

      threadsTable.AddRow({MT::Format("%u", threads), MT::Format("%zu", threads * perThread),
                           MT::Format("%.0f", oursRate), MT::Format("%llu", static_cast<unsigned long long>(oursRetries)),
                           MT::Format("%.0f", floorRate), MT::Format("%llu", static_cast<unsigned long long>(floorRetries)),
                           MT::Format("%.3f", ratio)});

      if (threads == 1)
      {
        // On SQLite the whole statement runs in the process: the layers' own
        // cost shows there most.
        const double target = (kind == DatabaseKind::SQLite ? 1.10 : 1.15);
        summary.AddRow({name, MT::Format("%zu x %zu", rounds, perThread), MT::Format("%.0f", oursRate),
                       MT::Format("%.0f", floorRate),
                       MT::Format("%.0f / %.0f", Median(oursCpu) * 1e6, Median(floorCpu) * 1e6),
                       MT::Format("%.3f", ratio),
                       options.IsQuick() ? options.Judge(true)
                                         : MT::Format("at most %.2f: %s", target, options.Judge(ratio <= target))});
      }
    }

    sections += "\n### " + std::string(name) + "\n\n" + threadsTable.ToString();

    if (!options.Runs("memory"))
    {
      continue;
    }

    const MemoryFigures figures = MeasureMemory(kind, sizes.memoryInstances, sizes.memorySampleEvery);
    if (figures.failures != 0)
    {
      fprintf(stderr, "%s: %zu transactions of the memory run failed\n", name, figures.failures);
      success = false;
    }
    if (!figures.samples.empty())
    {
      memory.AddRow({name, MT::Format("%zu", figures.samples.back().first),
                     MT::Format("%.1f", figures.samples.front().second / 1024.0),
                     MT::Format("%.1f", figures.samples.back().second / 1024.0),
                     MT::Format("%+.1f", figures.slopeKiBPer1000),
                     MT::Format("%.1f", figures.peakKiB / 1024.0)});

      std::string series;
      for (const auto& sample : figures.samples)
      {
        series += MT::Format(" %zu:%.1f", sample.first, sample.second / 1024.0);
      }
      printf("%s: RSS (transactions:MiB)%s\n", name, series.c_str());
    }
  }

  options.Write("## Ingest: one host transaction per instance\n\n"
                "Each transaction: CreateInstance (new patient, study and series where due), "
                "SetResourcesContent (the new levels' tags: 25 main and 8 identifier tags when all four "
                "levels are new, 6 and 1 for a new instance of a known series; 3 metadata), "
                "AddAttachment, LogChange of each new resource, commit. 10 instances per series, 5 series "
                "per study, 2 studies per patient. The floor runs the same statements, prepared once per "
                "connection (the bulk content texts carry identifiers, so they run once each, on one "
                "statement handle kept for them, as the library runs its statements of single use), "
                "through bare ODBC calls in the same process. With one host thread both sides are open at "
                "once, each on a new database, and store the same instances in alternating blocks of " +
                std::to_string(BLOCK_INSTANCES) + " (which side goes first alternates too): the ratio is "
                "the median of the blocks' ratios, the rates and the CPU the medians over the rounds. With "
                "several threads the sides run one after the other, alternated from round to round, on a "
                "new database each: the ratio is the median of the rounds' ratios.\n\n" +
                summary.ToString() + (protocolNote.empty() ? "" : "\n" + protocolNote) +
                "\n### Host threads\n\nEach thread stores patients of its own; retries are the "
                "transactions started over after error 42 (the floor: after a serialization failure or "
                "deadlock), each after a random pause of up to 2^attempt ms (at most 50 ms).\n" + sections +
                "\n### Resident memory along a long ingest (one thread)\n\n"
                "Sampled every " + std::to_string(GetSizes(options.IsQuick(), DatabaseKind::PostgreSQL).memorySampleEvery) +
                " transactions (SQLite: every " +
                std::to_string(GetSizes(options.IsQuick(), DatabaseKind::SQLite).memorySampleEvery) +
                "); the stand-in host's own records are emptied at each sample, as a host keeps none. "
                "The growth is the least-squares slope over the second half of the samples.\n\n" +
                memory.ToString() + "\n");

  if (!options.Save())
  {
    fprintf(stderr, "cannot write the report\n");
    success = false;
  }

  return success ? 0 : 1;
}
