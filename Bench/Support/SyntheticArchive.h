// The archive the benchmarks store and search: a hospital's instances,
// numbered from 0, 10 to a series, 5 series to a study, 2 studies to a
// patient (100 instances per patient). Every value derives from the numbers,
// so that a loader, an ingest through the host and its bare-ODBC floor write
// the same rows, and a lookup knows how many answers to expect.
//
// "Big" patients hold 1,000 instances each (2 studies, 5 series per study,
// 100 instances per series) under identifiers of their own, for deletions.
//
// Stateless; every function is thread-safe.
#pragma once

#include "Sdk/DatabaseRecords.h"
#include "Tests/Host/StandInRecords.h"

#include <cstddef>
#include <string>
#include <vector>

namespace OdbcIndexBench
{
  // Where one instance sits: the public identifiers of its four levels and
  // the numbers from which their tag values derive.
  struct ArchivePlace
  {
    size_t patient;
    size_t study;
    size_t series;
    size_t instance;
    std::string patientId;
    std::string studyId;
    std::string seriesId;
    std::string instanceId;
  };

  // The content of the resources that one instance created (only the new
  // levels have tags), as the host hands it to SetResourcesContent.
  struct ArchiveContent
  {
    std::vector<OdbcIndexTests::HostResourceTag> identifierTags;
    std::vector<OdbcIndexTests::HostResourceTag> mainTags;
    std::vector<OdbcIndexTests::HostResourceMetadata> metadata;

    void Clear();

    size_t CountRows() const
    {
      return identifierTags.size() + mainTags.size() + metadata.size();
    }
  };

  class SyntheticArchive
  {
  public:
    static const size_t INSTANCES_PER_SERIES = 10;
    static const size_t INSTANCES_PER_STUDY = 50;
    static const size_t INSTANCES_PER_PATIENT = 100;
    static const size_t INSTANCES_PER_BIG_PATIENT = 1000;

    // Main tags of a new patient, study, series and instance: 5 + 7 + 7 + 6.
    static const size_t MAIN_TAGS_PER_LEVEL[4];
    // Identifier tags: 2 + 4 + 1 + 1.
    static const size_t IDENTIFIER_TAGS_PER_LEVEL[4];
    // Metadata of a new instance.
    static const size_t METADATA_PER_INSTANCE = 3;

    // Change types a host logs for new resources.
    static const int32_t CHANGE_NEW_PATIENT = 1;
    static const int32_t CHANGE_NEW_STUDY = 2;
    static const int32_t CHANGE_NEW_SERIES = 3;
    static const int32_t CHANGE_NEW_INSTANCE = 4;

    static ArchivePlace GetPlace(size_t instance);

    // The n-th instance (0 to 999) of big patient "big".
    static ArchivePlace GetBigPatientPlace(size_t big, size_t n);

    // Appends the tags of a new resource of "level" numbered "number" (taken
    // from the place) to "content", under the internal identifier "id"; a new
    // instance also gets its metadata.
    static void AddContent(ArchiveContent& content,
                           VelmoraPluginResourceType level,
                           const ArchivePlace& place,
                           int64_t id);

    // What CreateInstance reported new, with the content of those levels.
    static void AddContentOfNewResources(ArchiveContent& content,
                                         const ArchivePlace& place,
                                         const VelmoraPluginCreateInstanceResult& created);

    static OdbcIndexTests::HostAttachment GetAttachment(const ArchivePlace& place);

    static const char* GetChangeDate()
    {
      return "20240315T101500";
    }

    // ---- Tag values, for lookups

    static std::string GetPatientName(size_t patient);

    // YYYYMMDD spread over ten years; one month holds 1/120 of the studies.
    static std::string GetStudyDate(size_t study);

    // One series in a hundred is a mammography (MG), the others CT, MR, US,
    // OT or PT in turn.
    static std::string GetModality(size_t series);

    static std::string GetSopInstanceUid(size_t instance);
  };
}
