#include "Sdk/MemoryBuffer.h"

#include "Sdk/HeadersWrapper.h"
#include "Sdk/HostCall.h"
#include "Sdk/VelmoraImage.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <utility>

namespace VelmoraPlugins
{
  namespace
  {
    // A null block that claims a size is what counts as a failed allocation: {null, 16} is faulty,
    // while {null, 0} is a valid empty result.
    bool IsFaulty(const VelmoraPluginMemoryBuffer& block)
    {
      return block.data == nullptr && block.size != 0;
    }
  }

  MemoryBuffer::MemoryBuffer()
  {
    buffer_.data = nullptr;
    buffer_.size = 0;
  }

  // Copies the caller's bytes into a new host block. Because it delegates to the default
  // constructor, the object counts as built once that returns, so a throw from this body still
  // runs the destructor; buffer_ must therefore be consistent before every throw.
  MemoryBuffer::MemoryBuffer(const void* data, uint64_t size) :
    MemoryBuffer()
  {
    CreateMemoryBufferParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.size = HostCall::ToSize(size);

    if (HostCall::Invoke(HostService_CreateMemoryBuffer, &params) != VelmoraPluginErrorCode_Success)
    {
      buffer_.data = nullptr;  // nothing was allocated
      buffer_.size = 0;
      throw Velmora::VelmoraException(Velmora::ErrorCode_OutOfMemory);
    }

    // A block smaller than asked would be overrun by the copy.
    if (IsFaulty(buffer_) || buffer_.size != params.size)
    {
      // Gives back a block of the wrong size and nulls the pointer, so the destructor that follows
      // the throw does not free it a second time.
      Clear();
      throw Velmora::VelmoraException(Velmora::ErrorCode_OutOfMemory);
    }

    // An empty copy may come with null data, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (size != 0)
    {
      std::memcpy(buffer_.data, data, size);
    }
  }

  MemoryBuffer::~MemoryBuffer()
  {
    // Never throws: a block can only exist once a context was stored.
    if (buffer_.data != nullptr && HasGlobalContext())
    {
      GetGlobalContext()->freeHostMemory(buffer_.data);
    }
  }

  void MemoryBuffer::Clear()
  {
    if (buffer_.data != nullptr)
    {
      GetGlobalContext()->freeHostMemory(buffer_.data);
    }
    // Leaves a valid empty buffer, so a second Clear or the destructor finds nothing to free.
    buffer_.data = nullptr;
    buffer_.size = 0;
  }

