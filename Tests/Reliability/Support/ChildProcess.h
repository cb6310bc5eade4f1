// A program run by a test in a process of its own, with its standard output
// and error written to a file, so that the test can kill it at any moment and
// read what it printed. Killed (SIGKILL) by the destructor if still running.
// One thread drives the object.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace OdbcIndexTests
{
  class ChildProcess
  {
  public:
    // Starts `program` with `arguments`; std::runtime_error when it cannot.
    ChildProcess(const std::string& program,
                 const std::vector<std::string>& arguments,
                 const std::string& outputFile);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess();

    pid_t GetPid() const
    {
      return pid_;
    }

    // Whether it has not ended yet (reaps it when it has).
    bool IsRunning();

    // SIGKILL, then waits for it.
    void Kill();

    // Waits at most `timeout` for the end; false when it still runs.
    bool Wait(std::chrono::milliseconds timeout);

    // The exit status once ended normally; -1 when killed by a signal.
    int GetExitCode() const
    {
      return exitCode_;
    }

    bool WasKilled() const
    {
      return killedBySignal_;
    }

    std::string ReadOutput() const;

  private:
    void Reap(int status);

    pid_t pid_;
    std::string outputFile_;
    bool ended_;
    int exitCode_;
    bool killedBySignal_;
  };
}
