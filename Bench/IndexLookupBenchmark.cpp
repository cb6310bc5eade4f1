// What a lookup, a page of the change log and the deletion of a patient cost
// on archives of 10^4, 10^5 and 10^6 instances (10^6 on PostgreSQL and
// SQLite), each
// through the stand-in host and the plug-in (one host transaction per call,
// answers read back) and through the bare-ODBC floor of the same statements;
// median and 95th percentile, the growth from one size to the next, and the
// query plans.
//
//   index_lookup_benchmark [--quick] [--markdown=FILE] [--databases=LIST]
//                          [--only=lookups|changes|deletion]
//
// The archives are loaded through the back-end in bulk (Bench/Support/
// ArchiveLoader). Every lookup must give the number of answers that the
// synthetic archive predicts: the program fails otherwise.
#include "Bench/Support/ArchiveLoader.h"
#include "Bench/Support/BenchOptions.h"
#include "Bench/Support/FloorReader.h"
#include "Bench/Support/LatencySample.h"
#include "Bench/Support/MarkdownTable.h"
#include "Bench/Support/PluginSession.h"
#include "Bench/Support/SyntheticArchive.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Odbc/OdbcEnvironment.h"
#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "Search/ISqlLookupFormatter.h"
#include "Tests/Host/HostDouble.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace
{
  using namespace OdbcIndexBench;
  using OdbcIndexTests::DatabaseKind;
  using OdbcIndexTests::HostConstraint;
  using OdbcIndexTests::HostMatchingResource;
  using OdbcIndexTests::ScratchDatabase;
  using OdbcIndexTests::StandInTransactionV3;
  using MT = MarkdownTable;

  // How much one database is measured. Both lists must rise: front() is read as the smallest size
  // and back() as the largest. The deletion archive has to be one of the listed archives, since
  // MeasureDatabase finds it by comparing sizes and otherwise deletes nothing.
  struct Sizes
  {
    std::vector<size_t> archives;
    size_t deletionArchive;            // the archive on which patients are deleted
    size_t bigPatients;                // deleted there, half through the plug-in, half through the floor
    // The log is filled up to each of these in turn and is not emptied in between, so a smaller
    // size after a larger one would be measured on the larger log.
    std::vector<size_t> logs;          // change-log sizes, on the largest archive
    size_t iterations;                 // per measurement, at most
    double secondsPerMeasurement;      // at most, once 5 iterations ran
  };

  // The values follow the field order of Sizes. On PostgreSQL and SQLite the full run deletes on
  // the middle archive (100,000 of up to 1,000,000); in the other two cases the deletion archive
  // is also the largest, so the same load serves the change log as well.
  Sizes GetSizes(bool quick, DatabaseKind kind)
  {
    if (quick)
    {
      // Two big patients give one deletion through the plug-in and one through the floor. Two
      // iterations stay below the five that Repeat asks for before it looks at the clock, so the
      // time budget plays no part here.
      return Sizes{{500, 1000}, 1000, 2, {500, 1000, 2000}, 2, 1};
    }
    else if (kind == DatabaseKind::PostgreSQL || kind == DatabaseKind::SQLite)
    {
      return Sizes{{10000, 100000, 1000000}, 100000, 6, {10000, 100000, 1000000}, 25, 3};
    }
    else
    {
      return Sizes{{10000, 100000}, 100000, 6, {10000, 100000, 1000000}, 25, 3};
    }
  }

  unsigned int GetLoadConnections(DatabaseKind kind)
  {
    // SQLite has one writer at a time anyway.
    return (kind == DatabaseKind::SQLite ? 1 : 8);
  }


  // ---- The archive as loaded: what each lookup should answer

  struct Archive
  {
    // Ordinary instances only: those of the big patients come on top. The number is also the key
    // under which the results of this archive are stored.
    size_t instances;
    size_t bigPatients;

    // Ordinary patients are numbered from 0; the big ones have the numbers that the synthetic
    // archive gives them, and are appended. At 100 instances per patient, 10,000 instances make
    // patients 0 to 99. The division rounds down, so a remainder of instances would add no
    // patient.
    std::vector<size_t> Patients() const
    {
      std::vector<size_t> numbers;
      for (size_t p = 0; p < instances / SyntheticArchive::INSTANCES_PER_PATIENT; p++)
      {
        numbers.push_back(p);
      }
      for (size_t big = 0; big < bigPatients; big++)
      {
        numbers.push_back(SyntheticArchive::GetBigPatientPlace(big, 0).patient);
      }
      return numbers;
    }

    // Study numbers with the number of the first series of each.
    std::vector<std::pair<size_t, std::vector<size_t>>> Studies() const
    {
      std::vector<std::pair<size_t, std::vector<size_t>>> studies;
      for (size_t s = 0; s < instances / SyntheticArchive::INSTANCES_PER_STUDY; s++)
      {
        std::vector<size_t> series;
        // Study s holds the five series from 5s on: study 3 gets series 15 to 19. The expected
        // count of the modality lookup rests on this numbering matching what was loaded.
        for (size_t r = s * 5; r < s * 5 + 5; r++)
        {
          series.push_back(r);
        }
        studies.push_back({s, series});
      }
      for (size_t big = 0; big < bigPatients; big++)
      {
        // A big patient has 1,000 instances in two studies of 500, each with five series of 100.
        // The first instance of a series is enough to find its number: half 1, series 2 is looked
        // up at instance 500 + 200 = 700.
        for (size_t half = 0; half < 2; half++)
        {
          std::vector<size_t> series;
          for (size_t r = 0; r < 5; r++)
          {
            series.push_back(SyntheticArchive::GetBigPatientPlace(big, half * 500 + r * 100).series);
          }
          studies.push_back({SyntheticArchive::GetBigPatientPlace(big, half * 500).study, series});
        }
      }
      return studies;
    }
  };


  // ---- The lookups

  struct LookupQuery
  {
    const char* name;
    VelmoraPluginResourceType level;
    // Called with the same iteration as the function below, so that the values asked for and the
    // predicted count belong together. The result must depend on the archive and the iteration
    // alone, because the plug-in and the floor each call it for themselves.
    std::function<std::vector<HostConstraint>(const Archive&, size_t iteration)> constraints;
    // The count without any limit; MeasureLookups cuts it down for the variants that have one.
    std::function<size_t(const Archive&, size_t iteration)> expected;
  };

  // Builds a constraint with a single value, which is mandatory. The level is that of the tag and
  // may differ from the level of the answers, as in the modality query.
  HostConstraint Constraint(VelmoraPluginResourceType level, uint16_t group, uint16_t element, bool identifier,
                            VelmoraPluginConstraintType type, const std::string& value, bool caseSensitive)
  {
    HostConstraint constraint;
    constraint.level = level;
    constraint.group = group;
    constraint.element = element;
    constraint.isIdentifierTag = identifier;
    constraint.isCaseSensitive = caseSensitive;
    constraint.isMandatory = true;
    constraint.type = type;
    constraint.values = {value};
    return constraint;
  }

  // Year and month as YYYYMM, with January throughout: iteration 0 gives 201501, iteration 12
  // gives 201701. The years repeat after ten iterations.
  std::string MonthOf(size_t iteration)
  {
    return std::to_string(2015 + iteration % 10) + "01";
  }

  // The identifier equality must stay first. MeasureStatisticsSQLite and the check of the SQLite
  // plan take QUERIES[0], and main takes the first name built from this table for the growth
  // target.
  const LookupQuery QUERIES[] = {
    {"Identifier equality (instance, SOP instance UID)", VelmoraPluginResourceType_Instance,
     [](const Archive& archive, size_t iteration)
     {
       // A stride that shares no factor with the archive sizes spreads the keys without repeating
       // one: in 10,000 instances the iterations 0, 1 and 2 ask for 0, 7919 and 5838. The
       // remainder keeps to ordinary instances, so those of the big patients are not asked for.
       const size_t instance = (iteration * 7919) % archive.instances;
       return std::vector<HostConstraint>{
         Constraint(VelmoraPluginResourceType_Instance, 0x0008, 0x0018, true, VelmoraPluginConstraintType_Equal,
                    SyntheticArchive::GetSopInstanceUid(instance), true)};
     },
     [](const Archive&, size_t) { return size_t(1); }},

    {"Case-insensitive wildcard (patient name)", VelmoraPluginResourceType_Patient,
     [](const Archive&, size_t)
     {
       // The constraint is marked case-insensitive, and the star covers what stands before the
       // last digit of the patient number. The names meant are therefore those of patients whose
       // number ends in 7, which is what the count below adds up.
       return std::vector<HostConstraint>{
         Constraint(VelmoraPluginResourceType_Patient, 0x0010, 0x0010, false, VelmoraPluginConstraintType_Wildcard,
                    "name*7^GIVEN", false)};
     },
     [](const Archive& archive, size_t)
     {
       size_t count = 0;
       for (size_t patient : archive.Patients())
       {
         // An archive of 10,000 instances has 100 patients, of which 7, 17, up to 97 match: 10
         // answers. Big patients count too when their number ends in 7.
         count += (patient % 10 == 7 ? 1 : 0);
       }
       return count;
     }},

    {"Date range (study date, one month)", VelmoraPluginResourceType_Study,
     [](const Archive&, size_t iteration)
     {
       const std::string month = MonthOf(iteration);
       // The range is two constraints on the same tag, both ends included, such as 20150101 and
       // 20150131. The fixed last day 31 suits January, the month that MonthOf returns.
       return std::vector<HostConstraint>{
         Constraint(VelmoraPluginResourceType_Study, 0x0008, 0x0020, false,
                    VelmoraPluginConstraintType_GreaterOrEqual, month + "01", true),
         Constraint(VelmoraPluginResourceType_Study, 0x0008, 0x0020, false,
                    VelmoraPluginConstraintType_LessOrEqual, month + "31", true)};
     },
     [](const Archive& archive, size_t iteration)
     {
       const std::string month = MonthOf(iteration);
       size_t count = 0;
       for (const auto& study : archive.Studies())
       {
         // Compares the first six characters, year and month, of the study date; the result 0
         // means that they are equal.
         count += (SyntheticArchive::GetStudyDate(study.first).compare(0, 6, month) == 0 ? 1 : 0);
       }
       return count;
     }},

    {"Studies by a series-level constraint (modality MG)", VelmoraPluginResourceType_Study,
     [](const Archive&, size_t)
     {
       // The constraint is on series while the answers are studies, so the lookup has to go down a
       // level. A study with several MG series must still come back once.
       return std::vector<HostConstraint>{
         Constraint(VelmoraPluginResourceType_Series, 0x0008, 0x0060, false, VelmoraPluginConstraintType_Equal,
                    "MG", true)};
     },
     [](const Archive& archive, size_t)
     {
       size_t count = 0;
       for (const auto& study : archive.Studies())
       {
         bool found = false;
         for (size_t series : study.second)
         {
           // One flag per study rather than a count of series, so that two matching series in a
           // study still add 1 to the expected answers.
           found = found || SyntheticArchive::GetModality(series) == "MG";
         }
         count += (found ? 1 : 0);
       }
       return count;
     }},
  };

  struct Variant
  {
    const char* name;
    // 0 means no limit, as the expected count in MeasureLookups treats it.
    uint32_t limit;
    bool someInstance;
  };

  // The unnamed variant comes first so that the first measurement name is that of the query alone,
  // without limit or instance; the growth target in main is read from it.
  const Variant VARIANTS[] = {
    {"", 0, false},
    {"limit 100", 100, false},
    {"some instance", 0, true},
    {"limit 100, some instance", 100, true},
  };


  std::vector<Velmora::DatabaseConstraint> ToConstraints(const std::vector<HostConstraint>& constraints)
  {
    std::vector<Velmora::DatabaseConstraint> result;
    for (const HostConstraint& constraint : constraints)
    {
      // The record below borrows these pointers. They point into the strings of the constraint,
      // which outlive the loop, but the array itself ends with this pass, so the
      // DatabaseConstraint is built from the record within the same pass.
      std::vector<const char*> values;
      for (const std::string& value : constraint.values)
      {
        values.push_back(value.c_str());
      }

      // Starts zeroed, so that a field that is not assigned below is zero instead of undefined.
      VelmoraPluginDatabaseConstraint record = {};
      record.level = constraint.level;
      record.tagGroup = constraint.group;
      record.tagElement = constraint.element;
      record.isIdentifierTag = constraint.isIdentifierTag;
      record.isCaseSensitive = constraint.isCaseSensitive;
      record.isMandatory = constraint.isMandatory;
      record.type = constraint.type;
      record.valuesCount = static_cast<uint32_t>(values.size());
      record.values = values.data();
      result.push_back(Velmora::DatabaseConstraint(record));
    }
    return result;
  }


  // ---- Measurements

  struct Measure
  {
    // The two samples are filled by separate calls of Repeat, each with its own time budget, so
    // they can hold different numbers of runs.
    LatencySample ours;
    LatencySample floor;
  };

  // Set by Fail and not reset afterwards. A failure does not stop the measurements: the report is
  // still written, and main returns 1 at the end.
  bool failed_ = false;

  void Fail(const std::string& what)
  {
    fprintf(stderr, "%s\n", what.c_str());
    failed_ = true;
  }

  // Runs "run(iteration)" up to the size's iterations, and stops early once
  // the time budget is spent after 5 of them.
  void Repeat(const Sizes& sizes, LatencySample& sample, const std::function<void(size_t)>& run)
  {
    // The budget is checked after a run, not during it. With 3 seconds allowed and runs of 1
    // second, the limit has passed after the fourth run, but the loop ends after the fifth. No run
    // is discarded, so the first, cold call is part of the sample.
    Stopwatch budget;
    for (size_t i = 0; i < sizes.iterations; i++)
    {
      Stopwatch stopwatch;
      run(i);
      sample.Add(stopwatch.GetSeconds());

      if (i >= 4 && budget.GetSeconds() > sizes.secondsPerMeasurement)
      {
        break;
      }
    }
  }

  // Seconds in, milliseconds out, with two decimals below 10 ms and one from there on: 0.0042
  // becomes 4.20 and 0.0423 becomes 42.3.
  std::string Ms(double seconds)
  {
    return seconds < 0.01 ? MT::Format("%.2f", seconds * 1e3) : MT::Format("%.1f", seconds * 1e3);
  }

  // Gives a dash when either time is zero or negative, so a missing measurement neither divides by
  // zero nor prints a ratio that means nothing.
  std::string Ratio(double a, double b)
  {
    return (a > 0 && b > 0 ? MT::Format("%.2f", a / b) : "-");
  }


  // The statement of a lookup with its values written in, for EXPLAIN (our
  // own values: none holds a quote).
  std::string FormatWithLiterals(DatabaseKind kind, const LookupQuery& query, const Archive& archive)
  {
    // A kind that is neither PostgreSQL nor MariaDB gets the SQLite dialect, so a new kind of
    // database needs a case of its own here.
    const VelmoraDatabases::Dialect dialect =
      (kind == DatabaseKind::PostgreSQL ? VelmoraDatabases::Dialect_PostgreSQL :
       kind == DatabaseKind::MariaDB ? VelmoraDatabases::Dialect_MySQL : VelmoraDatabases::Dialect_SQLite);

    VelmoraDatabases::IndexBackend::LookupFormatter formatter(dialect);
    std::string sql;
    // Takes the constraints of iteration 0 and no limit, so the plan shown belongs to the plain
    // variant of the query and has the same values from one run to the next.
    Velmora::ISqlLookupFormatter::Apply(sql, formatter, ToConstraints(query.constraints(archive, 0)),
                                        Velmora::Plugins::Convert(query.level), 0);

    // The comparison comes before the decrement, so a count of 3 visits 2, 1 and 0, and a count of
    // 0 makes no pass, which matters for an unsigned index. The closing brace in the reference
    // keeps ${p1} from matching inside ${p10}.
    for (size_t i = formatter.GetCount(); i-- > 0;)
    {
      const std::string name = "p" + std::to_string(i);
      // Every parameter must be a UTF-8 string. For another type the cast of a reference throws
      // std::bad_cast, which main reports as a failure of this database.
      const std::string value =
        dynamic_cast<const VelmoraDatabases::Utf8StringValue&>(formatter.GetDictionary().GetValue(name)).GetContent();
      const std::string reference = "${" + name + "}";
      // The search starts again from the beginning after each replacement, so a parameter used
      // several times is replaced everywhere. It ends because the values do not contain the
      // reference themselves.
      for (size_t found = sql.find(reference); found != std::string::npos; found = sql.find(reference))
      {
        sql.replace(found, reference.size(), "'" + value + "'");
      }
    }
    return sql;
  }

  // Asks the database for the plan of a statement that has no parameters left. Each line is
  // indented by four spaces, which Markdown shows as a code block; the columns that hold the text
  // differ between the databases.
  std::string Explain(const ScratchDatabase& database, const std::string& sql)
  {
    std::string plan;
    switch (database.GetKind())
    {
      case DatabaseKind::SQLite:
        // The fourth column is the readable description of the step; the ones before it are
        // numbers that link the steps.
        for (const auto& row : database.Query("EXPLAIN QUERY PLAN " + sql))
        {
          plan += "    " + row.at(3) + "\n";
        }
        break;

      case DatabaseKind::PostgreSQL:
        for (const auto& row : database.Query("EXPLAIN " + sql))
        {
          plan += "    " + row.at(0) + "\n";
        }
        break;

      case DatabaseKind::MariaDB:
        for (const auto& row : database.Query("EXPLAIN " + sql))
        {
          // id, select_type, table, type, possible_keys, key, key_len, ref, rows, Extra
          plan += "    " + row.at(2) + ": " + row.at(3) + ", key " + row.at(5) + ", rows " + row.at(8) +
                  (row.at(9) == "NULL" ? "" : ", " + row.at(9)) + "\n";
        }
        break;
    }
    return plan;
  }


  // SQLite: the identifier equality through bare ODBC without statistics and
  // with those taken as the load grew the index; the plug-in's open that
  // takes them, and the one that finds them.
  struct SQLiteStatistics
  {
    LatencySample without;
    LatencySample grown;
    // In seconds, like openFinding, and converted to milliseconds for the report. This one is set
    // by MeasureStatisticsSQLite, the other by MeasureDatabase at the open that follows, so the
    // two functions have to run in that order.
    double openTaking = 0;
    double openFinding = 0;
  };


  // Latencies of one database, by measurement name and size.
  struct Results
  {
    // An entry comes into being when it is first measured, so an empty map means that the
    // measurement did not run, which main tests for. The map sorts names alphabetically; the order
    // in the report comes from a separate list.
    std::map<std::string, std::map<size_t, Measure>> lookups;
    std::map<std::string, std::map<size_t, Measure>> changes;
    std::map<size_t, std::string> plans;   // archive size -> text
    std::string changesPlan;               // of a page at the end of the largest log
    std::map<size_t, SQLiteStatistics> statistics;   // SQLite, by archive size
    std::string withoutStatisticsPlan;                // SQLite, of the largest archive
    Measure deletion;
    size_t deletionSignals = 0;
    // The six headings must match the cells that MeasureDatabase adds for each load.
    MT loads{{"Archive (instances)", "Resources", "Load (s)", "Instances/s", "Transactions", "Retries on 42"}};
  };


  void MeasureLookups(Results& results, const Sizes& sizes, const Archive& archive, PluginSession& session,
                      FloorReader& floor)
  {
    for (const LookupQuery& query : QUERIES)
    {
      for (const Variant& variant : VARIANTS)
      {
        // main builds its list of names with the same expression. A name that differs between the
        // two would be left out of the table without a message, because FormatGrowthTable skips
        // names it does not find.
        const std::string name = std::string(query.name) + (variant.name[0] ? std::string(", ") + variant.name : "");
        Measure& measure = results.lookups[name][archive.instances];

        // With the limit of 100, the wildcard on 10,000 instances still expects its 10 answers,
        // while a query with 250 matches expects 100.
        const auto expected = [&](size_t iteration)
        {
          const size_t count = query.expected(archive, iteration);
          return (variant.limit != 0 ? std::min<size_t>(count, variant.limit) : count);
        };

        Repeat(sizes, measure.ours, [&](size_t iteration)
        {
          const std::vector<HostConstraint> constraints = query.constraints(archive, iteration);
          std::vector<HostMatchingResource> matches;
          const int32_t code = session.GetDatabase().RunTransaction(
            VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& transaction)
            {
              return transaction.LookupResources(matches, constraints, query.level, variant.limit,
                                                 variant.someInstance);
            });

          // A transaction that returns an error and one that answers with the wrong number are
          // both failures. The number is compared, not the identifiers. The matches are declared
          // inside the run, so nothing is carried over from the one before.
          if (code != 0 || matches.size() != expected(iteration))
          {
            Fail(name + ": code " + std::to_string(code) + ", " + std::to_string(matches.size()) +
                 " answers instead of " + std::to_string(expected(iteration)));
          }
        });

        Repeat(sizes, measure.floor, [&](size_t iteration)
        {
          const size_t rows = floor.Lookup(ToConstraints(query.constraints(archive, iteration)), query.level,
                                           variant.limit, variant.someInstance);
          if (rows != expected(iteration))
          {
            Fail(name + " (floor): " + std::to_string(rows) + " rows instead of " +
                 std::to_string(expected(iteration)));
          }
        });

        printf("  %-70s ours %8s ms, floor %8s ms\n", name.c_str(), Ms(measure.ours.GetMedian()).c_str(),
               Ms(measure.floor.GetMedian()).c_str());
        fflush(stdout);
      }
    }
  }


  // Fills the change log through an independent connection (a fixture: the
  // ingest benchmark measures LogChange), then reads pages.
  void MeasureChanges(Results& results, const Sizes& sizes, const ScratchDatabase& database,
                      const Archive& archive, PluginSession& session, FloorReader& floor)
  {
    // Kept across the sizes so that only the difference is inserted: after 10,000 rows, the target
    // of 100,000 adds 90,000.
    size_t logged = 0;

    for (size_t target : sizes.logs)
    {
      while (logged < target)
      {
        // One statement can log each instance once, so a log longer than the archive takes
        // several. With 100,000 instances, growing from 100,000 to 1,000,000 takes nine inserts of
        // 100,000.
        const size_t count = std::min(target - logged, archive.instances);
        database.Execute("INSERT INTO Changes (changeType, internalId, resourceType, date) "
                         "SELECT 4, internalId, 3, '20240315T101500' FROM Resources WHERE resourceType = 3 "
                         "ORDER BY internalId LIMIT " + std::to_string(count));
        logged += count;
      }
      ArchiveLoader::Analyze(database);

      // The pages are placed relative to the sequence numbers really present instead of assuming
      // that they start at 1.
      const int64_t last = std::stoll(database.Query("SELECT MAX(seq) FROM Changes").at(0).at(0));
      const int64_t first = std::stoll(database.Query("SELECT MIN(seq) FROM Changes").at(0).at(0));

      struct Page
      {
        const char* name;
        // Exclusive: a page holds the changes after this number. That is why the first page starts
        // at first - 1, and why last - 100 gives the final 100 when the numbers have no gaps.
        int64_t since;
        uint32_t size;
      };

      const Page pages[] = {
        {"100 changes from the start", first - 1, 100},
        {"10,000 changes from the start", first - 1, 10000},
        {"100 changes at the end", last - 100, 100},
        {"10,000 changes at the end", last - 10000, 10000},
      };

      for (const Page& page : pages)
      {
        // A log shorter than the page lowers both values. With 500 changes numbered from 1, the
        // page of 10,000 asks for 500, and its start of 500 - 10,000 = -9,500 is raised to 0, so
        // exactly the requested size must come back.
        const uint32_t size = static_cast<uint32_t>(std::min<size_t>(page.size, target));
        const int64_t since = std::max<int64_t>(page.since, first - 1);
        Measure& measure = results.changes[page.name][target];

        Repeat(sizes, measure.ours, [&](size_t)
        {
          std::vector<OdbcIndexTests::HostChange> changes;
          bool done = false;
          const int32_t code = session.GetDatabase().RunTransaction(
            VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& transaction)
            {
              return transaction.GetChanges(changes, done, since, size);
            });

          if (code != 0 || changes.size() != size)
          {
            Fail(std::string(page.name) + ": code " + std::to_string(code) + ", " + std::to_string(changes.size()) +
                 " changes");
          }
        });

        Repeat(sizes, measure.floor, [&](size_t)
        {
          floor.GetChanges(since, size);
        });

        printf("  log of %zu: %-40s ours %8s ms, floor %8s ms\n", target, page.name,
               Ms(measure.ours.GetMedian()).c_str(), Ms(measure.floor.GetMedian()).c_str());
        fflush(stdout);
      }

      // Explained once the log has its final size, since a planner may choose differently on a
      // smaller one. The statement is written out here and has to be kept in step with the one
      // that the floor and the plug-in run for a page.
      if (target == sizes.logs.back())
      {
        const std::string sql =
          "SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, Changes.date "
          "FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId WHERE seq>" +
          std::to_string(last - 10000) + " ORDER BY seq LIMIT 10001";
        results.changesPlan = "    " + sql + "\n\n" + Explain(database, sql);
      }
    }
  }


  // The identifier equality of the floor on SQLite, which shares the plug-in's
  // statistics (sqlite_stat1 is in the file): as the load left them, then
  // without (as a version that took none left the archive); then the open of
  // the plug-in, which takes them again.
  void MeasureStatisticsSQLite(Results& results, const Sizes& sizes, const ScratchDatabase& database,
                               const Archive& archive)
  {
    SQLiteStatistics& statistics = results.statistics[archive.instances];
    const LookupQuery& query = QUERIES[0];

    const auto measure = [&](LatencySample& sample, const char* name)
    {
      // A new reader for each state, gone when the lambda returns. Its statements are thus
      // prepared under the statistics being measured, and it is not open while the table of
      // statistics is dropped.
      FloorReader floor(database.GetConnectionString());
      Repeat(sizes, sample, [&](size_t iteration)
      {
        const size_t rows = floor.Lookup(ToConstraints(query.constraints(archive, iteration)), query.level, 0, false);
        if (rows != 1)
        {
          Fail(std::string("identifier equality ") + name + ": " + std::to_string(rows) + " rows");
        }
      });
      printf("  %-70s floor %8s ms\n", (std::string("Identifier equality ") + name).c_str(),
             Ms(sample.GetMedian()).c_str());
      fflush(stdout);
    };

    // Must come before the drop below, which removes the statistics that this measurement depends
    // on.
    measure(statistics.grown, "with the statistics of the load");

    database.Execute("DROP TABLE IF EXISTS sqlite_stat1");
    measure(statistics.without, "without statistics");
    // Has to be taken now, before the plug-in opens the database and brings the statistics back.
    // Each archive overwrites the text, so the plan of the last and largest one remains.
    results.withoutStatisticsPlan = Explain(database, FormatWithLiterals(DatabaseKind::SQLite, query, archive));

    // Times the constructor alone: the session is destroyed at the end of the function, after the
    // time has been read.
    Stopwatch stopwatch;
    PluginSession opening(database.GetConnectionString(), 1);
    statistics.openTaking = stopwatch.GetSeconds();
  }


  void MeasureDeletion(Results& results, const Sizes& sizes, PluginSession& session, FloorReader& floor)
  {
    // One patient, 2 studies, 10 series, 1,000 instances and one file per instance: 2,013 signals.
    // The archive must therefore have been loaded with its files.
    const size_t expected = 1 + 2 + 10 + 1000 + 1000;   // resources and their files

    for (size_t big = 0; big < sizes.bigPatients; big++)
    {
      const ArchivePlace place = SyntheticArchive::GetBigPatientPlace(big, 0);

      // Even numbers go through the plug-in and odd ones through the floor, since a patient can be
      // deleted only once. Six big patients give three samples for each.
      if (big % 2 == 0)
      {
        std::vector<OdbcIndexTests::HostDatabaseEvent> events;
        Stopwatch stopwatch;
        const int32_t code = session.GetDatabase().RunTransaction(
          VelmoraPluginDatabaseTransactionType_ReadWrite, [&](StandInTransactionV3& transaction)
          {
            bool existing = false;
            int64_t id = -1;
            VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
            int32_t result = transaction.LookupResource(existing, id, level, place.patientId);
            // An error of the lookup is passed on as it is, and a patient that is not found
            // becomes -1, so DeleteResource is not called with an identifier that was never set.
            // Either way the code is not 0 and the check below reports it.
            return (result != 0 ? result : !existing ? -1 : transaction.DeleteResource(events, id));
          });
        results.deletion.ours.Add(stopwatch.GetSeconds());
        results.deletionSignals = events.size();

        if (code != 0 || events.size() != expected)
        {
          Fail("deletion: code " + std::to_string(code) + ", " + std::to_string(events.size()) + " events");
        }
      }
      else
      {
        // As the host does: the identifier first, in the same transaction.
        int64_t id = -1;
        session.GetDatabase().RunTransaction(
          VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& transaction)
          {
            bool existing = false;
            VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
            return transaction.LookupResource(existing, id, level, place.patientId);
          });

        Stopwatch stopwatch;
        const size_t signals = floor.DeletePatient(id);
        results.deletion.floor.Add(stopwatch.GetSeconds());

        if (signals != expected)
        {
          Fail("deletion (floor): " + std::to_string(signals) + " signals");
        }
      }
    }
  }


  void MeasureDatabase(BenchOptions& options, DatabaseKind kind, Results& results)
  {
    const Sizes sizes = GetSizes(options.IsQuick(), kind);
    const char* name = OdbcIndexTests::ToString(kind);

    for (size_t instances : sizes.archives)
    {
      const bool isDeletionArchive = (instances == sizes.deletionArchive);
      const bool isLargest = (instances == sizes.archives.back());

      // Avoids a load that no selected measurement would use. With --only=deletion on PostgreSQL,
      // only the archive of 100,000 is loaded; with --only=changes, only the largest.
      if (!options.Runs("lookups") && !(isDeletionArchive && options.Runs("deletion")) &&
          !(isLargest && options.Runs("changes")))
      {
        continue;
      }

      // The big patients are part of the description, so Patients() and Studies() include them and
      // the predicted answers stay right on this archive as well.
      Archive archive{instances, isDeletionArchive ? sizes.bigPatients : 0};

      // Declared before the session and the floor, and so destroyed after them: their connections
      // go before the database does.
      ScratchDatabase database(kind);
      ArchiveLoader::CreateSchema(database.GetConnectionString());

      ArchiveLoad load;
      load.instances = archive.instances;
      load.bigPatients = archive.bigPatients;
      // Files matter to deletions only; at 10^6 they would only lengthen the load.
      load.withAttachments = (instances <= 100000);
      load.connections = GetLoadConnections(kind);

      printf("%s: loading %zu instances...\n", name, instances);
      fflush(stdout);
      const ArchiveLoadFigures figures = ArchiveLoader::Load(database, load);
      ArchiveLoader::Analyze(database);
      OdbcIndexTests::HostDouble::Instance().ClearCalls();

      const std::string resources = database.Query("SELECT COUNT(*) FROM Resources").at(0).at(0);
      // The load figures count everything that was loaded: 100,000 instances and 6 big patients of
      // 1,000 make 106,000. The other tables still name this archive by its 100,000.
      const size_t total = instances + archive.bigPatients * SyntheticArchive::INSTANCES_PER_BIG_PATIENT;
      results.loads.AddRow({MT::Format("%zu", total), resources, MT::Format("%.1f", figures.seconds),
                            MT::Format("%.0f", total / figures.seconds), MT::Format("%zu", figures.transactions),
                            MT::Format("%zu", figures.retries)});
      printf("%s: loaded %zu instances in %.1f s (%zu retries)\n", name, total, figures.seconds, figures.retries);

      // Runs before the session below is opened. Its last step opens the plug-in on an archive
      // without statistics, so the next open is the one that finds them.
      if (kind == DatabaseKind::SQLite && options.Runs("lookups"))
      {
        MeasureStatisticsSQLite(results, sizes, database, archive);
      }

      Stopwatch opening;
      PluginSession session(database.GetConnectionString(), 1);
      if (kind == DatabaseKind::SQLite && options.Runs("lookups"))
      {
        results.statistics[instances].openFinding = opening.GetSeconds();
      }
      FloorReader floor(database.GetConnectionString());

      // Comes before the deletion: once the big patients are gone, the expected counts, which
      // include them, would no longer hold.
      if (options.Runs("lookups"))
      {
        MeasureLookups(results, sizes, archive, session, floor);

        std::string plans;
        for (const LookupQuery& query : QUERIES)
        {
          const std::string sql = FormatWithLiterals(kind, query, archive);
          const std::string plan = Explain(database, sql);
          plans += std::string("- ") + query.name + ":\n\n    " + sql + "\n\n" + plan + "\n";

          // A check on the plan and not on the time: it fails the run when the SQLite plan of the
          // first query does not name this index. The query is recognised by its address, so the
          // loop has to iterate by reference.
          if (kind == DatabaseKind::SQLite && &query == &QUERIES[0] &&
              plan.find("DicomIdentifiersIndexValues") == std::string::npos)
          {
            Fail("SQLite: the identifier equality does not use the index on value:\n" + plan);
          }
        }
        results.plans[instances] = plans;
      }

      // Before the change log grows: the deletion runs on the archive alone.
      if (isDeletionArchive && options.Runs("deletion"))
      {
        MeasureDeletion(results, sizes, session, floor);
      }

      if (isLargest && options.Runs("changes"))
      {
        MeasureChanges(results, sizes, database, archive, session, floor);
      }

      session.ForgetRecords();
    }
  }


  // One row per measurement, in the order given, leaving out those that did not run. Three sizes
  // make eight columns: the name, three times, two growths, the floor and the ratio. Header and
  // row are built by parallel loops and must stay the same length.
  std::string FormatGrowthTable(const std::map<std::string, std::map<size_t, Measure>>& measures,
                                const std::vector<size_t>& sizes, const char* sizeName,
                                const std::vector<std::string>& order)
  {
    std::vector<std::string> header = {"Measurement"};
    for (size_t size : sizes)
    {
      header.push_back(MT::Format("%s %zu: median / p95 (ms)", sizeName, size));
    }
    for (size_t i = 1; i < sizes.size(); i++)
    {
      header.push_back(MT::Format("Growth %zu to %zu", sizes[i - 1], sizes[i]));
    }
    header.push_back(MT::Format("Floor at %zu (ms)", sizes.back()));
    header.push_back("Ours / floor");

    MT table(header);
    for (const std::string& name : order)
    {
      const auto found = measures.find(name);
      if (found == measures.end())
      {
        continue;
      }

      std::vector<std::string> row = {name};
      for (size_t size : sizes)
      {
        const auto measure = found->second.find(size);
        row.push_back(measure == found->second.end() ? "-" :
                      Ms(measure->second.ours.GetMedian()) + " / " + Ms(measure->second.ours.GetPercentile(0.95)));
      }
      // Compares the medians of neighbouring sizes: 0.20 ms followed by 0.30 ms is shown as x1.50.
      // A dash stands for a size that was not measured.
      for (size_t i = 1; i < sizes.size(); i++)
      {
        const auto small = found->second.find(sizes[i - 1]);
        const auto large = found->second.find(sizes[i]);
        row.push_back(small == found->second.end() || large == found->second.end() ? "-" :
                      "x" + Ratio(large->second.ours.GetMedian(), small->second.ours.GetMedian()));
      }
      const auto largest = found->second.find(sizes.back());
      row.push_back(largest == found->second.end() ? "-" : Ms(largest->second.floor.GetMedian()));
      row.push_back(largest == found->second.end() ? "-" :
                    Ratio(largest->second.ours.GetMedian(), largest->second.floor.GetMedian()));
      table.AddRow(row);
    }
    return table.ToString();
  }
}


