// An HTTP request sent by the host's own HTTP client: method, URL, headers,
// credentials, client certificate and a body given whole or in chunks,
// executed in one piece or streamed in both directions through host
// callbacks.
//
// The client keeps its settings across requests; each request overwrites the
// stored status. Not copyable; one caller at a time. The host may call the
// streaming callbacks from its own thread during a request; they touch only
// that request's body and answer objects, and no exception crosses them.
//
// Failures are VelmoraException without details: the host's refusal of a
// request with its code; error 3 for a URL, credential or certificate text
// with a NUL and for a header name or value with a NUL, CR or LF (before the
// host is called); error 4 for a body of 2^32 bytes or more. Passwords are
// never logged nor put into an exception.
#pragma once

#include "Sdk/HttpClientRecords.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>

namespace VelmoraPlugins
{
  class HttpClient
  {
  public:
    // A request body read chunk by chunk, from its current position (it is not
    // rewound between requests).
    class IRequestBody
    {
    public:
      virtual ~IRequestBody()
      {
      }

      // The next chunk into "chunk" (given empty) and true, or false once the
      // body is exhausted.
      virtual bool ReadNextChunk(std::string& chunk) = 0;
    };

    // Receives a streamed answer: every header, then the body's chunks.
    class IAnswer
    {
    public:
      virtual ~IAnswer()
      {
      }

      virtual void AddHeader(const std::string& name, const std::string& value) = 0;

      virtual void AddChunk(const void* data, size_t size) = 0;
    };

    HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetUrl(const std::string& url);

    // HostHttpMethod_Get at construction.
    void SetMethod(HostHttpMethod method);

    // Passed to the host as it is; 0 at construction.
    void SetTimeout(uint32_t timeout);

    void SetPkcs11(bool pkcs11);

    // Allowed at construction: the request is streamed through the host's
    // callbacks. When not allowed, a chunked body is gathered first and the
    // request is sent in one piece.
    void SetChunkedTransfersAllowed(bool allowed);

    // Replaces a header of the same name.
    void AddHeader(const std::string& name, const std::string& value);

    void AddHeaders(const std::map<std::string, std::string>& headers);

    void SetCredentials(const std::string& username, const std::string& password);

    // Empties the username and the password.
    void ClearCredentials();

    void SetCertificate(const std::string& certificateFile,
                        const std::string& certificateKeyFile,
                        const std::string& certificateKeyPassword);

    void ClearCertificate();

    // A full body; forgets a chunked body.
    void SetBody(const std::string& body);

    // Exchanges the full body with "body"; forgets a chunked body.
    void SwapBody(std::string& body);

    void ClearBody();

    // A chunked body, not owned: it must outlive the requests. Empties the
    // full body.
    void SetBody(IRequestBody& body);

    // The status of the last request, 0 before the first one.
    uint16_t GetHttpStatus() const
    {
      return httpStatus_;
    }

    void Execute(IAnswer& answer);

    void Execute(std::map<std::string, std::string>& answerHeaders, std::string& answerBody);

    // Error 15 after "Cannot convert HTTP answer body to JSON" when the body
    // does not parse.
    void Execute(std::map<std::string, std::string>& answerHeaders, Json::Value& answerBody);

    void Execute();

  private:
    class RequestBodyWrapper;

    // The answer headers must be a JSON object of strings, else error -1 (the
    // answer body is then not stored).
    void ExecuteWithoutStream(std::map<std::string, std::string>& answerHeaders,
                              std::string& answerBody,
                              const std::string& body);

    void ExecuteWithStream(IAnswer& answer, IRequestBody& body);

    uint16_t httpStatus_;
    HostHttpMethod method_;
    std::string url_;
    std::map<std::string, std::string> headers_;
    std::string username_;
    std::string password_;
    uint32_t timeout_;
    std::string certificateFile_;
    std::string certificateKeyFile_;
    std::string certificateKeyPassword_;
    bool pkcs11_;
    std::string fullBody_;
    IRequestBody* chunkedBody_;
    bool chunkedTransfersAllowed_;
  };
}
