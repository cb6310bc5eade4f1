/*
 * Keeps everything that is reported through the output callbacks, so that a test can compare it
 * with what it expects. Each callback appends its kind to calls and its values to the list for
 * that kind: calls gives the order across kinds, and the n-th entry of a kind there belongs to the
 * n-th element of its list. The comparison operators let tests match and sort these records, and
 * the PrintTo functions make them readable in failure messages. Nothing is dropped until Clear, so
 * results of successive operations pile up.
 */
#include "Tests/Backend/RecordingOutput.h"

#include <tuple>

namespace OdbcIndexTests
{
  namespace
  {
    // The one list of fields behind both == and <, which keeps the two consistent. std::tie holds
    // references, so the result must not outlive the record.
    auto Fields(const RecordedAttachment& a)
    {
      return std::tie(a.uuid, a.contentType, a.uncompressedSize, a.uncompressedHash,
                      a.compressionType, a.compressedSize, a.compressedHash);
    }

    // Chosen over the other overload by the argument type. A field left out here would be ignored
    // by the comparison of exports.
    auto Fields(const RecordedExport& e)
    {
      return std::tie(e.seq, e.level, e.publicId, e.modality, e.date, e.patientId,
                      e.studyInstanceUid, e.seriesInstanceUid, e.sopInstanceUid);
    }
  }

  bool RecordedAttachment::operator==(const RecordedAttachment& other) const
  {
    return Fields(*this) == Fields(other);
  }

  // Compares field by field and stops at the first difference: uuid "a" with type 2 comes before
  // uuid "b" with type 1. This lets a test sort attachments when their order is not fixed.
  bool RecordedAttachment::operator<(const RecordedAttachment& other) const
  {
    return Fields(*this) < Fields(other);
  }

  bool RecordedResource::operator==(const RecordedResource& other) const
  {
    return publicId == other.publicId && level == other.level;
  }

  // Public id first, level only between equal ids, so sorted resources are not grouped by level.
  bool RecordedResource::operator<(const RecordedResource& other) const
  {
    return std::tie(publicId, level) < std::tie(other.publicId, other.level);
  }

  // The sequence number and the date count too, so an expected change has to state both exactly.
  bool RecordedChange::operator==(const RecordedChange& other) const
  {
    return (std::tie(seq, changeType, level, publicId, date) ==
            std::tie(other.seq, other.changeType, other.level, other.publicId, other.date));
  }

  bool RecordedTag::operator==(const RecordedTag& other) const
  {
    return std::tie(group, element, value) == std::tie(other.group, other.element, other.value);
  }

  // Orders by group, then element: (0x0008, 0x0060) comes before (0x0010, 0x0010). The value
  // decides only between equal tags.
  bool RecordedTag::operator<(const RecordedTag& other) const
  {
    return std::tie(group, element, value) < std::tie(other.group, other.element, other.value);
  }

  bool RecordedExport::operator==(const RecordedExport& other) const
  {
    return Fields(*this) == Fields(other);
  }

  // GoogleTest finds PrintTo by argument-dependent lookup, so these functions have to stay in the
  // namespace of the record types. Without them a failure would show raw bytes.
  void PrintTo(const RecordedAttachment& a, std::ostream* stream)
  {
    *stream << "{" << a.uuid << ", type " << a.contentType << ", " << a.uncompressedSize << " "
            << a.uncompressedHash << ", compression " << a.compressionType << ", "
            << a.compressedSize << " " << a.compressedHash << "}";
  }

  // The level is cast to int so that it prints as a plain number.
  void PrintTo(const RecordedResource& r, std::ostream* stream)
  {
    *stream << "{" << r.publicId << ", level " << static_cast<int>(r.level) << "}";
  }

  void PrintTo(const RecordedChange& c, std::ostream* stream)
  {
    *stream << "{seq " << c.seq << ", type " << c.changeType << ", level "
            << static_cast<int>(c.level) << ", " << c.publicId << ", " << c.date << "}";
  }

  // Group and element come out in decimal with the stream's default settings, so 0x0010 reads as
  // 16.
  void PrintTo(const RecordedTag& t, std::ostream* stream)
  {
    *stream << "{" << t.group << "," << t.element << " = " << t.value << "}";
  }

