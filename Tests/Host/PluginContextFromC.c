/* Compiled as C: the host declarations must stay plain C. */
#include "Sdk/PluginContext.h"

int32_t OdbcIndexTestsLogFromC(_VelmoraPluginContext_t* context, const char* text);

int32_t OdbcIndexTestsLogFromC(_VelmoraPluginContext_t* context, const char* text)
{
  GetConfigurationParams unused = { NULL, NULL };
  (void) unused;
  return context->callService(context, HostService_LogWarning, text);
}
