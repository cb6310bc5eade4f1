// The built plug-in loaded into a stand-in host and opened on one database
// with a pool of connections, as a host runs it: every measurement through
// the host goes through one of these.
//
// The stand-in host records every service call; a real host records none, so
// information lines are dropped at once and ForgetRecords() lets a long run
// keep the host's own memory flat. Warnings and errors are kept and printed
// on the standard error stream when the session ends badly.
//
// Only one session exists at a time in a process (one stand-in host).
#pragma once

#include "Tests/Host/RetryPause.h"
#include "Bench/Support/SyntheticArchive.h"
#include "Tests/Host/StandInHost.h"

#include <memory>
#include <string>

namespace OdbcIndexBench
{
  using OdbcIndexTests::RetryPause;

  class PluginSession
  {
  private:
    std::unique_ptr<OdbcIndexTests::StandInHost> host_;
    OdbcIndexTests::StandInDatabaseV3* database_;

    int32_t StoreInstanceOnce(const ArchivePlace& place);

  public:
    // Throws std::runtime_error when the plug-in cannot be initialised or
    // opened.
    PluginSession(const std::string& connectionString,
                  unsigned int connectionsCount);

    ~PluginSession();

    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    OdbcIndexTests::StandInDatabaseV3& GetDatabase()
    {
      return *database_;
    }

    OdbcIndexTests::StandInHost& GetHost()
    {
      return *host_;
    }

    void ForgetRecords();

    // The errors and warnings logged so far, one per line.
    std::string GetProblems() const;

    // One host transaction storing one instance (CreateInstance,
    // SetResourcesContent, AddAttachment, LogChange of each new resource,
    // commit), started over after a random pause while it fails with 42;
    // "retries" counts the new starts. The last code.
    int32_t StoreInstance(const ArchivePlace& place, RetryPause& pause, uint64_t& retries);

    // The path of the plug-in library that was built with the benchmarks.
    static const char* GetPluginPath();
  };
}
