// Fills a database with the synthetic archive through the back-end, in bulk:
// the resources of about 1,000 instances per transaction (CreateResource and
// AttachChild for each, AddAttachment for each instance when asked), then one
// SetResourcesContent for all their tags and metadata. Several connections
// load at once, each its own patients; a transaction that fails with 42 is
// run again.
//
// Not thread-safe itself: one load at a time.
#pragma once

#include "Tests/Support/TestDatabases.h"

#include <cstddef>
#include <string>

namespace OdbcIndexBench
{
  struct ArchiveLoad
  {
    size_t instances = 0;         // regular instances 0 .. instances-1 (a multiple of 100)
    size_t bigPatients = 0;       // patients of 1,000 instances each, on top
    bool withAttachments = false;
    bool withMetadata = true;
    unsigned int connections = 1;
  };

  struct ArchiveLoadFigures
  {
    double seconds = 0;
    size_t transactions = 0;
    size_t retries = 0;
  };

  class ArchiveLoader
  {
  public:
    // The database must hold the index schema. std::runtime_error when a
    // transaction fails otherwise than with 42. The loader's connections run
    // at READ COMMITTED: its transactions write disjoint patients, and under
    // the library's serializable level concurrent loaders of a growing index
    // keep failing each other (predicate locks on shared index pages,
    // MariaDB's gap locks). On PostgreSQL they also leave out psqlODBC's
    // statement-level rollback, whose savepoint per statement costs a round
    // trip each.
    static ArchiveLoadFigures Load(const OdbcIndexTests::ScratchDatabase& database, const ArchiveLoad& load);

    // An empty database of that kind with the index schema, created by the
    // back-end.
    static void CreateSchema(const std::string& connectionString);

    // Statistics as a live server would have them (PostgreSQL's autovacuum
    // analyses tables as they grow); SQLite is left as the plug-in leaves it.
    static void Analyze(const OdbcIndexTests::ScratchDatabase& database);
  };
}
