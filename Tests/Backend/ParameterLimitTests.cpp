// No statement binds more values than its database takes, nor hands MySQL
// more bytes than its server takes in one packet: above the first psqlODBC
// crashes the process inside SQLBindParameter, MariaDB's driver asks calloc
// for a negative size, SQLite refuses; above the second MariaDB ends the
// session. Bulk writes above either are split into several statements, all
// or nothing; a lookup above the count is refused before anything reaches the
// database.
//
// The sizes are those of the boundary itself: each test binds as few long
// statements as shows it, since long lists bind slowly under the sanitizers.
#include "Tests/Backend/BackendTest.h"

#include "Framework/Common/ParameterLimits.h"
#include "Search/DatabaseConstraint.h"
#include "Tests/Support/RecordingDatabase.h"
#include "Tests/Support/StatementLog.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Tag i of a bulk write: element numbers run out past 65,535.
    uint16_t GroupOf(size_t i)
    {
      return static_cast<uint16_t>(0x0009 + (i >> 16));
    }

    uint16_t ElementOf(size_t i)
    {
      return static_cast<uint16_t>(i & 0xffff);
    }

    std::string TagCondition(size_t i)
    {
      return "tagGroup=" + std::to_string(GroupOf(i)) + " AND tagElement=" + std::to_string(ElementOf(i));
    }

    // Value i of a bulk write: "v<i>", padded with three-byte characters to
    // the 255 characters a tag value may hold (765 bytes) when `padded`.
    std::string ValueOf(size_t i, bool padded)
    {
      std::string value = "v" + std::to_string(i) + ":";
      for (size_t length = value.size(); padded && length < 255; length++)
      {
        value += "\xe6\x97\xa5";  // U+65E5
      }
      return value;
    }

    // What MariaDB's driver sends of one statement, as measured with the
    // server's Bytes_received: its text, then each value with a length of up
    // to 3 bytes and a type of 2.
    size_t SentBytes(const ExecutedStatement& statement)
    {
      size_t bytes = statement.sql.size();
      for (const std::string& argument : statement.arguments)
      {
        bytes += argument.size() + 5;
      }
      return bytes;
    }

    // What each statement that reached the database did, in order; a run of
    // DELETEs counts as one (how many conditions one takes is not the point).
    std::vector<std::string> Kinds(const std::vector<ExecutedStatement>& statements)
    {
      std::vector<std::string> kinds;
      for (const ExecutedStatement& statement : statements)
      {
        for (const std::string kind : {"INSERT INTO DicomIdentifiers", "INSERT INTO MainDicomTags",
                                       "DELETE FROM Metadata", "INSERT INTO Metadata"})
        {
          if (statement.sql.compare(0, kind.size(), kind) == 0 &&
              !(kind[0] == 'D' && !kinds.empty() && kinds.back() == kind))
          {
            kinds.push_back(kind);
          }
        }
      }
      return kinds;
    }
  }


  class ParameterLimitTest : public BackendTest
  {
  protected:
    std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();
    std::unique_ptr<DatabaseManager> counted_;  // every execution is logged
    size_t limit_ = 0;   // of the bulk writes and lookups: statements of single use
    size_t bytes_ = 0;

    virtual void SetUp() override
    {
      BackendTest::SetUp();
      if (IsSkipped() || HasFatalFailure())
      {
        return;
      }

      counted_.reset(new DatabaseManager(CreateRecordingFactory(backend_->CreateDatabaseFactory(), log_)));
      const Dialect dialect = counted_->GetDatabase().GetDialect();
      limit_ = GetMaximumParameterCount(dialect, StatementUse_SingleUse);
      bytes_ = GetMaximumStatementBytes(dialect);
      log_->Clear();
    }

    virtual void TearDown() override
    {
      counted_.reset();
      BackendTest::TearDown();
    }

    bool IsMySQL()
    {
      return counted_->GetDatabase().GetDialect() == Dialect_MySQL;
    }

    int64_t CreatePatient(const std::string& publicId)
    {
      int64_t id = -1;
      InTransaction([&] {
        id = backend_->CreateResource(*manager_, publicId.c_str(), VelmoraPluginResourceType_Patient);
      });
      ids_[publicId] = id;
      return id;
    }

    // Nothing was left open: a transaction starts and ends.
    void ExpectNoTransactionOpen()
    {
      try
      {
        counted_->StartTransaction(TransactionType_ReadWrite);
        counted_->RollbackTransaction();
      }
      catch (const Velmora::VelmoraException& e)
      {
        ADD_FAILURE() << "a transaction was left open: " << e.What();
      }
    }
  };


  TEST_P(ParameterLimitTest, BulkContentSplitsAboveTheLimit)
  {
    enum What { IdentifierTags, MainTags, Metadata };

    struct Row
    {
      const char* name;
      What what;
      size_t count;
      bool padded;                          // values of 765 bytes
      std::vector<std::string> statements;  // what they did; with padded values, on MySQL: split by bytes
    };

    // Identifier and main tags share their code: one side of the boundary each.
    const Row rows[] = {
      {"identifier tags at the limit", IdentifierTags, limit_, false, {"INSERT INTO DicomIdentifiers"}},
      {"main tags above it", MainTags, limit_ + 1, false,
       {"INSERT INTO MainDicomTags", "INSERT INTO MainDicomTags"}},
      {"metadata above it: every DELETE first", Metadata, limit_ + 1, false,
       {"DELETE FROM Metadata", "INSERT INTO Metadata", "INSERT INTO Metadata"}},
      {"identifier tags at the limit, of 765 bytes each", IdentifierTags, limit_, true,
       {"INSERT INTO DicomIdentifiers"}},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);

      const int64_t patient = CreatePatient(row.name);
      const std::string table = (row.what == IdentifierTags ? "DicomIdentifiers" :
                                 row.what == MainTags ? "MainDicomTags" : "Metadata");

      // Older values of the first and the last metadata type: the bulk write
      // replaces both, in whichever statement each falls.
      if (row.what == Metadata)
      {
        InTransaction([&] {
          backend_->SetMetadata(*manager_, patient, 0, "old first", 5);
          backend_->SetMetadata(*manager_, patient, static_cast<int32_t>(row.count - 1), "old last", 5);
        });
      }

      std::vector<std::string> values;
      std::vector<VelmoraPluginResourcesContentTags> tags;
      std::vector<VelmoraPluginResourcesContentMetadata> metadata;
      for (size_t i = 0; i < row.count; i++)
      {
        values.push_back(ValueOf(i, row.padded));
      }
      for (size_t i = 0; i < row.count; i++)
      {
        tags.push_back({patient, GroupOf(i), ElementOf(i), values[i].c_str()});
        metadata.push_back({patient, static_cast<int32_t>(i), values[i].c_str()});
      }

      const uint32_t count = static_cast<uint32_t>(row.count);
      log_->Clear();
      try
      {
        DatabaseManager::Transaction transaction(*counted_, TransactionType_ReadWrite);
        backend_->SetResourcesContent(*counted_,
                                      row.what == IdentifierTags ? count : 0, tags.data(),
                                      row.what == MainTags ? count : 0, tags.data(),
                                      row.what == Metadata ? count : 0, metadata.data());
        transaction.Commit();
      }
      catch (const Velmora::VelmoraException& e)
      {
        ADD_FAILURE() << "error " << e.GetErrorCode() << " " << e.What() << ": " << e.GetDetails();
        continue;
      }

      const std::vector<ExecutedStatement> executed = log_->GetExecuted();
      if (row.padded && IsMySQL())
      {
        // 25 MB of values: far more than one packet of the server takes.
        EXPECT_LT(3u, executed.size());
      }
      else
      {
        EXPECT_EQ(row.statements, Kinds(executed));
      }
      for (const ExecutedStatement& statement : executed)
      {
        EXPECT_LE(statement.arguments.size(), limit_);
        EXPECT_LE(SentBytes(statement), bytes_);
      }

      const std::string where = " WHERE id=" + std::to_string(patient);
      EXPECT_EQ(static_cast<int64_t>(row.count), QueryInteger("SELECT COUNT(*) FROM " + table + where));

      // The values at both ends and on each side of the split.
      for (size_t i : {static_cast<size_t>(0), limit_ - 1, row.count - 1})
      {
        EXPECT_EQ(values[i], QueryValue("SELECT value FROM " + table + where + " AND " +
                                        (row.what == Metadata ? "type=" + std::to_string(i) : TagCondition(i))));
      }
    }
  }


  // Outside a transaction of the host's, the pieces of a split write do not
  // commit on their own: a failing last piece leaves nothing behind.
  TEST_P(ParameterLimitTest, SplitBulkContentOutsideATransactionIsAllOrNothing)
  {
    const int64_t patient = CreatePatient("patient");

    std::vector<std::string> values;
    std::vector<VelmoraPluginResourcesContentTags> tags;
    for (size_t i = 0; i < limit_ + 1; i++)
    {
      values.push_back(ValueOf(i, false));
    }
    for (size_t i = 0; i < limit_; i++)
    {
      tags.push_back({patient, GroupOf(i), ElementOf(i), values[i].c_str()});
    }
    // The first tag again: the key breaks in the second statement.
    tags.push_back({patient, GroupOf(0), ElementOf(0), values[limit_].c_str()});

    log_->Clear();
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseEngine,
                         backend_->SetResourcesContent(*counted_, static_cast<uint32_t>(tags.size()), tags.data(),
                                                       0, nullptr, 0, nullptr));

    EXPECT_EQ((std::vector<std::string>{"INSERT INTO DicomIdentifiers", "INSERT INTO DicomIdentifiers"}),
              Kinds(log_->GetExecuted()));
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM DicomIdentifiers WHERE id=" + std::to_string(patient)));
    ExpectNoTransactionOpen();
  }


  TEST_P(ParameterLimitTest, LookupsBindEachValueOnceUpToTheLimit)
  {
    const std::string first = "first of the list";
    const std::string last = "last of the list";
    const int64_t firstPatient = CreatePatient("first");
    const int64_t lastPatient = CreatePatient("last");
    const int64_t otherPatient = CreatePatient("other");

    InTransaction([&] {
      backend_->SetIdentifierTag(*manager_, firstPatient, 0x0010, 0x0020, first.c_str());
      backend_->SetIdentifierTag(*manager_, lastPatient, 0x0010, 0x0020, last.c_str());
      backend_->SetIdentifierTag(*manager_, otherPatient, 0x0010, 0x0020, (last + " ").c_str());
    });

    struct Row
    {
      const char* name;
      bool caseSensitive;
      size_t count;
      enum { Answered, RefusedInTransaction, RefusedOutside } outcome;
    };

    // On MySQL a case-sensitive list is compared twice (under the database
    // collation for the value index, then as bytes); each value is still
    // bound once.
    const Row rows[] = {
      {"20,000 values", true, 20000, Row::Answered},
      {"20,000 values, case-insensitive", false, 20000, Row::Answered},
      {"at the limit", true, limit_, Row::Answered},
      {"one above", true, limit_ + 1, Row::RefusedInTransaction},
      {"far above, case-insensitive", false, 2 * limit_ + 1, Row::RefusedOutside},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);

      // The first and the last value are stored, and again after them in the
      // other case, and with a trailing blank: neither adds an answer.
      std::vector<std::string> values = {first};
      for (size_t i = 1; i + 4 < row.count; i++)
      {
        values.push_back("unknown " + std::to_string(i));
      }
      values.push_back(first);
      values.push_back("FIRST OF THE LIST");
      values.push_back(first + " ");
      values.push_back(last);

      const std::vector<Velmora::DatabaseConstraint> lookup = {
        Velmora::DatabaseConstraint(Velmora::ResourceType_Patient, Velmora::DicomTag(0x0010, 0x0020),
                                    true, Velmora::ConstraintType_List, values, row.caseSensitive, true)};

      log_->Clear();
      RecordingOutput output;
      if (row.outcome == Row::Answered)
      {
        try
        {
          backend_->LookupResources(output, *counted_, lookup, VelmoraPluginResourceType_Patient, 0, false);
        }
        catch (const Velmora::VelmoraException& e)
        {
          ADD_FAILURE() << "error " << e.GetErrorCode() << " " << e.What() << ": " << e.GetDetails();
          continue;
        }

        std::vector<std::pair<std::string, std::string>> answers = output.matchingResources;
        std::sort(answers.begin(), answers.end());
        EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"first", ""}, {"last", ""}}), answers);

        const std::vector<ExecutedStatement> executed = log_->GetExecuted();
        ASSERT_EQ(1u, executed.size());
        EXPECT_EQ(values, executed[0].arguments);
        continue;
      }

      // Refused inside the host's transaction, then outside any.
      const bool inTransaction = (row.outcome == Row::RefusedInTransaction);
      std::unique_ptr<DatabaseManager::Transaction> transaction;
      if (inTransaction)
      {
        transaction.reset(new DatabaseManager::Transaction(*counted_, TransactionType_ReadWrite));
        backend_->SetMetadata(*counted_, otherPatient, static_cast<int32_t>(row.count), "written before", 0);
      }
      const size_t statementsBefore = log_->GetExecuted().size();

      try
      {
        backend_->LookupResources(output, *counted_, lookup, VelmoraPluginResourceType_Patient, 0, true);
        ADD_FAILURE() << "a lookup of " << row.count << " values was not refused";
      }
      catch (const Velmora::VelmoraException& e)
      {
        const std::string details = e.GetDetails();
        EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, e.GetErrorCode()) << details;
        EXPECT_NE(std::string::npos, details.find(std::to_string(row.count))) << details;
        EXPECT_NE(std::string::npos, details.find(std::to_string(limit_))) << details;
      }

      EXPECT_EQ(statementsBefore, log_->GetExecuted().size());
      EXPECT_TRUE(output.calls.empty());

      // Nothing reached the database: the host's transaction goes on and
      // commits its write; outside, no transaction was left open.
      if (!inTransaction)
      {
        transaction.reset(new DatabaseManager::Transaction(*counted_, TransactionType_ReadOnly));
      }
      try
      {
        backend_->LookupResources(output, *counted_, {}, VelmoraPluginResourceType_Patient, 0, false);
        transaction->Commit();
      }
      catch (const Velmora::VelmoraException& e)
      {
        ADD_FAILURE() << "after the refusal: error " << e.GetErrorCode() << " " << e.What();
      }
      EXPECT_EQ(3u, output.matchingResources.size());
      if (inTransaction)
      {
        EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM Metadata WHERE id=" + std::to_string(otherPatient) +
                                  " AND type=" + std::to_string(row.count)));
      }
    }
  }


  INSTANTIATE_TEST_SUITE_P(Databases, ParameterLimitTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());
}
