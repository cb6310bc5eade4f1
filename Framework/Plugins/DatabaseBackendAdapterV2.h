// Registration of the index back-end with a host older than 1.9.2, through
// the single-connection callback tables (a main table of 46 entries and an
// extension table of 15).
//
// The adapter owns the back-end and one DatabaseManager, made by the host's
// open callback and freed by its close callback. One adapter-wide mutex
// serialises the callbacks: each holds it from the moment it takes the
// connection until after its last answer to the host, so the answers of two
// callbacks never interleave. The mutex is not recursive: the host must not
// call the library from inside a callback or an answer.
//
// The mutex serialises callbacks, not transactions: there is one connection,
// so a StartTransaction while a host transaction is open is refused (6) and
// the open transaction is left alone, and so is a call that needs a
// transaction of its own (the database version).
//
// Every callback catches everything and returns 0, the code of a
// VelmoraException (a caught code 0 becomes -1), or 31 after an ERROR through
// the host: "Exception in database back-end: " + the text of a standard
// runtime error, or "Native exception". A null payload, out-argument or record
// from the host gives 35; no open connection gives 6.
#pragma once

#include <boost/noncopyable.hpp>

namespace VelmoraDatabases
{
  class IndexBackend;

  class DatabaseBackendAdapterV2 : public boost::noncopyable
  {
  public:
    class Output;    // DatabaseBackendAdapterV2Output.h
    class Factory;   // DatabaseBackendAdapterV2Output.h
    class Adapter;   // DatabaseBackendAdapterV2Adapter.h

    // Takes ownership of the back-end at once, whatever happens: on any
    // refusal it is destroyed. Refusals: a null back-end or a back-end
    // without a host context (35), a back-end already registered (6), the
    // host refusing the registration or returning no handle (-1, with the
    // details "Unable to register the database backend", logged when
    // raised). Runs on the start-up thread, before any callback.
    static void Register(IndexBackend* backend);

    // Destroys the registered adapter with its connection and its back-end;
    // nothing when none is registered. Runs after the host's last callback.
    static void Finalize();
  };
}
