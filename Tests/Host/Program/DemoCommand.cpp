#include "Tests/Host/Program/DemoCommand.h"

#include "Framework/Odbc/OdbcConnectionString.h"
#include "Tests/Host/StandInHost.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace OdbcIndexTests
{
  // Written by hand from the options that RunDemoCommand and LoadConfiguration read; an option
  // added there has to be added here as well.
  const char* const DEMO_ARGUMENTS =
    "--plugin PATH [--configuration PATH] [--work-folder DIR] [--patients N] [--studies N] [--series N] "
    "[--instances N] [--threads N] [--page-size N] [--host-version TEXT] [--verbose 0|1]";

  const char* const DEMO_SUMMARY =
    "store a synthetic set of patients through the plug-in, look it up, page the change log, delete a patient, "
    "close, and print a summary with timings; without --configuration, an SQLite file in the work folder, "
    "which is kept when named and otherwise a temporary folder removed at the end";

  namespace
  {
    // Steady, so that a change of the system time during a run cannot distort a timing or make it
    // negative.
    typedef std::chrono::steady_clock Clock;

    // Change kinds written to the change log by this demonstration.
    enum DemoChange
    {
      // These numbers are stored in the index and PageChanges counts by them. After a renumbering,
      // changes that an earlier run left in a kept index would be counted under the wrong kind.
      DemoChange_NewInstance = 2,
      DemoChange_NewPatient = 3,
      DemoChange_NewSeries = 4,
      DemoChange_NewStudy = 5
    };

    // Sent to the plug-in as plain numbers and stored with the instances, so a kept index holds
    // them from earlier runs too.
    const int32_t ATTACHMENT_DICOM = 1;
    const int32_t METADATA_RECEPTION_DATE = 1;
    const int32_t METADATA_ORIGIN = 2;

    double Seconds(Clock::duration duration)
    {
      return std::chrono::duration<double>(duration).count();
    }

    // Pads with zeros to at least "width" digits and never cuts: Number(7, 5) is "00007",
    // Number(123456, 5) is "123456". Different values therefore give different texts even beyond
    // the width.
    std::string Number(unsigned long value, int width)
    {
      std::ostringstream text;
      text << std::setw(width) << std::setfill('0') << value;
      return text.str();
    }

    // The synthetic set: patient p has studies s, each with series e, each
    // with instances i; identifiers are readable texts.
    struct DemoSet
    {
      // How many there are at each level, counted per parent: "studies" is per patient, "series"
      // per study, "instances" per series. Indices run from 0 to the count less one.
      unsigned long patients;
      unsigned long studies;
      unsigned long series;
      unsigned long instances;

      // The default set has 20 x 2 x 2 x 5 = 400 instances. The largest one that the options allow
      // has 10^16, which needs a 64-bit unsigned long; the progress report multiplies by 100 on
      // top, and 10^18 still fits.
      unsigned long CountInstances() const
      {
        return patients * studies * series * instances;
      }

      // Each identifier extends that of its parent, so equal study numbers of two patients cannot
      // clash. Instance(3, 1, 0, 4) is "demo-patient-00003-study-001-series-000-instance-0004".
      static std::string Patient(unsigned long p)
      {
        return "demo-patient-" + Number(p, 5);
      }

      static std::string Study(unsigned long p, unsigned long s)
      {
        return Patient(p) + "-study-" + Number(s, 3);
      }

      static std::string Series(unsigned long p, unsigned long s, unsigned long e)
      {
        return Study(p, s) + "-series-" + Number(e, 3);
      }

      static std::string Instance(unsigned long p, unsigned long s, unsigned long e, unsigned long i)
      {
        return Series(p, s, e) + "-instance-" + Number(i, 4);
      }

      static std::string PatientName(unsigned long p)
      {
        return "DEMO^PATIENT" + Number(p, 5);
      }

      static std::string PatientIdentifier(unsigned long p)
      {
        return "PID" + Number(p, 5);
      }

      // Uses std::to_string and not Number, because a component of a DICOM UID may not begin with
      // a superfluous zero. Callers pass 0 for the levels below the resource: series 1 of study 0
      // of patient 7 gets root.7.0.1.0.
      static std::string Uid(const std::string& root, unsigned long p, unsigned long s, unsigned long e,
                             unsigned long i)
      {
        return root + "." + std::to_string(p) + "." + std::to_string(s) + "." + std::to_string(e) + "." +
               std::to_string(i);
      }
    };

    // Prints each step with its result and remembers whether one failed.
    class DemoReport
    {
    public:
      // Step, Note and Fail each hold the lock for one whole line, because the workers of StoreSet
      // report at the same time.
      void Step(const std::string& text)
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << "== " << text << std::endl;
      }

      void Note(const std::string& text)
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << "   " << text << std::endl;
      }

      // Returns true for code 0, so that a caller can stop on a failure or carry on. The lock is
      // left to Fail: taking it here too would lock a non-recursive mutex twice.
      bool Check(const std::string& what, int32_t code)
      {
        if (code != 0)
        {
          Fail(what + ": code " + std::to_string(code));
        }
        return code == 0;
      }

      void Fail(const std::string& text)
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << "   FAILED: " << text << std::endl;
        // Set once and never cleared: a single failure anywhere makes the whole run end with exit
        // code 1.
        failed_ = true;
      }

      bool HasFailed() const
      {
        return failed_;
      }

      // Takes no lock: phases are timed and read back only on the thread that runs the command,
      // never in a worker of StoreSet.
      void Time(const std::string& phase, Clock::duration duration)
      {
        timings_.push_back(std::make_pair(phase, Seconds(duration)));
      }

      const std::vector<std::pair<std::string, double>>& GetTimings() const
      {
        return timings_;
      }

    private:
      std::mutex mutex_;
      // Atomic because HasFailed reads it without the lock, while Fail may set it from a worker.
      std::atomic<bool> failed_{false};
      std::vector<std::pair<std::string, double>> timings_;
    };

    const char* LevelName(VelmoraPluginResourceType level)
    {
      switch (level)
      {
        case VelmoraPluginResourceType_Patient:
          return "patient";
        case VelmoraPluginResourceType_Study:
          return "study";
        case VelmoraPluginResourceType_Series:
          return "series";
        case VelmoraPluginResourceType_Instance:
          return "instance";
        default:
          return "?";
      }
    }

    // The configuration to give the plug-in: the file, or an SQLite index in
    // the work folder. ODBC_INDEX_DEMO_CONNECTION_STRING, when set, replaces
    // the connection string, so that a password need not be written in a file.
    Json::Value LoadConfiguration(const ProgramOptions& options, const std::string& workFolder, std::string& origin)
    {
      Json::Value configuration;
      if (options.Has("configuration"))
      {
        const std::string path = options.Get("configuration", "");
        Json::Reader reader;
        // Valid JSON is not enough: an array or a bare number parses but has no sections, so it is
        // refused here before the host gets it.
        if (!reader.parse(ReadTextFile(path), configuration) || !configuration.isObject())
        {
          throw UsageError("the configuration " + path + " is not a JSON object");
        }
        origin = path;
      }
      else
      {
        configuration = Json::Value(Json::objectValue);
        // The reference points into "configuration", where operator[] creates the section, so the
        // settings below land in the value that is returned.
        Json::Value& odbc = configuration["Odbc"];
        odbc["EnableIndex"] = true;
        // WAL: a commit appends to index.db-wal instead of rewriting pages
        // through a rollback journal (several times faster on a disk). The
        // time-out bounds a wait for another process's lock (the driver's
        // default is 100 s), as in the example configuration.
        odbc["IndexConnectionString"] =
          "Driver={SQLite3};Database=" + workFolder + "/index.db;JournalMode=WAL;Timeout=2000;";
        odbc["IndexConnectionsCount"] = 1;
        odbc["MaxConnectionRetries"] = 10;
        odbc["ConnectionRetryInterval"] = 5;
        origin = "embedded default (SQLite file " + workFolder + "/index.db, WAL journal)";
      }

      const char* connectionString = std::getenv("ODBC_INDEX_DEMO_CONNECTION_STRING");
      // A variable that is set but empty counts as not set, so the connection string of the file
      // or of the default stays.
      if (connectionString != nullptr && connectionString[0] != '\0')
      {
        // A configuration file may lack the section, or hold something else under that name; it
        // then becomes an empty object before the string is stored. Nothing else is added, so
        // "EnableIndex" still has to come from the file.
        if (!configuration["Odbc"].isObject())
        {
          configuration["Odbc"] = Json::Value(Json::objectValue);
        }
        configuration["Odbc"]["IndexConnectionString"] = connectionString;
        // "origin" is printed at the start of the run, so it names the variable only and leaves
        // out its value, which may hold a password.
        origin = (options.Has("configuration") ? origin : std::string("embedded default")) +
                 ", connection string from ODBC_INDEX_DEMO_CONNECTION_STRING";
      }

      return configuration;
    }

    // One instance with what a host stores with it: the new resources, their
    // main tags, identifiers and metadata, the DICOM file and the changes.
    int32_t StoreInstance(StandInTransactionV3& t, unsigned long p, unsigned long s, unsigned long e,
                          unsigned long i, bool& isNew)
    {
      const std::string patient = DemoSet::Patient(p);
      const std::string study = DemoSet::Study(p, s);
      const std::string series = DemoSet::Series(p, s, e);
      const std::string instance = DemoSet::Instance(p, s, e, i);

      // The plug-in fills in the internal ids of all four levels and a flag for each one that this
      // call created. The code below gives tags and changes to the new ones only.
      VelmoraPluginCreateInstanceResult created = {};
      int32_t code = t.CreateInstance(created, patient, study, series, instance);
      if (code != 0)
      {
        return code;
      }

      // An instance that is there already ends the work with success: nothing more is written, and
      // "isNew" tells StoreSet to count it as present. On a failure above, "isNew" keeps the
      // caller's value, which is why StoreSet looks at the code first.
      isNew = (created.isNewInstance != 0);
      if (!isNew)
      {
        return 0;
      }

      // Filled for all new levels first, then sent in one SetResourcesContent call instead of one
      // call per level.
      std::vector<HostResourceTag> identifiers;
      std::vector<HostResourceTag> tags;
      std::vector<HostResourceMetadata> metadata;
      // The three roots differ in their last number, which keeps the levels apart: without that,
      // study 0 and its series 0 would both end in .p.0.0.0 and share one UID.
      const std::string studyUid = DemoSet::Uid("1.2.826.0.1.3680043.10.1", p, s, 0, 0);
      const std::string seriesUid = DemoSet::Uid("1.2.826.0.1.3680043.10.2", p, s, e, 0);
      const std::string sopUid = DemoSet::Uid("1.2.826.0.1.3680043.10.3", p, s, e, i);

      if (created.isNewPatient)
      {
        // PatientID goes in both lists: RunLookups searches for it as an identifier tag and later
        // prints it among the main tags of the patient.
        identifiers.push_back({created.patientId, 0x0010, 0x0020, DemoSet::PatientIdentifier(p)});
        tags.push_back({created.patientId, 0x0010, 0x0010, DemoSet::PatientName(p)});
        tags.push_back({created.patientId, 0x0010, 0x0020, DemoSet::PatientIdentifier(p)});
        // Birth years run from 1950 to 1999 and then repeat: patient 73 gives 50 + 73 % 50 = 73,
        // so "19730101".
        tags.push_back({created.patientId, 0x0010, 0x0030, "19" + Number(50 + p % 50, 2) + "0101"});
        tags.push_back({created.patientId, 0x0010, 0x0040, p % 2 == 0 ? "F" : "M"});
      }
      if (created.isNewStudy)
      {
        identifiers.push_back({created.studyId, 0x0020, 0x000d, studyUid});
        // An accession number made of both indices, so it differs between patients: patient 7,
        // study 1 gives "ACC00007001".
        identifiers.push_back({created.studyId, 0x0008, 0x0050, "ACC" + Number(p, 5) + Number(s, 3)});
        tags.push_back({created.studyId, 0x0020, 0x000d, studyUid});
        // The month cycles through 01 to 12: study 0 is dated "20240115", study 13 "20240215".
        tags.push_back({created.studyId, 0x0008, 0x0020, "2024" + Number(1 + s % 12, 2) + "15"});
        // The number is not padded here. The wildcard search in RunLookups relies on that: only
        // study 0 has a description whose number begins with 0.
        tags.push_back({created.studyId, 0x0008, 0x1030, "Demonstration study " + std::to_string(s)});
      }
      if (created.isNewSeries)
      {
        identifiers.push_back({created.seriesId, 0x0020, 0x000e, seriesUid});
        tags.push_back({created.seriesId, 0x0020, 0x000e, seriesUid});
        // Even series are CT, odd ones MR. RunLookups searches for CT, and since each study has a
        // series 0, each has at least one.
        tags.push_back({created.seriesId, 0x0008, 0x0060, e % 2 == 0 ? "CT" : "MR"});
        tags.push_back({created.seriesId, 0x0020, 0x0011, std::to_string(e + 1)});
      }
      // Outside the conditions above, because the instance itself is new whenever this point is
      // reached.
      identifiers.push_back({created.instanceId, 0x0008, 0x0018, sopUid});
      tags.push_back({created.instanceId, 0x0008, 0x0018, sopUid});
      tags.push_back({created.instanceId, 0x0020, 0x0013, std::to_string(i + 1)});
      metadata.push_back({created.instanceId, METADATA_RECEPTION_DATE, "20240115T120000"});
      metadata.push_back({created.instanceId, METADATA_ORIGIN, "demo"});

      code = t.SetResourcesContent(identifiers, tags, metadata);
      if (code != 0)
      {
        return code;
      }

      HostAttachment file;
      file.uuid = "file-" + instance;
      file.contentType = ATTACHMENT_DICOM;
      // Grows by 1000 bytes per instance, so the five files of a default series add up to
      // 2,510,000 bytes. No file exists: only its description is recorded.
      file.uncompressedSize = 500000 + (i * 1000);
      // A readable text in place of a digest. It leaves out study and series, so files with the
      // same patient and instance number share it; the uuid above is what tells them apart.
      file.uncompressedHash = "md5-" + std::to_string(p) + "-" + std::to_string(i);
      file.compressionType = 0;
      file.compressedSize = file.uncompressedSize;
      file.compressedHash = file.uncompressedHash;
      code = t.AddAttachment(created.instanceId, file, 0);

      const char* date = "20240115T120000";
      // Changes are logged from the patient down, so a parent's entry comes before those of its
      // children. The first failure skips the rest, and its code becomes the result of the whole
      // transaction.
      if (code == 0 && created.isNewPatient)
      {
        code = t.LogChange(DemoChange_NewPatient, created.patientId, VelmoraPluginResourceType_Patient, date);
      }
      if (code == 0 && created.isNewStudy)
      {
        code = t.LogChange(DemoChange_NewStudy, created.studyId, VelmoraPluginResourceType_Study, date);
      }
      if (code == 0 && created.isNewSeries)
      {
        code = t.LogChange(DemoChange_NewSeries, created.seriesId, VelmoraPluginResourceType_Series, date);
      }
      if (code == 0)
      {
        code = t.LogChange(DemoChange_NewInstance, created.instanceId, VelmoraPluginResourceType_Instance, date);
      }
      return code;
    }

    // What the store of the set did with each instance.
    struct StoreTally
    {
      unsigned long stored = 0;    // new in the index
      unsigned long present = 0;   // there already (a rerun on a kept index)
      unsigned long failed = 0;

      // Each instance lands in exactly one of the three counters, so the sum is the progress of
      // the run.
      unsigned long CountProcessed() const
      {
        return stored + present + failed;
      }

      // Only the stored instances make the speed: finding one already there
      // costs a lookup, a failed one nothing that lasts.
      std::string Describe(double seconds) const
      {
        std::ostringstream text;
        text << stored << " stored";
        // Leaves the speed out when nothing was stored or no time was measured, which also avoids
        // a division by zero. 400 stored in 2 seconds read "400 stored: 200 per second; 0 already
        // present; 0 failed".
        if (stored > 0 && seconds > 0)
        {
          text << ": " << std::fixed << std::setprecision(0) << stored / seconds << " per second";
        }
        text << "; " << present << " already present; " << failed << " failed";
        return text.str();
      }
    };

    // Stores every instance, one read-write transaction each, patients spread
    // over the threads.
    StoreTally StoreSet(StandInDatabaseV3& database, const DemoSet& set, unsigned long threads, DemoReport& report)
    {
      // As a host with many threads does: retries spread out.
      database.SetPauseBeforeRetry(true);

      const unsigned long total = set.CountInstances();
      // "tally" and "nextReport" are shared by the workers and only touched under tallyMutex;
      // "nextPatient" is atomic and needs no lock.
      StoreTally tally;
      std::atomic<unsigned long> nextPatient(0);
      std::mutex tallyMutex;
      unsigned long nextReport = 1;
      const Clock::time_point start = Clock::now();

      // Captures by reference, which holds because StoreSet joins all threads before its locals go
      // away.
      auto worker = [&]
      {
        for (;;)
        {
          // Fetching and adding is one atomic step, so each patient goes to one worker, whole. Two
          // workers therefore never create the same patient, study or series. With more threads
          // than patients, the surplus ones return at once.
          const unsigned long p = nextPatient++;
          if (p >= set.patients)
          {
            return;
          }

          for (unsigned long s = 0; s < set.studies; s++)
          {
            for (unsigned long e = 0; e < set.series; e++)
            {
              for (unsigned long i = 0; i < set.instances; i++)
              {
                bool isNew = false;
                // The transaction may run its callback again after a collision; "isNew" then holds
                // what the last run found.
                const int32_t code = database.RunTransaction(
                  VelmoraPluginDatabaseTransactionType_ReadWrite,
                  [&](StandInTransactionV3& t) { return StoreInstance(t, p, s, e, i, isNew); });
                if (code != 0)
                {
                  // A failed instance is reported and counted, but the loop goes on with the next
                  // one, so one fault does not hide the state of the rest.
                  report.Fail("storing " + DemoSet::Instance(p, s, e, i) + ": code " + std::to_string(code));
                }

                // Held until the end of the iteration, so the counters, the percentage and the
                // printed line belong to the same moment. Note takes the report's own lock inside
                // this one; nothing in DemoReport takes them the other way round.
                std::lock_guard<std::mutex> lock(tallyMutex);
                if (code != 0)
                {
                  tally.failed++;
                }
                else if (isNew)
                {
                  tally.stored++;
                }
                else
                {
                  tally.present++;
                }

                const unsigned long done = tally.CountProcessed();
                // Reports at each tenth of the set, in whole numbers to avoid rounding. With 400
                // instances the first line comes at 40, since 40 * 10 >= 1 * 400. The second
                // condition makes sure that the last instance is reported.
                if (done * 10 >= nextReport * total || done == total)
                {
                  const double elapsed = Seconds(Clock::now() - start);
                  std::ostringstream text;
                  text << done << "/" << total << " instances (" << (done * 100 / total) << "%): " << tally.stored
                       << " stored, " << tally.present << " already present, " << tally.failed << " failed";
                  if (elapsed > 0)
                  {
                    text << "; " << std::fixed << std::setprecision(0) << tally.stored / elapsed
                         << " stored per second";
                  }
                  report.Note(text.str());
                  // Moves past every tenth already reached, as one instance can cover several in a
                  // small set: with 4 instances, the first gives 10 against steps of 4, so
                  // nextReport goes from 1 to 3.
                  while (nextReport * total <= done * 10)
                  {
                    nextReport++;
                  }
                }
              }
            }
          }
        }
      };

      std::vector<std::thread> workers;
      for (unsigned long i = 0; i < threads; i++)
      {
        workers.emplace_back(worker);
      }
      // After the joins no other thread touches the tally, so it is returned without the lock, and
      // the count of retries below is final.
      for (std::thread& thread : workers)
      {
        thread.join();
      }

      report.Note(std::to_string(database.CountRetries()) + " transaction(s) retried after a collision");
      return tally;
    }

    // The folder the demo works in (the plug-in's working folder, where a
    // relative SQLite file lands): a named one is kept, a temporary one is
    // removed at the end, whatever happened, and the report says so.
    class WorkFolder
    {
    public:
      explicit WorkFolder(const std::string& named) :
        isKept_(!named.empty())
      {
        if (isKept_)
        {
          // The folder has to exist before canonical() can resolve it; one that is there already
          // is no error. The path becomes absolute here because the command later changes its
          // working folder.
          std::filesystem::create_directories(named);
          path_ = std::filesystem::canonical(named).string();
        }
        else
        {
          std::string pattern = (std::filesystem::temp_directory_path() / "odbc-index-demo-XXXXXX").string();
          // mkdtemp replaces the six X in place and creates the folder under that new name, so it
          // needs a writable buffer, and "pattern" holds the real path afterwards.
          if (mkdtemp(&pattern[0]) == nullptr)
          {
            throw std::runtime_error("cannot create a work folder in " +
                                     std::filesystem::temp_directory_path().string());
          }
          path_ = pattern;
        }
      }

      WorkFolder(const WorkFolder&) = delete;
      WorkFolder& operator=(const WorkFolder&) = delete;

      ~WorkFolder()
      {
        if (!isKept_)
        {
          std::error_code error;
          // Steps out first, because the process still works in the folder that is about to go.
          // The error_code overloads are used since a destructor must not throw; remove_all resets
          // "error", so the message below speaks of the removal alone.
          std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
          std::filesystem::remove_all(path_, error);
          std::cout << "   work folder " << path_ << (error ? " could not be removed: " + error.message() : " removed")
                    << std::endl;
        }
      }

      const std::string& GetPath() const
      {
        return path_;
      }

      bool IsKept() const
      {
        return isKept_;
      }

      // Whether the path lies in this folder, so goes with it.
      bool Holds(const std::string& path) const
      {
        // The slash at the end keeps a sibling out: "/tmp/demo-1" does not hold
        // "/tmp/demo-10/index.db", although the text begins the same.
        const std::string prefix = path_ + "/";
        return path.compare(0, prefix.size(), prefix) == 0;
      }

      std::string Describe() const
      {
        return path_ + (isKept_ ? " (kept)" : " (temporary: removed at the end; --work-folder DIR keeps it)");
      }

    private:
      // Decided by the constructor from the name alone; the destructor removes the folder only
      // when this is false.
      bool isKept_;
      std::string path_;
    };

    // Where the index is: the database that the plug-in reports when it
    // connects ("DBMS Name: ..." in its log) and, for SQLite, the file that
    // the connection string names (relative to the working folder).
    class IndexLocation
    {
    public:
      explicit IndexLocation(const std::string& connectionString)
      {
        for (const VelmoraDatabases::OdbcConnectionString::Attribute& attribute :
             VelmoraDatabases::OdbcConnectionString::Parse(connectionString))
        {
          // Key words of an ODBC connection string are not case-sensitive, so "DATABASE=" counts
          // too. Empty values are passed over, and the last one that is not empty wins.
          if (strcasecmp(attribute.key.c_str(), "Database") == 0 && !attribute.value.empty())
          {
            databaseAttribute_ = attribute.value;
          }
        }
      }

      // From the log observer, on any of the plug-in's threads.
      void ReadLogLine(const std::string& text)
      {
        static const std::string DBMS_NAME = "DBMS Name: ";
        // Only a line that starts with the prefix counts: "DBMS Name: SQLite" leaves "SQLite". A
        // later connection overwrites the name with its own.
        if (text.compare(0, DBMS_NAME.size(), DBMS_NAME) == 0)
        {
          std::lock_guard<std::mutex> lock(mutex_);
          dbmsName_ = text.substr(DBMS_NAME.size());
        }
      }

      // Empty until the first connection.
      std::string GetDbmsName() const
      {
        std::lock_guard<std::mutex> lock(mutex_);
        return dbmsName_;
      }

      // The SQLite file as an absolute path; none for another database or a
      // data source that hides it.
      std::optional<std::string> GetSQLiteFile() const
      {
        if (GetDbmsName() != "SQLite" || databaseAttribute_.empty())
        {
          return std::nullopt;
        }
        // A relative name is resolved against the current folder, so this gives the right file
        // only after RunDemoCommand has moved into the work folder. An absolute name is merely
        // normalised.
        return std::filesystem::absolute(databaseAttribute_).lexically_normal().string();
      }

      // The file with its -wal and -shm companions (WAL journal), in kB of
      // 1000 bytes; none when the file is not there.
      static std::optional<std::uintmax_t> GetKilobytesOnDisk(const std::string& sqliteFile)
      {
        std::error_code error;
        std::uintmax_t bytes = std::filesystem::file_size(sqliteFile, error);
        if (error)
        {
          return std::nullopt;
        }
        for (const char* companion : {"-wal", "-shm"})
        {
          const std::uintmax_t size = std::filesystem::file_size(sqliteFile + companion, error);
          // A missing companion is normal and adds nothing. The test is needed because file_size
          // returns the largest possible number on an error, which would ruin the sum.
          bytes += error ? 0 : size;
        }
        // Rounds to the nearest kB: 12,499 bytes give 12 and 12,500 give 13.
        return (bytes + 500) / 1000;
      }

    private:
      // Guards dbmsName_ only, which log lines may change from any thread. databaseAttribute_ is
      // set in the constructor and not changed after it.
      mutable std::mutex mutex_;
      std::string dbmsName_;
      std::string databaseAttribute_;
    };

    // Called after the store and again after the deletion, so that the two can be compared. A
    // default set in an empty index should show 20, 40, 80 and 400, then 19, 38, 76 and 380.
    void ShowCounts(StandInDatabaseV3& database, const IndexLocation& location, DemoReport& report)
    {
      report.Check("counts", database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly,
                                                     [&](StandInTransactionV3& t)
      {
        std::ostringstream text;
        for (VelmoraPluginResourceType level : {VelmoraPluginResourceType_Patient, VelmoraPluginResourceType_Study,
                                                VelmoraPluginResourceType_Series, VelmoraPluginResourceType_Instance})
        {
          uint64_t count = 0;
          const int32_t code = t.GetResourcesCount(count, level);
          if (code != 0)
          {
            // Leaves the transaction with the failing code, which the Check around it reports; no
            // partial line of counts is printed.
            return code;
          }
          text << LevelName(level) << ": " << count << "  ";
        }
        // The index records the size of each of the host's files; it holds none.
        uint64_t size = 0;
        const int32_t code = t.GetTotalCompressedSize(size);
        // Whole MB of 1,000,000 bytes, cut and not rounded: the 80 series of a default set come to
        // 200,800,000 bytes and show as 200.
        text << "attachment sizes recorded: " << (size / 1000000) << " MB (the host's files, not in the index)";
        report.Note(text.str());
        return code;
      }));

      const std::optional<std::string> file = location.GetSQLiteFile();
      // None when the index is not SQLite or its file is missing; the line about the disk is then
      // left out, which is no failure.
      const std::optional<std::uintmax_t> kilobytes =
        file ? IndexLocation::GetKilobytesOnDisk(*file) : std::optional<std::uintmax_t>();
      if (kilobytes)
      {
        report.Note("on disk: " + std::to_string(*kilobytes) + " kB (" + *file + " with its -wal and -shm files)");
      }
    }

    // The last line of the summary but the result: where the data is, and
    // whether it stays.
    void ShowData(const IndexLocation& location, const WorkFolder& workFolder, DemoReport& report)
    {
      // Runs while the work folder still exists, so the size can be read; "removed" announces what
      // the destructor of WorkFolder does afterwards.
      const std::optional<std::string> file = location.GetSQLiteFile();
      const std::optional<std::uintmax_t> kilobytes =
        file ? IndexLocation::GetKilobytesOnDisk(*file) : std::optional<std::uintmax_t>();
      if (kilobytes)
      {
        // Both conditions are needed: a configuration may name a file elsewhere, which stays even
        // when the work folder is a temporary one.
        const bool removed = !workFolder.IsKept() && workFolder.Holds(*file);
        report.Note("data: SQLite file " + *file + ", " + std::to_string(*kilobytes) + " kB on disk, " +
                    (removed ? "removed with the work folder" : "kept"));
      }
      else if (!location.GetDbmsName().empty())
      {
        report.Note("data: " + location.GetDbmsName() +
                    " database of the connection string, kept; its size on disk is not known to the demo");
      }
    }

    // Runs all its searches in one read-only transaction and stops at the first code other than 0.
    // An empty result is no failure: it is printed as such.
    void RunLookups(StandInDatabaseV3& database, const DemoSet& set, DemoReport& report)
    {
      // From the middle of the set: patient 10 of 20. As there are at least two patients, this is
      // never patient 0, the one deleted later.
      const unsigned long p = set.patients / 2;

      report.Check("lookups", database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly,
                                                      [&](StandInTransactionV3& t)
      {
        // By identifier tag: PatientID, exact.
        HostConstraint byIdentifier;
        byIdentifier.level = VelmoraPluginResourceType_Patient;
        byIdentifier.group = 0x0010;
        byIdentifier.element = 0x0020;
        byIdentifier.isIdentifierTag = true;
        byIdentifier.isMandatory = true;
        byIdentifier.type = VelmoraPluginConstraintType_Equal;
        byIdentifier.values = {DemoSet::PatientIdentifier(p)};

        std::vector<HostMatchingResource> matches;
        Clock::time_point start = Clock::now();
        // Asks for studies although the constraint is on the patient, so a match is a study of
        // that patient: two in the default set.
        int32_t code = t.LookupResources(matches, {byIdentifier}, VelmoraPluginResourceType_Study, 100, true);
        if (code != 0)
        {
          return code;
        }
        std::ostringstream text;
        text << "studies of PatientID " << DemoSet::PatientIdentifier(p) << ": " << matches.size() << " ("
             << std::fixed << std::setprecision(1) << Seconds(Clock::now() - start) * 1000 << " ms)";
        if (!matches.empty())
        {
          // value_or covers a match that came without an instance.
          text << ", e.g. " << matches.front().resourceId << " with instance "
               << matches.front().someInstanceId.value_or("?");
        }
        report.Note(text.str());

        // By main tag: a modality and a wildcard on the study description.
        HostConstraint modality;
        modality.level = VelmoraPluginResourceType_Series;
        modality.group = 0x0008;
        modality.element = 0x0060;
        modality.type = VelmoraPluginConstraintType_Equal;
        modality.values = {"CT"};
        HostConstraint description;
        description.level = VelmoraPluginResourceType_Study;
        description.group = 0x0008;
        description.element = 0x1030;
        // Needed for a match: the pattern is in lower case, while the stored descriptions begin
        // with a capital D.
        description.isCaseSensitive = false;
        description.type = VelmoraPluginConstraintType_Wildcard;
        description.values = {"demonstration study 0*"};

        start = Clock::now();
        // Both constraints have to hold: CT series, in studies whose description number begins
        // with 0, so study 0 of each patient. The default set gives 20. The limit of 1000 can cut
        // the result of a large set, hence "at most 1000" in the note.
        code = t.LookupResources(matches, {modality, description}, VelmoraPluginResourceType_Series, 1000, false);
        if (code != 0)
        {
          return code;
        }
        std::ostringstream text2;
        text2 << "CT series of studies \"Demonstration study 0*\": " << matches.size() << " (" << std::fixed
              << std::setprecision(1) << Seconds(Clock::now() - start) * 1000 << " ms, at most 1000)";
        report.Note(text2.str());

        // By public identifier, then its parent and the parent's children.
        const std::string instance = DemoSet::Instance(p, 0, 0, 0);
        bool existing = false;
        int64_t id = -1;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        std::optional<std::string> parent;
        // Fills in the level too, so the note shows what kind of resource the plug-in found under
        // this identifier, not what the demo expected.
        code = t.LookupResourceAndParent(existing, id, level, parent, instance);
        if (code != 0)
        {
          return code;
        }
        report.Note(instance + ": " + (existing ? "found, " + std::string(LevelName(level)) + " #" +
                                                    std::to_string(id) + " in " + parent.value_or("?")
                                                : std::string("not found")));

        int64_t seriesId = -1;
        code = t.LookupParent(existing, seriesId, id);
        std::vector<std::string> children;
        if (code == 0)
        {
          // Goes up to the series and down again, so the result includes the instance it started
          // from: 5 in the default set.
          code = t.GetChildrenPublicId(children, seriesId);
        }
        if (code != 0)
        {
          return code;
        }
        report.Note("its series holds " + std::to_string(children.size()) + " instance(s)");

        // The main tags of the patient.
        int64_t patientId = -1;
        code = t.LookupResource(existing, patientId, level, DemoSet::Patient(p));
        std::vector<HostDicomTag> tags;
        if (code == 0)
        {
          code = t.GetMainDicomTags(tags, patientId);
        }
        if (code != 0)
        {
          return code;
        }
        std::ostringstream tagText;
        tagText << DemoSet::Patient(p) << ":";
        for (const HostDicomTag& tag : tags)
        {
          // Two tag numbers of four hexadecimal digits, the comma and the final NUL take 10
          // characters, as in "0010,0020".
          char name[16];
          std::snprintf(name, sizeof(name), "%04x,%04x", tag.group, tag.element);
          tagText << " (" << name << ") " << tag.value;
        }
        report.Note(tagText.str());
        return 0;
      }));
    }

    void PageChanges(StandInDatabaseV3& database, unsigned long pageSize, DemoReport& report)
    {
      // Last sequence number seen; 0 asks for the log from its start. Each page has a transaction
      // of its own, and this number is all that carries over to the next.
      int64_t since = 0;
      unsigned long pages = 0;
      unsigned long changes = 0;
      std::map<int32_t, unsigned long> byKind;
      bool done = false;
      int64_t first = -1;

      while (!done)
      {
        std::vector<HostChange> page;
        const int32_t code = database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly,
                                                     [&](StandInTransactionV3& t)
        {
          return t.GetChanges(page, done, since, static_cast<uint32_t>(pageSize));
        });
        if (!report.Check("change log page", code))
        {
          return;
        }

        pages++;
        for (const HostChange& change : page)
        {
          // -1 marks that no change has been seen yet. For an empty log the summary therefore
          // reads "seq -1 to 0".
          if (first < 0)
          {
            first = change.seq;
          }
          byKind[change.changeType]++;
          // Moves with each change, so after the loop it is the number of the page's last one,
          // from which the next call goes on. The 20 + 40 + 80 + 400 = 540 changes of a default
          // store need at least 6 pages of 100.
          since = change.seq;
          changes++;
        }

        // An empty page leaves "since" as it was, so the same request would be repeated without
        // end if the plug-in did not say that it is done.
        if (page.empty() && !done)
        {
          report.Fail("an empty page that is not the last");
          return;
        }
      }

      std::ostringstream text;
      // Reading a kind that never occurred through operator[] adds it with a count of 0, so all
      // four can be printed without a test.
      text << changes << " change(s) in " << pages << " page(s) of at most " << pageSize << ", seq " << first
           << " to " << since << "; new patients " << byKind[DemoChange_NewPatient] << ", studies "
           << byKind[DemoChange_NewStudy] << ", series " << byKind[DemoChange_NewSeries] << ", instances "
           << byKind[DemoChange_NewInstance];
      report.Note(text.str());
    }

    void DeletePatient(StandInDatabaseV3& database, const std::string& patient, DemoReport& report)
    {
      std::vector<HostDatabaseEvent> events;
      const int32_t code = database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                                   [&](StandInTransactionV3& t)
      {
        bool existing = false;
        int64_t id = -1;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        int32_t result = t.LookupResource(existing, id, level, patient);
        if (result == 0 && !existing)
        {
          // Looking up an unknown patient succeeds with "existing" false. It becomes an error code
          // here, so that a deletion that deleted nothing is reported as a failure.
          result = VelmoraPluginErrorCode_UnknownResource;
        }
        if (result == 0)
        {
          // The plug-in describes through "events" what went away, as a host needs in order to
          // remove the files itself.
          result = t.DeleteResource(events, id);
        }
        return result;
      });

      if (!report.Check("deleting " + patient, code))
      {
        return;
      }

      // Keyed by text, so the summary comes out in alphabetical order, with only the kinds that
      // occurred. Patient 0 of a default set stands for 1 + 2 + 4 + 20 = 27 resources and 20
      // files.
      std::map<std::string, unsigned long> counts;
      for (const HostDatabaseEvent& event : events)
      {
        switch (event.type)
        {
          case VelmoraPluginDatabaseEventType_DeletedResource:
            counts[std::string("deleted ") + LevelName(event.level)]++;
            break;
          case VelmoraPluginDatabaseEventType_DeletedAttachment:
            counts["deleted file"]++;
            break;
          case VelmoraPluginDatabaseEventType_RemainingAncestor:
            counts["remaining ancestor"]++;
            break;
          default:
            counts["unknown event"]++;
            break;
        }
      }

      std::ostringstream text;
      text << events.size() << " event(s):";
      for (const auto& count : counts)
      {
        text << " " << count.first << " " << count.second << ";";
      }
      report.Note(text.str());

      size_t shown = 0;
      for (const HostDatabaseEvent& event : events)
      {
        // Shows the first four events; a fifth prints "..." and ends the list. With exactly four,
        // no dots appear.
        if (shown++ == 4)
        {
          report.Note("...");
          break;
        }
        // The type decides which part of the event is read: the attachment for a deleted file,
        // level and public identifier for the others.
        if (event.type == VelmoraPluginDatabaseEventType_DeletedAttachment)
        {
          report.Note("file " + event.attachment.uuid + " (" + std::to_string(event.attachment.uncompressedSize) +
                      " bytes, " + event.attachment.uncompressedHash + ")");
        }
        else
        {
          report.Note(std::string(event.type == VelmoraPluginDatabaseEventType_RemainingAncestor ? "ancestor "
                                                                                                  : "resource ") +
                      LevelName(event.level) + " " + event.publicId);
        }
      }
    }
  }


  // Returns 0 when every step succeeded and 1 otherwise. A failed initialisation or opening ends
  // the run early; later failures are recorded and the next phases still run, so that the index
  // gets closed and the summary printed.
  int RunDemoCommand(const ProgramOptions& options)
  {
    const std::string pluginPath = options.GetRequired("plugin");
    DemoSet set;
    // At least two, so that one patient remains in the set when patient 0 is deleted.
    set.patients = options.GetNumber("patients", 20, 2, 1000000);
    set.studies = options.GetNumber("studies", 2, 1, 1000);
    set.series = options.GetNumber("series", 2, 1, 1000);
    set.instances = options.GetNumber("instances", 5, 1, 10000);
    const unsigned long pageSize = options.GetNumber("page-size", 100, 1, 100000);
    const bool verbose = options.Get("verbose", "0") == "1";
    // One writer by default: every new change updates the same row (the last
    // change index), so concurrent writers collide on every database and
    // depend on the host's retries.
    const unsigned long threads = options.GetNumber("threads", 1, 1, 256);

    // Declared before the host, so it is destroyed after it, on the early returns too: the folder
    // is removed only when the host that works in it is gone.
    const WorkFolder workFolder(options.Get("work-folder", ""));

    std::string origin;
    // Has to come before the change of folder below, as a relative --configuration path is meant
    // from where the program was started.
    const Json::Value configuration = LoadConfiguration(options, workFolder.GetPath(), origin);

    DemoReport report;
    const Clock::time_point begin = Clock::now();

    // What the log observer uses lives longer than the host.
    IndexLocation location(configuration["Odbc"].get("IndexConnectionString", "").asString());
    std::mutex echoMutex;
    // Errors while working may be conflicts that the host retries; an error
    // while closing is always a fault (a connection left open, a leak).
    std::atomic<bool> closing(false);
    std::atomic<unsigned> errorsWhileClosing(0);

    StandInHost host(pluginPath, false);
    host.SetHostVersion(options.Get("host-version", "mainline"));
    host.SetConfiguration(Json::FastWriter().write(configuration));

    // As a host does: the plug-in works in the host's folder, where a
    // relative SQLite file of the configuration lands.
    std::filesystem::current_path(workFolder.GetPath());

    // Installed before Initialize, so that the name of the database is caught whenever the plug-in
    // first connects. It may be called from several threads: the flags are atomic, and the echo
    // has its own lock.
    host.SetLogObserver([&](const StandInLogLine& line)
    {
      // Counts the error whether or not the line is echoed; the total is turned into a failure
      // after the host has been finalised.
      if (closing && line.service == HostService_LogError)
      {
        errorsWhileClosing++;
      }
      location.ReadLogLine(line.text);

      // The plug-in's INFO lines trace every statement: shown on request only.
      if (verbose || line.service != HostService_LogInfo)
      {
        std::lock_guard<std::mutex> lock(echoMutex);
        std::cout << "   plug-in " << (line.service == HostService_LogError ? "ERROR" :
                                       line.service == HostService_LogWarning ? "WARNING" : "INFO")
                  << ": " << line.text << std::endl;
      }
    });

    report.Step("plug-in " + host.GetPluginName() + " " + host.GetPluginVersion() + " from " + pluginPath);
    report.Note("configuration: " + origin);
    report.Note("work folder: " + workFolder.Describe());
    report.Note("set: " + std::to_string(set.patients) + " patient(s) x " + std::to_string(set.studies) +
                " study(ies) x " + std::to_string(set.series) + " series x " + std::to_string(set.instances) +
                " instance(s) = " + std::to_string(set.CountInstances()) + " instances, " + std::to_string(threads) +
                " host thread(s)");

    Clock::time_point phase = Clock::now();
    report.Step("initialising and opening the index");
    if (!report.Check("initialisation", host.Initialize()) || !host.HasDatabaseV3())
    {
      // Reached with no failure on record only when initialisation succeeded but gave no index; a
      // failed initialisation has already been reported by Check.
      if (!report.HasFailed())
      {
        report.Fail("the plug-in registered no index (is \"EnableIndex\" true in the \"Odbc\" section?)");
      }
      host.Shutdown();
      return 1;
    }

    StandInDatabaseV3& database = host.GetDatabaseV3();
    if (!report.Check("open", database.Open()))
    {
      host.Shutdown();
      return 1;
    }
    uint32_t version = 0;
    if (report.Check("database version", database.GetDatabaseVersion(version)))
    {
      report.Note("schema version " + std::to_string(version) + ", " + std::to_string(database.GetMaxDatabaseRetries()) +
                  " retries on collisions");
    }
    report.Time("initialise and open", Clock::now() - phase);

    phase = Clock::now();
    report.Step("storing the set");
    // On a rerun with the same options and a kept index, only patient 0, deleted by the run
    // before, is stored again: 20 instances of a default set, with 380 already present.
    const StoreTally tally = StoreSet(database, set, threads, report);
    // Kept in a variable because the summary finds the store phase again by this exact text, to
    // add the speed to its line.
    const std::string storePhase = "store " + std::to_string(set.CountInstances()) + " instances";
    report.Time(storePhase, Clock::now() - phase);
    ShowCounts(database, location, report);

    phase = Clock::now();
    report.Step("lookups");
    RunLookups(database, set, report);
    report.Time("lookups", Clock::now() - phase);

    phase = Clock::now();
    report.Step("paging the change log");
    PageChanges(database, pageSize, report);
    report.Time("change log", Clock::now() - phase);

    phase = Clock::now();
    const std::string victim = DemoSet::Patient(0);
    report.Step("deleting " + victim);
    DeletePatient(database, victim, report);
    report.Time("delete a patient", Clock::now() - phase);
    ShowCounts(database, location, report);

    phase = Clock::now();
    report.Step("closing");
    // Set before Close, so that the observer counts each error that the plug-in logs from here on.
    closing = true;
    // The result is recorded but does not stop the sequence: after a failed close, the database is
    // still destructed and the host finalised.
    report.Check("close", database.Close());
    report.Check("destruct", database.DestructDatabase());
    host.Finalize();
    report.Time("close and finalise", Clock::now() - phase);
    if (errorsWhileClosing > 0)
    {
      report.Fail("the plug-in logged " + std::to_string(errorsWhileClosing) + " error(s) while closing");
    }

    // Asked only after Finalize, since the plug-in may rightly hold blocks until then. One still
    // live now was never given back.
    for (const std::string& block : host.GetMemory().DescribeLiveBlocks())
    {
      report.Fail("host memory never released: " + block);
    }
    for (const std::string& error : host.GetMemory().GetErrors())
    {
      report.Fail("host memory: " + error);
    }

    report.Step("summary");
    for (const auto& timing : report.GetTimings())
    {
      std::ostringstream text;
      // Name to the left in 28 columns, seconds to the right in 9, so that the times line up with
      // the total below.
      text << std::left << std::setw(28) << timing.first << std::right << std::fixed << std::setprecision(3)
           << std::setw(9) << timing.second << " s";
      if (timing.first == storePhase)
      {
        text << "  (" << tally.Describe(timing.second) << ")";
      }
      report.Note(text.str());
    }
    std::ostringstream total;
    // Measured from the start of the run, so it is more than the sum of the phases: it includes
    // loading the plug-in and both calls of ShowCounts, which lie outside the timed parts.
    total << std::left << std::setw(28) << "total" << std::right << std::fixed << std::setprecision(3)
          << std::setw(9) << Seconds(Clock::now() - begin) << " s";
    report.Note(total.str());
    // Comes after the close, so the size is that of the files as the plug-in left them.
    ShowData(location, workFolder, report);
    report.Note(report.HasFailed() ? "result: FAILED" : "result: every step succeeded");
    return report.HasFailed() ? 1 : 0;
  }
}
