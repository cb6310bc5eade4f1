/*
 * Keeps the one registered adapter and guards its single connection. Open and Close create and
 * destroy the manager under the adapter's mutex, while DatabaseAccessor takes the same mutex for
 * as long as a callback works on the connection. Outputs are made apart from that lock.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV2Adapter.h"

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Plugins/IndexBackend.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    std::unique_ptr<DatabaseBackendAdapterV2::Adapter> registered_;
  }


  DatabaseBackendAdapterV2::Adapter::DatabaseAccessor::DatabaseAccessor(Adapter& adapter) :
    lock_(adapter.databaseMutex_),
    adapter_(adapter)
  {
    // Tested after the lock is taken, since Open and Close change manager_ under the same mutex.
    if (!adapter.manager_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
  }


  DatabaseBackendAdapterV2::Adapter::Adapter(std::unique_ptr<IndexBackend> backend) :
    backend_(std::move(backend))
  {
  }


  DatabaseBackendAdapterV2::Adapter::~Adapter()
  {
  }


  DatabaseBackendAdapterV2::Adapter* DatabaseBackendAdapterV2::Adapter::GetRegistered()
  {
    return registered_.get();
  }


  void DatabaseBackendAdapterV2::Adapter::SetRegistered(std::unique_ptr<Adapter> adapter)
  {
    registered_ = std::move(adapter);
  }


  _VelmoraPluginContext_t* DatabaseBackendAdapterV2::Adapter::GetContext() const
  {
    return backend_->GetContext();
  }


  void DatabaseBackendAdapterV2::Adapter::Open()
  {
    std::lock_guard<std::mutex> lock(databaseMutex_);

    if (manager_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // If the creation throws, manager_ stays null and the host may call Open again.
    manager_.reset(IndexBackend::CreateSingleDatabaseManager(*backend_));
  }


  void DatabaseBackendAdapterV2::Adapter::Close()
  {
    std::lock_guard<std::mutex> lock(databaseMutex_);

    if (!manager_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // Moved out first, so the adapter counts as closed and the manager is freed even if Close
    // throws.
    std::unique_ptr<DatabaseManager> manager(std::move(manager_));
    manager->Close();
  }


  std::unique_ptr<DatabaseBackendAdapterV2::Output>
  DatabaseBackendAdapterV2::Adapter::CreateOutput(Output::AllowedAnswers allowed)
  {
    std::unique_ptr<IDatabaseBackendOutput> output(backend_->CreateOutput());

    Output* ours = dynamic_cast<Output*>(output.get());
    if (ours == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    // Ownership passes from the base pointer to the derived one; until the cast has succeeded,
    // "output" still frees the object.
    output.release();
    std::unique_ptr<Output> result(ours);
    result->SetAllowedAnswers(allowed);
    return result;
  }
}
