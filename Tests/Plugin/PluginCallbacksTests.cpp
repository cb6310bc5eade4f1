// Every index callback of the version-3 table through the stand-in host, on
// each database: the answers the host reads back and the out-arguments.

#include "Tests/Plugin/PluginHostTest.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    // Short names for the four levels, from the top of the hierarchy down. Store takes its four
    // identifiers in this same order, so "P1", "S1", "SE1", "I1" are a patient, a study, a series
    // and an instance.
    const VelmoraPluginResourceType PATIENT = VelmoraPluginResourceType_Patient;
    const VelmoraPluginResourceType STUDY = VelmoraPluginResourceType_Study;
    const VelmoraPluginResourceType SERIES = VelmoraPluginResourceType_Series;
    const VelmoraPluginResourceType INSTANCE = VelmoraPluginResourceType_Instance;

    // Both hashes derive from the uuid, so a test can rebuild an expected attachment from the same
    // three arguments and compare all fields with what the host read back. The compressed size is
    // half the size by integer division: 1000 gives 500 and 200 gives 100, which the disk size
    // checks rely on.
    HostAttachment MakeAttachment(const std::string& uuid, int32_t contentType, uint64_t size)
    {
      HostAttachment attachment;
      attachment.uuid = uuid;
      attachment.contentType = contentType;
      attachment.uncompressedSize = size;
      attachment.uncompressedHash = "md5-" + uuid;
      attachment.compressionType = 1;
      attachment.compressedSize = size / 2;
      attachment.compressedHash = "zmd5-" + uuid;
      return attachment;
    }

    // An expected event for a removed resource. The attachment member stays as HostDatabaseEvent
    // creates it, because such an event concerns no file.
    HostDatabaseEvent DeletedResource(const std::string& publicId, VelmoraPluginResourceType level)
    {
      HostDatabaseEvent event;
      event.type = VelmoraPluginDatabaseEventType_DeletedResource;
      event.level = level;
      event.publicId = publicId;
      return event;
    }

    // The expected event for the closest ancestor that survives a deletion. It has the same shape
    // as DeletedResource and differs in the type alone.
    HostDatabaseEvent RemainingAncestor(const std::string& publicId, VelmoraPluginResourceType level)
    {
      HostDatabaseEvent event;
      event.type = VelmoraPluginDatabaseEventType_RemainingAncestor;
      event.level = level;
      event.publicId = publicId;
      return event;
    }

    // Sets neither level nor publicId: the expected event describes the file and not the resource
    // that owned it. OfType therefore has to sort these events by uuid.
    HostDatabaseEvent DeletedAttachment(const HostAttachment& attachment)
    {
      HostDatabaseEvent event;
      event.type = VelmoraPluginDatabaseEventType_DeletedAttachment;
      event.attachment = attachment;
      return event;
    }

    // Picks the events of one type and puts them in a fixed order, so that a test can compare a
    // large deletion without depending on the order in which the resources were removed.
    std::vector<HostDatabaseEvent> OfType(const std::vector<HostDatabaseEvent>& events,
                                          VelmoraPluginDatabaseEventType type)
    {
      std::vector<HostDatabaseEvent> selected;
      for (const HostDatabaseEvent& event : events)
      {
        if (event.type == type)
        {
          selected.push_back(event);
        }
      }
      std::sort(selected.begin(), selected.end(), [](const HostDatabaseEvent& a, const HostDatabaseEvent& b)
      {
        // One key serves both kinds of event: DeletedResource fills publicId and DeletedAttachment
        // fills the uuid. The expected lists must be written in this text order.
        return a.publicId + a.attachment.uuid < b.publicId + b.attachment.uuid;
      });
      return selected;
    }

    // Takes its argument by value, so the caller's vector keeps its order. Used where the order of
    // the answers is not part of the expectation.
    std::vector<std::string> Sorted(std::vector<std::string> values)
    {
      std::sort(values.begin(), values.end());
      return values;
    }
  }


  // Adds nothing to OpenPluginTest, but gives these tests a suite name of their own to instantiate
  // over the database kinds. The fixture opens the index with one connection, so a transaction
  // that is not given back blocks the next one.
  class PluginCallbacksTest : public OpenPluginTest
  {
  };


  // Builds one branch with two instances, P1/S1/SE1 with I1 and I2, and a second branch
  // P2/S2/SE2/I3. The second branch shows that lookups by parent stay inside their branch while
  // lookups by level cross both.
  TEST_P(PluginCallbacksTest, InstancesAndTheirHierarchy)
  {
    const VelmoraPluginCreateInstanceResult first = Store("P1", "S1", "SE1", "I1");
    EXPECT_EQ(1, first.isNewInstance);
    EXPECT_EQ(1, first.isNewPatient);
    EXPECT_EQ(1, first.isNewStudy);
    EXPECT_EQ(1, first.isNewSeries);
    EXPECT_GT(first.patientId, 0);
    EXPECT_GT(first.studyId, 0);
    EXPECT_GT(first.seriesId, 0);
    EXPECT_GT(first.instanceId, 0);

    // The three ancestors exist already, so just the instance is new. The series identifier must
    // be filled in all the same, although the series was not created by this call.
    const VelmoraPluginCreateInstanceResult second = Store("P1", "S1", "SE1", "I2");
    EXPECT_EQ(1, second.isNewInstance);
    EXPECT_EQ(0, second.isNewPatient);
    EXPECT_EQ(0, second.isNewStudy);
    EXPECT_EQ(0, second.isNewSeries);
    EXPECT_EQ(first.seriesId, second.seriesId);

    // Storing the same instance twice is not an error: the call succeeds, reports nothing new and
    // answers the identifier given the first time.
    const VelmoraPluginCreateInstanceResult again = Store("P1", "S1", "SE1", "I2");
    EXPECT_EQ(0, again.isNewInstance);
    EXPECT_EQ(second.instanceId, again.instanceId);

    Store("P2", "S2", "SE2", "I3");

    Read([&](StandInTransactionV3& t)
    {
      // The out-arguments start with values that differ from the expected ones (false, -1, the
      // patient level), so a callback that succeeds without writing them is noticed.
      bool existing = false;
      int64_t id = -1;
      VelmoraPluginResourceType level = PATIENT;
      EXPECT_EQ(0, t.LookupResource(existing, id, level, "SE1"));
      EXPECT_TRUE(existing);
      EXPECT_EQ(first.seriesId, id);
      EXPECT_EQ(SERIES, level);

      // An unknown public identifier is a normal outcome of a lookup: the code is 0 and the flag
      // is false. The count starts at 99 to prove that ReadAnswersCount really writes its zero.
      EXPECT_EQ(0, t.LookupResource(existing, id, level, "unknown"));
      EXPECT_FALSE(existing);
      uint32_t count = 99;
      EXPECT_EQ(0, t.ReadAnswersCount(count));
      EXPECT_EQ(0u, count);

      std::string publicId;
      EXPECT_EQ(0, t.GetPublicId(publicId, first.studyId));
      EXPECT_EQ("S1", publicId);
      // Translating an internal identifier the other way is stricter: an unknown one is an error,
      // not an empty answer. Adding 1000 leads well past the few identifiers this test has
      // created.
      EXPECT_EQ(Velmora::ErrorCode_UnknownResource, t.GetPublicId(publicId, first.instanceId + 1000));

      EXPECT_EQ(0, t.GetResourceType(level, static_cast<uint64_t>(first.instanceId)));
      EXPECT_EQ(INSTANCE, level);

      int64_t parent = -1;
      EXPECT_EQ(0, t.LookupParent(existing, parent, first.studyId));
      EXPECT_TRUE(existing);
      EXPECT_EQ(first.patientId, parent);
      // A patient is the top of the hierarchy. Having no parent is reported through the flag with
      // code 0, and the parent variable is not examined in that case.
      EXPECT_EQ(0, t.LookupParent(existing, parent, first.patientId));
      EXPECT_FALSE(existing);

      std::optional<std::string> parentPublicId;
      EXPECT_EQ(0, t.LookupResourceAndParent(existing, id, level, parentPublicId, "I1"));
      EXPECT_TRUE(existing);
      EXPECT_EQ(first.instanceId, id);
      EXPECT_EQ(INSTANCE, level);
      EXPECT_EQ(std::optional<std::string>("SE1"), parentPublicId);
      // The same optional still holds "SE1" from the previous call. A patient must reset it to no
      // value, otherwise the host would see a parent that belongs to another resource.
      EXPECT_EQ(0, t.LookupResourceAndParent(existing, id, level, parentPublicId, "P1"));
      EXPECT_TRUE(existing);
      EXPECT_EQ(PATIENT, level);
      EXPECT_EQ(std::nullopt, parentPublicId);
      EXPECT_EQ(0, t.LookupResourceAndParent(existing, id, level, parentPublicId, "unknown"));
      EXPECT_FALSE(existing);

      std::vector<std::string> children;
      EXPECT_EQ(0, t.GetChildrenPublicId(children, first.seriesId));
      EXPECT_EQ((std::vector<std::string>{"I1", "I2"}), Sorted(children));
      // An instance is the lowest level, so the call succeeds with no child. Reusing the vector
      // that held I1 and I2 checks that old answers are replaced and not appended to.
      EXPECT_EQ(0, t.GetChildrenPublicId(children, first.instanceId));
      EXPECT_TRUE(children.empty());

      std::vector<int64_t> childrenIds;
      EXPECT_EQ(0, t.GetChildrenInternalId(childrenIds, first.patientId));
      EXPECT_EQ(std::vector<int64_t>{first.studyId}, childrenIds);

      std::vector<std::string> all;
      // Without a limit the order of the identifiers is left open, hence the sort before
      // comparing. The paged variant below is compared as it comes.
      EXPECT_EQ(0, t.GetAllPublicIds(all, INSTANCE));
      EXPECT_EQ((std::vector<std::string>{"I1", "I2", "I3"}), Sorted(all));

      // Pages in publicId order; bounds above the signed range are clamped.
      EXPECT_EQ(0, t.GetAllPublicIdsWithLimit(all, INSTANCE, 1, 1));
      // The numbers are an offset and a limit: of I1, I2 and I3, one is skipped and one is taken,
      // which leaves I2.
      EXPECT_EQ(std::vector<std::string>{"I2"}, all);
      EXPECT_EQ(0, t.GetAllPublicIdsWithLimit(all, INSTANCE, 0, std::numeric_limits<uint64_t>::max()));
      EXPECT_EQ((std::vector<std::string>{"I1", "I2", "I3"}), all);
      // An offset of 2^64 - 1 does not fit a signed 64-bit integer. Once clamped it still lies far
      // beyond the three rows, so the page is empty; a value that wrapped to -1 would not be a
      // valid offset.
      EXPECT_EQ(0, t.GetAllPublicIdsWithLimit(all, INSTANCE, std::numeric_limits<uint64_t>::max(), 10));
      EXPECT_TRUE(all.empty());

      uint64_t resources = 0;
      EXPECT_EQ(0, t.GetResourcesCount(resources, PATIENT));
      EXPECT_EQ(2u, resources);
      EXPECT_EQ(0, t.GetResourcesCount(resources, INSTANCE));
      EXPECT_EQ(3u, resources);

      bool exists = false;
      EXPECT_EQ(0, t.IsExistingResource(exists, first.seriesId));
      EXPECT_TRUE(exists);
      EXPECT_EQ(0, t.IsExistingResource(exists, first.instanceId + 1000));
      EXPECT_FALSE(exists);
    });
  }


  // Writes in one transaction and reads in later ones, so the values checked have gone through a
  // commit. The sizes, types and revisions all differ, so that mixed-up columns show.
  TEST_P(PluginCallbacksTest, TagsMetadataAndAttachments)
  {
    const VelmoraPluginCreateInstanceResult created = Store("P1", "S1", "SE1", "I1");
    const int64_t instance = created.instanceId;

    Write([&](StandInTransactionV3& t)
    {
      // The first list holds identifier tags, the second main tags and the third metadata. ID-1 is
      // kept apart: it does not come back from GetMainDicomTags below. The metadata are given as
      // type 3 before type 1, so the ascending order read back cannot be the order of insertion.
      EXPECT_EQ(0, t.SetResourcesContent({{created.patientId, 0x0010, 0x0020, "ID-1"}},
                                         {{created.patientId, 0x0010, 0x0010, "DOE^JOHN"},
                                          {created.patientId, 0x0010, 0x0030, "19700101"}},
                                         {{instance, 3, "three"}, {instance, 1, "one"}}));
      // Type 2 is added by a separate callback and must land between types 1 and 3 when read back.
      // Its revision, 5, is checked through LookupMetadata.
      EXPECT_EQ(0, t.SetMetadata(instance, 2, "two", 5));
      EXPECT_EQ(0, t.AddAttachment(instance, MakeAttachment("file-a", 1, 1000), 7));
      EXPECT_EQ(0, t.AddAttachment(instance, MakeAttachment("file-b", 3, 200), 0));
    });

    Read([&](StandInTransactionV3& t)
    {
      std::vector<HostDicomTag> tags;
      EXPECT_EQ(0, t.GetMainDicomTags(tags, created.patientId));
      // The tags are expected in no particular order. Both belong to group 0x0010, so comparing
      // the elements is enough to sort them.
      std::sort(tags.begin(), tags.end(), [](const HostDicomTag& a, const HostDicomTag& b) { return a.element < b.element; });
      EXPECT_EQ((std::vector<HostDicomTag>{{0x0010, 0x0010, "DOE^JOHN"}, {0x0010, 0x0030, "19700101"}}), tags);

      // In ascending order of type.
      std::vector<HostMetadata> metadata;
      EXPECT_EQ(0, t.GetAllMetadata(metadata, instance));
      EXPECT_EQ((std::vector<HostMetadata>{{1, "one"}, {2, "two"}, {3, "three"}}), metadata);
      // The patient has tags but no metadata. The vector still holds the three entries of the
      // instance and has to come back empty.
      EXPECT_EQ(0, t.GetAllMetadata(metadata, created.patientId));
      EXPECT_TRUE(metadata.empty());

      std::optional<std::string> value;
      int64_t revision = -1;
      EXPECT_EQ(0, t.LookupMetadata(value, revision, instance, 2));
      EXPECT_EQ(std::optional<std::string>("two"), value);
      EXPECT_EQ(5, revision);
      // A type that was not stored succeeds with no value. The revision is not checked here, since
      // it has no meaning without a value.
      EXPECT_EQ(0, t.LookupMetadata(value, revision, instance, 9));
      EXPECT_EQ(std::nullopt, value);

      std::vector<std::string> childrenMetadata;
      // The series is named, but the metadata belong to its instances: the answer is the value of
      // type 1 for each child that has it, here the single "one".
      EXPECT_EQ(0, t.GetChildrenMetadata(childrenMetadata, created.seriesId, 1));
      EXPECT_EQ(std::vector<std::string>{"one"}, childrenMetadata);

      std::optional<HostAttachment> attachment;
      EXPECT_EQ(0, t.LookupAttachment(attachment, revision, instance, 1));
      ASSERT_TRUE(attachment.has_value());
      EXPECT_EQ(MakeAttachment("file-a", 1, 1000), *attachment);
      EXPECT_EQ(7, revision);
      // Files of types 1 and 3 exist, but none of type 2. The optional filled by the call before
      // must be cleared.
      EXPECT_EQ(0, t.LookupAttachment(attachment, revision, instance, 2));
      EXPECT_FALSE(attachment.has_value());

      std::vector<int32_t> kinds;
      EXPECT_EQ(0, t.ListAvailableAttachments(kinds, instance));
      std::sort(kinds.begin(), kinds.end());
      EXPECT_EQ((std::vector<int32_t>{1, 3}), kinds);

      uint64_t size = 0;
      // The totals run over all files: 1000 + 200 = 1200 uncompressed, and 500 + 100 = 600
      // compressed.
      EXPECT_EQ(0, t.GetTotalUncompressedSize(size));
      EXPECT_EQ(1200u, size);
      EXPECT_EQ(0, t.GetTotalCompressedSize(size));
      EXPECT_EQ(600u, size);

      // Equal counts as above.
      bool above = false;
      // The threshold is compared with the compressed total, 600. So 600 is reached and 601 is
      // not. The largest unsigned value must not turn negative when converted to a signed number,
      // because 600 would then count as above it.
      EXPECT_EQ(0, t.IsDiskSizeAbove(above, 600));
      EXPECT_TRUE(above);
      EXPECT_EQ(0, t.IsDiskSizeAbove(above, 601));
      EXPECT_FALSE(above);
      EXPECT_EQ(0, t.IsDiskSizeAbove(above, std::numeric_limits<uint64_t>::max()));
      EXPECT_FALSE(above);
    });

    Write([&](StandInTransactionV3& t)
    {
      // Removes one metadata entry by its type, but all the main tags of the patient at once. The
      // next transaction checks that types 1 and 3 are untouched.
      EXPECT_EQ(0, t.DeleteMetadata(instance, 2));
      EXPECT_EQ(0, t.ClearMainDicomTags(created.patientId));
    });

    Read([&](StandInTransactionV3& t)
    {
      std::vector<HostMetadata> metadata;
      EXPECT_EQ(0, t.GetAllMetadata(metadata, instance));
      EXPECT_EQ((std::vector<HostMetadata>{{1, "one"}, {3, "three"}}), metadata);

      std::vector<HostDicomTag> tags;
      EXPECT_EQ(0, t.GetMainDicomTags(tags, created.patientId));
      EXPECT_TRUE(tags.empty());
    });
  }


  // Three entries in each log, read in pages of two, give one full page with more to come and one
  // last page. The host relies on the done flag to know when to stop asking.
  TEST_P(PluginCallbacksTest, ChangeAndExportLogsPageWithTheDoneFlag)
  {
    const VelmoraPluginCreateInstanceResult created = Store("P1", "S1", "SE1", "I1");

    Read([&](StandInTransactionV3& t)
    {
      int64_t index = -1;
      // An empty log is not an error: the last index is 0 and there is no last change.
      EXPECT_EQ(0, t.GetLastChangeIndex(index));
      EXPECT_EQ(0, index);
      std::optional<HostChange> last;
      EXPECT_EQ(0, t.GetLastChange(last));
      EXPECT_FALSE(last.has_value());
    });

    Write([&](StandInTransactionV3& t)
    {
      // Each change concerns another level, so the public identifier and the level read back show
      // that the internal identifier was resolved to the right resource.
      EXPECT_EQ(0, t.LogChange(1, created.patientId, PATIENT, "20240101T000001"));
      EXPECT_EQ(0, t.LogChange(2, created.studyId, STUDY, "20240101T000002"));
      EXPECT_EQ(0, t.LogChange(3, created.instanceId, INSTANCE, "20240101T000003"));

      for (const char* publicId : {"E1", "E2", "E3"})
      {
        HostExportedResource exported;
        exported.level = SERIES;
        exported.publicId = publicId;
        exported.modality = "REMOTE";
        exported.date = "20240102";
        exported.patientId = "PID";
        exported.studyInstanceUid = "1.2";
        exported.seriesInstanceUid = "1.2.3";
        exported.sopInstanceUid = "";
        EXPECT_EQ(0, t.LogExportedResource(exported));
      }
    });

    Read([&](StandInTransactionV3& t)
    {
      std::vector<HostChange> changes;
      // Starts as true, so the first page, which leaves one change unread, has to set it to false.
      bool done = true;
      EXPECT_EQ(0, t.GetChanges(changes, done, 0, 2));
      ASSERT_EQ(2u, changes.size());
      EXPECT_FALSE(done);
      EXPECT_EQ(1, changes[0].changeType);
      EXPECT_EQ("P1", changes[0].publicId);
      EXPECT_EQ(PATIENT, changes[0].level);
      EXPECT_EQ("20240101T000001", changes[0].date);
      EXPECT_EQ("S1", changes[1].publicId);
      EXPECT_LT(changes[0].seq, changes[1].seq);

      // The next page starts strictly after the given sequence number: passing that of S1 leaves
      // I1 alone. One row for a limit of two ends the log.
      EXPECT_EQ(0, t.GetChanges(changes, done, changes[1].seq, 2));
      ASSERT_EQ(1u, changes.size());
      EXPECT_TRUE(done);
      EXPECT_EQ("I1", changes[0].publicId);
      EXPECT_EQ(INSTANCE, changes[0].level);
      const int64_t lastSeq = changes[0].seq;

      // The page is exactly full, three rows for a limit of three, and yet it is the last one. The
      // flag must therefore tell whether further rows exist, which a comparison of the row count
      // with the limit cannot do.
      EXPECT_EQ(0, t.GetChanges(changes, done, 0, 3));
      EXPECT_EQ(3u, changes.size());
      EXPECT_TRUE(done);

      std::optional<HostChange> last;
      EXPECT_EQ(0, t.GetLastChange(last));
      ASSERT_TRUE(last.has_value());
      EXPECT_EQ(lastSeq, last->seq);
      int64_t index = -1;
      EXPECT_EQ(0, t.GetLastChangeIndex(index));
      EXPECT_EQ(lastSeq, index);

      std::vector<HostExportedResource> exported;
      // The export log follows the same paging rules. Two of three rows must turn the flag back to
      // false, and the call after it starts behind E2 and finds E3.
      EXPECT_EQ(0, t.GetExportedResources(exported, done, 0, 2));
      ASSERT_EQ(2u, exported.size());
      EXPECT_FALSE(done);
      EXPECT_EQ("E1", exported[0].publicId);
      EXPECT_EQ(SERIES, exported[0].level);
      EXPECT_EQ("REMOTE", exported[0].modality);
      EXPECT_EQ("20240102", exported[0].date);
      EXPECT_EQ("PID", exported[0].patientId);
      EXPECT_EQ("1.2", exported[0].studyInstanceUid);
      EXPECT_EQ("1.2.3", exported[0].seriesInstanceUid);
      EXPECT_EQ("", exported[0].sopInstanceUid);
      EXPECT_EQ(0, t.GetExportedResources(exported, done, exported[1].seq, 5));
      ASSERT_EQ(1u, exported.size());
      EXPECT_TRUE(done);
      EXPECT_EQ("E3", exported[0].publicId);

      std::optional<HostExportedResource> lastExported;
      EXPECT_EQ(0, t.GetLastExportedResource(lastExported));
      ASSERT_TRUE(lastExported.has_value());
      EXPECT_EQ("E3", lastExported->publicId);
    });

    Write([&](StandInTransactionV3& t)
    {
      // Both logs are emptied in one committed transaction. The read that follows expects no last
      // entry in either.
      EXPECT_EQ(0, t.ClearChanges());
      EXPECT_EQ(0, t.ClearExportedResources());
    });

    Read([&](StandInTransactionV3& t)
    {
      std::optional<HostChange> last;
      EXPECT_EQ(0, t.GetLastChange(last));
      EXPECT_FALSE(last.has_value());
      std::optional<HostExportedResource> lastExported;
      EXPECT_EQ(0, t.GetLastExportedResource(lastExported));
      EXPECT_FALSE(lastExported.has_value());
    });
  }


  TEST_P(PluginCallbacksTest, PropertiesProtectionAndRecycling)
  {
    const int64_t p1 = Store("P1", "S1", "SE1", "I1").patientId;
    const int64_t p2 = Store("P2", "S2", "SE2", "I2").patientId;

    Write([&](StandInTransactionV3& t)
    {
      // The same property number is stored twice under different servers. Each lookup must find
      // its own value, which shows that the server is part of the key.
      EXPECT_EQ(0, t.SetGlobalProperty("", 1000, "global"));
      EXPECT_EQ(0, t.SetGlobalProperty("server-a", 1000, "server"));
      EXPECT_EQ(0, t.SetProtectedPatient(p1, true));
    });

    Read([&](StandInTransactionV3& t)
    {
      std::optional<std::string> value;
      EXPECT_EQ(0, t.LookupGlobalProperty(value, "", 1000));
      EXPECT_EQ(std::optional<std::string>("global"), value);
      EXPECT_EQ(0, t.LookupGlobalProperty(value, "server-a", 1000));
      EXPECT_EQ(std::optional<std::string>("server"), value);
      // Property 1001 was never set: code 0 and no value. The optional still held "server" from
      // the call before.
      EXPECT_EQ(0, t.LookupGlobalProperty(value, "", 1001));
      EXPECT_EQ(std::nullopt, value);

      bool isProtected = false;
      EXPECT_EQ(0, t.IsProtectedPatient(isProtected, p1));
      EXPECT_TRUE(isProtected);
      EXPECT_EQ(0, t.IsProtectedPatient(isProtected, p2));
      EXPECT_FALSE(isProtected);

      // Only the unprotected patient can be recycled.
      bool found = false;
      int64_t patient = -1;
      EXPECT_EQ(0, t.SelectPatientToRecycle(found, patient));
      EXPECT_TRUE(found);
      EXPECT_EQ(p2, patient);
      // The last argument is a patient to avoid. P1 is protected and P2 is excluded, so no
      // candidate is left. That is reported by the flag with code 0, not by an error.
      EXPECT_EQ(0, t.SelectPatientToRecycle2(found, patient, p2));
      EXPECT_FALSE(found);
    });
  }


  // Two patients exist but just P1 gets the identifier tag, so a constraint that was ignored would
  // show up as a second match.
  TEST_P(PluginCallbacksTest, LookupResourcesAnswersTheMatches)
  {
    const VelmoraPluginCreateInstanceResult created = Store("P1", "S1", "SE1", "I1");
    Store("P2", "S2", "SE2", "I2");

    Write([&](StandInTransactionV3& t)
    {
      EXPECT_EQ(0, t.SetResourcesContent({{created.patientId, 0x0010, 0x0020, "ID-1"}}, {}, {}));
    });

    Read([&](StandInTransactionV3& t)
    {
      // An equality constraint on an identifier tag of the patient level. The tag and the value
      // are those written for P1 above.
      HostConstraint constraint;
      constraint.level = PATIENT;
      constraint.group = 0x0010;
      constraint.element = 0x0020;
      constraint.isIdentifierTag = true;
      constraint.isMandatory = true;
      constraint.type = VelmoraPluginConstraintType_Equal;
      constraint.values = {"ID-1"};

      std::vector<HostMatchingResource> matches;
      // The limit of 10 is larger than the number of matches and cuts nothing off. The last flag
      // asks for one instance below each match: without it the second member stays empty, with it
      // P1 comes with I1, its single instance.
      EXPECT_EQ(0, t.LookupResources(matches, {constraint}, PATIENT, 10, false));
      EXPECT_EQ((std::vector<HostMatchingResource>{{"P1", std::nullopt}}), matches);

      EXPECT_EQ(0, t.LookupResources(matches, {constraint}, PATIENT, 10, true));
      EXPECT_EQ((std::vector<HostMatchingResource>{{"P1", std::string("I1")}}), matches);

      // No constraint: every resource of the level.
      EXPECT_EQ(0, t.LookupResources(matches, {}, STUDY, 10, false));
      EXPECT_EQ(2u, matches.size());

      // A record the constraint refuses fails the callback.
      constraint.values = {};
      EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, t.LookupResources(matches, {constraint}, PATIENT, 10, false));
    });
  }


  // The tree is P1 with S1/SE1 holding I1 and I2, and S2/SE2 holding I3. It is taken down in three
  // steps, a file, an instance and then the patient, and each step depends on what the previous
  // one left.
  TEST_P(PluginCallbacksTest, DeletionEventsAreReadBackWithEveryField)
  {
    Store("P1", "S1", "SE1", "I1");
    Store("P1", "S1", "SE1", "I2");
    Store("P1", "S2", "SE2", "I3");
    const int64_t i1 = InternalId("I1");
    const int64_t i2 = InternalId("I2");
    const int64_t i3 = InternalId("I3");
    const int64_t p1 = InternalId("P1");

    const HostAttachment a1 = MakeAttachment("a1", 1, 100);
    const HostAttachment a1b = MakeAttachment("a1b", 2, 300);
    const HostAttachment a2 = MakeAttachment("a2", 1, 200);
    const HostAttachment a3 = MakeAttachment("a3", 1, 400);
    Write([&](StandInTransactionV3& t)
    {
      EXPECT_EQ(0, t.AddAttachment(i1, a1, 0));
      EXPECT_EQ(0, t.AddAttachment(i1, a1b, 0));
      EXPECT_EQ(0, t.AddAttachment(i2, a2, 0));
      EXPECT_EQ(0, t.AddAttachment(i3, a3, 0));
    });

    // One attachment.
    Write([&](StandInTransactionV3& t)
    {
      std::vector<HostDatabaseEvent> events;
      // The file is named by its owner and its content type. I1 has types 1 and 2, so a1b goes and
      // a1 stays for the next step.
      EXPECT_EQ(0, t.DeleteAttachment(events, i1, 2));
      EXPECT_EQ(std::vector<HostDatabaseEvent>{DeletedAttachment(a1b)}, events);

      // The next callback starts without events.
      uint64_t count = 0;
      EXPECT_EQ(0, t.GetResourcesCount(count, INSTANCE));
      uint32_t eventsCount = 99;
      EXPECT_EQ(0, t.ReadEventsCount(eventsCount));
      EXPECT_EQ(0u, eventsCount);
    });

    // An instance whose series survives: the series is the remaining ancestor.
    Write([&](StandInTransactionV3& t)
    {
      std::vector<HostDatabaseEvent> events;
      // I1 has one file left, so three events are expected. They are compared by position: the
      // resource, its file, then the ancestor. SE1 survives because it still holds I2.
      EXPECT_EQ(0, t.DeleteResource(events, i1));
      ASSERT_EQ(3u, events.size());
      EXPECT_EQ(DeletedResource("I1", INSTANCE), events[0]);
      EXPECT_EQ(DeletedAttachment(a1), events[1]);
      EXPECT_EQ(RemainingAncestor("SE1", SERIES), events[2]);
    });

    // The whole patient: every resource and every file, no ancestor.
    Write([&](StandInTransactionV3& t)
    {
      std::vector<HostDatabaseEvent> events;
      // Nine events: seven resources (I2, I3, SE1, SE2, S1, S2, P1) and the two files left, a2 and
      // a3. I1, a1 and a1b went in the earlier steps and must not be reported again.
      EXPECT_EQ(0, t.DeleteResource(events, p1));
      EXPECT_EQ(9u, events.size());
      // Listed in the order OfType produces. "S1" sorts before "SE1" because a digit comes before
      // a letter in the character set.
      EXPECT_EQ((std::vector<HostDatabaseEvent>{DeletedResource("I2", INSTANCE), DeletedResource("I3", INSTANCE),
                                                DeletedResource("P1", PATIENT), DeletedResource("S1", STUDY),
                                                DeletedResource("S2", STUDY), DeletedResource("SE1", SERIES),
                                                DeletedResource("SE2", SERIES)}),
                OfType(events, VelmoraPluginDatabaseEventType_DeletedResource));
      EXPECT_EQ((std::vector<HostDatabaseEvent>{DeletedAttachment(a2), DeletedAttachment(a3)}),
                OfType(events, VelmoraPluginDatabaseEventType_DeletedAttachment));
      EXPECT_TRUE(OfType(events, VelmoraPluginDatabaseEventType_RemainingAncestor).empty());
    });

    Read([&](StandInTransactionV3& t)
    {
      uint64_t count = 1;
      EXPECT_EQ(0, t.GetResourcesCount(count, PATIENT));
      EXPECT_EQ(0u, count);
    });

  }


  // Calls the table of functions directly, since the subject is the raw pointers and codes that
  // the host receives. One transaction stays open throughout, because the answers belong to it.
  TEST_P(PluginCallbacksTest, AnswersAreReadBackByIndexUntilTheNextCallback)
  {
    Store("P1", "S1", "SE1", "I1");
    Store("P1", "S1", "SE1", "I2");
    Store("P1", "S1", "SE1", "I3");
    const int64_t series = InternalId("SE1");

    std::unique_ptr<StandInTransactionV3> transaction;
    ASSERT_EQ(0, Index().StartTransaction(transaction, VelmoraPluginDatabaseTransactionType_ReadOnly));
    const DatabaseBackendTableV3& table = Index().GetTable();
    _VelmoraPluginDatabaseTransaction_t* handle = transaction->GetHandle();

    ASSERT_EQ(0, table.getChildrenPublicId(handle, series));
    uint32_t count = 0;
    EXPECT_EQ(0, table.readAnswersCount(handle, &count));
    EXPECT_EQ(3u, count);

    // All three pointers are fetched before any text is looked at. If reading one answer disturbed
    // an earlier one, the comparison further down would fail.
    const char* texts[3] = {nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < 3; i++)
    {
      EXPECT_EQ(0, table.readAnswerString(handle, &texts[i], i));
    }
    const char* untouched = "untouched";
    // Three answers have the indexes 0 to 2, so index 3 is refused. The pointers are compared, not
    // the texts, to show that the out-argument was not written at all.
    const char* past = untouched;
    EXPECT_EQ(3, table.readAnswerString(handle, &past, 3));
    EXPECT_EQ(untouched, past);

    // Another kind's vector is empty: an index error, not an error of kind.
    int32_t integer = 42;
    EXPECT_EQ(3, table.readAnswerInt32(handle, &integer, 0));
    EXPECT_EQ(42, integer);

    // The texts stay readable while the host reads back.
    std::vector<std::string> read(texts, texts + 3);
    EXPECT_EQ((std::vector<std::string>{"I1", "I2", "I3"}), Sorted(read));

    // A callback without answers empties the buffer: nothing to read.
    int64_t lastChange = -1;
    // This callback returns its result through an out-argument and so produces no answers. The
    // texts read above must not be used from here on, which is why they were copied into strings
    // first.
    ASSERT_EQ(0, table.getLastChangeIndex(handle, &lastChange));
    EXPECT_EQ(0, table.readAnswersCount(handle, &count));
    EXPECT_EQ(0u, count);

    VelmoraPluginAttachment attachment;
    VelmoraPluginChange change;
    uint16_t group, element;
    const char* value;
    VelmoraPluginExportedResource exported;
    int64_t integer64;
    VelmoraPluginMatchingResource match;
    int32_t metadata;
    VelmoraPluginDatabaseEvent event;
    // With an empty buffer, index 0 is already past the end for every kind of answer, and for
    // events too. The out-arguments are not looked at afterwards.
    EXPECT_EQ(3, table.readAnswerAttachment(handle, &attachment, 0));
    EXPECT_EQ(3, table.readAnswerChange(handle, &change, 0));
    EXPECT_EQ(3, table.readAnswerDicomTag(handle, &group, &element, &value, 0));
    EXPECT_EQ(3, table.readAnswerExportedResource(handle, &exported, 0));
    EXPECT_EQ(3, table.readAnswerInt32(handle, &integer, 0));
    EXPECT_EQ(3, table.readAnswerInt64(handle, &integer64, 0));
    EXPECT_EQ(3, table.readAnswerMatchingResource(handle, &match, 0));
    EXPECT_EQ(3, table.readAnswerMetadata(handle, &metadata, &value, 0));
    EXPECT_EQ(3, table.readAnswerString(handle, &value, 0));
    EXPECT_EQ(3, table.readEvent(handle, &event, 0));

    EXPECT_EQ(0, transaction->Rollback());
    EXPECT_EQ(0, transaction->DestructTransaction());
  }


  TEST_P(PluginCallbacksTest, FailuresReachTheHostAsCodes)
  {
    Store("P1", "S1", "SE1", "I1");

    Write([&](StandInTransactionV3& t)
    {
      // Unknown resources, a refused record, and the transaction goes on.
      std::string publicId;
      EXPECT_EQ(Velmora::ErrorCode_UnknownResource, t.GetPublicId(publicId, 123456));
      std::vector<HostDatabaseEvent> events;
      EXPECT_EQ(Velmora::ErrorCode_UnknownResource, t.DeleteResource(events, 123456));
    });

    // A transaction type that does not exist: refused, the connection back in the pool.
    std::unique_ptr<StandInTransactionV3> transaction;
    // The request fails before the host gets a transaction, so the pointer must stay null. The
    // fixture has a single connection: if the refused start had kept it, the Read below would wait
    // for it.
    EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange,
              Index().StartTransaction(transaction, static_cast<VelmoraPluginDatabaseTransactionType>(3)));
    EXPECT_EQ(nullptr, transaction.get());
    Read([&](StandInTransactionV3& t)
    {
      uint64_t count = 0;
      EXPECT_EQ(0, t.GetResourcesCount(count, PATIENT));
      // The patient is still counted, so the refused deletion above removed nothing.
      EXPECT_EQ(1u, count);
    });

    // The fixture has opened the database already, and a second open is refused.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, Index().Open());
  }


  // The result record belongs to the host. A creation that fails halfway must not leave some
  // identifiers filled in, as the host could take them for resources that exist.
  TEST_P(PluginCallbacksTest, AFailedCreationLeavesTheHostsRecordAsItWas)
  {
    Store("P1", "S1", "SE1", "I1");

    // A new patient is created last: without its recycling order the creation
    // fails once the instance, series and study identifiers are known.
    Database().Execute("DROP TABLE PatientRecyclingOrder");

    VelmoraPluginCreateInstanceResult result;
    // The record is cleared first and then given marks that a creation would not write: it sets
    // flags to 0 or 1 and identifiers above 0, so 7 and -7 can only be the values put here.
    std::memset(&result, 0, sizeof(result));
    result.isNewInstance = 7;
    result.instanceId = -7;
    result.isNewPatient = 7;
    result.isNewStudy = 7;
    result.isNewSeries = 7;
    result.patientId = -7;
    result.studyId = -7;
    result.seriesId = -7;

    std::unique_ptr<StandInTransactionV3> transaction;
    ASSERT_EQ(0, Index().StartTransaction(transaction, VelmoraPluginDatabaseTransactionType_ReadWrite));
    // Any code but 0 will do, as the failure comes from the database. All four identifiers are
    // new, so the creation has to go through every level before it reaches the missing table.
    EXPECT_NE(0, transaction->CreateInstance(result, "P2", "S2", "SE2", "I2"));
    transaction.reset();

    EXPECT_EQ(7, result.isNewInstance);
    EXPECT_EQ(-7, result.instanceId);
    EXPECT_EQ(7, result.isNewPatient);
    EXPECT_EQ(7, result.isNewStudy);
    EXPECT_EQ(7, result.isNewSeries);
    EXPECT_EQ(-7, result.patientId);
    EXPECT_EQ(-7, result.studyId);
    EXPECT_EQ(-7, result.seriesId);
  }


  // Runs each test once per database kind, with the kind as part of the test's name.
  INSTANTIATE_TEST_SUITE_P(Databases, PluginCallbacksTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
