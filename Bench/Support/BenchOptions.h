// The command line shared by the benchmark programs:
//   --quick              tiny sizes: every step runs, nothing is timed for real
//   --markdown=FILE      where the program writes its tables (default: none)
//   --databases=LIST     comma-separated: sqlite, postgresql, mariadb (default:
//                        every configured one)
//   --only=NAME          one part of a program (for profiling; see each program)
//   --rounds=N, --instances=N, --threads=LIST
//                        the ingest's comparison with its floor: N rounds of
//                        N instances, with these host threads (for repeated
//                        measurements; default: the sizes of the mode)
// Servers are configured as for the tests (ODBC_INDEX_TEST_POSTGRESQL,
// ODBC_INDEX_TEST_MARIADB); SQLite needs none.
#pragma once

#include "Tests/Support/TestDatabases.h"

#include <string>
#include <vector>

namespace OdbcIndexBench
{
  class BenchOptions
  {
  private:
    bool quick_;
    std::string markdownPath_;
    std::string only_;
    std::vector<OdbcIndexTests::DatabaseKind> kinds_;
    std::string markdown_;
    size_t rounds_;      // 0 when not given
    size_t instances_;   // 0 when not given
    std::vector<unsigned int> threads_;

  public:
    // Exits with a usage message on an unknown argument.
    BenchOptions(int argc, char** argv);

    bool IsQuick() const
    {
      return quick_;
    }

    // The verdict of a target: "met" or "**missed**"; a quick run is too
    // short to judge, and says so rather than look like a failure.
    const char* Judge(bool met) const
    {
      return quick_ ? "not judged (quick run)" : (met ? "met" : "**missed**");
    }

    // Whether the part "name" is to run: every part without --only.
    bool Runs(const std::string& name) const
    {
      return only_.empty() || only_ == name;
    }

    // 0 when not given.
    size_t GetRounds() const
    {
      return rounds_;
    }

    // 0 when not given.
    size_t GetInstances() const
    {
      return instances_;
    }

    // Empty when not given.
    const std::vector<unsigned int>& GetThreads() const
    {
      return threads_;
    }

    // The configured databases that were asked for, SQLite first.
    const std::vector<OdbcIndexTests::DatabaseKind>& GetDatabaseKinds() const
    {
      return kinds_;
    }

    // Text for the report, also echoed on the standard output.
    void Write(const std::string& markdown);

    // Writes the report file; false when it cannot be written.
    bool Save() const;
  };
}
