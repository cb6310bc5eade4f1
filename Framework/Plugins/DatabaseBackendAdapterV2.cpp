#include "Framework/Plugins/DatabaseBackendAdapterV2.h"

#include "Framework/Plugins/IndexBackend.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <memory>

namespace VelmoraDatabases
{
  void DatabaseBackendAdapterV2::Register(IndexBackend* backend)
  {
    std::unique_ptr<IndexBackend> owned(backend);
    throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
  }


  void DatabaseBackendAdapterV2::Finalize()
  {
  }
}
