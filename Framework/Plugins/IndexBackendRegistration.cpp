// IndexBackend::Register and IndexBackend::Finalize: the choice of the host
// adapter.

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Plugins/DatabaseBackendAdapterV2.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3.h"
#include "Framework/Plugins/HostVersion.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <memory>

namespace VelmoraDatabases
{
  void IndexBackend::Register(IndexBackend* backend,
                              size_t countConnections,
                              uint32_t maxDatabaseRetries)
  {
    // Ownership is taken before anything can throw, so the back-end is deleted when a step fails
    // ahead of its release.
    std::unique_ptr<IndexBackend> owned(backend);

    if (owned.get() == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // Read before either release() below, which leaves owned empty.
    _VelmoraPluginContext_t* context = owned->GetContext();
    const char* hostVersion = (context == nullptr ? nullptr : context->hostVersion);

    if (IsHostVersionAtLeast(hostVersion, 1, 9, 2))
    {
      LOG(WARNING) << "The index plugin will use " << countConnections << " connection(s) to the database, "
                   << "and will retry up to " << maxDatabaseRetries << " time(s) in the case of a collision";
      // release() hands the raw pointer over, so from this call on the adapter answers for the
      // back-end, not this function.
      DatabaseBackendAdapterV3::Register(owned.release(), countConnections, maxDatabaseRetries);
    }
    else
    {
      LOG(WARNING) << "Performance warning: Your version of the Velmora core or SDK doesn't support multiple readers/writers";
      // countConnections and maxDatabaseRetries have no effect on this path.
      DatabaseBackendAdapterV2::Register(owned.release());
    }
  }


  void IndexBackend::Finalize()
  {
    // Which adapter was registered is not remembered, so both are finalised.
    DatabaseBackendAdapterV2::Finalize();
    DatabaseBackendAdapterV3::Finalize();
  }
}
