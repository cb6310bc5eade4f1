// The callbacks of the two version-2 tables. Each turns one host call into
// one IDatabaseBackend operation on the adapter's single connection and hands
// the result back through the host's out-arguments (written only on success)
// or as answers pushed through the answer sink. The payload must be the
// registered adapter: null is 35, any other pointer 6 (a host calling after a
// refused registration or after finalisation). A null out-argument or record
// is 35, before the connection is taken; no open connection is 6.
#pragma once

#include "Sdk/DatabaseBackendV2.h"

namespace VelmoraDatabases
{
  // Zeroes both tables, then stores every entry; the extension table's
  // CreateInstance only for a back-end that has one of its own.
  void FillCallbacksV2(DatabaseBackendTableV2& backend,
                       DatabaseExtensionsTableV2& extensions,
                       bool hasCreateInstance);
}
