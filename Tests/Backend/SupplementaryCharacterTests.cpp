// Searched values holding a character above U+FFFF (an emoji, a rare CJK
// ideograph). MySQL connections say charset=utf8, at most three bytes per
// character: the driver cuts a bound text at the first such character, so
// that "*😀*" would search for "%" and "Smith😀x" for "Smith". Such values
// cannot be stored there either; a lookup holding one is refused with 3
// before any statement, and the host's transaction goes on. The other
// databases compare them as they stand.
#include "Tests/Backend/BackendTest.h"

#include "Search/DatabaseConstraint.h"
#include "Tests/Support/RecordingDatabase.h"
#include "Tests/Support/StatementLog.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <functional>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Stores a few patient names with and without a four-byte character, then runs one table of
    // lookups against every database. SetUp writes through manager_, while the lookups go through
    // counted_, a second manager that logs its statements, so that a refusal can be shown to come
    // before any SQL. Each row holds a deferred lookup and its sorted answer. On MySQL the answer
    // is unused: the row runs twice, inside and outside a transaction, and must throw both times.
    // Elsewhere it runs once and its answer is compared.
    typedef std::vector<std::string> Texts;

    const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600

    struct StoredValue
    {
      const char* patient;
      std::string value;
      bool fourBytes;   // not stored on MySQL, which cannot hold it
    };

    // The values are chosen so that a cut text gives a wrong answer rather than none: "Smith" +
    // emoji + "x" cut at the emoji would find "smith", the emoji alone would become the empty text
    // and find "empty", and "SMITH" shows whether case is respected.
    const StoredValue storedValues[] = {
      {"smith", "Smith", false},
      {"upper", "SMITH", false},
      {"empty", "", false},
      {"emoji", "Smith" + emoji + "x", true},
      {"alone", emoji, true},
    };
  }


  class SupplementaryCharacterTest : public BackendTest
  {
  protected:
    std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();
    std::unique_ptr<DatabaseManager> counted_;  // every execution is logged
    std::map<int64_t, std::string> patients_;   // internal identifier -> public one

    virtual void SetUp() override
    {
      BackendTest::SetUp();
      // A skip or fatal failure in the base class only returns from its own SetUp, so this one
      // must stop too before it uses the connection.
      if (IsSkipped() || HasFatalFailure())
      {
        return;
      }

      counted_.reset(new DatabaseManager(CreateRecordingFactory(backend_->CreateDatabaseFactory(), log_)));
      counted_->GetDatabase();  // a lookup asks the open connection for its dialect

      // Each value as the patient's name (a main tag) and its identifier.
      InTransaction([&] {
        for (const StoredValue& stored : storedValues)
        {
          // MySQL therefore holds three patients instead of five, which is enough there because
          // its rows check the refusal and not the answer.
          if (stored.fourBytes && IsMySQL())
          {
            continue;
          }
          const int64_t id = backend_->CreateResource(*manager_, stored.patient, VelmoraPluginResourceType_Patient);
          backend_->SetMainDicomTag(*manager_, id, 0x0010, 0x0010, stored.value.c_str());
          backend_->SetIdentifierTag(*manager_, id, 0x0010, 0x0020, stored.value.c_str());
          // LookupIdentifier and LookupIdentifierRange answer internal identifiers, which differ
          // from run to run; this map turns them back into the names that the table expects.
          patients_[id] = stored.patient;
        }
      });
    }

    virtual void TearDown() override
    {
      // The logging connection came from the back-end's factory, so it is closed before the base
      // class tears down its own part.
      counted_.reset();
      BackendTest::TearDown();
    }

    bool IsMySQL()
    {
      return manager_->GetDatabase().GetDialect() == Dialect_MySQL;
    }

    // Runs one constraint on the patient level and returns the public identifiers found. The
    // identifier flag changes both the tag and the kind of constraint, matching the two copies
    // that SetUp stored.
    Texts Lookup(Velmora::ConstraintType type, const Texts& values, bool caseSensitive, bool identifier)
    {
      const Velmora::DatabaseConstraint constraint(
        Velmora::ResourceType_Patient, Velmora::DicomTag(0x0010, identifier ? 0x0020 : 0x0010),
        identifier, type, values, caseSensitive, true);

      RecordingOutput output;
      backend_->LookupResources(output, *counted_, {constraint}, VelmoraPluginResourceType_Patient, 0, false);

      Texts answers;
      for (const std::pair<std::string, std::string>& answer : output.matchingResources)
      {
        answers.push_back(answer.first);
      }
      // The lookup is given no order, so the answers are sorted to compare with the expected
      // lists.
      std::sort(answers.begin(), answers.end());
      return answers;
    }

    Texts Patients(const std::list<int64_t>& ids)
    {
      Texts answers;
      for (int64_t id : ids)
      {
        // An identifier that SetUp did not store appears as "unknown 12", say, so the comparison
        // fails with a readable text.
        answers.push_back(patients_.count(id) ? patients_[id] : "unknown " + std::to_string(id));
      }
      std::sort(answers.begin(), answers.end());
      return answers;
    }
  };


  TEST_P(SupplementaryCharacterTest, AreComparedAsTheyStandOrRefusedOnMySQL)
  {
    struct Row
    {
      std::string name;
      // Kept as a function because the call must happen later, under the row's own trace, and
      // twice on MySQL.
      std::function<Texts()> lookup;
      Texts expected;  // sorted; on MySQL every row is refused
    };

    const Velmora::ConstraintType equal = Velmora::ConstraintType_Equal;
    const Velmora::ConstraintType wildcard = Velmora::ConstraintType_Wildcard;
    const Velmora::ConstraintType list = Velmora::ConstraintType_List;
    const Velmora::ConstraintType lessOrEqual = Velmora::ConstraintType_LessOrEqual;

    std::vector<Row> rows;
    for (bool identifier : {false, true})
    {
      const std::string tag = (identifier ? ", identifier tag" : ", main tag");
      auto add = [&](const std::string& name, Velmora::ConstraintType type, const Texts& values,
                     bool caseSensitive, const Texts& expected)
      {
        // Captures by copy: the arguments and the loop's identifier flag are gone by the time the
        // row runs.
        rows.push_back({name + tag, [=] { return Lookup(type, values, caseSensitive, identifier); }, expected});
      };

      // The pattern needs the emoji somewhere, so it finds "alone" and "emoji"; cut to a bare "%"
      // it would find all five patients.
      add("*" + emoji + "*, case-insensitive", wildcard, {"*" + emoji + "*"}, false, {"alone", "emoji"});
      add("Smith" + emoji + "?", wildcard, {"Smith" + emoji + "?"}, true, {"emoji"});
      add("Smith" + emoji + "x, case-insensitive", equal, {"Smith" + emoji + "x"}, false, {"emoji"});
      add(emoji + " alone", equal, {emoji}, true, {"alone"});
      add("a list with one such value", list, {"Smith", emoji}, true, {"alone", "smith"});
      add("a list with one such value, case-insensitive", list, {"nobody", "smith" + emoji + "X"}, false, {"emoji"});
      // The empty text, "SMITH" and "Smith" sort below the limit. "Smith" + emoji + "x" is longer
      // than the limit, and the emoji alone starts with byte f0, above "S", so both stay out.
      add("up to Smith" + emoji, lessOrEqual, {"Smith" + emoji}, true, {"empty", "smith", "upper"});
    }

    const VelmoraPluginResourceType patients = VelmoraPluginResourceType_Patient;
    // Capturing by reference is enough here, since what these rows use lives until the test ends.
    rows.push_back({"LookupIdentifier, equal", [&] {
      std::list<int64_t> ids;
      backend_->LookupIdentifier(ids, *counted_, patients, 0x0010, 0x0020, VelmoraPluginIdentifierConstraint_Equal,
                                 ("Smith" + emoji + "x").c_str());
      return Patients(ids);
    }, {"emoji"}});
    rows.push_back({"LookupIdentifier, wildcard", [&] {
      std::list<int64_t> ids;
      backend_->LookupIdentifier(ids, *counted_, patients, 0x0010, 0x0020, VelmoraPluginIdentifierConstraint_Wildcard,
                                 ("*" + emoji + "*").c_str());
      return Patients(ids);
    }, {"alone", "emoji"}});
    // Both ends belong to the range, so "Smith" and the full emoji value are found; "SMITH" sorts
    // before the start because "M" is below "m".
    rows.push_back({"LookupIdentifierRange, the end", [&] {
      std::list<int64_t> ids;
      backend_->LookupIdentifierRange(ids, *counted_, patients, 0x0010, 0x0020, "Smith", ("Smith" + emoji + "x").c_str());
      return Patients(ids);
    }, {"emoji", "smith"}});
    rows.push_back({"LookupIdentifierRange, the start", [&] {
      std::list<int64_t> ids;
      backend_->LookupIdentifierRange(ids, *counted_, patients, 0x0010, 0x0020, emoji.c_str(), (emoji + "z").c_str());
      return Patients(ids);
    }, {"alone"}});

    for (size_t i = 0; i < rows.size(); i++)
    {
      const Row& row = rows[i];
      // The text differs for each row, so reading it back proves that this row's transaction was
      // committed and not an earlier one.
      const std::string written = "written before lookup " + std::to_string(i);  // MySQL cannot store the name
      SCOPED_TRACE(row.name);

      if (!IsMySQL())
      {
        // An error is recorded against its row and the loop goes on, so one run reports every
        // failing row.
        try
        {
          EXPECT_EQ(row.expected, row.lookup());
        }
        catch (const Velmora::VelmoraException& e)
        {
          ADD_FAILURE() << "error " << e.GetErrorCode() << " " << e.What() << ": " << e.GetDetails();
        }
        continue;
      }

      // Refused inside the host's transaction, which goes on and commits its
      // write, then outside any, which leaves none open.
      for (bool inTransaction : {true, false})
      {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");

        // Declared outside the try blocks so that the transaction stays open across the refused
        // lookup and can be committed after it.
        std::unique_ptr<DatabaseManager::Transaction> transaction;
        try
        {
          if (inTransaction)
          {
            transaction.reset(new DatabaseManager::Transaction(*counted_, TransactionType_ReadWrite));
            backend_->SetGlobalProperty(*counted_, "", 1000, written.c_str());
          }
        }
        catch (const Velmora::VelmoraException& e)
        {
          ADD_FAILURE() << "cannot write before the lookup: error " << e.GetErrorCode() << " " << e.What();
          continue;
        }

        // The write just above was logged too; clearing here leaves only what the lookup itself
        // sends.
        log_->Clear();
        try
        {
          const Texts answers = row.lookup();
          ADD_FAILURE() << "not refused, answered " << ::testing::PrintToString(answers);
        }
        catch (const Velmora::VelmoraException& e)
        {
          EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, e.GetErrorCode()) << e.What() << ": " << e.GetDetails();
          // The details must name the limit, which tells this refusal from another out-of-range
          // error with the same code.
          EXPECT_NE(std::string::npos, std::string(e.GetDetails()).find("U+FFFF")) << e.GetDetails();
        }
        EXPECT_TRUE(log_->GetExecuted().empty()) << log_->GetExecuted().size() << " statements reached the database";

        try
        {
          if (inTransaction)
          {
            transaction->Commit();
          }
          else
          {
            counted_->StartTransaction(TransactionType_ReadWrite);
            counted_->RollbackTransaction();
          }
        }
        catch (const Velmora::VelmoraException& e)
        {
          ADD_FAILURE() << "after the refusal: error " << e.GetErrorCode() << " " << e.What();
        }

        if (inTransaction)
        {
          EXPECT_EQ(written, QueryValue("SELECT value FROM GlobalProperties WHERE property=1000"));
        }
      }
    }
  }


  INSTANTIATE_TEST_SUITE_P(Databases, SupplementaryCharacterTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());
}
