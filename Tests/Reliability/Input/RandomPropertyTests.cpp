// Bounded random runs of the fuzz properties (Tests/Fuzz/Properties): a fixed
// number of inputs from a fixed seed, in every build, so that the promises of
// the lookup formatter and of the connection-string reader are checked even
// where no libFuzzer is at hand.

#include "Tests/Fuzz/Properties/ConnectionStringProperties.h"
#include "Tests/Fuzz/Properties/LookupProperties.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    const uint32_t SEED = 20261221;

    // Runs "check" on "count" random inputs of up to 256 bytes; stops at the
    // first failure and reports it with its input number.
    uint64_t RunRandomInputs(uint64_t count, const std::function<std::string(FuzzInput&)>& check)
    {
      std::mt19937 random(SEED);
      std::uniform_int_distribution<size_t> length(0, 256);
      std::uniform_int_distribution<int> byte(0, 255);

      std::vector<uint8_t> bytes;
      for (uint64_t i = 0; i < count; i++)
      {
        bytes.resize(length(random));
        for (uint8_t& b : bytes)
        {
          b = static_cast<uint8_t>(byte(random));
        }

        FuzzInput input(bytes);
        const std::string problem = check(input);
        if (!problem.empty())
        {
          ADD_FAILURE() << "input " << i << " of seed " << SEED << ": " << problem;
          return i;
        }
      }
      return count;
    }

    uint64_t InputsFor(DatabaseKind kind)
    {
      return kind == DatabaseKind::SQLite ? 4000 : 600;
    }
  }


  TEST(LookupFormatterRandomTest, TextsOfEveryDialectDependOnTheShapeOnly)
  {
    const uint64_t inputs = 30000;
    const uint64_t tried = RunRandomInputs(inputs, [](FuzzInput& input)
    {
      return CheckLookupText(MakeLookupCase(input));
    });
    Figures("lookup formatter, random lookups, four dialects")
      .Add("inputs tried", static_cast<int64_t>(tried))
      .Add("values in the SQL text", int64_t(tried == inputs ? 0 : 1))
      .Print();
  }


  class LookupFormatterOnDatabaseTest : public ::testing::TestWithParam<DatabaseKind>
  {
  };


  TEST_P(LookupFormatterOnDatabaseTest, StatementsRunAndAnswerEachResourceOnceWithinTheLimit)
  {
    ODBC_INDEX_REQUIRE_DATABASE(GetParam());
    ScratchDatabase scratch(GetParam());
    LookupDatabase database(scratch.GetConnectionString());

    const uint64_t inputs = InputsFor(GetParam());
    const uint64_t tried = RunRandomInputs(inputs, [&](FuzzInput& input)
    {
      return database.CheckExecution(MakeLookupCase(input));
    });
    Figures(std::string("lookup formatter, random lookups run on ") + ToString(GetParam()))
      .Add("inputs tried", static_cast<int64_t>(tried))
      .Add("statements refused", int64_t(tried == inputs ? 0 : 1))
      .Print();
  }


  INSTANTIATE_TEST_SUITE_P(Databases, LookupFormatterOnDatabaseTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());


  TEST(ConnectionStringRandomTest, ReadingMaskingAndScrubbingKeepTheirPromises)
  {
    const uint64_t inputs = 200000;
    const uint64_t tried = RunRandomInputs(inputs, [](FuzzInput& input)
    {
      return CheckConnectionString(input);
    });
    Figures("connection strings, random texts")
      .Add("inputs tried", static_cast<int64_t>(tried))
      .Add("passwords left in masked texts", int64_t(tried == inputs ? 0 : 1))
      .Print();
  }
}
