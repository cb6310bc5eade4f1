// DatabaseBackendAdapterV3::Transaction: one host transaction, a pooled
// connection and an answer buffer held from StartTransaction to
// DestructTransaction. The host hands its pointer back as the transaction
// handle.
//
// Used by one host thread at a time (the host may move it between threads).
#pragma once

#include "Framework/Common/DatabasesEnumerations.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3Adapter.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3Output.h"
#include "Sdk/DatabaseBackendV3.h"

#include <memory>

namespace VelmoraDatabases
{
  class DatabaseBackendAdapterV3::Transaction : public boost::noncopyable
  {
  private:
    Adapter& adapter_;
    std::unique_ptr<Adapter::DatabaseAccessor> accessor_;
    std::unique_ptr<Output> output_;
    bool isDatabaseTransactionOpen_;   // started, and neither committed nor rolled back

    void RollbackLeftOpenTransaction();

  public:
    // Borrows a connection (may wait).
    explicit Transaction(Adapter& adapter);

    // Rolls back a database transaction that the host left open, then gives
    // the connection back to the pool.
    ~Transaction();

    // The transaction of a host handle; null for a null handle.
    static Transaction* FromHandle(_VelmoraPluginDatabaseTransaction_t* handle)
    {
      return reinterpret_cast<Transaction*>(handle);
    }

    _VelmoraPluginDatabaseTransaction_t* ToHandle()
    {
      return reinterpret_cast<_VelmoraPluginDatabaseTransaction_t*>(this);
    }

    IndexBackend& GetBackend() const
    {
      return adapter_.GetBackend();
    }

    _VelmoraPluginContext_t* GetContext() const
    {
      return adapter_.GetContext();
    }

    DatabaseManager& GetManager() const
    {
      return accessor_->GetManager();
    }

    Output& GetOutput() const
    {
      return *output_;
    }

    void Start(TransactionType type);

    // A failed commit leaves the transaction to be rolled back.
    void Commit();

    // Ends the transaction whatever the outcome: a failed rollback has
    // closed the connection.
    void Rollback();
  };
}
