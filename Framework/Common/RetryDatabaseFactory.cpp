/*
 * Calls TryOpen until it returns a connection, sorting each failure by its error code and HTTP
 * status. Codes other than ErrorCode_DatabaseUnavailable pass straight to the caller, a final
 * refusal is logged and rethrown, and the rest are retried after a pause until the retries run
 * out.
 */
#include "Framework/Common/RetryDatabaseFactory.h"

#include "VelmoraFramework/Sources/Logging.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

namespace VelmoraDatabases
{
  Velmora::VelmoraException RetryDatabaseFactory::MakeFinalRefusal(const std::string& details)
  {
    return Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable, Velmora::HttpStatus_403_Forbidden,
                                     details, false);
  }


  bool RetryDatabaseFactory::IsFinalRefusal(const Velmora::VelmoraException& e)
  {
    return (e.GetErrorCode() == Velmora::ErrorCode_DatabaseUnavailable &&
            e.GetHttpStatus() == Velmora::HttpStatus_403_Forbidden);
  }


  IDatabase* RetryDatabaseFactory::Open()
  {
    // Compared before counting, so that no retry count can overflow the counter.
    uint32_t retries = 0;

    for (;;)
    {
      try
      {
        return TryOpen();
      }
      catch (Velmora::VelmoraException& e)
      {
        if (e.GetErrorCode() != Velmora::ErrorCode_DatabaseUnavailable)
        {
          throw;
        }

        if (IsFinalRefusal(e))
        {
          LOG(ERROR) << "Cannot connect to the database, and retrying cannot help: " << e.GetDetails();
          throw;
        }

        // With a maximum of 2, TryOpen runs at most three times with two pauses; with 0, the first
        // failure is rethrown without a pause.
        if (retries >= maxConnectionRetries_)
        {
          LOG(ERROR) << "Timeout when connecting to the database, giving up";
          throw;
        }

        retries++;
        LOG(WARNING) << "Database is currently unavailable, retrying...";
      }

      // Boost makes this sleep an interruption point: interrupting the thread ends the wait with
      // boost::thread_interrupted, which leaves Open.
      boost::this_thread::sleep(boost::posix_time::seconds(connectionRetryInterval_));
    }
  }
}
