/*
 * Derives a hierarchy of patients, studies, series and instances from plain numbers, with no
 * random source, so the same number gives the same identifiers, tags, metadata and attachment on
 * each run. GetPlace and GetBigPatientPlace turn a number into a place; once a writer has database
 * ids for it, AddContentOfNewResources calls AddContent for the levels that were created. Content
 * is appended to the caller's lists, and the functions keep no state between calls.
 */
#include "Bench/Support/SyntheticArchive.h"

#include <cstdio>

namespace OdbcIndexBench
{
  using OdbcIndexTests::HostAttachment;
  using OdbcIndexTests::HostResourceMetadata;
  using OdbcIndexTests::HostResourceTag;

  namespace
  {
    // Big patients take numbers far above any regular one.
    const size_t BIG_BASE = 900000000;

    // Pads to at least six digits without cutting longer numbers: 42 becomes "patient-000042",
    // while a big patient keeps its nine digits. The longest prefix used here, 13 characters, fits
    // the buffer together with 20 digits and the final null.
    std::string Numbered(const char* prefix, size_t number)
    {
      char text[64];
      snprintf(text, sizeof(text), "%s%06zu", prefix, number);
      return text;
    }

    struct Tag
    {
      uint16_t group;
      uint16_t element;
    };

    void Add(std::vector<HostResourceTag>& target, int64_t id, Tag tag, const std::string& value)
    {
      target.push_back(HostResourceTag{id, tag.group, tag.element, value});
    }

    const Tag PATIENT_ID = {0x0010, 0x0020};
    const Tag PATIENT_NAME = {0x0010, 0x0010};
    const Tag PATIENT_BIRTH_DATE = {0x0010, 0x0030};
    const Tag PATIENT_SEX = {0x0010, 0x0040};
    const Tag OTHER_PATIENT_IDS = {0x0010, 0x1000};

    const Tag STUDY_INSTANCE_UID = {0x0020, 0x000d};
    const Tag ACCESSION_NUMBER = {0x0008, 0x0050};
    const Tag STUDY_DATE = {0x0008, 0x0020};
    const Tag STUDY_TIME = {0x0008, 0x0030};
    const Tag STUDY_DESCRIPTION = {0x0008, 0x1030};
    const Tag STUDY_ID = {0x0020, 0x0010};
    const Tag REFERRING_PHYSICIAN = {0x0008, 0x0090};

    const Tag SERIES_INSTANCE_UID = {0x0020, 0x000e};
    const Tag MODALITY = {0x0008, 0x0060};
    const Tag SERIES_DATE = {0x0008, 0x0021};
    const Tag SERIES_DESCRIPTION = {0x0008, 0x103e};
    const Tag SERIES_NUMBER = {0x0020, 0x0011};
    const Tag BODY_PART = {0x0018, 0x0015};
    const Tag MANUFACTURER = {0x0008, 0x0070};

    const Tag SOP_INSTANCE_UID = {0x0008, 0x0018};
    const Tag SOP_CLASS_UID = {0x0008, 0x0016};
    const Tag INSTANCE_NUMBER = {0x0020, 0x0013};
    const Tag ACQUISITION_NUMBER = {0x0020, 0x0012};
    const Tag IMAGE_POSITION = {0x0020, 0x0032};
    const Tag INSTANCE_CREATION_DATE = {0x0008, 0x0012};
  }


  // Indexed from patient to instance, these counts must match the Add calls per level in
  // AddContent. The first instance of a new patient therefore brings 25 main tags and 8 identifier
  // tags.
  const size_t SyntheticArchive::MAIN_TAGS_PER_LEVEL[4] = {5, 7, 7, 6};
  const size_t SyntheticArchive::IDENTIFIER_TAGS_PER_LEVEL[4] = {2, 4, 1, 1};


  void ArchiveContent::Clear()
  {
    identifierTags.clear();
    mainTags.clear();
    metadata.clear();
  }


  // Numbers run through the whole archive instead of restarting in each parent, so consecutive
  // instances fill one series before the next begins. The sizes have to nest evenly, or a series
  // would span two studies.
  ArchivePlace SyntheticArchive::GetPlace(size_t instance)
  {
    ArchivePlace place;
    place.patient = instance / INSTANCES_PER_PATIENT;
    place.study = instance / INSTANCES_PER_STUDY;
    place.series = instance / INSTANCES_PER_SERIES;
    place.instance = instance;
    place.patientId = Numbered("patient-", place.patient);
    place.studyId = Numbered("study-", place.study);
    place.seriesId = Numbered("series-", place.series);
    place.instanceId = Numbered("instance-", place.instance);
    return place;
  }


