// What every version-3 callback table shares, whatever its index does: the
// read-back entries 0-11 over a transaction's answer buffer, and the
// registration of a filled table with the host.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"
#include "Sdk/DatabaseBackendV3.h"

#include <cstdint>
#include <cstring>

namespace VelmoraDatabases
{
  namespace ReadBackArguments
  {
    // An out-argument of a read-back entry is missing when null; the index
    // never is.
    template <typename T>
    bool IsMissing(T* target)
    {
      return target == nullptr;
    }

    inline bool IsMissing(uint32_t /* index */)
    {
      return false;
    }

    template <typename T>
    T& Pass(T* target)
    {
      return *target;
    }

    inline uint32_t Pass(uint32_t index)
    {
      return index;
    }
  }


  // One read-back entry: "Read" of the answer buffer of the transaction whose
  // handle the host passes. A null handle or out-argument gives 35. Raises
  // nothing.
  template <typename Transaction, auto Read, typename... Arguments>
  VelmoraPluginErrorCode ReadBack(_VelmoraPluginDatabaseTransaction_t* handle,
                                  Arguments... arguments)
  {
    using namespace ReadBackArguments;

    if (handle == nullptr || (IsMissing(arguments) || ...))
    {
      return VelmoraPluginErrorCode_NullPointer;
    }

    const DatabaseBackendAdapterV3::Output& output = reinterpret_cast<Transaction*>(handle)->GetOutput();
    return (output.*Read)(Pass(arguments)...);
  }


  // Entries 0-11 for transactions of type Transaction: the host's handle
  // points to a Transaction, whose GetOutput() is its answer buffer.
  template <typename Transaction>
  void FillReadBackEntries(DatabaseBackendTableV3& table)
  {
    typedef DatabaseBackendAdapterV3::Output Output;

    table.readAnswersCount = ReadBack<Transaction, &Output::ReadAnswersCount>;
    table.readAnswerAttachment = ReadBack<Transaction, &Output::ReadAnswerAttachment>;
    table.readAnswerChange = ReadBack<Transaction, &Output::ReadAnswerChange>;
    table.readAnswerDicomTag = ReadBack<Transaction, &Output::ReadAnswerDicomTag>;
    table.readAnswerExportedResource = ReadBack<Transaction, &Output::ReadAnswerExportedResource>;
    table.readAnswerInt32 = ReadBack<Transaction, &Output::ReadAnswerInt32>;
    table.readAnswerInt64 = ReadBack<Transaction, &Output::ReadAnswerInt64>;
    table.readAnswerMatchingResource = ReadBack<Transaction, &Output::ReadAnswerMatchingResource>;
    table.readAnswerMetadata = ReadBack<Transaction, &Output::ReadAnswerMetadata>;
    table.readAnswerString = ReadBack<Transaction, &Output::ReadAnswerString>;
    table.readEventsCount = ReadBack<Transaction, &Output::ReadEventsCount>;
    table.readEvent = ReadBack<Transaction, &Output::ReadEvent>;
  }


  // Hands the table to the host (HostService_RegisterDatabaseBackendV3),
  // which copies it during the call and passes "database" back to entries
  // 12-18. backendSize is what the record announces, normally
  // sizeof(DatabaseBackendTableV3). Returns the host's result; -1 without
  // calling when the context has no service entry.
  inline VelmoraPluginErrorCode RegisterDatabaseBackendV3(_VelmoraPluginContext_t* context,
                                                          const DatabaseBackendTableV3& table,
                                                          uint32_t backendSize,
                                                          uint32_t maxDatabaseRetries,
                                                          void* database)
  {
    if (context == nullptr || context->callService == nullptr)
    {
      return VelmoraPluginErrorCode_InternalError;
    }

    RegisterDatabaseBackendV3Params params;
    std::memset(&params, 0, sizeof(params));
    params.backend = &table;
    params.backendSize = backendSize;
    params.maxDatabaseRetries = maxDatabaseRetries;
    params.database = database;
    return context->callService(context, HostService_RegisterDatabaseBackendV3, &params);
  }
}
