/*
 * Builds lookups from DICOM tag constraints, runs them through ISqlLookupFormatter::Apply and
 * compares the whole SQL statement, and often the bound values, with the expected text. Constraint
 * and StudyDescription make the input, Format runs one call and returns text and values together,
 * and FormatError turns a raised VelmoraException into its code. Most tests walk a table of rows,
 * so a new case is usually one more row. Because whole strings are compared, a change in spacing,
 * join order, alias numbering or parameter numbering shows up here even when the SQL would mean
 * the same.
 */
#include "Search/ISqlLookupFormatter.h"
#include "Tests/Search/TestLookupFormatter.h"

#include <gtest/gtest.h>

using namespace Velmora;
using VelmoraDatabases::Dialect;
using VelmoraDatabases::Dialect_MSSQL;
using VelmoraDatabases::Dialect_MySQL;
using VelmoraDatabases::Dialect_PostgreSQL;
using VelmoraDatabases::Dialect_SQLite;
using VelmoraDatabases::Dialect_Unknown;

namespace
{
  // Picks the joined table: Identifier expects DicomIdentifiers in the statement, Main expects
  // MainDicomTags. This enum and the two after it stand in for bare booleans, so that a row of a
  // test table can be read without the constructor at hand.
  enum Table { Main, Identifier };
  // Insensitive expects lower() around both the column and the parameter; the bound value itself
  // keeps its case.
  enum Case { Sensitive, Insensitive };
  // Mandatory expects an INNER JOIN on the tag. Optional expects a LEFT JOIN and a condition that
  // also accepts a NULL value, so that resources without the tag still match.
  enum Need { Mandatory, Optional };

  typedef std::vector<std::string> Texts;

  DatabaseConstraint Constraint(ResourceType level, uint16_t group, uint16_t element, Table table,
                                ConstraintType type, const Texts& values,
                                Case caseSensitivity = Sensitive, Need need = Mandatory)
  {
    // The enums are compared, not cast: Sensitive and Mandatory are the first enumerators and thus
    // 0, so a plain conversion to bool would turn both flags round.
    return DatabaseConstraint(level, DicomTag(group, element), table == Identifier, type, values,
                              caseSensitivity == Sensitive, need == Mandatory);
  }

  // A study-level constraint on (0008,1030), the tag the single-constraint tables use.
  DatabaseConstraint StudyDescription(ConstraintType type, const Texts& values,
                                      Case caseSensitivity = Sensitive, Need need = Mandatory)
  {
    // In the expected SQL this tag reads tagGroup = 8 and tagElement = 4144, as 0x1030 is 4096 +
    // 48.
    return Constraint(ResourceType_Study, 0x0008, 0x1030, Main, type, values, caseSensitivity, need);
  }

  // The two halves of one formatted lookup: entry i of the values belongs to the placeholder
  // numbered i in the text, so both have to be compared to know what a statement would search for.
  struct Statement
  {
    std::string sql;
    Texts values;  // what p0, p1... would be bound to
  };

  // Each call makes its own formatter, so parameters start again at p0 and nothing carries over
  // from one row of a table to the next. A limit of 0, the default, stands for no row limit.
  Statement Format(Dialect dialect, const std::vector<DatabaseConstraint>& lookup,
                   ResourceType queryLevel, size_t limit = 0)
  {
    OdbcIndexTests::TestLookupFormatter formatter(dialect);
    Statement statement;
    // Apply has to replace the text it is given. If it appended instead, this prefix would stay in
    // the result and every comparison of a whole statement would fail.
    statement.sql = "left over from an earlier call";
    ISqlLookupFormatter::Apply(statement.sql, formatter, lookup, queryLevel, limit);
    // Read after Apply, since the formatter gathers the values while the statement is being
    // written.
    statement.values = formatter.GetValues();
    return statement;
  }

  // What FormatError returns when nothing was raised; it differs from the codes the tests expect,
  // so a lookup that is wrongly accepted fails the comparison.
  const ErrorCode NoError = ErrorCode_Success;

