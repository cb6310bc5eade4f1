// Entries 22-65 of the version-3 table: the host's index operations inside a
// transaction. Each empties the transaction's answer buffer, runs one
// back-end operation on the transaction's connection and hands the outcome
// back through its out-arguments or the buffer. Out-arguments are checked
// before the operation runs (null: 35) and written only once it has
// succeeded. The members run on the host thread that drives the
// transaction and take no lock.
#pragma once

#include "Sdk/DatabaseBackendV3.h"

namespace VelmoraDatabases
{
  // Stores entries 22-65 in the table.
  void FillIndexCallbacksV3(DatabaseBackendTableV3& table);
}