  // Takes over the block of other and empties it, so that one owner remains. The old block is
  // freed first, even when other turns out faulty; then this buffer stays empty and other is left
  // as it was. other must not describe this buffer's own block, which would already be freed.
  void MemoryBuffer::Assign(VelmoraPluginMemoryBuffer& other)
  {
    Clear();

    if (IsFaulty(other))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_OutOfMemory);
    }

    buffer_ = other;
    other.data = nullptr;
    other.size = 0;
  }

  // Exchanges the two records only; no bytes are copied and the host is not called.
  void MemoryBuffer::Swap(MemoryBuffer& other)
  {
    std::swap(buffer_, other.buffer_);
  }

  // Hands the block to the caller, who must now return it to the host. The buffer is empty
  // afterwards and can be filled again.
  VelmoraPluginMemoryBuffer MemoryBuffer::Release()
  {
    VelmoraPluginMemoryBuffer result = buffer_;
    buffer_.data = nullptr;
    buffer_.size = 0;
    return result;
  }

  void MemoryBuffer::ToString(std::string& target) const
  {
    if (buffer_.data == nullptr || buffer_.size == 0)
    {
      target.clear();
    }
    else
    {
      // The explicit length keeps NUL bytes: a block of the three bytes A, NUL, B becomes a string
      // of length 3.
      target.assign(static_cast<const char*>(buffer_.data), buffer_.size);
    }
  }

  void MemoryBuffer::ToJson(Json::Value& target) const
  {
    if (buffer_.data == nullptr || buffer_.size == 0)
    {
      // No bytes means no document, so an empty buffer is an error here, whereas ToString accepts
      // it. Bytes that do not parse get BadFileFormat instead.
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }

    if (!ReadJson(target, buffer_.data, buffer_.size))
    {
      HostCall::Refuse("Cannot convert some memory buffer to JSON", Velmora::ErrorCode_BadFileFormat);
    }
  }

  // Judges a service that had buffer_ as its target. On failure the record is reset before Raise,
  // so that no later cleanup frees a pointer the host never allocated.
  void MemoryBuffer::Check(VelmoraPluginErrorCode result)
  {
    if (result != VelmoraPluginErrorCode_Success)
    {
      // The host filled nothing: there is nothing to release.
      buffer_.data = nullptr;
      buffer_.size = 0;
      HostCall::Raise(result);
    }

    if (IsFaulty(buffer_))
    {
      // data is already null in a faulty block; dropping the size makes the buffer properly empty
      // before the throw.
      buffer_.size = 0;
      throw Velmora::VelmoraException(Velmora::ErrorCode_OutOfMemory);
    }
  }

  // Returns false for exactly two codes, InexistentItem and UnknownResource, and leaves the buffer
  // empty. Every other code goes to Check, so true can also mean a successful answer without any
  // bytes.
  bool MemoryBuffer::CheckHttp(VelmoraPluginErrorCode result)
  {
    if (result == Velmora::ErrorCode_InexistentItem ||
        result == Velmora::ErrorCode_UnknownResource)
    {
      buffer_.data = nullptr;
      buffer_.size = 0;
      return false;
    }

    Check(result);
    return true;
  }

  bool MemoryBuffer::RestApiGet(const std::string& uri, bool applyPlugins)
  {
    Clear();

    TextToBufferParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.text = HostCall::ToText(uri);

    return CheckHttp(HostCall::Invoke(applyPlugins ? HostService_RestApiGetWithPlugins : HostService_RestApiGet,
                                      &params));
  }

  bool MemoryBuffer::RestApiGet(const std::string& uri,
                                const std::map<std::string, std::string>& httpHeaders,
                                bool applyPlugins)
  {
    Clear();

    // Must stay alive until Invoke returns, because the record only points to its name and value
    // arrays.
    HeadersWrapper headers(httpHeaders);

    RestApiGetWithHeadersParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.uri = HostCall::ToText(uri);
    params.headerCount = headers.GetCount();
    params.headerNames = headers.GetNames();
    params.headerValues = headers.GetValues();
    // Here the choice is a field of the record; the overload without headers makes it by calling a
    // different service.
    params.applyPlugins = applyPlugins ? 1 : 0;

    return CheckHttp(HostCall::Invoke(HostService_RestApiGetWithHeaders, &params));
  }

  // Common part of POST and PUT, which differ only in the service number. body must not point into
  // this buffer, since Clear frees the old block before the host reads it.
  bool MemoryBuffer::RestApiWrite(int32_t service, const std::string& uri, const void* body, size_t bodySize)
  {
    Clear();

    RestApiWriteParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.uri = HostCall::ToText(uri);
    params.body = body;
    params.bodySize = HostCall::ToSize(bodySize);

    return CheckHttp(HostCall::Invoke(service, &params));
  }

  bool MemoryBuffer::RestApiPost(const std::string& uri, const void* body, size_t bodySize, bool applyPlugins)
  {
    return RestApiWrite(applyPlugins ? HostService_RestApiPostWithPlugins : HostService_RestApiPost,
                        uri, body, bodySize);
  }

  bool MemoryBuffer::RestApiPost(const std::string& uri, const Json::Value& body, bool applyPlugins)
  {
    std::string text;
    WriteFastJson(text, body);
    // text outlives the call, so the raw pointer stays valid. Passing a pointer and a size selects
    // the other overload, not this one again.
    return RestApiPost(uri, text.empty() ? nullptr : text.data(), text.size(), applyPlugins);
  }

  bool MemoryBuffer::RestApiPut(const std::string& uri, const void* body, size_t bodySize, bool applyPlugins)
  {
    return RestApiWrite(applyPlugins ? HostService_RestApiPutWithPlugins : HostService_RestApiPut,
                        uri, body, bodySize);
  }

  bool MemoryBuffer::RestApiPut(const std::string& uri, const Json::Value& body, bool applyPlugins)
  {
    std::string text;
    WriteFastJson(text, body);
    return RestApiPut(uri, text.empty() ? nullptr : text.data(), text.size(), applyPlugins);
  }

  bool MemoryBuffer::HttpCall(HostHttpMethod method,
                              const std::string& url,
                              const std::string* body,
                              const std::string& username,
                              const std::string& password)
  {
    Clear();

    SimpleHttpCallParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.method = method;
    params.url = HostCall::ToText(url);
    params.username = HostCall::ToTextOrNull(username);
    params.password = HostCall::ToTextOrNull(password);

    // Without a body, as for GET, both fields keep the zeros from memset. POST and PUT always pass
    // a string, so an empty one gives a size of 0 with a pointer that is not null.
    if (body != nullptr)
    {
      params.body = body->data();
      params.bodySize = HostCall::ToSize(body->size());
    }

    return CheckHttp(HostCall::Invoke(HostService_SimpleHttpCall, &params));
  }

  bool MemoryBuffer::HttpGet(const std::string& url, const std::string& username, const std::string& password)
  {
    return HttpCall(HostHttpMethod_Get, url, nullptr, username, password);
  }

  bool MemoryBuffer::HttpPost(const std::string& url,
                              const std::string& body,
                              const std::string& username,
                              const std::string& password)
  {
    return HttpCall(HostHttpMethod_Post, url, &body, username, password);
  }

  bool MemoryBuffer::HttpPut(const std::string& url,
                             const std::string& body,
                             const std::string& username,
                             const std::string& password)
  {
    return HttpCall(HostHttpMethod_Put, url, &body, username, password);
  }

  // The other two overloads end here. pixelData is null when only tags are given. json has to live
  // until Invoke returns, as the record points into it.
  void MemoryBuffer::CreateDicom(const Json::Value& tags,
                                 const _VelmoraPluginImage_t* pixelData,
                                 VelmoraPluginCreateDicomFlags flags)
  {
    Clear();

    std::string json;
    WriteFastJson(json, tags);

    CreateDicomParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.json = json.c_str();  // the writer escapes every NUL
    params.pixelData = pixelData;
    params.flags = flags;

    Check(HostCall::Invoke(HostService_CreateDicom, &params));
  }

  void MemoryBuffer::CreateDicom(const Json::Value& tags, VelmoraPluginCreateDicomFlags flags)
  {
    CreateDicom(tags, nullptr, flags);
  }

  void MemoryBuffer::CreateDicom(const Json::Value& tags,
                                 const VelmoraImage& pixelData,
                                 VelmoraPluginCreateDicomFlags flags)
  {
    CreateDicom(tags, pixelData.GetObjectOrNull(), flags);
  }

  void MemoryBuffer::ReadFile(const std::string& path)
  {
    Clear();

    TextToBufferParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.text = HostCall::ToText(path);

    // Check and not CheckHttp: a file that cannot be read is an error and never a false result.
    Check(HostCall::Invoke(HostService_ReadFile, &params));
  }

  void MemoryBuffer::GetDicomQuery(const _VelmoraPluginWorklistQuery_t* query)
  {
    Clear();

    // The record has other fields that this service does not need; memset leaves them zero.
    WorklistParams params;
    std::memset(&params, 0, sizeof(params));
    params.query = query;
    params.target = &buffer_;

    Check(HostCall::Invoke(HostService_WorklistGetDicomQuery, &params));
  }

  void MemoryBuffer::GetDicomInstance(const std::string& instanceId)
  {
    Clear();

    TextToBufferParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &buffer_;
    params.text = HostCall::ToText(instanceId);

    Check(HostCall::Invoke(HostService_GetDicomInstance, &params));
  }

  // Only reads the block, so the buffer can be converted again with other settings. The host
  // returns its text through a separate pointer, which json then takes over.
  void MemoryBuffer::DicomToJson(Json::Value& target,
                                 VelmoraPluginDicomToJsonFormat format,
                                 VelmoraPluginDicomToJsonFlags flags,
                                 uint32_t maxStringLength) const
  {
    char* text = nullptr;

    DicomToJsonParams params;
    std::memset(&params, 0, sizeof(params));
    params.result = &text;
    // An empty buffer is always sent as null with size 0, even if it holds a non-null pointer.
    params.dicom = (buffer_.size == 0 ? nullptr : buffer_.data);
    params.dicomSize = buffer_.size;
    params.format = format;
    params.flags = flags;
    params.maxStringLength = maxStringLength;

    VelmoraString json;
    // A failure code is not raised here: json then stays without text, and its ToJson is still
    // called and decides the outcome.
    if (HostCall::Invoke(HostService_DicomToJson, &params) == VelmoraPluginErrorCode_Success)
    {
      json.Assign(text);
    }

    json.ToJson(target);
  }
}
