// Statements whose parameters are given once, as {name, value}.
#include "Tests/Database/DatabaseTestSupport.h"

#include "Framework/Common/DialectTexts.h"
#include "Framework/Common/TypedStatement.h"
#include "Tests/Support/ScriptedDatabase.h"
#include "Tests/Support/StatementLog.h"

#include <string>
#include <type_traits>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Rows are written by the tests through typed statements and read back with LookupName, itself
    // a typed statement, so both directions rely on types taken from the values.
    class TypedStatementTest : public DatabaseTest
    {
    protected:
      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE items(id BIGINT, name VARCHAR(64))");
        }
      }

      // Gives an empty text both for a missing row and for an empty name, so a test that expects
      // "" cannot tell these apart.
      std::string LookupName(int64_t id)
      {
        TypedStatement statement(STATEMENT_FROM_HERE, *manager_, "SELECT name FROM items WHERE id=${id}");
        statement.SetReadOnly(true);
        statement.Execute({{"id", id}});
        return statement.IsDone() ? "" : statement.ReadString(0);
      }
    };
  }


  TEST_P(TypedStatementTest, TypesFollowFromTheValues)
  {
    // The quotes and the ${x} must come back unchanged: a bound value neither ends an SQL literal
    // nor is searched for placeholders.
    const std::string name = "naïve 'quoted' ${x}";
    const int32_t small = 7;
    const uint32_t unsignedId = 4000000000u;

    // The pair turns both ids into int64_t before they become parameters. 4000000000 is above the
    // 32-bit signed limit of 2147483647 and must stay positive on its way.
    for (const auto& row : std::vector<std::pair<int64_t, std::string>>{{small, name}, {unsignedId, "big"}})
    {
      TypedStatement insert(STATEMENT_FROM_HERE, *manager_, "INSERT INTO items VALUES(${id}, ${name})");
      insert.Execute({{"id", row.first}, {"name", row.second}});
    }

    EXPECT_EQ(name, LookupName(7));
    EXPECT_EQ("big", LookupName(4000000000));
    EXPECT_EQ("", LookupName(8));
  }


  TEST_P(TypedStatementTest, ANameTheTextLacksOrMissesFailsAtTheFirstRun)
  {
    struct Case
    {
      const char* sql;
      std::vector<StatementParameter> parameters;
      int code;
    };

    // A named string declared before the cases, because a parameter refers to its text and must
    // not outlive it.
    const std::string text = "x";
    // The first case misspells the name and the second gives one name too many: both fail because
    // a given name is not in the text. The third is the reverse, a name in the text without a
    // value, and has a different code.
    const std::vector<Case> cases = {
      {"SELECT name FROM items WHERE id=${id}", {{"idd", 1}}, Velmora::ErrorCode_InexistentItem},
      {"SELECT name FROM items WHERE id=${id}", {{"id", 1}, {"name", text}}, Velmora::ErrorCode_InexistentItem},
      // The missing one is never declared: the ODBC layer refuses its type.
      {"SELECT name FROM items WHERE id=${id} AND name=${name}", {{"id", 1}}, Velmora::ErrorCode_NotImplemented},
    };

    for (size_t i = 0; i < cases.size(); i++)
    {
      // Each case gets a line number of its own, 1000 to 1002, so statements made at this one
      // place in the source do not share a location.
      TypedStatement statement(StatementLocation(__FILE__, 1000 + static_cast<int>(i)), *manager_, cases[i].sql);
      // Only the execution is inside the lambda: the statement must be constructed without an
      // error, and the wrong names must show when it runs.
      EXPECT_EQ(cases[i].code, ErrorCodeOf([&] { statement.Execute(cases[i].parameters); })) << cases[i].sql;
    }
  }


  TEST_P(TypedStatementTest, TheTextOfTheConnectionsDialectRuns)
  {
    // Each text returns the name of its own dialect, so the result tells which one was picked. The
    // order of the four entries is what ties a text to its dialect.
    static const DialectTexts texts = {
      "SELECT 'MySQL'",
      "SELECT 'PostgreSQL'",
      "SELECT 'SQLite'",
      "SELECT 'SQL Server'"
    };

    TypedStatement statement(STATEMENT_FROM_HERE, *manager_, texts.Get(*manager_));
    statement.Execute();

    const Dialect dialect = manager_->GetDialect();
    // Any dialect but PostgreSQL and SQLite is expected to run the first text.
    EXPECT_EQ(dialect == Dialect_PostgreSQL ? "PostgreSQL" : dialect == Dialect_SQLite ? "SQLite" : "MySQL",
              statement.ReadString(0));
    EXPECT_EQ(Velmora::ErrorCode_NotImplemented, ErrorCodeOf([&] { texts.Get(Dialect_Unknown); }));
  }


  TEST_P(TypedStatementTest, RuntimeTextsTakeAListBuiltInALoop)
  {
    // The parameters refer to these strings, so the vector must not grow or change until the
    // insert has run.
    std::vector<std::string> names = {"a", "b", "c"};
    std::string sql = "INSERT INTO items VALUES ";
    std::vector<StatementParameter> parameters;
    for (size_t i = 0; i < names.size(); i++)
    {
      // Literals in a static array, so the name pointers stay valid after the loop. There is one
      // key for each entry of names; a fourth name would need a fourth key.
      static const char* const keys[] = {"n0", "n1", "n2"};
      // The finished text is INSERT INTO items VALUES (0, ${n0}), (1, ${n1}), (2, ${n2}), with the
      // ids written out and only the names bound.
      sql += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(i) + ", ${" + keys[i] + "})";
      parameters.emplace_back(keys[i], names[i]);
    }

    TypedStandaloneStatement insert(*manager_, sql);
    insert.Execute(parameters);

    EXPECT_EQ("a", LookupName(0));
    EXPECT_EQ("c", LookupName(2));
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, TypedStatementTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}


namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  // A parameter holds its text by reference: it takes a text that outlives
  // it (a named string, a text with its length), never a temporary string,
  // which a parameter kept in a list would outlive, nor a C text that may be
  // null. Refused at compile time.
  TEST(StatementParameterTest, TakesNoTextThatDiesBeforeIt)
  {
    // The traits only ask the compiler whether such a constructor call is valid; no parameter is
    // made. Named strings, const or not, and a pointer with a length are accepted.
    EXPECT_TRUE((std::is_constructible<StatementParameter, const char*, const std::string&>::value));
    EXPECT_TRUE((std::is_constructible<StatementParameter, const char*, std::string&>::value));
    EXPECT_TRUE((std::is_constructible<StatementParameter, const char*, const char*, size_t>::value));
    // A plain std::string as the trait's argument stands for a temporary, so this line and the
    // next ask the same question.
    EXPECT_FALSE((std::is_constructible<StatementParameter, const char*, std::string>::value));
    EXPECT_FALSE((std::is_constructible<StatementParameter, const char*, std::string&&>::value));
    EXPECT_FALSE((std::is_constructible<StatementParameter, const char*, const char*>::value));
    // A literal such as "abc" has this array type. It is refused like a bare pointer, so literals
    // need a named string or a length.
    EXPECT_FALSE((std::is_constructible<StatementParameter, const char*, const char (&)[4]>::value));
  }


  // The thread's dictionary is handed to one execution at a time and comes
  // back empty; one that starts while it is lent gets a dictionary of its own.
  TEST(ExecutionArgumentsTest, OneExecutionAtATimeGetsTheThreadsDictionary)
  {
    // Kept outside the block to compare addresses after outer is gone; it is never dereferenced.
    Dictionary* shared = nullptr;
    {
      ExecutionArguments outer(2);
      shared = &outer.Get();
      outer.Get().SetIntegerValue("left", 1);
      {
        // Starts while outer still holds the thread's dictionary, so it must get another one, and
        // neither may see the other's keys.
        ExecutionArguments inner(1);
        EXPECT_NE(shared, &inner.Get());
        EXPECT_FALSE(inner.Get().HasKey("left"));
        inner.Get().SetIntegerValue("inner", 2);
      }
      EXPECT_TRUE(outer.Get().HasKey("left"));
      EXPECT_FALSE(outer.Get().HasKey("inner"));
    }

    // With outer destroyed, the same address is handed out again, and the key "left" set through
    // it must be gone.
    ExecutionArguments next(1);
    EXPECT_EQ(shared, &next.Get());
    EXPECT_FALSE(next.Get().HasKey("left"));
  }
}


namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  // SQL Server's sites run only against the scripted fake: a misspelt or a
  // missing name must fail there too, at the first run, as on a server.
  TEST(TypedStatementOnTheFakeTest, ANameTheTextLacksOrMissesFailsAtTheFirstRun)
  {
    // No error code per case, unlike the test on real databases: here a name without a value gives
    // the same code as an unknown name.
    struct Case
    {
      const char* sql;
      std::vector<StatementParameter> parameters;
    };

    const std::string text = "x";
    const std::vector<Case> cases = {
      {"SELECT name FROM items WHERE id=${id}", {{"idd", 1}}},
      {"SELECT name FROM items WHERE id=${id}", {{"id", 1}, {"name", text}}},
      {"SELECT name FROM items WHERE id=${id} AND name=${name}", {{"id", 1}}},
      {"SELECT name FROM items WHERE id=${id} AND name=${name}", {{"name", text}}},
    };

    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    // One manager serves all the cases, so each failed execution must leave it usable for the next
    // statement.
    DatabaseManager manager(CreateScriptedFactory(Dialect_MSSQL, log, Answerer()));
    for (size_t i = 0; i < cases.size(); i++)
    {
      TypedStatement statement(StatementLocation(__FILE__, 2000 + static_cast<int>(i)), manager, cases[i].sql);
      EXPECT_EQ(Velmora::ErrorCode_InexistentItem, ErrorCodeOf([&] { statement.Execute(cases[i].parameters); }))
        << cases[i].sql;
    }

    TypedStatement complete(StatementLocation(__FILE__, 2100), manager,
                            "SELECT name FROM items WHERE id=${id} AND name=${name}");
    // ErrorCodeOf gives 0 when nothing is thrown. This shows that the refusals above come from the
    // names and not from the fake refusing every statement.
    EXPECT_EQ(0, ErrorCodeOf([&] { complete.Execute({{"id", 1}, {"name", text}}); }));
  }
}
