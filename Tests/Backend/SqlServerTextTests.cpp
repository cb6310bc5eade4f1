// The SQL Server dialect, checked on the text and arguments that would reach
// the driver: there is no SQL Server to run it against.
#include "Tests/Backend/BackendTest.h"

#include "Framework/Common/ParameterLimits.h"
#include "Framework/Plugins/GlobalProperty.h"
#include "Search/DatabaseConstraint.h"
#include "Tests/Support/ScriptedDatabase.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <limits>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Runs the index back-end on a scripted SQL Server connection and compares the statements it
    // sends, in text, arguments and order, with what the dialect needs. Each execution is recorded
    // in the shared log_ and answered by AnswerLikeSqlServer, so that code which depends on a row
    // it has read can go on. A test makes its back-end calls, mostly within a transaction, and
    // then reads the log; tests that loop over several inputs clear the log before each. Single
    // calls come first, then deletion, bulk writes and the limit on parameters.
    const int64_t NEW_IDENTITY = 1000;

    // Answers as a small database would: a series 20 with instances 30 and
    // 31, patient 10 first of the recycling order before patient 11.
    Rows AnswerLikeSqlServer(const ExecutedStatement& statement)
    {
      const std::string& sql = statement.sql;
      // The same identity comes back after any INSERT, so a test can recognise 1000 when it
      // returns as an argument, as in the recycling-order row of a new patient.
      if (sql == "SELECT @@IDENTITY")
      {
        return {{Cell::Integer(NEW_IDENTITY)}};
      }
      // The id asked for is ignored: any resource reads as an instance whose parent is 20.
      if (sql == "SELECT resourceType, parentId FROM Resources WHERE internalId=?")
      {
        return {{Cell::Integer(VelmoraPluginResourceType_Instance), Cell::Integer(20)}};
      }
      // Matches a prefix only, because the paging clause that follows depends on the dialect.
      // There is always a sibling 31, so deleting instance 30 leaves its series in place.
      if (sql.find("SELECT internalId FROM Resources WHERE parentId = ?") == 0)
      {
        return {{Cell::Integer(31)}};
      }
      if (sql == "SELECT publicId FROM Resources WHERE internalId=?")
      {
        return {{Cell::Text("series-20")}};
      }
      // Two rows mean that patient 10, at seq 5, is not yet the last one, so TagMostRecentPatient
      // has to delete seq 5 and append the patient again.
      if (sql.find("SELECT * FROM PatientRecyclingOrder WHERE seq >=") == 0)
      {
        return {{Cell::Integer(5), Cell::Integer(10)}, {Cell::Integer(6), Cell::Integer(11)}};
      }
      if (sql.find("SELECT COUNT(*)") == 0 || sql.find("SELECT COALESCE(") == 0)
      {
        return {{Cell::Integer(7)}};
      }
      // No row is an answer that cases rely on: SelectPatientToRecycle then returns false, and
      // SetProtectedPatient finds patient 12 absent and inserts it.
      return {};
    }
  }

  // One scenario: the action makes the back-end calls, and expected lists every statement they may
  // send, in order.
  struct SqlServerCase
  {
    const char* name;
    std::function<void(OdbcIndex&, DatabaseManager&)> action;
    std::vector<ExecutedStatement> expected;
  };

  // Comparing vectors finds this operator through the namespace of ExecutedStatement, so it has to
  // stay outside the unnamed namespace above.
  bool operator==(const ExecutedStatement& a, const ExecutedStatement& b)
  {
    return a.sql == b.sql && a.arguments == b.arguments;
  }

  // GoogleTest finds this by the argument's namespace too; without it, a mismatch would be printed
  // as raw bytes.
  void PrintTo(const ExecutedStatement& statement, std::ostream* stream)
  {
    *stream << "\n  \"" << statement.sql << "\" " << ::testing::PrintToString(statement.arguments);
  }

  class SqlServerTextTest : public ::testing::Test
  {
  protected:
    // Must be declared before manager_: members are initialised in declaration order, and the
    // factory built for manager_ receives this pointer.
    std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();
    OdbcIndex backend_{nullptr, "unused"};
    DatabaseManager manager_{CreateScriptedFactory(Dialect_MSSQL, log_, AnswerLikeSqlServer)};
  };

  TEST_F(SqlServerTextTest, StatementsUseTheDialectsOwnForms)
  {
    // 18446744073709551615, about twice the largest signed value, 9223372036854775807, which is
    // what the clamped page bounds must become.
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    const std::string maxSigned = std::to_string(std::numeric_limits<int64_t>::max());
    const std::string identity = std::to_string(NEW_IDENTITY);

    // Enumerations reach the driver as decimal numbers, so a patient is "0", a study "1", a series
    // "2" and an instance "3". In the change case, the identity read back, 1000, is then stored
    // under property 10 by a DELETE and an INSERT.
    const std::vector<SqlServerCase> cases = {
      {"new patient: no value for the identity column, @@IDENTITY read back",
       [](OdbcIndex& b, DatabaseManager& m) { EXPECT_EQ(NEW_IDENTITY, b.CreateResource(m, "patient", VelmoraPluginResourceType_Patient)); },
       {{"INSERT INTO Resources VALUES(?, ?, NULL)", {"0", "patient"}},
        {"SELECT @@IDENTITY", {}},
        {"INSERT INTO PatientRecyclingOrder VALUES(?)", {identity}}}},

      {"new change and its index",
       [](OdbcIndex& b, DatabaseManager& m) { b.LogChange(m, 4, 30, VelmoraPluginResourceType_Instance, "20240101"); },
       {{"INSERT INTO Changes VALUES(?, ?, ?, ?)", {"4", "30", "3", "20240101"}},
        {"SELECT @@IDENTITY", {}},
        {"SELECT value FROM GlobalProperties WHERE property=?", {"10"}},
        {"DELETE FROM GlobalProperties WHERE property=?", {"10"}},
        {"INSERT INTO GlobalProperties VALUES (?, ?)", {"10", identity}}}},

      {"page of public identifiers",
       [](OdbcIndex& b, DatabaseManager& m) {
         // The offset 2 is bound before the limit 3, in the order of the OFFSET and FETCH clauses.
         std::list<std::string> page;
         b.GetAllPublicIds(page, m, VelmoraPluginResourceType_Study, 2, 3);
       },
       {{"SELECT publicId FROM (SELECT publicId FROM Resources WHERE resourceType=?) AS tmp "
         "ORDER BY tmp.publicId OFFSET ? ROWS FETCH FIRST ? ROWS ONLY", {"1", "2", "3"}}}},

      {"empty page: FETCH FIRST 0 ROWS would be refused",
       [](OdbcIndex& b, DatabaseManager& m) {
         // The old entry shows that the list is emptied even though no statement is sent.
         std::list<std::string> page = {"stale"};
         b.GetAllPublicIds(page, m, VelmoraPluginResourceType_Study, 2, 0);
         EXPECT_TRUE(page.empty());
       },
       {}},

      {"page bounds above the signed range are clamped",
       [huge](OdbcIndex& b, DatabaseManager& m) {
         std::list<std::string> page;
         b.GetAllPublicIds(page, m, VelmoraPluginResourceType_Series, huge, huge);
       },
       {{"SELECT publicId FROM (SELECT publicId FROM Resources WHERE resourceType=?) AS tmp "
         "ORDER BY tmp.publicId OFFSET ? ROWS FETCH FIRST ? ROWS ONLY", {"2", maxSigned, maxSigned}}}},

      {"page of changes asks for one row more",
       [](OdbcIndex& b, DatabaseManager& m) {
         // A limit of 10 is sent as "11": an eleventh row would tell that more changes follow,
         // without a second query. The scripted answer has no row, so done must be true.
         RecordingOutput output;
         bool done;
         b.GetChanges(output, done, m, 5, 10);
         EXPECT_TRUE(done);
       },
       {{"SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, Changes.date "
         "FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
         "WHERE seq>? ORDER BY seq OFFSET 0 ROWS FETCH FIRST ? ROWS ONLY", {"5", "11"}}}},

      {"page of exports",
       [](OdbcIndex& b, DatabaseManager& m) {
         // The extra row has to be added in 64 bits: 4294967295 + 1 gives 4294967296, where 32-bit
         // arithmetic would wrap to 0 and ask for nothing.
         RecordingOutput output;
         bool done;
         b.GetExportedResources(output, done, m, 0, 4294967295u);
       },
       {{"SELECT * FROM ExportedResources WHERE seq>? ORDER BY seq OFFSET 0 ROWS FETCH FIRST ? ROWS ONLY",
         {"0", "4294967296"}}}},

      {"newest change",
       [](OdbcIndex& b, DatabaseManager& m) {
         RecordingOutput output;
         b.GetLastChange(output, m);
       },
       {{"SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, Changes.date "
         "FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
         "ORDER BY seq DESC OFFSET 0 ROWS FETCH FIRST 1 ROWS ONLY", {}}}},

      {"patient to recycle",
       [](OdbcIndex& b, DatabaseManager& m) {
         // The patient to avoid, 3, is bound as an argument; with no row in the answer, the output
         // stays unread.
         int64_t patient;
         EXPECT_FALSE(b.SelectPatientToRecycle(patient, m, 3));
       },
       {{"SELECT patientId FROM PatientRecyclingOrder WHERE patientId != ? ORDER BY seq ASC "
         "OFFSET 0 ROWS FETCH FIRST 1 ROWS ONLY", {"3"}}}},

      {"most recent patient moves to the end",
       [](OdbcIndex& b, DatabaseManager& m) { b.TagMostRecentPatient(m, 10); },
       {{"SELECT * FROM PatientRecyclingOrder WHERE seq >= (SELECT seq FROM PatientRecyclingOrder "
         "WHERE patientId=?) ORDER BY seq OFFSET 0 ROWS FETCH FIRST 2 ROWS ONLY", {"10"}},
        {"DELETE FROM PatientRecyclingOrder WHERE seq=?", {"5"}},
        {"INSERT INTO PatientRecyclingOrder VALUES( ?)", {"10"}}}},

      {"unprotected patient appended without identity value",
       [](OdbcIndex& b, DatabaseManager& m) { b.SetProtectedPatient(m, 12, false); },
       {{"SELECT * FROM PatientRecyclingOrder WHERE patientId = ?", {"12"}},
        {"INSERT INTO PatientRecyclingOrder VALUES( ?)", {"12"}}}},

      {"export entry without identity value",
       [](OdbcIndex& b, DatabaseManager& m) {
         // The sequence number 99 must not appear among the arguments, since the database assigns
         // it. The date comes fifth in the structure but is bound last, to follow the columns of
         // the table.
         const VelmoraPluginExportedResource r = {99, VelmoraPluginResourceType_Series, "id", "mod", "date",
                                                  "pat", "st", "se", "sop"};
         b.LogExportedResource(m, r);
       },
       {{"INSERT INTO ExportedResources VALUES( ?, ?, ?, ?, ?, ?, ?, ?)",
         {"2", "id", "mod", "pat", "st", "se", "sop", "date"}}}},

      {"replacing writes are DELETE then INSERT",
       [](OdbcIndex& b, DatabaseManager& m) {
         // The DELETE has to come first, or it would remove the row just inserted. A named server
         // sends the property to ServerProperties rather than GlobalProperties.
         b.SetMetadata(m, 30, 2, "v", 7);
         b.SetGlobalProperty(m, "server", 3, "w");
       },
       {{"DELETE FROM Metadata WHERE id=? AND type=?", {"30", "2"}},
        {"INSERT INTO Metadata VALUES (?, ?, ?, ?)", {"30", "2", "v", "7"}},
        {"DELETE FROM ServerProperties WHERE server=? AND property=?", {"server", "3"}},
        {"INSERT INTO ServerProperties VALUES (?, ?, ?)", {"server", "3", "w"}}}},

      {"counts are not cast",
       [](OdbcIndex& b, DatabaseManager& m) {
         // Both calls return the scripted 7. COALESCE matters for an empty table, where SUM yields
         // NULL instead of 0.
         EXPECT_EQ(7u, b.GetResourcesCount(m, VelmoraPluginResourceType_Series));
         EXPECT_EQ(7u, b.GetTotalCompressedSize(m));
       },
       {{"SELECT COUNT(*) FROM Resources WHERE resourceType=?", {"2"}},
        {"SELECT COALESCE(SUM(compressedSize), 0) FROM AttachedFiles", {}}}}
    };

    for (const SqlServerCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      // The log lives as long as the fixture, so statements of the previous case would otherwise
      // be compared too.
      log_->Clear();
      {
        // Starting and committing add nothing to the log: the empty-page case expects no entry at
        // all, although it runs within this transaction.
        DatabaseManager::Transaction transaction(manager_, TransactionType_ReadWrite);
        c.action(backend_, manager_);
        transaction.Commit();
      }
      EXPECT_EQ(c.expected, log_->GetExecuted());
    }
  }

  // Instance 30 has parent 20 and sibling 31 in the scripted answers, so the deletion stops at the
  // series and reports it as the remaining ancestor.
  TEST_F(SqlServerTextTest, DeletionFindsASiblingWithFetchFirst)
  {
    RecordingOutput output;
    {
      DatabaseManager::Transaction transaction(manager_, TransactionType_ReadWrite);
      backend_.DeleteResource(output, manager_, 30);
      transaction.Commit();
    }

    const std::vector<std::string> texts = log_->GetTexts();
    const std::string sibling = ("SELECT internalId FROM Resources WHERE parentId = ? AND internalId <> ? "
                                 "ORDER BY internalId OFFSET 0 ROWS FETCH FIRST 1 ROWS ONLY");
    // Exactly one lookup: once sibling 31 is found, there is no reason to climb to the parent of
    // the series.
    EXPECT_EQ(1, std::count(texts.begin(), texts.end(), sibling));
    for (const std::string& text : texts)
    {
      // Transact-SQL has no LIMIT clause, so a single one would make the server reject the
      // statement.
      EXPECT_EQ(std::string::npos, text.find("LIMIT")) << text;
    }

    EXPECT_EQ(std::vector<RecordedResource>({{"series-20", VelmoraPluginResourceType_Series}}),
              output.remainingAncestors);
  }


  // Numbers are written into the text in decimal, so 0x0010 and 0x0020 appear as 16 and 32, and
  // only strings are bound. Each row thus costs one parameter, and the metadata DELETE costs none.
  TEST_F(SqlServerTextTest, BulkContentKeepsItsStatementsForAFewRows)
  {
    const VelmoraPluginResourcesContentTags identifiers[] = {
      {12, 0x0010, 0x0020, "a"}, {12, 0x0010, 0x0030, "b"}};
    // A negative id checks that the sign survives when the number is written as text.
    const VelmoraPluginResourcesContentTags mainTags[] = {{-5, 0x0008, 0x0018, "c"}};
    const VelmoraPluginResourcesContentMetadata metadata[] = {{12, 1, "m"}, {12, 2, "n"}};

    {
      DatabaseManager::Transaction transaction(manager_, TransactionType_ReadWrite);
      backend_.SetResourcesContent(manager_, 2, identifiers, 1, mainTags, 2, metadata);
      transaction.Commit();
    }

    const std::vector<ExecutedStatement> expected = {
      {"INSERT INTO DicomIdentifiers VALUES (12, 16, 32, ?), (12, 16, 48, ?)", {"a", "b"}},
      {"INSERT INTO MainDicomTags VALUES (-5, 8, 24, ?)", {"c"}},
      {"DELETE FROM Metadata WHERE (id=12 AND type=1) OR (id=12 AND type=2)", {}},
      {"INSERT INTO Metadata VALUES (12, 1, ?, 0), (12, 2, ?, 0)", {"m", "n"}}};
    EXPECT_EQ(expected, log_->GetExecuted());
  }

  // SQL Server refuses more than 1000 rows in one VALUES list (Msg 10738).
  TEST_F(SqlServerTextTest, BulkContentTakesAtMostAThousandRowsPerStatement)
  {
    // Describes how count rows must be split. For 1001 rows, the INSERTs take 1000 and 1, while
    // the DELETEs take 900 and 101.
    struct Row
    {
      size_t count;
      std::vector<std::pair<size_t, size_t>> inserts;  // [first, end) of each INSERT
      std::vector<std::pair<size_t, size_t>> deletes;  // of each DELETE
    };

    // A DELETE is one OR of conditions, at most 900 (SQLite's depth limit).
    const Row rows[] = {
      {1000, {{0, 1000}}, {{0, 900}, {900, 1000}}},
      {1001, {{0, 1000}, {1000, 1001}}, {{0, 900}, {900, 1001}}},
      {2500, {{0, 1000}, {1000, 2000}, {2000, 2500}}, {{0, 900}, {900, 1800}, {1800, 2500}}},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.count);

      std::vector<std::string> values;
      std::vector<VelmoraPluginResourcesContentTags> tags;
      std::vector<VelmoraPluginResourcesContentMetadata> metadata;
      // All strings are created before any pointer to them is taken: a later push_back could
      // reallocate the vector and leave the c_str() pointers dangling.
      for (size_t i = 0; i < row.count; i++)
      {
        values.push_back("v" + std::to_string(i));
      }
      for (size_t i = 0; i < row.count; i++)
      {
        // The cast loses nothing, as the largest index is 2499. The distinct element numbers make
        // a skipped or repeated row visible in the text.
        tags.push_back({12, 9, static_cast<uint16_t>(i), values[i].c_str()});
        metadata.push_back({12, static_cast<int32_t>(i), values[i].c_str()});
      }

      log_->Clear();
      {
        DatabaseManager::Transaction transaction(manager_, TransactionType_ReadWrite);
        // The same tags serve as identifiers and as main tags, so both tables must be split in the
        // same way.
        backend_.SetResourcesContent(manager_, tags.size(), tags.data(), tags.size(), tags.data(),
                                     metadata.size(), metadata.data());
        transaction.Commit();
      }

      // Rebuilt in the order of execution: identifiers, main tags, metadata DELETEs, metadata
      // INSERTs. With 2500 rows this gives three statements of each kind, 12 in all.
      std::vector<ExecutedStatement> expected;
      for (const char* table : {"DicomIdentifiers", "MainDicomTags"})
      {
        for (const std::pair<size_t, size_t>& range : row.inserts)
        {
          ExecutedStatement insert = {std::string("INSERT INTO ") + table + " VALUES ", {}};
          for (size_t i = range.first; i < range.second; i++)
          {
            // The separator depends on the start of the range, not on 0, because the second
            // statement begins at row 1000 and must not open with a comma.
            insert.sql += (i > range.first ? ", " : "") + ("(12, 9, " + std::to_string(i) + ", ?)");
            insert.arguments.push_back(values[i]);
          }
          expected.push_back(insert);
        }
      }
      // All DELETEs precede the first metadata INSERT. The ranges do not line up, so if they
      // alternated, the DELETE of rows 900 to 1799 would remove rows 900 to 999, just written by
      // the first INSERT.
      for (const std::pair<size_t, size_t>& range : row.deletes)
      {
        ExecutedStatement remove = {"DELETE FROM Metadata WHERE ", {}};
        for (size_t i = range.first; i < range.second; i++)
        {
          remove.sql += (i > range.first ? " OR " : "") + ("(id=12 AND type=" + std::to_string(i) + ")");
        }
        expected.push_back(remove);
      }
      for (const std::pair<size_t, size_t>& range : row.inserts)
      {
        ExecutedStatement insert = {"INSERT INTO Metadata VALUES ", {}};
        for (size_t i = range.first; i < range.second; i++)
        {
          // The literal 0 fills the fourth column, where SetMetadata binds its last argument.
          insert.sql += (i > range.first ? ", " : "") + ("(12, " + std::to_string(i) + ", ?, 0)");
          insert.arguments.push_back(values[i]);
        }
        expected.push_back(insert);
      }

      EXPECT_EQ(expected, log_->GetExecuted());
    }
  }

  TEST_F(SqlServerTextTest, LookupAboveTheParameterLimitIsRefused)
  {
    // Taken from the function rather than written as a number, so the test follows the limit if it
    // changes.
    const size_t limit = GetMaximumParameterCount(Dialect_MSSQL, StatementUse_SingleUse);
    manager_.GetDatabase();  // a lookup asks the open connection for its dialect

    // The limit itself must still pass; one value more must be refused.
    for (size_t count : {limit, limit + 1})
    {
      SCOPED_TRACE(count);

      std::vector<std::string> values;
      for (size_t i = 0; i < count; i++)
      {
        // Distinct values let the comparison of arguments reveal a lost, repeated or reordered
        // one.
        values.push_back("uid " + std::to_string(i));
      }
      const Velmora::DatabaseConstraint constraint(
        Velmora::ResourceType_Study, Velmora::DicomTag(0x0020, 0x000d), true,
        Velmora::ConstraintType_List, values, true, true);

      log_->Clear();
      RecordingOutput output;
      if (count == limit)
      {
        backend_.LookupResources(output, manager_, {constraint}, VelmoraPluginResourceType_Study, 0, false);
        const std::vector<ExecutedStatement> executed = log_->GetExecuted();
        // Fatal on purpose: executed[0] is read next and would not exist in an empty log.
        ASSERT_EQ(1u, executed.size());
        EXPECT_EQ(values, executed[0].arguments);
      }
      else
      {
        EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange,
                             backend_.LookupResources(output, manager_, {constraint},
                                                      VelmoraPluginResourceType_Study, 0, false));
        // The refusal has to come before execution, so the driver never sees the oversized
        // statement.
        EXPECT_TRUE(log_->GetExecuted().empty());
      }
    }
  }
}