  // Prints the fields in the order in which Fields compares them, so the first difference in the
  // text is the one that broke equality.
  void PrintTo(const RecordedExport& e, std::ostream* stream)
  {
    *stream << "{seq " << e.seq << ", level " << static_cast<int>(e.level) << ", " << e.publicId
            << ", " << e.modality << ", " << e.date << ", " << e.patientId << ", "
            << e.studyInstanceUid << ", " << e.seriesInstanceUid << ", " << e.sopInstanceUid << "}";
  }

  // Empties calls together with all the lists; clearing only some of them would break the match
  // between the two. A new list has to be added here as well.
  void RecordingOutput::Clear()
  {
    calls.clear();
    deletedAttachments.clear();
    deletedResources.clear();
    remainingAncestors.clear();
    attachments.clear();
    changes.clear();
    tags.clear();
    exports.clear();
    matchingResources.clear();
  }

  // The values are filled in by position. Both sizes have the same type, as do both hashes, so a
  // swap would compile without a warning and only show up in comparisons.
  void RecordingOutput::SignalDeletedAttachment(const std::string& uuid,
                                                int32_t contentType,
                                                uint64_t uncompressedSize,
                                                const std::string& uncompressedHash,
                                                int32_t compressionType,
                                                uint64_t compressedSize,
                                                const std::string& compressedHash)
  {
    calls.push_back(Kind_DeletedAttachment);
    deletedAttachments.push_back({uuid, contentType, uncompressedSize, uncompressedHash,
                                  compressionType, compressedSize, compressedHash});
  }

  void RecordingOutput::SignalDeletedResource(const std::string& publicId,
                                              VelmoraPluginResourceType level)
  {
    calls.push_back(Kind_DeletedResource);
    deletedResources.push_back({publicId, level});
  }

  // Appends without looking for an earlier signal, so a second ancestor, or the same one again,
  // stays visible to the test.
  void RecordingOutput::SignalRemainingAncestor(const std::string& publicId,
                                                VelmoraPluginResourceType level)
  {
    calls.push_back(Kind_RemainingAncestor);
    remainingAncestors.push_back({publicId, level});
  }

  // Takes the same values as a deleted attachment but has its own kind and list, so answers and
  // deletions never mix.
  void RecordingOutput::AnswerAttachment(const std::string& uuid,
                                         int32_t contentType,
                                         uint64_t uncompressedSize,
                                         const std::string& uncompressedHash,
                                         int32_t compressionType,
                                         uint64_t compressedSize,
                                         const std::string& compressedHash)
  {
    calls.push_back(Kind_Attachment);
    attachments.push_back({uuid, contentType, uncompressedSize, uncompressedHash,
                           compressionType, compressedSize, compressedHash});
  }

  void RecordingOutput::AnswerChange(int64_t seq,
                                     int32_t changeType,
                                     VelmoraPluginResourceType level,
                                     const std::string& publicId,
                                     const std::string& date)
  {
    calls.push_back(Kind_Change);
    changes.push_back({seq, changeType, level, publicId, date});
  }

  void RecordingOutput::AnswerDicomTag(uint16_t group,
                                       uint16_t element,
                                       const std::string& value)
  {
    calls.push_back(Kind_DicomTag);
    tags.push_back({group, element, value});
  }

  // Seven texts follow one another here, and their order must match the members of RecordedExport.
  void RecordingOutput::AnswerExportedResource(int64_t seq,
                                               VelmoraPluginResourceType level,
                                               const std::string& publicId,
                                               const std::string& modality,
                                               const std::string& date,
                                               const std::string& patientId,
                                               const std::string& studyInstanceUid,
                                               const std::string& seriesInstanceUid,
                                               const std::string& sopInstanceUid)
  {
    calls.push_back(Kind_ExportedResource);
    exports.push_back({seq, level, publicId, modality, date, patientId,
                       studyInstanceUid, seriesInstanceUid, sopInstanceUid});
  }

  // Stores an empty text in place of the instance, so that both overloads can share one list and
  // one kind.
  void RecordingOutput::AnswerMatchingResource(const std::string& resourceId)
  {
    calls.push_back(Kind_MatchingResource);
    matchingResources.push_back({resourceId, ""});
  }

  void RecordingOutput::AnswerMatchingResource(const std::string& resourceId,
                                               const std::string& someInstanceId)
  {
    calls.push_back(Kind_MatchingResource);
    matchingResources.push_back({resourceId, someInstanceId});
  }
}