  // Only a VelmoraException becomes a code. Any other exception passes through to the test
  // framework, which reports it as a failure of the running test.
  ErrorCode FormatError(Dialect dialect, const std::vector<DatabaseConstraint>& lookup,
                        ResourceType queryLevel, size_t limit = 0)
  {
    try
    {
      // The statement is dropped on purpose: reaching the next line is all that counts here.
      Format(dialect, lookup, queryLevel, limit);
      return NoError;
    }
    catch (const VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }
}


// One patient-level and one study-level constraint show all parts of a statement in their order:
// selected columns, joins between levels, tag joins, level condition, one condition per
// constraint, row limit.
TEST(LookupFormatter, WritesTheReferenceStatement)
{
  const Statement statement = Format(
    Dialect_PostgreSQL,
    {Constraint(ResourceType_Patient, 0x0010, 0x0020, Identifier, ConstraintType_Equal, {"ABC"},
                Sensitive, Mandatory),
     Constraint(ResourceType_Study, 0x0008, 0x1030, Main, ConstraintType_Wildcard, {"*CT*"},
                Insensitive, Optional)},
    ResourceType_Study, 100);

  // The tag numbers belong in the ON clause. In WHERE, they would reject the NULL row that the
  // LEFT JOIN yields for a study without the tag, and the optional constraint would act as a
  // mandatory one. Tags are written in decimal: 0x0010 and 0x0020 become 16 and 32.
  EXPECT_EQ("SELECT studies.publicId, studies.internalId FROM Resources AS studies"
            " INNER JOIN Resources patients ON patients.internalId=studies.parentId"
            " INNER JOIN DicomIdentifiers t0 ON t0.id = patients.internalId"
            " AND t0.tagGroup = 16 AND t0.tagElement = 32"
            " LEFT JOIN MainDicomTags t1 ON t1.id = studies.internalId"
            " AND t1.tagGroup = 8 AND t1.tagElement = 4144"
            " WHERE studies.resourceType = 1 AND t0.value = ${p0}"
            " AND (t1.value IS NULL OR lower(t1.value) LIKE lower(${p1}) ESCAPE '\\')"
            " LIMIT 100",
            statement.sql);
  // The pattern is bound in upper case, as the lowering is left to the database. The parentheses
  // around the braces are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma.
  EXPECT_EQ((Texts{"ABC", "%CT%"}), statement.values);
}


TEST(LookupFormatter, WritesOneConditionPerConstraintKind)
{
  // One constraint and the three things it decides: the kind of join, the condition and the bound
  // values.
  struct Row
  {
    const char* name;
    DatabaseConstraint constraint;
    const char* join;        // "INNER", "LEFT", or "" when the constraint is left out
    const char* conditions;  // what follows the level condition
    Texts values;
  };

  // Two kinds of row have no condition text. A mandatory "*" keeps its INNER JOIN, which alone
  // demands that the tag exists, while an optional "*" would accept everything and so loses its
  // join too. An empty list becomes 1 = 0, as an IN with empty parentheses is not valid
  // PostgreSQL; when optional, its NULL branch still accepts resources without the tag. The value
  // 7 is cast to the enum to reach the path for a kind the formatter does not know.
  const Row rows[] = {
    {"equal", StudyDescription(ConstraintType_Equal, {"ABC"}),
     "INNER", " AND t0.value = ${p0}", {"ABC"}},
    {"equal, case-insensitive", StudyDescription(ConstraintType_Equal, {"ABC"}, Insensitive),
     "INNER", " AND lower(t0.value) = lower(${p0})", {"ABC"}},
    {"equal, optional", StudyDescription(ConstraintType_Equal, {"ABC"}, Sensitive, Optional),
     "LEFT", " AND (t0.value IS NULL OR t0.value = ${p0})", {"ABC"}},
    {"equal, case-insensitive, optional",
     StudyDescription(ConstraintType_Equal, {"ABC"}, Insensitive, Optional),
     "LEFT", " AND (t0.value IS NULL OR lower(t0.value) = lower(${p0}))", {"ABC"}},
    {"less or equal", StudyDescription(ConstraintType_LessOrEqual, {"20200101"}),
     "INNER", " AND t0.value <= ${p0}", {"20200101"}},
    {"less or equal, case-insensitive, optional",
     StudyDescription(ConstraintType_LessOrEqual, {"m"}, Insensitive, Optional),
     "LEFT", " AND (t0.value IS NULL OR lower(t0.value) <= lower(${p0}))", {"m"}},
    {"greater or equal", StudyDescription(ConstraintType_GreaterOrEqual, {"20200101"}),
     "INNER", " AND t0.value >= ${p0}", {"20200101"}},
    {"greater or equal, case-insensitive",
     StudyDescription(ConstraintType_GreaterOrEqual, {"m"}, Insensitive),
     "INNER", " AND lower(t0.value) >= lower(${p0})", {"m"}},
    {"wildcard", StudyDescription(ConstraintType_Wildcard, {"*CT?"}),
     "INNER", " AND t0.value LIKE ${p0} ESCAPE '\\'", {"%CT_"}},
    {"wildcard, case-insensitive, optional",
     StudyDescription(ConstraintType_Wildcard, {"*CT*"}, Insensitive, Optional),
     "LEFT", " AND (t0.value IS NULL OR lower(t0.value) LIKE lower(${p0}) ESCAPE '\\')",
     {"%CT%"}},
    {"wildcard of everything: the tag must exist", StudyDescription(ConstraintType_Wildcard, {"*"}),
     "INNER", "", {}},
    {"wildcard of everything, optional: left out",
     StudyDescription(ConstraintType_Wildcard, {"*"}, Insensitive, Optional), "", "", {}},
    {"list", StudyDescription(ConstraintType_List, {"A", "B"}),
     "INNER", " AND t0.value IN (${p0}, ${p1})", {"A", "B"}},
    {"list, case-insensitive", StudyDescription(ConstraintType_List, {"A", "B"}, Insensitive),
     "INNER", " AND lower(t0.value) IN (lower(${p0}), lower(${p1}))", {"A", "B"}},
    {"list of one, optional", StudyDescription(ConstraintType_List, {"A"}, Sensitive, Optional),
     "LEFT", " AND (t0.value IS NULL OR t0.value IN (${p0}))", {"A"}},
    {"empty list: never true", StudyDescription(ConstraintType_List, {}),
     "INNER", " AND 1 = 0", {}},
    {"empty list, case-insensitive", StudyDescription(ConstraintType_List, {}, Insensitive),
     "INNER", " AND 1 = 0", {}},
    {"empty list, optional: only resources without the tag",
     StudyDescription(ConstraintType_List, {}, Sensitive, Optional),
     "LEFT", " AND (t0.value IS NULL OR 1 = 0)", {}},
    {"unknown kind: left out", StudyDescription(static_cast<ConstraintType>(7), {"ABC"}),
     "", "", {}},
  };

  for (const Row& row : rows)
  {
    // Names the row in a failure message. EXPECT_EQ does not stop the test, so several rows may
    // fail in one run and the expected text alone would not tell them apart.
    SCOPED_TRACE(row.name);

    std::string expected = "SELECT studies.publicId, studies.internalId FROM Resources AS studies";
    // An empty join marks a constraint that leaves no trace, so the expected statement is just the
    // query for all studies. Otherwise "LEFT", for instance, gives " LEFT JOIN MainDicomTags t0 ON
    // ...".
    if (row.join[0] != '\0')
    {
      expected += std::string(" ") + row.join + " JOIN MainDicomTags t0 ON t0.id = studies.internalId"
        " AND t0.tagGroup = 8 AND t0.tagElement = 4144";
    }
    // The level condition opens the WHERE clause, which is why the conditions in the rows begin
    // with " AND " and an empty one still leaves valid SQL.
    expected += std::string(" WHERE studies.resourceType = 1") + row.conditions;

    // The row's constraint is the only one in the lookup, so its alias is t0 and its first
    // parameter p0.
    const Statement statement = Format(Dialect_PostgreSQL, {row.constraint}, ResourceType_Study);
    EXPECT_EQ(expected, statement.sql);
    // Compared apart from the text, since a statement with the right placeholders could still be
    // bound to an untranslated pattern such as "*CT?" instead of "%CT_".
    EXPECT_EQ(row.values, statement.values);
  }
}


// MySQL's database collation ignores case and accents, and its collations pad
// with blanks: equality, lists and ranges compare bytes, LIKE runs under the
// binary collation (it does not pad), a case-insensitive comparison on lowered
// sides. An exact comparison is preceded by the same one under the database
// collation, which the value index can serve; a list makes both of one
// derived table of its values, so that each is bound once.
TEST(LookupFormatter, ComparesExactlyOnMySQL)
{
  // Holds neither join nor values: the join is worked out from the constraint in the loop, and
  // only the text is compared.
  struct Row
  {
    const char* name;
    DatabaseConstraint constraint;
    const char* conditions;
  };

  // The equality and wildcard rows that respect case name ${p0} twice, which is one parameter used
  // in two comparisons. The escape clause holds four backslashes in C++, so two in the SQL,
  // because MySQL by default also reads a backslash as an escape inside a string literal. In the
  // list rows, only the first SELECT names its column, as a UNION takes its column names from
  // there.
  const Row rows[] = {
    {"equal", StudyDescription(ConstraintType_Equal, {"A"}),
     " AND (t0.value = ${p0} AND CAST(t0.value AS BINARY) = CAST(${p0} AS BINARY))"},
    {"equal, optional", StudyDescription(ConstraintType_Equal, {"A"}, Sensitive, Optional),
     " AND (t0.value IS NULL OR (t0.value = ${p0} AND CAST(t0.value AS BINARY) = CAST(${p0} AS BINARY)))"},
    {"equal, case-insensitive", StudyDescription(ConstraintType_Equal, {"A"}, Insensitive),
     " AND CAST(lower(t0.value) AS BINARY) = CAST(lower(${p0}) AS BINARY)"},
    {"less or equal, optional",
     StudyDescription(ConstraintType_LessOrEqual, {"A"}, Sensitive, Optional),
     " AND (t0.value IS NULL OR CAST(t0.value AS BINARY) <= CAST(${p0} AS BINARY))"},
    {"greater or equal, case-insensitive",
     StudyDescription(ConstraintType_GreaterOrEqual, {"A"}, Insensitive),
     " AND CAST(lower(t0.value) AS BINARY) >= CAST(lower(${p0}) AS BINARY)"},
    {"wildcard", StudyDescription(ConstraintType_Wildcard, {"A*"}),
     " AND (t0.value LIKE ${p0} ESCAPE '\\\\' AND t0.value COLLATE utf8mb4_bin LIKE ${p0} ESCAPE '\\\\')"},
    {"wildcard, case-insensitive, optional",
     StudyDescription(ConstraintType_Wildcard, {"A*"}, Insensitive, Optional),
     " AND (t0.value IS NULL OR lower(t0.value) COLLATE utf8mb4_bin LIKE lower(${p0}) ESCAPE '\\\\')"},
    {"list", StudyDescription(ConstraintType_List, {"A", "B", "C"}),
     " AND (t0.value, CAST(t0.value AS BINARY)) IN (SELECT l.value, CAST(l.value AS BINARY) FROM"
     " (SELECT CAST(${p0} AS CHAR) AS value UNION ALL SELECT ${p1} UNION ALL SELECT ${p2}) AS l)"},
    {"list of one, optional", StudyDescription(ConstraintType_List, {"A"}, Sensitive, Optional),
     " AND (t0.value IS NULL OR (t0.value, CAST(t0.value AS BINARY)) IN"
     " (SELECT l.value, CAST(l.value AS BINARY) FROM (SELECT CAST(${p0} AS CHAR) AS value) AS l))"},
    {"list, case-insensitive", StudyDescription(ConstraintType_List, {"A", "B"}, Insensitive),
     " AND CAST(lower(t0.value) AS BINARY) IN (CAST(lower(${p0}) AS BINARY), CAST(lower(${p1}) AS BINARY))"},
    {"empty list", StudyDescription(ConstraintType_List, {}), " AND 1 = 0"},
    {"wildcard of everything", StudyDescription(ConstraintType_Wildcard, {"*"}), ""},
  };

  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);

