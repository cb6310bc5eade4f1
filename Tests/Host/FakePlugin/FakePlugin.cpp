// A minimal plug-in for the stand-in host's own tests. At initialisation it
// uses every service the host offers and registers a small version-3 database
// of global properties kept in memory; read-write transactions run one at a
// time, and writes become visible at commit.
//
// The "Fake" section of the configuration sets what it does:
//   "Register" (true)               register the database
//   "BackendSize" (528)             table size put in the registration record
//   "MaxDatabaseRetries" (3)        retry count put in the registration record
//   "Collisions" (0)                SetGlobalProperty calls answered 42 first
//   "KeepConfiguration" (false)     never release the configuration text
//   "ReleaseConfigurationTwice" (false)
//   "ReleaseForeignBlock" (false)   release a block the host never handed out
//
// Callbacks that it does not implement answer 2 (not implemented).

#include "Sdk/DatabaseBackendV3.h"
#include "Sdk/PluginContext.h"

#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
  _VelmoraPluginContext_t* context_ = nullptr;
  int initializations_ = 0;
  std::atomic<int> collisionsLeft_(0);
  char foreignBlock_[16];

  void Log(int32_t service, const std::string& text)
  {
    context_->callService(context_, service, text.c_str());
  }

  struct Database
  {
    std::mutex mutex;
    std::map<std::string, std::string> properties;   // committed writes
    std::mutex writer;                               // held by the read-write transaction
    bool isOpen = false;
  };

  Database database_;

  struct Transaction
  {
    std::unique_lock<std::mutex> writerLock;
    std::map<std::string, std::string> pending;

    _VelmoraPluginDatabaseAnswerType answerType = _VelmoraPluginDatabaseAnswerType_None;
    std::vector<std::string> strings;
    std::vector<int64_t> integers;
    std::list<std::string> keptTexts;
    std::vector<VelmoraPluginDatabaseEvent> events;

    void Clear()
    {
      answerType = _VelmoraPluginDatabaseAnswerType_None;
      strings.clear();
      integers.clear();
      keptTexts.clear();
      events.clear();
    }
  };

  Transaction* Of(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    return reinterpret_cast<Transaction*>(transaction);
  }

  std::string Key(const char* serverIdentifier, int32_t property)
  {
    return std::string(serverIdentifier) + "/" + std::to_string(property);
  }

  template <typename... Arguments>
  VelmoraPluginErrorCode NotImplemented(Arguments...)
  {
    return VelmoraPluginErrorCode_NotImplemented;
  }

  // ---- Read-back

  VelmoraPluginErrorCode ReadAnswersCount(_VelmoraPluginDatabaseTransaction_t* transaction, uint32_t* target)
  {
    const Transaction* t = Of(transaction);
    switch (t->answerType)
    {
      case _VelmoraPluginDatabaseAnswerType_None:
        *target = 0;
        return 0;
      case _VelmoraPluginDatabaseAnswerType_String:
        *target = static_cast<uint32_t>(t->strings.size());
        return 0;
      case _VelmoraPluginDatabaseAnswerType_Int64:
        *target = static_cast<uint32_t>(t->integers.size());
        return 0;
      default:
        return VelmoraPluginErrorCode_InternalError;
    }
  }

  VelmoraPluginErrorCode ReadAnswerString(_VelmoraPluginDatabaseTransaction_t* transaction,
                                          const char** target,
                                          uint32_t index)
  {
    const Transaction* t = Of(transaction);
    if (index >= t->strings.size())
    {
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    }
    *target = t->strings[index].c_str();
    return 0;
  }

  VelmoraPluginErrorCode ReadAnswerInt64(_VelmoraPluginDatabaseTransaction_t* transaction,
                                         int64_t* target,
                                         uint32_t index)
  {
    const Transaction* t = Of(transaction);
    if (index >= t->integers.size())
    {
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    }
    *target = t->integers[index];
    return 0;
  }

  VelmoraPluginErrorCode ReadEventsCount(_VelmoraPluginDatabaseTransaction_t* transaction, uint32_t* target)
  {
    *target = static_cast<uint32_t>(Of(transaction)->events.size());
    return 0;
  }

  VelmoraPluginErrorCode ReadEvent(_VelmoraPluginDatabaseTransaction_t* transaction,
                                   VelmoraPluginDatabaseEvent* event,
                                   uint32_t index)
  {
    const Transaction* t = Of(transaction);
    if (index >= t->events.size())
    {
      return VelmoraPluginErrorCode_ParameterOutOfRange;
    }
    *event = t->events[index];
    return 0;
  }

  // ---- Database

  VelmoraPluginErrorCode Open(void* database)
  {
    Database* d = static_cast<Database*>(database);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->isOpen)
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }
    d->isOpen = true;
    return 0;
  }

  VelmoraPluginErrorCode Close(void* database)
  {
    Database* d = static_cast<Database*>(database);
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->isOpen)
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }
    d->isOpen = false;
    return 0;
  }

  VelmoraPluginErrorCode DestructDatabase(void* database)
  {
    if (database == nullptr)
    {
      return VelmoraPluginErrorCode_InternalError;
    }
    Log(HostService_LogInfo, "database destructed");
    return 0;
  }

  VelmoraPluginErrorCode GetDatabaseVersion(void*, uint32_t* target)
  {
    *target = 6;
    return 0;
  }

  VelmoraPluginErrorCode HasRevisionsSupport(void*, uint8_t* target)
  {
    *target = 0;
    return 0;
  }

  VelmoraPluginErrorCode StartTransaction(void* database,
                                          _VelmoraPluginDatabaseTransaction_t** target,
                                          VelmoraPluginDatabaseTransactionType type)
  {
    Database* d = static_cast<Database*>(database);
    std::unique_ptr<Transaction> transaction(new Transaction);

    switch (type)
    {
      case VelmoraPluginDatabaseTransactionType_ReadOnly:
        break;
      case VelmoraPluginDatabaseTransactionType_ReadWrite:
        transaction->writerLock = std::unique_lock<std::mutex>(d->writer);
        break;
      default:
        return VelmoraPluginErrorCode_ParameterOutOfRange;
    }

    *target = reinterpret_cast<_VelmoraPluginDatabaseTransaction_t*>(transaction.release());
    return 0;
  }

  VelmoraPluginErrorCode DestructTransaction(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    if (transaction == nullptr)
    {
      return VelmoraPluginErrorCode_NullPointer;
    }
    delete Of(transaction);
    return 0;
  }

  VelmoraPluginErrorCode Rollback(_VelmoraPluginDatabaseTransaction_t* transaction)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    t->pending.clear();
    return 0;
  }

  VelmoraPluginErrorCode Commit(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    std::lock_guard<std::mutex> lock(database_.mutex);
    for (const auto& write : t->pending)
    {
      database_.properties[write.first] = write.second;
    }
    t->pending.clear();
    return 0;
  }

  // ---- Index callbacks

  VelmoraPluginErrorCode SetGlobalProperty(_VelmoraPluginDatabaseTransaction_t* transaction,
                                           const char* serverIdentifier,
                                           int32_t property,
                                           const char* value)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    if (!t->writerLock.owns_lock())
    {
      return VelmoraPluginErrorCode_BadSequenceOfCalls;
    }

    int left = collisionsLeft_.load();
    while (left > 0)
    {
      if (collisionsLeft_.compare_exchange_weak(left, left - 1))
      {
        return VelmoraPluginErrorCode_DatabaseCannotSerialize;
      }
    }

    t->pending[Key(serverIdentifier, property)] = value;
    return 0;
  }

  VelmoraPluginErrorCode LookupGlobalProperty(_VelmoraPluginDatabaseTransaction_t* transaction,
                                              const char* serverIdentifier,
                                              int32_t property)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    const std::string key = Key(serverIdentifier, property);
    auto pending = t->pending.find(key);
    if (pending != t->pending.end())
    {
      t->answerType = _VelmoraPluginDatabaseAnswerType_String;
      t->strings.push_back(pending->second);
      return 0;
    }

    std::lock_guard<std::mutex> lock(database_.mutex);
    auto committed = database_.properties.find(key);
    if (committed != database_.properties.end())
    {
      t->answerType = _VelmoraPluginDatabaseAnswerType_String;
      t->strings.push_back(committed->second);
    }
    return 0;
  }

  VelmoraPluginErrorCode GetChildrenPublicId(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    t->answerType = _VelmoraPluginDatabaseAnswerType_String;
    for (int64_t k = 0; k < id; k++)
    {
      t->strings.push_back("child-" + std::to_string(id) + "-" + std::to_string(k));
    }
    return 0;
  }

  VelmoraPluginErrorCode GetChildrenInternalId(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    Transaction* t = Of(transaction);
    t->Clear();
    t->answerType = _VelmoraPluginDatabaseAnswerType_Int64;
    for (int64_t k = 0; k < id; k++)
    {
      t->integers.push_back(id * 10 + k);
    }
    return 0;
  }

  VelmoraPluginErrorCode DeleteResource(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t id)
  {
    Transaction* t = Of(transaction);
    t->Clear();

    VelmoraPluginDatabaseEvent deleted;
    std::memset(&deleted, 0, sizeof(deleted));
    deleted.type = VelmoraPluginDatabaseEventType_DeletedResource;
    deleted.resource.level = VelmoraPluginResourceType_Instance;
    t->keptTexts.push_back("deleted-" + std::to_string(id));
    deleted.resource.publicId = t->keptTexts.back().c_str();
    t->events.push_back(deleted);

    VelmoraPluginDatabaseEvent ancestor = deleted;
    ancestor.type = VelmoraPluginDatabaseEventType_RemainingAncestor;
    ancestor.resource.level = VelmoraPluginResourceType_Series;
    t->keptTexts.push_back("ancestor-" + std::to_string(id));
    ancestor.resource.publicId = t->keptTexts.back().c_str();
    t->events.push_back(ancestor);
    return 0;
  }

  // Asks the host for its configuration and logs, so that concurrent
  // transactions exercise the host's memory and log records.
  VelmoraPluginErrorCode GetResourcesCount(_VelmoraPluginDatabaseTransaction_t* transaction,
                                           uint64_t* target,
                                           VelmoraPluginResourceType level)
  {
    Of(transaction)->Clear();

    char* configuration = nullptr;
    GetConfigurationParams params = {&configuration, nullptr};
    const VelmoraPluginErrorCode code = context_->callService(context_, HostService_GetConfiguration, &params);
    if (code != 0)
    {
      return code;
    }
    context_->freeHostMemory(configuration);

    Log(HostService_LogInfo, "count of level " + std::to_string(level));

    std::lock_guard<std::mutex> lock(database_.mutex);
    *target = database_.properties.size();
    return 0;
  }

  VelmoraPluginErrorCode GetLastChangeIndex(_VelmoraPluginDatabaseTransaction_t* transaction, int64_t* target)
  {
    Of(transaction)->Clear();
    *target = 0;
    return 0;
  }

  void FillTable(DatabaseBackendTableV3& table)
  {
    table.readAnswersCount = ReadAnswersCount;
    table.readAnswerAttachment = NotImplemented;
    table.readAnswerChange = NotImplemented;
    table.readAnswerDicomTag = NotImplemented;
    table.readAnswerExportedResource = NotImplemented;
    table.readAnswerInt32 = NotImplemented;
    table.readAnswerInt64 = ReadAnswerInt64;
    table.readAnswerMatchingResource = NotImplemented;
    table.readAnswerMetadata = NotImplemented;
    table.readAnswerString = ReadAnswerString;
    table.readEventsCount = ReadEventsCount;
    table.readEvent = ReadEvent;

    table.open = Open;
    table.close = Close;
    table.destructDatabase = DestructDatabase;
    table.getDatabaseVersion = GetDatabaseVersion;
    table.hasRevisionsSupport = HasRevisionsSupport;
    table.upgradeDatabase = NotImplemented;
    table.startTransaction = StartTransaction;
    table.destructTransaction = DestructTransaction;
    table.rollback = Rollback;
    table.commit = Commit;

    table.addAttachment = NotImplemented;
    table.clearChanges = NotImplemented;
    table.clearExportedResources = NotImplemented;
    table.clearMainDicomTags = NotImplemented;
    table.createInstance = NotImplemented;
    table.deleteAttachment = NotImplemented;
    table.deleteMetadata = NotImplemented;
    table.deleteResource = DeleteResource;
    table.getAllMetadata = NotImplemented;
    table.getAllPublicIds = NotImplemented;
    table.getAllPublicIdsWithLimit = NotImplemented;
    table.getChanges = NotImplemented;
    table.getChildrenInternalId = GetChildrenInternalId;
    table.getChildrenMetadata = NotImplemented;
    table.getChildrenPublicId = GetChildrenPublicId;
    table.getExportedResources = NotImplemented;
    table.getLastChange = NotImplemented;
    table.getLastChangeIndex = GetLastChangeIndex;
    table.getLastExportedResource = NotImplemented;
    table.getMainDicomTags = NotImplemented;
    table.getPublicId = NotImplemented;
    table.getResourcesCount = GetResourcesCount;
    table.getResourceType = NotImplemented;
    table.getTotalCompressedSize = NotImplemented;
    table.getTotalUncompressedSize = NotImplemented;
    table.isDiskSizeAbove = NotImplemented;
    table.isExistingResource = NotImplemented;
    table.isProtectedPatient = NotImplemented;
    table.listAvailableAttachments = NotImplemented;
    table.logChange = NotImplemented;
    table.logExportedResource = NotImplemented;
    table.lookupAttachment = NotImplemented;
    table.lookupGlobalProperty = LookupGlobalProperty;
    table.lookupMetadata = NotImplemented;
    table.lookupParent = NotImplemented;
    table.lookupResource = NotImplemented;
    table.lookupResources = NotImplemented;
    table.lookupResourceAndParent = NotImplemented;
    table.selectPatientToRecycle = NotImplemented;
    table.selectPatientToRecycle2 = NotImplemented;
    table.setGlobalProperty = SetGlobalProperty;
    table.setMetadata = NotImplemented;
    table.setProtectedPatient = NotImplemented;
    table.setResourcesContent = NotImplemented;
  }

  bool ReadSettings(Json::Value& settings)
  {
    char* text = nullptr;
    GetConfigurationParams params = {&text, nullptr};
    const VelmoraPluginErrorCode code = context_->callService(context_, HostService_GetConfiguration, &params);
    if (code != 0 || text == nullptr)
    {
      Log(HostService_LogError, "no configuration: " + std::to_string(code));
      return false;
    }

    Log(HostService_LogInfo, std::string("configuration: ") + text);

    Json::Value configuration;
    Json::Reader reader;
    const bool parsed = reader.parse(text, configuration);

    bool keep = false;
    if (parsed && configuration.isObject() && configuration["Fake"].isObject())
    {
      settings = configuration["Fake"];
      keep = settings.get("KeepConfiguration", false).asBool();
    }

    if (!keep)
    {
      context_->freeHostMemory(text);
    }
    if (settings.get("ReleaseConfigurationTwice", false).asBool())
    {
      context_->freeHostMemory(text);
    }
    if (settings.get("ReleaseForeignBlock", false).asBool())
    {
      context_->freeHostMemory(foreignBlock_);
    }

    return parsed;
  }
}

