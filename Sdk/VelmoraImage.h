// A decoded image of the host (pixel format, size, pitch, pixels): decoded
// from PNG, JPEG or DICOM, created, or encoded back to PNG or JPEG.
//
// Owns its host handle, or none; the handle is released through
// HostService_FreeImage by Clear, by a new decoding and by the destructor,
// and handed over by Release. Not copyable; one caller at a time.
//
// Every operation that reads the image raises error 3 after "Trying to access
// a NULL image" when none is held. Other failures are VelmoraException without
// details, after the message named below.
#pragma once

#include "Sdk/ImageRecords.h"

#include <cstddef>
#include <cstdint>

namespace VelmoraPlugins
{
  class MemoryBuffer;

  class VelmoraImage
  {
  public:
    VelmoraImage();

    // Owns the handle.
    explicit VelmoraImage(_VelmoraPluginImage_t* image);

    // "Cannot create an image", error -1.
    VelmoraImage(VelmoraPluginPixelFormat format, uint32_t width, uint32_t height);

    // An image over the caller's pixels, which must outlive it; "Cannot
    // create an image accessor", error -1.
    VelmoraImage(VelmoraPluginPixelFormat format, uint32_t width, uint32_t height, uint32_t pitch, void* buffer);

    VelmoraImage(const VelmoraImage&) = delete;
    VelmoraImage& operator=(const VelmoraImage&) = delete;

    // Releases the held image, as Clear does; never throws.
    ~VelmoraImage();

    // Each decoding first releases the held image, so a failure leaves the
    // object empty: error 3 after "Cannot uncompress a PNG image", "... a
    // JPEG image" or "... a DICOM image".
    void UncompressPngImage(const void* data, size_t size);

    void UncompressJpegImage(const void* data, size_t size);

    void DecodeDicomImage(const void* data, size_t size, uint32_t frame);

    // On a host refusal the getters give 6, 0, 0, 0 and null.
    VelmoraPluginPixelFormat GetPixelFormat() const;

    uint32_t GetWidth() const;

    uint32_t GetHeight() const;

    uint32_t GetPitch() const;

    void* GetBuffer() const;

    // The encoded image replaces the target's block. A refused compression
    // raises the host's code, and a getter that the host refuses raises 1
    // before the compression is asked for.
    void CompressPngImage(MemoryBuffer& target) const;

    void CompressJpegImage(MemoryBuffer& target, uint8_t quality) const;

    // A REST answer encoded by the host; its result is ignored. A refused
    // getter raises 1 before the answer is sent.
    void AnswerPngImage(_VelmoraPluginRestOutput_t* output) const;

    void AnswerJpegImage(_VelmoraPluginRestOutput_t* output, uint8_t quality) const;

    // The handle, still owned by this object.
    const _VelmoraPluginImage_t* GetObject() const;

    // The handle, null for an empty image; never raises.
    const _VelmoraPluginImage_t* GetObjectOrNull() const noexcept
    {
      return image_;
    }

    // The caller owns the returned handle; the object is left empty.
    _VelmoraPluginImage_t* Release();

    void Clear();

  private:
    struct Pixels;

    void CheckImage() const;

    void Uncompress(const void* data, size_t size, HostImageFormat format, const char* failure);

    // Every getter, each refusal being error 1.
    void ReadPixels(Pixels& pixels) const;

    void Compress(MemoryBuffer& target, HostImageFormat format, uint8_t quality) const;

    void Answer(_VelmoraPluginRestOutput_t* output, HostImageFormat format, uint8_t quality) const;

    _VelmoraPluginImage_t* image_;
  };
}
