// Latency of the index back-end's tag lookups on an index of 10^4 and of 10^5
// instances, on SQLite and PostgreSQL, with the query plan of each lookup and
// the growth factor of its latency from the smaller index to the larger.
//
//   index_lookup_benchmark [--benchmark_repetitions=3] [--benchmark_min_time=1]
// PostgreSQL is measured when ODBC_INDEX_TEST_POSTGRESQL is set (as for the
// tests). The data is loaded through the back-end, 1000 instances per
// transaction: 100 instances per patient, 2 studies per patient, 5 series per
// study, 10 instances per series.
#include "Framework/Odbc/OdbcEnvironment.h"
#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "Search/ISqlLookupFormatter.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Support/TestDatabases.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
  using namespace OdbcIndexTests;
  using namespace VelmoraDatabases;
  using Velmora::ConstraintType;
  using Velmora::DatabaseConstraint;
  using Velmora::DicomTag;

  const size_t INSTANCES_PER_SERIES = 10;
  const size_t INSTANCES_PER_STUDY = 50;
  const size_t INSTANCES_PER_PATIENT = 100;
  const size_t INSTANCES_PER_TRANSACTION = 1000;

  const std::vector<size_t> SCALES = {10000, 100000};

  std::string Numbered(const char* prefix, size_t number)
  {
    char text[64];
    snprintf(text, sizeof(text), "%s%06zu", prefix, number);
    return text;
  }

  // Spread over ten years; one month holds 1/120 of the studies.
  std::string StudyDate(size_t study)
  {
    char text[16];
    snprintf(text, sizeof(text), "%04zu%02zu%02zu", 2015 + study % 10, 1 + (study / 10) % 12,
             1 + (study / 120) % 28);
    return text;
  }

  // One series in a hundred is a mammography.
  std::string Modality(size_t series)
  {
    static const char* const modalities[] = {"CT", "MR", "US", "OT", "PT"};
    return (series % 100 == 0 ? "MG" : modalities[series % 5]);
  }


  class CountingOutput : public IDatabaseBackendOutput
  {
  public:
    size_t answers = 0;

    virtual void SignalDeletedAttachment(const std::string&, int32_t, uint64_t, const std::string&,
                                         int32_t, uint64_t, const std::string&) override {}
    virtual void SignalDeletedResource(const std::string&, VelmoraPluginResourceType) override {}
    virtual void SignalRemainingAncestor(const std::string&, VelmoraPluginResourceType) override {}
    virtual void AnswerAttachment(const std::string&, int32_t, uint64_t, const std::string&,
                                  int32_t, uint64_t, const std::string&) override {}
    virtual void AnswerChange(int64_t, int32_t, VelmoraPluginResourceType, const std::string&,
                              const std::string&) override {}
    virtual void AnswerDicomTag(uint16_t, uint16_t, const std::string&) override {}
    virtual void AnswerExportedResource(int64_t, VelmoraPluginResourceType, const std::string&,
                                        const std::string&, const std::string&, const std::string&,
                                        const std::string&, const std::string&,
                                        const std::string&) override {}

    virtual void AnswerMatchingResource(const std::string&) override
    {
      answers++;
    }

    virtual void AnswerMatchingResource(const std::string&, const std::string&) override
    {
      answers++;
    }
  };


  // One loaded index.
  struct Index
  {
    DatabaseKind kind;
    size_t instances;
    std::unique_ptr<ScratchDatabase> database;
    std::unique_ptr<OdbcIndex> backend;
    std::unique_ptr<DatabaseManager> manager;
    double loadSeconds = 0;
  };


  // Tags of the resources created by one instance, with their values kept
  // alive until the bulk write.
  class ContentBatch
  {
  private:
    struct Tag
    {
      int64_t resource;
      uint16_t group;
      uint16_t element;
      std::string value;
    };

    std::vector<Tag> identifiers_;
    std::vector<Tag> mainTags_;

    static std::vector<VelmoraPluginResourcesContentTags> Records(const std::vector<Tag>& tags)
    {
      std::vector<VelmoraPluginResourcesContentTags> records(tags.size());
      for (size_t i = 0; i < tags.size(); i++)
      {
        records[i].resource = tags[i].resource;
        records[i].group = tags[i].group;
        records[i].element = tags[i].element;
        records[i].value = tags[i].value.c_str();
      }
      return records;
    }

  public:
    void AddIdentifier(int64_t resource, uint16_t group, uint16_t element, const std::string& value)
    {
      identifiers_.push_back({resource, group, element, value});
    }

    void AddMainTag(int64_t resource, uint16_t group, uint16_t element, const std::string& value)
    {
      mainTags_.push_back({resource, group, element, value});
    }

    void Write(IndexBackend& backend, DatabaseManager& manager)
    {
      const std::vector<VelmoraPluginResourcesContentTags> identifiers = Records(identifiers_);
      const std::vector<VelmoraPluginResourcesContentTags> mainTags = Records(mainTags_);
      backend.SetResourcesContent(manager, static_cast<uint32_t>(identifiers.size()), identifiers.data(),
                                  static_cast<uint32_t>(mainTags.size()), mainTags.data(), 0, nullptr);
      identifiers_.clear();
      mainTags_.clear();
    }
  };


  void Load(Index& index)
  {
    const auto start = std::chrono::steady_clock::now();

    for (size_t first = 0; first < index.instances; first += INSTANCES_PER_TRANSACTION)
    {
      DatabaseManager::Transaction transaction(*index.manager, TransactionType_ReadWrite);
      ContentBatch batch;

      for (size_t i = first; i < first + INSTANCES_PER_TRANSACTION && i < index.instances; i++)
      {
        const size_t patient = i / INSTANCES_PER_PATIENT;
        const size_t study = i / INSTANCES_PER_STUDY;
        const size_t series = i / INSTANCES_PER_SERIES;

        VelmoraPluginCreateInstanceResult result = {};
        index.backend->CreateInstanceGeneric(
          result, *index.manager, Numbered("patient-", patient).c_str(),
          Numbered("study-", study).c_str(), Numbered("series-", series).c_str(),
          Numbered("instance-", i).c_str());

        if (result.isNewPatient)
        {
          batch.AddIdentifier(result.patientId, 0x0010, 0x0020, Numbered("PAT", patient));
          batch.AddMainTag(result.patientId, 0x0010, 0x0010, Numbered("Name", patient) + "^Given");
        }

        if (result.isNewStudy)
        {
          batch.AddIdentifier(result.studyId, 0x0020, 0x000d, Numbered("1.2.3.", study));
          batch.AddMainTag(result.studyId, 0x0008, 0x0020, StudyDate(study));
        }

        if (result.isNewSeries)
        {
          batch.AddIdentifier(result.seriesId, 0x0020, 0x000e, Numbered("1.2.4.", series));
          batch.AddMainTag(result.seriesId, 0x0008, 0x0060, Modality(series));
        }

        batch.AddIdentifier(result.instanceId, 0x0008, 0x0018, Numbered("1.2.5.", i));
        batch.AddMainTag(result.instanceId, 0x0020, 0x0013, std::to_string(i % INSTANCES_PER_SERIES + 1));
      }

      batch.Write(*index.backend, *index.manager);
      transaction.Commit();
    }

    // What autovacuum would have done on a live server; SQLite's statistics
    // are left as the plug-in leaves them (none).
    if (index.kind == DatabaseKind::PostgreSQL)
    {
      index.database->Execute("ANALYZE");
    }

    index.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }


  // One of the measured lookups; the values may vary with the iteration.
  struct MeasuredLookup
  {
    const char* name;
    VelmoraPluginResourceType level;
    std::vector<DatabaseConstraint> (*constraints)(size_t instances, size_t iteration);
  };

  DatabaseConstraint Make(Velmora::ResourceType level, uint16_t group, uint16_t element,
                          bool identifier, ConstraintType type, const std::string& value,
                          bool caseSensitive)
  {
    return DatabaseConstraint(level, DicomTag(group, element), identifier, type, {value},
                              caseSensitive, true);
  }

  const MeasuredLookup queries[] = {
    {"IdentifierEquality", VelmoraPluginResourceType_Instance,
     [](size_t instances, size_t iteration) {
       const size_t instance = (iteration * 7919) % instances;
       return std::vector<DatabaseConstraint>{
         Make(Velmora::ResourceType_Instance, 0x0008, 0x0018, true, Velmora::ConstraintType_Equal,
              Numbered("1.2.5.", instance), true)};
     }},
    {"CaseInsensitiveWildcard", VelmoraPluginResourceType_Patient,
     [](size_t, size_t) {
       // One patient in ten.
       return std::vector<DatabaseConstraint>{
         Make(Velmora::ResourceType_Patient, 0x0010, 0x0010, false, Velmora::ConstraintType_Wildcard,
              "name*7^GIVEN", false)};
     }},
    {"DateRange", VelmoraPluginResourceType_Study,
     [](size_t, size_t iteration) {
       // One month: 1/120 of the studies.
       const std::string month = std::to_string(2015 + iteration % 10) + "01";
       return std::vector<DatabaseConstraint>{
         Make(Velmora::ResourceType_Study, 0x0008, 0x0020, false,
              Velmora::ConstraintType_GreaterOrEqual, month + "01", true),
         Make(Velmora::ResourceType_Study, 0x0008, 0x0020, false,
              Velmora::ConstraintType_LessOrEqual, month + "31", true)};
     }},
    {"StudiesBySeriesModality", VelmoraPluginResourceType_Study,
     [](size_t, size_t) {
       // One series in a hundred, so about one study in twenty.
       return std::vector<DatabaseConstraint>{
         Make(Velmora::ResourceType_Series, 0x0008, 0x0060, false, Velmora::ConstraintType_Equal,
              "MG", true)};
     }},
  };


  std::map<std::pair<DatabaseKind, size_t>, Index> indexes_;


  void MeasureLookup(benchmark::State& state, Index* index, const MeasuredLookup* query)
  {
    size_t iteration = 0;
    size_t answers = 0;

    for (auto _ : state)
    {
      CountingOutput output;
      index->backend->LookupResources(output, *index->manager,
                                      query->constraints(index->instances, iteration++),
                                      query->level, 0, false);
      answers += output.answers;
    }

    state.counters["answers"] = benchmark::Counter(static_cast<double>(answers),
                                                   benchmark::Counter::kAvgIterations);
  }


  // The statement the back-end runs, with the values written in for EXPLAIN.
  std::string FormatWithLiterals(const Index& index, const MeasuredLookup& query)
  {
    IndexBackend::LookupFormatter formatter(index.manager->GetDialect());
    std::string sql;
    const std::vector<DatabaseConstraint> constraints = query.constraints(index.instances, 0);
    Velmora::ISqlLookupFormatter::Apply(sql, formatter, constraints, Velmora::Plugins::Convert(query.level), 0);

    // Our own test values: none holds a quote. Highest number first, so that
    // p1 does not replace the start of p10.
    std::vector<std::string> values;
    for (const DatabaseConstraint& constraint : constraints)
    {
      std::string value = constraint.GetSingleValue();
      if (constraint.GetConstraintType() == Velmora::ConstraintType_Wildcard)
      {
        for (char& c : value)
        {
          c = (c == '*' ? '%' : c == '?' ? '_' : c);
        }
      }
      values.push_back(value);
    }

    for (size_t i = values.size(); i-- > 0; )
    {
      const std::string name = "${p" + std::to_string(i) + "}";
      for (size_t found = sql.find(name); found != std::string::npos; found = sql.find(name))
      {
        sql.replace(found, name.size(), "'" + values[i] + "'");
      }
    }
    return sql;
  }


  // Through the back-end's own connection, whose settings (SQLite's LIKE
  // pragma) change plans.
  void PrintPlan(Index& index, const MeasuredLookup& query)
  {
    const bool isSQLite = (index.kind == DatabaseKind::SQLite);
    const std::string sql = FormatWithLiterals(index, query);

    DatabaseManager::StandaloneStatement statement(
      *index.manager, (isSQLite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + sql);
    statement.Execute();

    printf("\n== %s, %zu instances, %s\n%s\n", ToString(index.kind), index.instances, query.name,
           sql.c_str());
    while (!statement.IsDone())
    {
      printf("   %s\n", statement.ReadString(isSQLite ? 3 : 0).c_str());
      statement.Next();
    }
  }


  class GrowthReporter : public benchmark::ConsoleReporter
  {
  private:
    std::set<std::string> hasMedian_;

    static double Seconds(const Run& run)
    {
      return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

  public:
    std::map<std::string, double> latency;  // name -> seconds per lookup

    // Colours only on a terminal.
    GrowthReporter() :
      ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    virtual void ReportRuns(const std::vector<Run>& runs) override
    {
      // With --benchmark_repetitions the median counts, otherwise the one run.
      for (const Run& run : runs)
      {
        const std::string& name = run.run_name.function_name;
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        {
          latency[name] = Seconds(run);
          hasMedian_.insert(name);
        }
        else if (run.run_type == Run::RT_Iteration && hasMedian_.count(name) == 0)
        {
          latency[name] = Seconds(run);
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };


  std::string BenchmarkName(DatabaseKind kind, const MeasuredLookup& query, size_t instances)
  {
    return std::string("Lookup/") + ToString(kind) + "/" + query.name + "/" + std::to_string(instances);
  }
}


int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);

  // Logging as in the plug-in: INFO on, TRACE off.
  HostDouble::Instance().InstallForLogging();
  OdbcEnvironment::GlobalInitialization();

  std::vector<DatabaseKind> kinds = {DatabaseKind::SQLite};
  if (!GetServerConnectionString(DatabaseKind::PostgreSQL).empty())
  {
    kinds.push_back(DatabaseKind::PostgreSQL);
  }
  else
  {
    fprintf(stderr, "PostgreSQL is not configured (ODBC_INDEX_TEST_POSTGRESQL): measuring SQLite only\n");
  }

  for (DatabaseKind kind : kinds)
  {
    for (size_t instances : SCALES)
    {
      Index& index = indexes_[{kind, instances}];
      index.kind = kind;
      index.instances = instances;
      index.database.reset(new ScratchDatabase(kind));
      index.backend.reset(new OdbcIndex(nullptr, index.database->GetConnectionString()));
      index.manager.reset(IndexBackend::CreateSingleDatabaseManager(*index.backend));

      Load(index);
      printf("%s: loaded %zu instances in %.1f s\n", ToString(kind), instances, index.loadSeconds);

      for (const MeasuredLookup& query : queries)
      {
        PrintPlan(index, query);
        benchmark::RegisterBenchmark(BenchmarkName(kind, query, instances).c_str(), MeasureLookup,
                                     &index, &query)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  printf("\n");
  fflush(stdout);

  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  printf("\nLatency per lookup (ms) and growth from %zu to %zu instances:\n", SCALES[0], SCALES[1]);
  for (DatabaseKind kind : kinds)
  {
    for (const MeasuredLookup& query : queries)
    {
      const double small = reporter.latency[BenchmarkName(kind, query, SCALES[0])];
      const double large = reporter.latency[BenchmarkName(kind, query, SCALES[1])];
      if (small > 0 && large > 0)
      {
        printf("  %-10s %-24s %9.3f %9.3f   x%.1f\n", ToString(kind), query.name, small * 1e3,
               large * 1e3, large / small);
      }
    }
  }

  indexes_.clear();
  benchmark::Shutdown();
  return 0;
}