FAKE_EXPORT int32_t VelmoraPluginInitialize(_VelmoraPluginContext_t* context)
{
  context_ = context;
  initializations_++;

  Log(HostService_LogInfo, std::string("host version: ") + context->hostVersion);
  Log(HostService_LogInfo, "initialization " + std::to_string(initializations_));
  Log(HostService_LogWarning, "a warning");
  Log(HostService_LogError, "an error");

  SetPluginPropertyParams property = {"fake-plugin", PluginPropertyKind_Description, "A plug-in for tests"};
  context->callService(context, HostService_SetPluginProperty, &property);

  uint32_t schemaVersion = 0;
  ExpectedSchemaVersionParams schema;
  std::memset(&schema, 0, sizeof(schema));
  schema.result = &schemaVersion;
  const VelmoraPluginErrorCode schemaCode =
    context->callService(context, HostService_GetExpectedSchemaVersion, &schema);
  Log(HostService_LogInfo, "expected schema version: " + std::to_string(schemaCode == 0 ? schemaVersion : 0));

  Log(HostService_LogWarning,
      "service 4242 answered " + std::to_string(context->callService(context, 4242, nullptr)));

  Json::Value settings(Json::objectValue);
  if (!ReadSettings(settings))
  {
    return -1;
  }

  if (!settings.get("Register", true).asBool())
  {
    return 0;
  }

  collisionsLeft_ = settings.get("Collisions", 0).asInt();

  DatabaseBackendTableV3 table;
  FillTable(table);

  RegisterDatabaseBackendV3Params registration;
  registration.backend = &table;
  registration.backendSize = settings.get("BackendSize", static_cast<unsigned int>(sizeof(table))).asUInt();
  registration.maxDatabaseRetries = settings.get("MaxDatabaseRetries", 3).asUInt();
  registration.database = &database_;

  const VelmoraPluginErrorCode code =
    context->callService(context, HostService_RegisterDatabaseBackendV3, &registration);

  // The host must have copied the table during the call.
  std::memset(&table, 0, sizeof(table));

  if (code != 0)
  {
    Log(HostService_LogError, "registration refused: " + std::to_string(code));
    return -1;
  }

  return 0;
}

FAKE_EXPORT void VelmoraPluginFinalize()
{
  Log(HostService_LogWarning, "finalizing");
}

FAKE_EXPORT const char* VelmoraPluginGetName()
{
  return "fake-plugin";
}

FAKE_EXPORT const char* VelmoraPluginGetVersion()
{
  return "0.1";
}
