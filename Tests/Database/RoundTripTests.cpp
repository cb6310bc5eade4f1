// Typed values through real drivers: what goes in comes back, NULLs included.
#include "Tests/Database/DatabaseTestSupport.h"

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/Utf8StringValue.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Sizes of the long test values are built from this 1 MiB unit: one byte less, exactly one,
    // one more, and several pieces plus a remainder. Changing it moves those edges in each test
    // below.
    const size_t PIECE = 1048576;

    // Mixed 1-, 2-, 3- (and 4-) byte characters, so that characters straddle
    // the 1 MiB piece boundaries of the reader somewhere.
    std::string MakeUtf8Text(size_t size, bool fourBytes)
    {
      static const char* const pieces[] = { "a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80" };
      // With three kinds the 4-byte character, last in the list, is never picked.
      const size_t kinds = fourBytes ? 4 : 3;
      std::string text;
      // A character is never cut, so the text may pass the asked size by up to 3 bytes: at size -
      // 1 bytes a 4-byte character can still be added. The reserve covers that.
      text.reserve(size + 4);
      for (size_t i = 0; text.size() < size; i++)
      {
        // The i / 3 term shifts the order after every three characters. With three kinds the picks
        // run 0, 1, 2, then 1, 2, 0, then 2, 0, 1, instead of one fixed cycle.
        text += pieces[(i * 7 + i / 3) % kinds];
      }
      return text;
    }

    // Bytes of all 256 values, NUL among them. 131 is odd, so each full block of 256 holds every
    // value once, and i / 256 shifts each block by one: byte 1 is 131, byte 257 is 132. The
    // pattern starts over after 65536 bytes.
    std::string MakeBytes(size_t size)
    {
      std::string bytes(size, '\0');
      for (size_t i = 0; i < size; i++)
      {
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
      }
      return bytes;
    }

    // One row to write and the answer to expect. The name only labels failures. When a NULL flag
    // is set, the value beside it is not written; the bytes have no such flag and are always
    // written, if only as an empty value.
    struct Row
    {
      const char* name;
      int64_t id;
      bool isIntegerNull;
      int64_t integer;
      bool isTextNull;
      std::string text;
      std::string bytes;
    };

    // SetUp creates the table t through scratch_, which also runs plain SQL for the tests. Insert
    // and ExpectRow go through manager_ instead, so typed parameters and typed results are what
    // the round trip exercises.
    class RoundTripTest : public DatabaseTest
    {
    protected:
      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE t(id BIGINT, i INTEGER, s " + TextColumnType(GetKind()) +
                            ", b " + BinaryColumnType(GetKind()) + ")");
        }
      }

      // MariaDB is reached with "charset=utf8", which has no 4-byte characters.
      bool HasFourByteCharacters() const
      {
        return GetKind() != DatabaseKind::MariaDB;
      }

      // Through a prepared statement, which copies the values into buffers
      // of its own, or through a statement of single use, which binds those
      // of the dictionary (gone when the next row is written).
      void Insert(const Row& row, bool isSingleUse)
      {
        // Both ways of writing share this text and the template below, so a difference in outcome
        // comes from the kind of statement alone.
        const char* const sql = "INSERT INTO t VALUES(${id}, ${i}, ${s}, ${b})";
        if (isSingleUse)
        {
          DatabaseManager::StandaloneStatement statement(*manager_, sql);
          Insert(statement, row);
        }
        else
        {
          DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, *manager_, sql);
          Insert(statement, row);
        }
      }

      // A template, because the two statement classes are used through the same calls. The
      // dictionary is local: it lives until Execute has returned and is gone before the caller
      // writes the next row.
      template <typename Statement>
      void Insert(Statement& statement, const Row& row)
      {
        // The types are declared before the execution and stay the same for NULL cells: "i" is
        // still declared as a 64-bit integer when the dictionary holds a NULL for it.
        statement.SetParameterType("id", ValueType_Integer64);
        statement.SetParameterType("i", ValueType_Integer64);
        statement.SetParameterType("s", ValueType_Utf8String);
        // Binary content goes in as an input file and is read back as a binary string, so the type
        // written and the type expected in ExpectRow differ.
        statement.SetParameterType("b", ValueType_InputFile);

        Dictionary args;
        args.SetIntegerValue("id", row.id);
        if (row.isIntegerNull)
        {
          args.SetNullValue("i");
        }
        else
        {
          args.SetIntegerValue("i", row.integer);
        }
        if (row.isTextNull)
        {
          args.SetNullValue("s");
        }
        else
        {
          args.SetUtf8Value("s", row.text);
        }
        args.SetFileValue("b", row.bytes);
        statement.Execute(args);
      }

      // A failed ASSERT leaves only this method: the caller goes on with the next row, and
      // row.name tells which one failed.
      void ExpectRow(const Row& row)
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, *manager_, "SELECT id, i, s, b FROM t WHERE id=${id}");
        statement.SetParameterType("id", ValueType_Integer64);
        statement.SetReadOnly(true);

        Dictionary args;
        args.SetIntegerValue("id", row.id);
        statement.Execute(args);

        ASSERT_FALSE(statement.IsDone()) << row.name;
        ASSERT_EQ(4u, statement.GetResultFieldsCount());
        EXPECT_EQ(row.id, statement.ReadInteger64(0)) << row.name;

        // A NULL integer keeps its NULL type in the result, so the type is checked and no value is
        // read.
        if (row.isIntegerNull)
        {
          EXPECT_EQ(ValueType_Null, statement.GetResultField(1).GetType()) << row.name;
        }
        else
        {
          EXPECT_EQ(row.integer, statement.ReadInteger64(1)) << row.name;
        }

        // A NULL text reads as an empty text.
        ASSERT_EQ(ValueType_Utf8String, statement.GetResultField(2).GetType()) << row.name;
        const std::string text = statement.ReadString(2);
        EXPECT_EQ(row.isTextNull ? std::string() : row.text, text) << row.name << ": "
          << text.size() << " bytes instead of " << row.text.size();

        ASSERT_EQ(ValueType_BinaryString, statement.GetResultField(3).GetType()) << row.name;
        const std::string bytes = statement.ReadString(3);
        // Compared inside EXPECT_TRUE, so that a failure prints the two sizes and not megabytes of
        // binary content.
        EXPECT_TRUE(row.bytes == bytes) << row.name << ": " << bytes.size() << " bytes instead of "
                                        << row.bytes.size();

        // The id must match exactly one row. A row left over from the previous round would show
        // here as a second result.
        statement.Next();
        EXPECT_TRUE(statement.IsDone());
      }
    };
  }


  TEST_P(RoundTripTest, ValuesComeBackAsWritten)
  {
    // The 64-bit limits go into the BIGINT id. The INTEGER column gets the 32-bit limits, although
    // its parameter is declared with 64 bits.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const int64_t highest = std::numeric_limits<int64_t>::max();

    // The ids must differ, as ExpectRow finds a row by its id. Binary literals with NUL bytes
    // carry their length, or they would end at the first NUL. In the last row the 3-byte character
    // takes bytes PIECE - 2 to PIECE, so it crosses the boundary by one byte, and the 2-byte one
    // ends the text at exactly 2 * PIECE bytes.
    const std::vector<Row> rows = {
      { "highest integers, empty values", highest, false, std::numeric_limits<int32_t>::max(), false, "", "" },
      { "lowest integers", lowest, false, std::numeric_limits<int32_t>::min(), false, "plain", std::string("\0\1\0", 3) },
      { "NULL integer and text", 3, true, 0, true, "", "x" },
      { "short multi-byte text", 4, false, -1, false, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87", MakeBytes(300) },
      { "one piece less its NUL", 5, false, 0, false, std::string(PIECE - 1, 'q'), MakeBytes(PIECE) },
      { "text just over one piece", 6, false, 0, false, std::string(PIECE, 'r'), MakeBytes(PIECE + 1) },
      { "multi-byte text across pieces", 7, false, 0, false, MakeUtf8Text(3 * PIECE + 17, HasFourByteCharacters()),
        MakeBytes(5 * PIECE + 3) },
      { "multi-byte character on the boundary", 8, false, 0, false,
        std::string(PIECE - 2, 'z') + "\xe2\x82\xac" + std::string(PIECE - 3, 'y') + "\xc3\xa9", MakeBytes(2 * PIECE) },
    };

    for (bool isSingleUse : { false, true })
    {
      SCOPED_TRACE(isSingleUse ? "written through statements of single use" : "written through a prepared statement");
      // The second round writes the same ids again, so the table must be empty first.
      scratch_->Execute("DELETE FROM t");

      // All rows are written before the first is read, so each value must have reached the
      // database by itself, whatever later executions did to buffers or dictionaries.
      for (const Row& row : rows)
      {
        Insert(row, isSingleUse);
      }

      for (const Row& row : rows)
      {
        ExpectRow(row);
      }
    }
  }


  TEST_P(RoundTripTest, NullCellsOfEveryKind)
  {
    // The NULLs stand in the SQL text, so no parameter binding takes part. Only the integer cell
    // then reports the NULL type; the text and binary cells read as empty.
    scratch_->Execute("INSERT INTO t VALUES(1, NULL, NULL, NULL)");

    DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, *manager_, "SELECT id, i, s, b FROM t");
    statement.Execute();

    ASSERT_FALSE(statement.IsDone());
    EXPECT_EQ(ValueType_Null, statement.GetResultField(1).GetType());
    EXPECT_EQ("", statement.ReadString(2));
    EXPECT_EQ(ValueType_BinaryString, statement.GetResultField(3).GetType());
    EXPECT_EQ("", statement.ReadString(3));
  }


  TEST_P(RoundTripTest, ParameterReferencedTwiceIsBoundTwice)
  {
    DatabaseManager::CachedStatement insert(
      STATEMENT_FROM_HERE, *manager_, "INSERT INTO t(id, i) VALUES(${v}, ${v})");
    // One declaration and one dictionary entry serve both references to v, so both columns must
    // hold 42.
    insert.SetParameterType("v", ValueType_Integer64);
    Dictionary args;
    args.SetIntegerValue("v", 42);
    insert.Execute(args);

    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "42", "42" } }), scratch_->Query("SELECT id, i FROM t"));
  }


  // NUL bytes in a long cell, in its first piece, on the boundaries of the
  // pieces and in the last one, come back whole. A text column where the
  // database keeps them (MariaDB's); PostgreSQL refuses them in text and the
  // SQLite driver ends a text at the first one, so there the binary column.
  TEST_P(RoundTripTest, NulBytesInALongCellComeBackWhole)
  {
    std::string value;
    for (size_t i = 0; i < PIECE + 5000; i++)
    {
      value += static_cast<char>('a' + i % 26);
    }
    // The last position is PIECE + 4999, the final byte, where a reader that trims a trailing NUL
    // would lose it. The casts give the braced list a single element type, without which it does
    // not compile.
    for (size_t position : { size_t(100), size_t(4094), size_t(4095), PIECE / 2, PIECE + 4094, value.size() - 1 })
    {
      value[position] = '\0';
    }

    const bool isText = (GetKind() == DatabaseKind::MariaDB);
    const std::string column = (isText ? "s" : "b");

    DatabaseManager::CachedStatement insert(
      STATEMENT_FROM_HERE, *manager_, "INSERT INTO t(id, " + column + ") VALUES(1, ${v})");
    // Bound as a file for the text column too: the content goes in with its length, so its NUL
    // bytes do not end it.
    insert.SetParameterType("v", ValueType_InputFile);
    Dictionary args;
    args.SetFileValue("v", value);
    insert.Execute(args);

    DatabaseManager::StandaloneStatement select(*manager_, "SELECT " + column + " FROM t");
    select.Execute();
    ASSERT_FALSE(select.IsDone());
    EXPECT_EQ(isText ? ValueType_Utf8String : ValueType_BinaryString, select.GetResultField(0).GetType());
    const std::string read = select.ReadString(0);
    // std::mismatch gets both ends and stops at the shorter value: for a result cut short but
    // otherwise right, the reported position is the length read.
    EXPECT_TRUE(read == value) << read.size() << " bytes of " << value.size() << ", the first difference at "
                               << std::mismatch(read.begin(), read.end(), value.begin(), value.end()).first - read.begin();
  }


  // SQLite reports INTEGER columns, counts and sums as SQL_INTEGER whatever
  // their size: they must not be read on 32 bits.
  TEST_P(RoundTripTest, IntegersAbove32BitsFromIntegerTypedColumns)
  {
    const int64_t big = 5000000000LL;
    // The large value goes where the column can hold it: SQLite's INTEGER takes 64 bits, elsewhere
    // only the BIGINT id does. The other column gets 1.
    if (GetKind() == DatabaseKind::SQLite)
    {
      scratch_->Execute("INSERT INTO t(id, i) VALUES(1, 5000000000)");
    }
    else
    {
      scratch_->Execute("INSERT INTO t(id, i) VALUES(5000000000, 1)");
    }

    // Each query yields 5000000000 on its single row: the sum is 1 + 5000000000 - 1 whichever
    // column holds the large value, and the count is 1.
    const std::vector<std::string> queries = {
      GetKind() == DatabaseKind::SQLite ? "SELECT i FROM t" : "SELECT id FROM t",
      // MySQL sums are DECIMAL: the back-end casts them, as here.
      GetKind() == DatabaseKind::MariaDB ? "SELECT CAST(SUM(id) + SUM(i) - 1 AS SIGNED) FROM t" :
                                           "SELECT SUM(id) + SUM(i) - 1 FROM t",
      GetKind() == DatabaseKind::PostgreSQL ? "SELECT CAST(COUNT(*) AS BIGINT) * 5000000000 FROM t" :
                                              "SELECT COUNT(*) * 5000000000 FROM t",
    };

    for (const std::string& sql : queries)
    {
      DatabaseManager::StandaloneStatement statement(*manager_, sql);
      statement.Execute();
      ASSERT_FALSE(statement.IsDone()) << sql;
      EXPECT_EQ(big, statement.ReadInteger64(0)) << sql;
      // The narrow read must throw. Cutting the value to 32 bits would quietly give 705032704.
      EXPECT_EQ(Velmora::ErrorCode_InternalError, ErrorCodeOf([&] { statement.ReadInteger32(0); })) << sql;
    }
  }


  TEST_P(RoundTripTest, Integer32Limits)
  {
    // The id is one above the highest 32-bit integer and i is exactly the lowest, so the same
    // narrow read must refuse the first and accept the second.
    scratch_->Execute("INSERT INTO t(id, i) VALUES(2147483648, -2147483648)");

    DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, *manager_, "SELECT id, i FROM t");
    statement.Execute();
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type.
    EXPECT_EQ(-2147483647 - 1, statement.ReadInteger32(1));
    EXPECT_EQ(Velmora::ErrorCode_InternalError, ErrorCodeOf([&] { statement.ReadInteger32(0); }));

    statement.Next();
    ASSERT_TRUE(statement.IsDone());
    // Past the last row both reads throw, but with different codes: the integer read and the text
    // read do not report the end alike.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&] { statement.ReadInteger64(0); }));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { statement.ReadString(0); }));
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, RoundTripTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
