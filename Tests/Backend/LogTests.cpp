/*
 * Checks the change log and the export log of the index back-end on each database kind: paging,
 * the last entry, the stored last change index, and what deleting or clearing leaves behind. Most
 * tests first call LogFiveChanges, which writes five known changes and keeps their sequence
 * numbers in seqs_; Expected then rebuilds any of them for comparison with what a RecordingOutput
 * collected. Writes go through InTransaction, while most reads run directly on the manager. The
 * sequence numbers come from the database, so tests refer to them by position in seqs_ and not by
 * fixed values.
 */
#include "Tests/Backend/BackendTest.h"

#include "Framework/Plugins/GlobalProperty.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/lexical_cast.hpp>

#include <limits>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  class LogTest : public BackendTest
  {
  protected:
    std::vector<int64_t> seqs_;   // of the changes of LogFiveChanges, in order

    // Five changes on two instances; returns nothing, fills seqs_.
    void LogFiveChanges()
    {
      InTransaction([&] {
        StoreInstance("P", "S", "SE", "I");
        StoreInstance("P", "S", "SE", "J");
        for (int i = 0; i < 5; i++)
        {
          backend_->LogChange(*manager_, 10 + i, Id(i % 2 == 0 ? "I" : "J"),
                              VelmoraPluginResourceType_Instance, ("date-" + std::to_string(i)).c_str());
          // Read inside the same transaction, right after the change is logged, so each index
          // belongs to the change of this round.
          seqs_.push_back(backend_->GetLastChangeIndex(*manager_));
        }
      });
    }

    // Position i is the round of LogFiveChanges, which must have run before; otherwise at()
    // throws.
    RecordedChange Expected(int i) const
    {
      return {seqs_.at(i), 10 + i, VelmoraPluginResourceType_Instance, i % 2 == 0 ? "I" : "J",
              "date-" + std::to_string(i)};
    }
  };

  struct ChangePageCase
  {
    const char* name;
    int sinceIndex;           // -1: since 0
    uint32_t maxResults;
    // Positions in seqs_, in the order in which the changes must arrive.
    std::vector<int> answered;
    bool done;
  };

  TEST_P(LogTest, ChangesComeInPagesAfterTheirSince)
  {
    LogFiveChanges();
    ASSERT_EQ(5u, seqs_.size());
    // Strictly rising numbers are what makes "since" usable as a page mark; the cases below rest
    // on it.
    for (size_t i = 1; i < seqs_.size(); i++)
    {
      EXPECT_LT(seqs_[i - 1], seqs_[i]);
    }

    // Since is exclusive and done tells whether anything remains. With sinceIndex 1 the changes 2,
    // 3 and 4 are left, so maxResults 3 is already the end; with sinceIndex -1 and maxResults 2
    // three more follow, so done is false. A maxResults of 0 answers nothing but still reports
    // done.
    const std::vector<ChangePageCase> cases = {
      {"maxResults 0, more to come", -1, 0, {}, false},
      {"maxResults 0 at the end", 4, 0, {}, true},
      {"exactly maxResults left", 1, 3, {2, 3, 4}, true},
      {"more than maxResults left", -1, 2, {0, 1}, false},
      {"since excludes its own change", 2, 10, {3, 4}, true},
      {"since at the newest", 4, 10, {}, true},
      {"largest maxResults", -1, std::numeric_limits<uint32_t>::max(), {0, 1, 2, 3, 4}, true}
    };

    for (const ChangePageCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      RecordingOutput output;
      // Starts as the opposite of the expected value, so a call that leaves done unset fails the
      // case.
      bool done = !c.done;
      backend_->GetChanges(output, done, *manager_, c.sinceIndex < 0 ? 0 : seqs_[c.sinceIndex], c.maxResults);

      std::vector<RecordedChange> expected;
      for (int i : c.answered)
      {
        expected.push_back(Expected(i));
      }
      EXPECT_EQ(expected, output.changes);
      EXPECT_EQ(c.done, done);
    }

    bool done = false;
    RecordingOutput beyond;
    // A since beyond the newest change is no error: the page is empty and finished.
    backend_->GetChanges(beyond, done, *manager_, seqs_[4] + 1000, 5);
    EXPECT_TRUE(beyond.changes.empty());
    EXPECT_TRUE(done);

    RecordingOutput last;
    backend_->GetLastChange(last, *manager_);
    EXPECT_EQ(std::vector<RecordedChange>({Expected(4)}), last.changes);
  }

  TEST_P(LogTest, ChangesOfADeletedResourceAreNoLongerAnswered)
  {
    LogFiveChanges();

    RecordingOutput deletion;
    InTransaction([&] { backend_->DeleteResource(deletion, *manager_, Id("J")); });

    RecordingOutput output;
    bool done = false;
    backend_->GetChanges(output, done, *manager_, 0, 10);
    EXPECT_EQ(std::vector<RecordedChange>({Expected(0), Expected(2), Expected(4)}), output.changes);
    EXPECT_TRUE(done);
  }

  TEST_P(LogTest, EmptyLogsAnswerNothing)
  {
    // One recorder serves all the calls of this test, so any answer along the way would show up in
    // calls.
    RecordingOutput output;
    backend_->GetLastChange(output, *manager_);
    backend_->GetLastExportedResource(output, *manager_);
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(0, backend_->GetLastChangeIndex(*manager_));

    LogFiveChanges();
    InTransaction([&] { backend_->ClearChanges(*manager_); });

    backend_->GetLastChange(output, *manager_);
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(seqs_.back(), backend_->GetLastChangeIndex(*manager_));  // not cleared
  }

  TEST_P(LogTest, LastChangeIndexNeverGoesBackwards)
  {
    LogFiveChanges();
    // Far above what the next change will get, so a plain overwrite with the new number would be
    // noticed.
    const std::string far = std::to_string(seqs_.back() + 1000);

    InTransaction([&] {
      backend_->SetGlobalProperty(*manager_, "", GlobalProperty_LastChangeIndex, far.c_str());
      backend_->LogChange(*manager_, 1, Id("I"), VelmoraPluginResourceType_Instance, "d");
    });
    EXPECT_EQ(seqs_.back() + 1000, backend_->GetLastChangeIndex(*manager_));

    InTransaction([&] {
      // The opposite case: the stored index is lower than the new number, so logging has to raise
      // it to the newest seq in the table.
      backend_->SetGlobalProperty(*manager_, "", GlobalProperty_LastChangeIndex, "-3");
      backend_->LogChange(*manager_, 1, Id("I"), VelmoraPluginResourceType_Instance, "d");
    });
    EXPECT_EQ(QueryInteger("SELECT MAX(seq) FROM Changes"), backend_->GetLastChangeIndex(*manager_));

    InTransaction([&] {
      // A null date is refused with an error code, not stored as an empty text.
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer,
                           backend_->LogChange(*manager_, 1, Id("I"), VelmoraPluginResourceType_Instance, nullptr));
    });
  }

  struct ChangeIndexCase
  {
    const char* stored;
    bool valid;
    int64_t value;
  };

  TEST_P(LogTest, LastChangeIndexReadsASignedDecimalText)
  {
    // A sign is accepted on either side and the largest 64-bit value must survive unchanged; an
    // empty text and trailing letters are refused.
    const std::vector<ChangeIndexCase> cases = {
      {"12", true, 12},
      {"+12", true, 12},
      {"-3", true, -3},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"", false, 0},
      {"12a", false, 0}
    };

    for (const ChangeIndexCase& c : cases)
    {
      SCOPED_TRACE(std::string("\"") + c.stored + "\"");
      InTransaction([&] { backend_->SetGlobalProperty(*manager_, "", GlobalProperty_LastChangeIndex, c.stored); });

      if (c.valid)
      {
        EXPECT_EQ(c.value, backend_->GetLastChangeIndex(*manager_));
      }
      else
      {
        // Not a VelmoraException: the adapters answer it with 31.
        EXPECT_THROW(backend_->GetLastChangeIndex(*manager_), boost::bad_lexical_cast);
      }
    }
  }

  // A damaged stored index (a text that is no number) must not block every
  // later change: the next change replaces it.
  TEST_P(LogTest, AnUnreadableLastChangeIndexIsReplacedByTheNextChange)
  {
    LogFiveChanges();

    // The last text consists of digits only, but has 20 of them and does not fit a signed 64-bit
    // integer, so it counts as unreadable as well.
    for (const char* stored : {"12a", "", "not a number", "99999999999999999999"})
    {
      SCOPED_TRACE(std::string("\"") + stored + "\"");
      InTransaction([&] { backend_->SetGlobalProperty(*manager_, "", GlobalProperty_LastChangeIndex, stored); });
      // A transaction of its own, so the change meets the damaged value as already stored.
      InTransaction([&] { backend_->LogChange(*manager_, 1, Id("I"), VelmoraPluginResourceType_Instance, "d"); });
      EXPECT_EQ(QueryInteger("SELECT MAX(seq) FROM Changes"), backend_->GetLastChangeIndex(*manager_));
    }
  }

  TEST_P(LogTest, ExportLogKeepsEveryFieldAndOutlivesItsResource)
  {
    InTransaction([&] { StoreInstance("P", "S", "SE", "I"); });

    // The seq of 0 is filled in later from the database. The rows also cover empty identifiers and
    // a patient with a non-ASCII letter, which must come back byte for byte.
    const std::vector<RecordedExport> entries = {
      {0, VelmoraPluginResourceType_Instance, "I", "MODALITY", "20240102", "patient", "1.2", "1.2.3", "1.2.3.4"},
      {0, VelmoraPluginResourceType_Study, "S", "OTHER", "20240103", "patient", "1.2", "", ""},
      {0, VelmoraPluginResourceType_Series, "SE", "MODALITY", "20240104", "pätient", "1.2", "1.2.3", ""}
    };

    InTransaction([&] {
      for (const RecordedExport& entry : entries)
      {
        // The record only borrows the character pointers; entries owns the texts and lives past
        // the call.
        VelmoraPluginExportedResource record;
        record.seq = 424242;  // ignored
        record.resourceType = entry.level;
        record.publicId = entry.publicId.c_str();
        record.modality = entry.modality.c_str();
        record.date = entry.date.c_str();
        record.patientId = entry.patientId.c_str();
        record.studyInstanceUid = entry.studyInstanceUid.c_str();
        record.seriesInstanceUid = entry.seriesInstanceUid.c_str();
        record.sopInstanceUid = entry.sopInstanceUid.c_str();
        backend_->LogExportedResource(*manager_, record);
      }
    });

    std::vector<RecordedExport> expected = entries;
    // The table is the source of the real numbers, in the order of insertion, which the paging
    // below relies on.
    const std::vector<std::string> seqs = QueryColumn("SELECT seq FROM ExportedResources ORDER BY seq");
    ASSERT_EQ(3u, seqs.size());
    for (size_t i = 0; i < 3; i++)
    {
      expected[i].seq = std::stoll(seqs[i]);
      EXPECT_NE(424242, expected[i].seq);
    }

    RecordingOutput deletion;
    // P is the root of the stored hierarchy, so this removes the resources that the entries name,
    // while the entries themselves must stay.
    InTransaction([&] { backend_->DeleteResource(deletion, *manager_, Id("P")); });

    RecordingOutput page;
    // Starts as true because the first page must set it to false: two of three entries are
    // answered and one remains.
    bool done = true;
    backend_->GetExportedResources(page, done, *manager_, 0, 2);
    EXPECT_EQ(std::vector<RecordedExport>({expected[0], expected[1]}), page.exports);
    EXPECT_FALSE(done);

    // Without this the second page would be appended to the first and the comparison would fail.
    page.Clear();
    backend_->GetExportedResources(page, done, *manager_, expected[1].seq, 2);
    EXPECT_EQ(std::vector<RecordedExport>({expected[2]}), page.exports);
    EXPECT_TRUE(done);

    RecordingOutput last;
    backend_->GetLastExportedResource(last, *manager_);
    EXPECT_EQ(std::vector<RecordedExport>({expected[2]}), last.exports);

    InTransaction([&] {
      // The fourth field is null, and the entry must be refused. The clearing that follows shares
      // the transaction, so the refusal must leave it usable.
      VelmoraPluginExportedResource record = {0, VelmoraPluginResourceType_Patient, "P", nullptr, "d", "p", "s", "se", "i"};
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend_->LogExportedResource(*manager_, record));
      backend_->ClearExportedResources(*manager_);
    });

    last.Clear();
    backend_->GetLastExportedResource(last, *manager_);
    EXPECT_TRUE(last.calls.empty());
  }

  // Runs each test above once for every kind that AllDatabaseKinds returns.
  INSTANTIATE_TEST_SUITE_P(Databases, LogTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
