/*
 * Puts one yes-or-no matching question to the host through either of two handles. Each constructor
 * sets one handle and leaves the other null, and IsMatch picks the service by the one that is set.
 * Only the matcher built by SetupDicom is released on destruction.
 */
#include "Sdk/FindMatcher.h"

#include "Sdk/HostCall.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace VelmoraPlugins
{
  FindMatcher::FindMatcher(const _VelmoraPluginWorklistQuery_t* worklist) :
    matcher_(nullptr),
    worklist_(worklist)
  {
    // Refused at once, since with both handles null IsMatch would have no service to call.
    if (worklist == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }

  FindMatcher::FindMatcher(const void* query, uint32_t size) :
    matcher_(nullptr),
    worklist_(nullptr)
  {
    SetupDicom(query, size);
  }

  void FindMatcher::SetupDicom(const void* query, uint32_t size)
  {
    _VelmoraPluginFindMatcher_t* matcher = nullptr;

    CreateFindMatcherParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &matcher;
    params.query = query;
    params.size = size;

    if (HostCall::Invoke(HostService_CreateFindMatcher, &params) != VelmoraPluginErrorCode_Success ||
        matcher == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }

    // Stored only after success, so the member never holds a handle from a refused call.
    matcher_ = matcher;
  }

  FindMatcher::~FindMatcher()
  {
    // A worklist matcher has a null matcher_ and skips this. The context check keeps Invoke from
    // throwing inside a destructor.
    if (matcher_ != nullptr && HasGlobalContext())
    {
      HostObjectParams params;
      params.object = matcher_;
      HostCall::Invoke(HostService_FreeFindMatcher, &params);
    }
  }

  bool FindMatcher::IsMatch(const void* dicom, uint32_t size) const
  {
    // Neither 0 nor 1, so a success that leaves the answer unwritten falls into the default case
    // below and raises an error.
    int32_t isMatch = -1;
    VelmoraPluginErrorCode result;

    if (matcher_ != nullptr)
    {
      FindMatcherIsMatchParams params;
      std::memset(&params, 0, sizeof(params));
      params.matcher = matcher_;
      params.dicom = dicom;
      params.size = size;
      params.isMatch = &isMatch;
      result = HostCall::Invoke(HostService_FindMatcherIsMatch, &params);
    }
    else if (worklist_ != nullptr)
    {
      WorklistParams params;
      // Clearing also leaves the target slot null, as this service requires; only the query
      // retrieval uses it.
      std::memset(&params, 0, sizeof(params));
      params.query = worklist_;
      params.dicom = dicom;
      params.dicomSize = size;
      params.isMatch = &isMatch;
      result = HostCall::Invoke(HostService_WorklistIsMatch, &params);
    }
    else
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }

    // A refused call reads as "no match", so callers cannot tell it from a real 0.
    if (result != VelmoraPluginErrorCode_Success)
    {
      return false;
    }

    switch (isMatch)
    {
      case 0:
        return false;
      case 1:
        return true;
      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }
  }
}
