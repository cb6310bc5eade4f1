// A stand-in for the host server in unit tests: one plug-in context whose
// services record every call. The log services keep their texts; service 12
// answers the expected schema version, service 13 the configuration (released
// through the context's freeHostMemory); any other service answers
// ErrorCode_UnknownPluginService unless a handler was installed for it.
//
// One instance per process; every member is thread-safe.
#pragma once

#include "Sdk/PluginContext.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  struct HostServiceCall
  {
    int32_t service;
    std::string text;   // the log message for services 1, 2 and 3, the value for 7, else ""
  };

  class HostDouble
  {
  public:
    // Answers a service in place of the default; runs outside the double's lock.
    typedef std::function<VelmoraPluginErrorCode(const void* params)> ServiceHandler;

    static HostDouble& Instance();

    _VelmoraPluginContext_t* GetContext();

    // Binds the logging module to this host and enables INFO, once per process.
    void InstallForLogging();

    std::vector<HostServiceCall> GetCalls() const;

    void ClearCalls();

    std::vector<std::string> GetLogTexts(int32_t service) const;

    // Every logged text, one per line.
    std::string GetAllLogText() const;

    void SetConfiguration(const std::string& json);

    void SetExpectedSchemaVersion(uint32_t version);

    void SetHostVersion(const std::string& version);

    // An empty handler restores the default answer.
    void SetServiceHandler(int32_t service, ServiceHandler handler);

    // Blocks handed out by the host and not yet released with freeHostMemory.
    size_t GetOutstandingAllocations() const;

    // Offered every block given to freeHostMemory, outside the double's lock;
    // a handler that returns true has taken the block, which the double then
    // neither frees nor counts. An empty handler restores the default.
    typedef std::function<bool(void* block)> FreeHandler;

    void SetFreeHandler(FreeHandler handler);

  private:
    HostDouble();

    HostDouble(const HostDouble&) = delete;
    HostDouble& operator=(const HostDouble&) = delete;

    static VelmoraPluginErrorCode CallService(_VelmoraPluginContext_t* context,
                                              int32_t service,
                                              const void* params);

    static void FreeHostMemory(void* block);

    VelmoraPluginErrorCode Serve(int32_t service, const void* params);

    mutable std::mutex mutex_;
    _VelmoraPluginContext_t context_;
    std::string hostVersion_;
    std::string configuration_;
    uint32_t expectedSchemaVersion_;
    std::vector<HostServiceCall> calls_;
    std::map<int32_t, ServiceHandler> handlers_;
    FreeHandler freeHandler_;
    size_t outstandingAllocations_;
    std::once_flag loggingInstalled_;
  };
}