    // Enough for this table because none of its constraints is left out. A row with an optional
    // "*" would have no join at all and would need the handling of the previous test.
    const std::string join = (row.constraint.IsMandatory() ? "INNER" : "LEFT");
    EXPECT_EQ("SELECT studies.publicId, studies.internalId FROM Resources AS studies " + join +
              " JOIN MainDicomTags t0 ON t0.id = studies.internalId"
              " AND t0.tagGroup = 8 AND t0.tagElement = 4144"
              " WHERE studies.resourceType = 1" + std::string(row.conditions),
              Format(Dialect_MySQL, {row.constraint}, ResourceType_Study).sql);
  }
}


// Aliases count the tag joins and parameters count the values, so the two numberings drift apart:
// after the list has taken p0 and p1 under t0, the equality is t1 with p2 and the range t2 with
// p3.
TEST(LookupFormatter, NumbersAliasesAndParametersInConstraintOrder)
{
  // The optional "*" takes no alias and no parameter; a list takes one
  // parameter per value, in its order.
  const Statement statement = Format(
    Dialect_SQLite,
    {Constraint(ResourceType_Series, 0x0008, 0x103e, Main, ConstraintType_Wildcard, {"*"},
                Sensitive, Optional),
     Constraint(ResourceType_Series, 0x0008, 0x0060, Main, ConstraintType_List, {"CT", "MR"}),
     Constraint(ResourceType_Series, 0x0020, 0x000e, Identifier, ConstraintType_Equal, {"1.2.3"},
                Sensitive, Optional),
     Constraint(ResourceType_Series, 0x0020, 0x0011, Main, ConstraintType_GreaterOrEqual, {"4"},
                Insensitive)},
    ResourceType_Series);

  // Tag 0x103e, the first constraint, appears nowhere, and t0 goes to the second one. The joins
  // and the conditions both follow the order of the lookup, with joins of both tables and both
  // kinds mixed.
  EXPECT_EQ("SELECT series.publicId, series.internalId FROM Resources AS series"
            " INNER JOIN MainDicomTags t0 ON t0.id = series.internalId"
            " AND t0.tagGroup = 8 AND t0.tagElement = 96"
            " LEFT JOIN DicomIdentifiers t1 ON t1.id = series.internalId"
            " AND t1.tagGroup = 32 AND t1.tagElement = 14"
            " INNER JOIN MainDicomTags t2 ON t2.id = series.internalId"
            " AND t2.tagGroup = 32 AND t2.tagElement = 17"
            " WHERE series.resourceType = 2"
            " AND t0.value IN (${p0}, ${p1})"
            " AND (t1.value IS NULL OR t1.value = ${p2})"
            " AND lower(t2.value) >= lower(${p3})",
            statement.sql);
  // This order has to match p0 to p3 in the text; with two entries swapped, the statement would
  // still run but search the wrong tags.
  EXPECT_EQ((Texts{"CT", "MR", "1.2.3", "4"}), statement.values);
}


