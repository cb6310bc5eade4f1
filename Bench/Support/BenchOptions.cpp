/*
 * Turns the command line into the settings of a run, and gathers the report. The constructor keeps
 * the requested databases that have a connection string; Write then accumulates text that Save
 * puts in the file in one go, so Save belongs after the last Write.
 */
#include "Bench/Support/BenchOptions.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace OdbcIndexBench
{
  using OdbcIndexTests::DatabaseKind;

  BenchOptions::BenchOptions(int argc, char** argv) :
    quick_(false)
  {
    std::string databases = "sqlite,postgresql,mariadb";

    for (int i = 1; i < argc; i++)
    {
      const std::string argument = argv[i];
      if (argument == "--quick")
      {
        quick_ = true;
      }
      else if (argument.compare(0, 11, "--markdown=") == 0)
      {
        markdownPath_ = argument.substr(11);
      }
      else if (argument.compare(0, 7, "--only=") == 0)
      {
        only_ = argument.substr(7);
      }
      else if (argument.compare(0, 12, "--databases=") == 0)
      {
        databases = argument.substr(12);
      }
      else
      {
        fprintf(stderr, "usage: %s [--quick] [--markdown=FILE] [--databases=sqlite,postgresql,mariadb] [--only=PART]\n", argv[0]);
        exit(2);
      }
    }

    // The added commas make find match whole names at either end of the list: "mariadb" becomes
    // ",mariadb,". Unknown names are silently ignored, and a space after a comma prevents a match.
    databases = "," + databases + ",";
    const std::pair<const char*, DatabaseKind> names[] = {
      {",sqlite,", DatabaseKind::SQLite},
      {",postgresql,", DatabaseKind::PostgreSQL},
      {",mariadb,", DatabaseKind::MariaDB}};

    // The order of this table, not that of the argument, decides the order of kinds_.
    for (const auto& name : names)
    {
      if (databases.find(name.first) == std::string::npos)
      {
        continue;
      }

      if (OdbcIndexTests::GetServerConnectionString(name.second).empty())
      {
        fprintf(stderr, "%s is not configured: skipped\n", OdbcIndexTests::ToString(name.second));
      }
      else
      {
        kinds_.push_back(name.second);
      }
    }
  }


  void BenchOptions::Write(const std::string& markdown)
  {
    markdown_ += markdown;
    std::cout << markdown << std::flush;
  }


  bool BenchOptions::Save() const
  {
    if (markdownPath_.empty())
    {
      return true;
    }

    std::ofstream file(markdownPath_);
    file << markdown_;
    // A failed open sets the stream's error state, which the insertion leaves set, so it is
    // reported here as well.
    return static_cast<bool>(file);
  }
}
