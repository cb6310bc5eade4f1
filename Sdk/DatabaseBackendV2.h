/*
 * The older database interface of the host (version 2), for hosts before
 * 1.9.2.
 *
 * The plug-in registers two tables of callbacks with
 * HostService_RegisterDatabaseBackendV2: the main table of 46 entries and an
 * extension table of 15 entries. The host receives a handle of the registered
 * database and passes the plug-in's "payload" back to every callback. There
 * are no transaction handles: the host brackets its work with
 * StartTransaction and Commit or Rollback on the plug-in's single connection.
 *
 * Answers are pushed: during a callback the plug-in calls
 * HostService_DatabaseAnswer once per answer, on the calling thread, and the
 * host collects them until the callback returns. A list has no end answer;
 * only the change and export-log series end with one answer whose
 * valueUint32 is 1 when nothing follows the page. A record or text that an
 * answer points to lives only for the duration of that service call: the host
 * copies what it keeps, and must not call the plug-in from inside it.
 *
 * Every callback returns 0 or an error code. Each entry has its own argument
 * order: the out-argument, the host's database handle and the payload do not
 * come in one fixed place. Callbacks given a database handle ignore it and
 * answer with the one that registration returned.
 *
 * Plain C layout; sizes and offsets are checked below.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Sdk/DatabaseBackendV3.h"
#include "Sdk/DatabaseConstraintRecord.h"
#include "Sdk/DatabaseRecords.h"
#include "Sdk/PluginContext.h"

#ifdef __cplusplus
extern "C"
{
#endif

  /* Opaque handle of the registered database, handed out by the host at
   * registration and written into every answer. */
  typedef struct _VelmoraPluginDatabaseContext_t _VelmoraPluginDatabaseContext_t;

  /* HostService_DatabaseAnswer: one answer or one deletion event, zero-filled
   * before use. The fields that each answer type fills:
   *   1 DeletedAttachment, 10 Attachment:   valueGeneric -> VelmoraPluginAttachment
   *   2 DeletedResource, 3 RemainingAncestor: valueString publicId, valueInt32 level
   *   11 Change:            valueGeneric -> VelmoraPluginChange, or, once at the end
   *                         of a complete series, valueUint32 = 1 and no record
   *   12 DicomTag:          valueGeneric -> VelmoraPluginDicomTag
   *   13 ExportedResource:  valueGeneric -> VelmoraPluginExportedResource, or the end
   *                         answer as for 11
   *   14 Int32:             valueInt32
   *   15 Int64:             valueInt64
   *   16 Resource:          valueInt64 internal id, valueInt32 level
   *   17 String:            valueString
   *   18 MatchingResource:  valueGeneric -> VelmoraPluginMatchingResource
   *   19 Metadata:          valueGeneric -> VelmoraPluginResourcesContentMetadata
   * Every other field stays zero. A non-zero result tells the plug-in that the
   * host did not take the answer. */
  typedef struct
  {
    _VelmoraPluginDatabaseContext_t* database;
    _VelmoraPluginDatabaseAnswerType answerType;
    int32_t valueInt32;
    uint32_t valueUint32;
    int64_t valueInt64;
    const char* valueString;
    const void* valueGeneric;
  } DatabaseAnswerParams;

  /* ---- Main table (DatabaseBackendTableV2). "payload" is the pointer given
   * at registration; "database" the host's handle, ignored. */

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_AddAttachment)(
      void* payload, int64_t id, const VelmoraPluginAttachment* attachment);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_AttachChild)(
      void* payload, int64_t parent, int64_t child);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_ClearChanges)(void* payload);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_ClearExportedResources)(void* payload);

  /* *id receives the internal identifier of the new resource. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_CreateResource)(
      int64_t* id, void* payload, const char* publicId, VelmoraPluginResourceType resourceType);

  /* Answers 1 (deleted attachments). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_DeleteAttachment)(
      void* payload, int64_t id, int32_t contentType);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_DeleteMetadata)(
      void* payload, int64_t id, int32_t metadataType);

  /* Answers 1, 2 and 3 (deleted attachments and resources, remaining ancestor). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_DeleteResource)(void* payload, int64_t id);

  /* Answers 17, one per public identifier. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetAllPublicIds)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, VelmoraPluginResourceType resourceType);

  /* Answers 11, then the end answer 11 when no change follows the page. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetChanges)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t since, uint32_t maxResults);

  /* Answers 15, one per child. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetChildrenInternalId)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* Answers 17, one per child. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetChildrenPublicId)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* Answers 13, then the end answer 13 when nothing follows the page. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetExportedResources)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t since, uint32_t maxResults);

  /* Zero or one answer 11. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetLastChange)(
      _VelmoraPluginDatabaseContext_t* database, void* payload);

  /* Zero or one answer 13. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetLastExportedResource)(
      _VelmoraPluginDatabaseContext_t* database, void* payload);

  /* Answers 12, one per tag. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetMainDicomTags)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* One answer 17; an unknown identifier gives 17 and no answer. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetPublicId)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetResourceCount)(
      uint64_t* target, void* payload, VelmoraPluginResourceType resourceType);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetResourceType)(
      VelmoraPluginResourceType* resourceType, void* payload, int64_t id);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetTotalCompressedSize)(
      uint64_t* target, void* payload);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_GetTotalUncompressedSize)(
      uint64_t* target, void* payload);

  /* *existing receives 1 or 0. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_IsExistingResource)(
      int32_t* existing, void* payload, int64_t id);

  /* *isProtected receives 1 or 0. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_IsProtectedPatient)(
      int32_t* isProtected, void* payload, int64_t id);

  /* Answers 14, one per metadata type. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_ListAvailableMetadata)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* Answers 14, one per attachment kind. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_ListAvailableAttachments)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* The change names its resource by public identifier and level; its seq is
   * ignored (the database numbers the change). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LogChange)(
      void* payload, const VelmoraPluginChange* change);

  /* The record's seq is ignored. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LogExportedResource)(
      void* payload, const VelmoraPluginExportedResource* exported);

  /* Zero or one answer 10. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LookupAttachment)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id, int32_t contentType);

  /* Zero or one answer 17. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LookupGlobalProperty)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int32_t property);

  /* Entries 29 and 30 are always null. */
  typedef void (*DatabaseBackendV2_Unused)(void);

  /* Zero or one answer 17. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LookupMetadata)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id, int32_t metadataType);

  /* Zero or one answer 15. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LookupParent)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* Zero or one answer 16 (internal identifier and level). */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_LookupResource)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, const char* publicId);

  /* Zero or one answer 15. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SelectPatientToRecycle)(
      _VelmoraPluginDatabaseContext_t* database, void* payload);

  /* Zero or one answer 15. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SelectPatientToRecycle2)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t patientIdToAvoid);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SetGlobalProperty)(
      void* payload, int32_t property, const char* value);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SetMainDicomTag)(
      void* payload, int64_t id, const VelmoraPluginDicomTag* tag);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SetIdentifierTag)(
      void* payload, int64_t id, const VelmoraPluginDicomTag* tag);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SetMetadata)(
      void* payload, int64_t id, int32_t metadataType, const char* value);

  /* Any non-zero isProtected protects the patient. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_SetProtectedPatient)(
      void* payload, int64_t id, int32_t isProtected);

  /* Always read-write; 6 while a transaction is already open. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_StartTransaction)(void* payload);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_RollbackTransaction)(void* payload);

  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_CommitTransaction)(void* payload);

  /* Connects and prepares the database; 6 when already open. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_Open)(void* payload);

  /* Closes the connection; 6 when not open. */
  typedef VelmoraPluginErrorCode (*DatabaseBackendV2_Close)(void* payload);

  /* ---- Extension table (DatabaseExtensionsTableV2). */

  /* Answers 17: at most "limit" public identifiers after the first "since". */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_GetAllPublicIdsWithLimit)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, VelmoraPluginResourceType resourceType,
      uint64_t since, uint64_t limit);

  /* 6 while a transaction is open: the version is read in a transaction of its own. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_GetDatabaseVersion)(
      uint32_t* version, void* payload);

  /* The ODBC index refuses every upgrade (2). */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_UpgradeDatabase)(
      void* payload, uint32_t targetVersion, _VelmoraPluginStorageArea_t* storageArea);

  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_ClearMainDicomTags)(void* payload, int64_t id);

  /* Answers 15, one per resource. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_GetAllInternalIds)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, VelmoraPluginResourceType resourceType);

  /* Answers 15, one per resource whose identifier tag matches. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_LookupIdentifier3)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, VelmoraPluginResourceType resourceType,
      const VelmoraPluginDicomTag* tag, VelmoraPluginIdentifierConstraint constraint);

  /* Answers 15, one per resource whose identifier tag lies in [start, end]. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_LookupIdentifierRange)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, VelmoraPluginResourceType resourceType,
      uint16_t group, uint16_t element, const char* start, const char* end);

  /* Answers 18, one per match. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_LookupResources)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, uint32_t constraintsCount,
      const VelmoraPluginDatabaseConstraint* constraints, VelmoraPluginResourceType queryLevel, uint32_t limit,
      uint8_t requestSomeInstance);

  /* Null in the table unless the back-end creates instances itself. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_CreateInstance)(
      VelmoraPluginCreateInstanceResult* target, void* payload, const char* hashPatient, const char* hashStudy,
      const char* hashSeries, const char* hashInstance);

  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_SetResourcesContent)(
      void* payload, uint32_t countIdentifierTags, const VelmoraPluginResourcesContentTags* identifierTags,
      uint32_t countMainDicomTags, const VelmoraPluginResourcesContentTags* mainDicomTags,
      uint32_t countMetadata, const VelmoraPluginResourcesContentMetadata* metadata);

  /* Answers 17, one per child that has the metadata. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_GetChildrenMetadata)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id, int32_t metadataType);

  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_GetLastChangeIndex)(int64_t* target, void* payload);

  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_TagMostRecentPatient)(void* payload, int64_t patient);

  /* Answers 19, in ascending metadata type, each record naming the resource. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_GetAllMetadata)(
      _VelmoraPluginDatabaseContext_t* database, void* payload, int64_t id);

  /* *isExisting receives 1 or 0; when found, *id and *resourceType are
   * written and one answer 17 carries the parent's public identifier, unless
   * the resource is a patient. */
  typedef VelmoraPluginErrorCode (*DatabaseExtensionsV2_LookupResourceAndParent)(
      _VelmoraPluginDatabaseContext_t* database, uint8_t* isExisting, int64_t* id,
      VelmoraPluginResourceType* resourceType, void* payload, const char* publicId);

  /* The main table, entry n at byte offset 8 * n; entries 29 and 30 are null. */
  typedef struct
  {
    DatabaseBackendV2_AddAttachment addAttachment;                                /* 0 */
    DatabaseBackendV2_AttachChild attachChild;                                    /* 1 */
    DatabaseBackendV2_ClearChanges clearChanges;                                  /* 2 */
    DatabaseBackendV2_ClearExportedResources clearExportedResources;              /* 3 */
    DatabaseBackendV2_CreateResource createResource;                              /* 4 */
    DatabaseBackendV2_DeleteAttachment deleteAttachment;                          /* 5 */
    DatabaseBackendV2_DeleteMetadata deleteMetadata;                              /* 6 */
    DatabaseBackendV2_DeleteResource deleteResource;                              /* 7 */
    DatabaseBackendV2_GetAllPublicIds getAllPublicIds;                            /* 8 */
    DatabaseBackendV2_GetChanges getChanges;                                      /* 9 */
    DatabaseBackendV2_GetChildrenInternalId getChildrenInternalId;                /* 10 */
    DatabaseBackendV2_GetChildrenPublicId getChildrenPublicId;                    /* 11 */
    DatabaseBackendV2_GetExportedResources getExportedResources;                  /* 12 */
    DatabaseBackendV2_GetLastChange getLastChange;                                /* 13 */
    DatabaseBackendV2_GetLastExportedResource getLastExportedResource;            /* 14 */
    DatabaseBackendV2_GetMainDicomTags getMainDicomTags;                          /* 15 */
    DatabaseBackendV2_GetPublicId getPublicId;                                    /* 16 */
    DatabaseBackendV2_GetResourceCount getResourceCount;                          /* 17 */
    DatabaseBackendV2_GetResourceType getResourceType;                            /* 18 */
    DatabaseBackendV2_GetTotalCompressedSize getTotalCompressedSize;              /* 19 */
    DatabaseBackendV2_GetTotalUncompressedSize getTotalUncompressedSize;          /* 20 */
    DatabaseBackendV2_IsExistingResource isExistingResource;                      /* 21 */
    DatabaseBackendV2_IsProtectedPatient isProtectedPatient;                      /* 22 */
    DatabaseBackendV2_ListAvailableMetadata listAvailableMetadata;                /* 23 */
    DatabaseBackendV2_ListAvailableAttachments listAvailableAttachments;          /* 24 */
    DatabaseBackendV2_LogChange logChange;                                        /* 25 */
    DatabaseBackendV2_LogExportedResource logExportedResource;                    /* 26 */
    DatabaseBackendV2_LookupAttachment lookupAttachment;                          /* 27 */
    DatabaseBackendV2_LookupGlobalProperty lookupGlobalProperty;                  /* 28 */
    DatabaseBackendV2_Unused unused29;                                            /* 29 */
    DatabaseBackendV2_Unused unused30;                                            /* 30 */
    DatabaseBackendV2_LookupMetadata lookupMetadata;                              /* 31 */
    DatabaseBackendV2_LookupParent lookupParent;                                  /* 32 */
    DatabaseBackendV2_LookupResource lookupResource;                              /* 33 */
    DatabaseBackendV2_SelectPatientToRecycle selectPatientToRecycle;              /* 34 */
    DatabaseBackendV2_SelectPatientToRecycle2 selectPatientToRecycle2;            /* 35 */
    DatabaseBackendV2_SetGlobalProperty setGlobalProperty;                        /* 36 */
    DatabaseBackendV2_SetMainDicomTag setMainDicomTag;                            /* 37 */
    DatabaseBackendV2_SetIdentifierTag setIdentifierTag;                          /* 38 */
    DatabaseBackendV2_SetMetadata setMetadata;                                    /* 39 */
    DatabaseBackendV2_SetProtectedPatient setProtectedPatient;                    /* 40 */
    DatabaseBackendV2_StartTransaction startTransaction;                          /* 41 */
    DatabaseBackendV2_RollbackTransaction rollbackTransaction;                    /* 42 */
    DatabaseBackendV2_CommitTransaction commitTransaction;                        /* 43 */
    DatabaseBackendV2_Open open;                                                  /* 44 */
    DatabaseBackendV2_Close close;                                                /* 45 */
  } DatabaseBackendTableV2;

  /* The extension table, entry n at byte offset 8 * n; entry 8 is null unless
   * the back-end creates instances itself. */
  typedef struct
  {
    DatabaseExtensionsV2_GetAllPublicIdsWithLimit getAllPublicIdsWithLimit;       /* 0 */
    DatabaseExtensionsV2_GetDatabaseVersion getDatabaseVersion;                   /* 1 */
    DatabaseExtensionsV2_UpgradeDatabase upgradeDatabase;                         /* 2 */
    DatabaseExtensionsV2_ClearMainDicomTags clearMainDicomTags;                   /* 3 */
    DatabaseExtensionsV2_GetAllInternalIds getAllInternalIds;                     /* 4 */
    DatabaseExtensionsV2_LookupIdentifier3 lookupIdentifier3;                     /* 5 */
    DatabaseExtensionsV2_LookupIdentifierRange lookupIdentifierRange;             /* 6 */
    DatabaseExtensionsV2_LookupResources lookupResources;                         /* 7 */
    DatabaseExtensionsV2_CreateInstance createInstance;                           /* 8 */
    DatabaseExtensionsV2_SetResourcesContent setResourcesContent;                 /* 9 */
    DatabaseExtensionsV2_GetChildrenMetadata getChildrenMetadata;                 /* 10 */
    DatabaseExtensionsV2_GetLastChangeIndex getLastChangeIndex;                   /* 11 */
    DatabaseExtensionsV2_TagMostRecentPatient tagMostRecentPatient;               /* 12 */
    DatabaseExtensionsV2_GetAllMetadata getAllMetadata;                           /* 13 */
    DatabaseExtensionsV2_LookupResourceAndParent lookupResourceAndParent;         /* 14 */
  } DatabaseExtensionsTableV2;

  /* HostService_RegisterDatabaseBackendV2. *result is null before the call;
   * on success the host writes its handle there. The host copies both tables
   * during the call and passes "payload" back to every callback. */
  typedef struct
  {
    _VelmoraPluginDatabaseContext_t** result;
    const DatabaseBackendTableV2* backend;
    void* payload;
    const DatabaseExtensionsTableV2* extensions;
    uint32_t extensionsSize;        /* sizeof(DatabaseExtensionsTableV2) */
  } RegisterDatabaseBackendV2Params;

  VELMORA_SDK_CHECK_SIZE(DatabaseAnswerParams, 48);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, database, 0);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, answerType, 8);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, valueInt32, 12);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, valueUint32, 16);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, valueInt64, 24);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, valueString, 32);
  VELMORA_SDK_CHECK_OFFSET(DatabaseAnswerParams, valueGeneric, 40);

  VELMORA_SDK_CHECK_SIZE(RegisterDatabaseBackendV2Params, 40);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV2Params, result, 0);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV2Params, backend, 8);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV2Params, payload, 16);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV2Params, extensions, 24);
  VELMORA_SDK_CHECK_OFFSET(RegisterDatabaseBackendV2Params, extensionsSize, 32);

  VELMORA_SDK_CHECK_SIZE(DatabaseBackendTableV2, 368);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, addAttachment, 0);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, attachChild, 8);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, clearChanges, 16);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, clearExportedResources, 24);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, createResource, 32);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, deleteAttachment, 40);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, deleteMetadata, 48);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, deleteResource, 56);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getAllPublicIds, 64);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getChanges, 72);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getChildrenInternalId, 80);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getChildrenPublicId, 88);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getExportedResources, 96);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getLastChange, 104);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getLastExportedResource, 112);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getMainDicomTags, 120);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getPublicId, 128);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getResourceCount, 136);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getResourceType, 144);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getTotalCompressedSize, 152);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, getTotalUncompressedSize, 160);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, isExistingResource, 168);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, isProtectedPatient, 176);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, listAvailableMetadata, 184);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, listAvailableAttachments, 192);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, logChange, 200);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, logExportedResource, 208);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, lookupAttachment, 216);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, lookupGlobalProperty, 224);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, unused29, 232);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, unused30, 240);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, lookupMetadata, 248);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, lookupParent, 256);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, lookupResource, 264);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, selectPatientToRecycle, 272);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, selectPatientToRecycle2, 280);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, setGlobalProperty, 288);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, setMainDicomTag, 296);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, setIdentifierTag, 304);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, setMetadata, 312);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, setProtectedPatient, 320);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, startTransaction, 328);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, rollbackTransaction, 336);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, commitTransaction, 344);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, open, 352);
  VELMORA_SDK_CHECK_OFFSET(DatabaseBackendTableV2, close, 360);

  VELMORA_SDK_CHECK_SIZE(DatabaseExtensionsTableV2, 120);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, getAllPublicIdsWithLimit, 0);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, getDatabaseVersion, 8);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, upgradeDatabase, 16);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, clearMainDicomTags, 24);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, getAllInternalIds, 32);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, lookupIdentifier3, 40);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, lookupIdentifierRange, 48);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, lookupResources, 56);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, createInstance, 64);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, setResourcesContent, 72);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, getChildrenMetadata, 80);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, getLastChangeIndex, 88);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, tagMostRecentPatient, 96);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, getAllMetadata, 104);
  VELMORA_SDK_CHECK_OFFSET(DatabaseExtensionsTableV2, lookupResourceAndParent, 112);

#ifdef __cplusplus
}
#endif
