#include "Sdk/HttpClient.h"

#include "Sdk/HeadersWrapper.h"
#include "Sdk/HostCall.h"
#include "Sdk/MemoryBuffer.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/ChunkedBuffer.h"
#include "VelmoraFramework/Sources/Toolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <initializer_list>

namespace VelmoraPlugins
{
  namespace
  {
    // A full body, delivered as one chunk (none when empty); the text moves
    // out on the first read.
    class MemoryRequestBody : public HttpClient::IRequestBody
    {
    public:
      explicit MemoryRequestBody(const std::string& body) :
        body_(body),
        done_(body.empty())
      {
      }

      bool ReadNextChunk(std::string& chunk) override
      {
        if (done_)
        {
          return false;
        }

        // Swapping avoids a second copy of the text; it relies on the chunk arriving empty, and
        // done_ keeps body_ from being read again afterwards.
        chunk.swap(body_);
        done_ = true;
        return true;
      }

    private:
      std::string body_;
      bool done_;
    };

    // Collects a streamed answer; a later header of the same name wins.
    class MemoryAnswer : public HttpClient::IAnswer
    {
    public:
      void AddHeader(const std::string& name, const std::string& value) override
      {
        headers_[name] = value;
      }

      void AddChunk(const void* data, size_t size) override
      {
        body_.AddChunk(data, size);
      }

      std::map<std::string, std::string>& GetHeaders()
      {
        return headers_;
      }

      Velmora::ChunkedBuffer& GetBody()
      {
        return body_;
      }

    private:
      std::map<std::string, std::string> headers_;
      Velmora::ChunkedBuffer body_;
    };

    // Scans the whole map because its keys are case-sensitive while HTTP header names are not: a
    // stored "Content-Length" is lowered to "content-length" before the comparison. The name
    // searched for must already be in lower case, or it never matches.
    bool HasHeader(const std::map<std::string, std::string>& headers, const std::string& lowerCaseName)
    {
      for (const auto& header : headers)
      {
        std::string name;
        Velmora::Toolbox::ToLowerCase(name, header.first);
        if (name == lowerCaseName)
        {
          return true;
        }
      }
      return false;
    }

