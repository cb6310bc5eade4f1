// The built plug-in served to a host of version 1.9.1, which knows only the
// older callback tables: every entry of both tables through the stand-in host,
// on each database, with the exact answers that the host receives.

#include "Tests/Host/StandInHost.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  using namespace OdbcIndexTests;

  // Short name for building expected answers. Each use such as A::Int64(p1_) stands for one answer
  // that the adapter must send, so an expected list reads in the order of arrival.
  typedef HostAnswerV2 A;

  // The version is set before Initialize(), because the choice of tables is made at registration:
  // for this version the older tables are registered and the newer ones are not.
  const char* const OLDER_HOST = "1.9.1";

  // The adapter gives this code in two situations: a call that needs a connection while none is
  // open, and a start, commit or rollback that does not fit the current transaction. The constants
  // have the type that the table entries return.
  const int32_t BAD_SEQUENCE = VelmoraPluginErrorCode_BadSequenceOfCalls;
  const int32_t NULL_POINTER = VelmoraPluginErrorCode_NullPointer;

  // Builds the text for SetConfiguration(), with the options nested under "Odbc". The connection
  // string goes through Json::Value rather than string concatenation, so that quotes or
  // backslashes in it are escaped and the text stays valid JSON.
  std::string MakeConfiguration(const std::string& connectionString)
  {
    Json::Value odbc(Json::objectValue);
    odbc["EnableIndex"] = true;
    odbc["IndexConnectionString"] = connectionString;
    odbc["MaxConnectionRetries"] = 0;
    odbc["ConnectionRetryInterval"] = 1;

    Json::Value configuration(Json::objectValue);
    configuration["Odbc"] = odbc;
    return Json::FastWriter().write(configuration);
  }

  // For the lists whose order the index does not define.
  HostAnswersV2 Sorted(HostAnswersV2 answers)
  {
    // The printed form of an answer serves as its sort key, so kind and content both count.
    // Identifiers sort as text, where 10 may come before 9; a list of identifiers must therefore
    // go through Sorted() on the expected side too, not be written in numeric order.
    const auto key = [](const HostAnswerV2& answer)
    {
      std::ostringstream text;
      text << answer;
      return text.str();
    };

    // The key is printed anew at every comparison, which is affordable for the handful of answers
    // in these tests. The list was taken by value, so the caller's own copy keeps the order in
    // which the answers arrived.
    std::sort(answers.begin(), answers.end(),
              [&](const HostAnswerV2& a, const HostAnswerV2& b) { return key(a) < key(b); });
    return answers;
  }

  // The sizes are constant, so totals are simple multiples: two attachments give 2 * 400 = 800
  // compressed and 2 * 1000 = 2000 uncompressed. The hashes derive from the uuid and differ from
  // each other, so a swapped column or a mixed-up record shows in the comparison.
  HostAttachment MakeAttachment(const std::string& uuid, int32_t contentType)
  {
    HostAttachment attachment;
    attachment.uuid = uuid;
    attachment.contentType = contentType;
    attachment.uncompressedSize = 1000;
    attachment.uncompressedHash = "hash-" + uuid;
    attachment.compressionType = 1;
    attachment.compressedSize = 400;
    attachment.compressedHash = "zhash-" + uuid;
    return attachment;
  }

  // Serves both as the input of LogChange() and as the expected record of GetChanges(). The seq
  // matters in the second use alone, where it must be the number that the database gave.
  HostChange MakeChange(int64_t seq, int32_t changeType, VelmoraPluginResourceType level,
                        const std::string& publicId, const std::string& date)
  {
    HostChange change;
    change.seq = seq;
    change.changeType = changeType;
    change.level = level;
    change.publicId = publicId;
    change.date = date;
    return change;
  }

  // Derives the identifiers from the public one, so that two exports differ in more than their
  // name: "S1" gives "patient-of-S1" and "1.2.S1". The level is fixed to study, so publicId should
  // name a study.
  HostExportedResource MakeExport(int64_t seq, const std::string& publicId, const std::string& date)
  {
    HostExportedResource exported;
    exported.seq = seq;
    exported.level = VelmoraPluginResourceType_Study;
    exported.publicId = publicId;
    exported.modality = "REMOTE";
    exported.date = date;
    exported.patientId = "patient-of-" + publicId;
    exported.studyInstanceUid = "1.2." + publicId;
    exported.seriesInstanceUid = "";
    exported.sopInstanceUid = "";
    return exported;
  }


  // A host of version 1.9.1 with the plug-in registered on a fresh database;
  // the database is open unless a test closes it.
  class AdapterV2Test : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    // Declared before the host, so that destruction in reverse order also ends the host, and with
    // it the plug-in's use of the database, before the database itself goes.
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<StandInHost> host_;
    // Not owned: it refers to what host_ hands out and must not be used once host_ is reset. Null
    // means that SetUp() stopped before the registration was confirmed.
    StandInDatabaseV2* index_ = nullptr;

    // The resources of Store(): two patients, the first with two instances.
    int64_t p1_ = 0, s1_ = 0, se1_ = 0, i1_ = 0, i2_ = 0;
    // All the identifiers stay 0 until Store() has run. i3_ is created last, and i3_ + 1000 serves
    // the tests as an identifier that no resource has.
    int64_t p2_ = 0, s2_ = 0, se2_ = 0, i3_ = 0;

    // The version and the configuration have to be in place before Initialize(), which registers
    // the plug-in. A fatal failure here keeps googletest from running the test body, so a body may
    // count on a registered and open index.
    void SetUp() override
    {
      ODBC_INDEX_REQUIRE_DATABASE(GetParam());
      database_.reset(new ScratchDatabase(GetParam()));
      host_.reset(new StandInHost(ODBC_INDEX_PLUGIN_PATH));
      host_->SetHostVersion(OLDER_HOST);
      host_->SetConfiguration(MakeConfiguration(database_->GetConnectionString()));
      ASSERT_EQ(0, host_->Initialize()) << host_->GetAllLogText();
      ASSERT_TRUE(host_->HasDatabaseV2());
      index_ = &host_->GetDatabaseV2();
      ASSERT_EQ(0, index_->Open()) << host_->GetAllLogText();
    }

    // Runs even when SetUp() stopped early, hence the null check. The two counters are read after
    // every test of this fixture, so each test also proves that its answers arrived within their
    // own call and with the registered handle, without saying so itself.
    void TearDown() override
    {
      if (index_ != nullptr)
      {
        EXPECT_EQ(0u, index_->CountStrayAnswers()) << "answers outside their call";
        EXPECT_EQ(0u, index_->CountForeignHandles()) << "answers without the registered handle";
      }
      // The host goes first, while the database that its plug-in is connected to still exists.
      host_.reset();
      database_.reset();
    }

    // Dereferences without a check, relying on the assertions of SetUp(); it must not be called
    // from code that runs before them.
    StandInDatabaseV2& Index()
    {
      return *index_;
    }

    // One host transaction around the body, committed.
    void Write(const std::function<void()>& body)
    {
      // A failed ASSERT leaves this helper, not the test that called it: the body is then skipped
      // and the test runs on. Failures of EXPECT inside the body do not stop the commit. A body
      // may include calls that are meant to be refused, provided that the refusal leaves the
      // transaction open, since the commit must succeed.
      ASSERT_EQ(0, Index().StartTransaction());
      body();
      ASSERT_EQ(0, Index().CommitTransaction()) << host_->GetAllLogText();
    }

    // A parent of -1 means none. The link is made by a second call after the creation, so the
    // parent must exist already. The checks are EXPECT because the fatal ASSERT macros cannot be
    // used in a function that returns a value.
    int64_t Create(const std::string& publicId, VelmoraPluginResourceType level, int64_t parent = -1)
    {
      int64_t id = -1;
      EXPECT_EQ(0, Index().CreateResource(id, publicId, level));
      if (parent != -1)
      {
        EXPECT_EQ(0, Index().AttachChild(parent, id));
      }
      return id;
    }

    // Parents come before children, since each creation needs the identifier of the one above. The
    // order also matters to later checks: P1 is stored before P2, which makes it the first patient
    // to recycle, and the paging test expects I1, I2, I3 in that order.
    void Store()
    {
      Write([&]
      {
        p1_ = Create("P1", VelmoraPluginResourceType_Patient);
        s1_ = Create("S1", VelmoraPluginResourceType_Study, p1_);
        se1_ = Create("SE1", VelmoraPluginResourceType_Series, s1_);
        i1_ = Create("I1", VelmoraPluginResourceType_Instance, se1_);
        i2_ = Create("I2", VelmoraPluginResourceType_Instance, se1_);
        p2_ = Create("P2", VelmoraPluginResourceType_Patient);
        s2_ = Create("S2", VelmoraPluginResourceType_Study, p2_);
        se2_ = Create("SE2", VelmoraPluginResourceType_Series, s2_);
        i3_ = Create("I3", VelmoraPluginResourceType_Instance, se2_);
      });
    }

    std::string Logs() const
    {
      return host_->GetAllLogText();
    }
  };


  // The refused second open must leave the first connection in place: the close after it succeeds,
  // and the next one has nothing to close. From there on the calls run without a connection.
  TEST_P(AdapterV2Test, OpensAndClosesOnceEachAndRefusesCallsWithoutAConnection)
  {
    Store();

    EXPECT_EQ(BAD_SEQUENCE, Index().Open());
    EXPECT_EQ(0, Index().Close());
    EXPECT_EQ(BAD_SEQUENCE, Index().Close());

    // Drops what opening and storing have logged, so that the check for an empty log below speaks
    // of the refused calls alone.
    host_->ClearRecords();

    HostAnswersV2 answers;
    int64_t id = 0;
    uint32_t version = 0;
    // A sample over both tables: transactions, writes, reads that send answers and reads that fill
    // a variable. The lambdas capture by reference, so the checks after each call see what that
    // call left behind.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> closed = {
      {"StartTransaction", [&] { return Index().StartTransaction(); }},
      {"CommitTransaction", [&] { return Index().CommitTransaction(); }},
      {"RollbackTransaction", [&] { return Index().RollbackTransaction(); }},
      {"CreateResource", [&] { return Index().CreateResource(id, "P9", VelmoraPluginResourceType_Patient); }},
      {"LookupResource", [&] { return Index().LookupResource(answers, "P1"); }},
      {"GetAllPublicIds", [&] { return Index().GetAllPublicIds(answers, VelmoraPluginResourceType_Patient); }},
      {"GetChanges", [&] { return Index().GetChanges(answers, 0, 10); }},
      {"GetDatabaseVersion", [&] { return Index().GetDatabaseVersion(version); }},
      {"GetAllMetadata", [&] { return Index().GetAllMetadata(answers, p1_); }}
    };

    for (const auto& call : closed)
    {
      EXPECT_EQ(BAD_SEQUENCE, call.second()) << call.first;
      EXPECT_TRUE(answers.empty()) << call.first;
    }
    // The refused CreateResource() must not have touched its output.
    EXPECT_EQ(0, id);
    EXPECT_TRUE(host_->GetLogLines().empty()) << Logs();

    // A second open makes a new connection to the same index.
    ASSERT_EQ(0, Index().Open()) << Logs();
    // P1 comes back under the identifier it had before the close, which proves that the stored
    // resources, not a new empty index, are behind the second connection.
    EXPECT_EQ(0, Index().LookupResource(answers, "P1"));
    EXPECT_EQ(HostAnswersV2({A::Resource(p1_, VelmoraPluginResourceType_Patient)}), answers);
  }


  // One answer list is used throughout. A call replaces its content, which is why an empty result
  // can be checked straight after a full one.
  TEST_P(AdapterV2Test, ResourcesAndTheirHierarchy)
  {
    Store();
    HostAnswersV2 answers;

    EXPECT_EQ(0, Index().LookupResource(answers, "SE1"));
    EXPECT_EQ(HostAnswersV2({A::Resource(se1_, VelmoraPluginResourceType_Series)}), answers);
    // An unknown public identifier is a success without answers, whereas an unknown internal
    // identifier, as in GetPublicId() below, is an error. A host can tell "not there" from "must
    // not happen" by this.
    EXPECT_EQ(0, Index().LookupResource(answers, "nobody"));
    EXPECT_EQ(HostAnswersV2(), answers);

    EXPECT_EQ(0, Index().GetPublicId(answers, i2_));
    EXPECT_EQ(HostAnswersV2({A::String("I2")}), answers);
    EXPECT_EQ(VelmoraPluginErrorCode_UnknownResource, Index().GetPublicId(answers, i3_ + 1000));
    EXPECT_EQ(HostAnswersV2(), answers);

    // Starts at a value other than the expected one, so that an output that is not written cannot
    // pass. The -1 of the existing flag below serves the same end.
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    EXPECT_EQ(0, Index().GetResourceType(level, s2_));
    EXPECT_EQ(VelmoraPluginResourceType_Study, level);

    int32_t existing = -1;
    EXPECT_EQ(0, Index().IsExistingResource(existing, i1_));
    EXPECT_EQ(1, existing);
    EXPECT_EQ(0, Index().IsExistingResource(existing, i3_ + 1000));
    EXPECT_EQ(0, existing);

    const std::vector<std::pair<VelmoraPluginResourceType, uint64_t>> counts = {
      {VelmoraPluginResourceType_Patient, 2}, {VelmoraPluginResourceType_Study, 2},
      {VelmoraPluginResourceType_Series, 2}, {VelmoraPluginResourceType_Instance, 3}
    };
    for (const auto& count : counts)
    {
      uint64_t value = 0;
      EXPECT_EQ(0, Index().GetResourceCount(value, count.first));
      EXPECT_EQ(count.second, value) << "level " << count.first;
    }

    EXPECT_EQ(0, Index().GetAllPublicIds(answers, VelmoraPluginResourceType_Instance));
    EXPECT_EQ(HostAnswersV2({A::String("I1"), A::String("I2"), A::String("I3")}), Sorted(answers));

    // The arguments are the number of identifiers to skip and the most to send: (1, 5) skips I1
    // and sends the two that remain, (0, 1) sends I1 alone. The answers are compared unsorted,
    // because pages are useless to a host unless their order is fixed.
    EXPECT_EQ(0, Index().GetAllPublicIdsWithLimit(answers, VelmoraPluginResourceType_Instance, 1, 5));
    EXPECT_EQ(HostAnswersV2({A::String("I2"), A::String("I3")}), answers);
    EXPECT_EQ(0, Index().GetAllPublicIdsWithLimit(answers, VelmoraPluginResourceType_Instance, 0, 1));
    EXPECT_EQ(HostAnswersV2({A::String("I1")}), answers);

    EXPECT_EQ(0, Index().GetAllInternalIds(answers, VelmoraPluginResourceType_Patient));
    // Both sides are sorted, because the text order of two identifiers need not be their numeric
    // order.
    EXPECT_EQ(Sorted({A::Int64(p1_), A::Int64(p2_)}), Sorted(answers));

    EXPECT_EQ(0, Index().GetChildrenInternalId(answers, se1_));
    EXPECT_EQ(Sorted({A::Int64(i1_), A::Int64(i2_)}), Sorted(answers));
    EXPECT_EQ(0, Index().GetChildrenPublicId(answers, se1_));
    EXPECT_EQ(HostAnswersV2({A::String("I1"), A::String("I2")}), Sorted(answers));

    // Empty lists send nothing.
    EXPECT_EQ(0, Index().GetChildrenInternalId(answers, i1_));
    EXPECT_EQ(HostAnswersV2(), answers);
    EXPECT_EQ(0, Index().GetChildrenPublicId(answers, i1_));
    EXPECT_EQ(HostAnswersV2(), answers);

    EXPECT_EQ(0, Index().LookupParent(answers, i3_));
    EXPECT_EQ(HostAnswersV2({A::Int64(se2_)}), answers);
    // A patient has no parent; this is reported as a success without an answer, not as an error.
    EXPECT_EQ(0, Index().LookupParent(answers, p1_));
    EXPECT_EQ(HostAnswersV2(), answers);
  }


  // This call returns its result in two ways: the flag, identifier and level through pointers, the
  // parent's public identifier as an answer. The table covers one resource of each level, taken
  // from both patients.
  TEST_P(AdapterV2Test, LookupResourceAndParentWritesTheResourceAndAnswersItsParent)
  {
    Store();

    struct Row
    {
      const char* publicId;
      uint8_t existing;
      int64_t id;
      VelmoraPluginResourceType level;
      const char* parent;   // "" when none is answered
    };

    const Row rows[] = {
      {"P1", 1, p1_, VelmoraPluginResourceType_Patient, ""},
      {"S1", 1, s1_, VelmoraPluginResourceType_Study, "P1"},
      {"SE2", 1, se2_, VelmoraPluginResourceType_Series, "S2"},
      {"I2", 1, i2_, VelmoraPluginResourceType_Instance, "SE1"}
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.publicId);
      HostAnswersV2 answers;
      // The starting values 7, -7 and 9 are none that a found resource is expected to give, so
      // each comparison below proves that its output was really written.
      uint8_t existing = 7;
      int64_t id = -7;
      VelmoraPluginResourceType level = static_cast<VelmoraPluginResourceType>(9);
      EXPECT_EQ(0, Index().LookupResourceAndParent(answers, existing, id, level, row.publicId));
      EXPECT_EQ(row.existing, existing);
      EXPECT_EQ(row.id, id);
      EXPECT_EQ(row.level, level);
      EXPECT_EQ(std::string(row.parent).empty() ? HostAnswersV2() : HostAnswersV2({A::String(row.parent)}), answers);
    }

    // Not found: the flag says so, nothing else is written or sent.
    HostAnswersV2 answers;
    uint8_t existing = 7;
    int64_t id = -7;
    VelmoraPluginResourceType level = static_cast<VelmoraPluginResourceType>(9);
    EXPECT_EQ(0, Index().LookupResourceAndParent(answers, existing, id, level, "nobody"));
    // The flag goes from 7 to 0 while the other two keep their starting values: a host must read
    // the flag before it looks at the identifier or the level.
    EXPECT_EQ(0, existing);
    EXPECT_EQ(-7, id);
    EXPECT_EQ(9, level);
    EXPECT_EQ(HostAnswersV2(), answers);
  }


  // Main tags and identifier tags are stored apart: the first are read back per resource, the
  // second are what the lookups search. P1 gets its patient identifier in both forms because
  // setting one does not stand in for the other here.
  TEST_P(AdapterV2Test, MainTagsIdentifiersAndLookups)
  {
    Store();
    Write([&]
    {
      EXPECT_EQ(0, Index().SetMainDicomTag(p1_, HostDicomTag{0x0010, 0x0010, "DOE^JOHN"}));
      EXPECT_EQ(0, Index().SetMainDicomTag(p1_, HostDicomTag{0x0010, 0x0020, "ID-1"}));
      EXPECT_EQ(0, Index().SetIdentifierTag(p1_, HostDicomTag{0x0010, 0x0020, "ID-1"}));
      EXPECT_EQ(0, Index().SetIdentifierTag(p2_, HostDicomTag{0x0010, 0x0020, "ID-2"}));
      EXPECT_EQ(0, Index().SetResourcesContent({{s1_, 0x0020, 0x000d, "1.2.840.1"}},
                                               {{s1_, 0x0008, 0x0020, "20260101"}},
                                               {{s1_, 3, "study metadata"}}));
    });

    HostAnswersV2 answers;
    EXPECT_EQ(0, Index().GetMainDicomTags(answers, p1_));
    EXPECT_EQ(Sorted({A::DicomTag(0x0010, 0x0010, "DOE^JOHN"), A::DicomTag(0x0010, 0x0020, "ID-1")}), Sorted(answers));
    EXPECT_EQ(0, Index().GetMainDicomTags(answers, s1_));
    EXPECT_EQ(HostAnswersV2({A::DicomTag(0x0008, 0x0020, "20260101")}), answers);
    EXPECT_EQ(0, Index().GetMainDicomTags(answers, i1_));
    EXPECT_EQ(HostAnswersV2(), answers);

    EXPECT_EQ(0, Index().LookupIdentifier3(answers, VelmoraPluginResourceType_Patient, HostDicomTag{0x0010, 0x0020, "ID-2"},
                                           VelmoraPluginIdentifierConstraint_Equal));
    EXPECT_EQ(HostAnswersV2({A::Int64(p2_)}), answers);
    // The star stands for any text, so "ID-*" finds both "ID-1" and "ID-2".
    EXPECT_EQ(0, Index().LookupIdentifier3(answers, VelmoraPluginResourceType_Patient, HostDicomTag{0x0010, 0x0020, "ID-*"},
                                           VelmoraPluginIdentifierConstraint_Wildcard));
    EXPECT_EQ(Sorted({A::Int64(p1_), A::Int64(p2_)}), Sorted(answers));
    EXPECT_EQ(0, Index().LookupIdentifier3(answers, VelmoraPluginResourceType_Study, HostDicomTag{0x0020, 0x000d, "1.2.840.1"},
                                           VelmoraPluginIdentifierConstraint_Equal));
    EXPECT_EQ(HostAnswersV2({A::Int64(s1_)}), answers);

    // The upper bound belongs to the range: "ID-0" to "ID-1" finds P1, whose value equals the
    // bound, and leaves out P2 with "ID-2". The second range starts above both values and finds
    // nothing.
    EXPECT_EQ(0, Index().LookupIdentifierRange(answers, VelmoraPluginResourceType_Patient, 0x0010, 0x0020, "ID-0", "ID-1"));
    EXPECT_EQ(HostAnswersV2({A::Int64(p1_)}), answers);
    EXPECT_EQ(0, Index().LookupIdentifierRange(answers, VelmoraPluginResourceType_Patient, 0x0010, 0x0020, "ID-3", "ID-9"));
    EXPECT_EQ(HostAnswersV2(), answers);

    HostConstraint byPatientId;
    byPatientId.level = VelmoraPluginResourceType_Patient;
    byPatientId.group = 0x0010;
    byPatientId.element = 0x0020;
    byPatientId.isIdentifierTag = true;
    byPatientId.type = VelmoraPluginConstraintType_Equal;
    byPatientId.values = {"ID-2"};

    // The 0 is the limit on results and means no limit, since a match still comes back.
    EXPECT_EQ(0, Index().LookupResources(answers, {byPatientId}, VelmoraPluginResourceType_Patient, 0, false));
    EXPECT_EQ(HostAnswersV2({A::MatchingResource("P2")}), answers);
    // The constraint stays on the patient while the result is asked for at study level, so the
    // match must be carried down the hierarchy from P2 to S2. The last argument asks for one
    // instance of each match as well, and I3 is the only one that S2 has.
    EXPECT_EQ(0, Index().LookupResources(answers, {byPatientId}, VelmoraPluginResourceType_Study, 0, true));
    EXPECT_EQ(HostAnswersV2({A::MatchingResource("S2", "I3")}), answers);
    // Without constraints both patients match and the limit of 1 cuts the result. Which of the two
    // comes is not fixed, so only the number is checked.
    EXPECT_EQ(0, Index().LookupResources(answers, {}, VelmoraPluginResourceType_Patient, 1, false));
    EXPECT_EQ(1u, answers.size());

    byPatientId.values = {"ID-9"};
    EXPECT_EQ(0, Index().LookupResources(answers, {byPatientId}, VelmoraPluginResourceType_Patient, 0, false));
    EXPECT_EQ(HostAnswersV2(), answers);

    // Main tags and identifier tags go together.
    Write([&] { EXPECT_EQ(0, Index().ClearMainDicomTags(p1_)); });
    EXPECT_EQ(0, Index().GetMainDicomTags(answers, p1_));
    EXPECT_EQ(HostAnswersV2(), answers);
    EXPECT_EQ(0, Index().LookupIdentifier3(answers, VelmoraPluginResourceType_Patient, HostDicomTag{0x0010, 0x0020, "ID-1"},
                                           VelmoraPluginIdentifierConstraint_Equal));
    EXPECT_EQ(HostAnswersV2(), answers);
  }


  TEST_P(AdapterV2Test, MetadataAndAttachments)
  {
    Store();
    const HostAttachment dicom = MakeAttachment("file-dicom", 1);
    const HostAttachment json = MakeAttachment("file-json", 2);

    Write([&]
    {
      // Type 7 is written before type 3 on purpose for the check of GetAllMetadata() below: an
      // ascending result cannot then be the order of insertion by chance.
      EXPECT_EQ(0, Index().SetMetadata(i1_, 7, "seven"));
      EXPECT_EQ(0, Index().SetMetadata(i1_, 3, "three"));
      // Gives the second instance of the series a value of the same type, so that the lookup
      // across the children of SE1 has one value from each.
      EXPECT_EQ(0, Index().SetMetadata(i2_, 3, "other three"));
      EXPECT_EQ(0, Index().AddAttachment(i1_, dicom));
      EXPECT_EQ(0, Index().AddAttachment(i1_, json));
    });

    HostAnswersV2 answers;
    EXPECT_EQ(0, Index().LookupMetadata(answers, i1_, 7));
    EXPECT_EQ(HostAnswersV2({A::String("seven")}), answers);
    EXPECT_EQ(0, Index().LookupMetadata(answers, i1_, 8));
    EXPECT_EQ(HostAnswersV2(), answers);

    EXPECT_EQ(0, Index().ListAvailableMetadata(answers, i1_));
    EXPECT_EQ(Sorted({A::Int32(3), A::Int32(7)}), Sorted(answers));

    // In ascending type, each record naming the resource the host asked for.
    EXPECT_EQ(0, Index().GetAllMetadata(answers, i1_));
    EXPECT_EQ(HostAnswersV2({A::Metadata(i1_, 3, "three"), A::Metadata(i1_, 7, "seven")}), answers);
    EXPECT_EQ(0, Index().GetAllMetadata(answers, i3_));
    EXPECT_EQ(HostAnswersV2(), answers);

    // Sends the bare values of type 3, without saying which child holds them. The type 7 of I1
    // must not appear.
    EXPECT_EQ(0, Index().GetChildrenMetadata(answers, se1_, 3));
    EXPECT_EQ(HostAnswersV2({A::String("other three"), A::String("three")}), Sorted(answers));

    Write([&] { EXPECT_EQ(0, Index().DeleteMetadata(i1_, 7)); });
    EXPECT_EQ(0, Index().LookupMetadata(answers, i1_, 7));
    EXPECT_EQ(HostAnswersV2(), answers);

    // The whole record is compared, so sizes, hashes and compression type must survive the round
    // trip, not just the uuid. A type that the instance lacks gives no answer and no error.
    EXPECT_EQ(0, Index().LookupAttachment(answers, i1_, 2));
    EXPECT_EQ(HostAnswersV2({A::Attachment(json)}), answers);
    EXPECT_EQ(0, Index().LookupAttachment(answers, i1_, 5));
    EXPECT_EQ(HostAnswersV2(), answers);

    EXPECT_EQ(0, Index().ListAvailableAttachments(answers, i1_));
    EXPECT_EQ(Sorted({A::Int32(1), A::Int32(2)}), Sorted(answers));

    uint64_t size = 0;
    EXPECT_EQ(0, Index().GetTotalCompressedSize(size));
    // Two attachments of 400 compressed bytes each; the uncompressed total below is 2 * 1000.
    EXPECT_EQ(800u, size);
    EXPECT_EQ(0, Index().GetTotalUncompressedSize(size));
    EXPECT_EQ(2000u, size);

    Write([&]
    {
      // The deletion answers the full record of what was removed, since the host can no longer
      // look it up afterwards. The attachment of the other type stays.
      EXPECT_EQ(0, Index().DeleteAttachment(answers, i1_, 1));
      EXPECT_EQ(HostAnswersV2({A::DeletedAttachment(dicom)}), answers);
    });
    EXPECT_EQ(0, Index().ListAvailableAttachments(answers, i1_));
    EXPECT_EQ(HostAnswersV2({A::Int32(2)}), answers);
  }


  // Besides the records, the host has to learn whether more are waiting. The end answer carries
  // that information, so a page that sends it too early or omits it would make the host stop short
  // or ask again.
  TEST_P(AdapterV2Test, TheChangeSeriesEndsWithOneAnswerOnlyWhenComplete)
  {
    Store();
    Write([&]
    {
      // The host's seq is not used: the database numbers the changes.
      EXPECT_EQ(0, Index().LogChange(MakeChange(99, 1, VelmoraPluginResourceType_Patient, "P1", "20260101T000001")));
      EXPECT_EQ(0, Index().LogChange(MakeChange(99, 2, VelmoraPluginResourceType_Study, "S1", "20260101T000002")));
      EXPECT_EQ(0, Index().LogChange(MakeChange(99, 3, VelmoraPluginResourceType_Instance, "I3", "20260101T000003")));
    });

    // The expected records are numbered 1 to 3, although 99 was passed for all of them: numbering
    // starts at 1 in a fresh database.
    const A first = A::Change(MakeChange(1, 1, VelmoraPluginResourceType_Patient, "P1", "20260101T000001"));
    const A second = A::Change(MakeChange(2, 2, VelmoraPluginResourceType_Study, "S1", "20260101T000002"));
    const A third = A::Change(MakeChange(3, 3, VelmoraPluginResourceType_Instance, "I3", "20260101T000003"));

    struct Page
    {
      int64_t since;
      uint32_t maxResults;
      HostAnswersV2 expected;
    };

    // Each row is (since, maximum, answers), and since is exclusive. The end is about what
    // remains, not about how full the page is: (0, 3) fills the page and still ends, because
    // nothing follows change 3, while (0, 2) and (1, 1) leave change 3 unsent and carry no end.
    // (3, 5) has no record but is complete.
    const Page pages[] = {
      {0, 10, {first, second, third, A::EndOfChanges()}},
      {0, 3, {first, second, third, A::EndOfChanges()}},
      {0, 2, {first, second}},
      {1, 1, {second}},
      {2, 5, {third, A::EndOfChanges()}},
      {3, 5, {A::EndOfChanges()}}
    };

    for (const Page& page : pages)
    {
      HostAnswersV2 answers;
      EXPECT_EQ(0, Index().GetChanges(answers, page.since, page.maxResults));
      EXPECT_EQ(page.expected, answers) << "since " << page.since << ", at most " << page.maxResults;
    }

    HostAnswersV2 answers;
    // The last change comes alone: this call sends no end answer.
    EXPECT_EQ(0, Index().GetLastChange(answers));
    EXPECT_EQ(HostAnswersV2({third}), answers);

    int64_t last = 0;
    EXPECT_EQ(0, Index().GetLastChangeIndex(last));
    EXPECT_EQ(3, last);

    // A change names its resource by public identifier and level: a mismatch
    // writes nothing.
    Write([&]
    {
      // P1 exists, but as a patient and not as a study; the second call names nobody at all.
      // Write() still expects its commit to succeed, so this refusal leaves the host's transaction
      // open, unlike the refused statement in
      // ATransactionEndedByARefusedStatementFreesTheConnection, which gives the same code.
      EXPECT_EQ(VelmoraPluginErrorCode_Database,
                Index().LogChange(MakeChange(0, 4, VelmoraPluginResourceType_Study, "P1", "20260101T000004")));
      EXPECT_EQ(VelmoraPluginErrorCode_Database,
                Index().LogChange(MakeChange(0, 4, VelmoraPluginResourceType_Patient, "nobody", "20260101T000004")));
    });
    EXPECT_EQ(0, Index().GetChanges(answers, 3, 5));
    EXPECT_EQ(HostAnswersV2({A::EndOfChanges()}), answers);

    Write([&] { EXPECT_EQ(0, Index().ClearChanges()); });
    EXPECT_EQ(0, Index().GetLastChange(answers));
    EXPECT_EQ(HostAnswersV2(), answers);
    // An empty series is a complete one: the end answer is still due, whereas GetLastChange() on
    // the same empty table sends nothing.
    EXPECT_EQ(0, Index().GetChanges(answers, 0, 10));
    EXPECT_EQ(HostAnswersV2({A::EndOfChanges()}), answers);
  }


  // The same paging contract as for the changes, with an end answer of its own kind.
  TEST_P(AdapterV2Test, TheExportSeriesEndsWithOneAnswerOnlyWhenComplete)
  {
    Store();
    Write([&]
    {
      EXPECT_EQ(0, Index().LogExportedResource(MakeExport(99, "S1", "20260101T000001")));
      EXPECT_EQ(0, Index().LogExportedResource(MakeExport(99, "S2", "20260101T000002")));
    });

    const A first = A::ExportedResource(MakeExport(1, "S1", "20260101T000001"));
    const A second = A::ExportedResource(MakeExport(2, "S2", "20260101T000002"));

    struct Page
    {
      int64_t since;
      uint32_t maxResults;
      HostAnswersV2 expected;
    };

    // With two records stored, (0, 1) holds back the end because the second is still to come, and
    // (1, 1) sends it although its page is full.
    const Page pages[] = {
      {0, 10, {first, second, A::EndOfExportedResources()}},
      {0, 1, {first}},
      {1, 1, {second, A::EndOfExportedResources()}},
      {2, 1, {A::EndOfExportedResources()}}
    };

    for (const Page& page : pages)
    {
      HostAnswersV2 answers;
      EXPECT_EQ(0, Index().GetExportedResources(answers, page.since, page.maxResults));
      EXPECT_EQ(page.expected, answers) << "since " << page.since << ", at most " << page.maxResults;
    }

    HostAnswersV2 answers;
    EXPECT_EQ(0, Index().GetLastExportedResource(answers));
    EXPECT_EQ(HostAnswersV2({second}), answers);

    Write([&] { EXPECT_EQ(0, Index().ClearExportedResources()); });
    EXPECT_EQ(0, Index().GetLastExportedResource(answers));
    EXPECT_EQ(HostAnswersV2(), answers);
    EXPECT_EQ(0, Index().GetExportedResources(answers, 0, 10));
    EXPECT_EQ(HostAnswersV2({A::EndOfExportedResources()}), answers);
  }


  // Recycling looks at two things, tested one after the other on the same two patients: the order
  // of storing or tagging, and the protection flag.
  TEST_P(AdapterV2Test, PropertiesProtectionAndRecyclingOrder)
  {
    Store();
    HostAnswersV2 answers;

    Write([&] { EXPECT_EQ(0, Index().SetGlobalProperty(1000, "a value")); });
    EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 1000));
    EXPECT_EQ(HostAnswersV2({A::String("a value")}), answers);
    EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 1001));
    EXPECT_EQ(HostAnswersV2(), answers);

    // Patients are recycled oldest first; the most recent one was stored last.
    EXPECT_EQ(0, Index().SelectPatientToRecycle(answers));
    EXPECT_EQ(HostAnswersV2({A::Int64(p1_)}), answers);
    // The second argument is a patient to pass over: with P1 excluded, the next oldest is P2.
    EXPECT_EQ(0, Index().SelectPatientToRecycle2(answers, p1_));
    EXPECT_EQ(HostAnswersV2({A::Int64(p2_)}), answers);

    // Tagging moves P1 behind P2 in the recycling order, so P2 is now the oldest.
    Write([&] { EXPECT_EQ(0, Index().TagMostRecentPatient(p1_)); });
    EXPECT_EQ(0, Index().SelectPatientToRecycle(answers));
    EXPECT_EQ(HostAnswersV2({A::Int64(p2_)}), answers);

    // Any non-zero flag protects.
    Write([&] { EXPECT_EQ(0, Index().SetProtectedPatient(p2_, 2)); });
    int32_t isProtected = -1;
    EXPECT_EQ(0, Index().IsProtectedPatient(isProtected, p2_));
    // The flag was set as 2 and reads back as 1, so a host gets a plain yes or no rather than the
    // number it stored.
    EXPECT_EQ(1, isProtected);
    EXPECT_EQ(0, Index().IsProtectedPatient(isProtected, p1_));
    EXPECT_EQ(0, isProtected);

    // P2 is the oldest but protected, so P1 is chosen again. Excluding P1 as well leaves no
    // candidate, which is a success without an answer.
    EXPECT_EQ(0, Index().SelectPatientToRecycle(answers));
    EXPECT_EQ(HostAnswersV2({A::Int64(p1_)}), answers);
    EXPECT_EQ(0, Index().SelectPatientToRecycle2(answers, p1_));
    EXPECT_EQ(HostAnswersV2(), answers);

    Write([&] { EXPECT_EQ(0, Index().SetProtectedPatient(p2_, 0)); });
    EXPECT_EQ(0, Index().IsProtectedPatient(isProtected, p2_));
    EXPECT_EQ(0, isProtected);
  }


  // A deletion reports what went and what is left, because the host must clean up files and notify
  // on its own. The answers are collected during the call and compared after the commit.
  TEST_P(AdapterV2Test, DeletionsAnswerTheirEvents)
  {
    Store();
    const HostAttachment file = MakeAttachment("file-i1", 1);
    Write([&] { EXPECT_EQ(0, Index().AddAttachment(i1_, file)); });

    HostAnswersV2 answers;
    Write([&] { EXPECT_EQ(0, Index().DeleteResource(answers, i1_)); });
    // The order is part of the check: the resource, then its file, then the nearest ancestor that
    // survives. SE1 remains because it still holds I2, and the study and patient above it are not
    // reported.
    EXPECT_EQ(HostAnswersV2({A::DeletedResource("I1", VelmoraPluginResourceType_Instance), A::DeletedAttachment(file),
                             A::RemainingAncestor("SE1", VelmoraPluginResourceType_Series)}),
              answers);

    // The last instance of a patient takes the patient with it.
    Write([&] { EXPECT_EQ(0, Index().DeleteResource(answers, i3_)); });
    // I3 was the only instance under P2, so the deletion climbs through series and study up to the
    // patient. No remaining ancestor is answered, as none is left. The order of the four is not
    // fixed here, hence the sorting on both sides.
    EXPECT_EQ(Sorted({A::DeletedResource("I3", VelmoraPluginResourceType_Instance),
                      A::DeletedResource("SE2", VelmoraPluginResourceType_Series),
                      A::DeletedResource("S2", VelmoraPluginResourceType_Study),
                      A::DeletedResource("P2", VelmoraPluginResourceType_Patient)}),
              Sorted(answers));

    // I3 is already gone, so the second deletion fails; the transaction around it can still be
    // committed.
    Write([&] { EXPECT_EQ(VelmoraPluginErrorCode_UnknownResource, Index().DeleteResource(answers, i3_)); });
    EXPECT_EQ(HostAnswersV2(), answers);
  }


  TEST_P(AdapterV2Test, DatabaseVersionUpgradeAndTransactions)
  {
    uint32_t version = 0;
    EXPECT_EQ(0, Index().GetDatabaseVersion(version));
    EXPECT_EQ(6u, version);

    host_->ClearRecords();
    // The adapter refuses with a code and logs one error, which is compared whole together with
    // the absence of any other.
    EXPECT_EQ(VelmoraPluginErrorCode_NotImplemented, Index().UpgradeDatabase(7));
    EXPECT_EQ(std::vector<std::string>({"Upgrading database is not implemented by this plugin"}),
              host_->GetLogTexts(HostService_LogError));

    HostAnswersV2 answers;
    int64_t id = 0;

    // A rolled back transaction leaves nothing.
    ASSERT_EQ(0, Index().StartTransaction());
    // The identifier written here is of no further use after the rollback; the same variable is
    // filled again for "kept" below.
    EXPECT_EQ(0, Index().CreateResource(id, "gone", VelmoraPluginResourceType_Patient));
    EXPECT_EQ(0, Index().RollbackTransaction());
    EXPECT_EQ(0, Index().LookupResource(answers, "gone"));
    EXPECT_EQ(HostAnswersV2(), answers);

    // One transaction at a time on the one connection: a second start, and a
    // version read (which needs a transaction of its own), are refused and
    // leave the open transaction as it was.
    ASSERT_EQ(0, Index().StartTransaction());
    EXPECT_EQ(0, Index().CreateResource(id, "kept", VelmoraPluginResourceType_Patient));
    EXPECT_EQ(BAD_SEQUENCE, Index().StartTransaction());
    // Reset to 0, because the 6 read earlier would hide whether the refused call had written to
    // it.
    version = 0;
    EXPECT_EQ(BAD_SEQUENCE, Index().GetDatabaseVersion(version));
    EXPECT_EQ(0u, version);
    EXPECT_EQ(0, Index().CommitTransaction()) << Logs();

    EXPECT_EQ(0, Index().LookupResource(answers, "kept"));
    // The resource created before the two refused calls is there after the commit, which shows
    // that neither refusal ended or undid the open transaction.
    EXPECT_EQ(HostAnswersV2({A::Resource(id, VelmoraPluginResourceType_Patient)}), answers);

    // Nothing to end.
    EXPECT_EQ(BAD_SEQUENCE, Index().CommitTransaction());
    EXPECT_EQ(BAD_SEQUENCE, Index().RollbackTransaction());

    // The version can be read again once the transaction is over.
    EXPECT_EQ(0, Index().GetDatabaseVersion(version));
    EXPECT_EQ(6u, version);
  }


  // The host may reject an answer while the plug-in is still sending. The call must then stop at
  // once and return the host's code unchanged, rather than one of the adapter's own.
  TEST_P(AdapterV2Test, AnAnswerThatTheHostRefusesEndsTheCallWithTheHostsCode)
  {
    Store();
    Write([&]
    {
      for (int i = 0; i < 3; i++)
      {
        EXPECT_EQ(0, Index().LogChange(MakeChange(0, 1, VelmoraPluginResourceType_Patient, "P1", "20260101T000000")));
      }
    });

    // No other test in this suite expects this code, so seeing it returned points to the host's
    // refusal and nothing else.
    const int32_t refusal = VelmoraPluginErrorCode_InexistentItem;

    struct Row
    {
      const char* name;
      // Counted from 0, so it is also the number of answers accepted before the refusal. With
      // three changes logged, 3 lets all of them through and refuses the end answer, while 0
      // refuses the very first.
      size_t refusedFrom;     // the first answer that the host refuses
      std::function<int32_t(HostAnswersV2&)> call;
    };

    const std::vector<Row> rows = {
      {"second public id", 1, [&](HostAnswersV2& a) { return Index().GetAllPublicIds(a, VelmoraPluginResourceType_Instance); }},
      {"second change", 1, [&](HostAnswersV2& a) { return Index().GetChanges(a, 0, 10); }},
      {"end of the changes", 3, [&](HostAnswersV2& a) { return Index().GetChanges(a, 0, 10); }},
      {"only resource", 0, [&](HostAnswersV2& a) { return Index().LookupResource(a, "P1"); }},
      {"deleted resource", 0, [&](HostAnswersV2& a) { return Index().DeleteResource(a, i3_); }}
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);
      Index().RefuseAnswersFrom(row.refusedFrom, refusal);

      // Each row has its own transaction that is rolled back, so that the refused deletion leaves
      // I3 in place and no row depends on the one before.
      ASSERT_EQ(0, Index().StartTransaction());
      HostAnswersV2 answers;
      EXPECT_EQ(refusal, row.call(answers));
      // The refused answer is not recorded, and none may follow it: for the second public
      // identifier exactly one answer was kept.
      EXPECT_EQ(row.refusedFrom, answers.size());

      Index().RefuseAnswersFrom(0, 0);
      EXPECT_EQ(0, Index().RollbackTransaction());
    }

    // The connection serves on.
    HostAnswersV2 answers;
    EXPECT_EQ(0, Index().GetChanges(answers, 2, 10));
    // Of the three changes, only number 3 lies after 2, and the end answer makes two.
    EXPECT_EQ(2u, answers.size());
  }


  TEST_P(AdapterV2Test, NullPointersFromTheHostAreRefused)
  {
    Store();
    const DatabaseBackendTableV2& main = Index().GetBackendTable();
    const DatabaseExtensionsTableV2& extensions = Index().GetExtensionsTable();
    void* payload = Index().GetPayload();
    _VelmoraPluginDatabaseContext_t* handle = Index().GetHandle();

    // Valid targets for the pointers that a row does not test, so that its refusal can come from
    // nothing but the null one.
    uint64_t count = 0;
    int64_t id = 0;
    uint8_t flag = 0;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;

    // Each row breaks a single requirement of one entry: the payload, an output, a text or a
    // structure. Counted arrays belong here too: the rows for constraints and content tags
    // announce 1 element and pass a null array for it.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"payload of open", [&] { return main.open(nullptr); }},
      {"payload of a lookup", [&] { return main.lookupResource(handle, nullptr, "P1"); }},
      {"payload of a count", [&] { return main.getResourceCount(&count, nullptr, VelmoraPluginResourceType_Patient); }},
      {"attachment", [&] { return main.addAttachment(payload, i1_, nullptr); }},
      {"new identifier", [&] { return main.createResource(nullptr, payload, "P9", VelmoraPluginResourceType_Patient); }},
      {"public identifier", [&] { return main.createResource(&id, payload, nullptr, VelmoraPluginResourceType_Patient); }},
      {"count", [&] { return main.getResourceCount(nullptr, payload, VelmoraPluginResourceType_Patient); }},
      {"resource type", [&] { return main.getResourceType(nullptr, payload, p1_); }},
      {"compressed size", [&] { return main.getTotalCompressedSize(nullptr, payload); }},
      {"uncompressed size", [&] { return main.getTotalUncompressedSize(nullptr, payload); }},
      {"existing", [&] { return main.isExistingResource(nullptr, payload, p1_); }},
      {"protected", [&] { return main.isProtectedPatient(nullptr, payload, p1_); }},
      {"change", [&] { return main.logChange(payload, nullptr); }},
      {"exported resource", [&] { return main.logExportedResource(payload, nullptr); }},
      {"looked up public identifier", [&] { return main.lookupResource(handle, payload, nullptr); }},
      {"property value", [&] { return main.setGlobalProperty(payload, 1000, nullptr); }},
      {"main tag", [&] { return main.setMainDicomTag(payload, p1_, nullptr); }},
      {"identifier tag", [&] { return main.setIdentifierTag(payload, p1_, nullptr); }},
      {"metadata value", [&] { return main.setMetadata(payload, p1_, 1, nullptr); }},
      {"version", [&] { return extensions.getDatabaseVersion(nullptr, payload); }},
      {"identifier lookup tag", [&] { return extensions.lookupIdentifier3(handle, payload, VelmoraPluginResourceType_Patient, nullptr,
                                                                          VelmoraPluginIdentifierConstraint_Equal); }},
      {"range start", [&] { return extensions.lookupIdentifierRange(handle, payload, VelmoraPluginResourceType_Patient, 0x0010,
                                                                    0x0020, nullptr, "Z"); }},
      {"constraints", [&] { return extensions.lookupResources(handle, payload, 1, nullptr, VelmoraPluginResourceType_Patient,
                                                              0, 0); }},
      {"content tags", [&] { return extensions.setResourcesContent(payload, 1, nullptr, 0, nullptr, 0, nullptr); }},
      {"last change index", [&] { return extensions.getLastChangeIndex(nullptr, payload); }},
      {"found flag", [&] { return extensions.lookupResourceAndParent(handle, nullptr, &id, &level, payload, "P1"); }},
      {"found identifier", [&] { return extensions.lookupResourceAndParent(handle, &flag, nullptr, &level, payload, "P1"); }},
      {"found level", [&] { return extensions.lookupResourceAndParent(handle, &flag, &id, nullptr, payload, "P1"); }}
    };

    for (const auto& call : calls)
    {
      HostAnswersV2 answers;
      // CollectAnswers() runs the raw call and gathers what it sends, so a row fails also when an
      // answer slips out before the null pointer is noticed.
      EXPECT_EQ(NULL_POINTER, Index().CollectAnswers(answers, call.second)) << call.first;
      EXPECT_TRUE(answers.empty()) << call.first;
    }

    // Nothing was written, and the connection serves on.
    uint64_t patients = 0;
    EXPECT_EQ(0, Index().GetResourceCount(patients, VelmoraPluginResourceType_Patient));
    // Still P1 and P2: the creation of "P9" with no place for its identifier must be refused
    // before it stores anything.
    EXPECT_EQ(2u, patients);
  }


  // Outside a host transaction each statement runs in a transaction of its
  // own on the one connection: a refused call must leave none behind, or the
  // next call that starts one (a host transaction, the version read) fails.
  TEST_P(AdapterV2Test, ARefusedTextOutsideATransactionLeavesNoneOpen)
  {
    // No host transaction is open from here to the loop: Store() has committed its own.
    Store();
    const DatabaseBackendTableV2& main = Index().GetBackendTable();
    const DatabaseExtensionsTableV2& extensions = Index().GetExtensionsTable();
    void* payload = Index().GetPayload();
    _VelmoraPluginDatabaseContext_t* handle = Index().GetHandle();

    // The valid record is copied and one field at a time is set to null, so the pointer to the
    // structure is good and the fault sits one level deeper. An adapter that checks only its
    // arguments would miss it.
    const VelmoraPluginAttachment attachment = {"file-i1", 1, 1000, "hash", 1, 400, "zhash"};
    VelmoraPluginAttachment noUuid = attachment;
    noUuid.uuid = nullptr;
    VelmoraPluginAttachment noHash = attachment;
    noHash.compressedHash = nullptr;
    const VelmoraPluginChange noPublicId = {0, 1, VelmoraPluginResourceType_Patient, nullptr, "20260101T000000"};
    const VelmoraPluginChange noDate = {0, 1, VelmoraPluginResourceType_Patient, "P1", nullptr};
    const VelmoraPluginExportedResource noModality = {0, VelmoraPluginResourceType_Study, "S1", nullptr,
                                                      "20260101T000000", "patient", "1.2", "", ""};
    const VelmoraPluginDicomTag noValue = {0x0010, 0x0020, nullptr};
    uint8_t flag = 0;
    int64_t id = 0;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;

    // These calls need a text that is found null at different depths: as an argument of its own or
    // as a member of a change, attachment, export or tag.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"looked up public identifier", [&] { return main.lookupResource(handle, payload, nullptr); }},
      {"public identifier with parent", [&] { return extensions.lookupResourceAndParent(handle, &flag, &id, &level,
                                                                                         payload, nullptr); }},
      {"public identifier of a change", [&] { return main.logChange(payload, &noPublicId); }},
      {"date of a change", [&] { return main.logChange(payload, &noDate); }},
      {"uuid of an attachment", [&] { return main.addAttachment(payload, i1_, &noUuid); }},
      {"hash of an attachment", [&] { return main.addAttachment(payload, i1_, &noHash); }},
      {"modality of an export", [&] { return main.logExportedResource(payload, &noModality); }},
      {"value of a main tag", [&] { return main.setMainDicomTag(payload, p1_, &noValue); }},
      {"value of an identifier tag", [&] { return main.setIdentifierTag(payload, p1_, &noValue); }},
      {"value of a metadata", [&] { return main.setMetadata(payload, p1_, 1, nullptr); }},
      {"value of an identifier lookup", [&] { return extensions.lookupIdentifier3(handle, payload,
                                                                                   VelmoraPluginResourceType_Patient,
                                                                                   &noValue,
                                                                                   VelmoraPluginIdentifierConstraint_Equal); }}
    };

    for (const auto& call : calls)
    {
      SCOPED_TRACE(call.first);
      // Limits the log check below to this call: the refusal shows in the code and must not log an
      // error.
      host_->ClearRecords();
      HostAnswersV2 answers;
      EXPECT_EQ(NULL_POINTER, Index().CollectAnswers(answers, call.second));
      EXPECT_TRUE(answers.empty());
      EXPECT_EQ(std::vector<std::string>(), host_->GetLogTexts(HostService_LogError));

      // The start is the probe: it would give BAD_SEQUENCE if the refused call had left a
      // transaction open. The rollback then clears the connection again.
      EXPECT_EQ(0, Index().StartTransaction()) << Logs();
      EXPECT_EQ(0, Index().RollbackTransaction());

      // The call is repeated because the probe above ended with a rollback, which would have
      // removed any leftover. The version read thus gets its own chance to trip over one.
      EXPECT_EQ(NULL_POINTER, Index().CollectAnswers(answers, call.second));
      uint32_t version = 0;
      EXPECT_EQ(0, Index().GetDatabaseVersion(version)) << Logs();
      EXPECT_EQ(6u, version);
    }

    // Nothing was written.
    HostAnswersV2 answers;
    // Reads back the places where the refused writes would have landed: attachments, main tags,
    // changes and exports.
    EXPECT_EQ(0, Index().ListAvailableAttachments(answers, i1_));
    EXPECT_EQ(HostAnswersV2(), answers);
    EXPECT_EQ(0, Index().GetMainDicomTags(answers, p1_));
    EXPECT_EQ(HostAnswersV2(), answers);
    EXPECT_EQ(0, Index().GetChanges(answers, 0, 10));
    EXPECT_EQ(HostAnswersV2({A::EndOfChanges()}), answers);
    EXPECT_EQ(0, Index().GetExportedResources(answers, 0, 10));
    EXPECT_EQ(HostAnswersV2({A::EndOfExportedResources()}), answers);
  }


  // A statement that the database refuses inside a host transaction ends
  // that transaction (rolled back); the adapter must then see the
  // connection free.
  TEST_P(AdapterV2Test, ATransactionEndedByARefusedStatementFreesTheConnection)
  {
    Store();

    // The four things a host may do next after the failed statement. The first two need a free
    // connection and must succeed; a commit or rollback finds nothing to end and is told so.
    const std::vector<std::pair<const char*, std::function<void()>>> nextCalls = {
      {"a new transaction", [&]
      {
        EXPECT_EQ(0, Index().StartTransaction()) << Logs();
        EXPECT_EQ(0, Index().SetGlobalProperty(4000, "kept"));
        EXPECT_EQ(0, Index().CommitTransaction()) << Logs();
      }},
      {"the version", [&]
      {
        uint32_t version = 0;
        EXPECT_EQ(0, Index().GetDatabaseVersion(version)) << Logs();
        EXPECT_EQ(6u, version);
      }},
      {"a commit", [&] { EXPECT_EQ(BAD_SEQUENCE, Index().CommitTransaction()); }},
      {"a rollback", [&] { EXPECT_EQ(BAD_SEQUENCE, Index().RollbackTransaction()); }}
    };

    for (const auto& next : nextCalls)
    {
      SCOPED_TRACE(next.first);
      ASSERT_EQ(0, Index().StartTransaction()) << Logs();
      // Written before the failure, so that its absence later proves that the whole transaction
      // was undone, not just the failing statement.
      EXPECT_EQ(0, Index().SetGlobalProperty(4001, "rolled back"));
      EXPECT_EQ(0, Index().SetMainDicomTag(p1_, HostDicomTag{0x0010, 0x0010, "DOE"}));
      // The same tag on the same patient a second time is what the database refuses. The failure
      // therefore comes from the database itself, past the adapter's own checks.
      EXPECT_EQ(VelmoraPluginErrorCode_Database, Index().SetMainDicomTag(p1_, HostDicomTag{0x0010, 0x0010, "DOE"}));

      next.second();

      // Whatever came next, no transaction is left open.
      EXPECT_EQ(0, Index().StartTransaction()) << Logs();
      EXPECT_EQ(0, Index().RollbackTransaction());

      HostAnswersV2 answers;
      EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 4001));
      EXPECT_EQ(HostAnswersV2(), answers);
      // The first tag write has to be gone too. The next round depends on it: with the tag still
      // stored, its first SetMainDicomTag() would already fail.
      EXPECT_EQ(0, Index().GetMainDicomTags(answers, p1_));
      EXPECT_EQ(HostAnswersV2(), answers);
    }

    HostAnswersV2 answers;
    // The transaction that follows a failed one is a real one: what it wrote before its commit is
    // kept.
    EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 4000));
    EXPECT_EQ(HostAnswersV2({A::String("kept")}), answers);
  }


  TEST_P(AdapterV2Test, AnswersCarryTheRegisteredHandleWhateverTheHostPasses)
  {
    Store();
    // Only the address of this variable matters: it is a pointer that differs from the registered
    // handle and does not lead to a context.
    char other = 0;
    Index().SetCallerHandle(reinterpret_cast<_VelmoraPluginDatabaseContext_t*>(&other));

    HostAnswersV2 answers;
    EXPECT_EQ(0, Index().GetAllPublicIds(answers, VelmoraPluginResourceType_Patient));
    EXPECT_EQ(2u, answers.size());
    EXPECT_EQ(0, Index().LookupResource(answers, "P1"));
    EXPECT_EQ(1u, answers.size());

    Index().SetCallerHandle(nullptr);
    EXPECT_EQ(0, Index().GetChildrenPublicId(answers, p1_));
    EXPECT_EQ(HostAnswersV2({A::String("S1")}), answers);
    // TearDown checks that no answer carried another handle.
  }


  TEST_P(AdapterV2Test, AFailureThatIsNoVelmoraExceptionGives31)
  {
    // The last change index is stored as text; a text that is no number makes
    // the back-end fail with a conversion error.
    Write([&] { EXPECT_EQ(0, Index().SetGlobalProperty(10, "not a number")); });

    host_->ClearRecords();
    int64_t index = 0;
    // GetLastChangeIndex() reads property 10, which the write above has spoilt. The conversion
    // error must be caught within the adapter and turned into this code, since an exception must
    // not cross the C interface to the host.
    EXPECT_EQ(VelmoraPluginErrorCode_DatabasePlugin, Index().GetLastChangeIndex(index));
    EXPECT_EQ(std::vector<std::string>({"Native exception"}), host_->GetLogTexts(HostService_LogError));

    // The mutex was released.
    HostAnswersV2 answers;
    // Property 10 can still be read as plain text; the failure lay in its conversion, not in its
    // storage. A lock left held by the failed call would block this one.
    EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 10));
    EXPECT_EQ(HostAnswersV2({A::String("not a number")}), answers);
  }


  // The expected lists are first read on one thread, then sixteen threads repeat the same reads at
  // once. An answer delivered to the wrong caller, lost or sent twice makes a list differ.
  TEST_P(AdapterV2Test, SixteenHostThreadsEachReceiveTheirOwnAnswersWhole)
  {
    Store();
    Write([&]
    {
      EXPECT_EQ(0, Index().SetMainDicomTag(i1_, HostDicomTag{0x0008, 0x0018, "1.2.3.4"}));
      EXPECT_EQ(0, Index().SetMainDicomTag(i1_, HostDicomTag{0x0020, 0x0013, "1"}));
      for (int i = 0; i < 5; i++)
      {
        EXPECT_EQ(0, Index().LogChange(MakeChange(0, i, VelmoraPluginResourceType_Instance, "I1", "20260101T000000")));
      }
    });

    HostAnswersV2 ids, changes, tags;
    ASSERT_EQ(0, Index().GetAllPublicIds(ids, VelmoraPluginResourceType_Instance));
    ASSERT_EQ(0, Index().GetChanges(changes, 0, 100));
    ASSERT_EQ(0, Index().GetMainDicomTags(tags, i1_));
    // Five logged changes and the end answer.
    ASSERT_EQ(6u, changes.size());
    // The lists without a defined order are sorted once here and again in each thread. The changes
    // are compared as they arrive, because their order is part of the contract.
    ids = Sorted(ids);
    tags = Sorted(tags);

    const int THREADS = 16;
    const int ROUNDS = 25;
    // The threads only count, and the assertions follow after the joins, so 16 * 25 = 400 calls
    // end in two numbers rather than a flood of messages.
    std::atomic<int> mismatches(0);
    std::atomic<int> failures(0);

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
    {
      // The thread number is captured by value, as the loop changes it while the threads run. The
      // rest is captured by reference, which holds because all threads are joined before those
      // variables go out of scope.
      threads.emplace_back([&, t]
      {
        for (int round = 0; round < ROUNDS; round++)
        {
          HostAnswersV2 answers;
          // Mixes the calls: in any one round neighbouring threads make different ones, and each
          // thread passes through all four. Over the whole run each kind is made 400 / 4 = 100
          // times.
          switch ((t + round) % 4)
          {
            case 0:
              // The comparison adds 0 or 1, so an error and a wrong list are counted apart.
              failures += (Index().GetAllPublicIds(answers, VelmoraPluginResourceType_Instance) != 0);
              mismatches += (Sorted(answers) != ids);
              break;
            case 1:
              failures += (Index().GetChanges(answers, 0, 100) != 0);
              mismatches += (answers != changes);
              break;
            case 2:
              failures += (Index().GetMainDicomTags(answers, i1_) != 0);
              mismatches += (Sorted(answers) != tags);
              break;
            default:
              failures += (Index().LookupResource(answers, "I2") != 0);
              mismatches += (answers != HostAnswersV2({A::Resource(i2_, VelmoraPluginResourceType_Instance)}));
              break;
          }
        }
      });
    }

    for (std::thread& thread : threads)
    {
      thread.join();
    }

    EXPECT_EQ(0, failures.load()) << Logs();
    EXPECT_EQ(0, mismatches.load());
  }


  // The one connection holds one transaction, whichever thread started it. The test shows that a
  // refused start does not disturb the owner, and that a refusal is reason enough to try again
  // later.
  TEST_P(AdapterV2Test, OverlappingTransactionsFromOtherThreadsAreRefusedWithoutHarm)
  {
    Store();
    const int THREADS = 16;

    // Phase 1: one transaction is open; every other thread's start is refused,
    // and their reads go on meanwhile.
    ASSERT_EQ(0, Index().StartTransaction());
    // Written by this thread while the transaction is open; its survival after the commit shows
    // that the refused starts did no damage.
    ASSERT_EQ(0, Index().SetGlobalProperty(2000, "written inside"));

    std::atomic<int> unexpected(0);
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < THREADS; t++)
      {
        threads.emplace_back([&]
        {
          // Anything but the refusal counts as unexpected, a success included: that would mean two
          // transactions on one connection.
          unexpected += (Index().StartTransaction() != BAD_SEQUENCE);
          HostAnswersV2 answers;
          unexpected += (Index().LookupResource(answers, "P2") != 0 || answers.size() != 1);
        });
      }
      for (std::thread& thread : threads)
      {
        thread.join();
      }
    }
    EXPECT_EQ(0, unexpected.load());

    // The threads have been joined by now, so the transaction stayed open during all of their
    // attempts.
    ASSERT_EQ(0, Index().CommitTransaction()) << Logs();
    HostAnswersV2 answers;
    EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 2000));
    EXPECT_EQ(HostAnswersV2({A::String("written inside")}), answers);

    // Phase 2: threads that wait their turn (a refused start is tried again)
    // each get a transaction of their own, and every write is kept.
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < THREADS; t++)
      {
        threads.emplace_back([&, t]
        {
          // Declared outside the condition so that the last code outlives the loop. BAD_SEQUENCE
          // means that another thread has its turn; any other code ends the waiting and, unless it
          // is 0, is counted as unexpected instead of being retried forever.
          int32_t code;
          while ((code = Index().StartTransaction()) == BAD_SEQUENCE)
          {
            std::this_thread::yield();
          }
          unexpected += (code != 0);
          // Each thread writes a property of its own, 3000 to 3015, so that no write can hide the
          // loss of another.
          unexpected += (Index().SetGlobalProperty(3000 + t, "thread " + std::to_string(t)) != 0);
          unexpected += (Index().CommitTransaction() != 0);
        });
      }
      for (std::thread& thread : threads)
      {
        thread.join();
      }
    }
    EXPECT_EQ(0, unexpected.load()) << Logs();

    for (int t = 0; t < THREADS; t++)
    {
      EXPECT_EQ(0, Index().LookupGlobalProperty(answers, 3000 + t));
      EXPECT_EQ(HostAnswersV2({A::String("thread " + std::to_string(t))}), answers);
    }
  }

  // Creates one instance of every test above per kind of database; the name generator makes the
  // kind readable in the test's name.
  INSTANTIATE_TEST_SUITE_P(Databases, AdapterV2Test, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());


  // ---------------------------------------------------------------------------
  // Registration, on SQLite: no other database changes what is registered.

  class AdapterV2RegistrationTest : public ::testing::Test
  {
  protected:
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<StandInHost> host_;

    // Stops short of Initialize(), because the tests first set the host version or replace a
    // service, both of which must be done before the plug-in registers.
    void SetUp() override
    {
      database_.reset(new ScratchDatabase(DatabaseKind::SQLite));
      host_.reset(new StandInHost(ODBC_INDEX_PLUGIN_PATH));
      host_->SetConfiguration(MakeConfiguration(database_->GetConnectionString()));
    }

    void TearDown() override
    {
      host_.reset();
      database_.reset();
    }
  };


  TEST_F(AdapterV2RegistrationTest, OlderHostsGetBothTablesWithTheirNullEntries)
  {
    for (const char* version : {"1.9.1", "0.9.5", "1.4.0"})
    {
      SCOPED_TRACE(version);
      // Registration happens during Initialize(), so each version needs a host that has not been
      // through it. The pair that googletest created for the test is replaced in the first round
      // as well.
      TearDown();
      SetUp();
      host_->SetHostVersion(version);
      ASSERT_EQ(0, host_->Initialize()) << host_->GetAllLogText();

      EXPECT_FALSE(host_->HasDatabaseV3());
      ASSERT_TRUE(host_->HasDatabaseV2());
      StandInDatabaseV2& index = host_->GetDatabaseV2();

      // The positions of the entries left null in each table. The lists are compared whole, so an
      // entry that goes missing fails the test and so does one that is newly filled; a host tests
      // for null before it calls an optional entry.
      EXPECT_EQ(std::vector<size_t>({29, 30}), index.GetMissingBackendEntries());
      EXPECT_EQ(std::vector<size_t>({8}), index.GetMissingExtensions());
      EXPECT_EQ(120u, index.GetExtensionsSize());
      EXPECT_NE(nullptr, index.GetPayload());

      const std::vector<std::string> warnings = host_->GetLogTexts(HostService_LogWarning);
      // Exactly one warning of this text is required, but other warnings may be present.
      EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(),
                              "Performance warning: Your version of the Velmora core or SDK doesn't support multiple "
                              "readers/writers"));

      // Nothing is served before the host opens the database, and nothing is logged.
      host_->ClearRecords();
      // Registered is not yet open: the tables can be called now, but they refuse until Open() has
      // made the connection.
      EXPECT_EQ(BAD_SEQUENCE, index.StartTransaction());
      EXPECT_TRUE(host_->GetLogLines().empty()) << host_->GetAllLogText();

      EXPECT_EQ(0, index.Open()) << host_->GetAllLogText();
      EXPECT_EQ(0, index.StartTransaction());
      EXPECT_EQ(0, index.CommitTransaction());
    }
  }


  TEST_F(AdapterV2RegistrationTest, AnOpenThatFailsKeepsNoConnection)
  {
    host_->SetHostVersion(OLDER_HOST);
    ASSERT_EQ(0, host_->Initialize()) << host_->GetAllLogText();
    StandInDatabaseV2& index = host_->GetDatabaseV2();

    // A host that expects another schema version is refused at every open,
    // not told that a connection is already open.
    host_->SetExpectedSchemaVersion(7);
    // The exact code is left open. It must be neither success nor BAD_SEQUENCE, which a second
    // open gives when a connection is already held.
    const int32_t refused = index.Open();
    EXPECT_NE(0, refused);
    EXPECT_NE(BAD_SEQUENCE, refused);
    // Repeating the open is the proof that the first failure dropped its connection: otherwise the
    // code would change to BAD_SEQUENCE here.
    EXPECT_EQ(refused, index.Open());
    EXPECT_EQ(BAD_SEQUENCE, index.StartTransaction());

    host_->SetExpectedSchemaVersion(6);
    // The same registration serves once the expected version agrees with the index, without a new
    // start-up.
    EXPECT_EQ(0, index.Open()) << host_->GetAllLogText();
  }


  TEST_F(AdapterV2RegistrationTest, ARefusedRegistrationFailsStartUpWithItsMessage)
  {
    struct Refusal
    {
      const char* name;
      StandInHost::ServiceHandler handler;
    };

    // A registration can fail in two ways: the host returns an error, or it returns 0 without
    // filling in a handle. The second must be caught as well, since all later answers need that
    // handle.
    const Refusal refusals[] = {
      {"a non-zero result", [](const void*) { return 5; }},
      {"no handle", [](const void*) { return 0; }}
    };

    for (const Refusal& refusal : refusals)
    {
      SCOPED_TRACE(refusal.name);
      TearDown();
      SetUp();
      host_->SetHostVersion(OLDER_HOST);
      host_->SetServiceHandler(HostService_RegisterDatabaseBackendV2, refusal.handler);

      // Start-up fails with -1 in both cases; the host's own 5 is not passed on. The log then has
      // to carry the reason.
      EXPECT_EQ(-1, host_->Initialize());
      EXPECT_FALSE(host_->HasDatabaseV2());
      EXPECT_NE(std::string::npos, host_->GetAllLogText().find("Unable to register the database backend"))
        << host_->GetAllLogText();
    }
  }
}
