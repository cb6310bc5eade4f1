// Registration and finalisation of the older host interface, in process, with
// a back-end whose life and failures the tests control. The host double
// answers the registration with a stand-in database and takes its answers.

#include "Framework/Plugins/DatabaseBackendAdapterV2.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Host/StandInDatabaseV2.h"
#include "Tests/Support/TestDatabases.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraDatabases::DatabaseBackendAdapterV2;
  using VelmoraDatabases::DatabaseManager;

  // Ids that make GetPublicId fail in a chosen way.
  const int64_t RUNTIME_ERROR_ID = -1;
  const int64_t SUCCESS_CODE_ID = -2;
  const int64_t CANNOT_SERIALIZE_ID = -3;

  // The ODBC index on SQLite, telling when it is destroyed, optionally
  // creating instances itself.
  class ProbeBackend : public VelmoraDatabases::OdbcIndex
  {
  public:
    // Clears the caller's flag, so one variable can watch several back-ends in turn. The flag is
    // held by reference and written again by the destructor, so it must outlive the back-end.
    ProbeBackend(_VelmoraPluginContext_t* context,
                 const std::string& connectionString,
                 bool& destroyed,
                 bool createsInstances = false) :
      OdbcIndex(context, connectionString),
      destroyed_(destroyed),
      createsInstances_(createsInstances)
    {
      destroyed_ = false;
    }

    ~ProbeBackend() override
    {
      destroyed_ = true;
    }

    // The default is false, so a back-end made by these tests declares no instance creation unless
    // the test asks for it.
    bool HasCreateInstance() const override
    {
      return createsInstances_;
    }

    void CreateInstance(VelmoraPluginCreateInstanceResult& result,
                        DatabaseManager& manager,
                        const char* hashPatient,
                        const char* hashStudy,
                        const char* hashSeries,
                        const char* hashInstance) override
    {
      CreateInstanceGeneric(result, manager, hashPatient, hashStudy, hashSeries, hashInstance);
    }

    // Turns chosen ids into exceptions, so a test can provoke a failure inside a real callback
    // just by asking for a public id. Any other id takes the normal path of the index.
    std::string GetPublicId(DatabaseManager& manager, int64_t id) override
    {
      switch (id)
      {
        case RUNTIME_ERROR_ID:
          throw std::runtime_error("public id exploded");
        case SUCCESS_CODE_ID:
          throw Velmora::VelmoraException(Velmora::ErrorCode_Success);
        case CANNOT_SERIALIZE_ID:
          throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseCannotSerialize);
        default:
          return OdbcIndex::GetPublicId(manager, id);
      }
    }

  private:
    bool& destroyed_;
    bool createsInstances_;
  };


  // The host double answers services 5002 and 5001 for the length of a test;
  // the adapter is finalised at the end.
  class AdapterV2RegistrationInProcess : public ::testing::Test
  {
  protected:
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<StandInDatabaseV2> registered_;
    int32_t registrationResult_ = 0;      // what the host answers to 5002
    bool writeHandle_ = true;             // whether it writes its handle
    void* offeredPayload_ = nullptr;      // what the plug-in offered, even when refused
    // A copy of the offered table, taken even when the registration is then refused. With
    // offeredPayload_ it lets a test call the plug-in as a host that ignored its own refusal.
    DatabaseBackendTableV2 offeredTable_;
    bool destroyed_ = false;              // of the back-end that TearDown finalises

    void SetUp() override
    {
      HostDouble& host = HostDouble::Instance();
      host.InstallForLogging();
      host.ClearCalls();
      std::memset(&offeredTable_, 0, sizeof(offeredTable_));

      // The handler reads registrationResult_ and writeHandle_ at the time of the call, so a test
      // changes the host's behaviour just by setting them before it registers. It captures this
      // fixture, while the host double is shared between tests, so TearDown has to remove it.
      host.SetServiceHandler(HostService_RegisterDatabaseBackendV2, [this](const void* params)
      {
        const RegisterDatabaseBackendV2Params& p = *static_cast<const RegisterDatabaseBackendV2Params*>(params);
        // Payload and table are recorded before the result is looked at; after the early return
        // below they would be lost for refused registrations.
        offeredPayload_ = p.payload;
        offeredTable_ = *p.backend;
        if (registrationResult_ != 0)
        {
          return registrationResult_;
        }

        DatabaseExtensionsTableV2 extensions;
        std::memset(&extensions, 0, sizeof(extensions));
        std::memcpy(&extensions, p.extensions, std::min<size_t>(p.extensionsSize, sizeof(extensions)));
        registered_.reset(new StandInDatabaseV2(*p.backend, extensions, p.extensionsSize, p.payload));
        // Without this write the host reports success but leaves no handle, a case that Register
        // must treat as a failure.
        if (writeHandle_)
        {
          *p.result = registered_->GetHandle();
        }
        return 0;
      });

      host.SetServiceHandler(HostService_DatabaseAnswer, [this](const void* params)
      {
        return registered_ ? registered_->ReceiveAnswer(params) : VelmoraPluginErrorCode_BadSequenceOfCalls;
      });

      database_.reset(new ScratchDatabase(DatabaseKind::SQLite));
    }

    void TearDown() override
    {
      DatabaseBackendAdapterV2::Finalize();
      HostDouble& host = HostDouble::Instance();
      host.SetServiceHandler(HostService_RegisterDatabaseBackendV2, HostDouble::ServiceHandler());
      host.SetServiceHandler(HostService_DatabaseAnswer, HostDouble::ServiceHandler());
      registered_.reset();
      database_.reset();
    }

    // Returns a raw pointer meant for Register, which takes ownership and destroys the back-end on
    // refusal as well. With a local flag, the back-end has to be destroyed before the test body
    // ends, or its destructor would write to a dead variable.
    ProbeBackend* NewWatchedBackend(bool& destroyed, bool createsInstances = false)
    {
      return new ProbeBackend(HostDouble::Instance().GetContext(), database_->GetConnectionString(), destroyed,
                              createsInstances);
    }

    // A back-end that may outlive the test body: TearDown finalises it.
    ProbeBackend* NewBackend(bool createsInstances = false)
    {
      // destroyed_ belongs to the fixture, so it is still alive when TearDown finalises the
      // back-end.
      return NewWatchedBackend(destroyed_, createsInstances);
    }

    // The code of the VelmoraException that Register raises, 0 for none.
    static int32_t RegisterCode(VelmoraDatabases::IndexBackend* backend, std::string* details = nullptr)
    {
      try
      {
        DatabaseBackendAdapterV2::Register(backend);
        return 0;
      }
      catch (const Velmora::VelmoraException& e)
      {
        if (details != nullptr)
        {
          *details = e.GetDetails();
        }
        return e.GetErrorCode();
      }
    }

    static size_t CountRegistrationCalls()
    {
      size_t count = 0;
      for (const HostServiceCall& call : HostDouble::Instance().GetCalls())
      {
        // The comparison adds 1 or 0. The count starts from the last ClearCalls, which SetUp runs
        // before each test.
        count += (call.service == HostService_RegisterDatabaseBackendV2);
      }
      return count;
    }
  };


  // Both refusals must come before the host is asked, which the final count of 0 calls proves. The
  // back-end with a null context must still be destroyed: its constructor sets the flag to false,
  // so true can only come from its destructor.
  TEST_F(AdapterV2RegistrationInProcess, ANullBackEndOrOneWithoutAHostIsRefused)
  {
    EXPECT_EQ(Velmora::ErrorCode_NullPointer, RegisterCode(nullptr));

    bool destroyed = false;
    EXPECT_EQ(Velmora::ErrorCode_NullPointer,
              RegisterCode(new ProbeBackend(nullptr, database_->GetConnectionString(), destroyed)));
    EXPECT_TRUE(destroyed);

    EXPECT_EQ(0u, CountRegistrationCalls());
  }


  // The second back-end is destroyed without the host hearing of it, hence one registration call
  // in all. Opening the first afterwards shows that the refusal left it usable.
  TEST_F(AdapterV2RegistrationInProcess, ASecondRegistrationIsRefusedAndTheFirstStays)
  {
    bool firstDestroyed = false;
    bool secondDestroyed = false;
    ASSERT_EQ(0, RegisterCode(NewWatchedBackend(firstDestroyed)));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, RegisterCode(NewWatchedBackend(secondDestroyed)));

    EXPECT_TRUE(secondDestroyed);
    EXPECT_FALSE(firstDestroyed);
    EXPECT_EQ(1u, CountRegistrationCalls());
    ASSERT_TRUE(registered_);
    EXPECT_EQ(0, registered_->Open()) << HostDouble::Instance().GetAllLogText();

    // Finalised inside the body because firstDestroyed is a local that the destructor of the
    // back-end writes to.
    DatabaseBackendAdapterV2::Finalize();
    EXPECT_TRUE(firstDestroyed);
  }


  TEST_F(AdapterV2RegistrationInProcess, ARefusedRegistrationKeepsNothingAndSaysWhy)
  {
    struct Refusal
    {
      const char* name;
      int32_t result;
      bool writeHandle;
    };

    // In the first row the handler returns 5 before it reaches writeHandle_, so that flag has no
    // effect there. In the second row the result is 0 and only the missing handle makes the
    // registration fail.
    const Refusal refusals[] = {{"a non-zero result", 5, true}, {"no handle", 0, false}};

    for (const Refusal& refusal : refusals)
    {
      SCOPED_TRACE(refusal.name);
      registrationResult_ = refusal.result;
      writeHandle_ = refusal.writeHandle;
      // Drops the log of the previous row, which holds the same message and would satisfy the
      // search below.
      HostDouble::Instance().ClearCalls();

      bool destroyed = false;
      std::string details;
      EXPECT_EQ(Velmora::ErrorCode_InternalError, RegisterCode(NewWatchedBackend(destroyed), &details));
      EXPECT_EQ("Unable to register the database backend", details);
      EXPECT_TRUE(destroyed);
      EXPECT_NE(std::string::npos,
                HostDouble::Instance().GetAllLogText().find("Unable to register the database backend"));

      // A host that calls anyway with the payload it was offered gets 6.
      ASSERT_NE(nullptr, offeredTable_.open);
      EXPECT_EQ(VelmoraPluginErrorCode_BadSequenceOfCalls, offeredTable_.open(offeredPayload_));
      registered_.reset();
    }

    // Nothing is held: a later registration goes through.
    registrationResult_ = 0;
    writeHandle_ = true;
    EXPECT_EQ(0, RegisterCode(NewBackend()));
    EXPECT_FALSE(destroyed_);
  }


  // Finalize is tried with nothing registered, with an open connection inside a transaction, and
  // again right after. Only the middle call has something to destroy.
  TEST_F(AdapterV2RegistrationInProcess, FinalizeDestroysTheBackEndAndTheOpenConnection)
  {
    DatabaseBackendAdapterV2::Finalize();   // nothing registered: nothing happens

    bool destroyed = false;
    ASSERT_EQ(0, RegisterCode(NewWatchedBackend(destroyed)));
    ASSERT_TRUE(registered_);
    ASSERT_EQ(0, registered_->Open()) << HostDouble::Instance().GetAllLogText();
    ASSERT_EQ(0, registered_->StartTransaction());

    DatabaseBackendAdapterV2::Finalize();
    EXPECT_TRUE(destroyed);
    DatabaseBackendAdapterV2::Finalize();

    // A late callback finds no adapter.
    EXPECT_EQ(VelmoraPluginErrorCode_BadSequenceOfCalls, registered_->CommitTransaction());
  }


  // Drives exceptions through a real callback and checks three things together: the returned code,
  // the absence of answers, and what was logged.
  TEST_F(AdapterV2RegistrationInProcess, BackEndFailuresReachTheHostAsCodes)
  {
    ASSERT_EQ(0, RegisterCode(NewBackend()));
    ASSERT_EQ(0, registered_->Open()) << HostDouble::Instance().GetAllLogText();

    struct Row
    {
      const char* name;
      int64_t id;
      int32_t code;
      const char* error;   // the one ERROR line sent to the host, "" for none
    };

    // Only the runtime error is logged, as its text would otherwise be lost. The exceptions with a
    // code return it silently, except that code 0 is replaced by InternalError, because the host
    // would take 0 for success.
    const Row rows[] = {
      {"runtime error", RUNTIME_ERROR_ID, VelmoraPluginErrorCode_DatabasePlugin,
       "Exception in database back-end: public id exploded"},
      {"code 0, which would read as success", SUCCESS_CODE_ID, VelmoraPluginErrorCode_InternalError, ""},
      {"serialization conflict", CANNOT_SERIALIZE_ID, VelmoraPluginErrorCode_DatabaseCannotSerialize, ""}
    };

    for (const Row& row : rows)
    {
      SCOPED_TRACE(row.name);
      // Cleared for each row, so the error lines read below belong to this callback alone.
      HostDouble::Instance().ClearCalls();

      HostAnswersV2 answers;
      EXPECT_EQ(row.code, registered_->GetPublicId(answers, row.id));
      EXPECT_TRUE(answers.empty());

      const std::vector<std::string> errors = HostDouble::Instance().GetLogTexts(HostService_LogError);
      if (std::string(row.error).empty())
      {
        EXPECT_TRUE(errors.empty());
      }
      else
      {
        EXPECT_EQ(std::vector<std::string>({row.error}), errors);
      }
    }

    // The mutex was released every time.
    HostAnswersV2 answers;
    // The adapter is the same one that has just failed three times. A lock left held by any of
    // those callbacks would keep this one from completing.
    EXPECT_EQ(0, registered_->GetAllPublicIds(answers, VelmoraPluginResourceType_Patient));
  }


  // The back-end answers true to HasCreateInstance, so the createInstance entry has to be in the
  // extensions table and none may be reported missing.
  TEST_F(AdapterV2RegistrationInProcess, ABackEndThatCreatesInstancesGetsThatEntry)
  {
    ASSERT_EQ(0, RegisterCode(NewBackend(true)));
    ASSERT_TRUE(registered_);
    EXPECT_TRUE(registered_->GetMissingExtensions().empty());
    ASSERT_EQ(0, registered_->Open()) << HostDouble::Instance().GetAllLogText();

    ASSERT_EQ(0, registered_->StartTransaction());
    VelmoraPluginCreateInstanceResult result = {};
    EXPECT_EQ(0, registered_->CreateInstance(result, "p", "s", "se", "i"));
    EXPECT_EQ(1, result.isNewInstance);
    EXPECT_EQ(1, result.isNewPatient);

    // The same four hashes again, in the same transaction, so the first insertion is visible
    // without a commit. The instance must be reported as known, with the id given the first time.
    VelmoraPluginCreateInstanceResult again = {};
    EXPECT_EQ(0, registered_->CreateInstance(again, "p", "s", "se", "i"));
    EXPECT_EQ(0, again.isNewInstance);
    EXPECT_EQ(result.instanceId, again.instanceId);

    EXPECT_EQ(VelmoraPluginErrorCode_NullPointer,
              registered_->GetExtensionsTable().createInstance(nullptr, registered_->GetPayload(), "p", "s", "se", "i"));
    EXPECT_EQ(0, registered_->CommitTransaction());
  }
}
