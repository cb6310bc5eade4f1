/* The host's plug-in context and its common services.
 *
 * Plain C declarations, usable from C and C++. Every record is laid out as
 * the host reads it (little-endian, natural alignment); the checks below pin
 * each size and field offset so that a change of compiler or of a field
 * breaks the build instead of the host.
 *
 * Texts handed to the host in a record are borrowed for the duration of one
 * callService call; the host copies what it keeps. Memory that the host hands
 * back (for instance the configuration text) belongs to the caller, who
 * releases it with freeHostMemory.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#  define VELMORA_SDK_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#  define VELMORA_SDK_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* Layout checks for the host records of every Sdk header. */
#define VELMORA_SDK_CHECK_SIZE(type, size) \
  VELMORA_SDK_STATIC_ASSERT(sizeof(type) == (size), "size of " #type)
#define VELMORA_SDK_CHECK_OFFSET(type, field, offset) \
  VELMORA_SDK_STATIC_ASSERT(offsetof(type, field) == (offset), "offset of " #type "." #field)

#ifdef __cplusplus
extern "C"
{
#endif

  /* The result of every host service and of every callback of the library:
   * 0 on success, otherwise the number of a Velmora::ErrorCode. */
  typedef int32_t VelmoraPluginErrorCode;

  /* The numbers that cross the boundary most often, for C code that cannot
   * see Velmora::ErrorCode; the two lists agree by construction. */
  enum
  {
    VelmoraPluginErrorCode_InternalError = -1,
    VelmoraPluginErrorCode_Success = 0,
    VelmoraPluginErrorCode_Plugin = 1,
    VelmoraPluginErrorCode_NotImplemented = 2,
    VelmoraPluginErrorCode_ParameterOutOfRange = 3,
    VelmoraPluginErrorCode_BadParameterType = 5,
    VelmoraPluginErrorCode_BadSequenceOfCalls = 6,
    VelmoraPluginErrorCode_InexistentItem = 7,
    VelmoraPluginErrorCode_Database = 11,
    VelmoraPluginErrorCode_BadFileFormat = 15,
    VelmoraPluginErrorCode_UnknownResource = 17,
    VelmoraPluginErrorCode_DatabasePlugin = 31,
    VelmoraPluginErrorCode_NullPointer = 35,
    VelmoraPluginErrorCode_DatabaseUnavailable = 36,
    VelmoraPluginErrorCode_DatabaseCannotSerialize = 42
  };

  /* Service codes accepted by callService. */
  typedef enum
  {
    HostService_LogInfo = 1,                        /* parameter: the message text itself */
    HostService_LogWarning = 2,                     /* parameter: the message text itself */
    HostService_LogError = 3,                       /* parameter: the message text itself */
    HostService_SetPluginProperty = 7,              /* SetPluginPropertyParams */
    HostService_GetExpectedSchemaVersion = 12,      /* ExpectedSchemaVersionParams */
    HostService_GetConfiguration = 13,              /* GetConfigurationParams */
    HostService_DatabaseAnswer = 5001,              /* answer of the older database interface */
    HostService_RegisterDatabaseBackendV2 = 5002,   /* registration of the older database interface */
    HostService_RegisterDatabaseBackendV3 = 5006,   /* registration of the transaction-based interface */

    HostService_Force32Bit = 0x7fffffff           /* keeps the type 32 bits wide in C */
  } HostService;

  VELMORA_SDK_CHECK_SIZE(HostService, 4);

  typedef struct _VelmoraPluginContext_t
  {
    /* The host's own; never read by the library. */
    void* hostPrivate;

    /* "mainline", or three decimal numbers joined by points. */
    const char* hostVersion;

    /* Releases a block that the host allocated and handed over. */
    void (*freeHostMemory)(void* block);

    /* The only way to call the host. "params" is the record of the service
     * (or the text itself for the log services); the result is 0 on success
     * or an error code. May be called from any thread. */
    VelmoraPluginErrorCode (*callService)(struct _VelmoraPluginContext_t* context,
                                          int32_t service,
                                          const void* params);
  } _VelmoraPluginContext_t;

  VELMORA_SDK_CHECK_SIZE(_VelmoraPluginContext_t, 32);
  VELMORA_SDK_CHECK_OFFSET(_VelmoraPluginContext_t, hostPrivate, 0);
  VELMORA_SDK_CHECK_OFFSET(_VelmoraPluginContext_t, hostVersion, 8);
  VELMORA_SDK_CHECK_OFFSET(_VelmoraPluginContext_t, freeHostMemory, 16);
  VELMORA_SDK_CHECK_OFFSET(_VelmoraPluginContext_t, callService, 24);

  typedef enum
  {
    PluginPropertyKind_Description = 1,

    PluginPropertyKind_Force32Bit = 0x7fffffff
  } PluginPropertyKind;

  /* HostService_SetPluginProperty; the host's result is ignored. */
  typedef struct
  {
    const char* pluginName;
    int32_t property;       /* PluginPropertyKind */
    const char* value;
  } SetPluginPropertyParams;

  VELMORA_SDK_CHECK_SIZE(SetPluginPropertyParams, 24);
  VELMORA_SDK_CHECK_OFFSET(SetPluginPropertyParams, pluginName, 0);
  VELMORA_SDK_CHECK_OFFSET(SetPluginPropertyParams, property, 8);
  VELMORA_SDK_CHECK_OFFSET(SetPluginPropertyParams, value, 16);

  /* HostService_GetExpectedSchemaVersion: on a 0 result the host has written
   * the version into *result. The record is zero-filled: the three other
   * words are the host's and stay null. */
  typedef struct
  {
    void* unused0;
    uint32_t* result;
    void* unused16;
    void* unused24;
  } ExpectedSchemaVersionParams;

  VELMORA_SDK_CHECK_SIZE(ExpectedSchemaVersionParams, 32);
  VELMORA_SDK_CHECK_OFFSET(ExpectedSchemaVersionParams, unused0, 0);
  VELMORA_SDK_CHECK_OFFSET(ExpectedSchemaVersionParams, result, 8);
  VELMORA_SDK_CHECK_OFFSET(ExpectedSchemaVersionParams, unused16, 16);
  VELMORA_SDK_CHECK_OFFSET(ExpectedSchemaVersionParams, unused24, 24);

  /* HostService_GetConfiguration: on a 0 result *result points to the whole
   * configuration as zero-terminated JSON text, released by the caller with
   * freeHostMemory. "argument" is always null. */
  typedef struct
  {
    char** result;
    const char* argument;
  } GetConfigurationParams;

  VELMORA_SDK_CHECK_SIZE(GetConfigurationParams, 16);
  VELMORA_SDK_CHECK_OFFSET(GetConfigurationParams, result, 0);
  VELMORA_SDK_CHECK_OFFSET(GetConfigurationParams, argument, 8);

#ifdef __cplusplus
}
#endif
