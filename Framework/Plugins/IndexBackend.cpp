// The core of IndexBackend: the output factory, the schema version and the
// refused upgrade and instance creation. The operations are in the files
// named for what they hold: IndexBackendResources.cpp (resources, hierarchy,
// deletion steps), IndexBackendContent.cpp (attachments, metadata, tags),
// IndexBackendLogs.cpp (change and export logs), IndexBackendProperties.cpp
// (properties, protection, recycling, statistics), IndexBackendLookups.cpp.

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Plugins/GlobalProperty.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;


  // Keeps the host context and does no database work. CreateOutput throws until SetOutputFactory
  // has been called.
  IndexBackend::IndexBackend(_VelmoraPluginContext_t* context) :
    context_(context)
  {
  }


  IndexBackend::~IndexBackend()
  {
  }


  // Registers the sink factory, once. The exclusive lock keeps CreateOutput out while the pointer
  // is being set. On success the factory belongs to this object; when the call throws, on null or
  // on a second registration, ownership has not been taken and stays with the caller.
  void IndexBackend::SetOutputFactory(IDatabaseBackendOutput::IFactory* factory)
  {
    boost::unique_lock<boost::shared_mutex> lock(outputFactoryMutex_);

    if (factory == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }
    else if (outputFactory_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    else
    {
      outputFactory_.reset(factory);
    }
  }


  // Makes a new sink through the registered factory. The shared lock lets several threads do so at
  // once, so the factory may be entered concurrently. The lock is still held during the factory
  // call, so a factory must not call SetOutputFactory from there, which would wait for the
  // exclusive lock.
  IDatabaseBackendOutput* IndexBackend::CreateOutput()
  {
    boost::shared_lock<boost::shared_mutex> lock(outputFactoryMutex_);

    if (!outputFactory_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    else
    {
      return outputFactory_->CreateOutput();
    }
  }


  // Reads the schema version, which is kept as text among the global properties. A missing
  // property and a text that does not convert to a number both fall through to the same log entry
  // and exception, so a returned number did come from the database.
  uint32_t IndexBackend::GetDatabaseVersion(DatabaseManager& manager)
  {
    // Not committed: the destructor rolls the read-only transaction back.
    DatabaseManager::Transaction transaction(manager, TransactionType_ReadOnly);

    std::string version;

    if (LookupGlobalProperty(version, manager, "", GlobalProperty_DatabaseVersion))
    {
      try
      {
        return boost::lexical_cast<uint32_t>(version);
      }
      catch (boost::bad_lexical_cast&)
      {
      }
    }

    LOG(ERROR) << "The database is corrupted. Drop it manually for Velmora to recreate it";
    throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
  }


  // Throws for whatever target version is asked and leaves the database untouched, so a caller
  // cannot take an old schema for an upgraded one.
  void IndexBackend::UpgradeDatabase(DatabaseManager& /*manager*/,
                                     uint32_t /*targetVersion*/,
                                     _VelmoraPluginStorageArea_t* /*storageArea*/)
  {
    LOG(ERROR) << "Upgrading database is not implemented by this plugin";
    throw VelmoraException(Velmora::ErrorCode_NotImplemented);
  }


  // Throws without looking at its arguments. The implementation made of ordinary statements is
  // CreateInstanceGeneric, which has to be called by its own name, since this method does not
  // forward to it.
  void IndexBackend::CreateInstance(VelmoraPluginCreateInstanceResult& /*result*/,
                                    DatabaseManager& /*manager*/,
                                    const char* /*hashPatient*/,
                                    const char* /*hashStudy*/,
                                    const char* /*hashSeries*/,
                                    const char* /*hashInstance*/)
  {
    throw VelmoraException(Velmora::ErrorCode_InternalError);
  }


  // Builds a DatabaseManager from the backend's own factory and lets the backend configure it
  // before anyone else uses it. The caller owns the returned object and must delete it.
  DatabaseManager* IndexBackend::CreateSingleDatabaseManager(IDatabaseBackend& backend)
  {
    // Held by a unique_ptr so that the manager is destroyed if ConfigureDatabase throws; release
    // gives up that hold once the setup has succeeded.
    std::unique_ptr<DatabaseManager> manager(new DatabaseManager(backend.CreateDatabaseFactory()));
    backend.ConfigureDatabase(*manager);
    return manager.release();
  }
}
