// Lookups of the index back-end on the standard hierarchy, on every database:
// by tag constraints (with and without an instance per answer, with a limit)
// and the older identifier lookups.

#include "Tests/Backend/BackendTest.h"

#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "Framework/Common/Utf8StringValue.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <list>
#include <utility>

using namespace VelmoraDatabases;
using Velmora::ConstraintType;
using Velmora::ConstraintType_Equal;
using Velmora::ConstraintType_GreaterOrEqual;
using Velmora::ConstraintType_LessOrEqual;
using Velmora::ConstraintType_List;
using Velmora::ConstraintType_Wildcard;
using Velmora::DatabaseConstraint;
using Velmora::DicomTag;
using Velmora::ResourceType;

namespace OdbcIndexTests
{
  namespace
  {
    // Public identifiers or tag values, depending on the place. An answer pairs a resource with
    // one of its instances, or with "" when none was asked for.
    typedef std::vector<std::string> Texts;
    typedef std::vector<std::pair<std::string, std::string>> Answers;

    // Named choices in place of two neighbouring booleans, which would be easy to swap unnoticed
    // at a call.
    enum Case { Sensitive, Insensitive };
    enum Need { Mandatory, Optional };

    // The shared base of the helpers below. Each of them fixes level, tag and identifier flag,
    // which have to agree with how the tag is stored: an identifier tag looked up as a main tag,
    // or the reverse, would be searched in the other table.
    DatabaseConstraint Constraint(ResourceType level, uint16_t group, uint16_t element,
                                  bool identifier, ConstraintType type, const Texts& values,
                                  Case caseSensitivity, Need need)
    {
      return DatabaseConstraint(level, DicomTag(group, element), identifier, type, values,
                                caseSensitivity == Sensitive, need == Mandatory);
    }

    DatabaseConstraint PatientId(ConstraintType type, const Texts& values, Case c = Sensitive)
    {
      return Constraint(Velmora::ResourceType_Patient, 0x0010, 0x0020, true, type, values, c,
                        Mandatory);
    }

    // "name of P1", "name of P2": stored by the standard hierarchy.
    DatabaseConstraint PatientName(ConstraintType type, const std::string& value)
    {
      return Constraint(Velmora::ResourceType_Patient, 0x0010, 0x0010, false, type, {value},
                        Sensitive, Mandatory);
    }

    DatabaseConstraint StudyDate(ConstraintType type, const std::string& value)
    {
      return Constraint(Velmora::ResourceType_Study, 0x0008, 0x0020, false, type, {value},
                        Sensitive, Mandatory);
    }

    // The one helper with a choice of Need, because this tag is missing on some studies and so
    // shows the difference between mandatory and optional.
    DatabaseConstraint StudyDescription(ConstraintType type, const Texts& values,
                                        Case c = Sensitive, Need need = Mandatory)
    {
      return Constraint(Velmora::ResourceType_Study, 0x0008, 0x1030, false, type, values, c,
                        need);
    }

    DatabaseConstraint Modality(ConstraintType type, const Texts& values, Case c = Sensitive)
    {
      return Constraint(Velmora::ResourceType_Series, 0x0008, 0x0060, false, type, values, c,
                        Mandatory);
    }

    // "uid of SE1"...: stored by the standard hierarchy on every resource.
    DatabaseConstraint SeriesUid(ConstraintType type, const std::string& value)
    {
      // The same tag is stored on every level, so it is the level given here that narrows the
      // search to the values of the series.
      return Constraint(Velmora::ResourceType_Series, 0x0020, 0x000d, true, type, {value},
                        Sensitive, Mandatory);
    }

    DatabaseConstraint SopInstanceUid(ConstraintType type, const std::string& value)
    {
      return Constraint(Velmora::ResourceType_Instance, 0x0008, 0x0018, true, type, {value},
                        Sensitive, Mandatory);
    }

    struct StoredTag
    {
      const char* resource;
      uint16_t group;
      uint16_t element;
      // Selects the setter in SetUp: SetIdentifierTag when true, SetMainDicomTag when false.
      bool identifier;
      const char* value;
    };

