// The stand-in host's side of the plug-in interface, checked against the fake
// plug-in: what the host passes and answers, what it records, and how it runs
// transactions.

#include "Tests/Host/SelfTests/ProgramOutput.h"
#include "Tests/Host/StandInHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
  using namespace OdbcIndexTests;

  // The settings are pasted in as raw JSON members, so callers write the quotes and commas
  // themselves; an empty text gives an empty "Fake" object.
  std::string FakeConfiguration(const std::string& settings)
  {
    return "{ \"Fake\" : { " + settings + " } }";
  }

  // A host that has loaded a fresh copy of the fake plug-in.
  class FakePluginTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      host_.reset(new StandInHost(FAKE_PLUGIN_PATH));
    }

    void TearDown() override
    {
      // Lets go of the host before the next test makes its own, because a second host alive at the
      // same time is refused with std::logic_error.
      host_.reset();
    }

    StandInHost& Host()
    {
      return *host_;
    }

    // Initialises the plug-in with these "Fake" settings and expects success.
    void Initialize(const std::string& settings = "")
    {
      Host().SetConfiguration(FakeConfiguration(settings));
      ASSERT_EQ(0, Host().Initialize()) << Host().GetAllLogText();
    }

    // Initialize has to come first: GetDatabaseV3 throws std::logic_error as long as the plug-in
    // has registered no database.
    StandInDatabaseV3& OpenDatabase()
    {
      StandInDatabaseV3& database = Host().GetDatabaseV3();
      EXPECT_EQ(0, database.Open());
      return database;
    }

    // Set and Get use the same property, 5, so a test can write in one transaction and look at the
    // result in another.
    static int32_t Set(StandInTransactionV3& transaction, const std::string& value)
    {
      return transaction.SetGlobalProperty("", 5, value);
    }

    // Reads in a read-only transaction of its own, which shows what earlier transactions left
    // behind; no value when the property is not set.
    static std::optional<std::string> Get(StandInDatabaseV3& database)
    {
      std::optional<std::string> value;
      EXPECT_EQ(0, database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly,
                                           [&](StandInTransactionV3& t) { return t.LookupGlobalProperty(value, "", 5); }));
      return value;
    }

  private:
    std::unique_ptr<StandInHost> host_;
  };

  // ---------------------------------------------------------------------------
  // Loading

  TEST(StandInHostLoading, RefusesWhatIsNoPluginAndASecondHost)
  {
    EXPECT_THROW(StandInHost("/nonexistent/plugin.so"), std::runtime_error);
    EXPECT_THROW(StandInHost("libm.so.6", false), std::runtime_error);   // loads, exports nothing of ours

    // "first" must stay alive for the next line to throw, and the refused attempt must leave it
    // usable, as the name and version read afterwards show.
    StandInHost first(FAKE_PLUGIN_PATH);
    EXPECT_THROW(StandInHost second(FAKE_PLUGIN_PATH), std::logic_error);
    EXPECT_EQ("fake-plugin", first.GetPluginName());
    EXPECT_EQ("0.1", first.GetPluginVersion());
  }

  TEST(StandInHostLoading, EveryHostGetsAPluginWithFreshGlobals)
  {
    for (int round = 0; round < 2; round++)
    {
      StandInHost host(FAKE_PLUGIN_PATH);
      host.SetConfiguration(FakeConfiguration("\"Register\" : false"));
      ASSERT_EQ(0, host.Initialize());
      // Index 1 because the host version is logged before it. The number comes from the plug-in's
      // own count, so globals that outlived the first host would keep round 1 from reading
      // "initialization 1" again.
      EXPECT_EQ("initialization 1", host.GetLogTexts(HostService_LogInfo).at(1)) << "round " << round;
    }
  }

  // ---------------------------------------------------------------------------
  // Context and common services

  TEST_F(FakePluginTest, ContextAndCommonServicesAnswerAsSet)
  {
    EXPECT_EQ(&Host(), Host().GetContext()->hostPrivate);

    Host().SetHostVersion("1.9.2");
    Host().SetExpectedSchemaVersion(7);
    // The fake logs the configuration it received, so the last expected line shows that the whole
    // text crossed unchanged.
    const std::string configuration = FakeConfiguration("\"Register\" : false, \"Note\" : \"x\"");
    Host().SetConfiguration(configuration);
    ASSERT_EQ(0, Host().Initialize());

    const std::vector<StandInLogLine> lines = Host().GetLogLines();
    // The log services share one sequence, so this list checks the order across the levels as well
    // as the texts.
    const std::vector<std::pair<int32_t, std::string>> expected = {
      {HostService_LogInfo, "host version: 1.9.2"},
      {HostService_LogInfo, "initialization 1"},
      {HostService_LogWarning, "a warning"},
      {HostService_LogError, "an error"},
      {HostService_LogInfo, "expected schema version: 7"},
      {HostService_LogWarning, "service 4242 answered 26"},
      {HostService_LogInfo, "configuration: " + configuration},
    };
    // Stops the test on a different count, since the loop reads lines at the positions of
    // expected.
    ASSERT_EQ(expected.size(), lines.size()) << Host().GetAllLogText();
    for (size_t i = 0; i < expected.size(); i++)
    {
      EXPECT_EQ(expected[i].first, lines[i].service) << i;
      EXPECT_EQ(expected[i].second, lines[i].text) << i;
    }

    const std::vector<StandInPluginProperty> properties = Host().GetPluginProperties();
    ASSERT_EQ(1u, properties.size());
    EXPECT_EQ("fake-plugin", properties[0].pluginName);
    EXPECT_EQ(PluginPropertyKind_Description, properties[0].property);
    EXPECT_EQ("A plug-in for tests", properties[0].value);

    // The fake calls service 4242, which the host does not serve: the host answers 26, the code
    // the plug-in logged above, and notes the number.
    EXPECT_EQ(std::vector<int32_t>{4242}, Host().GetUnknownServices());
    EXPECT_FALSE(Host().HasDatabaseV3());
    // With "Register" : false there is no database to refer to, so the getter throws;
    // HasDatabaseV3 is the way to ask first.
    EXPECT_THROW(Host().GetDatabaseV3(), std::logic_error);

    // The configuration text is handed out as a tracked block, so a count of zero means that the
    // plug-in has released it by the end of Initialize.
    EXPECT_EQ(0u, Host().GetMemory().CountLiveBlocks());
    EXPECT_TRUE(Host().GetMemory().GetErrors().empty());

    // Every call is recorded with the host's answer.
    const std::vector<StandInServiceCall> calls = Host().GetServiceCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(HostService_LogInfo, calls.front().service);
    size_t unknown = 0;
    for (const StandInServiceCall& call : calls)
    {
      if (call.service == 4242)
      {
        unknown++;
        EXPECT_EQ(StandInHost::UnknownServiceCode, call.result);
      }
    }
    EXPECT_EQ(1u, unknown);
  }

  TEST_F(FakePluginTest, RefusedConfigurationReachesThePlugin)
  {
    // Set before Initialize, which is when the plug-in asks for its configuration. The 7 must come
    // back in the plug-in's error text, Initialize must fail with -1, and no block may be left
    // over.
    Host().RefuseService(HostService_GetConfiguration, 7);
    EXPECT_EQ(-1, Host().Initialize());
    EXPECT_EQ(std::vector<std::string>({"an error", "no configuration: 7"}), Host().GetLogTexts(HostService_LogError));
    EXPECT_EQ(0u, Host().GetMemory().CountLiveBlocks());
  }

  TEST(StandInHostMemory, FaultyReleasesAndLeaksAreReported)
  {
    struct Case
    {
      const char* settings;
      std::vector<std::string> live;
      const char* error;   // the start of the one error expected, null for none
    };

    // Live blocks and errors are separate findings: a configuration that is kept stays live
    // without an error, while one released twice is no longer live but gives an error.
    const Case cases[] = {
      {"", {}, nullptr},
      {"\"KeepConfiguration\" : true", {"configuration"}, nullptr},
      {"\"ReleaseConfigurationTwice\" : true", {}, "second release of the configuration"},
      {"\"ReleaseForeignBlock\" : true", {}, "release of a block the host never handed out"},
    };

    for (const Case& c : cases)
    {
      // A host for each case starts with empty memory records, and it ends with the round because
      // only one may exist at a time.
      StandInHost host(FAKE_PLUGIN_PATH);
      // The comma is added only when a setting follows. The second case gives "Register" : false,
      // "KeepConfiguration" : true, and the first gives "Register" : false alone, which keeps the
      // JSON valid.
      host.SetConfiguration(FakeConfiguration(std::string("\"Register\" : false") + (*c.settings ? ", " : "") +
                                              c.settings));
      ASSERT_EQ(0, host.Initialize());

      EXPECT_EQ(c.live, host.GetMemory().DescribeLiveBlocks()) << c.settings;
      const std::vector<std::string> errors = host.GetMemory().GetErrors();
      if (c.error == nullptr)
      {
        EXPECT_TRUE(errors.empty()) << c.settings;
      }
      else
      {
        ASSERT_EQ(1u, errors.size()) << c.settings;
        // Position 0 means that the error starts with the expected text; whatever follows it is
        // not compared.
        EXPECT_EQ(0u, errors[0].find(c.error)) << errors[0];
      }
    }
  }

  // ---------------------------------------------------------------------------
  // Registration

  TEST_F(FakePluginTest, RegistrationIsCopiedDuringTheCall)
  {
    Initialize("\"MaxDatabaseRetries\" : 5");

    // The fake overwrote its own table once the call was over.
    StandInDatabaseV3& database = Host().GetDatabaseV3();
    EXPECT_TRUE(database.GetMissingEntries().empty());
    // 66 entries of 8 bytes each make the 528 bytes; the next test counts the entries that a
    // shorter table leaves out.
    EXPECT_EQ(528u, database.GetBackendSize());
    EXPECT_EQ(5u, database.GetMaxDatabaseRetries());
    EXPECT_NE(nullptr, database.GetDatabase());

    // A second registration is refused and changes nothing.
    DatabaseBackendTableV3 other = database.GetTable();
    // Asks for 9 retries against the 5 already registered, so reading 5 at the end shows that the
    // first registration still stands.
    RegisterDatabaseBackendV3Params params = {&other, sizeof(other), 9, nullptr};
    // The call goes through the function pointer of the context, the same way in that the plug-in
    // uses.
    _VelmoraPluginContext_t* context = Host().GetContext();
    EXPECT_EQ(StandInHost::DatabaseAlreadyRegisteredCode,
              context->callService(context, HostService_RegisterDatabaseBackendV3, &params));
    EXPECT_EQ(5u, Host().GetDatabaseV3().GetMaxDatabaseRetries());
  }

  TEST_F(FakePluginTest, ShorterTableLeavesTheRestOfTheEntriesNull)
  {
    Initialize("\"BackendSize\" : 16");

    StandInDatabaseV3& database = Host().GetDatabaseV3();
    EXPECT_EQ(16u, database.GetBackendSize());
    // 16 bytes hold two pointers of 8 bytes, entries 0 and 1. Of the 66 entries the other 64 are
    // missing, with indexes from 2 to 65.
    const std::vector<size_t> missing = database.GetMissingEntries();
    ASSERT_EQ(64u, missing.size());
    EXPECT_EQ(2u, missing.front());
    EXPECT_EQ(65u, missing.back());
    // The host throws instead of calling through a null entry.
    EXPECT_THROW(database.Open(), std::logic_error);
  }

  TEST_F(FakePluginTest, RefusedRegistrationReachesThePlugin)
  {
    // The refusal must be in place before Initialize, because the plug-in registers its database
    // during that call.
    Host().RefuseService(HostService_RegisterDatabaseBackendV3, 1);
    Host().SetConfiguration(FakeConfiguration(""));
    EXPECT_EQ(-1, Host().Initialize());
    EXPECT_FALSE(Host().HasDatabaseV3());
    // The fake logs "an error" earlier in its start, so the refusal is looked for in the last
    // error line.
    EXPECT_EQ("registration refused: 1", Host().GetLogTexts(HostService_LogError).back());
  }

  // ---------------------------------------------------------------------------
  // Database and transactions

  TEST_F(FakePluginTest, DatabaseLevelCallsPassTheRegisteredPointer)
  {
    Initialize();
    StandInDatabaseV3& database = OpenDatabase();
    EXPECT_TRUE(database.IsOpen());
    EXPECT_EQ(6, database.Open());   // the fake refuses a second open

    uint32_t version = 0;
    EXPECT_EQ(0, database.GetDatabaseVersion(version));
    EXPECT_EQ(6u, version);

    // Starts as true, so the false expected below can only come from the call.
    bool revisions = true;
    EXPECT_EQ(0, database.HasRevisionsSupport(revisions));
    EXPECT_FALSE(revisions);
    EXPECT_EQ(2, database.UpgradeDatabase(7));

    EXPECT_EQ(0, database.Close());
    EXPECT_FALSE(database.IsOpen());
    EXPECT_EQ(0, database.DestructDatabase());
    EXPECT_TRUE(database.IsDestructed());
    // This text is logged by the plug-in, so it shows that the call reached it and did not just
    // set the host's flag.
    EXPECT_EQ("database destructed", Host().GetLogTexts(HostService_LogInfo).back());
  }

  TEST_F(FakePluginTest, AnswersAndEventsAreReadBackIntoPlainValues)
  {
    Initialize();
    StandInDatabaseV3& database = OpenDatabase();

    std::unique_ptr<StandInTransactionV3> transaction;
    // An ASSERT, because a failed start leaves the pointer null and the lines below use it.
    ASSERT_EQ(0, database.StartTransaction(transaction, VelmoraPluginDatabaseTransactionType_ReadOnly));

    std::vector<std::string> children;
    EXPECT_EQ(0, transaction->GetChildrenPublicId(children, 3));
    // The fake gives as many children as the id it is asked for: three texts for 3 here, and the
    // two numbers 20 and 21 for 2 below.
    EXPECT_EQ(std::vector<std::string>({"child-3-0", "child-3-1", "child-3-2"}), children);

    // Read back as another kind: the plug-in's own codes come through.
    std::vector<int64_t> integers;
    EXPECT_EQ(3, transaction->ReadInt64s(integers));
    std::string text;
    // The three answers have the indexes 0 to 2, so 3 is one past the end. This relies on the
    // children still being the current answers, so no other callback may run in between.
    EXPECT_EQ(3, transaction->ReadAnswerString(3, text));

    EXPECT_EQ(0, transaction->GetChildrenInternalId(integers, 2));
    EXPECT_EQ(std::vector<int64_t>({20, 21}), integers);

    std::vector<HostDatabaseEvent> events;
    EXPECT_EQ(0, transaction->DeleteResource(events, 5));
    // Both events are read by index below, so the count has to be right before going on.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(VelmoraPluginDatabaseEventType_DeletedResource, events[0].type);
    EXPECT_EQ(VelmoraPluginResourceType_Instance, events[0].level);
    EXPECT_EQ("deleted-5", events[0].publicId);
    EXPECT_EQ(VelmoraPluginDatabaseEventType_RemainingAncestor, events[1].type);
    EXPECT_EQ(VelmoraPluginResourceType_Series, events[1].level);
    EXPECT_EQ("ancestor-5", events[1].publicId);

    // An answer that is absent stays absent; a callback the fake lacks gives 2.
    std::optional<std::string> value = std::string("stale");
    EXPECT_EQ(0, transaction->LookupGlobalProperty(value, "", 99));
    EXPECT_FALSE(value.has_value());
    EXPECT_EQ(2, transaction->ClearChanges());

    EXPECT_EQ(0, transaction->Commit());
    EXPECT_EQ(0, transaction->DestructTransaction());
    // After DestructTransaction the host's object still exists, but it refuses further calls with
    // std::logic_error instead of passing them to the plug-in.
    EXPECT_THROW(transaction->Commit(), std::logic_error);
  }

  // The fake answers with its arguments, or with what an earlier callback was
  // given: each argument lands in its place and each answer kind comes back.
  TEST_F(FakePluginTest, ArgumentsAndEveryAnswerKindCrossTheBoundary)
  {
    Initialize();
    StandInDatabaseV3& database = OpenDatabase();
    std::unique_ptr<StandInTransactionV3> t;
    ASSERT_EQ(0, database.StartTransaction(t, VelmoraPluginDatabaseTransactionType_ReadWrite));

    // Attachments, also as a deletion event
    const HostAttachment attachment{"uuid-1", 2, 1000, "hash-u", 1, 500, "hash-c"};
    EXPECT_EQ(0, t->AddAttachment(40, attachment, 2));
    std::optional<HostAttachment> found;
    int64_t revision = -1;
    EXPECT_EQ(0, t->LookupAttachment(found, revision, 40, 2));
    EXPECT_EQ(attachment, found);
    EXPECT_EQ(42, revision);
    // Set back to -1 because a lookup that finds nothing leaves the revision alone; otherwise the
    // 42 from the call before would still be there.
    revision = -1;
    EXPECT_EQ(0, t->LookupAttachment(found, revision, 40, 3));
    EXPECT_FALSE(found.has_value());
    EXPECT_EQ(-1, revision);

    std::vector<HostDatabaseEvent> events;
    EXPECT_EQ(0, t->DeleteAttachment(events, 40, 2));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(VelmoraPluginDatabaseEventType_DeletedAttachment, events[0].type);
    // The deletion event must carry the whole attachment as it was added, not just its identifier.
    EXPECT_EQ(attachment, events[0].attachment);

    // Changes
    std::vector<HostChange> changes;
    bool done = false;
    EXPECT_EQ(0, t->GetChanges(changes, done, 10, 2));
    EXPECT_EQ(std::vector<HostChange>({{11, 1, VelmoraPluginResourceType_Study, "change-11", "date-11"},
                                       {12, 2, VelmoraPluginResourceType_Study, "change-12", "date-12"}}),
              changes);
    EXPECT_TRUE(done);
    EXPECT_EQ(0, t->GetChanges(changes, done, 0, 3));
    // Three and not five: each call replaces what the vector held before.
    EXPECT_EQ(3u, changes.size());
    EXPECT_FALSE(done);

    std::optional<HostChange> last;
    EXPECT_EQ(0, t->GetLastChange(last));
    // Nothing has been logged yet, and that is a success with no value, not an error.
    EXPECT_FALSE(last.has_value());
    EXPECT_EQ(0, t->LogChange(5, 99, VelmoraPluginResourceType_Instance, "20240101"));
    EXPECT_EQ(0, t->GetLastChange(last));
    // LogChange is given 5 before 99, while HostChange holds 99 first, so a mix-up of the two
    // numbers would show. The text "logged" is the fake's own.
    EXPECT_EQ(HostChange({99, 5, VelmoraPluginResourceType_Instance, "logged", "20240101"}), last);

    // Exported resources: the seven texts in their order
    HostExportedResource resource{0, VelmoraPluginResourceType_Series, "public", "modality", "date",
                                  "patient", "study", "series", "sop"};
    EXPECT_EQ(0, t->LogExportedResource(resource));
    std::optional<HostExportedResource> exported;
    EXPECT_EQ(0, t->GetLastExportedResource(exported));
    // The answer carries the fake's own number, 77, in place of the 0 that was sent; all other
    // fields must come back as given.
    resource.seq = 77;
    EXPECT_EQ(resource, exported);

    // Resource content: identifier tags, main tags and metadata
    EXPECT_EQ(0, t->SetResourcesContent({{1, 0x10, 0x20, "id-value"}},
                                        {{2, 0x8, 0x18, "tag-a"}, {3, 0x8, 0x20, "tag-b"}},
                                        {{4, 7, "meta"}}));
    std::vector<HostDicomTag> tags;
    EXPECT_EQ(0, t->GetMainDicomTags(tags, 2));
    // Asked for 2, the fake answers with both tags, though they were given with 2 and 3: it hands
    // back what it received without selecting.
    EXPECT_EQ(std::vector<HostDicomTag>({{0x8, 0x18, "tag-a"}, {0x8, 0x20, "tag-b"}}), tags);
    std::vector<HostMetadata> metadata;
    EXPECT_EQ(0, t->GetAllMetadata(metadata, 4));
    EXPECT_EQ(std::vector<HostMetadata>({{7, "meta"}}), metadata);
    std::vector<std::string> strings;
    EXPECT_EQ(0, t->GetChildrenMetadata(strings, 0, 0));
    // The identifier tag has no getter of its own here, so the fake shows it as a text through
    // this call: 1, then 0x10 and 0x20 in decimal, then the value.
    EXPECT_EQ(std::vector<std::string>({"1:16,32=id-value"}), strings);

    // Integers and strings; arguments of one type stay in their order
    std::vector<int32_t> integers;
    EXPECT_EQ(0, t->ListAvailableAttachments(integers, 7));
    EXPECT_EQ(std::vector<int32_t>({7, 8}), integers);
    EXPECT_EQ(0, t->GetAllPublicIdsWithLimit(strings, VelmoraPluginResourceType_Study, 5, 9));
    // The fake returns its three arguments as texts: the level Study is 1, then come 5 and 9, so
    // swapping the last two would be noticed.
    EXPECT_EQ(std::vector<std::string>({"1", "5", "9"}), strings);

    std::string publicId = "unchanged";
    EXPECT_EQ(0, t->GetPublicId(publicId, 1));
    EXPECT_EQ("public-1", publicId);
    // This call wants exactly one text. For 2 and 0 the host does not get that and reports
    // StandInError_UnexpectedAnswers, where 1 gave a proper answer.
    EXPECT_EQ(StandInError_UnexpectedAnswers, t->GetPublicId(publicId, 2));
    EXPECT_EQ(StandInError_UnexpectedAnswers, t->GetPublicId(publicId, 0));

    // Matching resources, with and without an instance
    const std::vector<HostConstraint> constraints = {
      {VelmoraPluginResourceType_Study, 0x10, 0x20, true, false, true, VelmoraPluginConstraintType_List, {"a", "b"}},
      {VelmoraPluginResourceType_Patient, 1, 2, false, true, false, VelmoraPluginConstraintType_Equal, {"x"}},
    };
    std::vector<HostMatchingResource> matches;
    // Each constraint comes back as one match that spells out its fields. The first reads
    // 1:16,32:5:101:a|b, which is level Study, tag 0x10,0x20 in decimal, type List, the three
    // flags true, false, true, and the values joined by a bar.
    EXPECT_EQ(0, t->LookupResources(matches, constraints, VelmoraPluginResourceType_Series, 10, true));
    EXPECT_EQ(std::vector<HostMatchingResource>({{"1:16,32:5:101:a|b", std::string("instance-2-10")},
                                                 {"0:1,2:1:010:x", std::string("instance-2-10")}}),
              matches);
    EXPECT_EQ(0, t->LookupResources(matches, {constraints[1]}, VelmoraPluginResourceType_Series, 10, false));
    EXPECT_EQ(std::vector<HostMatchingResource>({{"0:1,2:1:010:x", std::nullopt}}), matches);
    // No constraints at all is a valid call: it succeeds, and the matches of the call before are
    // cleared.
    EXPECT_EQ(0, t->LookupResources(matches, {}, VelmoraPluginResourceType_Series, 0, false));
    EXPECT_TRUE(matches.empty());

    // Out-arguments: written when the plug-in writes them, kept otherwise
    VelmoraPluginCreateInstanceResult created = {};
    // The four identifiers all differ, 1 for the patient up to 4 for the instance, so a value
    // landing in the wrong field would show.
    EXPECT_EQ(0, t->CreateInstance(created, "p", "st", "ser", "inst"));
    EXPECT_EQ(1, created.isNewInstance);
    EXPECT_EQ(4, created.instanceId);
    EXPECT_EQ(1, created.isNewStudy);
    EXPECT_EQ(1, created.patientId);
    EXPECT_EQ(2, created.studyId);
    EXPECT_EQ(3, created.seriesId);

    bool existing = false;
    int64_t id = -5;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    std::optional<std::string> parent;
    EXPECT_EQ(0, t->LookupResourceAndParent(existing, id, level, parent, "known-x"));
    EXPECT_TRUE(existing);
    EXPECT_EQ(7, id);
    EXPECT_EQ(VelmoraPluginResourceType_Series, level);
    EXPECT_EQ("parent-of-known-x", parent);

    // Back to a value the fake does not answer: if -5 is still there after the call, the host has
    // not written the argument.
    id = -5;
    EXPECT_EQ(0, t->LookupResourceAndParent(existing, id, level, parent, "other"));
    EXPECT_FALSE(existing);
    EXPECT_EQ(-5, id);
    // The parent is treated differently from the id: it still held "parent-of-known-x" and must be
    // emptied when the resource is unknown.
    EXPECT_FALSE(parent.has_value());

    int64_t parentId = -3;
    EXPECT_EQ(0, t->LookupParent(existing, parentId, 1));
    EXPECT_FALSE(existing);
    EXPECT_EQ(-3, parentId);
    EXPECT_EQ(0, t->LookupParent(existing, parentId, 5));
    EXPECT_TRUE(existing);
    EXPECT_EQ(4, parentId);

    bool above = false;
    // 1000 and 1001 lie on either side of the point where the fake's answer changes, so both
    // results are seen.
    EXPECT_EQ(0, t->IsDiskSizeAbove(above, 1000));
    EXPECT_TRUE(above);
    EXPECT_EQ(0, t->IsDiskSizeAbove(above, 1001));
    EXPECT_FALSE(above);

    EXPECT_EQ(0, t->Commit());
  }

  TEST_F(FakePluginTest, StartTransactionPassesTheTypeAndKeepsNothingOnFailure)
  {
    Initialize();
    StandInDatabaseV3& database = OpenDatabase();

    std::unique_ptr<StandInTransactionV3> transaction;
    // The cast forces a type that the fake refuses. Its code must come through, and the pointer
    // must stay null so that no half-started transaction is left to handle.
    EXPECT_EQ(3, database.StartTransaction(transaction, static_cast<VelmoraPluginDatabaseTransactionType>(3)));
    EXPECT_EQ(nullptr, transaction);

    // Writes need a read-write transaction in the fake.
    ASSERT_EQ(0, database.StartTransaction(transaction, VelmoraPluginDatabaseTransactionType_ReadOnly));
    EXPECT_EQ(6, Set(*transaction, "x"));
  }

  TEST_F(FakePluginTest, DroppedTransactionIsRolledBack)
  {
    Initialize();
    StandInDatabaseV3& database = OpenDatabase();

    {
      // The inner block ends the transaction's life without a Commit, so its destructor has to
      // roll back; the read after the block must not find "dropped".
      std::unique_ptr<StandInTransactionV3> transaction;
      ASSERT_EQ(0, database.StartTransaction(transaction, VelmoraPluginDatabaseTransactionType_ReadWrite));
      ASSERT_EQ(0, Set(*transaction, "dropped"));
    }
    EXPECT_FALSE(Get(database).has_value());

    // The contrast to the block above: RunTransaction commits when the function it runs returns 0,
    // so this value stays.
    EXPECT_EQ(0, database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                         [](StandInTransactionV3& t) { return Set(t, "kept"); }));
    EXPECT_EQ("kept", Get(database));
  }

  TEST(StandInHostRetries, TransactionsThatCollideAreRunAgainUpToTheRegisteredCount)
  {
    struct Case
    {
      int collisions;
      int retries;
      int32_t code;
      uint64_t retriesDone;
    };

    // With 2 collisions and 3 retries, the first two attempts fail and the third succeeds, which
    // makes 2 retries. With 4 collisions, the first attempt and all 3 retries fail, so the caller
    // gets the 42.
    const Case cases[] = {
      {0, 3, 0, 0},
      {2, 3, 0, 2},
      {3, 3, 0, 3},
      {4, 3, 42, 3},
      {1, 0, 42, 0},
    };

    for (const Case& c : cases)
    {
      StandInHost host(FAKE_PLUGIN_PATH);
      host.SetConfiguration(FakeConfiguration("\"Collisions\" : " + std::to_string(c.collisions) +
                                              ", \"MaxDatabaseRetries\" : " + std::to_string(c.retries)));
      ASSERT_EQ(0, host.Initialize());
      StandInDatabaseV3& database = host.GetDatabaseV3();
      ASSERT_EQ(0, database.Open());

      // Counts the runs of the function itself: a retry runs it again from its start in a new
      // attempt, so the total is one more than the retries.
      int attempts = 0;
      EXPECT_EQ(c.code, database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                                [&](StandInTransactionV3& t)
                                                {
                                                  attempts++;
                                                  return t.SetGlobalProperty("", 1, "v");
                                                }))
        << c.collisions << " collisions";
      EXPECT_EQ(c.retriesDone, database.CountRetries()) << c.collisions << " collisions";
      EXPECT_EQ(static_cast<int>(c.retriesDone) + 1, attempts) << c.collisions << " collisions";
    }
  }

  TEST_F(FakePluginTest, ManyThreadsRunTransactionsAtOnce)
  {
    const int threadsCount = 8;
    const int transactionsPerThread = 25;
    // Even if all five collisions fell on one transaction, its ten retries would be enough, so no
    // transaction may fail here.
    Initialize("\"Collisions\" : 5, \"MaxDatabaseRetries\" : 10");
    StandInDatabaseV3& database = OpenDatabase();

    // The counter must exist before the threads start, because their function calls value() on
    // what it reads, and that throws when there is no value.
    ASSERT_EQ(0, database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                         [](StandInTransactionV3& t) { return Set(t, "0"); }));
    // Drops the log lines written so far, so the count of information lines at the end covers the
    // threads' work alone.
    Host().ClearRecords();

    // Each thread writes only its own element and the vector is read after the joins, so no lock
    // is needed.
    std::vector<int32_t> failures(threadsCount, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadsCount; i++)
    {
      // i is copied because the loop goes on changing it; the rest is captured by reference and
      // outlives the threads, which are joined in this test.
      threads.emplace_back([&, i]()
      {
        for (int k = 0; k < transactionsPerThread; k++)
        {
          // Read-modify-write: exact only if read-write transactions are
          // serialised and every retry starts from scratch.
          const int32_t code = database.RunTransaction(
            VelmoraPluginDatabaseTransactionType_ReadWrite, [](StandInTransactionV3& t)
            {
              std::optional<std::string> value;
              int32_t result = t.LookupGlobalProperty(value, "", 5);
              // A failed lookup is returned as it is, so that RunTransaction sees the plug-in's
              // code and can decide on a retry.
              return result != 0 ? result : Set(t, std::to_string(std::stoi(value.value()) + 1));
            });

          const int32_t count = database.RunTransaction(
            VelmoraPluginDatabaseTransactionType_ReadOnly, [](StandInTransactionV3& t)
            {
              uint64_t resources = 0;
              return t.GetResourcesCount(resources, VelmoraPluginResourceType_Study);
            });

          if (code != 0 || count != 0)
          {
            failures[i]++;
          }
        }
      });
    }

    for (std::thread& thread : threads)
    {
      thread.join();
    }

    EXPECT_EQ(std::vector<int32_t>(threadsCount, 0), failures);
    // 8 threads with 25 increments each take the counter from 0 to 200; a lost update would leave
    // it lower.
    EXPECT_EQ(std::to_string(threadsCount * transactionsPerThread), Get(database));
    // One retry for each of the five collisions, whichever transaction met them.
    EXPECT_EQ(5u, database.CountRetries());
    // One information line per round of each thread, 200 in all, so a line lost between threads
    // would be noticed.
    EXPECT_EQ(static_cast<size_t>(threadsCount * transactionsPerThread), Host().GetLogTexts(HostService_LogInfo).size());
    EXPECT_EQ(0u, Host().GetMemory().CountLiveBlocks());
    EXPECT_TRUE(Host().GetMemory().GetErrors().empty());
  }

  // ---------------------------------------------------------------------------
  // Shutdown

  TEST_F(FakePluginTest, ShutdownClosesDestructsAndFinalisesOnce)
  {
    Initialize();
    OpenDatabase();

    Host().Shutdown();
    // The second call must do nothing: the list of warnings below is compared whole and holds
    // "finalizing" once.
    Host().Shutdown();

    // The database object can still be asked for its state after the shutdown.
    EXPECT_TRUE(Host().GetDatabaseV3().IsDestructed());
    EXPECT_TRUE(Host().IsFinalized());
    EXPECT_EQ("database destructed", Host().GetLogTexts(HostService_LogInfo).back());
    EXPECT_EQ(std::vector<std::string>({"a warning", "service 4242 answered 26", "finalizing"}),
              Host().GetLogTexts(HostService_LogWarning));
  }

  // ---------------------------------------------------------------------------
  // The command-line program

  TEST(StandInHostProgram, RunsThePluginFromStartToEnd)
  {
    struct Case
    {
      const char* settings;
      int exitCode;
      std::vector<std::string> lines;   // expected among the output lines
    };

    const Case cases[] = {
      {"", 0,
       {"plug-in fake-plugin 0.1 from " FAKE_PLUGIN_PATH,
        "[ok]     initialize",
        "         version-3 database registered: table of 528 bytes, 3 retries",
        "[ok]     open",
        "         schema version 6",
        "         studies: 0",
        "[ok]     read-only transaction",
        "[ok]     close",
        "[ok]     destruct database",
        "[ok]     finalize",
        "         plug-in WARNING: finalizing"}},
      {"\"Register\" : false", 0, {"         no database registered"}},
      {"\"KeepConfiguration\" : true", 1, {"[failed] host memory never released: configuration"}},
    };

    // The process number in the name keeps test runs that go on at the same time from overwriting
    // each other's configuration.
    const std::string configurationPath =
      (std::filesystem::temp_directory_path() / ("standin-program-" + std::to_string(getpid()) + ".json")).string();

    for (const Case& c : cases)
    {
      {
        // The block closes the file, and so writes it out, before the program reads it. Opening it
        // again empties it, so one path serves all cases.
        std::ofstream file(configurationPath);
        file << FakeConfiguration(c.settings);
      }

      const ProgramOutput output = RunProgram(std::string(STANDIN_HOST_PROGRAM) + " run --plugin " FAKE_PLUGIN_PATH +
                                              " --configuration " + configurationPath);
      EXPECT_EQ(c.exitCode, output.exitCode) << c.settings;

      for (const std::string& expected : c.lines)
      {
        // HasLine compares whole lines, so the leading spaces and the padding after "[ok]" are
        // part of what is checked; further output lines are allowed.
        EXPECT_TRUE(output.HasLine(expected)) << "missing \"" << expected << "\" with settings " << c.settings;
      }
    }

    // Reached even when a case fails, because the loop uses EXPECT checks, which do not leave the
    // test.
    std::remove(configurationPath.c_str());
  }

  TEST(StandInHostProgram, WrongUsageExitsWithTwo)
  {
    // In turn: no command, an unknown command, an option without its value, and a run that names
    // no plug-in.
    for (const std::string arguments : {"", " frobnicate", " run --plugin", " run --configuration /dev/null"})
    {
      const int status = std::system((std::string(STANDIN_HOST_PROGRAM) + arguments + " > /dev/null 2>&1").c_str());
      // std::system returns a wait status, and WEXITSTATUS has a meaning only if the program
      // exited by itself.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(2, WEXITSTATUS(status)) << arguments;
    }
  }
}
