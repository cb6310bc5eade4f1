/*
 * Connects a starting plug-in to its host and decides from the host's version whether to go on.
 * Logging is bound first so that the later messages can reach the host, followed by the wrapper
 * and the transaction rule. The description is published last, and only to an accepted host.
 */
#include "Framework/Plugins/PluginInitialization.h"

#include "Framework/Common/ImplicitTransaction.h"
#include "Framework/Plugins/HostVersion.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/Logging.h"

#include <cstring>
#include <string>

// Defined by the plug-in's entry points.
extern "C" const char* VelmoraPluginGetName();

namespace VelmoraDatabases
{
  bool InitializePlugin(_VelmoraPluginContext_t* context,
                        const char* dbms,
                        bool isIndex)
  {
    Velmora::Logging::InitializePluginContext(context);
    Velmora::Logging::EnableInfoLevel(true);

    VelmoraPlugins::SetGlobalContext(context);
    ImplicitTransaction::SetErrorOnDoubleExecution(false);

    // Null becomes an empty text for the messages only; the version tests get the host's own
    // pointer.
    const std::string hostVersion = (context->hostVersion == nullptr ? "" : context->hostVersion);

    if (!IsHostVersionAtLeast(context->hostVersion, 0, 9, 5))
    {
      LOG(ERROR) << "Your version of Velmora (" << hostVersion << ") must be above 0.9.5 to run this plugin";
      return false;
    }

    if (IsHostVersionAtLeast(context->hostVersion, 1, 4, 0))
    {
      ImplicitTransaction::SetErrorOnDoubleExecution(true);
    }

    const std::string kind = (isIndex ? "index" : "storage area");

    if (isIndex &&
        !IsHostVersionAtLeast(context->hostVersion, 1, 9, 2))
    {
      LOG(WARNING) << "Performance warning in " << dbms << " index: Your version of Velmora ("
                   << hostVersion << ") should be upgraded to 1.9.2 to benefit from best performance";
    }

    const std::string description = "Stores the Velmora " + kind + " into a " + dbms + " database";

    SetPluginPropertyParams params;
    // Zeroes whatever the assignments below leave out.
    std::memset(&params, 0, sizeof(params));
    params.pluginName = VelmoraPluginGetName();
    params.property = PluginPropertyKind_Description;
    // The pointer stays valid through the call because description lives until the function
    // returns.
    params.value = description.c_str();
    context->callService(context, HostService_SetPluginProperty, &params);   // result ignored

    return true;
  }
}