// Going up, a level is joined through the parentId of its child, which leaves one row per
// resource. Going down, one resource meets many children and would be repeated, hence the DISTINCT
// in each statement that reaches below the query level.
TEST(LookupFormatter, JoinsTheLevelsBetweenTheQueryAndItsConstraints)
{
  // Holds the whole expected statement, as the query level changes the selected table, the joins
  // and the level condition at once.
  struct Row
  {
    const char* name;
    ResourceType queryLevel;
    std::vector<DatabaseConstraint> lookup;
    const char* sql;
  };

  // In the row with levels on both sides, the joins upwards come first, nearest level first, then
  // those downwards, then the tag joins in lookup order. Its two patient constraints, t0 and t2,
  // share one join of patients. The row with the largest numbers, 0xfffe and 0xffff, expects 65534
  // and 65535; passed through a signed 16-bit type they would come out as -2 and -1.
  const Row rows[] = {
    {"no constraint, patients", ResourceType_Patient, {},
     "SELECT patients.publicId, patients.internalId FROM Resources AS patients"
     " WHERE patients.resourceType = 0"},
    {"no constraint, studies", ResourceType_Study, {},
     "SELECT studies.publicId, studies.internalId FROM Resources AS studies"
     " WHERE studies.resourceType = 1"},
    {"no constraint, series", ResourceType_Series, {},
     "SELECT series.publicId, series.internalId FROM Resources AS series"
     " WHERE series.resourceType = 2"},
    {"no constraint, instances", ResourceType_Instance, {},
     "SELECT instances.publicId, instances.internalId FROM Resources AS instances"
     " WHERE instances.resourceType = 3"},

    {"constraint at the query level", ResourceType_Series,
     {Constraint(ResourceType_Series, 0x0008, 0x0060, Main, ConstraintType_Equal, {"CT"})},
     "SELECT series.publicId, series.internalId FROM Resources AS series"
     " INNER JOIN MainDicomTags t0 ON t0.id = series.internalId"
     " AND t0.tagGroup = 8 AND t0.tagElement = 96"
     " WHERE series.resourceType = 2 AND t0.value = ${p0}"},

    {"instances by a patient tag: three ancestors", ResourceType_Instance,
     {Constraint(ResourceType_Patient, 0x0010, 0x0020, Identifier, ConstraintType_Equal, {"P"})},
     "SELECT instances.publicId, instances.internalId FROM Resources AS instances"
     " INNER JOIN Resources series ON series.internalId=instances.parentId"
     " INNER JOIN Resources studies ON studies.internalId=series.parentId"
     " INNER JOIN Resources patients ON patients.internalId=studies.parentId"
     " INNER JOIN DicomIdentifiers t0 ON t0.id = patients.internalId"
     " AND t0.tagGroup = 16 AND t0.tagElement = 32"
     " WHERE instances.resourceType = 3 AND t0.value = ${p0}"},

    {"patients by an instance tag: three descendants, each patient once", ResourceType_Patient,
     {Constraint(ResourceType_Instance, 0x0008, 0x0018, Identifier, ConstraintType_Equal, {"I"})},
     "SELECT DISTINCT patients.publicId, patients.internalId FROM Resources AS patients"
     " INNER JOIN Resources studies ON patients.internalId=studies.parentId"
     " INNER JOIN Resources series ON studies.internalId=series.parentId"
     " INNER JOIN Resources instances ON series.internalId=instances.parentId"
     " INNER JOIN DicomIdentifiers t0 ON t0.id = instances.internalId"
     " AND t0.tagGroup = 8 AND t0.tagElement = 24"
     " WHERE patients.resourceType = 0 AND t0.value = ${p0}"},

    {"two levels above and one below, each level joined once", ResourceType_Series,
     {Constraint(ResourceType_Patient, 0x0010, 0x0020, Identifier, ConstraintType_Equal, {"P"}),
      Constraint(ResourceType_Instance, 0x0020, 0x0013, Main, ConstraintType_Equal, {"1"}),
      Constraint(ResourceType_Patient, 0x0010, 0x0010, Main, ConstraintType_Wildcard, {"D*"},
                 Insensitive),
      Constraint(ResourceType_Series, 0x0008, 0x0060, Main, ConstraintType_Equal, {"CT"})},
     "SELECT DISTINCT series.publicId, series.internalId FROM Resources AS series"
     " INNER JOIN Resources studies ON studies.internalId=series.parentId"
     " INNER JOIN Resources patients ON patients.internalId=studies.parentId"
     " INNER JOIN Resources instances ON series.internalId=instances.parentId"
     " INNER JOIN DicomIdentifiers t0 ON t0.id = patients.internalId"
     " AND t0.tagGroup = 16 AND t0.tagElement = 32"
     " INNER JOIN MainDicomTags t1 ON t1.id = instances.internalId"
     " AND t1.tagGroup = 32 AND t1.tagElement = 19"
     " INNER JOIN MainDicomTags t2 ON t2.id = patients.internalId"
     " AND t2.tagGroup = 16 AND t2.tagElement = 16"
     " INNER JOIN MainDicomTags t3 ON t3.id = series.internalId"
     " AND t3.tagGroup = 8 AND t3.tagElement = 96"
     " WHERE series.resourceType = 2 AND t0.value = ${p0} AND t1.value = ${p1}"
     " AND lower(t2.value) LIKE lower(${p2}) ESCAPE '\\' AND t3.value = ${p3}"},

    // Every constraint sets the span of levels, even one that is left out.
    {"optional wildcard of everything below the query level", ResourceType_Study,
     {Constraint(ResourceType_Series, 0x0008, 0x0060, Main, ConstraintType_Wildcard, {"*"},
                 Sensitive, Optional)},
     "SELECT DISTINCT studies.publicId, studies.internalId FROM Resources AS studies"
     " INNER JOIN Resources series ON studies.internalId=series.parentId"
     " WHERE studies.resourceType = 1"},

    {"tag numbers written as unsigned decimals", ResourceType_Instance,
     {Constraint(ResourceType_Instance, 0xfffe, 0xffff, Main, ConstraintType_Equal, {"x"})},
     "SELECT instances.publicId, instances.internalId FROM Resources AS instances"
     " INNER JOIN MainDicomTags t0 ON t0.id = instances.internalId"
     " AND t0.tagGroup = 65534 AND t0.tagElement = 65535"
     " WHERE instances.resourceType = 3 AND t0.value = ${p0}"},
  };

  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // The right side is a std::string, so the contents are compared; with a plain char pointer on
    // both sides, EXPECT_EQ would compare addresses.
    EXPECT_EQ(row.sql, Format(Dialect_PostgreSQL, row.lookup, row.queryLevel).sql);
  }
}


