/*
 * Checks how the back-end creates resources, links them to their parents and translates between
 * public and internal identifiers, on each database kind. Writes run inside InTransaction, and
 * results are read back partly through the back-end and partly with plain SQL, so that an error
 * shared by its writer and reader would still show. Output variables often start with a marker
 * such as -5, "untouched" or "stale", which shows whether a call wrote, replaced or left them. The
 * tests on the standard hierarchy store it first, because Id() looks up resources that must
 * already exist.
 */
#include "Tests/Backend/BackendTest.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstdint>
#include <cstring>
#include <limits>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // Adds nothing to its base; a suite name of its own lets the tests below be instantiated
  // together at the end.
  class ResourceTest : public StandardHierarchyTest
  {
  };

  // Stores one instance in an empty database, so that four rows must appear, then stores it again
  // to show that the second call reports an existing instance and adds no row.
  TEST_P(ResourceTest, NewInstanceCreatesItsAncestorsInstanceFirst)
  {
    VelmoraPluginCreateInstanceResult result;
    InTransaction([&] { result = StoreInstance("P", "S", "SE", "I"); });

    EXPECT_EQ(1, result.isNewInstance);
    EXPECT_EQ(1, result.isNewPatient);
    EXPECT_EQ(1, result.isNewStudy);
    EXPECT_EQ(1, result.isNewSeries);

    // Numbered instance, series, study, patient.
    EXPECT_LT(result.instanceId, result.seriesId);
    EXPECT_LT(result.seriesId, result.studyId);
    EXPECT_LT(result.studyId, result.patientId);

    // Climbs the chain one link at a time: instance to series, series to study, study to patient.
    // The same variable is reused, so each step must overwrite the value of the one before.
    int64_t parent = -1;
    EXPECT_TRUE(backend_->LookupParent(parent, *manager_, result.instanceId));
    EXPECT_EQ(result.seriesId, parent);
    EXPECT_TRUE(backend_->LookupParent(parent, *manager_, result.seriesId));
    EXPECT_EQ(result.studyId, parent);
    EXPECT_TRUE(backend_->LookupParent(parent, *manager_, result.studyId));
    EXPECT_EQ(result.patientId, parent);

    // The recycling order refers to the patient by internal identifier, and a new patient is
    // entered once.
    EXPECT_EQ(std::vector<std::string>({std::to_string(result.patientId)}),
              QueryColumn("SELECT patientId FROM PatientRecyclingOrder"));

    // The same identifiers again: nothing new, nothing changed.
    VelmoraPluginCreateInstanceResult again;
    // Every byte becomes 0xab, which is neither 0 nor 1, so a field the call does not write can be
    // told from one it sets to a real flag value.
    memset(&again, 0xab, sizeof(again));
    // Calls the back-end directly instead of through StoreInstance, because the pre-filled
    // structure itself has to reach it.
    InTransaction([&] { backend_->CreateInstanceGeneric(again, *manager_, "P", "S", "SE", "I"); });

    EXPECT_EQ(0, again.isNewInstance);
    EXPECT_EQ(result.instanceId, again.instanceId);
    EXPECT_EQ(0xab, again.isNewPatient);  // not written
    // One row for each level: patient, study, series and instance.
    EXPECT_EQ(4, QueryInteger("SELECT COUNT(*) FROM Resources"));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM PatientRecyclingOrder"));
  }

  // Adds instances below an existing series, then an existing study, then an existing patient. The
  // flags must be 1 just for the levels that were missing, and the identifiers of existing
  // ancestors must still be filled in.
  TEST_P(ResourceTest, NewInstanceUnderExistingAncestorsOnlyCreatesWhatIsMissing)
  {
    InTransaction([&] {
      StoreInstance("P1", "S1", "SE1", "I1");
      StoreInstance("P2", "S2", "SE2", "I2");
    });

    // An existing series: only the instance is new, and its patient becomes
    // the most recent one of the recycling order.
    VelmoraPluginCreateInstanceResult underSeries;
    InTransaction([&] { underSeries = StoreInstance("P1", "S1", "SE1", "I3"); });
    EXPECT_EQ(1, underSeries.isNewInstance);
    EXPECT_EQ(0, underSeries.isNewPatient);
    EXPECT_EQ(0, underSeries.isNewStudy);
    EXPECT_EQ(0, underSeries.isNewSeries);
    EXPECT_EQ(Id("P1"), underSeries.patientId);
    EXPECT_EQ(Id("S1"), underSeries.studyId);
    EXPECT_EQ(Id("SE1"), underSeries.seriesId);

    // P1 was stored before P2, so P1 was the oldest. Storing I3 under P1 moves it behind P2, which
    // leaves P2 as the next patient to recycle.
    int64_t oldest = -1;
    EXPECT_TRUE(backend_->SelectPatientToRecycle(oldest, *manager_));
    EXPECT_EQ(Id("P2"), oldest);

    // An existing study: a new series.
    VelmoraPluginCreateInstanceResult underStudy;
    InTransaction([&] { underStudy = StoreInstance("P2", "S2", "SE3", "I4"); });
    EXPECT_EQ(1, underStudy.isNewSeries);
    EXPECT_EQ(0, underStudy.isNewStudy);
    EXPECT_EQ(0, underStudy.isNewPatient);
    EXPECT_EQ(Id("S2"), underStudy.studyId);
    EXPECT_EQ(Id("P2"), underStudy.patientId);

    std::string parent;
    EXPECT_TRUE(backend_->GetParentPublicId(parent, *manager_, underStudy.seriesId));
    EXPECT_EQ("S2", parent);

    // An existing patient: a new study and series.
    VelmoraPluginCreateInstanceResult underPatient;
    InTransaction([&] { underPatient = StoreInstance("P1", "S9", "SE9", "I9"); });
    EXPECT_EQ(1, underPatient.isNewStudy);
    EXPECT_EQ(1, underPatient.isNewSeries);
    EXPECT_EQ(0, underPatient.isNewPatient);
    EXPECT_EQ(Id("P1"), underPatient.patientId);
    // Each of the three later stores touched a known patient. The count stays at 2, so a patient
    // is moved within the order and not entered a second time.
    EXPECT_EQ(2, QueryInteger("SELECT COUNT(*) FROM PatientRecyclingOrder"));
  }

  // Takes every resource of the standard hierarchy from public to internal identifier and back,
  // then tries identifiers that do not exist.
  TEST_P(ResourceTest, IdentifiersTranslateBothWays)
  {
    StoreStandardHierarchy();

    for (const std::string& publicId : StandardHierarchy::GetResources())
    {
      SCOPED_TRACE(publicId);
      const int64_t id = Id(publicId);

      EXPECT_EQ(publicId, backend_->GetPublicId(*manager_, id));
      EXPECT_EQ(StandardHierarchy::GetLevel(publicId), backend_->GetResourceType(*manager_, id));
      EXPECT_TRUE(backend_->IsExistingResource(*manager_, id));

      int64_t found = -1;
      VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
      EXPECT_TRUE(backend_->LookupResource(found, level, *manager_, publicId.c_str()));
      EXPECT_EQ(id, found);
      EXPECT_EQ(StandardHierarchy::GetLevel(publicId), level);
    }

    // The hierarchy has only a handful of rows, so a number 1000 above that of I5 belongs to none
    // of them.
    const int64_t unknown = Id("I5") + 1000;
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_UnknownResource, backend_->GetPublicId(*manager_, unknown));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_UnknownResource, backend_->GetResourceType(*manager_, unknown));
    EXPECT_FALSE(backend_->IsExistingResource(*manager_, unknown));

    // An unknown name is an ordinary outcome: the lookup returns false and leaves both outputs as
    // they were, here 123 and Series. A null name is an error instead.
    int64_t id = 123;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Series;
    EXPECT_FALSE(backend_->LookupResource(id, level, *manager_, "nobody"));
    EXPECT_EQ(123, id);
    EXPECT_EQ(VelmoraPluginResourceType_Series, level);
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend_->LookupResource(id, level, *manager_, nullptr));
  }

  // One lookup by public identifier. When found is false the parent field is not compared, as
  // there is no resource to have one.
  struct ParentCase
  {
    const char* resource;
    bool found;
    const char* parent;  // "" for a patient
  };

  // Follows links upwards for resources of each level and for an unknown name, then lists children
  // downwards.
  TEST_P(ResourceTest, ParentsAndChildren)
  {
    StoreStandardHierarchy();

    const std::vector<ParentCase> cases = {
      {"P1", true, ""},
      {"S1", true, "P1"},
      {"SE2", true, "S1"},
      {"I4", true, "SE3"},
      {"unknown", false, ""}
    };

    for (const ParentCase& c : cases)
    {
      SCOPED_TRACE(c.resource);
      // Start values that no case expects as a result, so the branch for unknown names can see
      // that nothing was written.
      int64_t id = 7;
      VelmoraPluginResourceType level = VelmoraPluginResourceType_Instance;
      std::string parent = "untouched";
      EXPECT_EQ(c.found, backend_->LookupResourceAndParent(id, level, parent, *manager_, c.resource));
      if (c.found)
      {
        EXPECT_EQ(Id(c.resource), id);
        EXPECT_EQ(StandardHierarchy::GetLevel(c.resource), level);
        // For a patient the combined lookup succeeds and overwrites "untouched" with an empty
        // string. The two single lookups below behave differently: they return false and leave
        // their output alone.
        EXPECT_EQ(c.parent, parent);

        int64_t parentId = -5;
        std::string parentPublicId = "untouched";
        // Converted to std::string because comparing two const char pointers would compare
        // addresses, not text.
        const bool hasParent = (std::string(c.parent) != "");
        EXPECT_EQ(hasParent, backend_->LookupParent(parentId, *manager_, Id(c.resource)));
        EXPECT_EQ(hasParent, backend_->GetParentPublicId(parentPublicId, *manager_, Id(c.resource)));
        // For S1 this expects the identifier of P1; for P1, which has no parent, it expects the
        // start value -5.
        EXPECT_EQ(hasParent ? Id(c.parent) : -5, parentId);
        EXPECT_EQ(hasParent ? c.parent : "untouched", parentPublicId);
      }
      else
      {
        EXPECT_EQ(7, id);
        EXPECT_EQ("untouched", parent);
      }
    }

    int64_t parentId = -5;
    EXPECT_FALSE(backend_->LookupParent(parentId, *manager_, Id("I5") + 1000));
    EXPECT_EQ(-5, parentId);

    // Filled beforehand to show that the getters replace the content of the list. The same lists
    // are then reused from call to call, so leftovers of one would spoil the next comparison.
    std::list<std::string> publicIds = {"stale"};
    std::list<int64_t> internalIds = {-1};

    backend_->GetChildrenPublicId(publicIds, *manager_, Id("S1"));
    // Compared as sets, so the test does not depend on the order in which a database returns
    // children.
    EXPECT_EQ(std::set<std::string>({"SE1", "SE2"}), std::set<std::string>(publicIds.begin(), publicIds.end()));
    backend_->GetChildren(publicIds, *manager_, Id("SE1"));
    EXPECT_EQ(std::set<std::string>({"I1", "I2"}), std::set<std::string>(publicIds.begin(), publicIds.end()));
    backend_->GetChildrenInternalId(internalIds, *manager_, Id("P1"));
    EXPECT_EQ(std::set<int64_t>({Id("S1"), Id("S2")}), std::set<int64_t>(internalIds.begin(), internalIds.end()));

    // An instance has no children and an unknown identifier has no row, yet both give an empty
    // list without an error.
    backend_->GetChildrenPublicId(publicIds, *manager_, Id("I1"));
    EXPECT_TRUE(publicIds.empty());
    backend_->GetChildrenInternalId(internalIds, *manager_, Id("I5") + 1000);
    EXPECT_TRUE(internalIds.empty());

    // A child that no row has changes nothing and is no error.
    InTransaction([&] { backend_->AttachChild(*manager_, Id("P1"), Id("I5") + 1000); });
  }

  TEST_P(ResourceTest, ListsOfALevel)
  {
    StoreStandardHierarchy();

    std::list<std::string> publicIds = {"stale"};
    backend_->GetAllPublicIds(publicIds, *manager_, VelmoraPluginResourceType_Series);
    EXPECT_EQ(std::set<std::string>({"SE1", "SE2", "SE3", "SE4"}),
              std::set<std::string>(publicIds.begin(), publicIds.end()));
    // A set would hide a series listed twice, so the length of the list is checked as well.
    EXPECT_EQ(4u, publicIds.size());

    std::list<int64_t> internalIds;
    backend_->GetAllInternalIds(internalIds, *manager_, VelmoraPluginResourceType_Patient);
    EXPECT_EQ(std::set<int64_t>({Id("P1"), Id("P2")}), std::set<int64_t>(internalIds.begin(), internalIds.end()));
  }

  // One page request: skip since entries, then return at most limit of them. The expected list is
  // compared in order.
  struct PageCase
  {
    const char* name;
    uint64_t since;
    uint64_t limit;
    std::list<std::string> expected;
  };

  TEST_P(ResourceTest, PagesOfPublicIdentifiersInTextOrder)
  {
    // Created out of alphabetical order, so that insertion order cannot pass for text order. The
    // series sorts last and would show up in the open-ended pages if the level were not filtered.
    InTransaction([&] {
      for (const char* publicId : {"d", "a", "f", "c", "e", "b"})
      {
        backend_->CreateResource(*manager_, publicId, VelmoraPluginResourceType_Study);
      }
      backend_->CreateResource(*manager_, "z-other-level", VelmoraPluginResourceType_Series);
    });

    // The largest unsigned 64-bit value does not fit a signed 64-bit integer; converted directly
    // it would become -1.
    const uint64_t huge = std::numeric_limits<uint64_t>::max();

    // The sorted studies are a, b, c, d, e, f. The middle page skips 2 (a and b) and takes 3,
    // giving c, d, e. A huge limit must mean everything that is left, and a huge since must give
    // an empty page.
    const std::vector<PageCase> cases = {
      {"middle page", 2, 3, {"c", "d", "e"}},
      {"first page", 0, 2, {"a", "b"}},
      {"page past the end", 4, 10, {"e", "f"}},
      {"since beyond", 6, 10, {}},
      {"limit 0", 0, 0, {}},
      {"limit above the signed range", 1, huge, {"b", "c", "d", "e", "f"}},
      {"limit of the signed maximum", 5, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), {"f"}},
      {"since above the signed range", huge, 3, {}}
    };

    for (const PageCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      std::list<std::string> page = {"stale"};
      backend_->GetAllPublicIds(page, *manager_, VelmoraPluginResourceType_Study, c.since, c.limit);
      EXPECT_EQ(c.expected, page);
    }
  }

  TEST_P(ResourceTest, NullPublicIdCreatesNothing)
  {
    // The error is expected inside the lambda, so it is caught there and does not leave
    // InTransaction.
    InTransaction([&] {
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->CreateResource(*manager_, nullptr, VelmoraPluginResourceType_Patient));
    });

    // The patient name is valid and only the study is null. The final count of 0 therefore also
    // shows that no patient, series or instance row was left behind.
    VelmoraPluginCreateInstanceResult result = {};
    InTransaction([&] {
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->CreateInstanceGeneric(result, *manager_, "P", nullptr, "SE", "I"));
    });

    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM Resources"));
  }

  TEST_P(ResourceTest, IdentifiersAboveThirtyTwoBitsSurviveEveryRoundTrip)
  {
    // Both numbers exceed 2^32, which is 4294967296. Cut to 32 bits, 5000000000 would turn into
    // 705032704, so a narrow variable or column binding anywhere on the way gives a visibly
    // different identifier.
    const int64_t firstResource = 5000000000;
    const int64_t firstChange = 6000000000;

    // Move the numbering of Resources and Changes above 2^32.
    if (Kind() == DatabaseKind::PostgreSQL)
    {
      // After setval, the sequence hands out the following number, so the first new resource gets
      // 5000000001. This is why the checks below ask for greater than, not equal.
      database_->Execute("SELECT setval('resources_internalid_seq', " + std::to_string(firstResource) + ")");
      database_->Execute("SELECT setval('changes_seq_seq', " + std::to_string(firstChange) + ")");
    }
    else
    {
      // Without a sequence to set, a row with an explicit number pushes the automatic numbering
      // up. The resource is inserted first because the dummy change refers to it.
      database_->Execute("INSERT INTO Resources VALUES(" + std::to_string(firstResource) + ", 0, 'dummy', NULL)");
      database_->Execute("INSERT INTO Changes VALUES(" + std::to_string(firstChange) + ", 1, " +
                         std::to_string(firstResource) + ", 0, 'd')");
      // Removing the dummy does not turn the numbering back, so new rows still get numbers above
      // it.
      database_->Execute("DELETE FROM Resources WHERE publicId='dummy'");
    }

    VelmoraPluginCreateInstanceResult result;
    InTransaction([&] {
      result = StoreInstance("P", "S", "SE", "I");
      backend_->SetMetadata(*manager_, result.instanceId, 1, "child metadata", 0);
      backend_->LogChange(*manager_, 1, result.instanceId, VelmoraPluginResourceType_Instance, "d");
    });

    EXPECT_GT(result.instanceId, firstResource);
    // The number is compared as text taken straight from the table, independent of how the
    // back-end reads integers.
    EXPECT_EQ(std::to_string(result.instanceId), QueryValue("SELECT internalId FROM Resources WHERE publicId='I'"));
    EXPECT_EQ(std::to_string(result.patientId), QueryValue("SELECT internalId FROM Resources WHERE publicId='P'"));
    EXPECT_EQ(std::to_string(result.seriesId),
              QueryValue("SELECT parentId FROM Resources WHERE publicId='I'"));
    EXPECT_EQ("I", backend_->GetPublicId(*manager_, result.instanceId));

    std::list<std::string> children;
    // The large series number is now a query parameter, and the instance is found through its
    // stored parentId, so both must have kept their upper bits.
    backend_->GetChildrenMetadata(children, *manager_, result.seriesId, 1);
    EXPECT_EQ(std::list<std::string>({"child metadata"}), children);

    // The sequence number is read in three ways: by SQL, as the last index, and through the
    // recorded change.
    const int64_t seq = QueryInteger("SELECT MAX(seq) FROM Changes");
    EXPECT_GT(seq, firstChange);
    EXPECT_EQ(seq, backend_->GetLastChangeIndex(*manager_));

    RecordingOutput output;
    backend_->GetLastChange(output, *manager_);
    ASSERT_EQ(1u, output.changes.size());
    EXPECT_EQ(seq, output.changes[0].seq);
  }

  // Runs each test above once for every database kind and puts the kind in the test name.
  INSTANTIATE_TEST_SUITE_P(Databases, ResourceTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
