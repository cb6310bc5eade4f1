// Plain C++ copies of what the stand-in host passes to a version-3 plug-in
// and reads back from it. The host copies every answer out of the plug-in's
// buffer at once, so these values stay valid whatever the plug-in does next.
#pragma once

#include "Sdk/DatabaseBackendV3.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // Returned by a typed call of the stand-in host when the plug-in gave more
  // answers than the callback allows (two answers to GetLastChange, none to
  // GetPublicId); no plug-in code has this number.
  constexpr int32_t StandInError_UnexpectedAnswers = -1000;

  struct HostAttachment
  {
    std::string uuid;
    int32_t contentType = 0;
    uint64_t uncompressedSize = 0;
    std::string uncompressedHash;
    int32_t compressionType = 0;
    uint64_t compressedSize = 0;
    std::string compressedHash;

    bool operator==(const HostAttachment& other) const
    {
      return uuid == other.uuid && contentType == other.contentType &&
             uncompressedSize == other.uncompressedSize && uncompressedHash == other.uncompressedHash &&
             compressionType == other.compressionType && compressedSize == other.compressedSize &&
             compressedHash == other.compressedHash;
    }
  };

  struct HostChange
  {
    int64_t seq = 0;
    int32_t changeType = 0;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    std::string publicId;
    std::string date;

    bool operator==(const HostChange& other) const
    {
      return seq == other.seq && changeType == other.changeType && level == other.level &&
             publicId == other.publicId && date == other.date;
    }
  };

  struct HostDicomTag
  {
    uint16_t group = 0;
    uint16_t element = 0;
    std::string value;

    bool operator==(const HostDicomTag& other) const
    {
      return group == other.group && element == other.element && value == other.value;
    }
  };

  struct HostExportedResource
  {
    int64_t seq = 0;   // ignored when logging one
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    std::string publicId;
    std::string modality;
    std::string date;
    std::string patientId;
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    std::string sopInstanceUid;

    bool operator==(const HostExportedResource& other) const
    {
      return seq == other.seq && level == other.level && publicId == other.publicId &&
             modality == other.modality && date == other.date && patientId == other.patientId &&
             studyInstanceUid == other.studyInstanceUid && seriesInstanceUid == other.seriesInstanceUid &&
             sopInstanceUid == other.sopInstanceUid;
    }
  };

  struct HostMatchingResource
  {
    std::string resourceId;
    std::optional<std::string> someInstanceId;   // absent when the plug-in gave null

    bool operator==(const HostMatchingResource& other) const
    {
      return resourceId == other.resourceId && someInstanceId == other.someInstanceId;
    }
  };

  struct HostMetadata
  {
    int32_t type = 0;
    std::string value;

    bool operator==(const HostMetadata& other) const
    {
      return type == other.type && value == other.value;
    }
  };

  // A deletion event: level and publicId for DeletedResource and
  // RemainingAncestor, attachment for DeletedAttachment.
  struct HostDatabaseEvent
  {
    VelmoraPluginDatabaseEventType type = VelmoraPluginDatabaseEventType_DeletedResource;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    std::string publicId;
    HostAttachment attachment;

    bool operator==(const HostDatabaseEvent& other) const
    {
      return type == other.type && level == other.level && publicId == other.publicId &&
             attachment == other.attachment;
    }
  };

  // One constraint of LookupResources, turned into a VelmoraPluginDatabaseConstraint.
  struct HostConstraint
  {
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    uint16_t group = 0;
    uint16_t element = 0;
    bool isIdentifierTag = false;
    bool isCaseSensitive = true;
    bool isMandatory = false;
    VelmoraPluginConstraintType type = VelmoraPluginConstraintType_Equal;
    std::vector<std::string> values;
  };

  // One element of the tag arrays of SetResourcesContent.
  struct HostResourceTag
  {
    int64_t resource = 0;
    uint16_t group = 0;
    uint16_t element = 0;
    std::string value;
  };

  // One element of the metadata array of SetResourcesContent.
  struct HostResourceMetadata
  {
    int64_t resource = 0;
    int32_t metadata = 0;
    std::string value;
  };
}
