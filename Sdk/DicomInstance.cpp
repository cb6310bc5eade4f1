/*
 * Wraps a host handle of a DICOM instance and turns each operation on it into a host service call.
 * The reading methods share one path: AccessParams makes a cleared record around the handle, the
 * method points one result slot at a local variable, and the host fills it. ReadBytes and ReadJson
 * hold that path for byte blocks and JSON texts. Whether the handle is released is settled at
 * construction through toFree_, which the destructor reads.
 */
#include "Sdk/DicomInstance.h"

#include "Sdk/HostCall.h"
#include "Sdk/MemoryBuffer.h"
#include "Sdk/VelmoraImage.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace VelmoraPlugins
{
  namespace
  {
    DicomInstanceAccessParams AccessParams(const _VelmoraPluginDicomInstance_t* instance)
    {
      DicomInstanceAccessParams params;
      // Slots that a service does not use must reach the host as null, so the whole record is
      // cleared before the handle is set.
      std::memset(&params, 0, sizeof(params));
      params.instance = instance;
      return params;
    }
  }

  DicomInstance::DicomInstance(const _VelmoraPluginDicomInstance_t* instance) :
    DicomInstance(instance, false)
  {
  }

  DicomInstance::DicomInstance(const _VelmoraPluginDicomInstance_t* instance, bool owned) :
    toFree_(owned),
    instance_(instance)
  {
  }

  DicomInstance::DicomInstance(const void* buffer, size_t size) :
    toFree_(false),
    instance_(nullptr)
  {
    _VelmoraPluginDicomInstance_t* created = nullptr;

    CreateDicomInstanceParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &created;
    params.buffer = buffer;
    // A size of 2^32 bytes or more raises error 4 here, before the host is called.
    params.size = HostCall::ToSize(size);

    if (HostCall::Invoke(HostService_CreateDicomInstance, &params) != VelmoraPluginErrorCode_Success ||
        created == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // Ownership is taken only once the call has succeeded with a non-null handle. A throw before
    // this point skips the destructor, since the object was never fully constructed.
    toFree_ = true;
    instance_ = created;
  }

  DicomInstance::~DicomInstance()
  {
    // Without a stored context Invoke would throw, and an exception leaving a destructor ends the
    // program. The result of the free call is ignored for the same reason.
    if (toFree_ && instance_ != nullptr && HasGlobalContext())
    {
      HostObjectParams params;
      params.object = instance_;
      HostCall::Invoke(HostService_FreeDicomInstance, &params);
    }
  }

  std::string DicomInstance::GetRemoteAet() const
  {
    const char* aet = nullptr;
    DicomInstanceAccessParams params = AccessParams(instance_);
    params.resultString = &aet;

    // A success without a text is refused too, because building a std::string from a null pointer
    // is undefined.
    if (HostCall::Invoke(HostService_GetInstanceRemoteAet, &params) != VelmoraPluginErrorCode_Success ||
        aet == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }

    return aet;  // the text stays the host's
  }

  std::string DicomInstance::GetTransferSyntaxUid() const
  {
    char* uid = nullptr;
    DicomInstanceAccessParams params = AccessParams(instance_);
    params.resultStringToFree = &uid;

    VelmoraString owner;
    // On a refusal the holder is never assigned, so the result stays empty and the caller sees no
    // exception.
    if (HostCall::Invoke(HostService_GetInstanceTransferSyntaxUid, &params) == VelmoraPluginErrorCode_Success)
    {
      owner.Assign(uid);
    }

    std::string result;
    owner.ToString(result);
    return result;
  }

  bool DicomInstance::HasPixelData() const
  {
    // Starts at -1, which is no valid answer: a host that reports success without writing the slot
    // ends in the error below, not in a wrong "no pixel data".
    int64_t hasPixelData = -1;
    DicomInstanceAccessParams params = AccessParams(instance_);
    params.resultInt64 = &hasPixelData;

    if (HostCall::Invoke(HostService_HasInstancePixelData, &params) != VelmoraPluginErrorCode_Success ||
        (hasPixelData != 0 && hasPixelData != 1))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }

    return hasPixelData == 1;
  }

  void DicomInstance::ReadBytes(int32_t service, std::string& target, uint32_t frameIndex) const
  {
    MemoryBuffer buffer;
    VelmoraPluginMemoryBuffer block;
    block.data = nullptr;
    block.size = 0;

    DicomInstanceAccessParams params = AccessParams(instance_);
    params.targetBuffer = &block;
    params.frameIndex = frameIndex;

    // Must come before Assign: a refusal throws here, so the block is not taken over and the
    // caller's target keeps its old content.
    HostCall::Check(HostCall::Invoke(service, &params));

    buffer.Assign(block);
    buffer.ToString(target);
  }

  void DicomInstance::GetRawFrame(std::string& target, uint32_t frameIndex) const
  {
    ReadBytes(HostService_GetInstanceRawFrame, target, frameIndex);
  }

  void DicomInstance::Serialize(std::string& target) const
  {
    ReadBytes(HostService_SerializeDicomInstance, target, 0);
  }

  VelmoraImage* DicomInstance::GetDecodedFrame(uint32_t frameIndex) const
  {
    _VelmoraPluginImage_t* image = nullptr;
    DicomInstanceAccessParams params = AccessParams(instance_);
    params.resultImage = &image;
    params.frameIndex = frameIndex;

    if (HostCall::Invoke(HostService_GetInstanceDecodedFrame, &params) != VelmoraPluginErrorCode_Success ||
        image == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }

    return new VelmoraImage(image);
  }

  void DicomInstance::ReadJson(int32_t service, Json::Value& target) const
  {
    char* text = nullptr;
    DicomInstanceAccessParams params = AccessParams(instance_);
    params.resultStringToFree = &text;

    VelmoraString json;
    // A refusal is not raised here. The holder stays empty and ToJson reports that as its own
    // error, so the host's result number does not reach the caller.
    if (HostCall::Invoke(service, &params) == VelmoraPluginErrorCode_Success)
    {
      json.Assign(text);
    }

    json.ToJson(target);
  }

  void DicomInstance::GetJson(Json::Value& target) const
  {
    ReadJson(HostService_GetInstanceJson, target);
  }

  void DicomInstance::GetSimplifiedJson(Json::Value& target) const
  {
    ReadJson(HostService_GetInstanceSimplifiedJson, target);
  }

  DicomInstance* DicomInstance::Transcode(const void* buffer, size_t size, const std::string& transferSyntax)
  {
    _VelmoraPluginDicomInstance_t* transcoded = nullptr;

    TranscodeDicomInstanceParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &transcoded;
    params.buffer = buffer;
    params.size = HostCall::ToSize(size);
    // Borrows the characters of transferSyntax, which outlives the call; a NUL inside raises error
    // 3 before the host is reached.
    params.transferSyntax = HostCall::ToText(transferSyntax);

    if (HostCall::Invoke(HostService_TranscodeDicomInstance, &params) != VelmoraPluginErrorCode_Success ||
        transcoded == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }

    // The private constructor marks the handle as owned; the public one would borrow it and never
    // release it.
    return new DicomInstance(transcoded, true);
  }
}
