// The four functions that the host finds by name in the plug-in: the only
// symbols the shared library exports (see odbc-index.map).

#include "Framework/Odbc/OdbcEnvironment.h"
#include "Framework/Plugins/PluginInitialization.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <ltdl.h>

#include <memory>
#include <string>

// extern "C" keeps the names unmangled so that the host can find them, and the default visibility
// exports them even in a build that hides symbols by default.
#define ODBC_INDEX_EXPORT extern "C" __attribute__((visibility("default")))

// libltdl's built-in dlopen loader; its header does not declare it.
extern "C" const lt_dlvtable* dlopen_LTX_get_vtable(lt_user_data loaderData);

namespace
{
  const char* const PLUGIN_NAME = "odbc-index";
  const char* const PLUGIN_VERSION = "1.0";
}

// Returns -1 when the start fails and 0 otherwise, including when the index is not configured or
// is disabled: the plug-in then stays loaded without registering a back-end. Exceptions are turned
// into -1 because they must not cross the C interface.
ODBC_INDEX_EXPORT int32_t VelmoraPluginInitialize(_VelmoraPluginContext_t* context)
{
  try
  {
    if (!VelmoraDatabases::InitializePlugin(context, "ODBC", true))
    {
      return -1;
    }

    // The driver manager loads the drivers through libltdl.
    lt_dlinit();
    // Must follow lt_dlinit(), which sets up the library's list of loaders.
    lt_dlloader_add(dlopen_LTX_get_vtable(nullptr));

    VelmoraPlugins::VelmoraConfiguration configuration;
    if (!configuration.IsSection("Odbc"))
    {
      LOG(WARNING) << "No available configuration for the ODBC index plugin";
      return 0;
    }

    VelmoraPlugins::VelmoraConfiguration odbc(false);
    configuration.GetSection(odbc, "Odbc");

    bool enable = false;
    // A missing option counts as disabled, like an explicit false.
    if (!odbc.LookupBooleanValue(enable, "EnableIndex") ||
        !enable)
    {
      LOG(WARNING) << "The ODBC index is currently disabled, set \"EnableIndex\" "
                   << "to \"true\" in the \"Odbc\" section of the configuration file of Velmora";
      return 0;
    }

    // Reached only for an enabled index, and done before the ODBC back-end is created.
    VelmoraDatabases::OdbcEnvironment::GlobalInitialization();

    const std::string connectionString = odbc.GetStringValue("IndexConnectionString", "");
    const unsigned int countConnections = odbc.GetUnsignedIntegerValue("IndexConnectionsCount", 1);
    const unsigned int maxConnectionRetries = odbc.GetUnsignedIntegerValue("MaxConnectionRetries", 10);
    const unsigned int connectionRetryInterval = odbc.GetUnsignedIntegerValue("ConnectionRetryInterval", 5);

    if (connectionString.empty())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange,
                                      "No connection string provided for the ODBC index", true);
    }

    // Until release() below, the unique_ptr deletes the index if a setter throws.
    std::unique_ptr<VelmoraDatabases::OdbcIndex> index(new VelmoraDatabases::OdbcIndex(context, connectionString));
    index->SetMaxConnectionRetries(maxConnectionRetries);
    index->SetConnectionRetryInterval(connectionRetryInterval);

    // The registration owns the back-end from here on, also when it refuses.
    VelmoraDatabases::IndexBackend::Register(index.release(), countConnections, maxConnectionRetries);
    return 0;
  }
  catch (const Velmora::VelmoraException& e)
  {
    // The host sees only the -1; the cause goes to the log.
    LOG(ERROR) << e.What();
    return -1;
  }
  catch (...)
  {
    LOG(ERROR) << "Native exception while initializing the plugin";
    return -1;
  }
}


ODBC_INDEX_EXPORT void VelmoraPluginFinalize()
{
  try
  {
    LOG(WARNING) << "ODBC index is finalizing";
    VelmoraDatabases::IndexBackend::Finalize();
  }
  catch (...)
  {
    // Nothing may reach the host.
  }
}


ODBC_INDEX_EXPORT const char* VelmoraPluginGetName()
{
  // The text is in static storage, so the pointer outlives the call and the host must not free it.
  // InitializePlugin() uses the same name when it publishes the description.
  return PLUGIN_NAME;
}


ODBC_INDEX_EXPORT const char* VelmoraPluginGetVersion()
{
  return PLUGIN_VERSION;
}