    // Exceptions stop here because the caller is the host, across a C interface. A
    // VelmoraException keeps its own code; anything else, such as a failed allocation, becomes the
    // general plugin error.
    VelmoraPluginErrorCode AnswerAddChunkCallback(void* answer, const void* data, uint32_t size)
    {
      try
      {
        static_cast<HttpClient::IAnswer*>(answer)->AddChunk(data, size);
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

    VelmoraPluginErrorCode AnswerAddHeaderCallback(void* answer, const char* name, const char* value)
    {
      try
      {
        // Building a std::string from a null pointer is undefined, so a null name or value is
        // passed on as empty text.
        static_cast<HttpClient::IAnswer*>(answer)->AddHeader(name == nullptr ? "" : name,
                                                             value == nullptr ? "" : value);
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
  }

  // The request body as the host reads it during a streamed call: Next reads
  // one chunk, the other callbacks look at it.
  class HttpClient::RequestBodyWrapper
  {
  public:
    explicit RequestBodyWrapper(IRequestBody& body) :
      body_(body),
      done_(false)
    {
    }

    // Turns 1 only once a Next has found the body exhausted, so it is 0 before the first Next even
    // for an empty body.
    static uint8_t IsDone(void* wrapper)
    {
      return static_cast<RequestBodyWrapper*>(wrapper)->done_ ? 1 : 0;
    }

    // The pointer refers to chunk_ itself and holds only until the following Next, which clears
    // and refills that string.
    static const void* GetChunkData(void* wrapper)
    {
      return static_cast<RequestBodyWrapper*>(wrapper)->chunk_.data();
    }

    static uint32_t GetChunkSize(void* wrapper)
    {
      // Next refuses a chunk that does not fit.
      return static_cast<uint32_t>(static_cast<RequestBodyWrapper*>(wrapper)->chunk_.size());
    }

    // Runs ReadNext and turns its exceptions into codes, including those thrown by the caller's
    // own IRequestBody.
    static VelmoraPluginErrorCode Next(void* wrapper)
    {
      try
      {
        return static_cast<RequestBodyWrapper*>(wrapper)->ReadNext();
      }
      catch (const Velmora::VelmoraException& e)
      {
        return e.GetErrorCode();
      }
      catch (...)
      {
        return Velmora::ErrorCode_InternalError;
      }
    }

  private:
    // Advances the body by one step. For the full body "abc", the first call leaves a 3-byte chunk
    // with done_ false, the second leaves no chunk with done_ true, and a third is refused as a
    // bad sequence of calls.
    VelmoraPluginErrorCode ReadNext()
    {
      if (done_)
      {
        return Velmora::ErrorCode_BadSequenceOfCalls;
      }

      // Emptied first, so that a finished body shows no chunk: a host that
      // reads the chunk after the last Next does not send it again.
      chunk_.clear();
      done_ = !body_.ReadNextChunk(chunk_);
      if (done_)
      {
        // A source may have written into the string before returning false; that text must not be
        // taken for a chunk.
        chunk_.clear();
      }

      // Called for its check alone: a chunk whose size does not fit in 32 bits throws here, and
      // Next returns the code, so the cast in GetChunkSize cannot truncate.
      HostCall::ToSize(chunk_.size());
      return VelmoraPluginErrorCode_Success;
    }

    IRequestBody& body_;
    bool done_;
    std::string chunk_;
  };

  HttpClient::HttpClient() :
    httpStatus_(0),
    method_(HostHttpMethod_Get),
    timeout_(0),
    pkcs11_(false),
    chunkedBody_(nullptr),
    chunkedTransfersAllowed_(true)
  {
  }

  void HttpClient::SetUrl(const std::string& url)
  {
    url_ = url;
  }

  void HttpClient::SetMethod(HostHttpMethod method)
  {
    method_ = method;
  }

  void HttpClient::SetTimeout(uint32_t timeout)
  {
    timeout_ = timeout;
  }

  void HttpClient::SetPkcs11(bool pkcs11)
  {
    pkcs11_ = pkcs11;
  }

  void HttpClient::SetChunkedTransfersAllowed(bool allowed)
  {
    chunkedTransfersAllowed_ = allowed;
  }

  void HttpClient::AddHeader(const std::string& name, const std::string& value)
  {
    // Names are matched exactly, so "Accept" and "accept" are kept as two separate headers.
    headers_[name] = value;
  }

  void HttpClient::AddHeaders(const std::map<std::string, std::string>& headers)
  {
    for (const auto& header : headers)
    {
      // Assignment lets the new value win over a stored one; inserting the range into the map
      // would keep the old value.
      headers_[header.first] = header.second;
    }
  }

  void HttpClient::SetCredentials(const std::string& username, const std::string& password)
  {
    username_ = username;
    password_ = password;
  }

  void HttpClient::ClearCredentials()
  {
    username_.clear();
    password_.clear();
  }

  // The three texts belong together: the request passes the key file and its password only when
  // the certificate file is not empty.
  void HttpClient::SetCertificate(const std::string& certificateFile,
                                  const std::string& certificateKeyFile,
                                  const std::string& certificateKeyPassword)
  {
    certificateFile_ = certificateFile;
    certificateKeyFile_ = certificateKeyFile;
    certificateKeyPassword_ = certificateKeyPassword;
  }

  void HttpClient::ClearCertificate()
  {
    certificateFile_.clear();
    certificateKeyFile_.clear();
    certificateKeyPassword_.clear();
  }

  void HttpClient::SetBody(const std::string& body)
  {
    // At most one kind of body is set at a time. Execute looks at chunkedBody_ first, so a pointer
    // left here would hide the new text.
    fullBody_ = body;
    chunkedBody_ = nullptr;
  }

  void HttpClient::SwapBody(std::string& body)
  {
    fullBody_.swap(body);
    chunkedBody_ = nullptr;
  }

  void HttpClient::ClearBody()
  {
    fullBody_.clear();
    chunkedBody_ = nullptr;
  }

  void HttpClient::SetBody(IRequestBody& body)
  {
    fullBody_.clear();
    chunkedBody_ = &body;
  }

  // This overload and the one returning headers and text call each other, each only in the mode it
  // does not handle itself, so the calls end after one hop as long as both test the same flag.
  void HttpClient::Execute(IAnswer& answer)
  {
    if (chunkedTransfersAllowed_)
    {
      if (chunkedBody_ != nullptr)
      {
        ExecuteWithStream(answer, *chunkedBody_);
      }
      else
      {
        // Works on a copy of fullBody_, since reading moves the text out; the client can therefore
        // send the same body again in a later request.
        MemoryRequestBody body(fullBody_);
        ExecuteWithStream(answer, body);
      }
    }
    else
    {
      std::map<std::string, std::string> answerHeaders;
      std::string answerBody;
      // The complete answer is obtained before the receiver sees anything, so a failed request
      // delivers nothing to it. In streamed mode, headers and chunks may already have arrived when
      // the failure shows.
      Execute(answerHeaders, answerBody);

      for (const auto& header : answerHeaders)
      {
        answer.AddHeader(header.first, header.second);
      }

      if (!answerBody.empty())
      {
        answer.AddChunk(answerBody.data(), answerBody.size());
      }
    }
  }

  void HttpClient::Execute(std::map<std::string, std::string>& answerHeaders, std::string& answerBody)
  {
    if (chunkedTransfersAllowed_)
    {
      MemoryAnswer answer;
      Execute(answer);
      // The caller's map and text are replaced only after the streamed call has succeeded; an
      // exception from Execute leaves both as they were.
      answerHeaders.swap(answer.GetHeaders());
      answer.GetBody().Flatten(answerBody);
    }
    else if (chunkedBody_ == nullptr)
    {
      ExecuteWithoutStream(answerHeaders, answerBody, fullBody_);
    }
    else
    {
      Velmora::ChunkedBuffer gathered;
      std::string chunk;
      // Joins the chunks in order, "ab" then "cd" giving "abcd". The source is used up by this, so
      // repeating the request needs a source that has more to give.
      while (chunkedBody_->ReadNextChunk(chunk))
      {
        gathered.AddChunk(chunk);
        // ReadNextChunk is promised an empty string; without this, a source that appends would
        // repeat the previous chunk.
        chunk.clear();
      }

      std::string body;
      gathered.Flatten(body);
      ExecuteWithoutStream(answerHeaders, answerBody, body);
    }
  }

  void HttpClient::Execute(std::map<std::string, std::string>& answerHeaders, Json::Value& answerBody)
  {
    std::string body;
    // The headers and the status are stored before the parsing, so they remain available to the
    // caller when the body turns out not to be JSON.
    Execute(answerHeaders, body);

    if (!ReadJson(answerBody, body))
    {
      HostCall::Refuse("Cannot convert HTTP answer body to JSON", Velmora::ErrorCode_BadFileFormat);
    }
  }

  void HttpClient::Execute()
  {
    // The answer is received and dropped; what remains for the caller is the status, or an
    // exception.
    std::map<std::string, std::string> answerHeaders;
    std::string answerBody;
    Execute(answerHeaders, answerBody);
  }

  void HttpClient::ExecuteWithoutStream(std::map<std::string, std::string>& answerHeaders,
                                        std::string& answerBody,
                                        const std::string& body)
  {
    // Must live until the host call returns, because the record below points to the names and
    // values it provides.
    HeadersWrapper headers(headers_);
    MemoryBuffer answerBodyBuffer;
    MemoryBuffer answerHeadersBuffer;

    // Filled by the host on success only; owned by the buffers from then on.
    VelmoraPluginMemoryBuffer bodyBlock = {nullptr, 0};
    VelmoraPluginMemoryBuffer headersBlock = {nullptr, 0};

    HttpClientCallParams params;
    // Zeroing makes the certificate pointers null unless they are set further down, which is how
    // the record expresses that there is no certificate.
    std::memset(&params, 0, sizeof(params));
    params.answerBody = &bodyBlock;
    params.answerHeaders = &headersBlock;
    params.httpStatus = &httpStatus_;
    params.method = method_;
    params.url = HostCall::ToText(url_);
    params.headersCount = headers.GetCount();
    params.headersKeys = headers.GetNames();
    params.headersValues = headers.GetValues();
    params.body = body.empty() ? nullptr : body.data();
    params.bodySize = HostCall::ToSize(body.size());
    params.username = HostCall::ToTextOrNull(username_);
    params.password = HostCall::ToTextOrNull(password_);
    params.timeout = timeout_;
    if (!certificateFile_.empty())
    {
      params.certificateFile = HostCall::ToText(certificateFile_);
      params.certificateKeyFile = HostCall::ToText(certificateKeyFile_);
      params.certificateKeyPassword = HostCall::ToText(certificateKeyPassword_);
    }
    params.pkcs11 = pkcs11_ ? 1 : 0;

    HostCall::Check(HostCall::Invoke(HostService_HttpClientCall, &params));

    // Both blocks are owned before either is refused, so that none is lost
    // (a faulty block has no data to lose).
    bool faulty = false;
    for (VelmoraPluginMemoryBuffer* block : {&bodyBlock, &headersBlock})
    {
      // Null data with size 0 is a valid empty block, but null data with size 5 claims bytes that
      // are not there. Its size is reset to 0 before the buffers take it, and the error is raised
      // only after both are owned.
      if (block->data == nullptr && block->size != 0)
      {
        block->size = 0;
        faulty = true;
      }
    }
    answerBodyBuffer.Assign(bodyBlock);
    answerHeadersBuffer.Assign(headersBlock);
    if (faulty)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_OutOfMemory);
    }

    Json::Value json;
    answerHeadersBuffer.ToJson(json);
    if (!json.isObject())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }

    // Old headers are dropped only once the answer is known to be an object. A value that is not a
    // string still throws midway, with the names before it already stored.
    answerHeaders.clear();
    for (const std::string& name : json.getMemberNames())
    {
      const Json::Value& value = json[name];
      if (!value.isString())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }
      answerHeaders[name] = value.asString();
    }

