// The lookup statements run on every test database, with their values bound:
// what they answer, not only how they read.

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Common/Dictionary.h"
#include "Framework/Odbc/OdbcDatabase.h"
#include "Search/ISqlLookupFormatter.h"
#include "Tests/Search/TestLookupFormatter.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Velmora;
using OdbcIndexTests::DatabaseKind;
using OdbcIndexTests::ScratchDatabase;

namespace
{
  typedef std::vector<std::string> Texts;

  // These two enums stand in for the last two booleans of a constraint, so that a call reads
  // "Insensitive, Optional" instead of "false, false". Sensitive and Mandatory are the ones that
  // become true.
  enum Case { Sensitive, Insensitive };
  enum Need { Mandatory, Optional };

  // The tag numbers are hexadecimal here and decimal in the test content: 0x0010, 0x0020 is the
  // 16, 32 of the inserted rows. The true after the tag goes with the tags whose rows are in
  // DicomIdentifiers; the helpers that pass false have theirs in MainDicomTags.
  DatabaseConstraint PatientId(ConstraintType type, const Texts& values)
  {
    return DatabaseConstraint(ResourceType_Patient, DicomTag(0x0010, 0x0020), true, type, values,
                              true, true);
  }

  // The one helper that lets a test choose case sensitivity and whether the tag must be present;
  // the others fix both to true. Its tag, 0x0008, 0x1030, is stored as 8, 4144, and S4 has no such
  // row.
  DatabaseConstraint StudyDescription(ConstraintType type, const Texts& values,
                                      Case caseSensitivity = Sensitive, Need need = Mandatory)
  {
    return DatabaseConstraint(ResourceType_Study, DicomTag(0x0008, 0x1030), false, type, values,
                              caseSensitivity == Sensitive, need == Mandatory);
  }

  // Dates are kept and compared as text. Written as year, month, day with fixed width, they sort
  // the same way as text and as dates, which the range cases depend on.
  DatabaseConstraint StudyDate(ConstraintType type, const std::string& value)
  {
    return DatabaseConstraint(ResourceType_Study, DicomTag(0x0008, 0x0020), false, type, {value},
                              true, true);
  }

  // A series-level tag, stored as 8, 96. Used with a patient or study query level, it makes the
  // lookup climb from the series to its parents.
  DatabaseConstraint Modality(ConstraintType type, const Texts& values)
  {
    return DatabaseConstraint(ResourceType_Series, DicomTag(0x0008, 0x0060), false, type, values,
                              true, true);
  }

  // An instance-level identifier, stored as 8, 24, at the far end of the hierarchy from the
  // patients.
  DatabaseConstraint SopInstanceUid(const std::string& value)
  {
    return DatabaseConstraint(ResourceType_Instance, DicomTag(0x0008, 0x0018), true,
                              ConstraintType_Equal, {value}, true, true);
  }


