/*
 * Checks the behaviour of OdbcIndex that needs no stored resources: handing over the output
 * factory, refusing the specialised instance creation, the connection retry settings and the
 * creation of a single manager. Most tests build the backend with a null context and a dummy
 * connection string, since they fail or finish before a database is opened. The retry and manager
 * tests also go through HostDouble, a shared singleton, so they clear its calls or set its schema
 * version before each step they measure.
 */
#include "Tests/Backend/BackendTest.h"

#include "Tests/Host/HostDouble.h"
#include "Tests/Support/ScriptedDatabase.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // The count goes to an integer of the test, so it stays readable once the backend has been
    // given the factory.
    class CountingOutputFactory : public IDatabaseBackendOutput::IFactory
    {
    public:
      explicit CountingOutputFactory(int& created) :
        created_(created)
      {
      }

      virtual IDatabaseBackendOutput* CreateOutput() override
      {
        created_++;
        return new RecordingOutput;
      }

    private:
      int& created_;
    };

    // Only warnings whose whole text equals `text` are counted; a longer message that contains it
    // is not.
    size_t CountLogLines(const std::string& text)
    {
      const std::vector<std::string> lines = HostDouble::Instance().GetLogTexts(HostService_LogWarning);
      return std::count(lines.begin(), lines.end(), text);
    }
  }

  TEST(IndexBackendCore, OutputFactoryIsSetOnce)
  {
    OdbcIndex backend(nullptr, "unused");

    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_BadSequenceOfCalls, backend.CreateOutput());
    // The refused null does not count as setting the factory: the real one is still accepted
    // below.
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_NullPointer, backend.SetOutputFactory(nullptr));

    int createdByFirst = 0;
    int createdBySecond = 0;
    backend.SetOutputFactory(new CountingOutputFactory(createdByFirst));

    std::unique_ptr<CountingOutputFactory> second(new CountingOutputFactory(createdBySecond));
    // The unique_ptr keeps ownership, because a refused factory is still the caller's to delete.
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_BadSequenceOfCalls, backend.SetOutputFactory(second.get()));

    std::unique_ptr<IDatabaseBackendOutput> output(backend.CreateOutput());
    EXPECT_NE(nullptr, dynamic_cast<RecordingOutput*>(output.get()));
    EXPECT_EQ(1, createdByFirst);
    EXPECT_EQ(0, createdBySecond);
  }

  TEST(IndexBackendCore, InstancesAreCreatedGenericallyOnly)
  {
    std::shared_ptr<StatementLog> log = std::make_shared<StatementLog>();
    DatabaseManager manager(CreateScriptedFactory(Dialect_SQLite, log, nullptr));
    OdbcIndex backend(nullptr, "unused");

    EXPECT_FALSE(backend.HasCreateInstance());
    EXPECT_TRUE(backend.HasRevisionsSupport());

    VelmoraPluginCreateInstanceResult result = {};
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_InternalError,
                         backend.CreateInstance(result, manager, "p", "s", "se", "i"));
    // The scripted connection records each statement, so an empty log shows that the refusal came
    // before any SQL.
    EXPECT_TRUE(log->GetExecuted().empty());
    EXPECT_EQ(backend.GetContext(), nullptr);
  }

  TEST(IndexBackendCore, RetryIntervalIsNeverZero)
  {
    OdbcIndex backend(nullptr, "unused");
    backend.SetConnectionRetryInterval(2);
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_ParameterOutOfRange, backend.SetConnectionRetryInterval(0));
  }

  // Each factory keeps the retry settings in force when it was made.
  TEST(IndexBackendCore, FactoriesTakeTheSettingsOfTheirMoment)
  {
    OdbcIndex backend(nullptr, "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=none;Uid=none;Pwd=none;");
    backend.SetMaxConnectionRetries(0);
    std::unique_ptr<IDatabaseFactory> single(backend.CreateDatabaseFactory());

    backend.SetMaxConnectionRetries(1);
    backend.SetConnectionRetryInterval(1);
    std::unique_ptr<IDatabaseFactory> retrying(backend.CreateDatabaseFactory());
    ASSERT_NE(single.get(), retrying.get());

    const std::string retrying_text = "Database is currently unavailable, retrying...";

    HostDouble::Instance().ClearCalls();
    // Open is expected to throw. Should it return, `delete` releases the connection before the
    // macro reports the failure.
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseUnavailable, delete single->Open());
    EXPECT_EQ(0u, CountLogLines(retrying_text));

    HostDouble::Instance().ClearCalls();
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_DatabaseUnavailable, delete retrying->Open());
    // One allowed retry gives one warning between two attempts; with zero retries above, the first
    // failure is final.
    EXPECT_EQ(1u, CountLogLines(retrying_text));
  }

  TEST(IndexBackendCore, SingleManagerIsDeletedWhenConfigurationFails)
  {
    ScratchDatabase database(DatabaseKind::SQLite);
    HostDouble::Instance().SetExpectedSchemaVersion(5);

    OdbcIndex backend(HostDouble::Instance().GetContext(), database.GetConnectionString());
    EXPECT_VELMORA_ERROR(Velmora::ErrorCode_PluginEngine, IndexBackend::CreateSingleDatabaseManager(backend));

    // The same backend and database succeed once the expected version is 6, so the failed call
    // left nothing behind that blocks a second manager.
    HostDouble::Instance().SetExpectedSchemaVersion(6);
    std::unique_ptr<DatabaseManager> manager(IndexBackend::CreateSingleDatabaseManager(backend));
    EXPECT_EQ(6u, backend.GetDatabaseVersion(*manager));
  }
}
