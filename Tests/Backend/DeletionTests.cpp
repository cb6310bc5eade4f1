/*
 * Deletes resources and attachments from a small stored hierarchy, on each kind of database, and
 * checks both sides of the result: the signals that the back-end sends to a recording output and
 * the rows left in the tables. The scenario table names what has to vanish; the expected files and
 * the surviving resources are derived from it and from the standard hierarchy. A deletion spreads
 * down to everything below its target and up to ancestors left without children, and the first
 * ancestor that stays is signalled. Tests that loop over a table rebuild the database for each
 * entry.
 */
#include "Tests/Backend/BackendTest.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // The lists are compared after sorting, so their order is free, but deleted has to name the
  // ancestors that go too: removing I3 empties SE2, which goes with it, while S1 still holds SE1
  // and so becomes remaining.
  struct DeletionScenario
  {
    const char* name;
    std::vector<std::string> before;     // deleted first, their signals ignored
    std::string target;
    std::vector<std::string> deleted;    // every resource that goes
    std::string remaining;               // the signalled ancestor, "" for none
  };

  const std::vector<DeletionScenario>& GetDeletionScenarios()
  {
    static const std::vector<DeletionScenario> scenarios = {
      {"OneOfTwoInstances", {}, "I1", {"I1"}, "SE1"},
      {"SeriesOnlyInstance", {}, "I3", {"I3", "SE2"}, "S1"},
      {"StudyOnlyInstance", {}, "I4", {"I4", "SE3", "S2"}, "P1"},
      {"OneStudyOfTwo", {}, "S2", {"S2", "SE3", "I4"}, "P1"},
      {"OneSeriesOfTwo", {}, "SE1", {"SE1", "I1", "I2"}, "S1"},
      {"WholePatient", {}, "P1", {"P1", "S1", "S2", "SE1", "SE2", "SE3", "I1", "I2", "I3", "I4"}, ""},
      {"PatientOnlyInstance", {}, "I5", {"I5", "SE4", "S3", "P2"}, ""},
      {"LastInstanceOfTheDatabase", {"P1"}, "I5", {"I5", "SE4", "S3", "P2"}, ""}
    };
    return scenarios;
  }

  class DeletionTest : public StandardHierarchyTest
  {
  protected:
    // A resource of the standard hierarchy and everything below it.
    static std::set<std::string> GetSubtree(const std::string& publicId)
    {
      // Each path runs from patient to instance, so the part from publicId on is what lies below
      // it; a path without it gives end() and adds nothing. For S2 the path P1, S2, SE3, I4 adds
      // the last three.
      std::set<std::string> subtree;
      for (const StandardHierarchy::Instance& instance : StandardHierarchy::GetInstances())
      {
        const std::vector<std::string> path = {instance.patient, instance.study, instance.series, instance.instance};
        std::vector<std::string>::const_iterator found = std::find(path.begin(), path.end(), publicId);
        subtree.insert(found, path.end());
      }
      return subtree;
    }

    void ExpectNoOrphans()
    {
      // The tables name their reference differently, hence the column beside each. A database
      // emptied of resources is covered too: NOT IN an empty set holds for any row, so a leftover
      // one is counted.
      static const char* const references[][2] = {
        {"MainDicomTags", "id"}, {"DicomIdentifiers", "id"}, {"Metadata", "id"}, {"AttachedFiles", "id"},
        {"Changes", "internalId"}, {"PatientRecyclingOrder", "patientId"}
      };

      for (const auto& reference : references)
      {
        EXPECT_EQ(0, QueryInteger(std::string("SELECT COUNT(*) FROM ") + reference[0] + " WHERE " + reference[1] +
                                  " NOT IN (SELECT internalId FROM Resources)")) << reference[0];
      }

      EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM Resources WHERE parentId IS NOT NULL AND "
                                "parentId NOT IN (SELECT internalId FROM Resources)"));
    }
  };

  TEST_P(DeletionTest, EachScenarioSignalsWhatGoesAndLeavesNoOrphan)
  {
    for (const DeletionScenario& scenario : GetDeletionScenarios())
    {
      SCOPED_TRACE(scenario.name);
      // GoogleTest calls SetUp once per test, not per scenario, so each pass ends the previous
      // state and starts anew. The pairs stay balanced: the framework's own TearDown ends the last
      // pass.
      TearDown();
      SetUp();
      StoreStandardHierarchy();

      for (const std::string& publicId : scenario.before)
      {
        RecordingOutput ignored;
        InTransaction([&] { backend_->DeleteResource(ignored, *manager_, Id(publicId)); });
      }

      RecordingOutput output;
      InTransaction([&] { backend_->DeleteResource(output, *manager_, Id(scenario.target)); });

      // The resources, every field of their files, then the ancestor, in that order.
      std::vector<RecordedResource> resources;
      std::vector<RecordedAttachment> files;
      for (const std::string& publicId : scenario.deleted)
      {
        resources.push_back({publicId, StandardHierarchy::GetLevel(publicId)});
        for (const RecordedAttachment& file : StandardHierarchy::GetFiles(publicId))
        {
          files.push_back(file);
        }
      }
      // Order within a kind is left open, so both sides are sorted; comparing vectors rather than
      // sets still catches a resource signalled twice.
      std::sort(resources.begin(), resources.end());
      std::sort(files.begin(), files.end());

      std::vector<RecordedResource> signalledResources = output.deletedResources;
      std::vector<RecordedAttachment> signalledFiles = output.deletedAttachments;
      std::sort(signalledResources.begin(), signalledResources.end());
      std::sort(signalledFiles.begin(), signalledFiles.end());

      EXPECT_EQ(resources, signalledResources);
      EXPECT_EQ(files, signalledFiles);

      if (scenario.remaining.empty())
      {
        EXPECT_TRUE(output.remainingAncestors.empty());
      }
      else
      {
        EXPECT_EQ(std::vector<RecordedResource>({{scenario.remaining, StandardHierarchy::GetLevel(scenario.remaining)}}),
                  output.remainingAncestors);
      }

      // Ranks 0, 0, 1, 2 pass, while 0, 1, 0 fails: a resource signalled after a file breaks the
      // order. Equal ranks may follow one another because the comparison is strict.
      EXPECT_TRUE(std::is_sorted(output.calls.begin(), output.calls.end(), [](RecordingOutput::Kind a, RecordingOutput::Kind b) {
        auto rank = [](RecordingOutput::Kind kind) {
          return kind == RecordingOutput::Kind_DeletedResource ? 0 : kind == RecordingOutput::Kind_DeletedAttachment ? 1 : 2;
        };
        return rank(a) < rank(b);
      }));

      // What survives is exactly the rest of the hierarchy.
      std::set<std::string> survivors;
      for (const std::string& publicId : StandardHierarchy::GetResources())
      {
        survivors.insert(publicId);
      }
      for (const std::string& publicId : scenario.deleted)
      {
        survivors.erase(publicId);
      }
      for (const std::string& publicId : scenario.before)
      {
        // GetSubtree looks downwards only, so an entry of before has to be a resource whose
        // deletion takes no ancestor with it, as P1.
        for (const std::string& gone : GetSubtree(publicId))
        {
          survivors.erase(gone);
        }
      }

      const std::vector<std::string> rows = QueryColumn("SELECT publicId FROM Resources");
      EXPECT_EQ(survivors, std::set<std::string>(rows.begin(), rows.end()));

      ExpectNoOrphans();
    }
  }

  TEST_P(DeletionTest, UnknownResourceIsRefused)
  {
    StoreStandardHierarchy();

    RecordingOutput output;
    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_UnknownResource,
                           backend_->DeleteResource(output, *manager_, Id("I5") + 1000));
    }
    EXPECT_TRUE(output.calls.empty());
    // Two patients, three studies, four series and five instances: the refusal removed none.
    EXPECT_EQ(14, QueryInteger("SELECT COUNT(*) FROM Resources"));
  }

  // DeletedFiles keeps the files of the latest deletion until the next one
  // begins: an attachment deletion reports its own file and nothing else.
  TEST_P(DeletionTest, AnAttachmentDeletionAfterAnotherDeletionSignalsOnlyItsOwnFile)
  {
    struct Case
    {
      const char* name;
      bool inTheSameTransaction;
      int32_t contentType;
      bool isThere;
    };

    const Case cases[] = {
      {"after a committed deletion", false, 2, true},
      {"in the deletion's transaction", true, 2, true},
      {"of a kind the resource lacks", false, 7, false}
    };

    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      TearDown();
      SetUp();
      StoreStandardHierarchy();

      // The whole second patient with its files, and a file of its own.
      RecordingOutput ignored;
      RecordingOutput output;
      // I5 is the only instance of its patient, so this deletion takes the whole branch and leaves
      // its files in DeletedFiles, from where they must not reach output.
      const auto deleteResource = [&] { backend_->DeleteResource(ignored, *manager_, Id("I5")); };
      const auto deleteAttachment = [&] { backend_->DeleteAttachment(output, *manager_, Id("I1"), c.contentType); };

      if (c.inTheSameTransaction)
      {
        InTransaction([&] { deleteResource(); deleteAttachment(); });
      }
      else
      {
        InTransaction(deleteResource);
        InTransaction(deleteAttachment);
      }

      std::vector<RecordedAttachment> expected;
      for (const RecordedAttachment& file : StandardHierarchy::GetFiles("I1"))
      {
        if (c.isThere && file.contentType == c.contentType)
        {
          expected.push_back(file);
        }
      }
      EXPECT_EQ(expected, output.deletedAttachments);
      EXPECT_TRUE(output.deletedResources.empty());
      EXPECT_TRUE(output.remainingAncestors.empty());
    }
  }

  INSTANTIATE_TEST_SUITE_P(Databases, DeletionTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