  // Two patients; P1 has two studies, the first with two CT series; S4 has no
  // description; S3 and S5 have descriptions full of LIKE metacharacters.
  const char* const IndexContent[] = {
    "INSERT INTO Resources VALUES (1, 0, 'P1', NULL)",
    "INSERT INTO Resources VALUES (2, 0, 'P2', NULL)",
    "INSERT INTO Resources VALUES (10, 1, 'S1', 1)",
    "INSERT INTO Resources VALUES (11, 1, 'S2', 1)",
    "INSERT INTO Resources VALUES (12, 1, 'S3', 2)",
    "INSERT INTO Resources VALUES (13, 1, 'S4', 2)",
    "INSERT INTO Resources VALUES (14, 1, 'S5', 2)",
    "INSERT INTO Resources VALUES (20, 2, 'SE1', 10)",
    "INSERT INTO Resources VALUES (21, 2, 'SE2', 10)",
    "INSERT INTO Resources VALUES (22, 2, 'SE3', 11)",
    "INSERT INTO Resources VALUES (23, 2, 'SE4', 12)",
    "INSERT INTO Resources VALUES (30, 3, 'I1', 20)",
    "INSERT INTO Resources VALUES (31, 3, 'I2', 20)",
    "INSERT INTO Resources VALUES (32, 3, 'I3', 21)",
    "INSERT INTO Resources VALUES (33, 3, 'I4', 22)",
    "INSERT INTO Resources VALUES (34, 3, 'I5', 23)",
    "INSERT INTO DicomIdentifiers VALUES (1, 16, 32, 'P1')",
    "INSERT INTO DicomIdentifiers VALUES (2, 16, 32, 'P2')",
    "INSERT INTO MainDicomTags VALUES (10, 8, 4144, 'CT Head')",
    "INSERT INTO MainDicomTags VALUES (11, 8, 4144, 'MR Knee')",
    "INSERT INTO MainDicomTags VALUES (12, 8, 4144, '50%_a!b')",  // "!" becomes a backslash
    "INSERT INTO MainDicomTags VALUES (14, 8, 4144, '[A-Z]')",
    "INSERT INTO MainDicomTags VALUES (10, 8, 32, '20190601')",
    "INSERT INTO MainDicomTags VALUES (11, 8, 32, '20210101')",
    "INSERT INTO MainDicomTags VALUES (12, 8, 32, '20200101')",
    "INSERT INTO MainDicomTags VALUES (13, 8, 32, '20220101')",
    "INSERT INTO MainDicomTags VALUES (14, 8, 32, '20180101')",
    "INSERT INTO MainDicomTags VALUES (20, 8, 96, 'CT')",
    "INSERT INTO MainDicomTags VALUES (21, 8, 96, 'CT')",
    "INSERT INTO MainDicomTags VALUES (22, 8, 96, 'MR')",
    "INSERT INTO MainDicomTags VALUES (23, 8, 96, 'OT')",
    "INSERT INTO DicomIdentifiers VALUES (30, 8, 24, '1.1')",
    "INSERT INTO DicomIdentifiers VALUES (31, 8, 24, '1.2')",
    "INSERT INTO DicomIdentifiers VALUES (32, 8, 24, '1.3')",
    "INSERT INTO DicomIdentifiers VALUES (33, 8, 24, '1.4')",
    "INSERT INTO DicomIdentifiers VALUES (34, 8, 24, '1.5')",
  };


  // The tables that lookups read, as the index schema has them.
  class LookupOnDatabase : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    // Declared before manager_, so it is destroyed after it: the manager goes while the scratch
    // database object still exists. Keep this order.
    std::unique_ptr<ScratchDatabase> scratch_;
    // Null until the end of SetUp, since it needs the connection string of a scratch database that
    // is already filled.
    std::unique_ptr<VelmoraDatabases::DatabaseManager> manager_;

    // Runs before each test on each database kind, so a test always starts from newly created
    // tables with the same content.
    void SetUp() override
    {
      ODBC_INDEX_REQUIRE_DATABASE(GetParam());

      scratch_.reset(new ScratchDatabase(GetParam()));
      scratch_->Execute("CREATE TABLE Resources(internalId BIGINT NOT NULL PRIMARY KEY, "
                        "resourceType INTEGER NOT NULL, publicId VARCHAR(64) NOT NULL, "
                        "parentId BIGINT)");
      // Both tables have the same columns. The primary key allows one value per resource and tag,
      // and a resource without a tag simply has no row for it, which is what the optional
      // constraints are tested against.
      for (const char* table : {"MainDicomTags", "DicomIdentifiers"})
      {
        scratch_->Execute(std::string("CREATE TABLE ") + table + "(id BIGINT NOT NULL, "
                          "tagGroup INTEGER NOT NULL, tagElement INTEGER NOT NULL, "
                          "value VARCHAR(255), PRIMARY KEY(id, tagGroup, tagElement))");
      }

      for (const char* statement : IndexContent)
      {
        scratch_->Execute(statement);
      }

      // One backslash into S3's description: MySQL reads a backslash in a
      // literal as an escape, the others take it as it stands.
      scratch_->Execute("UPDATE MainDicomTags SET value = REPLACE(value, '!', '" +
                        std::string(1, '\\') +
                        (GetParam() == DatabaseKind::MariaDB ? "\\" : "") + "')");

      std::string connectionString = scratch_->GetConnectionString();
      if (GetParam() == DatabaseKind::MariaDB)
      {
        // Only the MariaDB connection needs the character set stated; it matches the UTF-8 type
        // with which Lookup binds its values.
        connectionString = OdbcIndexTests::SetConnectionStringValue(connectionString, "charset", "utf8");
      }

      manager_.reset(new VelmoraDatabases::DatabaseManager(
        VelmoraDatabases::OdbcDatabase::CreateDatabaseFactory(0, 1, connectionString, true)));
      // The result is dropped. Asking for the database here makes an exception from it show up in
      // SetUp and not in the middle of a lookup.
      manager_->GetDatabase();
    }

