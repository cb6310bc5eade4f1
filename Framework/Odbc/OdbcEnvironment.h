#pragma once

#include <boost/noncopyable.hpp>
#include <sql.h>
#include <string>

namespace VelmoraDatabases
{
  // Owner of one ODBC 3 environment handle. Outlives every connection made on
  // it; used by one connection factory.
  class OdbcEnvironment : public boost::noncopyable
  {
  private:
    SQLHENV handle_;

  public:
    // Sets the process locale to "C"; called once at start-up, before any
    // connection exists.
    static void GlobalInitialization();

    // Throws ErrorCode_DatabaseEngine when the driver manager refuses.
    OdbcEnvironment();

    virtual ~OdbcEnvironment();

    SQLHENV GetHandle()
    {
      return handle_;
    }

    // The diagnostic records of any handle, one line each:
    // "SQLSTATE : record/native message", joined with "\n".
    static std::string FormatError(SQLHANDLE handle, SQLSMALLINT handleType);
  };
}
