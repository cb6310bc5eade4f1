// The floor of the reads and of a deletion: the statements that the plug-in
// runs for a lookup, a page of the change log and the deletion of a patient,
// with the same texts and bindings, through bare ODBC calls, each in one
// transaction as the host runs them.
//
// Not thread-safe: one reader per thread.
#pragma once

#include "Bench/Support/BareOdbcConnection.h"
#include "Framework/Common/DatabasesEnumerations.h"
#include "Search/DatabaseConstraint.h"

#include <memory>
#include <vector>

namespace OdbcIndexBench
{
  class FloorReader
  {
  private:
    BareOdbcConnection connection_;
    VelmoraDatabases::Dialect dialect_;
    BareOdbcStatement direct_;
    BareOdbcStatement changes_;
    std::vector<std::unique_ptr<BareOdbcStatement>> deletion_;

    void Run(BareOdbcStatement& statement, const char* columns, size_t& rows);

  public:
    explicit FloorReader(const std::string& connectionString);

    // LookupResources: the statement text that the back-end writes, run once;
    // the number of rows read.
    size_t Lookup(const std::vector<Velmora::DatabaseConstraint>& constraints,
                  VelmoraPluginResourceType level,
                  uint32_t limit,
                  bool requestSomeInstance);

    // GetChanges: the number of rows read (maxResults + 1 at most).
    size_t GetChanges(int64_t since, uint32_t maxResults);

    // DeleteResource of a patient (which has no parent): the number of
    // resources and files signalled.
    size_t DeletePatient(int64_t id);
  };
}