    // The public identifiers answered, in sorted order, duplicates kept.
    Texts Lookup(const std::vector<DatabaseConstraint>& lookup, ResourceType queryLevel,
                 size_t limit = 0)
    {
      // The formatter must outlive Apply, because it holds the values that the generated SQL
      // refers to only by name.
      OdbcIndexTests::TestLookupFormatter formatter(manager_->GetDialect());
      std::string sql;
      ISqlLookupFormatter::Apply(sql, formatter, lookup, queryLevel, limit);

      VelmoraDatabases::DatabaseManager::StandaloneStatement statement(*manager_, sql);
      statement.SetReadOnly(true);

      VelmoraDatabases::Dictionary parameters;
      // Must come after Apply, which fills the formatter. GenerateParameter numbers a value by its
      // position, so index 0 is "${p0}" in the SQL and index 1 is "${p1}"; the names built here
      // have to follow the same scheme.
      for (size_t i = 0; i < formatter.GetValues().size(); i++)
      {
        const std::string name = "p" + std::to_string(i);
        // Each value is bound as text, dates included, to match the VARCHAR value column.
        statement.SetParameterType(name, VelmoraDatabases::ValueType_Utf8String);
        parameters.SetUtf8Value(name, formatter.GetValues()[i]);
      }

      statement.Execute(parameters);

      Texts answers;
      // IsDone is tested before the first read, so a lookup without answers gives an empty list.
      // Column 0 is the public identifier.
      while (!statement.IsDone())
      {
        answers.push_back(statement.ReadString(0));
        statement.Next();
      }

      // Row order may differ between databases, so sorting makes the answers comparable.
      // Duplicates stay so that a join that repeats a resource fails the test.
      std::sort(answers.begin(), answers.end());
      return answers;
    }
  };
}


