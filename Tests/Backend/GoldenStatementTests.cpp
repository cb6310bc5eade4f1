// Every SQL text that the index back-end sends, with its bound arguments, per
// dialect, against the golden files of Tests/Backend/Golden: any change of a
// text or of an argument fails here with the first differing line. After a
// deliberate change, run with ODBC_INDEX_UPDATE_GOLDEN=1 to rewrite the files
// and review their diff.
//
// Two sources:
// - a scripted database of each of the four dialects, answered so that every
//   branch of the back-end runs: every operation, each of its paths;
// - a smaller scenario on fresh SQLite, PostgreSQL and MariaDB databases,
//   the schema creation included. New rows are numbered from 1 on a fresh
//   database and every date comes from the scenario, so the texts and
//   arguments are the same on every run.
#include "Tests/Backend/GoldenTranscript.h"
#include "Tests/Backend/RecordingOutput.h"

#include "Odbc/Plugins/IndexSchema.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "Search/DatabaseConstraint.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Support/RecordingDatabase.h"
#include "Tests/Support/ScriptedDatabase.h"
#include "Tests/Support/TestDatabases.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Rows for the next statement whose text contains the fragment.
    struct ScriptedRows
    {
      // Matched as a substring anywhere in the text, so it has to be spelled exactly as the
      // statement is, spaces included, and to hold for all four dialects, since one scenario
      // serves them all.
      std::string fragment;
      Rows rows;
    };

    // The answers of the scripted database. Queued rows go to the first
    // statement that matches their fragment, in queue order; an unmatched
    // statement that reads a new row's number gets the next identity (from
    // 1000), a count or sum gets 7, anything else no row.
    class ScriptedAnswers
    {
    public:
      // Appends to what is waiting. Execute queues the answers of one operation before it starts
      // and clears the leftovers after it, so an answer does not reach a statement of a later
      // operation.
      void Queue(const std::vector<ScriptedRows>& answers)
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.insert(queue_.end(), answers.begin(), answers.end());
      }

      // The order of the checks matters: a queued answer wins over the built-in ones, so an
      // operation can script its own identity or count. The whole lookup runs under the lock, as
      // it both changes the queue and advances the counter.
      Rows Respond(const ExecutedStatement& statement)
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string& sql = statement.sql;

        // One entry answers one statement and is then gone. Two entries with the same fragment
        // thus serve two successive statements in turn: with parentId answers 11 and null queued,
        // the first lookup reads 11, the second null and a third finds no row.
        for (std::deque<ScriptedRows>::iterator it = queue_.begin(); it != queue_.end(); ++it)
        {
          if (sql.find(it->fragment) != std::string::npos)
          {
            const Rows rows = it->rows;
            queue_.erase(it);
            return rows;
          }
        }

        // The first three texts are compared whole, as they are statements of their own; RETURNING
        // is a clause inside a longer statement and is searched for there. The first number handed
        // out is 1000, the next 1001.
        if (sql == "SELECT LAST_INSERT_ID()" ||
            sql == "SELECT LAST_INSERT_ROWID()" ||
            sql == "SELECT @@IDENTITY" ||
            sql.find(" RETURNING ") != std::string::npos)
        {
          return {{Cell::Integer(nextIdentity_++)}};
        }

        if (sql.find("COUNT(*)") != std::string::npos ||
            sql.find("SUM(") != std::string::npos)
        {
          return {{Cell::Integer(7)}};
        }

        return {};
      }

      // The fragments that no statement asked for; the queue is emptied.
      std::vector<std::string> TakeUnused()
      {
        // Empties the queue even when answers are left, so that one wrong path is reported under
        // its own operation and does not disturb the following ones.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> unused;
        for (const ScriptedRows& answer : queue_)
        {
          unused.push_back(answer.fragment);
        }
        queue_.clear();
        return unused;
      }

    private:
      // Guards the queue and the counter. Each public method takes it for its whole body and it is
      // not recursive, so none of them may call another.
      std::mutex mutex_;
      std::deque<ScriptedRows> queue_;
      // Runs on through the whole scenario and is not reset between operations: adding an
      // operation that creates a row shifts the numbers, and with them the arguments, of the later
      // ones.
      int64_t nextIdentity_ = 1000;
    };


    // Runs the operations of a scenario, each in a transaction of its own,
    // under a header line in the transcript.
    class Scenario
    {
    public:
      // Keeps references and a raw pointer, so the manager, the transcript and the answers have to
      // outlive it. answers is null when a real database does the answering; queueing and the
      // check for leftovers are then skipped.
      Scenario(DatabaseManager& manager,
               GoldenTranscript& transcript,
               ScriptedAnswers* answers) :
        manager_(manager),
        transcript_(transcript),
        answers_(answers)
      {
      }

      // In a read-write transaction committed when the action returns; an
      // error is written as "-> error <code>" and rolls the transaction back.
      void Run(const std::string& name,
               const std::function<void()>& action,
               const std::vector<ScriptedRows>& answers = {})
      {
        Execute(name, true, action, answers);
      }

      // For the operations that open a transaction of their own.
      void RunAlone(const std::string& name,
                    const std::function<void()>& action,
                    const std::vector<ScriptedRows>& answers = {})
      {
        Execute(name, false, action, answers);
      }

      void Note(const std::string& note)
      {
        transcript_.AddNote(note);
      }

    private:
      // The header comes first so that the statements of the action, and of its transaction, stand
      // below it. Answers are queued before the transaction opens, and the check for leftovers
      // sits after the try block, so it also runs when the action failed.
      void Execute(const std::string& name,
                   bool inTransaction,
                   const std::function<void()>& action,
                   const std::vector<ScriptedRows>& answers)
      {
        transcript_.AddOperation(name);

        if (answers_ != nullptr)
        {
          answers_->Queue(answers);
        }

        try
        {
          if (inTransaction)
          {
            // When the action throws, unwinding destroys the transaction without a commit before
            // the handler below runs, so the rollback is over when the error note is written.
            DatabaseManager::Transaction transaction(manager_, TransactionType_ReadWrite);
            action();
            transaction.Commit();
          }
          else
          {
            action();
          }
        }
        catch (const Velmora::VelmoraException& e)
        {
          // Errors are part of the expected text: an unforeseen one shows up as a difference to
          // the golden file instead of ending the scenario. An exception of another type is not
          // caught and fails the test.
          transcript_.AddNote("-> error " + std::to_string(static_cast<int>(e.GetErrorCode())));
        }

        if (answers_ != nullptr)
        {
          // An answer left over means the scenario no longer takes the path it was written for.
          for (const std::string& fragment : answers_->TakeUnused())
          {
            ADD_FAILURE() << name << ": no statement asked for the answer to \"" << fragment << "\"";
          }
        }
      }

      DatabaseManager& manager_;
      GoldenTranscript& transcript_;
      ScriptedAnswers* answers_;
    };


    // The name serves twice, as the golden file's name and as the suffix of the test name, where
    // GoogleTest accepts only letters, digits and underscores. Renaming a dialect means renaming
    // its file.
    const char* GetDialectName(Dialect dialect)
    {
      switch (dialect)
      {
        case Dialect_MySQL:
          return "MySQL";
        case Dialect_PostgreSQL:
          return "PostgreSQL";
        case Dialect_SQLite:
          return "SQLite";
        case Dialect_MSSQL:
          return "MSSQL";
        default:
          return "Unknown";
      }
    }

    Velmora::DatabaseConstraint Constraint(Velmora::ResourceType level,
                                           uint16_t group,
                                           uint16_t element,
                                           bool isIdentifier,
                                           Velmora::ConstraintType type,
                                           const std::vector<std::string>& values,
                                           bool caseSensitive,
                                           bool mandatory)
    {
      return Velmora::DatabaseConstraint(level, Velmora::DicomTag(group, element), isIdentifier,
                                         type, values, caseSensitive, mandatory);
    }

    // Used by both tests, so a new case changes the golden files of the scripted dialects and of
    // the real databases alike.
    struct LookupCase
    {
      const char* name;
      std::vector<Velmora::DatabaseConstraint> lookup;
      VelmoraPluginResourceType level;
      // 0 asks for no limit.
      uint32_t limit;
      // Changes the shape of the answer too: the scripted rows then hold an instance's public id
      // in the second column instead of an internal number.
      bool someInstance;
    };

    // Every shape of constraint the formatter writes: each type, case-sensitive
    // or not, mandatory or optional, identifier or main tag, on the query level
    // and on levels above and below it, with and without a limit and the
    // request for some instance at each level.
    std::vector<LookupCase> GetLookupCases()
    {
      using namespace Velmora;

      const DatabaseConstraint patientName =
        Constraint(ResourceType_Patient, 0x0010, 0x0010, false, ConstraintType_Equal, {"Doe^John"}, true, true);
      const DatabaseConstraint studyUid =
        Constraint(ResourceType_Study, 0x0020, 0x000d, true, ConstraintType_Equal, {"1.2.840.1"}, false, false);
      const DatabaseConstraint sopUid =
        Constraint(ResourceType_Instance, 0x0008, 0x0018, true, ConstraintType_Equal, {"1.2.3.4.5"}, true, true);

      // The transcript follows the order of this list, so a case added in the middle moves the
      // later ones. In the escaping case, * and ? are the wildcards, while %, _, the single
      // backslash that the literal holds and [ are ordinary characters here but special in the
      // LIKE patterns of one dialect or another. The empty list has no value to compare with.
      return {
        {"no constraint", {}, VelmoraPluginResourceType_Patient, 0, false},
        {"main tag of the level above, equal, case-sensitive, mandatory",
         {patientName}, VelmoraPluginResourceType_Study, 10, false},
        {"identifier, equal, case-insensitive, optional",
         {studyUid}, VelmoraPluginResourceType_Study, 0, false},
        {"ranges: less-or-equal case-sensitive mandatory, greater-or-equal case-insensitive optional",
         {Constraint(ResourceType_Study, 0x0008, 0x0020, false, ConstraintType_LessOrEqual, {"20240131"}, true, true),
          Constraint(ResourceType_Study, 0x0008, 0x0030, false, ConstraintType_GreaterOrEqual, {"120000"}, false, false)},
         VelmoraPluginResourceType_Study, 0, false},
        {"range on an identifier, greater-or-equal case-sensitive optional",
         {Constraint(ResourceType_Study, 0x0020, 0x000d, true, ConstraintType_GreaterOrEqual, {"1.2"}, true, false)},
         VelmoraPluginResourceType_Study, 0, false},
        {"wildcard with characters to escape, case-sensitive, mandatory",
         {Constraint(ResourceType_Series, 0x0008, 0x103e, false, ConstraintType_Wildcard, {"A*b?c%d_e\\f[g]"}, true, true)},
         VelmoraPluginResourceType_Series, 0, false},
        {"wildcard, case-insensitive, optional",
         {Constraint(ResourceType_Series, 0x0008, 0x103e, false, ConstraintType_Wildcard, {"*chest*"}, false, false)},
         VelmoraPluginResourceType_Series, 5, false},
        {"wildcard \"*\": mandatory joins the tag, optional drops out",
         {Constraint(ResourceType_Series, 0x0008, 0x0060, false, ConstraintType_Wildcard, {"*"}, true, true),
          Constraint(ResourceType_Series, 0x0008, 0x103e, false, ConstraintType_Wildcard, {"*"}, true, false)},
         VelmoraPluginResourceType_Series, 0, false},
        {"list of three, case-sensitive, mandatory",
         {Constraint(ResourceType_Series, 0x0008, 0x0060, false, ConstraintType_List, {"CT", "MR", "US"}, true, true)},
         VelmoraPluginResourceType_Series, 0, false},
        {"list of two, case-insensitive, optional, and an empty list",
         {Constraint(ResourceType_Series, 0x0008, 0x0060, false, ConstraintType_List, {"ct", "mr"}, false, false),
          Constraint(ResourceType_Series, 0x0018, 0x0015, false, ConstraintType_List, {}, true, true)},
         VelmoraPluginResourceType_Series, 0, false},
        {"levels above and below the series",
         {patientName, studyUid, sopUid}, VelmoraPluginResourceType_Series, 0, false},
        {"some instance of patients", {patientName}, VelmoraPluginResourceType_Patient, 0, true},
        {"some instance of studies, limit 3", {studyUid}, VelmoraPluginResourceType_Study, 3, true},
        {"some instance of series below a patient", {patientName}, VelmoraPluginResourceType_Series, 0, true},
        {"some instance of instances, limit 1", {sopUid}, VelmoraPluginResourceType_Instance, 1, true},
        {"instances below a patient, limit 100", {patientName}, VelmoraPluginResourceType_Instance, 100, false}
      };
    }

    // The level is written as its number, so the header reads "LookupResources(some instance of
    // studies, limit 3; level 1, limit 3, some instance)" for that case.
    std::string DescribeLookup(const LookupCase& c)
    {
      return (std::string("LookupResources(") + c.name + "; level " + std::to_string(c.level) +
              ", limit " + std::to_string(c.limit) + (c.someInstance ? ", some instance)" : ")"));
    }

    // 5000000000 is above 4294967295, the largest unsigned 32-bit number, and 4000000001 above
    // 2147483647, the largest signed one, so a size squeezed into a signed 32-bit integer would
    // come out as a different argument. The two sizes and the two hashes differ from each other,
    // which makes a swap visible.
    VelmoraPluginAttachment MakeAttachment(const char* uuid, int32_t contentType)
    {
      // Sizes above 32 bits: they are bound as 64-bit integers.
      return {uuid, contentType, 5000000000ull, "md5-plain", 2, 4000000001ull, "md5-compressed"};
    }

    // The generic forms that OdbcIndex replaces (deletions relying on
    // triggers, the change log without its index) and the texts of a
    // back-end without revision support, which OdbcIndex never is.
    class GenericIndexWithoutRevisions : public IndexBackend
    {
    public:
      GenericIndexWithoutRevisions() :
        IndexBackend(nullptr)
      {
      }

      // The operations run on this class get the scripted manager as a parameter, so none has to
      // open a database. Were one of the refusing methods reached, Execute would write its error
      // into the transcript, where it would differ from the golden file.
      virtual IDatabaseFactory* CreateDatabaseFactory() override
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }

      virtual void ConfigureDatabase(DatabaseManager& /*manager*/) override
      {
      }

      // The switch that makes the shared code choose its texts without revisions; the lookups on
      // this class further down are accordingly answered without a revision cell.
      virtual bool HasRevisionsSupport() const override
      {
        return false;
      }

      virtual int64_t CreateResource(DatabaseManager& /*manager*/,
                                     const char* /*publicId*/,
                                     VelmoraPluginResourceType /*level*/) override
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }

      virtual int64_t GetLastChangeIndex(DatabaseManager& /*manager*/) override
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    };
  }


  // ---- The scripted database of every dialect ------------------------------

  class GoldenStatementTest : public ::testing::TestWithParam<Dialect>
  {
  protected:
    void RunScriptedScenario(GoldenTranscript& transcript);
  };


  void GoldenStatementTest::RunScriptedScenario(GoldenTranscript& transcript)
  {
    const Dialect dialect = GetParam();

    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    // The responder captures this pointer by value and so keeps the answers alive for as long as
    // the factory holds it; the scenario below uses the plain pointer, which the local variable
    // keeps valid.
    std::shared_ptr<ScriptedAnswers> answers = std::make_shared<ScriptedAnswers>();
    DatabaseManager manager(transcript.Wrap(CreateScriptedFactory(
      dialect, log, [answers](const ExecutedStatement& statement) { return answers->Respond(statement); })));

    // The connection string is not used because the operations work on the manager passed to them,
    // which is built on the scripted factory.
    OdbcIndex backend(nullptr, "unused");
    Scenario s(manager, transcript, answers.get());
    RecordingOutput output;

    auto row = [](std::vector<Cell> cells) { return Rows{cells}; };
    // An entry with no row is not the same as no entry: it uses up one matching statement. That is
    // how a first lookup can find nothing while the next one with the same text gets a row.
    const Rows none;
    const Cell null = Cell::Null();

    // The schema script and its creation need a real ODBC connection: the
    // script is shown here as ConfigureDatabase hands it over, its run on the
    // real databases in the other golden files.
    transcript.AddOperation("ConfigureDatabase: the schema script");
    transcript.AddScript(FormatIndexSchema(dialect));

    s.Run("HasRevisionsSupport() and HasCreateInstance()", [&] {
      s.Note(std::string("-> ") + (backend.HasRevisionsSupport() ? "revisions" : "no revisions") + ", " +
             (backend.HasCreateInstance() ? "CreateInstance" : "CreateInstanceGeneric"));
    });

    // ---- Resources and hierarchy ----

    s.Run("CreateResource(\"patient-1\", patient)", [&] { backend.CreateResource(manager, "patient-1", VelmoraPluginResourceType_Patient); });
    // No answer is queued for the creations, so the new numbers come from the counter of
    // ScriptedAnswers. They are not used afterwards: the scenario goes on with fixed numbers.
    s.Run("CreateResource(\"study-1\", study)", [&] { backend.CreateResource(manager, "study-1", VelmoraPluginResourceType_Study); });
    s.Run("CreateResource(\"series-1\", series)", [&] { backend.CreateResource(manager, "series-1", VelmoraPluginResourceType_Series); });
    s.Run("CreateResource(\"instance-1\", instance)", [&] { backend.CreateResource(manager, "instance-1", VelmoraPluginResourceType_Instance); });
    // From here on 10 is the patient, 11 its study, 12 the series and 13 the instance. No table
    // holds them: the relation exists only in the answers queued below, which have to agree with
    // one another, such as series 12 having parent 11. 99 gets no answer and so stands for an
    // unknown resource.
    s.Run("AttachChild(10, 11)", [&] { backend.AttachChild(manager, 10, 11); });

    s.Run("GetPublicId(12)", [&] { backend.GetPublicId(manager, 12); },
          {{"SELECT publicId FROM Resources WHERE internalId=", row({Cell::Text("series-1")})}});
    s.Run("GetPublicId(99): unknown", [&] { backend.GetPublicId(manager, 99); });
    s.Run("GetResourceType(12)", [&] { backend.GetResourceType(manager, 12); },
          {{"SELECT resourceType FROM Resources WHERE internalId=", row({Cell::Integer(2)})}});
    s.Run("GetResourceType(99): unknown", [&] { backend.GetResourceType(manager, 99); });
    // Two calls but one answer, a pattern used often below: the call left without an answer gets
    // no row and takes the path of a missing resource.
    s.Run("IsExistingResource(12), then 99", [&] {
      backend.IsExistingResource(manager, 12);
      backend.IsExistingResource(manager, 99);
    }, {{"SELECT * FROM Resources WHERE internalId=", row({Cell::Integer(12), Cell::Integer(2), Cell::Text("series-1"), Cell::Integer(11)})}});

    // Keeps apart two results that look alike: a patient has a row whose parent is null, an
    // unknown resource has no row at all.
    s.Run("LookupParent(12), of a patient, of an unknown", [&] {
      int64_t parent;
      backend.LookupParent(parent, manager, 12);
      backend.LookupParent(parent, manager, 10);
      backend.LookupParent(parent, manager, 99);
    }, {{"SELECT parentId FROM Resources WHERE internalId=", row({Cell::Integer(11)})},
        {"SELECT parentId FROM Resources WHERE internalId=", row({null})}});

    s.Run("LookupResource(\"series-1\"), then an unknown one", [&] {
      int64_t id;
      VelmoraPluginResourceType level;
      backend.LookupResource(id, level, manager, "series-1");
      backend.LookupResource(id, level, manager, "unknown");
    }, {{"SELECT internalId, resourceType FROM Resources WHERE publicId=", row({Cell::Integer(12), Cell::Integer(2)})}});

    s.Run("LookupResourceAndParent of a study, of a patient, of an unknown", [&] {
      int64_t id;
      VelmoraPluginResourceType level;
      std::string parent;
      backend.LookupResourceAndParent(id, level, parent, manager, "study-1");
      backend.LookupResourceAndParent(id, level, parent, manager, "patient-1");
      backend.LookupResourceAndParent(id, level, parent, manager, "unknown");
    }, {{"SELECT resource.internalId", row({Cell::Integer(11), Cell::Integer(1), Cell::Text("patient-1")})},
        {"SELECT resource.internalId", row({Cell::Integer(10), Cell::Integer(0), null})}});

    s.Run("GetAllInternalIds(series), GetAllPublicIds(study)", [&] {
      std::list<int64_t> ids;
      std::list<std::string> publicIds;
      backend.GetAllInternalIds(ids, manager, VelmoraPluginResourceType_Series);
      backend.GetAllPublicIds(publicIds, manager, VelmoraPluginResourceType_Study);
    }, {{"SELECT internalId FROM Resources WHERE resourceType=", {{Cell::Integer(12)}, {Cell::Integer(15)}}},
        {"SELECT publicId FROM Resources WHERE resourceType=", row({Cell::Text("study-1")})}});

    // 2^64 - 1 does not fit a signed 64-bit argument, whose largest value is 9223372036854775807;
    // the golden text records what such bounds are sent as. The one answer goes to the first paged
    // statement, and a later one reads an empty page.
    s.Run("GetAllPublicIds(instance, since 2, limit 3), limit 0, bounds above the signed range", [&] {
      std::list<std::string> page;
      const uint64_t huge = std::numeric_limits<uint64_t>::max();
      backend.GetAllPublicIds(page, manager, VelmoraPluginResourceType_Instance, 2, 3);
      backend.GetAllPublicIds(page, manager, VelmoraPluginResourceType_Instance, 2, 0);
      backend.GetAllPublicIds(page, manager, VelmoraPluginResourceType_Instance, huge, huge);
    }, {{"AS tmp ORDER BY tmp.publicId", {{Cell::Text("c")}, {Cell::Text("d")}, {Cell::Text("e")}}}});

    // Each fragment has to fit one of the three statements and no other; the second one keeps the
    // double space of the generated text, without which it would match nothing.
    s.Run("GetChildrenInternalId(11), GetChildrenPublicId(11), GetChildren(11)", [&] {
      std::list<int64_t> ids;
      std::list<std::string> publicIds;
      backend.GetChildrenInternalId(ids, manager, 11);
      backend.GetChildrenPublicId(publicIds, manager, 11);
      backend.GetChildren(publicIds, manager, 11);
    }, {{"SELECT a.internalId FROM", row({Cell::Integer(12)})},
        {"SELECT a.publicId FROM Resources AS a, Resources AS b  WHERE a.parentId", row({Cell::Text("series-1")})},
        {"SELECT publicId FROM Resources WHERE parentId=", row({Cell::Text("series-1")})}});

    s.Run("GetParentPublicId(12), then of a patient", [&] {
      std::string parent;
      backend.GetParentPublicId(parent, manager, 12);
      backend.GetParentPublicId(parent, manager, 10);
    }, {{"WHERE a.internalId = b.parentId", row({Cell::Text("study-1")})}});

    // ---- Instance creation ----

    s.Run("CreateInstance: refused, instances come from CreateInstanceGeneric", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstance(result, manager, "patient-1", "study-1", "series-1", "instance-1");
    });

    // The lookups of instance, series, study and patient have the same text, so the position in
    // the queue alone tells them apart. It has to follow the order of the back-end: once the
    // series is found, the patient is asked for before the study, while a missing series is
    // followed by the study, then the patient.
    const std::string lookup = "SELECT internalId, resourceType FROM Resources WHERE publicId=";
    const std::string recycling = "SELECT * FROM PatientRecyclingOrder WHERE seq >=";

    s.Run("CreateInstanceGeneric: the instance exists", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient-1", "study-1", "series-1", "instance-1");
    }, {{lookup, row({Cell::Integer(13), Cell::Integer(3)})}});

    // Patient 10 has place 5 and patient 20 place 6, so 10 is not the newest and has to move to
    // the end of the order. Of the four lookups, the instance is missing and series 12, patient 10
    // and study 11 are found.
    s.Run("CreateInstanceGeneric: new instance of an existing series, patient not the newest", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient-1", "study-1", "series-1", "instance-2");
    }, {{lookup, none},
        {lookup, row({Cell::Integer(12), Cell::Integer(2)})},
        {lookup, row({Cell::Integer(10), Cell::Integer(0)})},
        {lookup, row({Cell::Integer(11), Cell::Integer(1)})},
        {recycling, {{Cell::Integer(5), Cell::Integer(10)}, {Cell::Integer(6), Cell::Integer(20)}}}});

    // The third lookup is that of the patient. Its empty entry is queued although an unanswered
    // lookup would find no row either: were the patient not asked for, the leftover entry would be
    // reported.
    s.Run("CreateInstanceGeneric: existing series whose patient is missing", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient-x", "study-1", "series-1", "instance-3");
    }, {{lookup, none},
        {lookup, row({Cell::Integer(12), Cell::Integer(2)})},
        {lookup, none}});

    // Only place 6 with patient 10 comes back, so nothing newer exists and the order can stay as
    // it is. The missing series makes the study the third lookup and the patient the fourth.
    s.Run("CreateInstanceGeneric: new series of an existing study, patient already the newest", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient-1", "study-1", "series-2", "instance-4");
    }, {{lookup, none},
        {lookup, none},
        {lookup, row({Cell::Integer(11), Cell::Integer(1)})},
        {lookup, row({Cell::Integer(10), Cell::Integer(0)})},
        {recycling, row({Cell::Integer(6), Cell::Integer(10)})}});

    s.Run("CreateInstanceGeneric: new study of an existing patient", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient-1", "study-2", "series-3", "instance-5");
    }, {{lookup, none},
        {lookup, none},
        {lookup, none},
        {lookup, row({Cell::Integer(10), Cell::Integer(0)})},
        {recycling, row({Cell::Integer(6), Cell::Integer(10)})}});

    // Four empty entries lead to the creation of all four levels, and a lookup that is skipped
    // leaves one of them over.
    s.Run("CreateInstanceGeneric: everything new", [&] {
      VelmoraPluginCreateInstanceResult result = {};
      backend.CreateInstanceGeneric(result, manager, "patient-2", "study-3", "series-4", "instance-6");
    }, {{lookup, none},
        {lookup, none},
        {lookup, none},
        {lookup, none},
        {recycling, row({Cell::Integer(7), Cell::Integer(1007)})}});

    // ---- Tags, metadata, attachments ----

    s.Run("SetMainDicomTag(12, 0008,103e), SetIdentifierTag(12, 0020,000e)", [&] {
      // The value holds a two-byte UTF-8 character, so the transcript covers text beyond ASCII.
      // The letter after the escape must not be a hexadecimal digit, or the compiler would read it
      // as part of the escape.
      backend.SetMainDicomTag(manager, 12, 0x0008, 0x103e, "Thorax \xc3\xa9tude");
      backend.SetIdentifierTag(manager, 12, 0x0020, 0x000e, "1.2.840.3");
    });

    // Each count is passed apart from its array, as 2, 3 and 2 in the call below, and has to be
    // changed together with it.
    s.Run("SetResourcesContent: two identifiers, three main tags, two metadata", [&] {
      const VelmoraPluginResourcesContentTags identifiers[] = {
        {10, 0x0010, 0x0020, "PID-1"},
        {11, 0x0020, 0x000d, "1.2.840.1"}
      };
      // An apostrophe, a semicolon and two dashes would alter a statement if they were pasted into
      // its text; the transcript shows whether they travel as arguments.
      const VelmoraPluginResourcesContentTags mainTags[] = {
        {10, 0x0010, 0x0010, "O'Brien^John"},
        {11, 0x0008, 0x1030, "a;b -- c"},
        {13, 0x0020, 0x0013, "1"}
      };
      const VelmoraPluginResourcesContentMetadata metadata[] = {
        {13, 1, "first"},
        {13, 7, "${p0} \xe6\x97\xa5\xe6\x9c\xac"}
      };
      backend.SetResourcesContent(manager, 2, identifiers, 3, mainTags, 2, metadata);
    });

    s.Run("SetResourcesContent: nothing, then one main tag alone, then one metadata alone", [&] {
      const VelmoraPluginResourcesContentTags mainTag[] = {{12, 0x0008, 0x0060, "CT"}};
      const VelmoraPluginResourcesContentMetadata metadata[] = {{12, 3, "m"}};
      backend.SetResourcesContent(manager, 0, nullptr, 0, nullptr, 0, nullptr);
      backend.SetResourcesContent(manager, 0, nullptr, 1, mainTag, 0, nullptr);
      backend.SetResourcesContent(manager, 0, nullptr, 0, nullptr, 1, metadata);
    });

    s.Run("GetMainDicomTags(12)", [&] { backend.GetMainDicomTags(output, manager, 12); },
          {{"SELECT * FROM MainDicomTags", row({Cell::Integer(12), Cell::Integer(8), Cell::Integer(0x103e), Cell::Text("Thorax")})}});
    s.Run("ClearMainDicomTags(12)", [&] { backend.ClearMainDicomTags(manager, 12); });

    s.Run("SetMetadata(13, 7, \"value\", revision 2)", [&] { backend.SetMetadata(manager, 13, 7, "value", 2); });
    s.Run("LookupMetadata(13, 7): with a revision, with a null revision, absent", [&] {
      std::string value;
      int64_t revision;
      backend.LookupMetadata(value, revision, manager, 13, 7);
      backend.LookupMetadata(value, revision, manager, 13, 7);
      backend.LookupMetadata(value, revision, manager, 13, 8);
    }, {{"SELECT value, revision FROM Metadata", row({Cell::Text("value"), Cell::Integer(2)})},
        {"SELECT value, revision FROM Metadata", row({Cell::Text("value"), null})}});
    // The first fragment does not occur in the second statement, where a comma follows type, so
    // neither answer can go to the wrong call.
    s.Run("ListAvailableMetadata(13), GetAllMetadata(13), GetChildrenMetadata(12, 7)", [&] {
      std::list<int32_t> types;
      std::map<int32_t, std::string> all;
      std::list<std::string> values;
      backend.ListAvailableMetadata(types, manager, 13);
      backend.GetAllMetadata(all, manager, 13);
      backend.GetChildrenMetadata(values, manager, 12, 7);
    }, {{"SELECT type FROM Metadata", {{Cell::Integer(1)}, {Cell::Integer(7)}}},
        {"SELECT type, value FROM Metadata", {{Cell::Integer(1), Cell::Text("first")}, {Cell::Integer(7), Cell::Text("value")}}},
        {"SELECT value FROM Metadata WHERE type=", row({Cell::Text("value")})}});
    s.Run("DeleteMetadata(13, 7)", [&] { backend.DeleteMetadata(manager, 13, 7); });

    s.Run("AddAttachment(13, type 1, revision 4)", [&] {
      const VelmoraPluginAttachment attachment = MakeAttachment("uuid-1", 1);
      backend.AddAttachment(manager, 13, attachment, 4);
    });
    // The order of the cells is that of the selected columns: uuid, uncompressed size, compression
    // type, compressed size, the two hashes, revision. The third call asks for type 2, for which
    // nothing is queued.
    s.Run("LookupAttachment(13, 1): with a revision, with a null revision, absent", [&] {
      int64_t revision;
      backend.LookupAttachment(output, revision, manager, 13, 1);
      backend.LookupAttachment(output, revision, manager, 13, 1);
      backend.LookupAttachment(output, revision, manager, 13, 2);
    }, {{"SELECT uuid, uncompressedSize", row({Cell::Text("uuid-1"), Cell::Integer(5000000000), Cell::Integer(2),
                                               Cell::Integer(4000000001), Cell::Text("md5-plain"),
                                               Cell::Text("md5-compressed"), Cell::Integer(4)})},
        {"SELECT uuid, uncompressedSize", row({Cell::Text("uuid-1"), Cell::Integer(5000000000), Cell::Integer(2),
                                               Cell::Integer(4000000001), Cell::Text("md5-plain"),
                                               Cell::Text("md5-compressed"), null})}});
    s.Run("ListAvailableAttachments(13)", [&] {
      std::list<int32_t> types;
      backend.ListAvailableAttachments(types, manager, 13);
    }, {{"SELECT fileType FROM AttachedFiles", row({Cell::Integer(1)})}});
    // DeletedFiles is read with another column order than AttachedFiles above: the content type
    // comes second, each hash stands in the same group as its size, and there is no revision.
    s.Run("DeleteAttachment(13, 1)", [&] { backend.DeleteAttachment(output, manager, 13, 1); },
          {{"compressedHash FROM DeletedFiles", row({Cell::Text("uuid-1"), Cell::Integer(1), Cell::Integer(5000000000),
                                                     Cell::Text("md5-plain"), Cell::Integer(2), Cell::Integer(4000000001),
                                                     Cell::Text("md5-compressed")})}});

    // ---- Change and export logs ----

    const std::string lastChange = "SELECT value FROM GlobalProperties";

    // The three cases of the stored last index: absent, lower than the new change's number and
    // higher. Numbers from the counter start at 1000, which lies between the 5 and the 999999
    // answered below, so the second case has to raise the index and the third has to leave it.
    s.Run("LogChange(2, 13, instance): no last change index yet", [&] {
      backend.LogChange(manager, 2, 13, VelmoraPluginResourceType_Instance, "20240102T030405");
    });
    s.Run("LogChange(3, 12, series): an older last change index", [&] {
      backend.LogChange(manager, 3, 12, VelmoraPluginResourceType_Series, "20240102T030406");
    }, {{lastChange, row({Cell::Text("5")})}});
    s.Run("LogChange(4, 11, study): a newer last change index is kept", [&] {
      backend.LogChange(manager, 4, 11, VelmoraPluginResourceType_Study, "20240102T030407");
    }, {{lastChange, row({Cell::Text("999999")})}});
    s.Run("GetLastChangeIndex(): stored, then absent", [&] {
      backend.GetLastChangeIndex(manager);
      backend.GetLastChangeIndex(manager);
    }, {{lastChange, row({Cell::Text("1234")})}});

    // Columns are sequence number, change type, resource level, public id and date. The levels 3,
    // 2 and 1 belong to an instance, a series and a study.
    const Rows changes = {
      {Cell::Integer(1), Cell::Integer(2), Cell::Integer(3), Cell::Text("instance-1"), Cell::Text("20240102T030405")},
      {Cell::Integer(2), Cell::Integer(3), Cell::Integer(2), Cell::Text("series-1"), Cell::Text("20240102T030406")},
      {Cell::Integer(3), Cell::Integer(4), Cell::Integer(1), Cell::Text("study-1"), Cell::Text("20240102T030407")}
    };
    // The script ignores the requested limit and returns all three rows for a page of two; the
    // third row is the sign that more changes follow.
    s.Run("GetChanges(since 0, at most 2): a page with more after it", [&] {
      bool done;
      backend.GetChanges(output, done, manager, 0, 2);
    }, {{"SELECT Changes.seq", changes}});
    // 4294967295 is the largest 32-bit count: one more would wrap to 0 in 32 bits, which would
    // show in the limit that is sent. No rows are queued, so both pages are empty.
    s.Run("GetChanges(since 5, at most 10), (since 0, at most 4294967295)", [&] {
      bool done;
      backend.GetChanges(output, done, manager, 5, 10);
      backend.GetChanges(output, done, manager, 0, 4294967295u);
    });
    s.Run("GetLastChange()", [&] { backend.GetLastChange(output, manager); },
          {{"SELECT Changes.seq", Rows{changes.back()}}});
    s.Run("ClearChanges()", [&] { backend.ClearChanges(manager); });

    s.Run("LogExportedResource(series-1)", [&] {
      const VelmoraPluginExportedResource resource = {77, VelmoraPluginResourceType_Series, "series-1", "PACS",
                                                      "20240102T040506", "PID-1", "1.2.840.1", "1.2.840.3", ""};
      backend.LogExportedResource(manager, resource);
    });
    // The date is the last column here, whereas the structure passed to LogExportedResource has it
    // before the patient id. An export of a series leaves the instance's UID empty.
    const Rows exports = {
      {Cell::Integer(1), Cell::Integer(2), Cell::Text("series-1"), Cell::Text("PACS"), Cell::Text("PID-1"),
       Cell::Text("1.2.840.1"), Cell::Text("1.2.840.3"), Cell::Text(""), Cell::Text("20240102T040506")},
      {Cell::Integer(2), Cell::Integer(3), Cell::Text("instance-1"), Cell::Text("PACS"), Cell::Text("PID-1"),
       Cell::Text("1.2.840.1"), Cell::Text("1.2.840.3"), Cell::Text("1.2.3.4.5"), Cell::Text("20240102T040507")}
    };
    s.Run("GetExportedResources(since 0, at most 1), (since 1, at most 4294967295)", [&] {
      bool done;
      backend.GetExportedResources(output, done, manager, 0, 1);
      backend.GetExportedResources(output, done, manager, 1, 4294967295u);
    }, {{"SELECT * FROM ExportedResources", exports}});
    s.Run("GetLastExportedResource()", [&] { backend.GetLastExportedResource(output, manager); },
          {{"SELECT * FROM ExportedResources", Rows{exports.back()}}});
    s.Run("ClearExportedResources()", [&] { backend.ClearExportedResources(manager); });

    // ---- Properties ----

    s.Run("SetGlobalProperty(\"\", 5), SetGlobalProperty(\"server-1\", 5)", [&] {
      // A property is global or belongs to one server, and the two kinds live in different tables,
      // GlobalProperties and ServerProperties, as the fragments of the lookups below show.
      backend.SetGlobalProperty(manager, "", 5, "global value");
      backend.SetGlobalProperty(manager, "server-1", 5, "server value");
    });
    s.Run("LookupGlobalProperty(\"\", 5): a text, a null, absent; then of \"server-1\"", [&] {
      std::string value;
      backend.LookupGlobalProperty(value, manager, "", 5);
      backend.LookupGlobalProperty(value, manager, "", 5);
      backend.LookupGlobalProperty(value, manager, "", 6);
      backend.LookupGlobalProperty(value, manager, "server-1", 5);
    }, {{"SELECT value FROM GlobalProperties", row({Cell::Text("global value")})},
        {"SELECT value FROM GlobalProperties", row({null})},
        {"SELECT value FROM ServerProperties", row({Cell::Text("server value")})}});
    s.Run("SetGlobalIntegerProperty(\"\", 8, -5)", [&] { backend.SetGlobalIntegerProperty(manager, "", 8, -5); });
    s.Run("LookupGlobalIntegerProperty(\"\", 8): \"-5\"", [&] {
      int32_t value;
      backend.LookupGlobalIntegerProperty(value, manager, "", 8);
    }, {{"SELECT value FROM GlobalProperties", row({Cell::Text("-5")})}});
    // Begins like a number but is not one as a whole, so a parser that stops at the first letter
    // would accept it as 7.
    s.Run("LookupGlobalIntegerProperty(\"\", 8): \"7a\"", [&] {
      int32_t value;
      backend.LookupGlobalIntegerProperty(value, manager, "", 8);
    }, {{"SELECT value FROM GlobalProperties", row({Cell::Text("7a")})}});
    s.RunAlone("GetDatabaseVersion()", [&] { backend.GetDatabaseVersion(manager); },
               {{"SELECT value FROM GlobalProperties", row({Cell::Text("6")})}});
    s.RunAlone("GetDatabaseVersion(): no version stored", [&] { backend.GetDatabaseVersion(manager); });
    s.Run("UpgradeDatabase(7)", [&] { backend.UpgradeDatabase(manager, 7, nullptr); });

    // ---- Protection, recycling, statistics ----

    const std::string inOrder = "SELECT * FROM PatientRecyclingOrder WHERE patientId =";

    // Being protected means being absent from the recycling order, so the empty answer is the
    // protected case and a row with place 5 the unprotected one.
    s.Run("IsProtectedPatient(10): protected, then not", [&] {
      backend.IsProtectedPatient(manager, 10);
      backend.IsProtectedPatient(manager, 10);
    }, {{inOrder, none}, {inOrder, row({Cell::Integer(5), Cell::Integer(10)})}});
    s.Run("SetProtectedPatient(10, true)", [&] { backend.SetProtectedPatient(manager, 10, true); });
    // No answer means that patient 10 has no place in the order and needs one; in the operation
    // after this one the patient already has place 8.
    s.Run("SetProtectedPatient(10, false) of a protected patient", [&] { backend.SetProtectedPatient(manager, 10, false); });
    s.Run("SetProtectedPatient(10, false) of an unprotected patient", [&] { backend.SetProtectedPatient(manager, 10, false); },
          {{inOrder, row({Cell::Integer(8), Cell::Integer(10)})}});
    s.Run("SelectPatientToRecycle(): one, then none; avoiding 10", [&] {
      int64_t patient;
      backend.SelectPatientToRecycle(patient, manager);
      backend.SelectPatientToRecycle(patient, manager);
      backend.SelectPatientToRecycle(patient, manager, 10);
    }, {{"SELECT patientId FROM PatientRecyclingOrder", row({Cell::Integer(10)})},
        {"SELECT patientId FROM PatientRecyclingOrder", none},
        {"SELECT patientId FROM PatientRecyclingOrder", row({Cell::Integer(1007)})}});
    // The patient's own place is 9 in the last two answers. A single row means nothing comes after
    // it; the extra row with place 10 means patient 1007 is newer, so 10 has to move behind it.
    s.Run("TagMostRecentPatient(10): protected, already the newest, older", [&] {
      backend.TagMostRecentPatient(manager, 10);
      backend.TagMostRecentPatient(manager, 10);
      backend.TagMostRecentPatient(manager, 10);
    }, {{recycling, none},
        {recycling, row({Cell::Integer(9), Cell::Integer(10)})},
        {recycling, {{Cell::Integer(9), Cell::Integer(10)}, {Cell::Integer(10), Cell::Integer(1007)}}}});
    s.Run("Statistics: GetResourcesCount(instance), sizes, all resources, unprotected patients", [&] {
      backend.GetResourcesCount(manager, VelmoraPluginResourceType_Instance);
      backend.GetTotalCompressedSize(manager);
      backend.GetTotalUncompressedSize(manager);
      backend.GetAllResourcesCount(manager);
      backend.GetUnprotectedPatientsCount(manager);
    });

    // ---- Lookups ----

    const std::string identifiers = "SELECT d.id FROM DicomIdentifiers";
    // The two rows go to the first call; the later ones get no row. In the wildcard, * and ? have
    // a meaning to translate, while % and _ have to be taken literally although LIKE treats them
    // as wildcards.
    s.Run("LookupIdentifier(study, 0020,000d): equal, less-or-equal, greater-or-equal, wildcard", [&] {
      std::list<int64_t> ids;
      backend.LookupIdentifier(ids, manager, VelmoraPluginResourceType_Study, 0x0020, 0x000d,
                               VelmoraPluginIdentifierConstraint_Equal, "1.2.840.1");
      backend.LookupIdentifier(ids, manager, VelmoraPluginResourceType_Study, 0x0020, 0x000d,
                               VelmoraPluginIdentifierConstraint_LessOrEqual, "1.2.840.1");
      backend.LookupIdentifier(ids, manager, VelmoraPluginResourceType_Study, 0x0020, 0x000d,
                               VelmoraPluginIdentifierConstraint_GreaterOrEqual, "1.2.840.1");
      backend.LookupIdentifier(ids, manager, VelmoraPluginResourceType_Study, 0x0020, 0x000d,
                               VelmoraPluginIdentifierConstraint_Wildcard, "1.2.*?%_");
    }, {{identifiers, {{Cell::Integer(11)}, {Cell::Integer(21)}}}});
    // The cast yields a value that none of the constraints named above has, to reach the branch
    // for an unknown kind.
    s.Run("LookupIdentifier: an unknown constraint", [&] {
      std::list<int64_t> ids;
      backend.LookupIdentifier(ids, manager, VelmoraPluginResourceType_Study, 0x0020, 0x000d,
                               static_cast<VelmoraPluginIdentifierConstraint>(5), "1.2.840.1");
    });
    s.Run("LookupIdentifierRange(patient, 0010,0020, \"A\" to \"M\")", [&] {
      std::list<int64_t> ids;
      backend.LookupIdentifierRange(ids, manager, VelmoraPluginResourceType_Patient, 0x0010, 0x0020, "A", "M");
    });

    for (const LookupCase& c : GetLookupCases())
    {
      // The second column depends on the request: the public id of an instance as text, or the
      // internal number of the match. The cell has to be of the type that goes with the request.
      const Rows answer = (c.someInstance ? Rows{{Cell::Text("found"), Cell::Text("instance-1")}} :
                                            Rows{{Cell::Text("found"), Cell::Integer(12)}});
      s.Run(DescribeLookup(c), [&] {
        backend.LookupResources(output, manager, c.lookup, c.level, c.limit, c.someInstance);
      }, {{"FROM Resources AS", answer}});
    }

    // ---- Deletions ----

    const std::string level = "SELECT resourceType, parentId FROM Resources WHERE internalId=";
    // Cuts into the middle of the statement that looks for another child of the same parent; a row
    // means the parent stays, none that it goes too.
    const std::string sibling = "AND internalId <>";
    // Differs from the start of level by the missing resourceType column, so the two statements do
    // not take each other's answers.
    const std::string parentOf = "SELECT parentId FROM Resources WHERE internalId=";
    const std::string publicId = "SELECT publicId FROM Resources WHERE internalId=";
    const ScriptedRows deletedResources = {"SELECT resourceType, publicId FROM DeletedResources",
                                           {{Cell::Integer(3), Cell::Text("instance-2")}}};
    const ScriptedRows deletedFiles = {"compressedHash FROM DeletedFiles",
                                       row({Cell::Text("uuid-2"), Cell::Integer(1), Cell::Integer(10), Cell::Text("h"),
                                            Cell::Integer(1), Cell::Integer(10), Cell::Text("h")})};

    s.Run("DeleteResource(99): unknown", [&] { backend.DeleteResource(output, manager, 99); });
    s.Run("DeleteResource(10): a patient", [&] { backend.DeleteResource(output, manager, 10); },
          {{level, row({Cell::Integer(0), null})}, deletedResources, deletedFiles});
    // Instance 13 is still below series 12, so the walk stops at once; the public id of 12 is then
    // fetched to signal the series as the remaining ancestor.
    s.Run("DeleteResource(14): an instance with a sibling", [&] { backend.DeleteResource(output, manager, 14); },
          {{level, row({Cell::Integer(3), Cell::Integer(12)})},
           {sibling, row({Cell::Integer(13)})},
           {publicId, row({Cell::Text("series-1")})},
           deletedResources, deletedFiles});
    // The walk goes up one level whenever no sibling is left: from 14 to series 12, study 11 and
    // patient 10. The null parent of 10 ends it, so there is no remaining ancestor and no public
    // id to look up.
    s.Run("DeleteResource(14): the last instance of the last series of the last study", [&] {
      backend.DeleteResource(output, manager, 14);
    }, {{level, row({Cell::Integer(3), Cell::Integer(12)})},
        {sibling, none},
        {parentOf, row({Cell::Integer(11)})},
        {sibling, none},
        {parentOf, row({Cell::Integer(10)})},
        {sibling, none},
        {parentOf, row({null})},
        deletedResources, deletedFiles});
    s.Run("DeleteResource(12): a series whose study keeps another", [&] { backend.DeleteResource(output, manager, 12); },
          {{level, row({Cell::Integer(2), Cell::Integer(11)})},
           {sibling, row({Cell::Integer(16)})},
           {publicId, row({Cell::Text("study-1")})}});
    // Unlike the null parent in the longer walk above, the parent's row is missing here, so the
    // lookup returns nothing instead of a null.
    s.Run("DeleteResource(11): a study whose patient row is gone", [&] { backend.DeleteResource(output, manager, 11); },
          {{level, row({Cell::Integer(1), Cell::Integer(10)})},
           {sibling, none},
           {parentOf, none}});

    // ---- The generic forms, and a back-end without revisions ----

    GenericIndexWithoutRevisions generic;

    s.Run("generic DeleteAttachment(13, 1)", [&] { generic.DeleteAttachment(output, manager, 13, 1); },
          {deletedFiles});
    // The generic form reads the remaining ancestor from a table instead of walking up the
    // parents. The three fragments differ, so here the order of the queue has no effect.
    s.Run("generic DeleteResource(12): a remaining ancestor", [&] { generic.DeleteResource(output, manager, 12); },
          {{"SELECT * FROM RemainingAncestor", row({Cell::Integer(1), Cell::Text("study-1")})},
           deletedFiles, deletedResources});
    s.Run("generic DeleteResource(10): no remaining ancestor", [&] { generic.DeleteResource(output, manager, 10); });
    s.Run("generic LogChange(2, 13, instance)", [&] {
      generic.LogChange(manager, 2, 13, VelmoraPluginResourceType_Instance, "20240102T030405");
    });

    s.Run("without revisions: AddAttachment(13, type 1, revision 4)", [&] {
      const VelmoraPluginAttachment attachment = MakeAttachment("uuid-1", 1);
      generic.AddAttachment(manager, 13, attachment, 4);
    });
    s.Run("without revisions: LookupAttachment(13, 1): found, absent", [&] {
      int64_t revision;
      generic.LookupAttachment(output, revision, manager, 13, 1);
      generic.LookupAttachment(output, revision, manager, 13, 2);
    }, {{"SELECT uuid, uncompressedSize", row({Cell::Text("uuid-1"), Cell::Integer(5000000000), Cell::Integer(2),
                                               Cell::Integer(4000000001), Cell::Text("md5-plain"),
                                               Cell::Text("md5-compressed")})}});
    s.Run("without revisions: SetMetadata(13, 7, \"value\", revision 2)", [&] {
      generic.SetMetadata(manager, 13, 7, "value", 2);
    });
    s.Run("without revisions: LookupMetadata(13, 7): found, absent", [&] {
      std::string value;
      int64_t revision;
      generic.LookupMetadata(value, revision, manager, 13, 7);
      generic.LookupMetadata(value, revision, manager, 13, 8);
    }, {{"SELECT value FROM Metadata WHERE id=", row({Cell::Text("value")})}});
    s.Run("without revisions: SetResourcesContent: two metadata", [&] {
      const VelmoraPluginResourcesContentMetadata metadata[] = {{13, 1, "first"}, {13, 7, "seventh"}};
      generic.SetResourcesContent(manager, 0, nullptr, 0, nullptr, 2, metadata);
    });
  }


  TEST_P(GoldenStatementTest, EveryOperationOnScriptedDatabase)
  {
    GoldenTranscript transcript;
    // The notes are part of the compared text, so rewording them changes the golden files too.
    transcript.AddNote(std::string("# The SQL that the index back-end sends on ") + GetDialectName(GetParam()) +
                       ", with the answers of a scripted database (Tests/Backend/GoldenStatementTests.cpp).");
    transcript.AddNote("# Written by ODBC_INDEX_UPDATE_GOLDEN=1 backend_tests --gtest_filter='*GoldenStatement*'; review its diff.");

    RunScriptedScenario(transcript);

    EXPECT_TRUE(MatchesGoldenFile(std::string(GetDialectName(GetParam())) + ".txt", transcript.GetText()));
  }


  INSTANTIATE_TEST_SUITE_P(Dialects, GoldenStatementTest,
                           ::testing::Values(Dialect_MySQL, Dialect_PostgreSQL, Dialect_SQLite, Dialect_MSSQL),
                           [](const ::testing::TestParamInfo<Dialect>& info) { return GetDialectName(info.param); });


  // ---- The real databases ---------------------------------------------------

  class GoldenStatementOnDatabaseTest : public ::testing::TestWithParam<DatabaseKind>
  {
  };


  TEST_P(GoldenStatementOnDatabaseTest, SmallScenario)
  {
    ODBC_INDEX_REQUIRE_DATABASE(GetParam());

    GoldenTranscript transcript;
    transcript.AddNote(std::string("# The SQL that the index back-end sends to a fresh ") + ToString(GetParam()) +
                       " database (Tests/Backend/GoldenStatementTests.cpp).");
    transcript.AddNote("# Written by ODBC_INDEX_UPDATE_GOLDEN=1 backend_tests --gtest_filter='*GoldenStatement*'; review its diff.");

    // Declared before the managers, so it is destroyed after them and their connections are closed
    // first.
    ScratchDatabase database(GetParam());
    OdbcIndex backend(nullptr, database.GetConnectionString());

    // ConfigureDatabase runs its script on the ODBC connection itself, out of
    // reach of a wrapped factory: its statements are read back from the
    // library's log, which names each one as it goes to the driver.
    {
      const std::string marker = "Running ODBC SQL: ";
      // The host double is one shared object and may already hold messages; remembering the count
      // limits the scan to those written from here on.
      const size_t before = HostDouble::Instance().GetLogTexts(HostService_LogInfo).size();

      // Creating the manager runs the schema script; it is closed again at once, because the
      // recorded operations use a manager of their own.
      std::unique_ptr<DatabaseManager> configured(IndexBackend::CreateSingleDatabaseManager(backend));
      configured.reset();

      const std::vector<std::string> logged = HostDouble::Instance().GetLogTexts(HostService_LogInfo);
      transcript.AddOperation("ConfigureDatabase on a new connection (from the log)");
      size_t count = 0;
      for (size_t i = before; i < logged.size(); i++)
      {
        const size_t found = logged[i].find(marker);
        if (found != std::string::npos)
        {
          transcript.AddStatement(logged[i].substr(found + marker.size()), {});
          count++;
        }
      }
      // Without it, a changed wording of the log message would give a transcript with no schema
      // statement at all, which an update run would store as the new expectation.
      ASSERT_LT(0u, count) << "the log named no statement of the schema creation";
    }

    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    // Opened on the database that was configured above, so the tables exist. The recording factory
    // sits between the back-end's own factory and the transcript.
    DatabaseManager manager(transcript.Wrap(CreateRecordingFactory(backend.CreateDatabaseFactory(), log)));
    // No scripted answers: the rows come from the database, so an operation depends on what the
    // earlier ones stored and their order cannot be changed freely.
    Scenario s(manager, transcript, nullptr);
    RecordingOutput output;

    std::map<std::string, VelmoraPluginCreateInstanceResult> created;
    auto store = [&](const char* patient, const char* study, const char* series, const char* instance) {
      s.Run(std::string("CreateInstanceGeneric(") + patient + ", " + study + ", " + series + ", " + instance + ")", [&] {
        VelmoraPluginCreateInstanceResult result = {};
        backend.CreateInstanceGeneric(result, manager, patient, study, series, instance);
        // The last call repeats instance-1; without this test its result would replace that of the
        // first one, whose numbers the later operations rely on.
        if (result.isNewInstance)
        {
          created[instance] = result;
        }
      });
    };

    store("patient-1", "study-1", "series-1", "instance-1");
    store("patient-1", "study-1", "series-1", "instance-2");
    store("patient-2", "study-2", "series-2", "instance-3");
    store("patient-1", "study-1", "series-1", "instance-1");

    // A name missing from the map would be added here with all numbers zero, and the difference
    // would appear in the arguments of the golden file.
    const VelmoraPluginCreateInstanceResult first = created["instance-1"];
    const int64_t instance2 = created["instance-2"].instanceId;
    const int64_t instance3 = created["instance-3"].instanceId;

    s.Run("SetResourcesContent of the first instance and its ancestors", [&] {
      const VelmoraPluginResourcesContentTags identifiers[] = {
        {first.patientId, 0x0010, 0x0020, "PID-1"},
        {first.studyId, 0x0020, 0x000d, "1.2.840.1"},
        {first.instanceId, 0x0008, 0x0018, "1.2.840.1.1"}
      };
      const VelmoraPluginResourcesContentTags mainTags[] = {
        {first.patientId, 0x0010, 0x0010, "O'Brien^John"},
        {first.seriesId, 0x0008, 0x103e, "Thorax \xc3\xa9tude"}
      };
      const VelmoraPluginResourcesContentMetadata metadata[] = {
        {first.instanceId, 1, "first"},
        {first.instanceId, 7, "seventh"}
      };
      backend.SetResourcesContent(manager, 3, identifiers, 2, mainTags, 2, metadata);
    });
    s.Run("SetMetadata(instance-2, 7, revision 1), LookupMetadata", [&] {
      std::string value;
      int64_t revision;
      backend.SetMetadata(manager, instance2, 7, "value", 1);
      backend.LookupMetadata(value, revision, manager, instance2, 7);
    });
    s.Run("AddAttachment to each instance", [&] {
      for (const char* name : {"instance-1", "instance-2", "instance-3"})
      {
        // Kept in a variable so that the pointer handed to MakeAttachment stays valid until
        // AddAttachment returns.
        const std::string uuid = std::string("uuid-") + name;
        const VelmoraPluginAttachment attachment = MakeAttachment(uuid.c_str(), 1);
        backend.AddAttachment(manager, created[name].instanceId, attachment, 2);
      }
    });
    s.Run("LogChange twice, GetChanges(since 0, at most 1), GetLastChange, GetLastChangeIndex", [&] {
      bool done;
      backend.LogChange(manager, 2, first.instanceId, VelmoraPluginResourceType_Instance, "20240102T030405");
      backend.LogChange(manager, 2, instance3, VelmoraPluginResourceType_Instance, "20240102T030406");
      backend.GetChanges(output, done, manager, 0, 1);
      backend.GetLastChange(output, manager);
      backend.GetLastChangeIndex(manager);
    });
    s.Run("LogExportedResource, GetExportedResources(since 0, at most 10), GetLastExportedResource", [&] {
      bool done;
      const VelmoraPluginExportedResource resource = {77, VelmoraPluginResourceType_Instance, "instance-1", "PACS",
                                                      "20240102T040506", "PID-1", "1.2.840.1", "1.2.840.3", "1.2.840.1.1"};
      backend.LogExportedResource(manager, resource);
      backend.GetExportedResources(output, done, manager, 0, 10);
      backend.GetLastExportedResource(output, manager);
    });
    s.Run("SetGlobalProperty and LookupGlobalProperty, global and of a server", [&] {
      std::string value;
      backend.SetGlobalProperty(manager, "", 5, "global value");
      backend.SetGlobalProperty(manager, "server-1", 5, "server value");
      backend.LookupGlobalProperty(value, manager, "", 5);
      backend.LookupGlobalProperty(value, manager, "server-1", 5);
    });
    s.RunAlone("GetDatabaseVersion()", [&] { backend.GetDatabaseVersion(manager); });

    // The same cases as in the scripted test, here also parsed and run by the database; a text
    // that it refuses would turn into an error note.
    for (const LookupCase& c : GetLookupCases())
    {
      s.Run(DescribeLookup(c), [&] {
        backend.LookupResources(output, manager, c.lookup, c.level, c.limit, c.someInstance);
      });
    }
    s.Run("LookupIdentifier(study, equal), LookupIdentifierRange(patient)", [&] {
      std::list<int64_t> ids;
      backend.LookupIdentifier(ids, manager, VelmoraPluginResourceType_Study, 0x0020, 0x000d,
                               VelmoraPluginIdentifierConstraint_Equal, "1.2.840.1");
      backend.LookupIdentifierRange(ids, manager, VelmoraPluginResourceType_Patient, 0x0010, 0x0020, "A", "Q");
    });

    // patient-1 is protected during the first selection, which leaves patient-2 as the one
    // candidate; the second selection has both in the order but is told to avoid patient-1.
    s.Run("Protection and recycling of patient-1", [&] {
      int64_t patient;
      backend.SetProtectedPatient(manager, first.patientId, true);
      backend.SelectPatientToRecycle(patient, manager);
      backend.SetProtectedPatient(manager, first.patientId, false);
      backend.SelectPatientToRecycle(patient, manager, first.patientId);
      backend.TagMostRecentPatient(manager, created["instance-3"].patientId);
    });
    // Has to stay before the deletions: the three attachments add up to 12000000003 compressed and
    // 15000000000 uncompressed bytes, sums beyond 32 bits as well.
    s.Run("Statistics", [&] {
      backend.GetResourcesCount(manager, VelmoraPluginResourceType_Instance);
      backend.GetTotalCompressedSize(manager);
      backend.GetTotalUncompressedSize(manager);
    });

    // The order of the four deletions sets up their paths: instance-3 loses its file before it
    // goes itself, instance-2 goes while instance-1 still holds the series, and patient-1 is
    // deleted while it still has a branch below it.
    s.Run("DeleteAttachment(instance-3, 1)", [&] { backend.DeleteAttachment(output, manager, instance3, 1); });
    s.Run("DeleteResource(instance-2): its series keeps instance-1", [&] { backend.DeleteResource(output, manager, instance2); });
    s.Run("DeleteResource(instance-3): every ancestor goes", [&] { backend.DeleteResource(output, manager, instance3); });
    s.Run("DeleteResource(patient-1)", [&] { backend.DeleteResource(output, manager, first.patientId); });

    // The prefix keeps these files apart from those of the scripted test, which are named after
    // the dialect alone.
    EXPECT_TRUE(MatchesGoldenFile(std::string("OnDatabase-") + ToString(GetParam()) + ".txt", transcript.GetText()));
  }


  INSTANTIATE_TEST_SUITE_P(Databases, GoldenStatementOnDatabaseTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());
}
