/*
 * Turns the C++ exception in flight into a host error code by rethrowing it and matching its type,
 * and passes messages to the host's error service.
 */
#include "Framework/Plugins/CallbackExceptions.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <stdexcept>
#include <string>

namespace VelmoraDatabases
{
  void LogErrorToHost(_VelmoraPluginContext_t* context, const char* message)
  {
    if (context != nullptr && context->callService != nullptr)
    {
      context->callService(context, HostService_LogError, message);
    }
  }


  VelmoraPluginErrorCode TranslateCurrentException(_VelmoraPluginContext_t* context)
  {
    try
    {
      try
      {
        throw;
      }
      catch (const Velmora::VelmoraException& e)
      {
        if (e.GetErrorCode() == Velmora::ErrorCode_Success)
        {
          return VelmoraPluginErrorCode_InternalError;
        }
        // No message is sent to the host here: the code alone tells it what failed.
        return static_cast<VelmoraPluginErrorCode>(e.GetErrorCode());
      }
      catch (const std::runtime_error& e)
      {
        const std::string message = std::string("Exception in database back-end: ") + e.what();
        LogErrorToHost(context, message.c_str());
        return VelmoraPluginErrorCode_DatabasePlugin;
      }
      catch (...)
      {
        // Standard exceptions outside std::runtime_error, such as std::bad_alloc or
        // std::logic_error, also end here, without their text.
        LogErrorToHost(context, "Native exception");
        return VelmoraPluginErrorCode_DatabasePlugin;
      }
    }
    catch (...)
    {
      // Building the message failed (memory): the host still gets a code.
      return VelmoraPluginErrorCode_DatabasePlugin;
    }
  }
}
