/* Records of the host's HTTP client (HostService_HttpClientCall, in one
 * piece, and HostService_HttpClientCallChunked, streamed through callbacks)
 * and of the host's list of peers. Conventions as in HostServiceRecords.h.
 */
#pragma once

#include "Sdk/HostServiceRecords.h"

#ifdef __cplusplus
extern "C"
{
#endif

  /* HttpClientCall. The host fills both buffers (the answer headers as a
   * JSON object of strings) and writes the HTTP status. The three
   * certificate texts are all null when no certificate file is set. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* answerBody;
    VelmoraPluginMemoryBuffer* answerHeaders;
    uint16_t* httpStatus;
    int32_t method;                     /* HostHttpMethod */
    const char* url;
    uint32_t headersCount;
    const char* const* headersKeys;     /* null when there is no header */
    const char* const* headersValues;   /* null when there is no header */
    const void* body;                   /* null when empty */
    uint32_t bodySize;
    const char* username;               /* null when empty */
    const char* password;               /* null when empty */
    uint32_t timeout;
    const char* certificateFile;
    const char* certificateKeyFile;
    const char* certificateKeyPassword;
    uint8_t pkcs11;
  } HttpClientCallParams;

  VELMORA_SDK_CHECK_SIZE(HttpClientCallParams, 136);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, answerBody, 0);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, answerHeaders, 8);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, httpStatus, 16);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, method, 24);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, url, 32);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, headersCount, 40);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, headersKeys, 48);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, headersValues, 56);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, body, 64);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, bodySize, 72);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, username, 80);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, password, 88);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, timeout, 96);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, certificateFile, 104);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, certificateKeyFile, 112);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, certificateKeyPassword, 120);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallParams, pkcs11, 128);

  /* Callbacks that the host calls during HttpClientCallChunked, from the
   * calling thread or one of its own. "answer" and "request" are the objects
   * given in the record. The error-code ones return 0 on success; none of
   * them may let an exception out. */
  typedef VelmoraPluginErrorCode (*HttpClientAnswerAddChunk)(void* answer, const void* data, uint32_t size);
  typedef VelmoraPluginErrorCode (*HttpClientAnswerAddHeader)(void* answer, const char* name, const char* value);
  typedef uint8_t (*HttpClientRequestIsDone)(void* request);
  typedef const void* (*HttpClientRequestGetChunkData)(void* request);
  typedef uint32_t (*HttpClientRequestGetChunkSize)(void* request);
  typedef VelmoraPluginErrorCode (*HttpClientRequestNext)(void* request);

  typedef struct
  {
    void* answer;
    HttpClientAnswerAddChunk answerAddChunk;
    HttpClientAnswerAddHeader answerAddHeader;
    uint16_t* httpStatus;
    int32_t method;                     /* HostHttpMethod */
    const char* url;
    uint32_t headersCount;
    const char* const* headersKeys;
    const char* const* headersValues;
    void* request;
    HttpClientRequestIsDone requestIsDone;
    HttpClientRequestGetChunkData requestChunkData;
    HttpClientRequestGetChunkSize requestChunkSize;
    HttpClientRequestNext requestNext;
    const char* username;
    const char* password;
    uint32_t timeout;
    const char* certificateFile;
    const char* certificateKeyFile;
    const char* certificateKeyPassword;
    uint8_t pkcs11;
  } HttpClientCallChunkedParams;

  VELMORA_SDK_CHECK_SIZE(HttpClientCallChunkedParams, 168);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, answer, 0);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, answerAddChunk, 8);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, answerAddHeader, 16);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, httpStatus, 24);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, method, 32);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, url, 40);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, headersCount, 48);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, headersKeys, 56);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, headersValues, 64);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, request, 72);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, requestIsDone, 80);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, requestChunkData, 88);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, requestChunkSize, 96);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, requestNext, 104);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, username, 112);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, password, 120);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, timeout, 128);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, certificateFile, 136);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, certificateKeyFile, 144);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, certificateKeyPassword, 152);
  VELMORA_SDK_CHECK_OFFSET(HttpClientCallChunkedParams, pkcs11, 160);

  /* GetPeers: the list is released with FreePeers. */
  typedef struct
  {
    _VelmoraPluginPeers_t** peers;
  } GetPeersParams;

  VELMORA_SDK_CHECK_SIZE(GetPeersParams, 8);
  VELMORA_SDK_CHECK_OFFSET(GetPeersParams, peers, 0);

  typedef struct
  {
    uint32_t* target;
    const _VelmoraPluginPeers_t* peers;
  } GetPeersCountParams;

  VELMORA_SDK_CHECK_SIZE(GetPeersCountParams, 16);
  VELMORA_SDK_CHECK_OFFSET(GetPeersCountParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(GetPeersCountParams, peers, 8);

  /* GetPeerName, GetPeerUrl (userProperty null) and GetPeerUserProperty:
   * *target stays the host's. */
  typedef struct
  {
    const char** target;
    const _VelmoraPluginPeers_t* peers;
    uint32_t peerIndex;
    const char* userProperty;
  } PeerPropertyParams;

  VELMORA_SDK_CHECK_SIZE(PeerPropertyParams, 32);
  VELMORA_SDK_CHECK_OFFSET(PeerPropertyParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(PeerPropertyParams, peers, 8);
  VELMORA_SDK_CHECK_OFFSET(PeerPropertyParams, peerIndex, 16);
  VELMORA_SDK_CHECK_OFFSET(PeerPropertyParams, userProperty, 24);

  /* CallPeerApi: a REST request to one peer; the host fills the answer and
   * writes the HTTP status. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* answerBody;
    const void* unused8;
    uint16_t* httpStatus;
    const _VelmoraPluginPeers_t* peers;
    uint32_t peerIndex;
    int32_t method;                     /* HostHttpMethod */
    const char* uri;
    const void* unused48;
    const void* unused56;
    const void* unused64;
    const void* body;                   /* null when empty */
    uint32_t bodySize;
    uint32_t timeout;
  } CallPeerApiParams;

  VELMORA_SDK_CHECK_SIZE(CallPeerApiParams, 88);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, answerBody, 0);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, unused8, 8);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, httpStatus, 16);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, peers, 24);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, peerIndex, 32);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, method, 36);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, uri, 40);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, unused48, 48);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, unused56, 56);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, unused64, 64);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, body, 72);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, bodySize, 80);
  VELMORA_SDK_CHECK_OFFSET(CallPeerApiParams, timeout, 84);

#ifdef __cplusplus
}
#endif
