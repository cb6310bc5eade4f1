/*
 * Derives all content of a test instance from its path, so that a reader can rebuild the expected
 * values without keeping a copy. StoreInstance writes that content, ReadInstance compares it with
 * what comes back, and DeleteInstance checks that the removal was signalled. All three run inside
 * a transaction opened by the caller and return the first code other than 0, leaving commit and
 * rollback to that caller. GetStoredRows states the resulting row counts for IndexAudit, so a
 * change to what StoreInstance writes must be repeated there and in ReadInstance.
 */
#include "Tests/Reliability/Support/IngestWorkload.h"

#include <algorithm>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    const char* const RECEPTION_DATE = "20260101T120000";
    const int32_t METADATA_RECEPTION = 1;   // written with the resource content
    const int32_t METADATA_ORIGIN = 2;      // written on its own afterwards
    const int32_t ATTACHMENT_DICOM = 1;
    const int32_t CHANGE_NEW_INSTANCE = 2;

    // One identifier tag and one main tag per level, indexed by level from 0 (patient) to 3
    // (instance).
    struct LevelTags
    {
      uint16_t identifierGroup;
      uint16_t identifierElement;
      uint16_t mainGroup;
      uint16_t mainElement;
    };

    // PatientID, StudyInstanceUID, SeriesInstanceUID, SOPInstanceUID as the
    // identifiers; PatientName, StudyDescription, Modality, InstanceNumber.
    const LevelTags TAGS[4] = {
      {0x0010, 0x0020, 0x0010, 0x0010},
      {0x0020, 0x000d, 0x0008, 0x1030},
      {0x0020, 0x000e, 0x0008, 0x0060},
      {0x0008, 0x0018, 0x0020, 0x0013},
    };

    // The instance's value is its number, which ReadInstance expects back as text.
    std::string MainTagValue(int level, const InstancePath& path)
    {
      switch (level)
      {
        case 0:
          return "Name^" + path.patient;
        case 1:
          return "Study " + path.study;
        case 2:
          return "CT";
        default:
          return std::to_string(path.number);
      }
    }

    // StoreInstance and ReadInstance both call this, so it must depend on the path alone. Instance
    // 13 gets the sizes 1013 and 513 and the hashes "h13" and "c13".
    HostAttachment MakeAttachment(const InstancePath& path)
    {
      HostAttachment attachment;
      attachment.uuid = "u-" + path.instance;
      attachment.contentType = ATTACHMENT_DICOM;
      attachment.uncompressedSize = 1000 + static_cast<uint64_t>(path.number);
      attachment.uncompressedHash = "h" + std::to_string(path.number);
      attachment.compressionType = 1;
      attachment.compressedSize = 500 + static_cast<uint64_t>(path.number);
      attachment.compressedHash = "c" + std::to_string(path.number);
      return attachment;
    }
  }


  InstancePath MakeInstancePath(const std::string& tag, unsigned int worker, int64_t number,
                                unsigned int sharedPatients)
  {
    // Studies carry the worker's name even when patients are shared, so two workers never create
    // the same study, series or instance within a run.
    const std::string w = "w" + std::to_string(worker);

    InstancePath path;
    path.number = number;
    // For tag "run", worker 2 and number 13, the patient is "run-w2P1", or "run-P1" with three
    // shared patients. Number 40 gives 40 / 12 = 3 and 3 % 3 = 0, hence "run-P0".
    path.patient = tag + "-" + (sharedPatients == 0 ? w + "P" + std::to_string(number / 12) :
                                                      "P" + std::to_string((number / 12) % sharedPatients));
    // Number 13 gives study "run-w2S3", series "run-w2S3R6" and instance "run-w2S3R6I13". Since 12
    // is a multiple of 4 and 4 of 2, a study never spans two patients, nor a series two studies.
    path.study = tag + "-" + w + "S" + std::to_string(number / 4);
    path.series = path.study + "R" + std::to_string(number / 2);
    path.instance = path.series + "I" + std::to_string(number);
    return path;
  }


  int32_t StoreInstance(StandInTransactionV3& transaction, const InstancePath& path)
  {
    VelmoraPluginCreateInstanceResult created = {};
    int32_t code = transaction.CreateInstance(created, path.patient, path.study, path.series, path.instance);
    if (code != 0)
    {
      return code;
    }
    // Stops before any content is added to an instance that was already there; the code makes
    // RunUnitOfWork roll the unit back.
    if (!created.isNewInstance)
    {
      return WorkloadError_AlreadyStored;
    }

    const int64_t ids[4] = {created.patientId, created.studyId, created.seriesId, created.instanceId};
    // The last entry is simply true because an instance that is not new has already returned
    // above.
    const bool isNew[4] = {created.isNewPatient != 0, created.isNewStudy != 0, created.isNewSeries != 0, true};
    const std::string publicIds[4] = {path.patient, path.study, path.series, path.instance};

    std::vector<HostResourceTag> identifiers;
    std::vector<HostResourceTag> mainTags;
    for (int level = 0; level < 4; level++)
    {
      // Ancestors that exist got their tags from the unit that created them, and the audit expects
      // exactly one of each. Once 12 is stored, 13 finds its patient, study and series present and
      // sends only the instance's tags.
      if (isNew[level])
      {
        identifiers.push_back({ids[level], TAGS[level].identifierGroup, TAGS[level].identifierElement,
                               publicIds[level]});
        mainTags.push_back({ids[level], TAGS[level].mainGroup, TAGS[level].mainElement,
                            MainTagValue(level, path)});
      }
    }
    const std::vector<HostResourceMetadata> metadata = {{created.instanceId, METADATA_RECEPTION, RECEPTION_DATE}};

    // The calls run in this order and stop at the first failure, whose code is kept. Together with
    // the change logged below, they give the instance two metadata rows, one attachment and one
    // change.
    if ((code = transaction.SetResourcesContent(identifiers, mainTags, metadata)) != 0 ||
        (code = transaction.AddAttachment(created.instanceId, MakeAttachment(path), 0)) != 0 ||
        (code = transaction.SetMetadata(created.instanceId, METADATA_ORIGIN, "m-" + path.instance, 0)) != 0)
    {
      return code;
    }
    return transaction.LogChange(CHANGE_NEW_INSTANCE, created.instanceId, VelmoraPluginResourceType_Instance,
                                 RECEPTION_DATE);
  }


  int32_t ReadInstance(StandInTransactionV3& transaction, const InstancePath& path)
  {
    bool existing = false;
    int64_t id = -1;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    int32_t code = transaction.LookupResource(existing, id, level, path.instance);
    if (code != 0)
    {
      return code;
    }
    // A resource of another level under this identifier counts as missing too.
    if (!existing || level != VelmoraPluginResourceType_Instance)
    {
      return WorkloadError_Missing;
    }

    std::vector<HostDicomTag> tags;
    if ((code = transaction.GetMainDicomTags(tags, id)) != 0)
    {
      return code;
    }
    const HostDicomTag number = {TAGS[3].mainGroup, TAGS[3].mainElement, std::to_string(path.number)};
    // Exactly one main tag is expected: a second one is as wrong as a different value.
    if (tags.size() != 1 || !(tags[0] == number))
    {
      return WorkloadError_WrongContent;
    }

    std::vector<HostMetadata> metadata;
    if ((code = transaction.GetAllMetadata(metadata, id)) != 0)
    {
      return code;
    }
    // The vectors are compared element by element, so the reception entry has to come back before
    // the origin entry.
    const std::vector<HostMetadata> expectedMetadata = {{METADATA_RECEPTION, RECEPTION_DATE},
                                                        {METADATA_ORIGIN, "m-" + path.instance}};
    if (metadata != expectedMetadata)
    {
      return WorkloadError_WrongContent;
    }

    std::optional<HostAttachment> attachment;
    // Needed only to receive the output of the call; the revision is not compared.
    int64_t revision = -1;
    if ((code = transaction.LookupAttachment(attachment, revision, id, ATTACHMENT_DICOM)) != 0)
    {
      return code;
    }
    if (!attachment || !(*attachment == MakeAttachment(path)))
    {
      return WorkloadError_WrongContent;
    }
    return 0;
  }


  int32_t DeleteInstance(StandInTransactionV3& transaction, const InstancePath& path)
  {
    bool existing = false;
    int64_t id = -1;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    int32_t code = transaction.LookupResource(existing, id, level, path.instance);
    if (code != 0)
    {
      return code;
    }
    if (!existing)
    {
      return WorkloadError_Missing;
    }

    std::vector<HostDatabaseEvent> events;
    if ((code = transaction.DeleteResource(events, id)) != 0)
    {
      return code;
    }

    // A code of 0 is not enough: the deletion must also be signalled for this very instance.
    // Events for ancestors are neither required nor checked, since siblings may keep those alive.
    const bool signalled = std::any_of(events.begin(), events.end(), [&](const HostDatabaseEvent& event)
    {
      return event.type == VelmoraPluginDatabaseEventType_DeletedResource && event.publicId == path.instance;
    });
    return signalled ? 0 : WorkloadError_WrongContent;
  }


  ResourceRows GetStoredRows(int level)
  {
    ResourceRows rows;
    rows.level = level;
    rows.identifiers = 1;
    rows.mainTags = 1;
    // Only instances get metadata, an attachment and a change; the other levels keep the zeros set
    // by ResourceRows.
    if (level == 3)
    {
      rows.metadata = 2;
      rows.attachments = 1;
      rows.changes = 1;
    }
    return rows;
  }
}
