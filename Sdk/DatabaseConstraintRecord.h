/*
 * One tag constraint of the host's find request, as the host hands it over.
 *
 * The host owns the record and the texts it points to; the plug-in reads them
 * during the call and keeps copies only. The layout is fixed (little-endian,
 * natural alignment) and checked below.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Sdk/DatabaseRecords.h"

#ifdef __cplusplus
#  define VELMORA_DATABASE_CONSTRAINT_ASSERT(condition) static_assert(condition, #condition)
extern "C"
{
#else
#  define VELMORA_DATABASE_CONSTRAINT_ASSERT(condition) _Static_assert(condition, #condition)
#endif

  /* Kind of comparison; every kind but the list carries exactly one value.
   * Every int32 is a value of the type, as for VelmoraPluginResourceType. */
  typedef enum
  {
    VelmoraPluginConstraintType_Equal = 1,
    VelmoraPluginConstraintType_LessOrEqual = 2,
    VelmoraPluginConstraintType_GreaterOrEqual = 3,
    VelmoraPluginConstraintType_Wildcard = 4,  /* "*" any run of characters, "?" one character */
    VelmoraPluginConstraintType_List = 5,      /* equal to one of any number of values */
    _VelmoraPluginConstraintType_INTERNAL = 0x7fffffff,
    _VelmoraPluginConstraintType_INTERNAL_MIN = -0x7fffffff - 1
  } VelmoraPluginConstraintType;

  typedef struct
  {
    VelmoraPluginResourceType level;    /* level at which the tag is stored */
    uint16_t tagGroup;
    uint16_t tagElement;
    uint8_t isIdentifierTag;            /* non-zero: DicomIdentifiers, zero: MainDicomTags */
    uint8_t isCaseSensitive;            /* zero: compared in lower case */
    uint8_t isMandatory;                /* zero: a resource without the tag matches too */
    VelmoraPluginConstraintType type;
    uint32_t valuesCount;
    const char* const* values;          /* valuesCount NUL-terminated UTF-8 texts; may be
                                           null when valuesCount is 0 */
  } VelmoraPluginDatabaseConstraint;

  VELMORA_DATABASE_CONSTRAINT_ASSERT(sizeof(VelmoraPluginConstraintType) == 4);

  VELMORA_DATABASE_CONSTRAINT_ASSERT(sizeof(VelmoraPluginDatabaseConstraint) == 32);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, level) == 0);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, tagGroup) == 4);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, tagElement) == 6);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, isIdentifierTag) == 8);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, isCaseSensitive) == 9);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, isMandatory) == 10);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, type) == 12);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, valuesCount) == 16);
  VELMORA_DATABASE_CONSTRAINT_ASSERT(offsetof(VelmoraPluginDatabaseConstraint, values) == 24);

#ifdef __cplusplus
}
#endif

#undef VELMORA_DATABASE_CONSTRAINT_ASSERT
