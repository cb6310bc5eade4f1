/*
 * Holds one host image handle and reaches its pixels through host services. A handle arrives
 * through a constructor or a decoding call, and Clear gives it back to the host, both on
 * destruction and before each decoding. Nothing about the image is cached, so each getter asks the
 * host again. Compressing and answering first collect the whole pixel description with ReadPixels
 * and send that to the host instead of the handle.
 */
#include "Sdk/VelmoraImage.h"

#include "Sdk/HostCall.h"
#include "Sdk/MemoryBuffer.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace VelmoraPlugins
{
  namespace
  {
    // What GetPixelFormat returns when the host refuses the query.
    const VelmoraPluginPixelFormat UNKNOWN_PIXEL_FORMAT = 6;

    // The zero fill matters because the record has several result pointers and each reader sets
    // just the one its service writes to; the others stay null.
    ImageAccessParams AccessParams(const _VelmoraPluginImage_t* image)
    {
      ImageAccessParams params;
      std::memset(&params, 0, sizeof(params));
      params.image = image;
      return params;
    }

    // Serves width, height and pitch alike, since those services share the same result field and
    // differ only in the service code.
    bool ReadUint32(const _VelmoraPluginImage_t* image, int32_t service, uint32_t& target)
    {
      ImageAccessParams params = AccessParams(image);
      params.resultUint32 = &target;
      return HostCall::Invoke(service, &params) == VelmoraPluginErrorCode_Success;
    }

    bool ReadPixelFormat(const _VelmoraPluginImage_t* image, VelmoraPluginPixelFormat& target)
    {
      ImageAccessParams params = AccessParams(image);
      params.resultPixelFormat = &target;
      return HostCall::Invoke(HostService_GetImagePixelFormat, &params) == VelmoraPluginErrorCode_Success;
    }

    bool ReadBuffer(const _VelmoraPluginImage_t* image, void*& target)
    {
      ImageAccessParams params = AccessParams(image);
      params.resultBuffer = &target;
      return HostCall::Invoke(HostService_GetImageBuffer, &params) == VelmoraPluginErrorCode_Success;
    }
  }

  // One consistent description of the image for a host call. The buffer is the pointer the host
  // returned, not a copy, so it must not be used once the image is freed.
  struct VelmoraImage::Pixels
  {
    VelmoraPluginPixelFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    void* buffer;
  };

  VelmoraImage::VelmoraImage() :
    image_(nullptr)
  {
  }

  // Takes over the handle: the destructor frees it, so the caller must not free it as well. Null
  // is accepted and gives an empty image.
  VelmoraImage::VelmoraImage(_VelmoraPluginImage_t* image) :
    image_(image)
  {
  }

  VelmoraImage::VelmoraImage(VelmoraPluginPixelFormat format, uint32_t width, uint32_t height) :
    image_(nullptr)
  {
    _VelmoraPluginImage_t* created = nullptr;

    CreateImageParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &created;
    params.format = format;
    params.width = width;
    params.height = height;

    // A null handle is treated as a failure even when the host reports success. Raising here
    // leaves nothing to free, because image_ is set only after this test.
    if (HostCall::Invoke(HostService_CreateImage, &params) != VelmoraPluginErrorCode_Success ||
        created == nullptr)
    {
      HostCall::Refuse("Cannot create an image", Velmora::ErrorCode_InternalError);
    }

    image_ = created;
  }

  // The accessor is a host handle too, so Clear frees it through the same service as an image
  // created from its size alone.
  VelmoraImage::VelmoraImage(VelmoraPluginPixelFormat format, uint32_t width, uint32_t height,
                             uint32_t pitch, void* buffer) :
    image_(nullptr)
  {
    _VelmoraPluginImage_t* created = nullptr;

    CreateImageAccessorParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &created;
    params.format = format;
    params.width = width;
    params.height = height;
    params.pitch = pitch;
    params.buffer = buffer;

    if (HostCall::Invoke(HostService_CreateImageAccessor, &params) != VelmoraPluginErrorCode_Success ||
        created == nullptr)
    {
      HostCall::Refuse("Cannot create an image accessor", Velmora::ErrorCode_InternalError);
    }

    image_ = created;
  }

  VelmoraImage::~VelmoraImage()
  {
    try
    {
      Clear();
    }
    catch (...)
    {
      // Only possible without a stored context, where nothing can be freed.
    }
  }

  // Called before the handle is used by the getters, ReadPixels, GetObject and Release, so an
  // empty image ends in error 3 instead of passing null to the host.
  void VelmoraImage::CheckImage() const
  {
    if (image_ == nullptr)
    {
      HostCall::Refuse("Trying to access a NULL image", Velmora::ErrorCode_ParameterOutOfRange);
    }
  }

  void VelmoraImage::Clear()
  {
    if (image_ != nullptr)
    {
      HostObjectParams params;
      params.object = image_;
      // The result is ignored and the handle is forgotten even if the host refuses, so it is not
      // freed a second time by a later Clear or by the destructor.
      HostCall::Invoke(HostService_FreeImage, &params);
      image_ = nullptr;
    }
  }

  void VelmoraImage::Uncompress(const void* data, size_t size, HostImageFormat format, const char* failure)
  {
    // The old image goes first, so any later failure, including a refused size, leaves this object
    // empty. For the same reason the data must not lie in the pixel buffer of the image held so
    // far.
    Clear();

    _VelmoraPluginImage_t* decoded = nullptr;

    UncompressImageParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &decoded;
    params.data = data;
    params.size = HostCall::ToSize(size);
    params.format = format;

    // Whatever code the host gave, the caller sees error 3 with the message of the format that was
    // tried.
    if (HostCall::Invoke(HostService_UncompressImage, &params) != VelmoraPluginErrorCode_Success ||
        decoded == nullptr)
    {
      HostCall::Refuse(failure, Velmora::ErrorCode_ParameterOutOfRange);
    }

    image_ = decoded;
  }

  void VelmoraImage::UncompressPngImage(const void* data, size_t size)
  {
    Uncompress(data, size, HostImageFormat_Png, "Cannot uncompress a PNG image");
  }

  void VelmoraImage::UncompressJpegImage(const void* data, size_t size)
  {
    Uncompress(data, size, HostImageFormat_Jpeg, "Cannot uncompress a JPEG image");
  }

  void VelmoraImage::DecodeDicomImage(const void* data, size_t size, uint32_t frame)
  {
    // Same order as in Uncompress: the old image is lost even when decoding fails, and the data
    // must not belong to it.
    Clear();

    _VelmoraPluginImage_t* decoded = nullptr;

    DecodeDicomImageParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &decoded;
    params.buffer = data;
    params.size = HostCall::ToSize(size);
    // The index is not checked here; a frame that the host refuses ends in the error below.
    params.frameIndex = frame;

    if (HostCall::Invoke(HostService_DecodeDicomImage, &params) != VelmoraPluginErrorCode_Success ||
        decoded == nullptr)
    {
      HostCall::Refuse("Cannot uncompress a DICOM image", Velmora::ErrorCode_ParameterOutOfRange);
    }

    image_ = decoded;
  }

  // Two kinds of failure differ here, as in the other getters: an empty image raises error 3,
  // while a query that the host refuses returns a fallback value.
  VelmoraPluginPixelFormat VelmoraImage::GetPixelFormat() const
  {
    CheckImage();
    VelmoraPluginPixelFormat format = 0;
    return ReadPixelFormat(image_, format) ? format : UNKNOWN_PIXEL_FORMAT;
  }

  uint32_t VelmoraImage::GetWidth() const
  {
    CheckImage();
    uint32_t value = 0;
    return ReadUint32(image_, HostService_GetImageWidth, value) ? value : 0;
  }

  uint32_t VelmoraImage::GetHeight() const
  {
    CheckImage();
    uint32_t value = 0;
    return ReadUint32(image_, HostService_GetImageHeight, value) ? value : 0;
  }

  // A result of 0 can mean that the host refused the query, so code that needs certainty goes
  // through ReadPixels.
  uint32_t VelmoraImage::GetPitch() const
  {
    CheckImage();
    uint32_t value = 0;
    return ReadUint32(image_, HostService_GetImagePitch, value) ? value : 0;
  }

  // The pointer refers to the image's own pixels and is null when the host refuses the query; it
  // must not be used after Clear, a new decoding or destruction.
  void* VelmoraImage::GetBuffer() const
  {
    CheckImage();
    void* buffer = nullptr;
    return ReadBuffer(image_, buffer) ? buffer : nullptr;
  }

  // Unlike the getters, this is all or nothing: the first query that the host refuses stops the
  // chain and raises error 1, so callers never work with a partly filled record.
  void VelmoraImage::ReadPixels(Pixels& pixels) const
  {
    CheckImage();

    // A fallback value here would hand the host a null buffer with a size.
    std::memset(&pixels, 0, sizeof(pixels));
    if (!ReadBuffer(image_, pixels.buffer) ||
        !ReadUint32(image_, HostService_GetImagePitch, pixels.pitch) ||
        !ReadUint32(image_, HostService_GetImageHeight, pixels.height) ||
        !ReadUint32(image_, HostService_GetImageWidth, pixels.width) ||
        !ReadPixelFormat(image_, pixels.format))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }
  }

  // The target changes only in the final swap. If reading the pixels, the host's compression or
  // Assign fails, it still holds its earlier block.
  void VelmoraImage::Compress(MemoryBuffer& target, HostImageFormat format, uint8_t quality) const
  {
    Pixels pixels;
    ReadPixels(pixels);

    MemoryBuffer compressed;
    VelmoraPluginMemoryBuffer block;
    block.data = nullptr;
    block.size = 0;

    CompressImageParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &block;
    params.imageFormat = format;
    params.pixelFormat = pixels.format;
    params.width = pixels.width;
    params.height = pixels.height;
    params.pitch = pixels.pitch;
    params.buffer = pixels.buffer;
    params.quality = quality;

    // The host filled nothing on a refusal.
    HostCall::Check(HostCall::Invoke(HostService_CompressImage, &params));

    // Assign takes ownership of the host's block and raises error 4 for null data with a non-zero
    // size. After the swap the local buffer holds the target's old block and releases it on
    // return.
    compressed.Assign(block);
    target.Swap(compressed);
  }

  void VelmoraImage::CompressPngImage(MemoryBuffer& target) const
  {
    // The quality is a setting of the JPEG calls only, so PNG passes 0.
    Compress(target, HostImageFormat_Png, 0);
  }

  void VelmoraImage::CompressJpegImage(MemoryBuffer& target, uint8_t quality) const
  {
    Compress(target, HostImageFormat_Jpeg, quality);
  }

  // The host encodes and sends the image itself, so no compressed block comes back to be released.
  // An empty image or a refused pixel query raises before anything is answered.
  void VelmoraImage::Answer(_VelmoraPluginRestOutput_t* output, HostImageFormat format, uint8_t quality) const
  {
    Pixels pixels;
    ReadPixels(pixels);

    AnswerImageParams params;
    std::memset(&params, 0, sizeof(params));
    params.output = output;
    params.imageFormat = format;
    params.pixelFormat = pixels.format;
    params.width = pixels.width;
    params.height = pixels.height;
    params.pitch = pixels.pitch;
    params.buffer = pixels.buffer;
    params.quality = quality;

    HostCall::Invoke(HostService_AnswerImage, &params);  // result ignored
  }

  void VelmoraImage::AnswerPngImage(_VelmoraPluginRestOutput_t* output) const
  {
    Answer(output, HostImageFormat_Png, 0);
  }

  void VelmoraImage::AnswerJpegImage(_VelmoraPluginRestOutput_t* output, uint8_t quality) const
  {
    Answer(output, HostImageFormat_Jpeg, quality);
  }

  // The handle is lent: this object still owns it and will free it.
  const _VelmoraPluginImage_t* VelmoraImage::GetObject() const
  {
    CheckImage();
    return image_;
  }

  // Ownership passes to the caller, who must have the host free the image. The object is then
  // empty, so its destructor does nothing and a second Release raises error 3.
  _VelmoraPluginImage_t* VelmoraImage::Release()
  {
    CheckImage();
    _VelmoraPluginImage_t* image = image_;
    image_ = nullptr;
    return image;
  }
}