// Measures the databases one after the other, collects a section of text from each and writes the
// report once at the end. The exit status is 1 if anything failed on the way, even when the report
// was saved.
int main(int argc, char** argv)
{
  BenchOptions options(argc, argv);

  // The back-end linked here (schema, loader) logs as in the plug-in.
  OdbcIndexTests::HostDouble::Instance().InstallForLogging();
  VelmoraDatabases::OdbcEnvironment::GlobalInitialization();

  std::vector<std::string> lookupOrder;
  for (const LookupQuery& query : QUERIES)
  {
    for (const Variant& variant : VARIANTS)
    {
      lookupOrder.push_back(std::string(query.name) + (variant.name[0] ? std::string(", ") + variant.name : ""));
    }
  }
  // Must repeat the page names of MeasureChanges exactly, or the row is missing from the table.
  const std::vector<std::string> pageOrder = {"100 changes from the start", "10,000 changes from the start",
                                              "100 changes at the end", "10,000 changes at the end"};

  std::string lookups, plans, changes, loads;
  MT deletions({"Database", "Archive (instances)", "Ours: median / max (ms)", "Floor: median (ms)",
                "Ours / floor", "Resources and files signalled"});
  MT targets({"Database", "Identifier equality, largest / 10^4 archive", "Target (at most 2)",
              "Change-log page, largest / smallest log (worst page)",
              "Target (independent of size: at most 1.5 times, give or take 0.5 ms)"});

  for (DatabaseKind kind : options.GetDatabaseKinds())
  {
    const char* name = OdbcIndexTests::ToString(kind);
    const Sizes sizes = GetSizes(options.IsQuick(), kind);
    Results results;

    // An exception costs this database its whole section, including what was already measured, but
    // the next one still runs. Fail makes sure that the exit status shows it.
    try
    {
      MeasureDatabase(options, kind, results);
    }
    catch (std::exception& e)
    {
      Fail(std::string(name) + ": " + e.what());
      continue;
    }

    loads += "\n### " + std::string(name) + "\n\n" + results.loads.ToString();

    if (!results.lookups.empty())
    {
      lookups += "\n### " + std::string(name) + "\n\n" +
                 FormatGrowthTable(results.lookups, sizes.archives, "Archive", lookupOrder);
      plans += "\n### " + std::string(name) + ", archive of " + std::to_string(sizes.archives.back()) +
               " instances\n\n" + results.plans[sizes.archives.back()];

      // Filled for SQLite alone, so the other databases get no such table.
      if (!results.statistics.empty())
      {
        MT table({"Archive (instances)", "Identifier equality, statistics of the load (floor): median / p95 (ms)",
                  "Without statistics (floor): median / p95 (ms)", "Open that takes them (ms)",
                  "Open that finds them (ms)"});
        for (const auto& entry : results.statistics)
        {
          const SQLiteStatistics& statistics = entry.second;
          table.AddRow({MT::Format("%zu", entry.first),
                        Ms(statistics.grown.GetMedian()) + " / " + Ms(statistics.grown.GetPercentile(0.95)),
                        Ms(statistics.without.GetMedian()) + " / " + Ms(statistics.without.GetPercentile(0.95)),
                        MT::Format("%.1f", statistics.openTaking * 1e3),
                        MT::Format("%.1f", statistics.openFinding * 1e3)});
        }
        lookups += "\nThe statistics of DicomIdentifiers that the plug-in takes (at 100, 1,000, 10,000... "
                   "resources, and at open when an archive has none): the identifier equality through bare ODBC "
                   "with those the load took as it grew the index, then with sqlite_stat1 dropped, as a version "
                   "that took none left the archive; then the plug-in opened on it, which takes them again, and "
                   "opened once more, which finds them (each open: loading the plug-in, one connection, the "
                   "checks of the schema).\n\n" + table.ToString() +
                   "\nWithout statistics the identifier equality reads every SOP Instance UID:\n\n" +
                   results.withoutStatisticsPlan;
      }

      // The calls of at() find their entries: when lookups are selected no archive is skipped, and
      // a run that broke off has already left through the catch above. From 10,000 to 1,000,000
      // instances, 0.30 ms growing to 0.45 ms is a growth of 1.5, within the target of 2.
      const auto& equality = results.lookups[lookupOrder[0]];
      const double growth = equality.at(sizes.archives.back()).ours.GetMedian() /
                            equality.at(sizes.archives.front()).ours.GetMedian();

      std::string pageGrowth = "-";
      std::string pageVerdict = "-";
      if (!results.changes.empty())
      {
        // Independent: at most 1.5 times the time on the smallest log, give
        // or take 0.5 ms of noise for the sub-millisecond pages.
        double worst = 0;
        bool independent = true;
        for (const auto& page : results.changes)
        {
          const double small = page.second.at(sizes.logs.front()).ours.GetMedian();
          const double large = page.second.at(sizes.logs.back()).ours.GetMedian();
          worst = std::max(worst, large / small);
          // Each page is judged by itself, while the worst ratio is for display, so the two can
          // seem to disagree. A page going from 0.2 ms to 0.7 ms shows x3.50 and still passes,
          // because the limit is 1.5 * 0.2 + 0.5 = 0.8 ms. The times are in seconds, hence 0.0005.
          independent = independent && (large <= 1.5 * small + 0.0005);
        }
        pageGrowth = MT::Format("x%.2f", worst);
        pageVerdict = options.Judge(independent);
      }

      targets.AddRow({name, MT::Format("x%.2f (%zu to %zu)", growth, sizes.archives.front(), sizes.archives.back()),
                      options.Judge(growth <= 2), pageGrowth, pageVerdict});
    }

    if (!results.changes.empty())
    {
      changes += "\n### " + std::string(name) + " (archive of " + std::to_string(sizes.archives.back()) +
                 " instances)\n\n" + FormatGrowthTable(results.changes, sizes.logs, "Log", pageOrder) +
                 "\nPlan of the last page of 10,000 on the largest log:\n\n" + results.changesPlan;
    }

    // Tests the sample rather than the options, so a database without a timed deletion adds no
    // row.
    if (results.deletion.ours.GetCount() > 0)
    {
      deletions.AddRow({name, MT::Format("%zu", sizes.deletionArchive),
                        Ms(results.deletion.ours.GetMedian()) + " / " + Ms(results.deletion.ours.GetPercentile(1)),
                        Ms(results.deletion.floor.GetMedian()),
                        Ratio(results.deletion.ours.GetMedian(), results.deletion.floor.GetMedian()),
                        MT::Format("%zu", results.deletionSignals)});
    }
  }

  options.Write(
    "## Lookups, change log and deletion on loaded archives\n\n"
    "Archives of the same shape as the ingest (100 instances per patient), loaded through the back-end in "
    "bulk. Each measured call is one host transaction through the stand-in host and the plug-in, its answers "
    "read back; the floor runs the same statements through bare ODBC. Medians and 95th percentiles over up to "
    "25 calls (fewer when a call is slow), values of the constraints varying from call to call.\n\n"
    "### Targets\n\n" + targets.ToString() +
    "\n### Loads (through the back-end, in bulk)\n" + loads +
    "\n### Lookups\n" + lookups +
    "\n### Change log: one page through GetChanges\n\nThe log is filled on the largest archive (one change per "
    "instance, then again over the same instances), so that only its own size varies.\n" + changes +
    "\n### Deletion of a patient of 1,000 instances (2 studies, 10 series), with its files\n\n"
    "One host transaction: LookupResource, then DeleteResource, its events read back; commit.\n\n" +
    deletions.ToString() +
    "\n### Query plans of the lookups (largest archive; no limit, no instance)\n" + plans);

  // Comes before the return so that a report that could not be written also gives exit status 1.
  if (!options.Save())
  {
    Fail("cannot write the report");
  }

  return failed_ ? 1 : 0;
}