    // Beside the standard hierarchy's own tags. S4 (a study of P2 without
    // series) and S3 have no description.
    const StoredTag storedTags[] = {
      {"P1", 0x0010, 0x0020, true, "ID1"},
      {"P2", 0x0010, 0x0020, true, "ID2"},
      {"S1", 0x0008, 0x0020, false, "20190601"},
      {"S2", 0x0008, 0x0020, false, "20210101"},
      {"S3", 0x0008, 0x0020, false, "20200101"},
      {"S4", 0x0008, 0x0020, false, "20220101"},
      {"S1", 0x0008, 0x1030, false, "CT Head"},
      {"S2", 0x0008, 0x1030, false, "MR Knee"},
      {"SE1", 0x0008, 0x0060, false, "CT"},
      {"SE2", 0x0008, 0x0060, false, "CT"},
      {"SE3", 0x0008, 0x0060, false, "MR"},
      {"SE4", 0x0008, 0x0060, false, "OT"},
      {"I1", 0x0008, 0x0018, true, "1.1"},
      {"I2", 0x0008, 0x0018, true, "1.2"},
      {"I3", 0x0008, 0x0018, true, "1.3"},
      {"I4", 0x0008, 0x0018, true, "1.4"},
      {"I5", 0x0008, 0x0018, true, "1.5"},
    };


    // The instances below a resource of the standard hierarchy (S4 has none).
    Texts InstancesBelow(const std::string& publicId)
    {
      Texts instances;
      for (const StandardHierarchy::Instance& instance : StandardHierarchy::GetInstances())
      {
        // Each row of the hierarchy names an instance with all its ancestors, so one comparison
        // per level finds the instances below any resource. An instance counts as below itself.
        if (publicId == instance.patient || publicId == instance.study ||
            publicId == instance.series || publicId == instance.instance)
        {
          instances.push_back(instance.instance);
        }
      }
      return instances;
    }
  }


  class LookupTest : public StandardHierarchyTest
  {
  protected:
    virtual void SetUp() override
    {
      StandardHierarchyTest::SetUp();
      // The base set-up may have skipped or failed without leaving a usable database, and
      // returning from it does not stop this function.
      if (IsSkipped() || HasFatalFailure())
      {
        return;
      }

      StoreStandardHierarchy();

      InTransaction([&] {
        // The new id has to be in ids_ before AttachChild and before the tag loop, as both find S4
        // through Id.
        ids_["S4"] = backend_->CreateResource(*manager_, "S4", VelmoraPluginResourceType_Study);
        backend_->AttachChild(*manager_, Id("P2"), Id("S4"));

        for (const StoredTag& tag : storedTags)
        {
          // The helpers above repeat this flag for each tag, so a change in the table needs the
          // same change there.
          if (tag.identifier)
          {
            backend_->SetIdentifierTag(*manager_, Id(tag.resource), tag.group, tag.element, tag.value);
          }
          else
          {
            backend_->SetMainDicomTag(*manager_, Id(tag.resource), tag.group, tag.element, tag.value);
          }
        }
      });
    }

    // The answers in sorted order; the second of each pair is "" without the
    // instance request.
    Answers Lookup(const std::vector<DatabaseConstraint>& lookup,
                   VelmoraPluginResourceType level,
                   uint32_t limit = 0,
                   bool someInstance = false)
    {
      RecordingOutput output;
      backend_->LookupResources(output, *manager_, lookup, level, limit, someInstance);

      // A lookup may report matching resources and nothing else; any other kind of callback fails
      // the test.
      for (RecordingOutput::Kind kind : output.calls)
      {
        EXPECT_EQ(RecordingOutput::Kind_MatchingResource, kind);
      }

      // Sorted because no order is promised by these tests. Duplicates are kept, so a resource
      // answered twice still makes a comparison fail.
      Answers answers = output.matchingResources;
      std::sort(answers.begin(), answers.end());
      return answers;
    }

    // Public identifiers of internal identifiers, in the given order.
    Texts PublicIds(const std::list<int64_t>& ids) const
    {
      Texts publicIds;
      for (int64_t id : ids)
      {
        // An id that no stored resource has becomes a readable text instead of being dropped, so
        // the comparison fails and shows the number.
        std::string found = "unknown id " + std::to_string(id);
        for (const std::pair<const std::string, int64_t>& stored : ids_)
        {
          if (stored.second == id)
          {
            found = stored.first;
          }
        }
        publicIds.push_back(found);
      }
      return publicIds;
    }

