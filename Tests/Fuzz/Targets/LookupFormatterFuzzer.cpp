// libFuzzer target: lookups made from the input are turned into statements of
// every dialect and run on an SQLite database with the index schema; a broken
// promise (LookupProperties.h) aborts with its description.
#include "Tests/Fuzz/Properties/LookupProperties.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
  std::unique_ptr<OdbcIndexTests::LookupDatabase> database_;
  std::string folder_;

  void RemoveDatabase()
  {
    database_.reset();
    if (!folder_.empty())
    {
      unlink((folder_ + "/lookup.db").c_str());
      rmdir(folder_.c_str());
    }
  }
}


extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/fuzz-lookup-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
  {
    std::perror("mkdtemp");
    std::abort();
  }
  folder_ = pattern;
  database_.reset(new OdbcIndexTests::LookupDatabase("Driver={SQLite3};Database=" + folder_ + "/lookup.db;"));
  std::atexit(RemoveDatabase);
  return 0;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  OdbcIndexTests::FuzzInput input(data, size);
  const OdbcIndexTests::LookupCase lookupCase = OdbcIndexTests::MakeLookupCase(input);

  std::string problem = OdbcIndexTests::CheckLookupText(lookupCase);
  if (problem.empty())
  {
    problem = database_->CheckExecution(lookupCase);
  }
  if (!problem.empty())
  {
    std::fprintf(stderr, "lookup formatter: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
