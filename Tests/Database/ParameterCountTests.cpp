// The most values one statement may bind: a statement at its database's
// limit runs, prepared or for single use; one value more is refused with 3
// before any value reaches the driver (above the limit psqlODBC loses the
// connection or crashes, MariaDB's driver asks calloc for a negative size),
// and the connection goes on. The limits are those measured through the
// drivers here: psqlODBC sends the types of a prepared statement's parameters
// in one message that libpq refuses above 30,000 bytes (7,498 values), while
// a statement run directly binds up to 32,767 values.
#include "Tests/Database/DatabaseTestSupport.h"

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    class ParameterCountTest : public DatabaseTest
    {
    protected:
      // One row, whatever the count: the value 1 is among "count" copies of it.
      static std::string CountingQuery(size_t count)
      {
        std::string sql = "SELECT COUNT(*) FROM (SELECT 1 AS x) t WHERE t.x IN (";
        for (size_t i = 0; i < count; i++)
        {
          sql += (i == 0 ? "${v}" : ", ${v}");
        }
        return sql + ")";
      }

      // The error code, its details in "details", the answer in "answer".
      int Run(size_t count, bool isSingleUse, std::string& details, int64_t& answer)
      {
        Dictionary args;
        args.SetIntegerValue("v", 1);
        try
        {
          if (isSingleUse)
          {
            DatabaseManager::StandaloneStatement statement(*manager_, CountingQuery(count));
            statement.SetParameterType("v", ValueType_Integer64);
            statement.Execute(args);
            answer = statement.ReadInteger64(0);
          }
          else
          {
            DatabaseManager::CachedStatement statement(
              StatementLocation("ParameterCountTests.cpp", static_cast<int>(count)), *manager_, CountingQuery(count));
            statement.SetParameterType("v", ValueType_Integer64);
            statement.Execute(args);
            answer = statement.ReadInteger64(0);
          }
          return 0;
        }
        catch (Velmora::VelmoraException& e)
        {
          details = e.GetDetails();
          return e.GetErrorCode();
        }
      }
    };
  }


  TEST_P(ParameterCountTest, TheLimitRunsAndOneValueMoreIsRefusedBeforeBinding)
  {
    struct Limits
    {
      DatabaseKind kind;
      size_t prepared;
      size_t singleUse;
    };

    const Limits measured[] = {
      { DatabaseKind::SQLite, 32766, 32766 },
      { DatabaseKind::PostgreSQL, 7498, 32767 },
      { DatabaseKind::MariaDB, 32767, 32767 },
    };

    for (const Limits& limits : measured)
    {
      if (limits.kind != GetKind())
      {
        continue;
      }

      const struct
      {
        size_t count;
        bool isSingleUse;
        size_t limit;   // named by a refusal
      } cases[] = {
        { limits.prepared, false, 0 },
        { limits.prepared + 1, false, limits.prepared },
        { limits.singleUse, true, 0 },
        { limits.singleUse + 1, true, limits.singleUse },
        { 1, false, 0 },   // the same connection goes on
      };

      for (const auto& c : cases)
      {
        SCOPED_TRACE(std::to_string(c.count) + (c.isSingleUse ? " values, single use" : " values, prepared"));
        std::string details;
        int64_t answer = -1;
        const int expected = (c.limit == 0 ? 0 : Velmora::ErrorCode_ParameterOutOfRange);
        ASSERT_EQ(expected, Run(c.count, c.isSingleUse, details, answer)) << details.substr(0, 500);

        if (c.limit == 0)
        {
          EXPECT_EQ(1, answer);
        }
        else
        {
          EXPECT_NE(std::string::npos, details.find(std::to_string(c.count))) << details;
          EXPECT_NE(std::string::npos, details.find(" " + std::to_string(c.limit) + " ")) << details;
        }
      }
    }
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, ParameterCountTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
