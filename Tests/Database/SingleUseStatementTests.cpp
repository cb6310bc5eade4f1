// Statements built at run time run once each on a statement handle that the
// connection hands from one to the next: whatever the previous one left
// (rows not read, more parameters bound, a refused execution) must not reach
// the next one.
#include "Tests/Database/DatabaseTestSupport.h"

#include "Tests/Host/HostDouble.h"

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Statements of single use follow one another on the manager's connection, and the tests check
    // that each result depends on its own text and arguments alone. SetUp stores five items
    // through the scratch connection. Names binds two parameters and reads to the end, while
    // NameOf binds one and stops at the first row, so calling them in turn changes both the number
    // of bindings and the state in which a result is left. Inner blocks end a statement's life
    // before the next one starts.
    class SingleUseStatementTest : public DatabaseTest
    {
    protected:
      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE items(id BIGINT, name VARCHAR(64))");
          for (int i = 1; i <= 5; i++)
          {
            scratch_->Execute("INSERT INTO items VALUES(" + std::to_string(i) + ", 'item " + std::to_string(i) + "')");
          }
        }
      }

      // The names of the items with ids in [from, to], in id order, through a
      // statement of single use whose text names both bounds.
      std::vector<std::string> Names(int64_t from, int64_t to)
      {
        DatabaseManager::StandaloneStatement statement(
          *manager_, "SELECT name FROM items WHERE id >= ${from} AND id <= ${to} ORDER BY id");
        statement.SetReadOnly(true);
        // Types come before Execute, which fails on a parameter whose type was not declared.
        statement.SetParameterType("from", ValueType_Integer64);
        statement.SetParameterType("to", ValueType_Integer64);

        Dictionary args;
        args.SetIntegerValue("from", from);
        args.SetIntegerValue("to", to);
        statement.Execute(args);

        std::vector<std::string> names;
        while (!statement.IsDone())
        {
          names.push_back(statement.ReadString(0));
          statement.Next();
        }
        return names;
      }

      // Reads the first row without calling Next, so the result is left before its end; an unknown
      // id gives an empty string.
      std::string NameOf(int64_t id)
      {
        DatabaseManager::StandaloneStatement statement(*manager_, "SELECT name FROM items WHERE id = ${id}");
        statement.SetParameterType("id", ValueType_Integer64);

        Dictionary args;
        args.SetIntegerValue("id", id);
        statement.Execute(args);
        return statement.IsDone() ? "" : statement.ReadString(0);
      }
    };
  }


  TEST_P(SingleUseStatementTest, RowsLeftUnreadDoNotReachTheNextStatement)
  {
    {
      // The block ends with the cursor on the first of five rows. If that result survived, its
      // next row would be item 2, not the item 4 asked for below.
      DatabaseManager::StandaloneStatement statement(*manager_, "SELECT name FROM items ORDER BY id");
      statement.Execute();
      ASSERT_FALSE(statement.IsDone());
      EXPECT_EQ("item 1", statement.ReadString(0));
    }

    EXPECT_EQ("item 4", NameOf(4));
    EXPECT_EQ((std::vector<std::string>{"item 2", "item 3"}), Names(2, 3));
  }


  TEST_P(SingleUseStatementTest, ParametersOfTheLastStatementAreNotKept)
  {
    // Two parameters, then one, then none, then two again.
    EXPECT_EQ((std::vector<std::string>{"item 1", "item 2"}), Names(1, 2));
    EXPECT_EQ("item 5", NameOf(5));

    {
      DatabaseManager::StandaloneStatement statement(*manager_, "SELECT COUNT(*) FROM items");
      statement.Execute();
      EXPECT_EQ(5, statement.ReadInteger64(0));
    }

    // The bounds differ from those of the first call, so values kept from it would give items 1
    // and 2 again.
    EXPECT_EQ((std::vector<std::string>{"item 3", "item 4", "item 5"}), Names(3, 5));
  }


  TEST_P(SingleUseStatementTest, ARefusedTextFailsAtItsExecutionAndTheNextOneRuns)
  {
    // The statement lives inside the lambda, so the exception destroys it before NameOf needs the
    // connection.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&]
    {
      DatabaseManager::StandaloneStatement statement(*manager_, "SELECT name FROM nowhere WHERE id = ${id}");
      statement.SetParameterType("id", ValueType_Integer64);
      Dictionary args;
      args.SetIntegerValue("id", 1);
      statement.Execute(args);
    }));

    EXPECT_EQ("item 2", NameOf(2));
  }


  TEST_P(SingleUseStatementTest, ASecondExecutionRunsTheTextAgain)
  {
    // One object and one Dictionary serve both runs. The counts differ, 2 and then 4, so a result
    // kept from the first run would show.
    DatabaseManager::StandaloneStatement statement(*manager_, "SELECT COUNT(*) FROM items WHERE id <= ${id}");
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", 2);
    statement.Execute(args);
    EXPECT_EQ(2, statement.ReadInteger64(0));

    args.SetIntegerValue("id", 4);
    statement.Execute(args);
    EXPECT_EQ(4, statement.ReadInteger64(0));
  }


  TEST_P(SingleUseStatementTest, WritesInsideATransactionAreCommitted)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    for (int i = 6; i <= 8; i++)
    {
      // The id is part of the text and the name is bound, so each pass runs a different text, and
      // its statement is gone before the next pass and before the commit.
      DatabaseManager::StandaloneStatement statement(
        *manager_, "INSERT INTO items VALUES(" + std::to_string(i) + ", ${name})");
      statement.SetParameterType("name", ValueType_Utf8String);
      Dictionary args;
      args.SetUtf8Value("name", "item " + std::to_string(i));
      statement.Execute(args);
    }
    manager_->CommitTransaction();

    // Counted through the scratch connection, which sees only committed rows: the 5 from SetUp and
    // the 3 added here.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"8"}}), scratch_->Query("SELECT COUNT(*) FROM items"));
    EXPECT_EQ((std::vector<std::string>{"item 6", "item 7", "item 8"}), Names(6, 8));
  }


  TEST_P(SingleUseStatementTest, TheConnectionClosesWithAHandleKeptForTheNextStatement)
  {
    // The kept handle last ran a query read to its end: the SQLite driver keeps
    // that statement until the handle is freed.
    EXPECT_EQ("item 3", NameOf(3));
    {
      DatabaseManager::StandaloneStatement statement(*manager_, "INSERT INTO items VALUES(9, ${name})");
      statement.SetParameterType("name", ValueType_Utf8String);
      Dictionary args;
      args.SetUtf8Value("name", "item 9");
      statement.Execute(args);
    }
    EXPECT_EQ((std::vector<std::string>{"item 1", "item 2"}), Names(1, 2));

    // Emptied just before closing, so an error logged below can only come from Close itself.
    HostDouble::Instance().ClearCalls();
    manager_->Close();

    EXPECT_EQ(std::vector<std::string>(), HostDouble::Instance().GetLogTexts(HostService_LogError));
    // The row was inserted without an explicit transaction, and it must still be there for another
    // connection after the close.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"item 9"}}),
              scratch_->Query("SELECT name FROM items WHERE id = 9"));
  }


  // The values of a statement of single use are bound where the dictionary
  // holds them, and the dictionary may be gone before the rows are read (a
  // typed statement's is): a driver that read them again while fetching would
  // compare with whatever took their memory.
  TEST_P(SingleUseStatementTest, RowsReadAfterTheValuesAreGoneStillMatchThem)
  {
    const std::string wanted = "a name long enough to live on the heap, matched by many rows";
    std::string rows = "INSERT INTO items VALUES ";
    for (int i = 0; i < 600; i++)
    {
      rows += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(100 + i) + ", '" +
              (i % 3 == 0 ? wanted : "other") + "')";
    }
    scratch_->Execute(rows);

    DatabaseManager::StandaloneStatement statement(
      *manager_, "SELECT id FROM items WHERE name = ${name} AND id >= ${from} ORDER BY id");
    statement.SetReadOnly(true);
    statement.SetParameterType("name", ValueType_Utf8String);
    statement.SetParameterType("from", ValueType_Integer64);

    {
      auto args = std::make_unique<Dictionary>();
      args->SetUtf8Value("name", std::string(wanted));
      args->SetIntegerValue("from", 100);
      statement.Execute(*args);

      // Written over where it stands, then released.
      args->SetUtf8Value("name", std::string(wanted.size(), '#'));
    }
    std::vector<std::string> scribbles(64, std::string(wanted.size(), '#'));

    size_t matched = 0;
    while (!statement.IsDone())
    {
      EXPECT_EQ(0, (statement.ReadInteger64(0) - 100) % 3);
      matched++;
      statement.Next();
    }
    EXPECT_EQ(200u, matched);
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, SingleUseStatementTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
