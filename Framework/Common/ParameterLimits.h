#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <cstddef>
#include <string>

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

  // The most bytes of text and values that one statement should hand the
  // driver, counting 5 bytes more per value (its length and type on the
  // wire); SIZE_MAX where the server has no limit in reach. A server of
  // MySQL ends the session that sends a packet above its max_allowed_packet.
  size_t GetMaximumStatementBytes(Dialect dialect);

  // Whether a bound text reaches the database whole. MySQL connections say
  // charset=utf8, three bytes at most per character: the driver cuts a text
  // at its first character above U+FFFF.
  bool IsBindableText(Dialect dialect,
                      const std::string& utf8);
}
