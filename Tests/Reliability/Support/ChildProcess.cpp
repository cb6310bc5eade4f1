/*
 * Starts a program with posix_spawn and follows it until waitpid has collected its status.
 * IsRunning and Kill both pass that status to Reap, which sets ended_; after that neither uses the
 * pid again, as the system may give it to another process. Wait polls through IsRunning, and the
 * destructor kills a child not yet reaped.
 */
#include "Tests/Reliability/Support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace OdbcIndexTests
{
  ChildProcess::ChildProcess(const std::string& program,
                             const std::vector<std::string>& arguments,
                             const std::string& outputFile) :
    pid_(-1),
    outputFile_(outputFile),
    ended_(false),
    exitCode_(-1),
    killedBySignal_(false)
  {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
    {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order, so descriptor 1 is already the file here; sharing one open file,
    // output and errors also share its offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&files, 1, 2);

    const int error = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);

    // Throwing here means the destructor does not run, so no signal is sent for a child that never
    // started.
    if (error != 0)
    {
      throw std::runtime_error("cannot start " + program);
    }
  }


  ChildProcess::~ChildProcess()
  {
    if (!ended_)
    {
      Kill();
    }
  }


  void ChildProcess::Reap(int status)
  {
    ended_ = true;
    if (WIFEXITED(status))
    {
      exitCode_ = WEXITSTATUS(status);
    }
    else
    {
      // exitCode_ keeps its initial -1 here.
      killedBySignal_ = true;
    }
  }


  bool ChildProcess::IsRunning()
  {
    if (ended_)
    {
      return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 at once while the child runs, and its pid once it has ended.
    if (waitpid(pid_, &status, WNOHANG) == pid_)
    {
      Reap(status);
      return false;
    }
    return true;
  }


  void ChildProcess::Kill()
  {
    if (ended_)
    {
      return;
    }
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_)
    {
      Reap(status);
    }
  }


  bool ChildProcess::Wait(std::chrono::milliseconds timeout)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is checked before the deadline, so even a zero timeout notices a child that has
    // ended.
    while (IsRunning())
    {
      if (std::chrono::steady_clock::now() >= deadline)
      {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }


  std::string ChildProcess::ReadOutput() const
  {
    std::ifstream file(outputFile_);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }
}
