// DatabaseBackendAdapterV3::Adapter: the registered database of the version-3
// interface. It owns the back-end and a pool of connections, one
// DatabaseManager each, opened eagerly by OpenConnections.
//
// A DatabaseAccessor borrows one idle connection for its lifetime, waiting
// without limit while every connection is lent; the pool lends the connection
// idle longest first. Borrowers hold the shared side of the connections lock,
// OpenConnections and CloseConnections its exclusive side, so those two wait
// for every borrowed connection to come back. Thread-safe.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV3.h"
#include "Framework/Plugins/DatabaseBackendAdapterV3ConnectionsLock.h"
#include "Sdk/PluginContext.h"
#include "VelmoraFramework/Sources/SharedMessageQueue.h"

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace VelmoraDatabases
{
  class DatabaseManager;

  class DatabaseBackendAdapterV3::Adapter : public boost::noncopyable
  {
  public:
    // One borrowed connection, held from construction to destruction with
    // the shared side of the lock. Either may happen on any thread.
    class DatabaseAccessor : public boost::noncopyable
    {
    private:
      std::shared_lock<ConnectionsLock> lock_;   // released last
      Adapter& adapter_;
      DatabaseManager* manager_;

    public:
      // Waits for a free connection without limit. ErrorCode_BadSequenceOfCalls
      // while the database was never opened: no connection would ever come.
      explicit DatabaseAccessor(Adapter& adapter);

      // Back at the end of the queue, so the connection idle longest is lent next.
      ~DatabaseAccessor();

      DatabaseManager& GetManager() const
      {
        return *manager_;
      }
    };

  private:
    std::unique_ptr<IndexBackend> backend_;
    _VelmoraPluginContext_t* context_;
    ConnectionsLock connectionsMutex_;
    size_t countConnections_;
    std::vector<std::unique_ptr<DatabaseManager>> connections_;   // creation order; empty until Open
    Velmora::SharedMessageQueue availableConnections_;            // FIFO, unbounded

  public:
    // Owns the back-end from the first line: a refusal destroys it. A null
    // back-end is ErrorCode_NullPointer, no connection
    // ErrorCode_ParameterOutOfRange (logged).
    Adapter(IndexBackend* backend,
            size_t countConnections);

    // The managers close their connections before the pool, the lock and
    // the back-end go. Takes no lock: no connection may be lent.
    ~Adapter();

    IndexBackend& GetBackend() const
    {
      return *backend_;
    }

    // The back-end's context, taken at construction.
    _VelmoraPluginContext_t* GetContext() const
    {
      return context_;
    }

    // Connects every connection, the first one also checking and creating
    // the schema, and puts them in the pool. A second call is
    // ErrorCode_BadSequenceOfCalls; on failure nothing is kept and the host
    // may try again.
    void OpenConnections();

    // Closes every connection; the managers stay in the pool, so a later
    // transaction reconnects. ErrorCode_BadSequenceOfCalls before
    // OpenConnections; ErrorCode_DatabaseEngine (logged) while a connection
    // is lent.
    void CloseConnections();
  };
}
