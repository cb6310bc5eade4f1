// How the callbacks that the host calls turn an exception into a host result.
// Nothing C++ crosses the host boundary.
#pragma once

#include "Sdk/PluginContext.h"

namespace VelmoraDatabases
{
  // Hands the text to the host's error service; nothing when the context is
  // null. Never throws.
  void LogErrorToHost(_VelmoraPluginContext_t* context, const char* message);

  // The host result of the exception being handled; call it only inside a
  // catch block. A VelmoraException gives its code (a code 0, which the host
  // would take for success, gives -1); a standard runtime error gives 31
  // after "Exception in database back-end: " + its text through the host's
  // error service; anything else 31 after "Native exception". Never throws.
  VelmoraPluginErrorCode TranslateCurrentException(_VelmoraPluginContext_t* context);
}
