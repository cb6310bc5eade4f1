#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

namespace VelmoraDatabases
{
  class DatabaseManager;

  // The texts of one statement site, one per dialect, side by side so that
  // the dialect differences of a statement stand in one visible place. A
  // connection's dialect never changes, so one cached site serves them all.
  struct DialectTexts
  {
    const char* mysql;
    const char* postgresql;
    const char* sqlite;
    const char* mssql;

    // ErrorCode_NotImplemented for Dialect_Unknown.
    const char* Get(Dialect dialect) const;

    // The text of the manager's dialect; connects when no connection is open.
    const char* Get(DatabaseManager& manager) const;
  };
}
