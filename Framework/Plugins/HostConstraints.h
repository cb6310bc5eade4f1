// The constraints of a host lookup, as the back-end takes them.
#pragma once

#include "Sdk/DatabaseConstraintRecord.h"
#include "Search/DatabaseConstraint.h"

#include <cstdint>
#include <vector>

namespace VelmoraDatabases
{
  // One constraint per host record, in the array's order. A null array with
  // a non-zero count is ErrorCode_NullPointer; a record that DatabaseConstraint
  // refuses fails with its error.
  std::vector<Velmora::DatabaseConstraint> ToDatabaseConstraints(uint32_t count,
                                                                 const VelmoraPluginDatabaseConstraint* records);
}
