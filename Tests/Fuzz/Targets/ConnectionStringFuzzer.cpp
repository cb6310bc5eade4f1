// libFuzzer target: connection strings made from the input, or the input
// itself, are read and masked; a broken promise (ConnectionStringProperties.h)
// aborts with its description, which never holds a password.
#include "Tests/Fuzz/Properties/ConnectionStringProperties.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  OdbcIndexTests::FuzzInput input(data, size);
  const std::string problem = OdbcIndexTests::CheckConnectionString(input);
  if (!problem.empty())
  {
    std::fprintf(stderr, "connection string: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
