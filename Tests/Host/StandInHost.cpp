/*
 * Loads a plug-in library, hands it a context with two callbacks and plays the host's part from
 * registration to finalisation. Calls from the plug-in enter through CallService, which finds the
 * host in the context and passes them to Serve, where a handler set by the test goes before the
 * host's own. The registration handlers copy the plug-in's tables into databaseV3_ or databaseV2_,
 * which the test then drives and Shutdown closes. mutex_ guards the settings, handler maps,
 * records and registrations, and Serve releases it before it runs a handler.
 */
#include "Tests/Host/StandInHost.h"

#include "Sdk/DatabaseBackendV2.h"
#include "Sdk/DatabaseBackendV3.h"
#include "Tests/Host/LogLineCheck.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace OdbcIndexTests
{
  namespace
  {
    // The one live host, for freeHostMemory, which has no context argument.
    std::atomic<StandInHost*> activeHost_(nullptr);

    // Returns the path of the copy and sets "folder" to the new directory, which the caller has to
    // remove. When no directory could be made, "folder" stays as it was.
    std::string MakePrivateCopy(const std::string& pluginPath, std::string& folder)
    {
      namespace fs = std::filesystem;

      std::string pattern = (fs::temp_directory_path() / "velmora-standin-XXXXXX").string();
      // mkdtemp creates the directory and writes its real name over the six X's, so it needs a
      // writable buffer and the pattern holds the final path afterwards.
      if (mkdtemp(&pattern[0]) == nullptr)
      {
        throw std::runtime_error("cannot create a temporary folder for the plug-in");
      }
      // Set before the copy is tried: if copying throws, the constructor's Unload already knows
      // which folder to remove.
      folder = pattern;

      // Same file name, so that stack traces and loader messages still read well.
      const fs::path copy = fs::path(folder) / fs::path(pluginPath).filename();
      std::error_code error;
      fs::copy_file(pluginPath, copy, error);
      if (error)
      {
        throw std::runtime_error("cannot copy the plug-in " + pluginPath + ": " + error.message());
      }
      return copy.string();
    }
  }

  StandInHost::StandInHost(const std::string& pluginPath, bool loadPrivateCopy) :
    hostVersion_("mainline"),
    configuration_("{}"),
    expectedSchemaVersion_(6),
    library_(nullptr),
    initialize_(nullptr),
    finalize_(nullptr),
    getName_(nullptr),
    getVersion_(nullptr),
    initialized_(false),
    finalized_(false)
  {
    // The context points back into this object (the host itself and the buffer of hostVersion_),
    // so it is valid only as long as the host stays alive at the same address.
    context_.hostPrivate = this;
    context_.hostVersion = hostVersion_.c_str();
    context_.freeHostMemory = &StandInHost::FreeHostMemory;
    context_.callService = &StandInHost::CallService;

    InstallCommonServices();
    InstallDatabaseV3Services();
    InstallDatabaseV2Services();

    // Claims the slot only if it is null. The throw stands outside the try block below, whose
    // catch clears activeHost_: a refused second host must not take the slot from the first.
    // Nothing has been loaded or copied yet, so there is nothing to undo.
    StandInHost* expected = nullptr;
    if (!activeHost_.compare_exchange_strong(expected, this))
    {
      throw std::logic_error("only one stand-in host may exist at a time");
    }

    try
    {
      const std::string path = loadPrivateCopy ? MakePrivateCopy(pluginPath, privateFolder_) : pluginPath;

      // RTLD_NOW makes an unresolved function fail here rather than at its first call in the
      // middle of a test; RTLD_LOCAL keeps the plug-in's symbols from being used by libraries
      // loaded later.
      library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library_ == nullptr)
      {
        // Reading dlerror() also clears it, so the message is fetched once and kept.
        const char* error = dlerror();
        throw std::runtime_error("cannot load the plug-in " + pluginPath + ": " + (error ? error : "unknown error"));
      }

      initialize_ = reinterpret_cast<int32_t (*)(_VelmoraPluginContext_t*)>(Find("VelmoraPluginInitialize"));
      finalize_ = reinterpret_cast<void (*)()>(Find("VelmoraPluginFinalize"));
      getName_ = reinterpret_cast<const char* (*)()>(Find("VelmoraPluginGetName"));
      getVersion_ = reinterpret_cast<const char* (*)()>(Find("VelmoraPluginGetVersion"));
    }
    catch (...)
    {
      // The destructor does not run for an object whose constructor throws, so the library, the
      // folder and the slot are given back here.
      Unload();
      activeHost_ = nullptr;
      throw;
    }
  }

  StandInHost::~StandInHost()
  {
    // An exception that leaves a destructor ends the process, so a failed shutdown is reported on
    // stderr and unloading still goes ahead.
    try
    {
      Shutdown();
    }
    catch (const std::exception& e)
    {
      std::fprintf(stderr, "stand-in host: shutdown failed: %s\n", e.what());
    }

    // The slot is cleared after unloading: code that the library runs while dlclose unloads it can
    // still give memory back through FreeHostMemory.
    Unload();
    activeHost_ = nullptr;
  }

  void* StandInHost::Find(const char* name)
  {
    dlerror();
    void* symbol = dlsym(library_, name);
    if (symbol == nullptr)
    {
      throw std::runtime_error(std::string("the plug-in does not export ") + name);
    }
    return symbol;
  }

  // Works from any partial state and may be called twice, because each part is checked first and
  // reset afterwards. The constructor relies on this when it fails between making the folder and
  // loading the library.
  void StandInHost::Unload()
  {
    if (library_ != nullptr)
    {
      dlclose(library_);
      library_ = nullptr;
    }

    if (!privateFolder_.empty())
    {
      // The error_code overload reports a failed removal without throwing, which matters because
      // this runs in the destructor and in the constructor's catch block. A folder that cannot be
      // removed is left behind.
      std::error_code ignored;
      std::filesystem::remove_all(privateFolder_, ignored);
      privateFolder_.clear();
    }
  }

  // ---------------------------------------------------------------------------
  // Settings

  void StandInHost::SetHostVersion(const std::string& version)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hostVersion_ = version;
    // The assignment may have moved the string's buffer, so the context needs the new pointer. A
    // pointer that the plug-in took from the context earlier may no longer be valid.
    context_.hostVersion = hostVersion_.c_str();
  }

  void StandInHost::SetConfiguration(const std::string& json)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = json;
  }

  void StandInHost::SetExpectedSchemaVersion(uint32_t version)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    expectedSchemaVersion_ = version;
  }

  void StandInHost::RefuseService(int32_t service, int32_t code)
  {
    // Stored as an override, so it replaces an earlier handler for the same service, and
    // SetServiceHandler with an empty handler lifts the refusal.
    SetServiceHandler(service, [code](const void*) { return code; });
  }

  void StandInHost::SetServiceHandler(int32_t service, ServiceHandler handler)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
    {
      overrides_[service] = handler;
    }
    else
    {
      // Without an override, Serve falls back to the entry in services_, which was never changed.
      overrides_.erase(service);
    }
  }

  void StandInHost::SetLogObserver(LogObserver observer)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logObserver_ = observer;
  }

  // ---------------------------------------------------------------------------
  // Entry points

  int32_t StandInHost::Initialize()
  {
    if (initialized_)
    {
      throw std::logic_error("the plug-in is initialised once");
    }

    // Set before the call, so an initialisation that returns an error counts too: a second
    // Initialize throws, and Shutdown still finalises the plug-in.
    initialized_ = true;
    return initialize_(&context_);
  }

  void StandInHost::Finalize()
  {
    if (finalized_)
    {
      throw std::logic_error("the plug-in is finalised once");
    }

    // Set before the call, so finalize_ is not entered a second time, whatever happens during the
    // first.
    finalized_ = true;
    finalize_();
  }

  std::string StandInHost::GetPluginName() const
  {
    const char* name = getName_();
    return name == nullptr ? std::string() : name;
  }

  std::string StandInHost::GetPluginVersion() const
  {
    const char* version = getVersion_();
    return version == nullptr ? std::string() : version;
  }

  // The order matters: close, destruct, then finalise, since the database callbacks are code of
  // the plug-in and need it still initialised. The codes that the callbacks return are ignored, so
  // a failed close does not keep the later steps from running.
  void StandInHost::Shutdown()
  {
    if (finalized_)
    {
      return;
    }

    // Entries that a short table left null are skipped: finalisation still
    // has to happen.
    if (databaseV3_ && !databaseV3_->IsDestructed())
    {
      if (databaseV3_->IsOpen() && databaseV3_->GetTable().close != nullptr)
      {
        databaseV3_->Close();
      }
      if (databaseV3_->GetTable().destructDatabase != nullptr)
      {
        databaseV3_->DestructDatabase();
      }
    }

    // The older interface has no destruct callback: finalisation frees it.
    if (databaseV2_ && databaseV2_->IsOpen() && databaseV2_->GetBackendTable().close != nullptr)
    {
      databaseV2_->Close();
    }

    // A plug-in that was loaded but never initialised is not finalised; the call then leaves
    // finalized_ false.
    if (initialized_)
    {
      Finalize();
    }
  }

  // ---------------------------------------------------------------------------
  // Records

  std::vector<StandInServiceCall> StandInHost::GetServiceCalls() const
  {
    // The getters for records return copies made under the lock, so a test can walk through the
    // result while plug-in threads go on adding to the original.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  std::vector<StandInLogLine> StandInHost::GetLogLines() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return logLines_;
  }

  std::vector<std::string> StandInHost::GetLogTexts(int32_t service) const
  {
    std::lock_guard<std::mutex> lock(mutex_);

    std::vector<std::string> texts;
    for (const StandInLogLine& line : logLines_)
    {
      if (line.service == service)
      {
        texts.push_back(line.text);
      }
    }
    return texts;
  }

  std::string StandInHost::GetAllLogText() const
  {
    std::lock_guard<std::mutex> lock(mutex_);

    std::string all;
    for (const StandInLogLine& line : logLines_)
    {
      all += line.text + "\n";
    }
    return all;
  }

  std::vector<StandInPluginProperty> StandInHost::GetPluginProperties() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return properties_;
  }

  std::vector<int32_t> StandInHost::GetUnknownServices() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return unknownServices_;
  }

  // Settings, overrides, registered databases and tracked memory are kept.
  void StandInHost::ClearRecords()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    logLines_.clear();
    properties_.clear();
    unknownServices_.clear();
  }

  bool StandInHost::HasDatabaseV3() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return databaseV3_ != nullptr;
  }

  StandInDatabaseV3& StandInHost::GetDatabaseV3()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!databaseV3_)
    {
      throw std::logic_error("the plug-in registered no version-3 database");
    }
    // The reference outlives the lock. That holds because a registration is never replaced or
    // reset, so the object lives as long as the host.
    return *databaseV3_;
  }

  bool StandInHost::HasDatabaseV2() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return databaseV2_ != nullptr;
  }

  StandInDatabaseV2& StandInHost::GetDatabaseV2()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!databaseV2_)
    {
      throw std::logic_error("the plug-in registered no version-2 database");
    }
    return *databaseV2_;
  }

  // ---------------------------------------------------------------------------
  // Services

  VelmoraPluginErrorCode StandInHost::CallService(_VelmoraPluginContext_t* context, int32_t service, const void* params)
  {
    // The plug-in calls through a plain function pointer, so this is a static method and
    // hostPrivate, set in the constructor, leads back to the object.
    if (context == nullptr || context->hostPrivate == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    return static_cast<StandInHost*>(context->hostPrivate)->Serve(service, params);
  }

  void StandInHost::FreeHostMemory(void* block)
  {
    StandInHost* host = activeHost_.load();
    if (host == nullptr)
    {
      std::fprintf(stderr, "stand-in host: freeHostMemory(%p) called with no host alive\n", block);
      return;
    }

    host->memory_.Release(block);
  }

  // Looks up the handler, runs it and records the call with its answer. Example: if the test
  // refuses service 12 with 5, the plug-in gets 5 and calls_ gains {12, 5}. With no handler in
  // either map, the answer is 26 and the code also goes into unknownServices_; an override for
  // such a service keeps it out of that list.
  int32_t StandInHost::Serve(int32_t service, const void* params)
  {
    ServiceHandler handler;

    {
      std::lock_guard<std::mutex> lock(mutex_);

      auto found = overrides_.find(service);
      if (found != overrides_.end())
      {
        // Copied, not referenced: the test may replace or erase the map entry while the handler is
        // running.
        handler = found->second;
      }
      else
      {
        found = services_.find(service);
        if (found != services_.end())
        {
          handler = found->second;
        }
      }
    }

    // Handlers run outside the lock: they take it themselves when they record.
    const int32_t result = handler ? handler(params) : UnknownServiceCode;

    // Recorded after the handler returns, so calls_ is in order of completion: a service called
    // from within another handler is listed before the outer one.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(StandInServiceCall{service, result});
    if (!handler)
    {
      unknownServices_.push_back(service);
    }
    return result;
  }

  // A null text is recorded as an empty line. The line is stored before it is checked and
  // observed, so it is in the record even if one of those steps throws.
  int32_t StandInHost::RecordLogLine(int32_t service, const void* params)
  {
    const StandInLogLine line{service, params == nullptr ? std::string() : static_cast<const char*>(params)};

    LogObserver observer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      logLines_.push_back(line);
      // Copied under the lock and called outside it, so an observer may use the host's getters and
      // setters, which take the same non-recursive mutex.
      observer = logObserver_;
    }

    CheckPluginLogLine(line.text);

    if (observer)
    {
      observer(line);
    }
    return 0;
  }

  void StandInHost::InstallCommonServices()
  {
    for (int32_t service : {HostService_LogInfo, HostService_LogWarning, HostService_LogError})
    {
      // "service" is captured by value, which gives each of the three handlers its own level.
      services_[service] = [this, service](const void* params) { return RecordLogLine(service, params); };
    }

    services_[HostService_SetPluginProperty] = [this](const void* params) -> int32_t
    {
      const SetPluginPropertyParams* p = static_cast<const SetPluginPropertyParams*>(params);
      if (p == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      std::lock_guard<std::mutex> lock(mutex_);
      // The texts are copied into strings, as the pointers belong to the plug-in; a null name or
      // value becomes an empty string.
      properties_.push_back(StandInPluginProperty{p->pluginName == nullptr ? "" : p->pluginName, p->property,
                                                  p->value == nullptr ? "" : p->value});
      return 0;
    };

    services_[HostService_GetExpectedSchemaVersion] = [this](const void* params) -> int32_t
    {
      const ExpectedSchemaVersionParams* p = static_cast<const ExpectedSchemaVersionParams*>(params);
      if (p == nullptr || p->result == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      std::lock_guard<std::mutex> lock(mutex_);
      *p->result = expectedSchemaVersion_;
      return 0;
    };

    services_[HostService_GetConfiguration] = [this](const void* params) -> int32_t
    {
      const GetConfigurationParams* p = static_cast<const GetConfigurationParams*>(params);
      if (p == nullptr || p->result == nullptr)
      {
        return VelmoraPluginErrorCode_NullPointer;
      }

      // The text is copied first so that the memory tracker is called without mutex_ held. The
      // block made from it goes back through FreeHostMemory to the same tracker.
      std::string configuration;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        configuration = configuration_;
      }

      *p->result = memory_.AllocateText(configuration, "configuration");
      return 0;
    };
  }

  void StandInHost::InstallDatabaseV3Services()
  {
    services_[HostService_RegisterDatabaseBackendV3] = [this](const void* params) { return RegisterDatabaseV3(params); };
  }

  int32_t StandInHost::RegisterDatabaseV3(const void* params)
  {
    const RegisterDatabaseBackendV3Params* p = static_cast<const RegisterDatabaseBackendV3Params*>(params);
    if (p == nullptr || p->backend == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    // The table is the plug-in's only during this call: copy it now. A
    // smaller table (an older plug-in) leaves the missing entries null.
    DatabaseBackendTableV3 table;
    // Clearing comes first because the copy may fill only part of the table. A backendSize of 80
    // copies 80 bytes and leaves the rest zero; a size above sizeof(table) is cut to it, so
    // entries unknown to this host are dropped.
    std::memset(&table, 0, sizeof(table));
    std::memcpy(&table, p->backend, std::min<size_t>(p->backendSize, sizeof(table)));

    std::lock_guard<std::mutex> lock(mutex_);
    // Test and creation share one lock, so of two threads registering at once one gets 2037 and
    // the first registration stays untouched.
    if (databaseV3_)
    {
      return DatabaseAlreadyRegisteredCode;
    }

    // Receives the size as the plug-in gave it, not the number of bytes copied, so a test can see
    // what was declared.
    databaseV3_.reset(new StandInDatabaseV3(table, p->backendSize, p->maxDatabaseRetries, p->database));
    return 0;
  }

  void StandInHost::InstallDatabaseV2Services()
  {
    services_[HostService_RegisterDatabaseBackendV2] = [this](const void* params) { return RegisterDatabaseV2(params); };
    services_[HostService_DatabaseAnswer] = [this](const void* params) { return ReceiveDatabaseV2Answer(params); };
  }

  int32_t StandInHost::RegisterDatabaseV2(const void* params)
  {
    const RegisterDatabaseBackendV2Params* p = static_cast<const RegisterDatabaseBackendV2Params*>(params);
    // The payload is not checked: it is passed on as it is, null included.
    if (p == nullptr || p->result == nullptr || p->backend == nullptr || p->extensions == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    // Both tables are the plug-in's only during this call: copy them now. A
    // smaller extension table (an older plug-in) leaves the missing entries
    // null.
    DatabaseExtensionsTableV2 extensions;
    std::memset(&extensions, 0, sizeof(extensions));
    std::memcpy(&extensions, p->extensions, std::min<size_t>(p->extensionsSize, sizeof(extensions)));

    std::lock_guard<std::mutex> lock(mutex_);
    if (databaseV2_)
    {
      return DatabaseAlreadyRegisteredCode;
    }

    // The backend table comes without a size and is read whole; only the extension table may be
    // shorter or longer than the host's. The handle is written on this path alone, so a refused
    // registration leaves *result unchanged.
    databaseV2_.reset(new StandInDatabaseV2(*p->backend, extensions, p->extensionsSize, p->payload));
    *p->result = databaseV2_->GetHandle();
    return 0;
  }

  int32_t StandInHost::ReceiveDatabaseV2Answer(const void* params)
  {
    StandInDatabaseV2* database = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the pointer is fetched under the lock. It stays valid because the database is kept
      // until the host is destroyed, and answers arriving on several threads do not wait for each
      // other on mutex_.
      database = databaseV2_.get();
    }

    // An answer before any registration has nowhere to go.
    return database == nullptr ? VelmoraPluginErrorCode_BadSequenceOfCalls : database->ReceiveAnswer(params);
  }
}
