/* The host services of the wrapper families: their codes, the host's opaque
 * handles, the host's memory-block record and the records of the REST, HTTP,
 * file and DICOM services that fill such a block.
 *
 * Plain C declarations, usable from C and C++, laid out as the host reads
 * them (little-endian, natural alignment) and checked field by field. Every
 * record is zero-filled by the caller before the fields are set: the slots
 * marked "unused" are the host's and must stay null.
 *
 * Texts in a record are borrowed for one callService call. A block that the
 * host allocates into a VelmoraPluginMemoryBuffer (and a text that a service
 * says is "to free") belongs to the caller, who releases it once with
 * freeHostMemory; a text that "stays the host's" is never released.
 *
 * The records of the HTTP client and the peers, of the images and DICOM
 * instances, and of the jobs and metrics are in HttpClientRecords.h,
 * ImageRecords.h and JobRecords.h; all their codes are here.
 */
#pragma once

#include "Sdk/PluginContext.h"

#ifdef __cplusplus
extern "C"
{
#endif

  /* Service codes of the wrapper families (beside the HostService codes of
   * the plug-in's own road). Each comment names the record. */
  typedef enum
  {
    HostService_ReadFile = 15,                      /* TextToBufferParams (path) */
    HostService_SimpleHttpCall = 18,                /* SimpleHttpCallParams */
    HostService_DicomToJson = 21,                   /* DicomToJsonParams */
    HostService_CreateDicom = 23,                   /* CreateDicomParams */
    HostService_HttpClientCall = 27,                /* HttpClientCallParams */
    HostService_AutodetectMimeType = 30,            /* AutodetectMimeTypeParams */
    HostService_SetMetricsValue = 31,               /* SetMetricsValueParams */
    HostService_HttpClientCallChunked = 34,         /* HttpClientCallChunkedParams */
    HostService_CreateMemoryBuffer = 38,            /* CreateMemoryBufferParams */

    HostService_AnswerBuffer = 2000,                /* AnswerBufferParams */
    HostService_AnswerHttpStatus = 2003,            /* AnswerHttpStatusParams */
    HostService_AnswerMethodNotAllowed = 2005,      /* AnswerMethodNotAllowedParams */
    HostService_AnswerImage = 2011,                 /* AnswerImageParams */

    HostService_GetDicomInstance = 3000,            /* TextToBufferParams (instance identifier) */
    HostService_RestApiGet = 3001,                  /* TextToBufferParams (URI) */
    HostService_RestApiPost = 3002,                 /* RestApiWriteParams */
    HostService_RestApiDelete = 3003,               /* the URI text itself */
    HostService_RestApiPut = 3004,                  /* RestApiWriteParams */
    HostService_RestApiGetWithPlugins = 3010,       /* TextToBufferParams (URI) */
    HostService_RestApiPostWithPlugins = 3011,      /* RestApiWriteParams */
    HostService_RestApiDeleteWithPlugins = 3012,    /* the URI text itself */
    HostService_RestApiPutWithPlugins = 3013,       /* RestApiWriteParams */
    HostService_RestApiGetWithHeaders = 3015,       /* RestApiGetWithHeadersParams */

    HostService_GetInstanceRemoteAet = 4000,        /* DicomInstanceAccessParams */
    HostService_GetInstanceJson = 4003,             /* DicomInstanceAccessParams */
    HostService_GetInstanceSimplifiedJson = 4004,   /* DicomInstanceAccessParams */
    HostService_GetInstanceTransferSyntaxUid = 4008,/* DicomInstanceAccessParams */
    HostService_HasInstancePixelData = 4009,        /* DicomInstanceAccessParams */
    HostService_CreateDicomInstance = 4010,         /* CreateDicomInstanceParams */
    HostService_FreeDicomInstance = 4011,           /* HostObjectParams */
    HostService_GetInstanceRawFrame = 4013,         /* DicomInstanceAccessParams */
    HostService_GetInstanceDecodedFrame = 4014,     /* DicomInstanceAccessParams */
    HostService_TranscodeDicomInstance = 4015,      /* TranscodeDicomInstanceParams */
    HostService_SerializeDicomInstance = 4016,      /* DicomInstanceAccessParams */

    HostService_GetImagePixelFormat = 6000,         /* ImageAccessParams */
    HostService_GetImageWidth = 6001,               /* ImageAccessParams */
    HostService_GetImageHeight = 6002,              /* ImageAccessParams */
    HostService_GetImagePitch = 6003,               /* ImageAccessParams */
    HostService_GetImageBuffer = 6004,              /* ImageAccessParams */
    HostService_UncompressImage = 6005,             /* UncompressImageParams */
    HostService_FreeImage = 6006,                   /* HostObjectParams */
    HostService_CompressImage = 6007,               /* CompressImageParams */
    HostService_CreateImage = 6012,                 /* CreateImageParams */
    HostService_CreateImageAccessor = 6013,         /* CreateImageAccessorParams */
    HostService_DecodeDicomImage = 6014,            /* DecodeDicomImageParams */

    HostService_WorklistIsMatch = 7002,             /* WorklistParams */
    HostService_WorklistGetDicomQuery = 7003,       /* WorklistParams */
    HostService_CreateFindMatcher = 7010,           /* CreateFindMatcherParams */
    HostService_FreeFindMatcher = 7011,             /* HostObjectParams */
    HostService_FindMatcherIsMatch = 7012,          /* FindMatcherIsMatchParams */

    HostService_GetPeers = 8000,                    /* GetPeersParams */
    HostService_FreePeers = 8001,                   /* HostObjectParams */
    HostService_GetPeersCount = 8003,               /* GetPeersCountParams */
    HostService_GetPeerName = 8004,                 /* PeerPropertyParams */
    HostService_GetPeerUrl = 8005,                  /* PeerPropertyParams */
    HostService_CallPeerApi = 8006,                 /* CallPeerApiParams */
    HostService_GetPeerUserProperty = 8007,         /* PeerPropertyParams */

    HostService_CreateJob = 9000,                   /* CreateJobParams */
    HostService_FreeJob = 9001,                     /* HostObjectParams */
    HostService_SubmitJob = 9002,                   /* SubmitJobParams */

    HostWrapperService_Force32Bit = 0x7fffffff
  } HostWrapperService;

  VELMORA_SDK_CHECK_SIZE(HostWrapperService, 4);

  /* Opaque handles of host objects; never dereferenced by the library. */
  typedef struct _VelmoraPluginRestOutput_t _VelmoraPluginRestOutput_t;
  typedef struct _VelmoraPluginImage_t _VelmoraPluginImage_t;
  typedef struct _VelmoraPluginDicomInstance_t _VelmoraPluginDicomInstance_t;
  typedef struct _VelmoraPluginWorklistQuery_t _VelmoraPluginWorklistQuery_t;
  typedef struct _VelmoraPluginFindMatcher_t _VelmoraPluginFindMatcher_t;
  typedef struct _VelmoraPluginPeers_t _VelmoraPluginPeers_t;
  typedef struct _VelmoraPluginJob_t _VelmoraPluginJob_t;
  typedef struct _VelmoraPluginServerChunkedRequestReader_t _VelmoraPluginServerChunkedRequestReader_t;
  typedef struct _VelmoraPluginHttpRequest_t VelmoraPluginHttpRequest;

  /* Host numbers that the wrapper passes through without reading them. */
  typedef int32_t VelmoraPluginDicomToJsonFormat;
  typedef int32_t VelmoraPluginDicomToJsonFlags;
  typedef int32_t VelmoraPluginCreateDicomFlags;

  typedef enum
  {
    HostHttpMethod_Get = 1,
    HostHttpMethod_Post = 2,
    HostHttpMethod_Put = 3,
    HostHttpMethod_Delete = 4,

    HostHttpMethod_Force32Bit = 0x7fffffff
  } HostHttpMethod;

  VELMORA_SDK_CHECK_SIZE(HostHttpMethod, 4);

  /* A block that the host allocated. Empty: null data and size 0; null data
   * with a non-zero size is a faulty answer. */
  typedef struct
  {
    void* data;
    uint32_t size;
  } VelmoraPluginMemoryBuffer;

  VELMORA_SDK_CHECK_SIZE(VelmoraPluginMemoryBuffer, 16);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginMemoryBuffer, data, 0);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginMemoryBuffer, size, 8);

  /* Services whose one parameter is a host object (the Free services). */
  typedef struct
  {
    const void* object;
  } HostObjectParams;

  VELMORA_SDK_CHECK_SIZE(HostObjectParams, 8);
  VELMORA_SDK_CHECK_OFFSET(HostObjectParams, object, 0);

  /* ReadFile (path), GetDicomInstance (instance identifier), RestApiGet and
   * RestApiGetWithPlugins (URI): the host fills *target. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* target;
    const char* text;
  } TextToBufferParams;

  VELMORA_SDK_CHECK_SIZE(TextToBufferParams, 16);
  VELMORA_SDK_CHECK_OFFSET(TextToBufferParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(TextToBufferParams, text, 8);

  /* RestApiPost, RestApiPut and their WithPlugins forms. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* target;
    const char* uri;
    const void* body;           /* null with a size of 0 for no body */
    uint32_t bodySize;
  } RestApiWriteParams;

  VELMORA_SDK_CHECK_SIZE(RestApiWriteParams, 32);
  VELMORA_SDK_CHECK_OFFSET(RestApiWriteParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(RestApiWriteParams, uri, 8);
  VELMORA_SDK_CHECK_OFFSET(RestApiWriteParams, body, 16);
  VELMORA_SDK_CHECK_OFFSET(RestApiWriteParams, bodySize, 24);

  /* RestApiGetWithHeaders: two parallel arrays of headerCount texts, both
   * null when there is no header. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* target;
    const char* uri;
    uint32_t headerCount;
    const char* const* headerNames;
    const char* const* headerValues;
    int32_t applyPlugins;       /* 0 or 1 */
  } RestApiGetWithHeadersParams;

  VELMORA_SDK_CHECK_SIZE(RestApiGetWithHeadersParams, 48);
  VELMORA_SDK_CHECK_OFFSET(RestApiGetWithHeadersParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(RestApiGetWithHeadersParams, uri, 8);
  VELMORA_SDK_CHECK_OFFSET(RestApiGetWithHeadersParams, headerCount, 16);
  VELMORA_SDK_CHECK_OFFSET(RestApiGetWithHeadersParams, headerNames, 24);
  VELMORA_SDK_CHECK_OFFSET(RestApiGetWithHeadersParams, headerValues, 32);
  VELMORA_SDK_CHECK_OFFSET(RestApiGetWithHeadersParams, applyPlugins, 40);

  /* SimpleHttpCall: an HTTP request that the host sends. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* target;  /* null for DELETE */
    int32_t method;                     /* HostHttpMethod */
    const char* url;
    const char* username;               /* null when empty */
    const char* password;               /* null when empty */
    const void* body;
    uint32_t bodySize;
  } SimpleHttpCallParams;

  VELMORA_SDK_CHECK_SIZE(SimpleHttpCallParams, 56);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, method, 8);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, url, 16);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, username, 24);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, password, 32);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, body, 40);
  VELMORA_SDK_CHECK_OFFSET(SimpleHttpCallParams, bodySize, 48);

  /* DicomToJson: on success *result is a text to free. */
  typedef struct
  {
    char** result;
    const void* unused8;
    const void* dicom;          /* null when the size is 0 */
    uint32_t dicomSize;
    VelmoraPluginDicomToJsonFormat format;
    VelmoraPluginDicomToJsonFlags flags;
    uint32_t maxStringLength;
  } DicomToJsonParams;

  VELMORA_SDK_CHECK_SIZE(DicomToJsonParams, 40);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, result, 0);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, unused8, 8);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, dicom, 16);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, dicomSize, 24);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, format, 28);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, flags, 32);
  VELMORA_SDK_CHECK_OFFSET(DicomToJsonParams, maxStringLength, 36);

  /* CreateDicom: a DICOM file from JSON tags, with optional pixel data. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* target;
    const char* json;
    const _VelmoraPluginImage_t* pixelData;   /* or null */
    VelmoraPluginCreateDicomFlags flags;
  } CreateDicomParams;

  VELMORA_SDK_CHECK_SIZE(CreateDicomParams, 32);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomParams, json, 8);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomParams, pixelData, 16);
  VELMORA_SDK_CHECK_OFFSET(CreateDicomParams, flags, 24);

  /* AutodetectMimeType: *result stays the host's. */
  typedef struct
  {
    const char** result;
    const char* path;
  } AutodetectMimeTypeParams;

  VELMORA_SDK_CHECK_SIZE(AutodetectMimeTypeParams, 16);
  VELMORA_SDK_CHECK_OFFSET(AutodetectMimeTypeParams, result, 0);
  VELMORA_SDK_CHECK_OFFSET(AutodetectMimeTypeParams, path, 8);

  /* CreateMemoryBuffer: the host allocates a block of "size" bytes. */
  typedef struct
  {
    VelmoraPluginMemoryBuffer* target;
    uint32_t size;
  } CreateMemoryBufferParams;

  VELMORA_SDK_CHECK_SIZE(CreateMemoryBufferParams, 16);
  VELMORA_SDK_CHECK_OFFSET(CreateMemoryBufferParams, target, 0);
  VELMORA_SDK_CHECK_OFFSET(CreateMemoryBufferParams, size, 8);

  /* AnswerBuffer: the answer of a REST request handed to a plug-in. */
  typedef struct
  {
    _VelmoraPluginRestOutput_t* output;
    const void* answer;
    uint32_t answerSize;
    const char* mimeType;
  } AnswerBufferParams;

  VELMORA_SDK_CHECK_SIZE(AnswerBufferParams, 32);
  VELMORA_SDK_CHECK_OFFSET(AnswerBufferParams, output, 0);
  VELMORA_SDK_CHECK_OFFSET(AnswerBufferParams, answer, 8);
  VELMORA_SDK_CHECK_OFFSET(AnswerBufferParams, answerSize, 16);
  VELMORA_SDK_CHECK_OFFSET(AnswerBufferParams, mimeType, 24);

  typedef struct
  {
    _VelmoraPluginRestOutput_t* output;
    uint16_t status;
  } AnswerHttpStatusParams;

  VELMORA_SDK_CHECK_SIZE(AnswerHttpStatusParams, 16);
  VELMORA_SDK_CHECK_OFFSET(AnswerHttpStatusParams, output, 0);
  VELMORA_SDK_CHECK_OFFSET(AnswerHttpStatusParams, status, 8);

  typedef struct
  {
    _VelmoraPluginRestOutput_t* output;
    const char* allowedMethods;
  } AnswerMethodNotAllowedParams;

  VELMORA_SDK_CHECK_SIZE(AnswerMethodNotAllowedParams, 16);
  VELMORA_SDK_CHECK_OFFSET(AnswerMethodNotAllowedParams, output, 0);
  VELMORA_SDK_CHECK_OFFSET(AnswerMethodNotAllowedParams, allowedMethods, 8);

  /* WorklistIsMatch (query, dicom, isMatch) and WorklistGetDicomQuery
   * (query, target); the other slots stay null. */
  typedef struct
  {
    const _VelmoraPluginWorklistQuery_t* query;
    const void* dicom;
    uint32_t dicomSize;
    int32_t* isMatch;
    VelmoraPluginMemoryBuffer* target;
  } WorklistParams;

  VELMORA_SDK_CHECK_SIZE(WorklistParams, 40);
  VELMORA_SDK_CHECK_OFFSET(WorklistParams, query, 0);
  VELMORA_SDK_CHECK_OFFSET(WorklistParams, dicom, 8);
  VELMORA_SDK_CHECK_OFFSET(WorklistParams, dicomSize, 16);
  VELMORA_SDK_CHECK_OFFSET(WorklistParams, isMatch, 24);
  VELMORA_SDK_CHECK_OFFSET(WorklistParams, target, 32);

#ifdef __cplusplus
}
#endif
