#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <string>

namespace VelmoraDatabases
{
  // The embedded index schema script (version 6) with its placeholders
  // replaced for one dialect, ready for OdbcDatabase::ExecuteMultiLines. Pure:
  // depends on nothing but the dialect. A dialect other than the four is
  // ErrorCode_NotImplemented.
  std::string FormatIndexSchema(Dialect dialect);
}
