/*
 * Runs the back-end's property, version, recycling and size functions against the kinds of
 * database that AllDatabaseKinds() returns. The tests mostly write through backend_ inside
 * InTransaction, then read back twice: through backend_ for the answer and through plain SQL for
 * the rows really stored. Refused calls are checked by error code and, where HostDouble is used,
 * by the exact list of logged errors, which has to be cleared just before the call. Steps inside a
 * test build on the rows left by earlier steps, so their order matters.
 */
#include "Tests/Backend/BackendTest.h"

#include "Framework/Plugins/GlobalProperty.h"
#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // Adds nothing to the fixture; it gives these tests a suite name of their own, which the
  // instantiation at the end of the file refers to.
  class PropertyTest : public StandardHierarchyTest
  {
  };

  TEST_P(PropertyTest, GlobalAndServerPropertiesAreIndependent)
  {
    // Properties 20 are written twice under the same key, so the second write has to replace the
    // first instead of adding a row.
    InTransaction([&] {
      backend_->SetGlobalProperty(*manager_, "", 20, "first");
      backend_->SetGlobalProperty(*manager_, "", 20, "global value");
      backend_->SetGlobalProperty(*manager_, "server-a", 20, "first");
      backend_->SetGlobalProperty(*manager_, "server-a", 20, "value of a");
      // Quotes and semicolons would break a value that was pasted into the SQL text or cut at each
      // semicolon.
      backend_->SetGlobalProperty(*manager_, "server-b", 21, "it's \"quoted\"; with ; semicolons");
    });

    // An empty server name selects GlobalProperties, any other name ServerProperties. The count
    // for 20 is 1 in the second table because server-b only stored 21.
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM GlobalProperties WHERE property=20"));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM ServerProperties WHERE property=20"));

    std::string value;
    EXPECT_TRUE(backend_->LookupGlobalProperty(value, *manager_, "", 20));
    EXPECT_EQ("global value", value);
    EXPECT_TRUE(backend_->LookupGlobalProperty(value, *manager_, "server-a", 20));
    EXPECT_EQ("value of a", value);
    EXPECT_TRUE(backend_->LookupGlobalProperty(value, *manager_, "server-b", 21));
    EXPECT_EQ("it's \"quoted\"; with ; semicolons", value);

    // No fallback from one table to the other.
    value = "untouched";
    // Three different misses: server-b only has 21, the global table only has 20, and 999 exists
    // nowhere. A miss returns false and leaves the output string as it was.
    EXPECT_FALSE(backend_->LookupGlobalProperty(value, *manager_, "server-b", 20));
    EXPECT_FALSE(backend_->LookupGlobalProperty(value, *manager_, "", 21));
    EXPECT_FALSE(backend_->LookupGlobalProperty(value, *manager_, "server-a", 999));
    EXPECT_EQ("untouched", value);

    // A null server is an error, unlike the empty one, which means the global table.
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend_->LookupGlobalProperty(value, *manager_, nullptr, 20));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend_->SetGlobalProperty(*manager_, nullptr, 20, "x"));
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend_->SetGlobalProperty(*manager_, "", 20, nullptr));
    // The refused calls stored nothing, and the back-end still answers after them.
    EXPECT_TRUE(backend_->LookupGlobalProperty(value, *manager_, "", 20));
    EXPECT_EQ("global value", value);
  }

  // A text put in the property and the result of reading it as an integer; value is not looked at
  // when valid is false.
  struct IntegerPropertyCase
  {
    const char* stored;
    bool valid;
    int32_t value;
  };

  TEST_P(PropertyTest, IntegerPropertiesReadWholeDecimalTexts)
  {
    InTransaction([&] { backend_->SetGlobalIntegerProperty(*manager_, "", 30, -5); });
    EXPECT_EQ("-5", QueryValue("SELECT value FROM GlobalProperties WHERE property=30"));

    // A missing property is not an error: the lookup returns false and 99 survives. Only a row
    // with a malformed text throws, as the cases below show.
    int32_t value = 99;
    EXPECT_FALSE(backend_->LookupGlobalIntegerProperty(value, *manager_, "", 31));
    EXPECT_EQ(99, value);

    // Both ends of the 32-bit range are accepted and 2147483648, one past the top, is refused. The
    // minimum is written as a subtraction because 2147483648 does not fit a 32-bit int before the
    // minus sign is applied.
    const std::vector<IntegerPropertyCase> cases = {
      {"-5", true, -5},
      {"+7", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {" 7", false, 0},
      {"7a", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"2147483648", false, 0}
    };

    for (const IntegerPropertyCase& c : cases)
    {
      SCOPED_TRACE(std::string("\"") + c.stored + "\"");
      // The text setter is used because the integer setter could not store a malformed number.
      InTransaction([&] { backend_->SetGlobalProperty(*manager_, "", 30, c.stored); });

      if (c.valid)
      {
        EXPECT_TRUE(backend_->LookupGlobalIntegerProperty(value, *manager_, "", 30));
        EXPECT_EQ(c.value, value);
      }
      else
      {
        // Cleared here so that the comparison below sees the messages of this lookup alone; it
        // also requires exactly one.
        HostDouble::Instance().ClearCalls();
        EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseEngine,
                             backend_->LookupGlobalIntegerProperty(value, *manager_, "", 30));
        EXPECT_EQ(std::vector<std::string>({"Corrupted PostgreSQL database"}),
                  HostDouble::Instance().GetLogTexts(HostService_LogError));
      }
    }
  }

  // An empty text and a missing row are separate cases, hence the pointer.
  struct VersionCase
  {
    const char* stored;  // nullptr: no row
    bool valid;
  };

  TEST_P(PropertyTest, DatabaseVersionMustBeADecimalNumber)
  {
    const std::vector<VersionCase> cases = {
      {"6", true},
      {"+6", true},
      {"", false},
      {"6a", false},
      {nullptr, false}
    };

    for (const VersionCase& c : cases)
    {
      SCOPED_TRACE(c.stored == nullptr ? "missing" : c.stored);
      // Deleting first makes room for the INSERT and, when stored is null, leaves the version
      // missing.
      database_->Execute("DELETE FROM GlobalProperties WHERE property=1");
      if (c.stored != nullptr)
      {
        database_->Execute(std::string("INSERT INTO GlobalProperties VALUES(1, '") + c.stored + "')");
      }

      if (c.valid)
      {
        EXPECT_EQ(6u, backend_->GetDatabaseVersion(*manager_));
      }
      else
      {
        HostDouble::Instance().ClearCalls();
        EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseEngine, backend_->GetDatabaseVersion(*manager_));
        EXPECT_EQ(std::vector<std::string>({"The database is corrupted. Drop it manually for Velmora to recreate it"}),
                  HostDouble::Instance().GetLogTexts(HostService_LogError));
      }
    }

    // The read-only transaction of GetDatabaseVersion is over either way.
    InTransaction([] {});
  }

  TEST_P(PropertyTest, UpgradeIsAlwaysRefused)
  {
    // Targets below, equal to and above the stored version 6, up to the largest 32-bit value, are
    // all refused alike.
    for (uint32_t target : {0u, 6u, 7u, 4294967295u})
    {
      HostDouble::Instance().ClearCalls();
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NotImplemented, backend_->UpgradeDatabase(*manager_, target, nullptr));
      EXPECT_EQ(std::vector<std::string>({"Upgrading database is not implemented by this plugin"}),
                HostDouble::Instance().GetLogTexts(HostService_LogError));
    }
    EXPECT_EQ("6", QueryValue("SELECT value FROM GlobalProperties WHERE property=1"));
  }

  // The order goes from A, B, C to B, C, A when A is tagged, to C, A when B is protected, and to
  // C, A, B when B is released. Each step starts from the order left by the one before.
  TEST_P(PropertyTest, RecyclingOrderFollowsProtectionAndUse)
  {
    InTransaction([&] {
      StoreInstance("A", "SA", "SEA", "IA");
      StoreInstance("B", "SB", "SEB", "IB");
      StoreInstance("C", "SC", "SEC", "IC");
    });

    // Folds both results into one number: -1 when no patient can be recycled, otherwise the
    // patient's id.
    auto oldest = [&]() {
      int64_t patient = -1;
      return backend_->SelectPatientToRecycle(patient, *manager_) ? patient : -1;
    };
    auto oldestAvoiding = [&](const char* avoid) {
      int64_t patient = -1;
      return backend_->SelectPatientToRecycle(patient, *manager_, Id(avoid)) ? patient : -1;
    };

    EXPECT_EQ(Id("A"), oldest());
    EXPECT_EQ(Id("B"), oldestAvoiding("A"));
    EXPECT_FALSE(backend_->IsProtectedPatient(*manager_, Id("A")));

    // The newest patient: tagging it writes nothing.
    InTransaction([&] { backend_->TagMostRecentPatient(*manager_, Id("C")); });
    // Taken after the first tag, so the comparison covers what the second one does to the seq
    // values.
    const std::vector<std::string> order = QueryColumn("SELECT seq FROM PatientRecyclingOrder ORDER BY seq");

    InTransaction([&] { backend_->TagMostRecentPatient(*manager_, Id("C")); });
    EXPECT_EQ(order, QueryColumn("SELECT seq FROM PatientRecyclingOrder ORDER BY seq"));

    // The oldest of three becomes the newest.
    InTransaction([&] { backend_->TagMostRecentPatient(*manager_, Id("A")); });
    EXPECT_EQ(Id("B"), oldest());

    // Protection takes the patient out of the order, twice changes nothing.
    InTransaction([&] {
      backend_->SetProtectedPatient(*manager_, Id("B"), true);
      backend_->SetProtectedPatient(*manager_, Id("B"), true);
    });
    EXPECT_TRUE(backend_->IsProtectedPatient(*manager_, Id("B")));
    EXPECT_EQ(Id("C"), oldest());

    // Tagging a protected patient does nothing.
    InTransaction([&] { backend_->TagMostRecentPatient(*manager_, Id("B")); });
    EXPECT_TRUE(backend_->IsProtectedPatient(*manager_, Id("B")));

    // Unprotecting an unprotected patient keeps its place...
    InTransaction([&] { backend_->SetProtectedPatient(*manager_, Id("C"), false); });
    EXPECT_EQ(Id("C"), oldest());

    // ...and unprotecting a protected one makes it the newest.
    InTransaction([&] { backend_->SetProtectedPatient(*manager_, Id("B"), false); });
    EXPECT_FALSE(backend_->IsProtectedPatient(*manager_, Id("B")));
    EXPECT_EQ(Id("C"), oldest());
    EXPECT_EQ(3u, backend_->GetUnprotectedPatientsCount(*manager_));

    // Only the avoided patient left.
    InTransaction([&] {
      backend_->SetProtectedPatient(*manager_, Id("A"), true);
      backend_->SetProtectedPatient(*manager_, Id("B"), true);
    });
    // The avoided patient is not used as a last resort, though the overload without an argument
    // still returns it.
    EXPECT_EQ(-1, oldestAvoiding("C"));
    EXPECT_EQ(Id("C"), oldest());

    InTransaction([&] { backend_->SetProtectedPatient(*manager_, Id("C"), true); });
    EXPECT_EQ(-1, oldest());
    // Protected means absent from the recycling order, so even the id of an instance is reported
    // as protected.
    EXPECT_TRUE(backend_->IsProtectedPatient(*manager_, Id("IA")));  // not in the order at all
  }

  TEST_P(PropertyTest, CountsAndSizesAreExactAboveFourGigabytes)
  {
    // A total over no attachments has to read as 0, where a plain SQL SUM would give NULL.
    EXPECT_EQ(0u, backend_->GetTotalCompressedSize(*manager_));
    EXPECT_EQ(0u, backend_->GetTotalUncompressedSize(*manager_));
    EXPECT_EQ(0u, backend_->GetResourcesCount(*manager_, VelmoraPluginResourceType_Study));
    EXPECT_EQ(0u, backend_->GetAllResourcesCount(*manager_));

    StoreStandardHierarchy();

    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    for (const std::string& publicId : StandardHierarchy::GetResources())
    {
      for (const RecordedAttachment& file : StandardHierarchy::GetFiles(publicId))
      {
        compressed += file.compressedSize;
        uncompressed += file.uncompressedSize;
      }
    }
    // Guards the test itself: without a total above 2^33, a sum cut to 32 bits could go unnoticed.
    ASSERT_GT(uncompressed, static_cast<uint64_t>(1) << 33);

    EXPECT_EQ(compressed, backend_->GetTotalCompressedSize(*manager_));
    EXPECT_EQ(uncompressed, backend_->GetTotalUncompressedSize(*manager_));

    // One file of 2^62 bytes more.
    InTransaction([&] {
      // 2^62 still fits a signed 64-bit integer. A sum kept in a double would not be exact here,
      // since neighbouring doubles are 1024 apart at that size.
      VelmoraPluginAttachment huge = {"huge", 99, static_cast<uint64_t>(1) << 62, "h", 1,
                                      static_cast<uint64_t>(1) << 61, "hz"};
      backend_->AddAttachment(*manager_, Id("I2"), huge, 0);
    });
    EXPECT_EQ(compressed + (static_cast<uint64_t>(1) << 61), backend_->GetTotalCompressedSize(*manager_));
    EXPECT_EQ(uncompressed + (static_cast<uint64_t>(1) << 62), backend_->GetTotalUncompressedSize(*manager_));

    // The levels add up to the overall count, 2 + 3 + 4 + 5 = 14; the extra attachment adds no
    // resource.
    EXPECT_EQ(2u, backend_->GetResourcesCount(*manager_, VelmoraPluginResourceType_Patient));
    EXPECT_EQ(3u, backend_->GetResourcesCount(*manager_, VelmoraPluginResourceType_Study));
    EXPECT_EQ(4u, backend_->GetResourcesCount(*manager_, VelmoraPluginResourceType_Series));
    EXPECT_EQ(5u, backend_->GetResourcesCount(*manager_, VelmoraPluginResourceType_Instance));
    EXPECT_EQ(14u, backend_->GetAllResourcesCount(*manager_));
    EXPECT_EQ(2u, backend_->GetUnprotectedPatientsCount(*manager_));
  }

  INSTANTIATE_TEST_SUITE_P(Databases, PropertyTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
