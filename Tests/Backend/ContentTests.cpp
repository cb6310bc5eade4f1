/*
 * Checks what the backend stores against a resource: attachments, metadata, tags, and the bulk
 * call that writes tags and metadata together. Each test starts from one patient, study and series
 * with two instances, writes through the backend inside InTransaction, then reads back through the
 * backend or with plain SQL over the independent connection. That second connection sees what was
 * committed, not what the backend believes it wrote. The second instance mostly serves as a
 * bystander whose rows must survive changes to the first. Output arguments are often filled with
 * stale values beforehand, to tell a call that overwrites them from one that leaves them alone.
 */
#include "Tests/Backend/BackendTest.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  class ContentTest : public BackendTest
  {
  protected:
    // Identifiers stay at -1 until SetUp has stored the hierarchy.
    int64_t patient_ = -1;
    int64_t study_ = -1;
    int64_t series_ = -1;
    int64_t instance_ = -1;
    int64_t otherInstance_ = -1;

    virtual void SetUp() override
    {
      BackendTest::SetUp();
      // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
      // tested here before the manager is used.
      if (!IsSkipped() && !HasFatalFailure())
      {
        InTransaction([&] {
          StoreInstance("P", "S", "SE", "I");
          // Shares the patient, study and series of the first call, so only the instance J is
          // added.
          StoreInstance("P", "S", "SE", "J");
        });
        patient_ = Id("P");
        study_ = Id("S");
        series_ = Id("SE");
        instance_ = Id("I");
        otherInstance_ = Id("J");
      }
    }

    // The backend promises no order for tags, so both sides of a comparison are sorted. The vector
    // is taken by value, which leaves the recorded output as it was.
    static std::vector<RecordedTag> Sorted(std::vector<RecordedTag> tags)
    {
      std::sort(tags.begin(), tags.end());
      return tags;
    }
  };

  TEST_P(ContentTest, AttachmentsAnswerWhatWasStored)
  {
    // The sizes are chosen to expose narrow columns or bindings: 5000000000 does not fit in 32
    // bits (it would wrap to 705032704), and 3000000000 exceeds a signed 32-bit integer.
    const VelmoraPluginAttachment dicom = {"uuid-dicom", 1, 5000000000ull, "hash-u", 2, 3000000000ull, "hash-c"};
    const VelmoraPluginAttachment json = {"uuid-json", 2, 10, "hash-ju", 1, 10, "hash-jc"};

    InTransaction([&] {
      backend_->AddAttachment(*manager_, instance_, dicom, 12);
      backend_->AddAttachment(*manager_, instance_, json, 0);
    });

    RecordingOutput output;
    int64_t revision = -1;
    EXPECT_TRUE(backend_->LookupAttachment(output, revision, *manager_, instance_, 1));
    EXPECT_EQ(12, revision);
    ASSERT_EQ(1u, output.attachments.size());
    EXPECT_EQ((RecordedAttachment{"uuid-dicom", 1, 5000000000ull, "hash-u", 2, 3000000000ull, "hash-c"}),
              output.attachments[0]);

    // The stale 77 must vanish: the call replaces the list instead of appending to it. The second
    // call below likewise has to empty it.
    std::list<int32_t> kinds = {77};
    backend_->ListAvailableAttachments(kinds, *manager_, instance_);
    EXPECT_EQ(std::set<int32_t>({1, 2}), std::set<int32_t>(kinds.begin(), kinds.end()));
    backend_->ListAvailableAttachments(kinds, *manager_, otherInstance_);
    EXPECT_TRUE(kinds.empty());

    // A missing attachment answers nothing and leaves the revision alone.
    output.Clear();
    revision = 55;
    // First a kind that this instance lacks, then a kind that exists, but on the other instance:
    // the lookup has to match both resource and kind.
    EXPECT_FALSE(backend_->LookupAttachment(output, revision, *manager_, instance_, 3));
    EXPECT_FALSE(backend_->LookupAttachment(output, revision, *manager_, otherInstance_, 1));
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(55, revision);

    // A row without revision reads as revision 0.
    database_->Execute("INSERT INTO AttachedFiles VALUES(" + std::to_string(otherInstance_) +
                       ", 1, 'uuid-old', 1, 2, 1, 'a', 'b', NULL)");
    // The revision still holds 55 here, so reading 0 shows that the call wrote it.
    EXPECT_TRUE(backend_->LookupAttachment(output, revision, *manager_, otherInstance_, 1));
    EXPECT_EQ(0, revision);

    // The same kind twice breaks the key; the failure drops the transaction.
    {
      // An explicit transaction is used instead of InTransaction, which would commit after the
      // body: this one is destroyed without a commit, so it is rolled back.
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      EXPECT_THROW(backend_->AddAttachment(*manager_, instance_, json, 0), Velmora::VelmoraException);
    }
    // The two files of the first instance plus the row inserted by hand; the refused duplicate
    // added none.
    EXPECT_EQ(3, QueryInteger("SELECT COUNT(*) FROM AttachedFiles"));
  }

  TEST_P(ContentTest, AttachmentWithANullTextIsRefused)
  {
    // Each case sets one of the three text fields to null and keeps the other two valid, so every
    // field's own check is reached.
    const VelmoraPluginAttachment cases[] = {
      {nullptr, 1, 1, "h", 1, 1, "h"},
      {"u", 1, 1, nullptr, 1, 1, "h"},
      {"u", 1, 1, "h", 1, 1, nullptr}
    };

    for (const VelmoraPluginAttachment& attachment : cases)
    {
      InTransaction([&] {
        // The macro catches the exception inside the body, so the transaction still commits. The
        // zero count at the end therefore shows that nothing was written, not that a rollback
        // removed it.
        EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                             backend_->AddAttachment(*manager_, instance_, attachment, 0));
      });
    }
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM AttachedFiles"));
  }

  TEST_P(ContentTest, DeletingAnAttachmentSignalsItsEveryField)
  {
    const VelmoraPluginAttachment dicom = {"uuid-dicom", 1, 5000000000ull, "hash-u", 2, 3000000000ull, "hash-c"};
    InTransaction([&] { backend_->AddAttachment(*manager_, instance_, dicom, 1); });

    RecordingOutput output;
    // Deleting a kind that the instance does not have is no error and signals nothing.
    InTransaction([&] { backend_->DeleteAttachment(output, *manager_, instance_, 2); });
    EXPECT_TRUE(output.calls.empty());

    InTransaction([&] { backend_->DeleteAttachment(output, *manager_, instance_, 1); });
    // The signal carries the complete record, which the host can no longer look up once the row is
    // gone.
    EXPECT_EQ(std::vector<RecordedAttachment>({{"uuid-dicom", 1, 5000000000ull, "hash-u", 2, 3000000000ull, "hash-c"}}),
              output.deletedAttachments);
    EXPECT_TRUE(output.deletedResources.empty());
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM AttachedFiles"));
    // Both instances remain: removing the last file of a resource does not remove the resource.
    EXPECT_EQ(2, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=3"));
  }

  TEST_P(ContentTest, MetadataKeepsOneValuePerType)
  {
    InTransaction([&] {
      backend_->SetMetadata(*manager_, instance_, 1, "first", 1);
      // Same resource and type as the line above: value and revision are both replaced, and the
      // row count below stays at 1.
      backend_->SetMetadata(*manager_, instance_, 1, "second", 2);
      backend_->SetMetadata(*manager_, instance_, 5, "other", 0);
      backend_->SetMetadata(*manager_, otherInstance_, 1, "of J", 4);
    });

    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM Metadata WHERE type=1 AND id=" + std::to_string(instance_)));

    std::string value;
    int64_t revision = -1;
    EXPECT_TRUE(backend_->LookupMetadata(value, revision, *manager_, instance_, 1));
    EXPECT_EQ("second", value);
    EXPECT_EQ(2, revision);

    // A failed lookup must leave both outputs as they were, hence the recognisable values.
    value = "untouched";
    revision = 77;
    EXPECT_FALSE(backend_->LookupMetadata(value, revision, *manager_, instance_, 9));
    EXPECT_EQ("untouched", value);
    EXPECT_EQ(77, revision);

    std::list<int32_t> types;
    backend_->ListAvailableMetadata(types, *manager_, instance_);
    EXPECT_EQ(std::set<int32_t>({1, 5}), std::set<int32_t>(types.begin(), types.end()));

    // The stale key 99 must be gone afterwards, as the map is replaced and not merged. The
    // patient, which has no metadata yet, then empties it.
    std::map<int32_t, std::string> all = {{99, "stale"}};
    backend_->GetAllMetadata(all, *manager_, instance_);
    EXPECT_EQ((std::map<int32_t, std::string>{{1, "second"}, {5, "other"}}), all);
    backend_->GetAllMetadata(all, *manager_, patient_);
    EXPECT_TRUE(all.empty());

    std::list<std::string> children = {"stale"};
    backend_->GetChildrenMetadata(children, *manager_, series_, 1);
    EXPECT_EQ(std::set<std::string>({"second", "of J"}), std::set<std::string>(children.begin(), children.end()));
    backend_->GetChildrenMetadata(children, *manager_, instance_, 1);
    EXPECT_TRUE(children.empty());

    InTransaction([&] {
      backend_->DeleteMetadata(*manager_, instance_, 1);
      backend_->DeleteMetadata(*manager_, instance_, 1);  // already gone: no error
    });
    EXPECT_FALSE(backend_->LookupMetadata(value, revision, *manager_, instance_, 1));
    // The deletion is limited to its own resource: J keeps its value of the same type. This also
    // leaves 4 in `revision`, so the 0 expected below cannot be a leftover.
    EXPECT_TRUE(backend_->LookupMetadata(value, revision, *manager_, otherInstance_, 1));

    // A row without revision reads as revision 0.
    database_->Execute("INSERT INTO Metadata VALUES(" + std::to_string(patient_) + ", 3, 'old', NULL)");
    EXPECT_TRUE(backend_->LookupMetadata(value, revision, *manager_, patient_, 3));
    EXPECT_EQ("old", value);
    EXPECT_EQ(0, revision);

    InTransaction([&] {
      // The error is caught inside the body and the transaction commits, so the lookup that
      // follows proves that no row was written.
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend_->SetMetadata(*manager_, instance_, 8, nullptr, 0));
    });
    EXPECT_FALSE(backend_->LookupMetadata(value, revision, *manager_, instance_, 8));
  }

  TEST_P(ContentTest, TagsKeepTheirTextExactly)
  {
    // Quotes, a semicolon, a comment marker, something shaped like a named parameter, a backslash
    // and LIKE wildcards: the text only survives if it is bound as a value and never parsed as
    // part of the statement.
    const std::string tricky = "O'Brien; \"Dr\" -- ${id} \\ 100% _x_";
    // Multi-byte characters from several scripts, which a conversion through a single-byte code
    // page would damage.
    const std::string international = "Ψυχή 山田^太郎 Ünïcödé";

    InTransaction([&] {
      backend_->SetMainDicomTag(*manager_, instance_, 0x0010, 0x0010, tricky.c_str());
      // Group 65534 and element 57344 are above 32767, so a signed 16-bit column or binding would
      // not hold them.
      backend_->SetMainDicomTag(*manager_, instance_, 0xfffe, 0xe000, international.c_str());
      backend_->SetIdentifierTag(*manager_, instance_, 0x0008, 0x0018, "1.2.3");
      backend_->SetMainDicomTag(*manager_, otherInstance_, 0x0010, 0x0010, "other");
      backend_->SetIdentifierTag(*manager_, otherInstance_, 0x0008, 0x0018, "4.5.6");
    });

    RecordingOutput output;
    backend_->GetMainDicomTags(output, *manager_, instance_);
    // The identifier tag stored above is not among them: this call answers main tags only.
    EXPECT_EQ(Sorted({{0x0010, 0x0010, tricky}, {0xfffe, 0xe000, international}}), Sorted(output.tags));

    InTransaction([&] { backend_->ClearMainDicomTags(*manager_, instance_); });

    output.Clear();
    backend_->GetMainDicomTags(output, *manager_, instance_);
    EXPECT_TRUE(output.tags.empty());
    // Despite its name, ClearMainDicomTags also removes the identifier tags of the resource. The
    // next two counts show that the other instance keeps both kinds.
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM DicomIdentifiers WHERE id=" + std::to_string(instance_)));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM DicomIdentifiers WHERE id=" + std::to_string(otherInstance_)));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM MainDicomTags WHERE id=" + std::to_string(otherInstance_)));

    InTransaction([&] {
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->SetMainDicomTag(*manager_, instance_, 1, 2, nullptr));
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->SetIdentifierTag(*manager_, instance_, 1, 2, nullptr));
    });
  }

  TEST_P(ContentTest, BulkContentWritesTagsAndReplacesMetadata)
  {
    // An older row for the bulk call to replace, with a revision other than the 0 that bulk rows
    // receive.
    InTransaction([&] { backend_->SetMetadata(*manager_, instance_, 1, "to be replaced", 9); });

    const std::string quoted = "it's; \"quoted\"";
    // One call may mix resources of different levels, as each row names its own. The tag
    // (0008,0018) also appears among the main tags below: the two tables are separate, so this is
    // no duplicate.
    const VelmoraPluginResourcesContentTags identifiers[] = {
      {instance_, 0x0008, 0x0018, "1.2.840.1"},
      {series_, 0x0020, 0x000e, "1.2.840.2"}
    };
    const VelmoraPluginResourcesContentTags mainTags[] = {
      {instance_, 0x0008, 0x0018, "1.2.840.1"},
      {instance_, 0x0020, 0x0013, quoted.c_str()},
      {patient_, 0x0010, 0x0010, "Ψυχή"}
    };
    const VelmoraPluginResourcesContentMetadata metadata[] = {
      {instance_, 1, "replaced"},
      {instance_, 2, "new"},
      {study_, 1, "of the study"}
    };

    InTransaction([&] {
      // Each count comes right before its array: two identifier tags, three main tags, three
      // metadata values.
      backend_->SetResourcesContent(*manager_, 2, identifiers, 3, mainTags, 3, metadata);
    });

    RecordingOutput output;
    backend_->GetMainDicomTags(output, *manager_, instance_);
    EXPECT_EQ(Sorted({{0x0008, 0x0018, "1.2.840.1"}, {0x0020, 0x0013, quoted}}), Sorted(output.tags));

    output.Clear();
    backend_->GetMainDicomTags(output, *manager_, patient_);
    EXPECT_EQ(std::vector<RecordedTag>({{0x0010, 0x0010, "Ψυχή"}}), output.tags);

    // The columns hold plain integers: 32 is 0x0020 and 14 is 0x000e.
    EXPECT_EQ("1.2.840.2", QueryValue("SELECT value FROM DicomIdentifiers WHERE tagGroup=32 AND tagElement=14 AND id=" +
                                      std::to_string(series_)));

    std::map<int32_t, std::string> all;
    backend_->GetAllMetadata(all, *manager_, instance_);
    EXPECT_EQ((std::map<int32_t, std::string>{{1, "replaced"}, {2, "new"}}), all);

    std::string value;
    int64_t revision = -1;
    EXPECT_TRUE(backend_->LookupMetadata(value, revision, *manager_, study_, 1));
    EXPECT_EQ("of the study", value);
    EXPECT_EQ(0, revision);  // bulk rows carry revision 0

    // Nothing to write: no statement, no error.
    InTransaction([&] { backend_->SetResourcesContent(*manager_, 0, nullptr, 0, nullptr, 0, nullptr); });
  }

  TEST_P(ContentTest, BulkContentWithANullValueWritesNothing)
  {
    const VelmoraPluginResourcesContentTags tags[] = {
      {instance_, 0x0008, 0x0018, "1.2.3"}
    };
    // The null sits in the last row of the last array, after rows that are valid. An
    // implementation that checked each row only when writing it would already have stored the
    // earlier ones.
    const VelmoraPluginResourcesContentMetadata metadata[] = {
      {instance_, 1, "ok"},
      {instance_, 2, nullptr}
    };

    InTransaction([&] {
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->SetResourcesContent(*manager_, 1, tags, 1, tags, 2, metadata));
      // A count of 1 with a null array is refused too; a null array is only accepted together with
      // a count of 0.
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->SetResourcesContent(*manager_, 1, nullptr, 0, nullptr, 0, nullptr));
    });

    // Both errors were caught inside the body, so the transaction committed. Empty tables mean
    // that the arguments were checked before the first write.
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM DicomIdentifiers"));
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM MainDicomTags"));
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM Metadata"));
  }

  // Outside a transaction of the host's (the older interface allows it) each
  // statement would commit on its own: a call whose later statement fails
  // must leave what was there before, and nothing of its own.
  TEST_P(ContentTest, BulkContentOutsideATransactionIsAllOrNothing)
  {
    InTransaction([&] { backend_->SetMetadata(*manager_, instance_, 1, "kept", 9); });

    const VelmoraPluginResourcesContentTags identifier[] = {{instance_, 0x0008, 0x0018, "1.2.3"}};
    // The same tag of the same resource twice breaks the table's key, so the statement fails in
    // the database and not in the argument checks.
    const VelmoraPluginResourcesContentTags twice[] = {
      {instance_, 0x0020, 0x0013, "1"},
      {instance_, 0x0020, 0x0013, "2"}
    };
    // Type 1 already holds "kept", so the call has to displace that value before the duplicate
    // makes it fail.
    const VelmoraPluginResourcesContentMetadata metadataTwice[] = {
      {instance_, 1, "replaced"},
      {instance_, 1, "again"}
    };

    // The counts given to the bulk call; a count of 0 leaves the matching array unused, so one set
    // of arrays serves all the cases.
    struct Row
    {
      const char* name;
      uint32_t identifiers;
      uint32_t mainTags;
      uint32_t metadata;
    };

    const Row rows[] = {
      {"an identifier tag, then a main tag twice", 1, 2, 0},
      {"an identifier tag, then a metadata type twice", 1, 0, 2},
      {"a metadata type twice: its older value stays", 0, 0, 2},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);
      // Called without InTransaction on purpose. In the first case the identifier tag is valid and
      // only the main tags clash, yet the identifier must not remain either.
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseEngine,
                           backend_->SetResourcesContent(*manager_, row.identifiers, identifier, row.mainTags, twice,
                                                         row.metadata, metadataTwice));

      EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM DicomIdentifiers"));
      EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM MainDicomTags"));
      // Holds in the metadata cases only if the displaced value is restored. Since every case ends
      // in the starting state, the next one can reuse it.
      EXPECT_EQ((std::vector<std::string>{"kept"}), QueryColumn("SELECT value FROM Metadata"));

      // No transaction was left open.
      InTransaction([&] {});
    }
  }

  // Runs each test once per database kind, with the kind in the test's name.
  INSTANTIATE_TEST_SUITE_P(Databases, ContentTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
