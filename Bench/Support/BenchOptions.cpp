/*
 * Turns the command line into settings for a benchmark program and collects its report. The
 * constructor reads the arguments, exits with status 2 on one it cannot use, then picks the
 * databases that were both asked for and configured. Write shows text and adds it to the report
 * kept in memory, which Save puts into the file, if one was named.
 */
#include "Bench/Support/BenchOptions.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace OdbcIndexBench
{
  using OdbcIndexTests::DatabaseKind;

  namespace
  {
    // A decimal number from 1 to "most"; exits with a message otherwise.
    size_t ParseCount(const std::string& text, const char* option, size_t most)
    {
      // At most nine digits reach std::stoul, so it cannot overflow, and 0 stands for every
      // refused text. With a limit of 64, "64" gives 64, while "0", "4x" and "65" end the program.
      const size_t count = (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos ?
                            0 : static_cast<size_t>(std::stoul(text)));
      if (count == 0 || count > most)
      {
        fprintf(stderr, "%s: numbers from 1 to %zu\n", option, most);
        exit(2);
      }
      return count;
    }
  }


  BenchOptions::BenchOptions(int argc, char** argv) :
    quick_(false),
    rounds_(0),
    instances_(0)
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
      else if (argument.compare(0, 9, "--rounds=") == 0)
      {
        rounds_ = ParseCount(argument.substr(9), "--rounds", 1000);
      }
      else if (argument.compare(0, 12, "--instances=") == 0)
      {
        instances_ = ParseCount(argument.substr(12), "--instances", 1000000);
      }
      else if (argument.compare(0, 10, "--threads=") == 0)
      {
        // The added comma ends the last number like the others: "1,4" becomes "1,4," and gives 1,
        // then 4. An empty entry, as in "1,,4", is refused by ParseCount.
        const std::string list = argument.substr(10) + ",";
        for (size_t start = 0, comma = list.find(','); comma != std::string::npos;
             start = comma + 1, comma = list.find(',', start))
        {
          threads_.push_back(static_cast<unsigned int>(ParseCount(list.substr(start, comma - start), "--threads", 64)));
        }
      }
      else
      {
        fprintf(stderr, "usage: %s [--quick] [--markdown=FILE] [--databases=sqlite,postgresql,mariadb] [--only=PART] "
                "[--rounds=N] [--instances=N] [--threads=LIST]\n", argv[0]);
        exit(2);
      }
    }

    // With commas on both ends, a search for ",sqlite," matches whole names only, wherever they
    // stand in the list. The table below, not the command line, sets the order of kinds_, and a
    // repeated name is added once.
    databases = "," + databases + ",";
    const std::pair<const char*, DatabaseKind> names[] = {
      {",sqlite,", DatabaseKind::SQLite},
      {",postgresql,", DatabaseKind::PostgreSQL},
      {",mariadb,", DatabaseKind::MariaDB}};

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
    return static_cast<bool>(file);
  }
}
