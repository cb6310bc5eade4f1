/*
 * Lends a fixed set of database connections, each to one borrower at a time, through a queue of
 * idle references. OpenConnections builds the managers and fills the queue, an accessor takes a
 * reference out in its constructor and puts a new one back in its destructor, and CloseConnections
 * disconnects the managers once the queue is full again. The vector owns the managers throughout;
 * the queue only tells which ones are idle.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV3Adapter.h"

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Plugins/IndexBackend.h"
#include "VelmoraFramework/Sources/IDynamicObject.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    // How long one wait for a free connection lasts; a borrower waits as
    // long as every connection is lent.
    const int POOL_WAIT_MILLISECONDS = 100;

    // An idle connection in the pool; the pool owns the reference, not the
    // manager.
    class ManagerReference : public Velmora::IDynamicObject
    {
    private:
      DatabaseManager* manager_;

    public:
      explicit ManagerReference(DatabaseManager& manager) :
        manager_(&manager)
      {
      }

      DatabaseManager& GetManager() const
      {
        return *manager_;
      }
    };
  }


  DatabaseBackendAdapterV3::Adapter::DatabaseAccessor::DatabaseAccessor(Adapter& adapter) :
    lock_(adapter.connectionsMutex_),
    adapter_(adapter),
    manager_(nullptr)
  {
    // Tested under the shared side, so the vector is never seen while OpenConnections is at work.
    // Without this test the loop below would wait on a queue that nobody fills, and the shared
    // side it holds would keep OpenConnections out.
    if (adapter.connections_.empty())
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    std::unique_ptr<Velmora::IDynamicObject> item;
    while (item.get() == nullptr)
    {
      item.reset(adapter.availableConnections_.Dequeue(POOL_WAIT_MILLISECONDS));
    }

    manager_ = &dynamic_cast<ManagerReference&>(*item).GetManager();
  }


  DatabaseBackendAdapterV3::Adapter::DatabaseAccessor::~DatabaseAccessor()
  {
    // Runs before lock_ is released, so whoever then gets the exclusive side finds this connection
    // back in the queue.
    adapter_.availableConnections_.Enqueue(new ManagerReference(*manager_));
  }


  // context_ is read in the initializer list, before the null check in the body, hence its own
  // test for null.
  DatabaseBackendAdapterV3::Adapter::Adapter(IndexBackend* backend,
                                             size_t countConnections) :
    backend_(backend),
    context_(backend == nullptr ? nullptr : backend->GetContext()),
    countConnections_(countConnections),
    availableConnections_(0)
  {
    if (backend == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    if (countConnections == 0)
    {
      throw VelmoraException(Velmora::ErrorCode_ParameterOutOfRange,
                             "There must be a non-zero number of connections to the database", true);
    }
  }


  DatabaseBackendAdapterV3::Adapter::~Adapter()
  {
    connections_.clear();
    availableConnections_.Clear();
  }


  void DatabaseBackendAdapterV3::Adapter::OpenConnections()
  {
    std::unique_lock<ConnectionsLock> lock(connectionsMutex_);

    if (!connections_.empty())
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // Built aside: a failure destroys every manager made so far.
    std::vector<std::unique_ptr<DatabaseManager>> connections;
    connections.reserve(countConnections_);

    for (size_t i = 0; i < countConnections_; i++)
    {
      std::unique_ptr<IDatabaseFactory> factory(backend_->CreateDatabaseFactory());
      std::unique_ptr<DatabaseManager> manager(new DatabaseManager(factory.get()));
      // Given up only after the manager's constructor has returned; if that throws, the factory is
      // still freed here.
      factory.release();

      manager->GetDatabase();

      if (i == 0)
      {
        // Schema version check and schema creation, once.
        backend_->ConfigureDatabase(*manager);
      }

      connections.push_back(std::move(manager));
    }

    // Moving the vector moves the pointers, not the managers, so the references queued below stay
    // valid.
    connections_ = std::move(connections);

    for (const std::unique_ptr<DatabaseManager>& manager : connections_)
    {
      availableConnections_.Enqueue(new ManagerReference(*manager));
    }
  }


  void DatabaseBackendAdapterV3::Adapter::CloseConnections()
  {
    std::unique_lock<ConnectionsLock> lock(connectionsMutex_);

    // countConnections_ is never 0, so the empty vector before OpenConnections fails here.
    if (connections_.size() != countConnections_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    if (availableConnections_.GetSize() != countConnections_)
    {
      throw VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                             "Some connections are still in use, bug in the Velmora core", true);
    }

    for (const std::unique_ptr<DatabaseManager>& manager : connections_)
    {
      manager->Close();
    }
  }
}