// The limit has two forms: LIMIT n at the end of the statement, or TOP (n) right after SELECT, or
// after DISTINCT where there is one, for SQL Server. A limit of 0 writes neither.
TEST(LookupFormatter, WritesEachDialectsRowLimit)
{
  const std::vector<DatabaseConstraint> sameLevel = {
    StudyDescription(ConstraintType_Equal, {"A"})};
  // A constraint below the query level brings in DISTINCT, which shows where TOP stands beside it.
  const std::vector<DatabaseConstraint> below = {
    Constraint(ResourceType_Series, 0x0008, 0x0060, Main, ConstraintType_Equal, {"CT"})};

  // Begins after the SELECT keyword, so that each row can put its own DISTINCT or TOP in front and
  // its LIMIT behind.
  const std::string studies =
    "studies.publicId, studies.internalId FROM Resources AS studies"
    " INNER JOIN MainDicomTags t0 ON t0.id = studies.internalId"
    " AND t0.tagGroup = 8 AND t0.tagElement = 4144"
    " WHERE studies.resourceType = 1 AND t0.value = ${p0}";
  const std::string studiesBySeries =
    "studies.publicId, studies.internalId FROM Resources AS studies"
    " INNER JOIN Resources series ON studies.internalId=series.parentId"
    " INNER JOIN MainDicomTags t0 ON t0.id = series.internalId"
    " AND t0.tagGroup = 8 AND t0.tagElement = 96"
    " WHERE studies.resourceType = 1 AND t0.value = ${p0}";

  struct Row
  {
    Dialect dialect;
    size_t limit;
    // A reference to one of the two lookups above, which therefore have to outlive the table; a
    // temporary must not be put here.
    const std::vector<DatabaseConstraint>& lookup;
    std::string sql;
  };

  // MySQL compares bytes, after the database collation.
  auto collated = [](std::string sql)
  {
    // The text searched for is 16 characters long, the count passed to replace below. It has to
    // occur in the argument, since replace throws when find returns npos. The string is taken by
    // value, so the shared text stays unchanged for the other dialects.
    const size_t start = sql.find("t0.value = ${p0}");
    return sql.replace(start, 16, "(t0.value = ${p0} AND CAST(t0.value AS BINARY) = CAST(${p0} AS BINARY))");
  };

  // 4294967295 is the largest unsigned 32-bit number and has to be written in full, not as -1. The
  // unknown dialect is accepted with limit 0, where no choice between the two forms is needed; the
  // check after the loop covers it with a limit of 5.
  const Row rows[] = {
    {Dialect_PostgreSQL, 0, sameLevel, "SELECT " + studies},
    {Dialect_PostgreSQL, 5, sameLevel, "SELECT " + studies + " LIMIT 5"},
    {Dialect_MySQL, 100, sameLevel, "SELECT " + collated(studies) + " LIMIT 100"},
    {Dialect_SQLite, 1, sameLevel, "SELECT " + studies + " LIMIT 1"},
    {Dialect_MSSQL, 0, sameLevel, "SELECT " + studies},
    {Dialect_MSSQL, 5, sameLevel, "SELECT TOP (5) " + studies},
    {Dialect_PostgreSQL, 7, below, "SELECT DISTINCT " + studiesBySeries + " LIMIT 7"},
    {Dialect_MySQL, 7, below, "SELECT DISTINCT " + collated(studiesBySeries) + " LIMIT 7"},
    {Dialect_SQLite, 0, below, "SELECT DISTINCT " + studiesBySeries},
    {Dialect_MSSQL, 7, below, "SELECT DISTINCT TOP (7) " + studiesBySeries},
    {Dialect_MSSQL, 4294967295u, sameLevel, "SELECT TOP (4294967295) " + studies},
    {Dialect_Unknown, 0, sameLevel, "SELECT " + studies},
  };

  for (const Row& row : rows)
  {
    SCOPED_TRACE(testing::Message() << "dialect " << row.dialect << ", limit " << row.limit);
    EXPECT_EQ(row.sql, Format(row.dialect, row.lookup, ResourceType_Study, row.limit).sql);
  }

  // Neither form is known to be right for a database of unknown dialect.
  EXPECT_EQ(ErrorCode_NotImplemented, FormatError(Dialect_Unknown, sameLevel, ResourceType_Study, 5));
}


