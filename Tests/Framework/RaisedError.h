// What a call raised, for tables of expected failures.
#pragma once

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <functional>
#include <string>

namespace OdbcIndexTests
{
  struct RaisedError
  {
    // ErrorCode_Success when nothing was raised.
    Velmora::ErrorCode code = Velmora::ErrorCode_Success;
    bool hasDetails = false;
    std::string details;
  };

  // Runs "action"; a VelmoraException is caught and described, anything else
  // goes through.
  inline RaisedError CatchRaised(const std::function<void()>& action)
  {
    RaisedError result;
    try
    {
      action();
    }
    catch (const Velmora::VelmoraException& e)
    {
      result.code = e.GetErrorCode();
      result.hasDetails = e.HasDetails();
      result.details = e.GetDetails();
    }
    return result;
  }
}
