// DatabaseBackendAdapterV2::Register and Finalize.

#include "Framework/Plugins/DatabaseBackendAdapterV2.h"

#include "Framework/Plugins/DatabaseBackendAdapterV2Adapter.h"
#include "Framework/Plugins/DatabaseBackendAdapterV2Callbacks.h"
#include "Framework/Plugins/DatabaseBackendAdapterV2Output.h"
#include "Framework/Plugins/IndexBackend.h"
#include "Sdk/DatabaseBackendV2.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>
#include <memory>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  void DatabaseBackendAdapterV2::Register(IndexBackend* backend)
  {
    // Owned before the first check, so each throw below destroys the back-end.
    std::unique_ptr<IndexBackend> owned(backend);

    if (!owned)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    if (Adapter::GetRegistered() != nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    _VelmoraPluginContext_t* context = owned->GetContext();
    if (context == nullptr || context->callService == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // Asked before the next line moves the back-end into the adapter, after which "owned" is null.
    const bool hasCreateInstance = owned->HasCreateInstance();
    // Registered before the host is called, because the callbacks look up the registered adapter
    // and the host receives this one as its payload.
    Adapter::SetRegistered(std::unique_ptr<Adapter>(new Adapter(std::move(owned))));
    Adapter& adapter = *Adapter::GetRegistered();

    // The host copies what it needs during the call.
    DatabaseBackendTableV2 backendTable;
    DatabaseExtensionsTableV2 extensionsTable;
    FillCallbacksV2(backendTable, extensionsTable, hasCreateInstance);

    _VelmoraPluginDatabaseContext_t* database = nullptr;

    RegisterDatabaseBackendV2Params params;
    std::memset(&params, 0, sizeof(params));
    params.result = &database;
    params.backend = &backendTable;
    params.payload = &adapter;
    params.extensions = &extensionsTable;
    params.extensionsSize = sizeof(extensionsTable);

    const VelmoraPluginErrorCode code = context->callService(context, HostService_RegisterDatabaseBackendV2, &params);

    // A success code without a database handle counts as a refusal too, since the output factory
    // below needs that handle.
    if (code != 0 || database == nullptr)
    {
      // Nothing is kept for a host that refused: callbacks that might still
      // come with this payload are answered 6.
      Adapter::SetRegistered(nullptr);
      throw VelmoraException(Velmora::ErrorCode_InternalError, "Unable to register the database backend", true);
    }

    // Released after SetOutputFactory has returned: if that call throws, the factory is still
    // freed here. The callbacks need this factory, because Adapter::CreateOutput accepts nothing
    // but its kind of output.
    std::unique_ptr<Factory> factory(new Factory(context, database));
    adapter.GetBackend().SetOutputFactory(factory.get());
    factory.release();
  }


  void DatabaseBackendAdapterV2::Finalize()
  {
    // Drops the adapter and its connection; a later callback finds no registered adapter.
    Adapter::SetRegistered(nullptr);
  }
}