TEST_P(LookupOnDatabase, AnswersTheMatchingResources)
{
  struct Row
  {
    const char* name;
    ResourceType queryLevel;
    std::vector<DatabaseConstraint> lookup;
    // Zero means no limit: the first row passes 0 and expects both patients.
    size_t limit;
    // Must be written in sorted order, since it is compared with the sorted answers of Lookup.
    Texts expected;
  };

  // Many rows rest on the parent links. "CT" matches SE1 and SE2, both in S1 of P1, so P1 and S1
  // must come back once, not twice. With all three modalities, three matching series belong to P1
  // and one to P2: a limit of 2 applied to joined rows could give P1 twice and lose P2. "1.2" is
  // I2, reached through SE1 and S1 to P1. On SQL Server an unescaped "[A-Z]" would match a single
  // letter, not S5's description.
  const Row rows[] = {
    {"no constraint", ResourceType_Patient, {}, 0, {"P1", "P2"}},
    {"patients by series modality, each once", ResourceType_Patient,
     {Modality(ConstraintType_Equal, {"CT"})}, 0, {"P1"}},
    {"patients by an instance identifier", ResourceType_Patient, {SopInstanceUid("1.2")}, 0,
     {"P1"}},
    {"the limit counts patients, not joined rows", ResourceType_Patient,
     {Modality(ConstraintType_List, {"CT", "MR", "OT"})}, 2, {"P1", "P2"}},
    {"studies by series modality, each once", ResourceType_Study,
     {Modality(ConstraintType_Equal, {"CT"})}, 0, {"S1"}},
    {"instances by patient", ResourceType_Instance, {PatientId(ConstraintType_Equal, {"P2"})}, 0,
     {"I5"}},
    {"series by patient and study", ResourceType_Series,
     {PatientId(ConstraintType_Equal, {"P1"}), StudyDescription(ConstraintType_Wildcard, {"MR*"})},
     0, {"SE3"}},
    {"less or equal", ResourceType_Study, {StudyDate(ConstraintType_LessOrEqual, "20200101")}, 0,
     {"S1", "S3", "S5"}},
    {"greater or equal", ResourceType_Study, {StudyDate(ConstraintType_GreaterOrEqual, "20210101")},
     0, {"S2", "S4"}},
    {"optional equality also answers studies without the tag", ResourceType_Study,
     {StudyDescription(ConstraintType_Equal, {"CT Head"}, Sensitive, Optional)}, 0, {"S1", "S4"}},
    {"mandatory * needs the tag", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"*"})}, 0, {"S1", "S2", "S3", "S5"}},
    {"optional * answers everything", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"*"}, Sensitive, Optional)}, 0,
     {"S1", "S2", "S3", "S4", "S5"}},
    {"empty list", ResourceType_Study, {StudyDescription(ConstraintType_List, {})}, 0, {}},
    {"empty optional list: only studies without the tag", ResourceType_Study,
     {StudyDescription(ConstraintType_List, {}, Sensitive, Optional)}, 0, {"S4"}},
    {"list", ResourceType_Study, {StudyDescription(ConstraintType_List, {"MR Knee", "CT Head"})}, 0,
     {"S1", "S2"}},
    {"case-insensitive equality", ResourceType_Study,
     {StudyDescription(ConstraintType_Equal, {"mr KNEE"}, Insensitive)}, 0, {"S2"}},
    {"case-insensitive list", ResourceType_Study,
     {StudyDescription(ConstraintType_List, {"ct head", "MR KNEE"}, Insensitive)}, 0,
     {"S1", "S2"}},
    {"case-insensitive wildcard", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"c?*"}, Insensitive)}, 0, {"S1"}},
    {"? is one character", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"?R Knee"})}, 0, {"S2"}},
    {"% is a percent sign", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"*%*"})}, 0, {"S3"}},
    {"_ is an underscore", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"*_*"})}, 0, {"S3"}},
    {"a backslash is a backslash", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"*\\*"})}, 0, {"S3"}},
    {"the whole value, metacharacters included", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"50%_a\\b"})}, 0, {"S3"}},
    {"brackets are brackets", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"[A-Z]"})}, 0, {"S5"}},
    {"hostile equality", ResourceType_Study,
     {StudyDescription(ConstraintType_Equal, {"' OR 1=1 --"})}, 0, {}},
    {"hostile wildcard", ResourceType_Study,
     {StudyDescription(ConstraintType_Wildcard, {"' OR '1'='1"})}, 0, {}},
    {"a parameter reference as a value", ResourceType_Study,
     {StudyDescription(ConstraintType_List, {"${p0}", "CT Head"})}, 0, {"S1"}},
    {"a placeholder as a value", ResourceType_Study,
     {StudyDescription(ConstraintType_Equal, {"?"})}, 0, {}},
  };

  // The lookups only read, so the rows can share one filled database and their order does not
  // matter.
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);

    // Caught inside the loop, so that an error in one row is reported under its name and the
    // remaining rows still run.
    try
    {
      EXPECT_EQ(row.expected, Lookup(row.lookup, row.queryLevel, row.limit));
    }
    catch (const VelmoraException& e)
    {
      ADD_FAILURE() << "error " << e.GetErrorCode() << " (" << e.What() << ") " << e.GetDetails();
    }
  }
}


TEST_P(LookupOnDatabase, StopsAtTheLimit)
{
  // Five studies exist and three are asked for. Which three is left open, so only their number and
  // distinctness are checked.
  const Texts studies = Lookup({}, ResourceType_Study, 3);
  ASSERT_EQ(3u, studies.size());
  // Finding equal neighbours is enough to find any duplicate because Lookup returns sorted
  // answers.
  EXPECT_EQ(studies.end(), std::adjacent_find(studies.begin(), studies.end()));

  // Four series of two patients match, yet one patient must be answered: the limit also has to
  // hold when the query joins down to the series.
  EXPECT_EQ(1u, Lookup({Modality(ConstraintType_List, {"CT", "MR", "OT"})},
                       ResourceType_Patient, 1).size());
}


// Each test above runs once per database kind, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(AllDatabases, LookupOnDatabase,
                         ::testing::ValuesIn(OdbcIndexTests::AllDatabaseKinds()),
                         OdbcIndexTests::DatabaseKindName());
