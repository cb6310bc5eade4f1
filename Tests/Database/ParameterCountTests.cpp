// The most values one statement may bind: a statement at its database's
// limit runs, prepared or for single use; one value more is refused with 3
// before any value reaches the driver (above the limit psqlODBC loses the
// connection or crashes, MariaDB's driver asks calloc for a negative size),
// and the connection goes on.
#include "Framework/Common/ParameterLimits.h"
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
    const size_t limit = GetMaximumParameterCount(manager_->GetDatabase().GetDialect());

    const struct
    {
      size_t count;
      bool isSingleUse;
      int expected;
    } cases[] = {
      { limit, false, 0 },
      { limit + 1, false, Velmora::ErrorCode_ParameterOutOfRange },
      { limit, true, 0 },
      { limit + 1, true, Velmora::ErrorCode_ParameterOutOfRange },
      { 1, false, 0 },   // the same connection goes on
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(std::to_string(c.count) + (c.isSingleUse ? " values, single use" : " values, prepared"));
      std::string details;
      int64_t answer = -1;
      ASSERT_EQ(c.expected, Run(c.count, c.isSingleUse, details, answer)) << details.substr(0, 500);

      if (c.expected == 0)
      {
        EXPECT_EQ(1, answer);
      }
      else
      {
        EXPECT_NE(std::string::npos, details.find(std::to_string(limit + 1))) << details;
        EXPECT_NE(std::string::npos, details.find(" " + std::to_string(limit) + " ")) << details;
      }
    }
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, ParameterCountTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
