// Registration of the index back-end with a host older than 1.9.2, through
// the single-connection callback table.
//
// Not available yet: Register refuses every registration.
#pragma once

#include <boost/noncopyable.hpp>

namespace VelmoraDatabases
{
  class IndexBackend;

  class DatabaseBackendAdapterV2 : public boost::noncopyable
  {
  public:
    // Takes ownership of the back-end at once: it is destroyed on refusal.
    // Always ErrorCode_NotImplemented for now.
    static void Register(IndexBackend* backend);

    // Does nothing while nothing can be registered.
    static void Finalize();
  };
}
