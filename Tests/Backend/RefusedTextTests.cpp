// A null text from the host is refused before the first statement is built.
// Outside an explicit transaction a statement opens an implicit one of its
// own; built and never executed, it would stay open on the connection, and the
// next explicit transaction could not start.

#include "Tests/Backend/BackendTest.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <functional>
#include <utility>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // Calls back-end methods with one null text each, outside any explicit transaction, and expects
  // a null-pointer error from every call. After each refusal it starts and rolls back an explicit
  // transaction on the same manager_, which works only if the refused call left nothing open
  // there. Row counts at the end show that no call wrote anything before it gave up. The suite
  // runs once for each database kind.
  class RefusedTextTest : public BackendTest
  {
  };

  TEST_P(RefusedTextTest, OutsideATransactionARefusedTextLeavesNoneOpen)
  {
    // These four resources, one per level, are what the count of 4 at the end stands for: a
    // patient or instance created by a refused call would raise it.
    InTransaction([&] { StoreInstance("P", "S", "SE", "I"); });
    const int64_t instance = Id("I");

    // A complete attachment; each copy below nulls a single pointer, so a refusal can only come
    // from that field.
    const VelmoraPluginAttachment attachment = {"file", 1, 1000, "hash", 1, 400, "zhash"};
    VelmoraPluginAttachment noUuid = attachment;
    noUuid.uuid = nullptr;
    VelmoraPluginAttachment noHash = attachment;
    noHash.uncompressedHash = nullptr;
    const VelmoraPluginExportedResource noDate = {0, VelmoraPluginResourceType_Instance, "I", "REMOTE", nullptr,
                                                  "patient", "1.2", "1.2.3", "1.2.3.4"};
    const VelmoraPluginResourcesContentTags noTagValue = {instance, 0x0010, 0x0020, nullptr};

    int64_t id = 0;
    VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
    std::string text;
    std::list<int64_t> ids;
    VelmoraPluginCreateInstanceResult created = {};

    // The calls are wrapped in lambdas so that the loop can run each one under its own
    // expectation. Apart from the null, arguments are usable: instance exists, and
    // SetResourcesContent gets null arrays only with a count of 0. The qualified
    // IndexBackend::LogChange bypasses virtual dispatch, so the base implementation is tested as
    // well as the one that backend_ selects.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"LookupResource", [&] { backend_->LookupResource(id, level, *manager_, nullptr); }},
      {"LookupResourceAndParent", [&] { backend_->LookupResourceAndParent(id, level, text, *manager_, nullptr); }},
      {"CreateResource", [&] { backend_->CreateResource(*manager_, nullptr, VelmoraPluginResourceType_Patient); }},
      {"CreateInstanceGeneric", [&] { backend_->CreateInstanceGeneric(created, *manager_, "P2", "S2", nullptr, "I2"); }},
      {"AddAttachment without uuid", [&] { backend_->AddAttachment(*manager_, instance, noUuid, 0); }},
      {"AddAttachment without hash", [&] { backend_->AddAttachment(*manager_, instance, noHash, 0); }},
      {"SetMainDicomTag", [&] { backend_->SetMainDicomTag(*manager_, instance, 0x0010, 0x0010, nullptr); }},
      {"SetIdentifierTag", [&] { backend_->SetIdentifierTag(*manager_, instance, 0x0010, 0x0020, nullptr); }},
      {"SetMetadata", [&] { backend_->SetMetadata(*manager_, instance, 1, nullptr, 0); }},
      {"SetResourcesContent", [&] { backend_->SetResourcesContent(*manager_, 1, &noTagValue, 0, nullptr, 0, nullptr); }},
      {"LogChange", [&] { backend_->LogChange(*manager_, 1, instance, VelmoraPluginResourceType_Instance, nullptr); }},
      {"generic LogChange", [&] { backend_->IndexBackend::LogChange(*manager_, 1, instance,
                                                                    VelmoraPluginResourceType_Instance, nullptr); }},
      {"LogExportedResource", [&] { backend_->LogExportedResource(*manager_, noDate); }},
      {"LookupGlobalProperty", [&] { backend_->LookupGlobalProperty(text, *manager_, nullptr, 1000); }},
      {"SetGlobalProperty", [&] { backend_->SetGlobalProperty(*manager_, "", 1000, nullptr); }},
      {"LookupIdentifier", [&] { backend_->LookupIdentifier(ids, *manager_, VelmoraPluginResourceType_Instance, 0x0010,
                                                            0x0020, VelmoraPluginIdentifierConstraint_Equal, nullptr); }},
      {"LookupIdentifierRange", [&] { backend_->LookupIdentifierRange(ids, *manager_, VelmoraPluginResourceType_Instance,
                                                                      0x0010, 0x0020, "A", nullptr); }}
    };

    for (const auto& call : calls)
    {
      SCOPED_TRACE(call.first);
      EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, call.second());

      // The exception is caught here so that a leftover transaction is reported under the name of
      // the call that caused it.
      try
      {
        manager_->StartTransaction(TransactionType_ReadWrite);
        // Ends the probe, so that the next call again starts outside an explicit transaction.
        manager_->RollbackTransaction();
      }
      catch (const Velmora::VelmoraException& e)
      {
        ADD_FAILURE() << "a transaction was left open: " << e.What();
      }
    }

    // Nothing was written.
    EXPECT_EQ(4, QueryInteger("SELECT COUNT(*) FROM Resources"));
    // The attachment, change and export calls would have left their rows in these three tables.
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM AttachedFiles"));
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM Changes"));
    EXPECT_EQ(0, QueryInteger("SELECT COUNT(*) FROM ExportedResources"));
  }

  INSTANTIATE_TEST_SUITE_P(Databases, RefusedTextTest, ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
