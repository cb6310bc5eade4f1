// DatabaseBackendAdapterV2::Adapter: the registered database of the older
// interface. It owns the back-end and the one DatabaseManager, made by the
// host's open callback and freed by its close callback.
//
// One adapter-wide mutex serialises the callbacks: each holds it from the
// moment it takes the connection (DatabaseAccessor) until after its last
// answer to the host, so the answers of two callbacks never interleave. The
// mutex is not recursive: the host must not call the library from inside a
// callback or an answer.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV2.h"
#include "Framework/Plugins/DatabaseBackendAdapterV2Output.h"

#include <memory>
#include <mutex>

namespace VelmoraDatabases
{
  class DatabaseManager;

  class DatabaseBackendAdapterV2::Adapter : public boost::noncopyable
  {
  public:
    // The connection, held with the adapter's mutex for the accessor's life.
    class DatabaseAccessor : public boost::noncopyable
    {
    private:
      std::unique_lock<std::mutex> lock_;
      Adapter& adapter_;

    public:
      // ErrorCode_BadSequenceOfCalls when no connection is open; the lock is
      // released as the failure leaves.
      explicit DatabaseAccessor(Adapter& adapter);

      DatabaseManager& GetManager() const
      {
        return *adapter_.manager_;
      }

    };

  private:
    // Destroyed in reverse order: the manager (closing the connection), the
    // mutex, the back-end.
    std::unique_ptr<IndexBackend> backend_;
    std::mutex databaseMutex_;
    std::unique_ptr<DatabaseManager> manager_;   // null while closed

  public:
    explicit Adapter(std::unique_ptr<IndexBackend> backend);

    ~Adapter();

    // The registered adapter, null when there is none. Written only by
    // Register and Finalize; an adapter still held when the library is
    // unloaded is destroyed then.
    static Adapter* GetRegistered();

    static void SetRegistered(std::unique_ptr<Adapter> adapter);

    IndexBackend& GetBackend() const
    {
      return *backend_;
    }

    // The back-end's context, which receives the error messages.
    _VelmoraPluginContext_t* GetContext() const;

    // Connects and lets the back-end check and create the schema.
    // ErrorCode_BadSequenceOfCalls while a connection is open; on failure no
    // manager is kept.
    void Open();

    // ErrorCode_BadSequenceOfCalls while closed. The manager is freed even
    // when closing fails; a transaction left open is rolled back.
    void Close();

    // The sink of one callback in the given state, obtained from the
    // back-end before the mutex is taken (the back-end's factory has a lock
    // of its own).
    std::unique_ptr<Output> CreateOutput(Output::AllowedAnswers allowed);
  };
}
