/*
 * Turns the host's array of lookup constraints into C++ objects, all or nothing: an error on one
 * record discards those already built.
 */
#include "Framework/Plugins/HostConstraints.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  std::vector<Velmora::DatabaseConstraint> ToDatabaseConstraints(uint32_t count,
                                                                 const VelmoraPluginDatabaseConstraint* records)
  {
    // A null array with a count of 0 passes: the loop reads nothing and the result is empty.
    if (count > 0 && records == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    std::vector<Velmora::DatabaseConstraint> constraints;
    constraints.reserve(count);
    for (uint32_t i = 0; i < count; i++)
    {
      constraints.push_back(Velmora::DatabaseConstraint(records[i]));
    }
    return constraints;
  }
}
