#pragma once

#include "Framework/Common/IDatabase.h"

namespace VelmoraDatabases
{
  class IDatabaseFactory : public boost::noncopyable
  {
  public:
    virtual ~IDatabaseFactory()
    {
    }

    // A new, open connection owned by the caller; ErrorCode_DatabaseUnavailable
    // when the database cannot be reached.
    virtual IDatabase* Open() = 0;
  };
}
