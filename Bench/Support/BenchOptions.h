// The command line shared by the benchmark programs:
//   --quick              tiny sizes: every step runs, nothing is timed for real
//   --markdown=FILE      where the program writes its tables (default: none)
//   --databases=LIST     comma-separated: sqlite, postgresql, mariadb (default:
//                        every configured one)
//   --only=NAME          one part of a program (for profiling; see each program)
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

  public:
    // Exits with a usage message on an unknown argument.
    BenchOptions(int argc, char** argv);

    bool IsQuick() const
    {
      return quick_;
    }

    // Whether the part "name" is to run: every part without --only.
    bool Runs(const std::string& name) const
    {
      return only_.empty() || only_ == name;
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
