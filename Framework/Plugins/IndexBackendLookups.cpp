#include "Framework/Plugins/IndexBackend.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  void IndexBackend::LookupIdentifier(std::list<int64_t>& /*target*/,
                                      DatabaseManager& /*manager*/,
                                      VelmoraPluginResourceType /*level*/,
                                      uint16_t /*group*/,
                                      uint16_t /*element*/,
                                      VelmoraPluginIdentifierConstraint /*constraint*/,
                                      const char* /*value*/)
  {
    throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
  }


  void IndexBackend::LookupIdentifierRange(std::list<int64_t>& /*target*/,
                                           DatabaseManager& /*manager*/,
                                           VelmoraPluginResourceType /*level*/,
                                           uint16_t /*group*/,
                                           uint16_t /*element*/,
                                           const char* /*start*/,
                                           const char* /*end*/)
  {
    throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
  }


  void IndexBackend::LookupResources(IDatabaseBackendOutput& /*output*/,
                                     DatabaseManager& /*manager*/,
                                     const std::vector<Velmora::DatabaseConstraint>& /*lookup*/,
                                     VelmoraPluginResourceType /*queryLevel*/,
                                     uint32_t /*limit*/,
                                     bool /*requestSomeInstance*/)
  {
    throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
  }
}
