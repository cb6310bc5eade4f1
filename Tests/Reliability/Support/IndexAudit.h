// What an independent connection (not the plug-in's) finds in an index
// database: every resource with the rows that hang from it, and every row
// that breaks the hierarchy (the orphan sweep). Read once, at construction.
#pragma once

#include "Tests/Reliability/Support/IngestWorkload.h"
#include "Tests/Support/TestDatabases.h"

#include <map>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  class IndexAudit
  {
  public:
    // std::runtime_error when the database cannot be read.
    explicit IndexAudit(const ScratchDatabase& database);

    bool IsPresent(const std::string& publicId) const
    {
      return resources_.count(publicId) != 0;
    }

    // Present with exactly the rows StoreInstance writes for its level.
    bool IsComplete(const std::string& publicId) const;

    // Stored completely, or not at all: what a transaction that failed may
    // leave (its commit may have reached the database before the failure).
    bool IsAllOrNothing(const InstancePath& path) const;

    size_t CountResources(int level) const;

    // Resources present without every row their level has when stored (a
    // transaction committed in part); a few of their identifiers in "examples".
    size_t CountPartialResources(std::vector<std::string>& examples) const;

    // One text per broken rule ("<rule>: <count> rows"); empty when sound.
    const std::vector<std::string>& GetOrphans() const
    {
      return orphans_;
    }

    // The number of rows that break a rule, over all rules.
    int64_t CountOrphanRows() const
    {
      return orphanRows_;
    }

  private:
    std::map<std::string, ResourceRows> resources_;
    std::vector<std::string> orphans_;
    int64_t orphanRows_;
  };
}
