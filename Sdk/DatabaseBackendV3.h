/*
 * The transaction-based database interface of the host (version 3).
 *
 * The plug-in registers one table of 66 callbacks with
 * HostService_RegisterDatabaseBackendV3. The host then opens the database,
 * starts transactions from any number of its threads, calls one index
 * callback at a time on each transaction and reads the answers of that
 * callback back through entries 0-11 before its next call on the same
 * transaction. Every callback returns 0 or an error code; 42 tells the host
 * to roll back and retry the whole transaction.
 *
 * Texts passed by the host are borrowed for the call. Texts and records
 * handed back by the read-back callbacks point into the transaction's answer
 * buffer and stay valid until the next callback on that transaction: the host
 * copies what it keeps.
 *
 * Plain C layout; sizes and offsets are checked below.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Sdk/DatabaseConstraintRecord.h"
#include "Sdk/DatabaseRecords.h"
#include "Sdk/PluginContext.h"

#ifdef __cplusplus
extern "C"
{
#endif

  /* Opaque handle of one host transaction, handed out by StartTransaction. */
  typedef struct _VelmoraPluginDatabaseTransaction_t _VelmoraPluginDatabaseTransaction_t;

  /* Every int32 is a value of the type, as for VelmoraPluginResourceType. */
  typedef enum
  {
    VelmoraPluginDatabaseTransactionType_ReadOnly = 1,
    VelmoraPluginDatabaseTransactionType_ReadWrite = 2,
    _VelmoraPluginDatabaseTransactionType_INTERNAL = 0x7fffffff,
    _VelmoraPluginDatabaseTransactionType_INTERNAL_MIN = -0x7fffffff - 1
  } VelmoraPluginDatabaseTransactionType;

  /* Kind of the answers of one callback. The values 1 to 3 and 16 belong to
   * the older interface only and are never a kind of a version-3 answer. */
  typedef enum
  {
    _VelmoraPluginDatabaseAnswerType_None = 0,
    _VelmoraPluginDatabaseAnswerType_DeletedAttachment = 1,
    _VelmoraPluginDatabaseAnswerType_DeletedResource = 2,
    _VelmoraPluginDatabaseAnswerType_RemainingAncestor = 3,
    _VelmoraPluginDatabaseAnswerType_Attachment = 10,
    _VelmoraPluginDatabaseAnswerType_Change = 11,
    _VelmoraPluginDatabaseAnswerType_DicomTag = 12,
    _VelmoraPluginDatabaseAnswerType_ExportedResource = 13,
    _VelmoraPluginDatabaseAnswerType_Int32 = 14,
    _VelmoraPluginDatabaseAnswerType_Int64 = 15,
    _VelmoraPluginDatabaseAnswerType_Resource = 16,
    _VelmoraPluginDatabaseAnswerType_String = 17,
    _VelmoraPluginDatabaseAnswerType_MatchingResource = 18,
    _VelmoraPluginDatabaseAnswerType_Metadata = 19,
    _VelmoraPluginDatabaseAnswerType_INTERNAL = 0x7fffffff
  } _VelmoraPluginDatabaseAnswerType;

  /* One entry of the change log. */
  typedef struct
  {
    int64_t seq;
    int32_t changeType;
    VelmoraPluginResourceType resourceType;
    const char* publicId;
    const char* date;
  } VelmoraPluginChange;

  /* One main DICOM tag of a resource. */
  typedef struct
  {
    uint16_t group;
    uint16_t element;
    const char* value;
  } VelmoraPluginDicomTag;

  /* One resource found by LookupResources; someInstanceId is null unless an
   * instance was asked for. */
  typedef struct
  {
    const char* resourceId;
    const char* someInstanceId;
  } VelmoraPluginMatchingResource;

  typedef enum
  {
    VelmoraPluginDatabaseEventType_DeletedAttachment = 1,
    VelmoraPluginDatabaseEventType_DeletedResource = 2,
    VelmoraPluginDatabaseEventType_RemainingAncestor = 3,
    _VelmoraPluginDatabaseEventType_INTERNAL = 0x7fffffff
  } VelmoraPluginDatabaseEventType;

  /* The resource of a DeletedResource or RemainingAncestor event. */
  typedef struct
  {
    VelmoraPluginResourceType level;
    const char* publicId;
  } VelmoraPluginDatabaseEventResource;

  /* One deletion event: "resource" for the types DeletedResource and
   * RemainingAncestor, "attachment" for DeletedAttachment. */
  typedef struct
  {
    VelmoraPluginDatabaseEventType type;
    union
    {
      VelmoraPluginDatabaseEventResource resource;
      VelmoraPluginAttachment attachment;
    };
  } VelmoraPluginDatabaseEvent;

  /* ---- Entries 0-11: read-back of the answers of the last callback on a
   * transaction. An index at or past the end gives 3 and writes nothing. */

  /* The number of answers of the current kind; 0 when there is none; -1 for
   * a kind that is not counted (target not written). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswersCount)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint32_t* target);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerAttachment)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginAttachment* target,
      uint32_t index);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerChange)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginChange* target,
      uint32_t index);

  /* *value points into the transaction's buffer. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerDicomTag)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint16_t* group, uint16_t* element,
      const char** value, uint32_t index);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerExportedResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginExportedResource* target,
      uint32_t index);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerInt32)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int32_t* target, uint32_t index);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerInt64)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t* target, uint32_t index);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerMatchingResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginMatchingResource* target,
      uint32_t index);

  /* *value points into the transaction's buffer. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerMetadata)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int32_t* metadata, const char** value,
      uint32_t index);

  /* *target points into the transaction's buffer. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadAnswerString)(
      _VelmoraPluginDatabaseTransaction_t* transaction, const char** target, uint32_t index);

  /* The deletion events signalled by the last callback. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadEventsCount)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint32_t* target);

  /* Events come in signalling order; their texts point into the buffer. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ReadEvent)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginDatabaseEvent* event,
      uint32_t index);

  /* ---- Entries 12-18: database-level callbacks, first argument the
   * "database" pointer of the registration. */

  /* Opens every connection of the pool; 6 when already open. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_Open)(void* database);

  /* Waits for every live transaction, then closes each connection. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_Close)(void* database);

  /* Frees the pool and the back-end; the host calls it after Close. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_DestructDatabase)(void* database);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetDatabaseVersion)(
      void* database, uint32_t* target);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_HasRevisionsSupport)(
      void* database, uint8_t* target);

  /* The ODBC index refuses every upgrade (2). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_UpgradeDatabase)(
      void* database, _VelmoraPluginStorageArea_t* storageArea, uint32_t targetVersion);

  /* May wait for a free connection. *target is written only on success;
   * a type other than read-only and read-write gives 3. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_StartTransaction)(
      void* database, _VelmoraPluginDatabaseTransaction_t** target,
      VelmoraPluginDatabaseTransactionType type);

  /* ---- Entries 19-21: end of a transaction. */

  /* Returns the connection to the pool; 35 for a null handle. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_DestructTransaction)(
      _VelmoraPluginDatabaseTransaction_t* transaction);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_Rollback)(
      _VelmoraPluginDatabaseTransaction_t* transaction);

  /* fileSizeDelta is ignored. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_Commit)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t fileSizeDelta);

  /* ---- Entries 22-65: index callbacks. Each empties the answer buffer of
   * the transaction, then fills it with its answers. */

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_AddAttachment)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id,
      const VelmoraPluginAttachment* attachment, int64_t revision);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ClearChanges)(
      _VelmoraPluginDatabaseTransaction_t* transaction);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ClearExportedResources)(
      _VelmoraPluginDatabaseTransaction_t* transaction);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ClearMainDicomTags)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  /* Fills *target (see VelmoraPluginCreateInstanceResult). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_CreateInstance)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginCreateInstanceResult* target,
      const char* hashPatient, const char* hashStudy, const char* hashSeries,
      const char* hashInstance);

  /* Answers: deletion events. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_DeleteAttachment)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id, int32_t contentType);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_DeleteMetadata)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id, int32_t metadataType);

  /* Answers: deletion events. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_DeleteResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  /* Answers: metadata; no answer at all when the resource has none. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetAllMetadata)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  /* Answers: strings. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetAllPublicIds)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginResourceType resourceType);

  /* Answers: strings. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetAllPublicIdsWithLimit)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginResourceType resourceType,
      uint64_t since, uint64_t limit);

  /* Answers: changes; *targetDone is 1 when no newer change is left. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetChanges)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* targetDone, int64_t since,
      uint32_t maxResults);

  /* Answers: int64. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetChildrenInternalId)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  /* Answers: strings. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetChildrenMetadata)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id, int32_t metadataType);

  /* Answers: strings. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetChildrenPublicId)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  /* Answers: exported resources; *targetDone as for GetChanges. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetExportedResources)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* targetDone, int64_t since,
      uint32_t maxResults);

  /* Answers: at most one change. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetLastChange)(
      _VelmoraPluginDatabaseTransaction_t* transaction);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetLastChangeIndex)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t* target);

  /* Answers: at most one exported resource. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetLastExportedResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction);

  /* Answers: DICOM tags. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetMainDicomTags)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  /* Answers: one string. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetPublicId)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetResourcesCount)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint64_t* target,
      VelmoraPluginResourceType resourceType);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetResourceType)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginResourceType* target,
      uint64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetTotalCompressedSize)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint64_t* target);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_GetTotalUncompressedSize)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint64_t* target);

  /* *target is 1 when the total compressed size is at least the threshold. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_IsDiskSizeAbove)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* target, uint64_t threshold);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_IsExistingResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* target, int64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_IsProtectedPatient)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* target, int64_t id);

  /* Answers: int32 attachment kinds. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_ListAvailableAttachments)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LogChange)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int32_t changeType, int64_t id,
      VelmoraPluginResourceType resourceType, const char* date);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LogExportedResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction, VelmoraPluginResourceType resourceType,
      const char* publicId, const char* modality, const char* date, const char* patientId,
      const char* studyInstanceUid, const char* seriesInstanceUid, const char* sopInstanceUid);

  /* Answers: at most one attachment. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupAttachment)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t* revision, int64_t id,
      int32_t contentType);

  /* Answers: at most one string. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupGlobalProperty)(
      _VelmoraPluginDatabaseTransaction_t* transaction, const char* serverIdentifier,
      int32_t property);

  /* Answers: at most one string. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupMetadata)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t* revision, int64_t id,
      int32_t metadataType);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupParent)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* isExisting, int64_t* parentId,
      int64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupResource)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* isExisting, int64_t* id,
      VelmoraPluginResourceType* resourceType, const char* publicId);

  /* Answers: matching resources. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupResources)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint32_t constraintsCount,
      const VelmoraPluginDatabaseConstraint* constraints, VelmoraPluginResourceType queryLevel,
      uint32_t limit, uint8_t requestSomeInstanceId);

  /* Answers: the parent's public identifier, when there is a parent. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_LookupResourceAndParent)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* isExisting, int64_t* id,
      VelmoraPluginResourceType* resourceType, const char* publicId);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_SelectPatientToRecycle)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* patientAvailable,
      int64_t* patientId);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_SelectPatientToRecycle2)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint8_t* patientAvailable,
      int64_t* patientId, int64_t patientIdToAvoid);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_SetGlobalProperty)(
      _VelmoraPluginDatabaseTransaction_t* transaction, const char* serverIdentifier,
      int32_t property, const char* value);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_SetMetadata)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id, int32_t metadataType,
      const char* value, int64_t revision);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_SetProtectedPatient)(
      _VelmoraPluginDatabaseTransaction_t* transaction, int64_t id, uint8_t isProtected);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV3_SetResourcesContent)(
      _VelmoraPluginDatabaseTransaction_t* transaction, uint32_t countIdentifierTags,
      const VelmoraPluginResourcesContentTags* identifierTags, uint32_t countMainDicomTags,
      const VelmoraPluginResourcesContentTags* mainDicomTags, uint32_t countMetadata,
      const VelmoraPluginResourcesContentMetadata* metadata);

  /* The callback table, entry n at byte offset 8 * n; every entry is set. */
  typedef struct
  {
    /* Read-back of the answers and events of the last callback on a
     * transaction; an index at or past the end gives 3 and writes nothing. */
    DatabaseBackendV3_ReadAnswersCount readAnswersCount;                          /* 0 */
    DatabaseBackendV3_ReadAnswerAttachment readAnswerAttachment;                  /* 1 */
    DatabaseBackendV3_ReadAnswerChange readAnswerChange;                          /* 2 */
    DatabaseBackendV3_ReadAnswerDicomTag readAnswerDicomTag;                      /* 3 */
    DatabaseBackendV3_ReadAnswerExportedResource readAnswerExportedResource;      /* 4 */
    DatabaseBackendV3_ReadAnswerInt32 readAnswerInt32;                            /* 5 */
    DatabaseBackendV3_ReadAnswerInt64 readAnswerInt64;                            /* 6 */
    DatabaseBackendV3_ReadAnswerMatchingResource readAnswerMatchingResource;      /* 7 */
    DatabaseBackendV3_ReadAnswerMetadata readAnswerMetadata;                      /* 8 */
    DatabaseBackendV3_ReadAnswerString readAnswerString;                          /* 9 */
    DatabaseBackendV3_ReadEventsCount readEventsCount;                            /* 10 */
    DatabaseBackendV3_ReadEvent readEvent;                                        /* 11 */

    /* Database-level callbacks; "database" is the pointer given at registration. */
    DatabaseBackendV3_Open open;                                                  /* 12 */
    DatabaseBackendV3_Close close;                                                /* 13 */
    DatabaseBackendV3_DestructDatabase destructDatabase;                          /* 14 */
    DatabaseBackendV3_GetDatabaseVersion getDatabaseVersion;                      /* 15 */
    DatabaseBackendV3_HasRevisionsSupport hasRevisionsSupport;                    /* 16 */
    DatabaseBackendV3_UpgradeDatabase upgradeDatabase;                            /* 17 */
    DatabaseBackendV3_StartTransaction startTransaction;                          /* 18 */

    /* End of a transaction. Rollback and Commit empty the answer buffer first;
     * DestructTransaction frees the handle, after the host has ended the
     * transaction with Commit or Rollback. */
    DatabaseBackendV3_DestructTransaction destructTransaction;                    /* 19 */
    DatabaseBackendV3_Rollback rollback;                                          /* 20 */
    DatabaseBackendV3_Commit commit;                                              /* 21 */

    /* Index callbacks inside a transaction; each empties the answer buffer first. */
    DatabaseBackendV3_AddAttachment addAttachment;                                /* 22 */
    DatabaseBackendV3_ClearChanges clearChanges;                                  /* 23 */
    DatabaseBackendV3_ClearExportedResources clearExportedResources;              /* 24 */
    DatabaseBackendV3_ClearMainDicomTags clearMainDicomTags;                      /* 25 */
    DatabaseBackendV3_CreateInstance createInstance;                              /* 26 */
    DatabaseBackendV3_DeleteAttachment deleteAttachment;                          /* 27 */
    DatabaseBackendV3_DeleteMetadata deleteMetadata;                              /* 28 */
    DatabaseBackendV3_DeleteResource deleteResource;                              /* 29 */
    DatabaseBackendV3_GetAllMetadata getAllMetadata;                              /* 30 */
    DatabaseBackendV3_GetAllPublicIds getAllPublicIds;                            /* 31 */
    DatabaseBackendV3_GetAllPublicIdsWithLimit getAllPublicIdsWithLimit;          /* 32 */
    DatabaseBackendV3_GetChanges getChanges;                                      /* 33 */
    DatabaseBackendV3_GetChildrenInternalId getChildrenInternalId;                /* 34 */
    DatabaseBackendV3_GetChildrenMetadata getChildrenMetadata;                    /* 35 */
    DatabaseBackendV3_GetChildrenPublicId getChildrenPublicId;                    /* 36 */
    DatabaseBackendV3_GetExportedResources getExportedResources;                  /* 37 */
    DatabaseBackendV3_GetLastChange getLastChange;                                /* 38 */
    DatabaseBackendV3_GetLastChangeIndex getLastChangeIndex;                      /* 39 */
    DatabaseBackendV3_GetLastExportedResource getLastExportedResource;            /* 40 */
    DatabaseBackendV3_GetMainDicomTags getMainDicomTags;                          /* 41 */
    DatabaseBackendV3_GetPublicId getPublicId;                                    /* 42 */
    DatabaseBackendV3_GetResourcesCount getResourcesCount;                        /* 43 */
    DatabaseBackendV3_GetResourceType getResourceType;                            /* 44 */
    DatabaseBackendV3_GetTotalCompressedSize getTotalCompressedSize;              /* 45 */
    DatabaseBackendV3_GetTotalUncompressedSize getTotalUncompressedSize;          /* 46 */
    DatabaseBackendV3_IsDiskSizeAbove isDiskSizeAbove;                            /* 47 */
    DatabaseBackendV3_IsExistingResource isExistingResource;                      /* 48 */
    DatabaseBackendV3_IsProtectedPatient isProtectedPatient;                      /* 49 */
    DatabaseBackendV3_ListAvailableAttachments listAvailableAttachments;          /* 50 */
    DatabaseBackendV3_LogChange logChange;                                        /* 51 */
    DatabaseBackendV3_LogExportedResource logExportedResource;                    /* 52 */
    DatabaseBackendV3_LookupAttachment lookupAttachment;                          /* 53 */
    DatabaseBackendV3_LookupGlobalProperty lookupGlobalProperty;                  /* 54 */
    DatabaseBackendV3_LookupMetadata lookupMetadata;                              /* 55 */
    DatabaseBackendV3_LookupParent lookupParent;                                  /* 56 */
    DatabaseBackendV3_LookupResource lookupResource;                              /* 57 */
    DatabaseBackendV3_LookupResources lookupResources;                            /* 58 */
    DatabaseBackendV3_LookupResourceAndParent lookupResourceAndParent;            /* 59 */
    DatabaseBackendV3_SelectPatientToRecycle selectPatientToRecycle;              /* 60 */
    DatabaseBackendV3_SelectPatientToRecycle2 selectPatientToRecycle2;            /* 61 */
    DatabaseBackendV3_SetGlobalProperty setGlobalProperty;                        /* 62 */
    DatabaseBackendV3_SetMetadata setMetadata;                                    /* 63 */
    DatabaseBackendV3_SetProtectedPatient setProtectedPatient;                    /* 64 */
    DatabaseBackendV3_SetResourcesContent setResourcesContent;                    /* 65 */
  } DatabaseBackendTableV3;

  /* HostService_RegisterDatabaseBackendV3. The host copies the table during
   * the call and passes "database" back as the first argument of entries 12
   * to 18; it retries a transaction that failed with 42 up to
   * maxDatabaseRetries times. */
  typedef struct
  {
    const DatabaseBackendTableV3* backend;
    uint32_t backendSize;           /* sizeof(DatabaseBackendTableV3) */
    uint32_t maxDatabaseRetries;
    void* database;
  } RegisterDatabaseBackendV3Params;

  VELMORA_SDK_CHECK_SIZE(VelmoraPluginDatabaseTransactionType, 4);
  VELMORA_SDK_CHECK_SIZE(_VelmoraPluginDatabaseAnswerType, 4);
  VELMORA_SDK_CHECK_SIZE(VelmoraPluginDatabaseEventType, 4);

  VELMORA_SDK_CHECK_SIZE(VelmoraPluginChange, 32);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginChange, seq, 0);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginChange, changeType, 8);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginChange, resourceType, 12);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginChange, publicId, 16);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginChange, date, 24);

  VELMORA_SDK_CHECK_SIZE(VelmoraPluginDicomTag, 16);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDicomTag, group, 0);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDicomTag, element, 2);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDicomTag, value, 8);

  VELMORA_SDK_CHECK_SIZE(VelmoraPluginMatchingResource, 16);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginMatchingResource, resourceId, 0);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginMatchingResource, someInstanceId, 8);

  VELMORA_SDK_CHECK_SIZE(VelmoraPluginDatabaseEvent, 64);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDatabaseEvent, type, 0);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDatabaseEvent, resource.level, 8);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDatabaseEvent, resource.publicId, 16);
  VELMORA_SDK_CHECK_OFFSET(VelmoraPluginDatabaseEvent, attachment, 8);

  VELMORA_SDK_CHECK_SIZE(RegisterDatabaseBackendV3Params, 24);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV3Params, backend, 0);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV3Params, backendSize, 8);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV3Params, maxDatabaseRetries, 12);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV3Params, database, 16);

  VELMORA_SDK_CHECK_SIZE(DatabaseBackendTableV3, 528);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswersCount, 0);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerAttachment, 8);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerChange, 16);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerDicomTag, 24);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerExportedResource, 32);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerInt32, 40);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerInt64, 48);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerMatchingResource, 56);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerMetadata, 64);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readAnswerString, 72);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readEventsCount, 80);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, readEvent, 88);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, open, 96);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, close, 104);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, destructDatabase, 112);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getDatabaseVersion, 120);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, hasRevisionsSupport, 128);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, upgradeDatabase, 136);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, startTransaction, 144);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, destructTransaction, 152);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, rollback, 160);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, commit, 168);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, addAttachment, 176);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, clearChanges, 184);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, clearExportedResources, 192);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, clearMainDicomTags, 200);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, createInstance, 208);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, deleteAttachment, 216);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, deleteMetadata, 224);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, deleteResource, 232);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getAllMetadata, 240);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getAllPublicIds, 248);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getAllPublicIdsWithLimit, 256);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getChanges, 264);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getChildrenInternalId, 272);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getChildrenMetadata, 280);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getChildrenPublicId, 288);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getExportedResources, 296);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getLastChange, 304);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getLastChangeIndex, 312);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getLastExportedResource, 320);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getMainDicomTags, 328);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getPublicId, 336);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getResourcesCount, 344);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getResourceType, 352);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getTotalCompressedSize, 360);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, getTotalUncompressedSize, 368);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, isDiskSizeAbove, 376);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, isExistingResource, 384);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, isProtectedPatient, 392);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, listAvailableAttachments, 400);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, logChange, 408);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, logExportedResource, 416);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupAttachment, 424);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupGlobalProperty, 432);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupMetadata, 440);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupParent, 448);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupResource, 456);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupResources, 464);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, lookupResourceAndParent, 472);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, selectPatientToRecycle, 480);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, selectPatientToRecycle2, 488);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, setGlobalProperty, 496);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, setMetadata, 504);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, setProtectedPatient, 512);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV3, setResourcesContent, 520);

#ifdef __cplusplus
}
#endif
