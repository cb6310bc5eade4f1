#pragma once

#include "Framework/Common/IDatabaseFactory.h"

#include <cstdint>

namespace VelmoraDatabases
{
  // The base of every connection factory: Open() repeats TryOpen() while it
  // raises ErrorCode_DatabaseUnavailable, pausing between attempts, up to
  // maxConnectionRetries further attempts. Open() blocks the calling thread.
  class RetryDatabaseFactory : public IDatabaseFactory
  {
  private:
    uint32_t maxConnectionRetries_;
    uint32_t connectionRetryInterval_;  // seconds

  protected:
    // One connection attempt; a new connection owned by the caller.
    virtual IDatabase* TryOpen() = 0;

  public:
    RetryDatabaseFactory(uint32_t maxConnectionRetries,
                         uint32_t connectionRetryInterval) :
      maxConnectionRetries_(maxConnectionRetries),
      connectionRetryInterval_(connectionRetryInterval)
    {
    }

    virtual IDatabase* Open() override;
  };
}
