#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <cstddef>

namespace VelmoraDatabases
{
  // How a statement reaches the driver: prepared once for executions to come
  // (a cached statement), or run as it stands, once (a standalone statement,
  // through SQLExecDirect). Some drivers take fewer values in the first case.
  enum StatementUse
  {
    StatementUse_Prepared,
    StatementUse_SingleUse
  };

  // The most values one statement may bind on a dialect: the lower of what its
  // server and the ODBC drivers we know for it accept. Above it some drivers
  // crash inside SQLBindParameter or drop the connection instead of refusing,
  // so callers split their writes below it and refuse requests that cannot be
  // split; the ODBC statements refuse what is left (ErrorCode_ParameterOutOfRange).
  size_t GetMaximumParameterCount(Dialect dialect,
                                  StatementUse use);
}
