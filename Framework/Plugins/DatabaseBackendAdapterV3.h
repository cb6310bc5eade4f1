// Registration of the index back-end with a host of version 1.9.2 or later
// (or "mainline"), through the transaction-based callback table.
//
// The adapter keeps a pool of connections, one DatabaseManager each, opened
// eagerly by the host's open callback. Each host transaction holds one pooled
// connection and one answer buffer (Output) from its start to its
// destruction; the index callbacks run the back-end on that connection.
// Transactions run in parallel on different connections; at most the
// configured number are live at once, further ones wait for a connection to
// come back. Open and close wait for every live transaction.
//
// Every callback catches everything: the host receives 0, the code of a
// VelmoraException (never 0: a caught code 0 becomes -1), or 31 after an ERROR
// through the host. Null handles and null out-arguments give 35. Out-arguments
// are written only when the call succeeds.
#pragma once

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>

namespace VelmoraDatabases
{
  class IndexBackend;

  class DatabaseBackendAdapterV3 : public boost::noncopyable
  {
  public:
    class Output;            // DatabaseBackendAdapterV3Output.h, with its Factory
    class Factory;
    class ConnectionsLock;   // DatabaseBackendAdapterV3ConnectionsLock.h
    class Adapter;           // DatabaseBackendAdapterV3Adapter.h: the pool
    class Transaction;       // DatabaseBackendAdapterV3Transaction.h

    // Takes ownership of the back-end at once, whatever happens: on any
    // refusal it is destroyed. Refusals: a back-end already registered in
    // this process (6), a null back-end (35), no connection (3), the host
    // refusing the registration (-1).
    static void Register(IndexBackend* backend,
                         size_t countConnections,
                         uint32_t maxDatabaseRetries);

    // Reports on the standard error stream when the host never destroyed the
    // registered back-end; frees nothing.
    static void Finalize();
  };
}