// The search syntax has two wildcards: "*" becomes "%" and "?" becomes "_". Characters that LIKE
// itself treats as special get a backslash in front, so that they match only themselves.
TEST(LookupFormatter, EscapesWhatLikeWouldReadAsAPattern)
{
  struct Row
  {
    Dialect dialect;
    const char* value;
    const char* pattern;  // as bound
    // Differs by dialect because of how a string literal is read: MySQL needs two backslashes in
    // the SQL to mean one.
    const char* escape;   // as written after it
  };

  // Without the C++ escapes, 50%_a\b* becomes 50\%\_a\\b%: the typed "%", "_" and backslash are
  // escaped, and only the last "*" turns into a wildcard. "**" is still written as a condition,
  // "%%", unlike a single "*". A "]" needs no escape, as it means nothing without an open bracket
  // before it, and the two bytes above 0x7F pass through unchanged.
  const Row rows[] = {
    {Dialect_PostgreSQL, "*CT*", "%CT%", "ESCAPE '\\'"},
    {Dialect_PostgreSQL, "A?C", "A_C", "ESCAPE '\\'"},
    {Dialect_PostgreSQL, "50%_a\\b*", "50\\%\\_a\\\\b%", "ESCAPE '\\'"},
    {Dialect_PostgreSQL, "**", "%%", "ESCAPE '\\'"},
    {Dialect_PostgreSQL, "[A-Z]*", "[A-Z]%", "ESCAPE '\\'"},
    {Dialect_MySQL, "50%_a\\b*", "50\\%\\_a\\\\b%", "ESCAPE '\\\\'"},
    {Dialect_MySQL, "[A-Z]*", "[A-Z]%", "ESCAPE '\\\\'"},
    {Dialect_SQLite, "50%_a\\b*", "50\\%\\_a\\\\b%", "ESCAPE '\\'"},
    {Dialect_SQLite, "[A-Z]*", "[A-Z]%", "ESCAPE '\\'"},
    {Dialect_MSSQL, "50%_a\\b*", "50\\%\\_a\\\\b%", "ESCAPE '\\'"},
    // "[" opens a character class on SQL Server only.
    {Dialect_MSSQL, "[A-Z]*", "\\[A-Z]%", "ESCAPE '\\'"},
    {Dialect_MSSQL, "[^a]?[[", "\\[^a]_\\[\\[", "ESCAPE '\\'"},
    {Dialect_MSSQL, "a]b", "a]b", "ESCAPE '\\'"},
    {Dialect_SQLite, "\xC3\xA9*", "\xC3\xA9%", "ESCAPE '\\'"},
  };

  for (const Row& row : rows)
  {
    SCOPED_TRACE(testing::Message() << "dialect " << row.dialect << ", value " << row.value);

    const Statement statement = Format(
      row.dialect, {StudyDescription(ConstraintType_Wildcard, {row.value})}, ResourceType_Study);

    // MySQL writes the LIKE twice, first under the database collation and then under the binary
    // one, and both need their own ESCAPE clause.
    EXPECT_EQ("SELECT studies.publicId, studies.internalId FROM Resources AS studies"
              " INNER JOIN MainDicomTags t0 ON t0.id = studies.internalId"
              " AND t0.tagGroup = 8 AND t0.tagElement = 4144"
              " WHERE studies.resourceType = 1 AND " +
              (row.dialect == Dialect_MySQL
                 ? "(t0.value LIKE ${p0} " + std::string(row.escape) +
                     " AND t0.value COLLATE utf8mb4_bin LIKE ${p0} " + row.escape + ")"
                 : "t0.value LIKE ${p0} " + std::string(row.escape)),
              statement.sql);
    // One value is expected for MySQL as well, although its statement names ${p0} twice.
    EXPECT_EQ(Texts{row.pattern}, statement.values);
  }
}


