// What the lookup formatter promises, checked on lookups made from fuzz
// input (by a libFuzzer target, or by a bounded random test):
//
// - the statement text depends on the shape of the lookup only: searched
//   values never reach it, whatever bytes they hold (quotes, ";", "--",
//   "${p0}", backslashes, non-ASCII letters);
// - the text holds no quote but that of its ESCAPE clause, no statement
//   separator or comment, nothing outside printable ASCII;
// - every value is one parameter, p0, p1, ... and every parameter is in the
//   text;
// - the statement runs on a real database with the index schema, and answers
//   each resource of the query level at most once, never more than the limit.
#pragma once

#include "Framework/Common/DatabaseManager.h"
#include "Search/DatabaseConstraint.h"
#include "Tests/Fuzz/Properties/FuzzInput.h"

#include <memory>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  struct LookupCase
  {
    std::vector<Velmora::DatabaseConstraint> lookup;
    Velmora::ResourceType queryLevel = Velmora::ResourceType_Patient;
    size_t limit = 0;
  };

  // Values are always valid UTF-8 (without four-byte characters, which
  // MySQL's "utf8" cannot carry), so that a database may receive them.
  LookupCase MakeLookupCase(FuzzInput& input);

  // "" when the statement of each of the four dialects keeps the text
  // promises above, else what broke.
  std::string CheckLookupText(const LookupCase& lookupCase);

  // A database with the index schema and a few resources of every level,
  // whose tags hold values that the generated lookups search for.
  class LookupDatabase
  {
  public:
    // Creates the schema and the resources in an empty database; throws on
    // failure.
    explicit LookupDatabase(const std::string& connectionString);

    ~LookupDatabase();

    // "" when the statement runs and answers as promised, else what broke.
    std::string CheckExecution(const LookupCase& lookupCase);

  private:
    std::unique_ptr<VelmoraDatabases::DatabaseManager> manager_;
  };
}
