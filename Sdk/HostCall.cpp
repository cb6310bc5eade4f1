/*
 * Carries calls to the host through the stored context and turns failures into exceptions. The
 * text and size helpers run while a record is being filled, so bad input stops the call before the
 * host sees it.
 */
#include "Sdk/HostCall.h"

#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <limits>

namespace VelmoraPlugins
{
  namespace HostCall
  {
    VelmoraPluginErrorCode Invoke(int32_t service, const void* params)
    {
      _VelmoraPluginContext_t* context = GetGlobalContext();
      return context->callService(context, service, params);
    }

    void Check(VelmoraPluginErrorCode result)
    {
      if (result != VelmoraPluginErrorCode_Success)
      {
        Raise(result);
      }
    }

    void Raise(VelmoraPluginErrorCode code)
    {
      throw Velmora::VelmoraException(static_cast<Velmora::ErrorCode>(code));
    }

    void Refuse(const std::string& message, Velmora::ErrorCode code)
    {
      // Logged first, because the exception carries only the code and the message would be lost.
      LogError(message);
      throw Velmora::VelmoraException(code);
    }

    uint32_t ToSize(uint64_t size)
    {
      // 4294967295 still passes; 4294967296 would be cut to 0 and is refused.
      if (size > std::numeric_limits<uint32_t>::max())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_OutOfMemory);
      }
      return static_cast<uint32_t>(size);
    }

    const char* ToText(const std::string& text)
    {
      if (text.find('\0') != std::string::npos)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
      }
      // The pointer belongs to the argument, so that string must stay alive and unchanged until
      // the host call returns.
      return text.c_str();
    }

    const char* ToTextOrNull(const std::string& text)
    {
      return text.empty() ? nullptr : ToText(text);
    }

    const char* ToHeaderText(const std::string& text)
    {
      if (text.find_first_of("\r\n") != std::string::npos)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
      }
      // NUL is not in the set searched above; ToText checks for it.
      return ToText(text);
    }
  }
}