    // Stored last, so every failure above leaves the caller's body text unchanged.
    answerBodyBuffer.ToString(answerBody);
  }

  void HttpClient::ExecuteWithStream(IAnswer& answer, IRequestBody& body)
  {
    HeadersWrapper headers(headers_);

    // A body of unknown length goes chunked, unless the caller chose how it
    // is framed: both headers together would let a proxy and a server read
    // the request apart.
    if ((method_ == HostHttpMethod_Post || method_ == HostHttpMethod_Put) &&
        !HasHeader(headers_, "transfer-encoding") &&
        !HasHeader(headers_, "content-length"))
    {
      // Has to come before the count and arrays are read into the record, or the host would not be
      // given this header.
      headers.AddHeader("Transfer-Encoding", "chunked");
    }

    RequestBodyWrapper request(body);

    HttpClientCallChunkedParams params;
    std::memset(&params, 0, sizeof(params));
    // The pointer passes through void* and the callbacks cast it back to IAnswer*, so it must be
    // given as exactly that type, not as a pointer to a derived class.
    params.answer = &answer;
    params.answerAddChunk = AnswerAddChunkCallback;
    params.answerAddHeader = AnswerAddHeaderCallback;
    params.httpStatus = &httpStatus_;
    params.method = method_;
    params.url = HostCall::ToText(url_);
    params.headersCount = headers.GetCount();
    params.headersKeys = headers.GetNames();
    params.headersValues = headers.GetValues();
    params.request = &request;
    params.requestIsDone = RequestBodyWrapper::IsDone;
    params.requestChunkData = RequestBodyWrapper::GetChunkData;
    params.requestChunkSize = RequestBodyWrapper::GetChunkSize;
    params.requestNext = RequestBodyWrapper::Next;
    params.username = HostCall::ToTextOrNull(username_);
    params.password = HostCall::ToTextOrNull(password_);
    params.timeout = timeout_;
    if (!certificateFile_.empty())
    {
      params.certificateFile = HostCall::ToText(certificateFile_);
      params.certificateKeyFile = HostCall::ToText(certificateKeyFile_);
      params.certificateKeyPassword = HostCall::ToText(certificateKeyPassword_);
    }
    params.pkcs11 = pkcs11_ ? 1 : 0;

    // An exception thrown by the caller's body or answer object does not reach this point itself;
    // the callbacks have reduced it to a code for the host, and what is checked here is the host's
    // own result.
    HostCall::Check(HostCall::Invoke(HostService_HttpClientCallChunked, &params));
  }
}
