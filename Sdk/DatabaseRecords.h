/*
 * Host records that the index back-end reads or fills.
 *
 * These records cross the boundary between the plug-in and the host: their
 * layout is fixed (little-endian, natural alignment) and checked below. Texts
 * are pointers to zero-terminated UTF-8 strings that belong to the host; the
 * back-end reads them during the call and keeps copies only.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#  define VELMORA_DATABASE_RECORDS_ASSERT(condition) static_assert(condition, #condition)
extern "C"
{
#else
#  define VELMORA_DATABASE_RECORDS_ASSERT(condition) _Static_assert(condition, #condition)
#endif

  /* Resource levels in the host's numbering; the index stores these numbers.
   * The _INTERNAL members make the type 32 bits wide and every int32 one of
   * its values: a host may pass any int32, and in C++ a value outside an
   * enumeration's range (a negative one, without _INTERNAL_MIN) is undefined. */
  typedef enum
  {
    VelmoraPluginResourceType_Patient = 0,
    VelmoraPluginResourceType_Study = 1,
    VelmoraPluginResourceType_Series = 2,
    VelmoraPluginResourceType_Instance = 3,
    _VelmoraPluginResourceType_INTERNAL = 0x7fffffff,
    _VelmoraPluginResourceType_INTERNAL_MIN = -0x7fffffff - 1
  } VelmoraPluginResourceType;

  /* Operator of the single-tag identifier lookup (every int32 a value, as above). */
  typedef enum
  {
    VelmoraPluginIdentifierConstraint_Equal = 1,
    VelmoraPluginIdentifierConstraint_LessOrEqual = 2,
    VelmoraPluginIdentifierConstraint_GreaterOrEqual = 3,
    VelmoraPluginIdentifierConstraint_Wildcard = 4,
    _VelmoraPluginIdentifierConstraint_INTERNAL = 0x7fffffff,
    _VelmoraPluginIdentifierConstraint_INTERNAL_MIN = -0x7fffffff - 1
  } VelmoraPluginIdentifierConstraint;

  /* Opaque handle of the host's storage area; never dereferenced here. */
  typedef struct _VelmoraPluginStorageArea_t _VelmoraPluginStorageArea_t;

  /* One attached file (read by attachment insertion). */
  typedef struct
  {
    const char* uuid;
    int32_t contentType;
    uint64_t uncompressedSize;
    const char* uncompressedHash;
    int32_t compressionType;
    uint64_t compressedSize;
    const char* compressedHash;
  } VelmoraPluginAttachment;

  /* One entry of the export log; seq is ignored on insertion. */
  typedef struct
  {
    int64_t seq;
    VelmoraPluginResourceType resourceType;
    const char* publicId;
    const char* modality;
    const char* date;
    const char* patientId;
    const char* studyInstanceUid;
    const char* seriesInstanceUid;
    const char* sopInstanceUid;
  } VelmoraPluginExportedResource;

  /* One main or identifier tag of a resource, for the bulk content write. */
  typedef struct
  {
    int64_t resource;
    uint16_t group;
    uint16_t element;
    const char* value;
  } VelmoraPluginResourcesContentTags;

  /* One metadata value of a resource, for the bulk content write. */
  typedef struct
  {
    int64_t resource;
    int32_t metadata;
    const char* value;
  } VelmoraPluginResourcesContentMetadata;

  /* Filled by the instance creation. When the instance already existed only
   * isNewInstance (0) and instanceId are written. Identifiers of ancestors
   * that were neither found nor created are -1. */
  typedef struct
  {
    uint8_t isNewInstance;
    int64_t instanceId;
    uint8_t isNewPatient;
    uint8_t isNewStudy;
    uint8_t isNewSeries;
    int64_t patientId;
    int64_t studyId;
    int64_t seriesId;
  } VelmoraPluginCreateInstanceResult;

  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginResourceType) == 4);
  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginIdentifierConstraint) == 4);

  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginAttachment) == 56);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, uuid) == 0);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, contentType) == 8);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, uncompressedSize) == 16);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, uncompressedHash) == 24);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, compressionType) == 32);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, compressedSize) == 40);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginAttachment, compressedHash) == 48);

  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginExportedResource) == 72);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, seq) == 0);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, resourceType) == 8);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, publicId) == 16);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, modality) == 24);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, date) == 32);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, patientId) == 40);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, studyInstanceUid) == 48);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, seriesInstanceUid) == 56);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginExportedResource, sopInstanceUid) == 64);

  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginResourcesContentTags) == 24);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentTags, resource) == 0);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentTags, group) == 8);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentTags, element) == 10);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentTags, value) == 16);

  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginResourcesContentMetadata) == 24);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentMetadata, resource) == 0);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentMetadata, metadata) == 8);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginResourcesContentMetadata, value) == 16);

  VELMORA_DATABASE_RECORDS_ASSERT(sizeof(VelmoraPluginCreateInstanceResult) == 48);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, isNewInstance) == 0);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, instanceId) == 8);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, isNewPatient) == 16);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, isNewStudy) == 17);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, isNewSeries) == 18);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, patientId) == 24);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, studyId) == 32);
  VELMORA_DATABASE_RECORDS_ASSERT(offsetof(VelmoraPluginCreateInstanceResult, seriesId) == 40);

#ifdef __cplusplus
}
#endif

#undef VELMORA_DATABASE_RECORDS_ASSERT
