// The lookup statements as they would reach the driver: the SQL Server forms,
// which no server here can run, and what the identifier lookups bind.
#include "Tests/Backend/BackendTest.h"

#include "Search/DatabaseConstraint.h"
#include "Tests/Support/ScriptedDatabase.h"

#include <list>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // Beside the type, so that the comparison of vectors and the printing of
  // GoogleTest find them; internal, as other files of the suite have theirs.
  static bool operator==(const ExecutedStatement& a, const ExecutedStatement& b)
  {
    // Order counts twice: arguments are compared position by position, and a vector of statements
    // matches only with the same statements in the same sequence, none extra.
    return a.sql == b.sql && a.arguments == b.arguments;
  }

  // The leading line break puts each statement of a failed comparison on its own line, which makes
  // long SQL texts easier to tell apart.
  static void PrintTo(const ExecutedStatement& statement, std::ostream* stream)
  {
    *stream << "\n  \"" << statement.sql << "\" " << ::testing::PrintToString(statement.arguments);
  }

  namespace
  {
    // The tag is a main tag, not an identifier, so the condition joins MainDicomTags. In decimal,
    // as the SQL has it, 0x0008 is 8 and 0x1030 is 4144.
    Velmora::DatabaseConstraint StudyDescription(const std::string& pattern)
    {
      return Velmora::DatabaseConstraint(Velmora::ResourceType_Study, Velmora::DicomTag(0x0008, 0x1030),
                                         false, Velmora::ConstraintType_Wildcard, {pattern}, true, true);
    }

    // Two answer rows for a lookup of resources, none for the identifier lookups.
    Rows AnswerTwoRows(const ExecutedStatement& statement)
    {
      // Tells the lookups apart by their text: both forms of a resource lookup select publicId,
      // while an identifier lookup selects d.id and mentions only internalId.
      if (statement.sql.find("publicId") == std::string::npos)
      {
        return {};
      }
      // The same two columns answer both forms of the lookup. The plain form is expected to ignore
      // the second, the instance form to report it.
      return {{Cell::Text("S1"), Cell::Text("I1")}, {Cell::Text("S2"), Cell::Text("I4")}};
    }
  }


  class LookupTextTest : public ::testing::TestWithParam<Dialect>
  {
  protected:
    std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();
    // The null context goes unused by these tests; the backend only builds statements and runs
    // them through the manager it is handed.
    OdbcIndex backend_{nullptr, "unused"};
    // Must stay declared after log_: members are initialized in declaration order, and the factory
    // receives the log here. GetParam() already works at this point, since GoogleTest sets the
    // parameter before it constructs the fixture.
    DatabaseManager manager_{CreateScriptedFactory(GetParam(), log_, AnswerTwoRows)};

    virtual void SetUp() override
    {
      // Opens the database before the log is cleared, so that nothing logged while opening gets
      // into the exact lists the tests compare.
      manager_.GetDatabase();
      log_->Clear();
    }
  };


  // A plain TEST, since the dialect is fixed; it repeats the fixture's set-up by hand.
  TEST(SqlServerLookupText, LimitsAndWrapsWithTop)
  {
    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    OdbcIndex backend(nullptr, "unused");
    DatabaseManager manager(CreateScriptedFactory(Dialect_MSSQL, log, AnswerTwoRows));
    manager.GetDatabase();
    log->Clear();

    // Tag and level are written into the text, and only the pattern is bound. In the instance form
    // this whole statement becomes the derived table, so TOP (5) limits studies before the joins
    // multiply them by their series and instances.
    const std::string inner =
      "SELECT TOP (5) studies.publicId, studies.internalId FROM Resources AS studies"
      " INNER JOIN MainDicomTags t0 ON t0.id = studies.internalId"
      " AND t0.tagGroup = 8 AND t0.tagElement = 4144"
      " WHERE studies.resourceType = 1 AND t0.value LIKE ? ESCAPE '\\'";

    RecordingOutput plain;
    backend.LookupResources(plain, manager, {StudyDescription("[A-Z]*")},
                            VelmoraPluginResourceType_Study, 5, false);

    RecordingOutput withInstance;
    backend.LookupResources(withInstance, manager, {StudyDescription("[A-Z]*")},
                            VelmoraPluginResourceType_Study, 5, true);

    // "[" would open a character class.
    const std::vector<ExecutedStatement> expected = {
      {inner, {"\\[A-Z]%"}},
      {"SELECT studies.publicId, MIN(instances.publicId) FROM (" + inner + ") studies"
       " INNER JOIN Resources series    ON series.parentId    = studies.internalId"
       " INNER JOIN Resources instances ON instances.parentId = series.internalId"
       " GROUP BY studies.publicId",
       {"\\[A-Z]%"}},
    };
    EXPECT_EQ(expected, log->GetExecuted());

    // The scripted "I1" and "I4" must not show up here: without the instance request, the second
    // member of each pair stays empty.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"S1", ""}, {"S2", ""}}),
              plain.matchingResources);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"S1", "I1"}, {"S2", "I4"}}),
              withInstance.matchingResources);
  }


  // With no constraints and a limit of 0, only the level condition remains and no limit clause
  // appears, so one text holds for every dialect listed below. Each level joins down parentId to
  // the instances: three joins for a patient, two for a study, one for a series. MIN with GROUP BY
  // then keeps one instance per resource. An instance needs neither and is its own answer.
  TEST_P(LookupTextTest, WrapsEachLevelForTheInstanceRequest)
  {
    struct Row
    {
      VelmoraPluginResourceType level;
      std::string inner;  // the statement of the matched resources
      std::string before;
      std::string after;
    };

    const Row rows[] = {
      {VelmoraPluginResourceType_Patient,
       "SELECT patients.publicId, patients.internalId FROM Resources AS patients"
       " WHERE patients.resourceType = 0",
       "SELECT patients.publicId, MIN(instances.publicId) FROM (",
       ") patients INNER JOIN Resources studies   ON studies.parentId   = patients.internalId"
       " INNER JOIN Resources series    ON series.parentId    = studies.internalId"
       " INNER JOIN Resources instances ON instances.parentId = series.internalId"
       " GROUP BY patients.publicId"},
      {VelmoraPluginResourceType_Study,
       "SELECT studies.publicId, studies.internalId FROM Resources AS studies"
       " WHERE studies.resourceType = 1",
       "SELECT studies.publicId, MIN(instances.publicId) FROM (",
       ") studies INNER JOIN Resources series    ON series.parentId    = studies.internalId"
       " INNER JOIN Resources instances ON instances.parentId = series.internalId"
       " GROUP BY studies.publicId"},
      {VelmoraPluginResourceType_Series,
       "SELECT series.publicId, series.internalId FROM Resources AS series"
       " WHERE series.resourceType = 2",
       "SELECT series.publicId, MIN(instances.publicId) FROM (",
       ") series INNER JOIN Resources instances ON instances.parentId = series.internalId"
       " GROUP BY series.publicId"},
      {VelmoraPluginResourceType_Instance,
       "SELECT instances.publicId, instances.internalId FROM Resources AS instances"
       " WHERE instances.resourceType = 3",
       "SELECT instances.publicId, instances.publicId FROM (", ") instances"},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.level);
      // The expected list holds just this row's two statements, so those of the previous row must
      // go.
      log_->Clear();

      RecordingOutput plain, withInstance;
      backend_.LookupResources(plain, manager_, {}, row.level, 0, false);
      backend_.LookupResources(withInstance, manager_, {}, row.level, 0, true);

      const std::vector<ExecutedStatement> expected = {
        {row.inner, {}},
        {row.before + row.inner + row.after, {}},
      };
      EXPECT_EQ(expected, log_->GetExecuted());
    }
  }


  // Numbers are bound too, and logged as text: the series level as "2", 0x0020 as "32". Element
  // 0xfffe must arrive as "65534"; a signed 16-bit value would turn it into -2.
  TEST_P(LookupTextTest, IdentifierLookupsBindTheirValues)
  {
    struct Row
    {
      VelmoraPluginIdentifierConstraint constraint;
      const char* value;
      const char* comparison;
      const char* bound;
    };

    // Only the wildcard constraint translates its value: "*" becomes "%" and "?" becomes "_", so
    // "?b*c?" is bound as "_b%c_". The other comparisons bind "A*" or "A?" unchanged.
    const Row rows[] = {
      {VelmoraPluginIdentifierConstraint_Equal, "A*", "d.value = ?", "A*"},
      {VelmoraPluginIdentifierConstraint_LessOrEqual, "A?", "d.value <= ?", "A?"},
      {VelmoraPluginIdentifierConstraint_GreaterOrEqual, "A", "d.value >= ?", "A"},
      {VelmoraPluginIdentifierConstraint_Wildcard, "A*", "d.value LIKE ?", "A%"},
      {VelmoraPluginIdentifierConstraint_Wildcard, "?b*c?", "d.value LIKE ?", "_b%c_"},
      // Nothing else is escaped: a percent sign or underscore stays a wildcard.
      {VelmoraPluginIdentifierConstraint_Wildcard, "10%_\\", "d.value LIKE ?", "10%_\\"},
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.value);
      log_->Clear();

      // Stays empty, as the script answers identifier lookups with no rows; the test compares only
      // the statement.
      std::list<int64_t> target;
      backend_.LookupIdentifier(target, manager_, VelmoraPluginResourceType_Series, 0x0020, 0xfffe,
                                row.constraint, row.value);

      const std::vector<ExecutedStatement> expected = {
        {std::string("SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId"
                     " AND r.resourceType=? AND d.tagGroup=? AND d.tagElement=? AND ") + row.comparison,
         {"2", "32", "65534", row.bound}}};
      EXPECT_EQ(expected, log_->GetExecuted());
    }

    log_->Clear();
    std::list<int64_t> target;
    // Both bounds are inclusive, bound lower first, and taken literally: "1*" and "2?" keep their
    // characters.
    backend_.LookupIdentifierRange(target, manager_, VelmoraPluginResourceType_Instance, 0x0008,
                                   0x0018, "1*", "2?");
    const std::vector<ExecutedStatement> expected = {
      {"SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId"
       " AND r.resourceType=? AND d.tagGroup=? AND d.tagElement=? AND d.value>=? AND d.value<=?",
       {"3", "8", "24", "1*", "2?"}}};
    EXPECT_EQ(expected, log_->GetExecuted());
  }


  INSTANTIATE_TEST_SUITE_P(Dialects, LookupTextTest,
                           ::testing::Values(Dialect_MSSQL, Dialect_MySQL, Dialect_PostgreSQL,
                                             Dialect_SQLite),
                           [](const ::testing::TestParamInfo<Dialect>& info) {
                             // GoogleTest requires these names to be unique. A dialect added to
                             // the values above needs its own case, or it would share "SQLite"
                             // through the default.
                             switch (info.param)
                             {
                               case Dialect_MSSQL:
                                 return "MSSQL";
                               case Dialect_MySQL:
                                 return "MySQL";
                               case Dialect_PostgreSQL:
                                 return "PostgreSQL";
                               default:
                                 return "SQLite";
                             }
                           });
}
