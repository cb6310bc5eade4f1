#pragma once

#include "Framework/Common/IDatabaseFactory.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstdint>
#include <string>

namespace VelmoraDatabases
{
  // The base of every connection factory: Open() repeats TryOpen() while it
  // raises ErrorCode_DatabaseUnavailable, pausing between attempts, up to
  // maxConnectionRetries further attempts. A refusal that no retry can cure
  // (MakeFinalRefusal) ends them at once. Open() blocks the calling thread.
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

    // What TryOpen() raises when the database, the driver or the driver
    // manager refused the connection for good (a wrong password, no such
    // database or driver): ErrorCode_DatabaseUnavailable, as callers and the
    // host see it, with the status 403 instead of the code's 503 ("try again
    // later"). The status is the whole mark: no type of its own, and the host
    // only ever gets the code. Not logged here: Open() logs it once.
    static Velmora::VelmoraException MakeFinalRefusal(const std::string& details);

    static bool IsFinalRefusal(const Velmora::VelmoraException& e);
  };
}
