// The few steps that every wrapper family takes to call a host service:
// reaching the stored context, turning a result into an exception, and
// checking what goes into a record before the host sees it.
#pragma once

#include "Sdk/PluginContext.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <cstdint>
#include <string>

namespace VelmoraPlugins
{
  namespace HostCall
  {
    // callService of the stored context; error 6 (before the host is called)
    // when none was stored.
    VelmoraPluginErrorCode Invoke(int32_t service, const void* params);

    // A non-zero host result raised as a VelmoraException of that number,
    // without details.
    void Check(VelmoraPluginErrorCode result);

    [[noreturn]] void Raise(VelmoraPluginErrorCode code);

    // Hands the message to the host's error service, then raises the bare
    // code.
    [[noreturn]] void Refuse(const std::string& message, Velmora::ErrorCode code);

    // The records carry 32-bit sizes: 2^32 bytes or more is error 4, since a
    // cut size would send part of the data and report success.
    uint32_t ToSize(uint64_t size);

    // The text as the host reads it. A NUL inside would silently cut the
    // text short at the host: error 3.
    const char* ToText(const std::string& text);

    // As ToText; null for an empty text.
    const char* ToTextOrNull(const std::string& text);

    // A header name or value: as ToText, and CR or LF is error 3 as well, as
    // they would split the request on the wire.
    const char* ToHeaderText(const std::string& text);
  }
}