  ArchivePlace SyntheticArchive::GetBigPatientPlace(size_t big, size_t n)
  {
    // 2 studies of 500, 5 series of 100 each.
    ArchivePlace place;
    // With big 1 and n 730, the study is 900000003 (base + 2 + 1) and the series 900000017 (base +
    // 10 + 7). From n 1000 on, the numbers would run into the studies and series of the next big
    // patient.
    place.patient = BIG_BASE + big;
    place.study = BIG_BASE + big * 2 + n / 500;
    place.series = BIG_BASE + big * 10 + n / 100;
    place.instance = BIG_BASE + big * INSTANCES_PER_BIG_PATIENT + n;
    place.patientId = Numbered("big-patient-", place.patient);
    place.studyId = Numbered("big-study-", place.study);
    place.seriesId = Numbered("big-series-", place.series);
    place.instanceId = Numbered("big-instance-", place.instance);
    return place;
  }


  std::string SyntheticArchive::GetPatientName(size_t patient)
  {
    return Numbered("Name", patient) + "^Given";
  }


  // The year moves fastest, then the month, then the day: study 137 gives 2022, month 2 and day 2,
  // so "20220202". Days end at 28 to be valid in each month, and dates repeat after 3360 studies.
  std::string SyntheticArchive::GetStudyDate(size_t study)
  {
    char text[16];
    snprintf(text, sizeof(text), "%04zu%02zu%02zu", 2015 + study % 10, 1 + (study / 10) % 12,
             1 + (study / 120) % 28);
    return text;
  }


  // Multiples of 100 are also multiples of 5, so MG takes one CT place in twenty: series 100 is
  // MG, 105 is CT and 101 is MR.
  std::string SyntheticArchive::GetModality(size_t series)
  {
    static const char* const modalities[] = {"CT", "MR", "US", "OT", "PT"};
    return (series % 100 == 0 ? "MG" : modalities[series % 5]);
  }


  std::string SyntheticArchive::GetSopInstanceUid(size_t instance)
  {
    return Numbered("1.2.5.", instance);
  }


