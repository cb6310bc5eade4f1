// The operations of IDatabaseBackend as the adapters' callback templates take
// them: as pointers to members, the overloaded ones named by form, and the
// list that an operation fills.
#pragma once

#include "Framework/Plugins/IDatabaseBackend.h"

#include <list>

namespace VelmoraDatabases
{
  namespace IndexOperations
  {
    constexpr void (IDatabaseBackend::*GetAllPublicIds)(std::list<std::string>&,
                                                         DatabaseManager&,
                                                         VelmoraPluginResourceType) = &IDatabaseBackend::GetAllPublicIds;

    constexpr void (IDatabaseBackend::*GetAllPublicIdsWithLimit)(std::list<std::string>&,
                                                                  DatabaseManager&,
                                                                  VelmoraPluginResourceType,
                                                                  uint64_t,
                                                                  uint64_t) = &IDatabaseBackend::GetAllPublicIds;

    constexpr bool (IDatabaseBackend::*SelectPatientToRecycle)(int64_t&,
                                                                DatabaseManager&) = &IDatabaseBackend::SelectPatientToRecycle;

    constexpr bool (IDatabaseBackend::*SelectPatientToRecycle2)(int64_t&,
                                                                 DatabaseManager&,
                                                                 int64_t) = &IDatabaseBackend::SelectPatientToRecycle;


    // ListOf<decltype(&IDatabaseBackend::X)>::Type: the list that X fills,
    // its first argument.
    template <typename Operation>
    struct ListOf;

    template <typename Value, typename... Parameters>
    struct ListOf<void (IDatabaseBackend::*)(std::list<Value>&, DatabaseManager&, Parameters...)>
    {
      typedef std::list<Value> Type;
    };
  }
}
