// The texts of one statement site whose dialects differ only in how its rows
// are limited: "LIMIT <count>" (then " OFFSET <offset>" unless the offset is
// "0") on MySQL, PostgreSQL and SQLite; "OFFSET <offset> ROWS FETCH FIRST
// <count> ROWS ONLY" on SQL Server, which has no LIMIT and whose OFFSET needs
// an ORDER BY. The count and offset are numbers or parameters ("${limit}").
//
// Built once per site, as a function-local static, and only read afterwards
// (thread-safe): a statement's text is never rebuilt per execution.
#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <string>

namespace VelmoraDatabases
{
  class DatabaseManager;

  class RowLimitedTexts
  {
  private:
    std::string limit_;
    std::string mssql_;

  public:
    // The base ends in a blank. A base without ORDER BY gives SQL Server its
    // order in sqlServerOrder (also ending in a blank); the others need none.
    RowLimitedTexts(const std::string& base,
                    const std::string& count,
                    const std::string& offset = "0",
                    const std::string& sqlServerOrder = "");

    // ErrorCode_NotImplemented for Dialect_Unknown.
    const char* Get(Dialect dialect) const;

    // The text of the manager's dialect; connects when no connection is open.
    const char* Get(DatabaseManager& manager) const;
  };
}
