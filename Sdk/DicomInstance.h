// A DICOM instance that the host parsed: its attributes, frames, JSON forms,
// serialisation and transcoding.
//
// An instance built from a host handle borrows it and never releases it; one
// built from bytes, or returned by Transcode, owns its handle and releases it
// once (HostService_FreeDicomInstance) when destroyed. Not copyable; one
// caller at a time. Failures are VelmoraException without details.
#pragma once

#include "Sdk/ImageRecords.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace VelmoraPlugins
{
  class VelmoraImage;

  class DicomInstance
  {
  public:
    // Borrows the handle.
    explicit DicomInstance(const _VelmoraPluginDicomInstance_t* instance);

    // Error 35 when the host cannot parse the bytes.
    DicomInstance(const void* buffer, size_t size);

    DicomInstance(const DicomInstance&) = delete;
    DicomInstance& operator=(const DicomInstance&) = delete;

    ~DicomInstance();

    // Error 1 on a refusal or without a text.
    std::string GetRemoteAet() const;

    // "" on a refusal.
    std::string GetTransferSyntaxUid() const;

    // Error 1 on a refusal or an answer other than 0 and 1.
    bool HasPixelData() const;

    // The host's result is raised.
    void GetRawFrame(std::string& target, uint32_t frameIndex) const;

    // Error 1 on a refusal; the caller owns the new image.
    VelmoraImage* GetDecodedFrame(uint32_t frameIndex) const;

    // The host's result is raised.
    void Serialize(std::string& target) const;

    // Error -1 after "Cannot convert an empty memory buffer to JSON" when the
    // host gives no text (refusals included), 15 after "Cannot convert some
    // memory buffer to JSON" when the text does not parse.
    void GetJson(Json::Value& target) const;

    void GetSimplifiedJson(Json::Value& target) const;

    // Error 1 on a refusal; the caller owns the new instance.
    static DicomInstance* Transcode(const void* buffer, size_t size, const std::string& transferSyntax);

  private:
    DicomInstance(const _VelmoraPluginDicomInstance_t* instance, bool owned);

    void ReadJson(int32_t service, Json::Value& target) const;

    void ReadBytes(int32_t service, std::string& target, uint32_t frameIndex) const;

    bool toFree_;
    const _VelmoraPluginDicomInstance_t* instance_;
  };
}