// Searched values may reach the database only as bound parameters. The proof is that the text
// stays the same whatever is searched for, while the values show up in full in the bound list.
TEST(LookupFormatter, NeverWritesSearchedValuesIntoTheText)
{
  struct Row
  {
    const char* value;
    const char* pattern;  // the value as a LIKE pattern
  };

  // "*" cannot be a row here: the optional wildcard constraint would be left out and the text
  // would rightly differ. None of the values holds a "[", so one pattern column serves SQL Server
  // too.
  const Row rows[] = {
    {"' OR 1=1 --", "' OR 1=1 --"},
    {"${p0}", "${p0}"},
    {"?", "_"},
    {"\\'", "\\\\'"},
    {"%", "\\%"},
    {"_", "\\_"},
    {"'); DROP TABLE Resources; --", "'); DROP TABLE Resources; --"},
    {"", ""},
  };

  // The unknown dialect is absent because the lookups below carry a limit of 10, which it refuses.
  const Dialect dialects[] = {Dialect_MySQL, Dialect_PostgreSQL, Dialect_SQLite, Dialect_MSSQL};

  // Puts the same value through equality, wildcard, list and range, in both tables and on two
  // levels. The list takes it twice, so four constraints bind five parameters.
  auto lookupOf = [](const std::string& value)
  {
    return std::vector<DatabaseConstraint>{
      Constraint(ResourceType_Patient, 0x0010, 0x0020, Identifier, ConstraintType_Equal, {value}),
      Constraint(ResourceType_Study, 0x0008, 0x1030, Main, ConstraintType_Wildcard, {value},
                 Insensitive, Optional),
      Constraint(ResourceType_Study, 0x0008, 0x0050, Main, ConstraintType_List, {value, value},
                 Insensitive),
      Constraint(ResourceType_Study, 0x0008, 0x0020, Main, ConstraintType_LessOrEqual, {value})};
  };

  for (Dialect dialect : dialects)
  {
    // The reference text for this dialect, made from a value without special characters. It is not
    // checked itself here; the other tests cover what a statement looks like.
    const std::string plain = Format(dialect, lookupOf("plain"), ResourceType_Study, 10).sql;

    for (const Row& row : rows)
    {
      SCOPED_TRACE(testing::Message() << "dialect " << dialect << ", value " << row.value);

      const Statement statement = Format(dialect, lookupOf(row.value), ResourceType_Study, 10);
      EXPECT_EQ(plain, statement.sql);
      // Only the second entry, the LIKE pattern, is translated; the rest are bound as given.
      // Searching "%" thus binds "%", then a backslash and "%", then "%" three times.
      EXPECT_EQ((Texts{row.value, row.pattern, row.value, row.value, row.value}),
                statement.values);
    }
  }
}


