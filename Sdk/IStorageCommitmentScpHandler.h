// A plug-in's handler of storage-commitment requests, and the trampolines
// through which the host calls it. The host knows the handler as an opaque
// pointer and deletes it through Destructor.
#pragma once

#include "Sdk/JobRecords.h"

#include <string>

namespace VelmoraPlugins
{
  class IStorageCommitmentScpHandler
  {
  public:
    virtual ~IStorageCommitmentScpHandler()
    {
    }

    virtual VelmoraPluginStorageCommitmentFailureReason Lookup(const std::string& sopClassUid,
                                                               const std::string& sopInstanceUid) = 0;

    // The handler's answer through "target"; -1 for a null handler, target
    // or text. Never lets an exception out: a VelmoraException gives its code,
    // anything else 1.
    static VelmoraPluginErrorCode Lookup(VelmoraPluginStorageCommitmentFailureReason* target,
                                         void* handler,
                                         const char* sopClassUid,
                                         const char* sopInstanceUid);

    // Deletes the handler; nothing for null.
    static void Destructor(void* handler);
  };
}
