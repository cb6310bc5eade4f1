/*
 * Static trampolines that turn the host's opaque pointer back into a handler, forward to its
 * virtual methods and turn what they throw into error codes.
 */
#include "Sdk/IStorageCommitmentScpHandler.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraPlugins
{
  VelmoraPluginErrorCode IStorageCommitmentScpHandler::Lookup(VelmoraPluginStorageCommitmentFailureReason* target,
                                                              void* handler,
                                                              const char* sopClassUid,
                                                              const char* sopInstanceUid)
  {
    if (target == nullptr || handler == nullptr || sopClassUid == nullptr || sopInstanceUid == nullptr)
    {
      return VelmoraPluginErrorCode_InternalError;
    }

    // A cast from void* adjusts no address, so the host must have been given an
    // IStorageCommitmentScpHandler*, not a pointer to a derived class. The two-argument call picks
    // the virtual Lookup; *target is written only if that returns.
    try
    {
      *target = static_cast<IStorageCommitmentScpHandler*>(handler)->Lookup(sopClassUid, sopInstanceUid);
      return VelmoraPluginErrorCode_Success;
    }
    catch (const Velmora::VelmoraException& e)
    {
      return e.GetErrorCode();
    }
    catch (...)
    {
      return Velmora::ErrorCode_PluginEngine;
    }
  }

  void IStorageCommitmentScpHandler::Destructor(void* handler)
  {
    delete static_cast<IStorageCommitmentScpHandler*>(handler);
  }
}