TEST(LookupFormatter, RefusesLevelsOutsideTheHierarchy)
{
  // The statements number the levels from 0 for patients to 3 for instances, but a ResourceType of
  // 0 is no level at all and must not be taken for patients.
  const ResourceType beforePatient = static_cast<ResourceType>(0);
  const ResourceType afterInstance = static_cast<ResourceType>(5);

  struct Row
  {
    const char* name;
    ResourceType queryLevel;
    std::vector<DatabaseConstraint> lookup;
  };

  // Each row has one bad level only: the first two have no constraint, and the last two query
  // studies, so the error can come from no other place.
  const Row rows[] = {
    {"query level 0", beforePatient, {}},
    {"query level 5", afterInstance, {}},
    {"constraint level 0", ResourceType_Study,
     {Constraint(beforePatient, 0x0010, 0x0020, Main, ConstraintType_Equal, {"A"})}},
    {"constraint level 5", ResourceType_Study,
     {Constraint(afterInstance, 0x0010, 0x0020, Main, ConstraintType_Equal, {"A"})}},
  };

  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // A level that was accepted would give NoError here and fail the comparison.
    EXPECT_EQ(ErrorCode_InternalError, FormatError(Dialect_PostgreSQL, row.lookup, row.queryLevel));
  }
}


TEST(LookupFormatter, LeavesTheTextUnchangedOnFailure)
{
  // The constraint's alias is only needed once the joins of levels are written.
  OdbcIndexTests::TestLookupFormatter formatter(Dialect_PostgreSQL);
  // Not empty, so that clearing the text before the failure would be noticed as well as writing a
  // part of the statement into it.
  std::string sql = "unchanged";

  // Calls Apply directly, because Format keeps its text in a local that is gone once the exception
  // leaves it. The constraint is an optional "*", which would add no condition, yet its level is
  // still refused.
  EXPECT_THROW(ISqlLookupFormatter::Apply(
                 sql, formatter,
                 {Constraint(static_cast<ResourceType>(0), 0x0010, 0x0020, Main,
                             ConstraintType_Wildcard, {"*"}, Sensitive, Optional)},
                 ResourceType_Study, 0),
               VelmoraException);
  // A caller that catches the exception can rely on its string: it holds either a complete
  // statement or what it held before.
  EXPECT_EQ("unchanged", sql);
}
