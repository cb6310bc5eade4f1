// Owner of one block of bytes that the host allocated, and the host services
// that fill such a block: the host's own REST API, plain HTTP requests sent by
// the host, DICOM creation, file reading, stored instances and worklist
// queries.
//
// The block is released exactly once through freeHostMemory, when the buffer
// is cleared, refilled, assigned or destroyed. Every filling operation first
// releases the block held so far, so a failed call leaves the buffer empty.
// Not copyable; ownership moves only by Swap, Assign and Release. One caller
// at a time.
//
// Failures are VelmoraException with the host's code, without details; every
// operation fails with 6 before calling the host when no context was stored.
// Texts that reach the host (URIs, URLs, paths, credentials) are refused with
// 3 when they hold a NUL; sizes of 2^32 bytes or more with 4. A block that
// the host reports with null data and a non-zero size is error 4.
#pragma once

#include "Sdk/HostServiceRecords.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace VelmoraPlugins
{
  class VelmoraImage;

  class MemoryBuffer
  {
  public:
    MemoryBuffer();

    // A host block (HostService_CreateMemoryBuffer) holding a copy of the
    // bytes; error 4 for a size of 2^32 or more or when the host refuses.
    MemoryBuffer(const void* data, uint64_t size);

    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    ~MemoryBuffer();

    void Clear();

    // Clears, then owns the given block and empties the record. Error 4 for a
    // record with null data and a non-zero size (the buffer is left empty).
    void Assign(VelmoraPluginMemoryBuffer& other);

    void Swap(MemoryBuffer& other);

    // The caller owns the returned block; the buffer is left empty.
    VelmoraPluginMemoryBuffer Release();

    // Null for an empty block.
    const void* GetData() const
    {
      return buffer_.data;
    }

    uint32_t GetSize() const
    {
      return buffer_.size;
    }

    // "" for an empty block.
    void ToString(std::string& target) const;

    // Error -1 (no message) for an empty block, 15 after "Cannot convert some
    // memory buffer to JSON" for bytes that do not parse.
    void ToJson(Json::Value& target) const;

    // The REST and HTTP calls give false, with an empty buffer, when the host
    // answers 7 (inexistent item) or 17 (unknown resource); any other failure
    // is raised. "applyPlugins" lets the other plug-ins' handlers serve the
    // call.
    bool RestApiGet(const std::string& uri, bool applyPlugins);

    // The headers go in the order of the map; error 3 for a name or value
    // with a NUL, CR or LF.
    bool RestApiGet(const std::string& uri,
                    const std::map<std::string, std::string>& httpHeaders,
                    bool applyPlugins);

    bool RestApiPost(const std::string& uri, const void* body, size_t bodySize, bool applyPlugins);

    // The body is sent as its compact JSON text.
    bool RestApiPost(const std::string& uri, const Json::Value& body, bool applyPlugins);

    bool RestApiPut(const std::string& uri, const void* body, size_t bodySize, bool applyPlugins);

    bool RestApiPut(const std::string& uri, const Json::Value& body, bool applyPlugins);

    // An empty username or password is sent as null.
    bool HttpGet(const std::string& url, const std::string& username, const std::string& password);

    bool HttpPost(const std::string& url,
                  const std::string& body,
                  const std::string& username,
                  const std::string& password);

    bool HttpPut(const std::string& url,
                 const std::string& body,
                 const std::string& username,
                 const std::string& password);

    // The following raise every failure.
    void CreateDicom(const Json::Value& tags, VelmoraPluginCreateDicomFlags flags);

    // The image's handle goes to the host; an empty image sends none, as the
    // form without pixel data does.
    void CreateDicom(const Json::Value& tags, const VelmoraImage& pixelData, VelmoraPluginCreateDicomFlags flags);

    void ReadFile(const std::string& path);

    void GetDicomQuery(const _VelmoraPluginWorklistQuery_t* query);

    void GetDicomInstance(const std::string& instanceId);

    // The JSON form of this buffer's DICOM bytes; the buffer is unchanged.
    // Error -1 when the host gives no text, 15 when the text does not parse
    // (each after its message).
    void DicomToJson(Json::Value& target,
                     VelmoraPluginDicomToJsonFormat format,
                     VelmoraPluginDicomToJsonFlags flags,
                     uint32_t maxStringLength) const;

  private:
    // The host filled buffer_ (result 0) or nothing (any other result).
    void Check(VelmoraPluginErrorCode result);

    bool CheckHttp(VelmoraPluginErrorCode result);

    void CreateDicom(const Json::Value& tags,
                     const _VelmoraPluginImage_t* pixelData,
                     VelmoraPluginCreateDicomFlags flags);

    bool RestApiWrite(int32_t service, const std::string& uri, const void* body, size_t bodySize);

    // "body" null for a request without one.
    bool HttpCall(HostHttpMethod method,
                  const std::string& url,
                  const std::string* body,
                  const std::string& username,
                  const std::string& password);

    VelmoraPluginMemoryBuffer buffer_;
  };
}