    Texts SortedPublicIds(const std::list<int64_t>& ids) const
    {
      // For lookups whose order does not matter. Repeated ids stay in the list and would be seen
      // as a difference.
      Texts publicIds = PublicIds(ids);
      std::sort(publicIds.begin(), publicIds.end());
      return publicIds;
    }
  };


  // Runs a table of constraints, each row twice: without and with the request for an instance per
  // answer. The second expectation is derived from the first, so a row only lists the matching
  // resources.
  TEST_P(LookupTest, AnswersTheMatchingResources)
  {
    struct Row
    {
      const char* name;
      VelmoraPluginResourceType level;
      std::vector<DatabaseConstraint> lookup;
      // Has to be in sorted order, since Lookup sorts what it compares with this list.
      Texts expected;
    };

    const VelmoraPluginResourceType patients = VelmoraPluginResourceType_Patient;
    const VelmoraPluginResourceType studies = VelmoraPluginResourceType_Study;
    const VelmoraPluginResourceType series = VelmoraPluginResourceType_Series;
    const VelmoraPluginResourceType instances = VelmoraPluginResourceType_Instance;

    // Constraints of a row are joined by "and", and a constraint on another level follows the
    // hierarchy. For the row with every level: ID1 leaves P1, "CT*" leaves S1, CT leaves SE1 and
    // SE2, and an instance up to "1.2" leaves SE1. The date range includes both bounds: S3 has
    // 20200101 and S2 has 20210101, while S1 and S4 lie outside. Optional also accepts a missing
    // tag, so S3 and S4 join those rows, and an empty optional list leaves only them.
    const Row rows[] = {
      {"every patient", patients, {}, {"P1", "P2"}},
      {"every study", studies, {}, {"S1", "S2", "S3", "S4"}},
      {"every series", series, {}, {"SE1", "SE2", "SE3", "SE4"}},
      {"every instance", instances, {}, {"I1", "I2", "I3", "I4", "I5"}},

      {"equal, at the query level", patients, {PatientId(ConstraintType_Equal, {"ID1"})}, {"P1"}},
      {"equal is case-sensitive", patients, {PatientId(ConstraintType_Equal, {"id1"})}, {}},
      {"equal, case-insensitive", patients,
       {PatientId(ConstraintType_Equal, {"id1"}, Insensitive)}, {"P1"}},
      {"no match", patients, {PatientId(ConstraintType_Equal, {"nobody"})}, {}},
      {"a level above: studies of a patient", studies,
       {PatientId(ConstraintType_Equal, {"ID2"})}, {"S3", "S4"}},
      {"three levels above: instances of a patient", instances,
       {PatientId(ConstraintType_Equal, {"ID1"})}, {"I1", "I2", "I3", "I4"}},
      {"three levels below: the patient of an instance", patients,
       {SopInstanceUid(ConstraintType_Equal, "1.3")}, {"P1"}},
      {"a level below: each study once", studies, {Modality(ConstraintType_Equal, {"CT"})},
       {"S1"}},
      {"an identifier tag of the series", series, {SeriesUid(ConstraintType_Equal, "uid of SE3")},
       {"SE3"}},

      {"less or equal", studies, {StudyDate(ConstraintType_LessOrEqual, "20200101")},
       {"S1", "S3"}},
      {"greater or equal", studies, {StudyDate(ConstraintType_GreaterOrEqual, "20210101")},
       {"S2", "S4"}},
      {"a date range", studies,
       {StudyDate(ConstraintType_GreaterOrEqual, "20200101"),
        StudyDate(ConstraintType_LessOrEqual, "20210101")},
       {"S2", "S3"}},
      {"a date range below: patients", patients,
       {StudyDate(ConstraintType_GreaterOrEqual, "20220101")}, {"P2"}},
      {"a range of instance identifiers below: series", series,
       {SopInstanceUid(ConstraintType_GreaterOrEqual, "1.3"),
        SopInstanceUid(ConstraintType_LessOrEqual, "1.4")},
       {"SE2", "SE3"}},

      {"wildcard", studies, {StudyDescription(ConstraintType_Wildcard, {"CT*"})}, {"S1"}},
      {"wildcard is case-sensitive", studies, {StudyDescription(ConstraintType_Wildcard, {"ct*"})},
       {}},
      {"wildcard, case-insensitive", studies,
       {StudyDescription(ConstraintType_Wildcard, {"ct*"}, Insensitive)}, {"S1"}},
      {"? is one character", studies, {StudyDescription(ConstraintType_Wildcard, {"?R Knee"})},
       {"S2"}},
      {"wildcard above: instances by patient name", instances,
       {PatientName(ConstraintType_Wildcard, "*P2")}, {"I5"}},
      {"wildcard on an identifier below: patients", patients,
       {SeriesUid(ConstraintType_Wildcard, "uid of SE?")}, {"P1", "P2"}},
      {"mandatory * needs the tag", studies, {StudyDescription(ConstraintType_Wildcard, {"*"})},
       {"S1", "S2"}},
      {"optional * matches everything", studies,
       {StudyDescription(ConstraintType_Wildcard, {"*"}, Sensitive, Optional)},
       {"S1", "S2", "S3", "S4"}},
      {"optional equality also matches the untagged", studies,
       {StudyDescription(ConstraintType_Equal, {"CT Head"}, Sensitive, Optional)},
       {"S1", "S3", "S4"}},

      {"list", series, {Modality(ConstraintType_List, {"MR", "OT"})}, {"SE3", "SE4"}},
      {"list, case-insensitive", series, {Modality(ConstraintType_List, {"ct"}, Insensitive)},
       {"SE1", "SE2"}},
      {"list below: studies", studies, {Modality(ConstraintType_List, {"MR", "OT"})},
       {"S2", "S3"}},
      {"empty list", series, {Modality(ConstraintType_List, {})}, {}},
      {"optional list also matches the untagged", studies,
       {StudyDescription(ConstraintType_List, {"MR Knee", "MR Knee"}, Sensitive, Optional)}, {"S2", "S3", "S4"}},
      {"empty optional list: only the untagged", studies,
       {StudyDescription(ConstraintType_List, {}, Sensitive, Optional)}, {"S3", "S4"}},

      {"a constraint on every level", series,
       {PatientId(ConstraintType_Equal, {"ID1"}), StudyDescription(ConstraintType_Wildcard, {"CT*"}),
        Modality(ConstraintType_Equal, {"CT"}), SopInstanceUid(ConstraintType_LessOrEqual, "1.2")},
       {"SE1"}},
      {"constraints above and below", studies,
       {PatientId(ConstraintType_Equal, {"ID1"}), Modality(ConstraintType_List, {"CT", "MR"})},
       {"S1", "S2"}},
      {"constraints that exclude each other", studies,
       {Modality(ConstraintType_Equal, {"CT"}), Modality(ConstraintType_Equal, {"MR"})}, {}},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);

      // Without the instance request, then with it: the smallest instance
      // below each answer, and no answer for a resource without instances.
      Answers plain, withInstance;
      for (const std::string& publicId : row.expected)
      {
        // The empty second text is what Lookup yields when no instance is requested.
        plain.push_back({publicId, ""});

        const Texts below = InstancesBelow(publicId);
        // A resource without instances drops out of the second expectation: "every study" expects
        // four answers in the first run and three in the second, without S4.
        if (!below.empty())
        {
          // The smallest is taken by text comparison, so the choice among several instances is
          // fixed and can be tested.
          withInstance.push_back({publicId, *std::min_element(below.begin(), below.end())});
        }
      }

      // An exception would end the whole test. Caught here, it is reported under the name of its
      // row and the remaining rows still run.
      try
      {
        EXPECT_EQ(plain, Lookup(row.lookup, row.level));
        EXPECT_EQ(withInstance, Lookup(row.lookup, row.level, 0, true));
      }
      catch (const Velmora::VelmoraException& e)
      {
        ADD_FAILURE() << "error " << e.GetErrorCode() << " (" << e.What() << ") " << e.GetDetails();
      }
    }
  }


  TEST_P(LookupTest, StopsAtTheLimit)
  {
    const Texts allStudies = {"S1", "S2", "S3", "S4"};

    // Which studies are answered under a limit is left open, so only their number, their origin
    // and their difference from one another are checked.
    for (uint32_t limit : {1u, 2u, 3u})
    {
      SCOPED_TRACE(limit);
      const Answers answers = Lookup({}, VelmoraPluginResourceType_Study, limit);
      // Fatal on purpose: with a wrong number of answers the checks below would say little.
      ASSERT_EQ(limit, answers.size());
      for (size_t i = 0; i < answers.size(); i++)
      {
        EXPECT_NE(allStudies.end(), std::find(allStudies.begin(), allStudies.end(), answers[i].first));
        // The answers are sorted, so equal ones would be neighbours and comparing each with the
        // one before finds every duplicate.
        if (i > 0)
        {
          EXPECT_NE(answers[i - 1], answers[i]);
        }
      }
    }

    // A limit above the four existing studies changes nothing.
    EXPECT_EQ(4u, Lookup({}, VelmoraPluginResourceType_Study, 100).size());

    // The limit counts resources, not the rows of the joined descendants.
    EXPECT_EQ(1u, Lookup({Modality(ConstraintType_List, {"CT", "MR", "OT"})},
                         VelmoraPluginResourceType_Patient, 1).size());
    // P1 matches through three series, SE1 to SE3, and P2 through SE4. If joined rows were
    // counted, P1 alone could use up a limit of 2 and P2 would be missing.
    EXPECT_EQ(2u, Lookup({Modality(ConstraintType_List, {"CT", "MR", "OT"})},
                         VelmoraPluginResourceType_Patient, 2).size());
    EXPECT_EQ(1u, Lookup({}, VelmoraPluginResourceType_Instance, 1, true).size());
  }


  TEST_P(LookupTest, LimitCountsMatchesBeforeTheInstanceRequest)
  {
    // S3 and S4 lack a description; S4 has no instance, so of two matches
    // one answer is left.
    const std::vector<DatabaseConstraint> untagged = {
      StudyDescription(ConstraintType_Equal, {"none"}, Sensitive, Optional)};

    EXPECT_EQ((Answers{{"S3", ""}, {"S4", ""}}), Lookup(untagged, VelmoraPluginResourceType_Study, 2));
    // The limit of 2 is used up by S3 and S4 before S4 falls away for lack of an instance; no
    // other study takes its place.
    EXPECT_EQ((Answers{{"S3", "I5"}}), Lookup(untagged, VelmoraPluginResourceType_Study, 2, true));
  }


  TEST_P(LookupTest, RefusesAnUnknownLevelBeforeAnySql)
  {
    // Both refused calls write to this one recorder, so a single check at the end shows that
    // neither answered anything.
    RecordingOutput output;
    // 4 and -1 lie just outside the four levels, which are numbered 0 to 3, so both ends of the
    // range are tried, once without and once with the instance request.
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange,
                         backend_->LookupResources(output, *manager_, {},
                                                   static_cast<VelmoraPluginResourceType>(4), 0,
                                                   false));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange,
                         backend_->LookupResources(output, *manager_, {},
                                                   static_cast<VelmoraPluginResourceType>(-1), 0,
                                                   true));
    EXPECT_TRUE(output.calls.empty());

    // The connection is still usable.
    EXPECT_EQ(2u, Lookup({}, VelmoraPluginResourceType_Patient).size());
  }


  TEST_P(LookupTest, NeedsAnOpenConnection)
  {
    // Has a factory but is never opened, so the lookup must report an error instead of reaching
    // for a connection.
    DatabaseManager unopened(backend_->CreateDatabaseFactory());
    RecordingOutput output;
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_InternalError,
                         backend_->LookupResources(output, unopened, {},
                                                   VelmoraPluginResourceType_Patient, 0, false));
    EXPECT_TRUE(output.calls.empty());
  }


  // Covers the older lookup of one identifier tag on one level, with its four kinds of comparison.
  // It answers internal ids, which SortedPublicIds translates back for the comparison.
  TEST_P(LookupTest, FindsIdentifiers)
  {
    struct Row
    {
      const char* name;
      VelmoraPluginResourceType level;
      uint16_t group;
      uint16_t element;
      VelmoraPluginIdentifierConstraint constraint;
      const char* value;
      // Sorted, as the ids found are compared in sorted order.
      Texts expected;
    };

    const VelmoraPluginIdentifierConstraint equal = VelmoraPluginIdentifierConstraint_Equal;
    const VelmoraPluginIdentifierConstraint lessOrEqual = VelmoraPluginIdentifierConstraint_LessOrEqual;
    const VelmoraPluginIdentifierConstraint greaterOrEqual = VelmoraPluginIdentifierConstraint_GreaterOrEqual;
    const VelmoraPluginIdentifierConstraint wildcard = VelmoraPluginIdentifierConstraint_Wildcard;

    // Level and tag must both match: ID1 belongs to a patient, so asking for it on the study level
    // finds nothing. "uid of S*" would also fit the studies' values, yet only the four series are
    // answered. With "uid of S%" the percent sign reaches the database unescaped and acts as a
    // wildcard there; S4 is absent because no such tag was stored for it.
    const Row rows[] = {
      {"equal", VelmoraPluginResourceType_Patient, 0x0010, 0x0020, equal, "ID1", {"P1"}},
      {"equal, no match", VelmoraPluginResourceType_Patient, 0x0010, 0x0020, equal, "ID3", {}},
      {"only the level asked for", VelmoraPluginResourceType_Study, 0x0010, 0x0020, equal, "ID1", {}},
      {"only the tag asked for", VelmoraPluginResourceType_Instance, 0x0008, 0x0019, equal, "1.3", {}},
      {"equal, instance", VelmoraPluginResourceType_Instance, 0x0008, 0x0018, equal, "1.3", {"I3"}},
      {"less or equal", VelmoraPluginResourceType_Instance, 0x0008, 0x0018, lessOrEqual, "1.2",
       {"I1", "I2"}},
      {"greater or equal", VelmoraPluginResourceType_Instance, 0x0008, 0x0018, greaterOrEqual, "1.4",
       {"I4", "I5"}},
      {"wildcard *", VelmoraPluginResourceType_Instance, 0x0008, 0x0018, wildcard, "1.*",
       {"I1", "I2", "I3", "I4", "I5"}},
      {"wildcard ?", VelmoraPluginResourceType_Instance, 0x0008, 0x0018, wildcard, "?.3", {"I3"}},
      {"wildcard without a wildcard", VelmoraPluginResourceType_Instance, 0x0008, 0x0018, wildcard,
       "1.3", {"I3"}},
      {"wildcard, one level only", VelmoraPluginResourceType_Series, 0x0020, 0x000d, wildcard,
       "uid of S*", {"SE1", "SE2", "SE3", "SE4"}},
      {"a percent sign is bound as it stands: any run", VelmoraPluginResourceType_Study, 0x0020,
       0x000d, wildcard, "uid of S%", {"S1", "S2", "S3"}},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);

      std::list<int64_t> target = {-7, -8};  // replaced
      backend_->LookupIdentifier(target, *manager_, row.level, row.group, row.element,
                                 row.constraint, row.value);
      EXPECT_EQ(row.expected, SortedPublicIds(target));
    }
  }


  TEST_P(LookupTest, RefusesUnknownIdentifierConstraintsAndNullValues)
  {
    // None of these numbers is one of the four comparisons used above, so each must be refused and
    // not treated as some default.
    for (int32_t constraint : {0, 5, -1})
    {
      SCOPED_TRACE(constraint);
      // A marker value: it must still be there after the error, which shows that the target is not
      // emptied before the arguments are checked.
      std::list<int64_t> target = {42};
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseEngine,
                           backend_->LookupIdentifier(
                             target, *manager_, VelmoraPluginResourceType_Patient, 0x0010, 0x0020,
                             static_cast<VelmoraPluginIdentifierConstraint>(constraint), "ID1"));
      EXPECT_EQ(std::list<int64_t>{42}, target);
    }

    // The three refused calls below share this list, so the last check covers all of them: a null
    // value, a null start and a null end.
    std::list<int64_t> target = {42};
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                         backend_->LookupIdentifier(target, *manager_,
                                                    VelmoraPluginResourceType_Patient, 0x0010,
                                                    0x0020, VelmoraPluginIdentifierConstraint_Equal,
                                                    nullptr));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                         backend_->LookupIdentifierRange(target, *manager_,
                                                         VelmoraPluginResourceType_Instance, 0x0008,
                                                         0x0018, nullptr, "1.2"));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                         backend_->LookupIdentifierRange(target, *manager_,
                                                         VelmoraPluginResourceType_Instance, 0x0008,
                                                         0x0018, "1.1", nullptr));
    EXPECT_EQ(std::list<int64_t>{42}, target);
  }


  TEST_P(LookupTest, FindsIdentifiersInARange)
  {
    struct Row
    {
      const char* name;
      VelmoraPluginResourceType level;
      const char* start;
      const char* end;
      Texts expected;
    };

    // Both bounds belong to the range, and values are compared as text, not as numbers. In "1.10"
    // to "1.2" the value "1.1" falls outside, because it is a prefix of "1.10" and so sorts before
    // it, which leaves only "1.2" of I2. An empty start sorts before every value, and a start
    // after the end gives an empty answer, not an error.
    const Row rows[] = {
      {"inclusive bounds", VelmoraPluginResourceType_Instance, "1.2", "1.4", {"I2", "I3", "I4"}},
      {"equal bounds", VelmoraPluginResourceType_Instance, "1.3", "1.3", {"I3"}},
      {"start after end", VelmoraPluginResourceType_Instance, "1.4", "1.2", {}},
      {"compared as text", VelmoraPluginResourceType_Instance, "1.10", "1.2", {"I2"}},
      {"everything", VelmoraPluginResourceType_Instance, "", "9", {"I1", "I2", "I3", "I4", "I5"}},
      {"only the level asked for", VelmoraPluginResourceType_Series, "1.1", "1.5", {}},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);

      // Preset with an id that must be gone afterwards, even in the rows that find nothing.
      std::list<int64_t> target = {-7};
      backend_->LookupIdentifierRange(target, *manager_, row.level, 0x0008, 0x0018, row.start,
                                      row.end);
      EXPECT_EQ(row.expected, SortedPublicIds(target));
    }
  }


  // The lookup tests above run once for each database kind; the formatter tests below need no
  // database and run once.
  INSTANTIATE_TEST_SUITE_P(Databases, LookupTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());


  // What the back-end's formatter hands the statement and its execution.
  TEST(BackendLookupFormatter, NamesParametersInCallOrderAndKeepsTheirValues)
  {
    IndexBackend::LookupFormatter formatter(Dialect_PostgreSQL);
    EXPECT_EQ(0u, formatter.GetCount());

    EXPECT_EQ("${p0}", formatter.GenerateParameter("first"));
    EXPECT_EQ("${p1}", formatter.GenerateParameter(""));
    // A repeated value gets a parameter of its own; values are not merged, so the count equals the
    // number of calls.
    EXPECT_EQ("${p2}", formatter.GenerateParameter("first"));
    EXPECT_EQ(3u, formatter.GetCount());

    const Texts expected = {"first", "", "first"};
    for (size_t i = 0; i < expected.size(); i++)
    {
      const IValue& value = formatter.GetDictionary().GetValue("p" + std::to_string(i));
      // Fatal on a wrong type, because the cast to a reference on the next line would throw.
      ASSERT_EQ(ValueType_Utf8String, value.GetType());
      EXPECT_EQ(expected[i], dynamic_cast<const Utf8StringValue&>(value).GetContent());
    }
    EXPECT_FALSE(formatter.GetDictionary().HasKey("p3"));

    // Nine more calls raise the count from 3 to 12, so that the next name has two digits: "p12"
    // must be written as a decimal number, not as a single character.
    for (int i = 3; i < 12; i++)
    {
      formatter.GenerateParameter("v");
    }
    EXPECT_EQ("${p12}", formatter.GenerateParameter("v"));
  }


  TEST(BackendLookupFormatter, WritesTheHostsLevelNumbers)
  {
    IndexBackend::LookupFormatter formatter(Dialect_SQLite);
    // The number written is the one found in the resourceType column, where patients are 0 and
    // instances 3. It is not the numeric value of the argument, as the refused 0 below shows.
    EXPECT_EQ("0", formatter.FormatResourceType(Velmora::ResourceType_Patient));
    EXPECT_EQ("1", formatter.FormatResourceType(Velmora::ResourceType_Study));
    EXPECT_EQ("2", formatter.FormatResourceType(Velmora::ResourceType_Series));
    EXPECT_EQ("3", formatter.FormatResourceType(Velmora::ResourceType_Instance));
    // 0 and 5 stand for no level and must raise an error; written into the SQL, they would give a
    // query that quietly matches the wrong rows or none.
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange,
                         formatter.FormatResourceType(static_cast<ResourceType>(0)));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange,
                         formatter.FormatResourceType(static_cast<ResourceType>(5)));
  }


  TEST(BackendLookupFormatter, WritesEachDialectsEscapeClause)
  {
    struct Row
    {
      Dialect dialect;
      const char* escape;  // as it stands in the SQL text
    };

    // The doubled backslashes belong to C++. The first text holds two backslashes when it reaches
    // the database, the other three hold one.
    const Row rows[] = {
      {Dialect_MySQL, "ESCAPE '\\\\'"},  // the literal '\\' is one backslash to MySQL
      {Dialect_PostgreSQL, "ESCAPE '\\'"},
      {Dialect_SQLite, "ESCAPE '\\'"},
      {Dialect_MSSQL, "ESCAPE '\\'"},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.dialect);
      IndexBackend::LookupFormatter formatter(row.dialect);
      EXPECT_EQ(row.escape, formatter.FormatWildcardEscape());
      EXPECT_EQ(row.dialect, formatter.GetDialect());
    }

    // Checks the lengths as well, so the number of backslashes does not depend on reading the
    // escapes above correctly: ESCAPE, a space and two quotes make 9 characters, plus two
    // backslashes for MySQL and one for SQLite.
    EXPECT_EQ(11u, IndexBackend::LookupFormatter(Dialect_MySQL).FormatWildcardEscape().size());
    EXPECT_EQ(10u, IndexBackend::LookupFormatter(Dialect_SQLite).FormatWildcardEscape().size());

    for (Dialect dialect : {Dialect_Unknown, static_cast<Dialect>(9)})
    {
      // Creating the formatter for an unsupported dialect succeeds; the error comes only when a
      // clause that depends on the dialect is requested.
      IndexBackend::LookupFormatter formatter(dialect);
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NotImplemented, formatter.FormatWildcardEscape());
    }
  }


  // Ties the formatter to the SQL generator that calls it, and pins the complete text for one
  // mandatory and one optional constraint on different levels.
  TEST(BackendLookupFormatter, BindsTheReferenceLookupsValues)
  {
    IndexBackend::LookupFormatter formatter(Dialect_PostgreSQL);
    std::string sql;
    // The first constraint becomes t0 with p0 and the second t1 with p1, in the order of the list.
    // Patients are one level above the studies asked for, hence the join over parentId.
    Velmora::ISqlLookupFormatter::Apply(
      sql, formatter,
      {Constraint(Velmora::ResourceType_Patient, 0x0010, 0x0020, true, ConstraintType_Equal, {"ABC"},
                  Sensitive, Mandatory),
       Constraint(Velmora::ResourceType_Study, 0x0008, 0x1030, false, ConstraintType_Wildcard,
                  {"*CT*"}, Insensitive, Optional)},
      Velmora::ResourceType_Study, 100);

    // Tags appear in decimal: 0x0010,0x0020 is 16 and 32, and 0x0008,0x1030 is 8 and 4144. The
    // mandatory identifier uses an inner join, which drops studies without a match. The optional
    // description needs the left join together with IS NULL, so that studies lacking the tag
    // remain. Ignoring case puts lower() on both sides.
    EXPECT_EQ("SELECT studies.publicId, studies.internalId FROM Resources AS studies"
              " INNER JOIN Resources patients ON patients.internalId=studies.parentId"
              " INNER JOIN DicomIdentifiers t0 ON t0.id = patients.internalId"
              " AND t0.tagGroup = 16 AND t0.tagElement = 32"
              " LEFT JOIN MainDicomTags t1 ON t1.id = studies.internalId"
              " AND t1.tagGroup = 8 AND t1.tagElement = 4144"
              " WHERE studies.resourceType = 1 AND t0.value = ${p0}"
              " AND (t1.value IS NULL OR lower(t1.value) LIKE lower(${p1}) ESCAPE '\\')"
              " LIMIT 100",
              sql);
    // Fatal on a wrong count, since the two reads below need both parameters to exist.
    ASSERT_EQ(2u, formatter.GetCount());
    EXPECT_EQ("ABC", dynamic_cast<const Utf8StringValue&>(
                formatter.GetDictionary().GetValue("p0")).GetContent());
    // The bound value is the translated pattern: each * of "*CT*" has become %, while the SQL text
    // holds only the placeholder.
    EXPECT_EQ("%CT%", dynamic_cast<const Utf8StringValue&>(
                formatter.GetDictionary().GetValue("p1")).GetContent());
  }
}