  // Appends the tags of one level to both lists, with id as the database id of that level's
  // resource. Values that go into both lists come from one variable, so they agree.
  void SyntheticArchive::AddContent(ArchiveContent& content,
                                    VelmoraPluginResourceType level,
                                    const ArchivePlace& place,
                                    int64_t id)
  {
    std::vector<HostResourceTag>& identifiers = content.identifierTags;
    std::vector<HostResourceTag>& tags = content.mainTags;

    switch (level)
    {
      case VelmoraPluginResourceType_Patient:
      {
        const std::string patientId = Numbered("PAT", place.patient);
        const std::string name = GetPatientName(place.patient);
        Add(identifiers, id, PATIENT_ID, patientId);
        Add(identifiers, id, PATIENT_NAME, name);
        Add(tags, id, PATIENT_NAME, name);
        Add(tags, id, PATIENT_ID, patientId);
        // Only the year varies, from 1940 to 1999: patient 61 gives 19400101 + 1 * 10000 =
        // 19410101.
        Add(tags, id, PATIENT_BIRTH_DATE, std::to_string(19400101 + (place.patient % 60) * 10000));
        Add(tags, id, PATIENT_SEX, place.patient % 2 == 0 ? "F" : "M");
        Add(tags, id, OTHER_PATIENT_IDS, Numbered("OTHER", place.patient));
        break;
      }

      case VelmoraPluginResourceType_Study:
      {
        const std::string uid = Numbered("1.2.3.", place.study);
        const std::string accession = Numbered("ACC", place.study);
        const std::string date = GetStudyDate(place.study);
        // Fifty descriptions are shared by all studies, so one value can match many, unlike the
        // accession number.
        const std::string description = "Study " + std::to_string(place.study % 50);
        Add(identifiers, id, STUDY_INSTANCE_UID, uid);
        Add(identifiers, id, ACCESSION_NUMBER, accession);
        Add(identifiers, id, STUDY_DATE, date);
        Add(identifiers, id, STUDY_DESCRIPTION, description);
        Add(tags, id, STUDY_DATE, date);
        Add(tags, id, STUDY_TIME, "101500");
        Add(tags, id, STUDY_ID, std::to_string(place.study));
        Add(tags, id, STUDY_DESCRIPTION, description);
        Add(tags, id, ACCESSION_NUMBER, accession);
        Add(tags, id, STUDY_INSTANCE_UID, uid);
        Add(tags, id, REFERRING_PHYSICIAN, "Doctor^" + std::to_string(place.study % 200));
        break;
      }

      case VelmoraPluginResourceType_Series:
      {
        const std::string uid = Numbered("1.2.4.", place.series);
        Add(identifiers, id, SERIES_INSTANCE_UID, uid);
        Add(tags, id, MODALITY, GetModality(place.series));
        Add(tags, id, SERIES_DATE, GetStudyDate(place.study));
        Add(tags, id, SERIES_DESCRIPTION, "Series " + std::to_string(place.series % 5));
        Add(tags, id, SERIES_NUMBER, std::to_string(1 + place.series % 5));
        Add(tags, id, BODY_PART, "CHEST");
        Add(tags, id, SERIES_INSTANCE_UID, uid);
        Add(tags, id, MANUFACTURER, "ACME");
        break;
      }

      case VelmoraPluginResourceType_Instance:
      {
        const std::string uid = GetSopInstanceUid(place.instance);
        // The position within the series, starting at 1.
        const std::string number = std::to_string(1 + place.instance % INSTANCES_PER_SERIES);
        Add(identifiers, id, SOP_INSTANCE_UID, uid);
        Add(tags, id, SOP_INSTANCE_UID, uid);
        Add(tags, id, SOP_CLASS_UID, "1.2.840.10008.5.1.4.1.1.2");
        Add(tags, id, INSTANCE_NUMBER, number);
        Add(tags, id, ACQUISITION_NUMBER, "1");
        // A backslash separates the values of a DICOM element; the third coordinate repeats the
        // instance number, as in 0\0\7.
        Add(tags, id, IMAGE_POSITION, "0\\0\\" + number);
        Add(tags, id, INSTANCE_CREATION_DATE, GetStudyDate(place.study));

        // Metadata is added for instances only; the three types differ, so they make three
        // separate rows per instance.
        content.metadata.push_back(HostResourceMetadata{id, 1, "MODALITY-" + std::to_string(place.patient % 7)});
        content.metadata.push_back(HostResourceMetadata{id, 2, "2024-03-15T10:15:00"});
        content.metadata.push_back(HostResourceMetadata{id, 3, "1.2.840.10008.1.2.1"});
        break;
      }

      default:
        break;
    }
  }


  void SyntheticArchive::AddContentOfNewResources(ArchiveContent& content,
                                                  const ArchivePlace& place,
                                                  const VelmoraPluginCreateInstanceResult& created)
  {
    if (created.isNewPatient)
    {
      AddContent(content, VelmoraPluginResourceType_Patient, place, created.patientId);
    }

    if (created.isNewStudy)
    {
      AddContent(content, VelmoraPluginResourceType_Study, place, created.studyId);
    }

    if (created.isNewSeries)
    {
      AddContent(content, VelmoraPluginResourceType_Series, place, created.seriesId);
    }

    if (created.isNewInstance)
    {
      AddContent(content, VelmoraPluginResourceType_Instance, place, created.instanceId);
    }
  }


  HostAttachment SyntheticArchive::GetAttachment(const ArchivePlace& place)
  {
    char uuid[64];
    // The instance number fills the last group in hexadecimal, so 255 ends in 0000000000ff and
    // instances get distinct values.
    snprintf(uuid, sizeof(uuid), "6f1c0000-0000-4000-8000-%012zx", place.instance);

    char hash[64];
    // The odd multiplier keeps the products distinct even when they wrap around; instance 1 gives
    // 9e3779b1 behind 24 zeros.
    snprintf(hash, sizeof(hash), "%032zx", place.instance * 2654435761u);

    HostAttachment attachment;
    attachment.uuid = uuid;
    attachment.contentType = 1;
    // Sizes vary by up to 999 between instances: number 1234 gets 524522 here and 262378
    // compressed.
    attachment.uncompressedSize = 524288 + place.instance % 1000;
    attachment.uncompressedHash = hash;
    attachment.compressionType = 1;
    attachment.compressedSize = 262144 + place.instance % 1000;
    attachment.compressedHash = hash;
    return attachment;
  }
}
