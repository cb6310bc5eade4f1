// A stand-in for the Velmora host server: loads a plug-in shared library,
// gives it a context and drives it as the host does.
//
// The host answers the plug-in's services:
//   1, 2, 3  log lines, recorded with their level;
//   7        plug-in properties, recorded;
//   12       the expected schema version (6 unless set);
//   13       the configuration JSON, handed over as host memory;
//   5006     registration of a version-3 database: the table is copied
//            during the call, the database pointer and the retry count kept;
//   5002     registration of a version-2 database: both tables are copied
//            during the call and a handle is returned;
//   5001     an answer of the version-2 database, copied at once into the
//            answers of the call in progress on the calling thread;
// any other service is recorded and answered with 26 (unknown service). Every
// service can be refused or answered differently by the test.
//
// Memory that the host hands over is tracked: GetMemory() tells what the
// plug-in still holds and which releases were faulty.
//
// Thread-safe once the plug-in is initialised: the plug-in may call the host
// from any thread, and any number of threads may run transactions on the
// registered database. Loading, initialisation, finalisation and shutdown
// belong to one thread.
//
// freeHostMemory carries no context, so only one host exists at a time in a
// process.
#pragma once

#include "Sdk/PluginContext.h"
#include "Tests/Host/HostMemoryTracker.h"
#include "Tests/Host/StandInDatabaseV2.h"
#include "Tests/Host/StandInDatabaseV3.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // A log line of the plug-in; service is 1 (info), 2 (warning) or 3 (error).
  struct StandInLogLine
  {
    int32_t service;
    std::string text;
  };

  // One call of callService, with the host's answer.
  struct StandInServiceCall
  {
    int32_t service;
    int32_t result;
  };

  struct StandInPluginProperty
  {
    std::string pluginName;
    int32_t property;
    std::string value;
  };

  class StandInHost
  {
  public:
    // Answers one service in place of the host's own answer.
    typedef std::function<int32_t(const void* params)> ServiceHandler;

    // Sees each log line as it arrives, on the plug-in's thread.
    typedef std::function<void(const StandInLogLine& line)> LogObserver;

    // The answer to a service the host does not know.
    static constexpr int32_t UnknownServiceCode = 26;

    // The answer to a second database registration.
    static constexpr int32_t DatabaseAlreadyRegisteredCode = 2037;

    // Loads the plug-in and finds its four exports; std::runtime_error when
    // the file cannot be loaded or an export is missing, std::logic_error when
    // another host exists. With loadPrivateCopy the file is first copied into
    // a fresh temporary folder, so that the library is new to the process and
    // its globals start as at first load, whatever earlier hosts did with the
    // same plug-in.
    explicit StandInHost(const std::string& pluginPath, bool loadPrivateCopy = true);

    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // Shutdown(), then unloads the plug-in. Every transaction must have been
    // destroyed before.
    ~StandInHost();

    // ---- What the host answers

    // Before Initialize; the default is "mainline".
    void SetHostVersion(const std::string& version);

    // The default is "{}".
    void SetConfiguration(const std::string& json);

    // The default is 6.
    void SetExpectedSchemaVersion(uint32_t version);

    // The service answers "code" and does nothing else (the call is still
    // recorded).
    void RefuseService(int32_t service, int32_t code);

    // An empty handler restores the host's own answer.
    void SetServiceHandler(int32_t service, ServiceHandler handler);

    void SetLogObserver(LogObserver observer);

    // ---- The plug-in's entry points

    // VelmoraPluginInitialize with the host's context.
    int32_t Initialize();

    // VelmoraPluginFinalize; nothing is called in the plug-in afterwards.
    void Finalize();

    std::string GetPluginName() const;

    std::string GetPluginVersion() const;

    // What the host does when it stops: closes an open database, destructs a
    // registered one and finalises an initialised plug-in, each step once;
    // nothing after Finalize.
    void Shutdown();

    bool IsInitialized() const
    {
      return initialized_;
    }

    bool IsFinalized() const
    {
      return finalized_;
    }

    _VelmoraPluginContext_t* GetContext()
    {
      return &context_;
    }

    // ---- What the plug-in did

    std::vector<StandInServiceCall> GetServiceCalls() const;

    std::vector<StandInLogLine> GetLogLines() const;

    // The texts logged through one of the services 1, 2, 3.
    std::vector<std::string> GetLogTexts(int32_t service) const;

    // Every log text, one per line.
    std::string GetAllLogText() const;

    std::vector<StandInPluginProperty> GetPluginProperties() const;

    // Codes of the services that the host does not know, in call order.
    std::vector<int32_t> GetUnknownServices() const;

    // Forgets the calls, log lines, properties and unknown services.
    void ClearRecords();

    HostMemoryTracker& GetMemory()
    {
      return memory_;
    }

    // ---- The registered database

    bool HasDatabaseV3() const;

    // std::logic_error when the plug-in registered none.
    StandInDatabaseV3& GetDatabaseV3();

    bool HasDatabaseV2() const;

    // std::logic_error when the plug-in registered none.
    StandInDatabaseV2& GetDatabaseV2();

  private:
    static VelmoraPluginErrorCode CallService(_VelmoraPluginContext_t* context, int32_t service, const void* params);

    static void FreeHostMemory(void* block);

    int32_t Serve(int32_t service, const void* params);

    void InstallCommonServices();

    void InstallDatabaseV3Services();

    void InstallDatabaseV2Services();

    int32_t RecordLogLine(int32_t service, const void* params);

    int32_t RegisterDatabaseV3(const void* params);

    int32_t RegisterDatabaseV2(const void* params);

    int32_t ReceiveDatabaseV2Answer(const void* params);

    void* Find(const char* name);

    void Unload();

    mutable std::mutex mutex_;
    _VelmoraPluginContext_t context_;
    HostMemoryTracker memory_;

    std::string hostVersion_;
    std::string configuration_;
    uint32_t expectedSchemaVersion_;

    std::map<int32_t, ServiceHandler> services_;    // the host's own answers
    std::map<int32_t, ServiceHandler> overrides_;   // the test's answers
    LogObserver logObserver_;

    std::vector<StandInServiceCall> calls_;
    std::vector<StandInLogLine> logLines_;
    std::vector<StandInPluginProperty> properties_;
    std::vector<int32_t> unknownServices_;

    std::unique_ptr<StandInDatabaseV3> databaseV3_;
    std::unique_ptr<StandInDatabaseV2> databaseV2_;

    std::string privateFolder_;
    void* library_;
    int32_t (*initialize_)(_VelmoraPluginContext_t*);
    void (*finalize_)();
    const char* (*getName_)();
    const char* (*getVersion_)();
    bool initialized_;
    bool finalized_;
  };
}
