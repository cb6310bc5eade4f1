// The demonstration command of the stand-in host's program, through the built
// plug-in: what each figure of its report counts, and what it says of where
// the data is and whether it is kept.

#include "Tests/Host/SelfTests/ProgramOutput.h"
#include "Tests/Support/PasswordGuard.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace
{
  using namespace OdbcIndexTests;

  // Two patients of three instances each (one study, one series): the demo
  // deletes the first patient at the end, so a second run stores its three
  // instances again and finds the second patient's three already there.
  const char* const SMALL_SET = " --patients 2 --studies 1 --series 1 --instances 3";

  ProgramOutput RunDemo(const std::string& arguments)
  {
    return RunProgram(std::string(STANDIN_HOST_PROGRAM) + " demo --plugin " ODBC_INDEX_PLUGIN_PATH + SMALL_SET +
                      arguments);
  }

  // The first line that matches the pattern whole, with its groups.
  std::optional<std::smatch> FindLine(const ProgramOutput& output, const std::regex& pattern)
  {
    for (const std::string& line : output.lines)
    {
      std::smatch match;
      if (std::regex_match(line, match, pattern))
      {
        return match;
      }
    }
    return std::nullopt;
  }

  // The last progress line of the store of the six instances.
  std::regex ProgressAtTheEnd(const std::string& counts)
  {
    return std::regex("   6/6 instances \\(100%\\): " + counts + "; \\d+ stored per second");
  }

  // The store line of the summary.
  struct StoreFigures
  {
    unsigned long processed;
    double seconds;
    unsigned long stored;
    unsigned long perSecond;   // 0 when nothing was stored
    unsigned long present;
    unsigned long failed;
  };

  std::optional<StoreFigures> ReadStoreFigures(const ProgramOutput& output)
  {
    static const std::regex pattern(
      " +store (\\d+) instances +([0-9.]+) s  \\((\\d+) stored(?:: (\\d+) per second)?; "
      "(\\d+) already present; (\\d+) failed\\)");
    const std::optional<std::smatch> match = FindLine(output, pattern);
    if (!match)
    {
      return std::nullopt;
    }
    const std::smatch& m = *match;
    return StoreFigures{std::stoul(m[1]), std::stod(m[2]), std::stoul(m[3]),
                        m[4].matched ? std::stoul(m[4]) : 0, std::stoul(m[5]), std::stoul(m[6])};
  }

  // The size the demo prints for files on disk: kB of 1000 bytes, rounded.
  unsigned long KilobytesOnDisk(const std::string& sqliteFile)
  {
    std::uintmax_t bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
    {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(sqliteFile + suffix, error);
      bytes += error ? 0 : size;
    }
    return static_cast<unsigned long>((bytes + 500) / 1000);
  }

  // A trigger that refuses the creation of every instance whose public
  // identifier ends with "-instance-0001": the store of that instance fails
  // (with error 11), the others go through.
  void RefuseSecondInstances(const ScratchDatabase& database)
  {
    switch (database.GetKind())
    {
      case DatabaseKind::SQLite:
        database.Execute("CREATE TRIGGER RefuseInstance BEFORE INSERT ON Resources "
                         "WHEN NEW.publicId LIKE '%-instance-0001' "
                         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        break;
      case DatabaseKind::PostgreSQL:
        database.Execute("CREATE FUNCTION RefuseInstance() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                         "IF NEW.publicId LIKE '%-instance-0001' THEN RAISE EXCEPTION 'refused by the test'; END IF; "
                         "RETURN NEW; END $$");
        database.Execute("CREATE TRIGGER RefuseInstance BEFORE INSERT ON Resources "
                         "FOR EACH ROW EXECUTE FUNCTION RefuseInstance()");
        break;
      case DatabaseKind::MariaDB:
        database.Execute("CREATE TRIGGER RefuseInstance BEFORE INSERT ON Resources FOR EACH ROW "
                         "IF NEW.publicId LIKE '%-instance-0001' THEN "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF");
        break;
    }
  }

  // The demo's connection string comes from the environment, as in the README.
  class DemoConnectionString
  {
  public:
    explicit DemoConnectionString(const std::string& connectionString)
    {
      setenv("ODBC_INDEX_DEMO_CONNECTION_STRING", connectionString.c_str(), 1);
    }

    ~DemoConnectionString()
    {
      unsetenv("ODBC_INDEX_DEMO_CONNECTION_STRING");
    }
  };


  class DemoCommandTest : public ::testing::TestWithParam<DatabaseKind>
  {
  };


  TEST_P(DemoCommandTest, InstancesAlreadyPresentAndFailedStoresAreCountedApart)
  {
    ODBC_INDEX_REQUIRE_DATABASE(GetParam());
    ScratchDatabase database(GetParam());
    DemoConnectionString connection(database.GetConnectionString());
    const std::string workFolder = MakeTemporaryFolder();

    struct Run
    {
      const char* what;
      int exitCode;
      unsigned long stored;
      unsigned long present;
      unsigned long failed;
    };

    const Run runs[] = {
      {"on a new database", 0, 6, 0, 0},
      // The deleted patient again, one of its three instances refused by the database.
      {"again, a trigger refusing the second instance of each series", 1, 2, 3, 1},
    };

    ProgramOutput output;
    for (const Run& run : runs)
    {
      SCOPED_TRACE(run.what);
      if (run.failed > 0)
      {
        RefuseSecondInstances(database);
      }

      output = RunDemo(" --work-folder " + workFolder);
      ExpectNoPassword(output.GetText(), "the demo's output");
      EXPECT_EQ(run.exitCode, output.exitCode) << output.GetText();

      const std::optional<StoreFigures> figures = ReadStoreFigures(output);
      ASSERT_TRUE(figures.has_value()) << output.GetText();
      EXPECT_EQ(6u, figures->processed);
      EXPECT_EQ(run.stored, figures->stored);
      EXPECT_EQ(run.present, figures->present);
      EXPECT_EQ(run.failed, figures->failed);
      EXPECT_TRUE(FindLine(output, ProgressAtTheEnd(std::to_string(run.stored) + " stored, " +
                                                    std::to_string(run.present) + " already present, " +
                                                    std::to_string(run.failed) + " failed")))
        << output.GetText();

      // The speed is that of the stored instances, not of all those processed.
      if (run.stored < figures->processed)
      {
        const double implied = figures->perSecond * figures->seconds;
        EXPECT_LT(std::abs(implied - run.stored), std::abs(implied - figures->processed)) << output.GetText();
      }
    }

    EXPECT_TRUE(output.HasLine("   FAILED: storing demo-patient-00000-study-000-series-000-instance-0001: code 11"))
      << output.GetText();

    // Where the data is.
    if (GetParam() == DatabaseKind::SQLite)
    {
      EXPECT_TRUE(output.HasLine("   data: SQLite file " + database.GetName() + ", " +
                                 std::to_string(KilobytesOnDisk(database.GetName())) + " kB on disk, kept"))
        << output.GetText();
    }
    else
    {
      EXPECT_TRUE(output.HasLine(std::string("   data: ") + ToString(GetParam()) +
                                 " database of the connection string, kept; its size on disk is not known to the demo"))
        << output.GetText();
    }
  }

  INSTANTIATE_TEST_SUITE_P(Databases, DemoCommandTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());


  // The embedded default: an SQLite file in the work folder, which is kept
  // when named and otherwise a temporary one, removed at the end.
  TEST(DemoWorkFolderTest, TheReportSaysWhereTheIndexIsAndWhetherItIsKept)
  {
    unsetenv("ODBC_INDEX_DEMO_CONNECTION_STRING");

    const std::string kept = MakeTemporaryFolder();
    const ProgramOutput named = RunDemo(" --work-folder " + kept);
    ASSERT_EQ(0, named.exitCode) << named.GetText();
    EXPECT_TRUE(named.HasLine("   work folder: " + kept + " (kept)")) << named.GetText();
    ASSERT_TRUE(std::filesystem::exists(kept + "/index.db"));
    EXPECT_TRUE(named.HasLine("   data: SQLite file " + kept + "/index.db, " +
                              std::to_string(KilobytesOnDisk(kept + "/index.db")) + " kB on disk, kept"))
      << named.GetText();

    const ProgramOutput temporary = RunDemo("");
    ASSERT_EQ(0, temporary.exitCode) << temporary.GetText();
    const std::optional<std::smatch> folder = FindLine(
      temporary, std::regex("   work folder: (.+) \\(temporary: removed at the end; --work-folder DIR keeps it\\)"));
    ASSERT_TRUE(folder.has_value()) << temporary.GetText();
    const std::string removed = (*folder)[1];
    EXPECT_FALSE(std::filesystem::exists(removed)) << removed;
    const std::string dataLine = "   data: SQLite file " + removed + "/index.db, ";
    const std::string removedWithIt = " kB on disk, removed with the work folder";
    EXPECT_TRUE(std::any_of(temporary.lines.begin(), temporary.lines.end(), [&](const std::string& line)
    {
      return line.compare(0, dataLine.size(), dataLine) == 0 && line.size() > dataLine.size() + removedWithIt.size() &&
             line.compare(line.size() - removedWithIt.size(), removedWithIt.size(), removedWithIt) == 0;
    })) << temporary.GetText();
    EXPECT_TRUE(temporary.HasLine("   work folder " + removed + " removed")) << temporary.GetText();
  }
}
