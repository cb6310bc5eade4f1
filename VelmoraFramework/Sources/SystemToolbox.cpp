#include "VelmoraFramework/Sources/SystemToolbox.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/Toolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace fs = boost::filesystem;

namespace Velmora
{
  namespace
  {
    // Written by the signal handler, read by the waiting loop.
    volatile std::sig_atomic_t finish_ = 0;
    // Stop is the default and SIGHUP alone changes it, so a wait ended by the stop flag also
    // reports Stop.
    volatile std::sig_atomic_t barrierEvent_ = ServerBarrierEvent_Stop;

    // The position in this array is also the index into previous_, which ties each signal to its
    // saved handler.
    const int barrierSignals_[] = { SIGINT, SIGQUIT, SIGTERM, SIGHUP };
    const size_t barrierSignalsCount_ = sizeof(barrierSignals_) / sizeof(barrierSignals_[0]);

    // Runs in signal context, where little is allowed, so it does no more than store into
    // sig_atomic_t flags.
    void BarrierSignalHandler(int signalNumber)
    {
      if (signalNumber == SIGHUP)
      {
        // Stored before finish_ is raised, because the waiting loop reads the event as soon as it
        // sees finish_.
        barrierEvent_ = ServerBarrierEvent_Reload;
      }

      finish_ = 1;
    }

    // Installs the barrier's handler, and puts back whatever was there before:
    // inside a host, the default disposition would wipe the host's handlers.
    class ScopedBarrierHandlers
    {
    public:
      ScopedBarrierHandlers()
      {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        // The cleared sa_flags leave SA_RESTART off, so a blocking system call interrupted by one
        // of these signals can fail with EINTR; ExecuteSystemCommand retries its wait for that
        // reason.
        action.sa_handler = BarrierSignalHandler;
        sigemptyset(&action.sa_mask);

        for (size_t i = 0; i < barrierSignalsCount_; i++)
        {
          if (sigaction(barrierSignals_[i], &action, &previous_[i]) != 0)
          {
            // The destructor does not run when a constructor throws, so the handlers already
            // installed are undone here. If the third signal fails, i is 2 and SIGINT and SIGQUIT
            // are put back.
            Restore(i);
            throw VelmoraException(ErrorCode_InternalError);
          }
        }
      }

      ~ScopedBarrierHandlers()
      {
        Restore(barrierSignalsCount_);
      }

      ScopedBarrierHandlers(const ScopedBarrierHandlers&) = delete;
      ScopedBarrierHandlers& operator=(const ScopedBarrierHandlers&) = delete;

    private:
      void Restore(size_t installed)
      {
        for (size_t i = 0; i < installed; i++)
        {
          sigaction(barrierSignals_[i], &previous_[i], nullptr);
        }
      }

      struct sigaction previous_[barrierSignalsCount_];
    };

    struct FileCloser
    {
      // unique_ptr never calls its deleter on null, so a failed fopen is harmless here. The result
      // of fclose is lost, which is why WriteFile closes the file itself.
      void operator()(FILE* file) const
      {
        fclose(file);
      }
    };

    typedef std::unique_ptr<FILE, FileCloser> FilePointer;

    const char* const notRegularFileDetails_ = "The path does not point to a regular file: ";
    const char* const tooLargeDetails_ = "Reading a file that is too large for a 32bit architecture";

    // The C library ends a path or an argument at its first NUL, so that
    // "dir/secret\0/x" would name dir/secret: refused before any system call.
    void CheckPath(const std::string& path)
    {
      if (path.find('\0') != std::string::npos)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange, "A path holds a NUL byte", false);
      }
    }

    // The details never show the command or its arguments: they may hold secrets.
    void CheckCommandText(const std::string& text)
    {
      if (text.find('\0') != std::string::npos)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange, "A command or an argument holds a NUL byte", false);
      }
    }

    // The message that an exception built with "log" would write, for the
    // failures that reach the caller without their details.
    void LogReason(ErrorCode code, const std::string& details)
    {
      LOG(ERROR) << EnumerationToString(code) << ": " << details;
    }

    // The size by seeking, the stream left at the start; false on failure.
    bool GetStreamSize(uint64_t& size, FILE* file)
    {
      if (fseeko(file, 0, SEEK_END) != 0)
      {
        return false;
      }

      const off_t end = ftello(file);
      // ftello reports an error as -1, which the cast below would turn into a huge size, so it is
      // rejected first. The second seek puts the stream back where ReadExactly expects it.
      if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
      {
        return false;
      }

      size = static_cast<uint64_t>(end);
      return true;
    }

    // Whether "size" bytes can be read into memory at all. A sparse file may
    // claim terabytes: asking the allocator for more than the machine has
    // fails late (or, under overcommit, is granted and the process is killed
    // while reading), so such a read is refused before allocating.
    bool FitsInMemory(uint64_t size)
    {
      if (size > std::string().max_size())
      {
        return false;
      }

      const long pages = sysconf(_SC_PHYS_PAGES);
      const long pageSize = sysconf(_SC_PAGESIZE);
      return (pages <= 0 || pageSize <= 0 ||
              size / static_cast<uint64_t>(pageSize) <= static_cast<uint64_t>(pages));
    }

    enum ReadOutcome
    {
      ReadOutcome_Done,
      ReadOutcome_TooLarge,
      ReadOutcome_Failed
    };

    // Reads exactly "size" bytes from the current position; "target" changes
    // only when that succeeds. A file that has shrunk since it was sized is a
    // failure, never zero-padded content.
    ReadOutcome ReadExactly(std::string& target, FILE* file, uint64_t size)
    {
      if (!FitsInMemory(size))
      {
        return ReadOutcome_TooLarge;
      }

      std::string buffer;
      try
      {
        buffer.resize(static_cast<size_t>(size));
      }
      catch (const std::bad_alloc&)
      {
        return ReadOutcome_TooLarge;
      }

      if (size != 0 && fread(&buffer[0], 1, buffer.size(), file) != buffer.size())
      {
        return ReadOutcome_Failed;
      }

      target.swap(buffer);
      return ReadOutcome_Done;
    }

    // For the reads whose failures reach the caller as ErrorCode_InexistentFile
    // without details: a read too large for memory is logged first, always.
    void ReadOrRaiseInexistentFile(std::string& target, FILE* file, uint64_t size)
    {
      switch (ReadExactly(target, file, size))
      {
        case ReadOutcome_Done:
          return;

        case ReadOutcome_TooLarge:
          LogReason(ErrorCode_InternalError, tooLargeDetails_);
          throw VelmoraException(ErrorCode_InexistentFile);

        default:
          throw VelmoraException(ErrorCode_InexistentFile);
      }
    }

    // Reads the clock once, so that a date and time pair cannot straddle midnight. For 19 December
    // 2024 at 10:05:03, the plain form returns "20241219T100503" and ignores the time argument;
    // the DICOM form returns "20241219" and stores "100503.000000" in it, so the argument must
    // then not be null. The fraction is fixed at zero because the clock is read in whole seconds.
    std::string FormatClock(bool utc, bool dicomForm, std::string* time)
    {
      const time_t now = ::time(nullptr);
      struct tm parts;
      // The reentrant variants write into a local structure; gmtime and localtime share a static
      // one between threads.
      if ((utc ? gmtime_r(&now, &parts) : localtime_r(&now, &parts)) == nullptr)
      {
        throw std::runtime_error(utc ? "Cannot convert the clock to universal time" :
                                 "Cannot convert the clock to local time");
      }

      char buffer[64];
      if (dicomForm)
      {
        snprintf(buffer, sizeof(buffer), "%02d%02d%02d.%06d",
                 parts.tm_hour, parts.tm_min, parts.tm_sec, 0);
        *time = buffer;
        // The buffer is used again for the date, so the time has to be copied out first.
        snprintf(buffer, sizeof(buffer), "%04d%02d%02d",
                 parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
      }
      else
      {
        snprintf(buffer, sizeof(buffer), "%04d%02d%02dT%02d%02d%02d",
                 parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                 parts.tm_hour, parts.tm_min, parts.tm_sec);
      }

      return buffer;
    }

    // Of the process helpers below, those that run in forked children
    // (CloseDescriptors, CloseInheritedDescriptors, ExecuteProgram,
    // RelayProgram and what they call) make only async-signal-safe calls, on
    // memory prepared before the fork.

    // Closes the descriptors from "first" to "last", both included.
    void CloseDescriptors(unsigned int first, unsigned int last, long maxDescriptor)
    {
#if defined(SYS_close_range)
      if (syscall(SYS_close_range, first, last, 0U) == 0)
      {
        return;
      }
#endif
      for (long fd = first; fd < maxDescriptor && fd <= static_cast<long>(last); fd++)
      {
        close(static_cast<int>(fd));
      }
    }

    // Every descriptor but the standard ones and "keep" (-1 for none).
    void CloseInheritedDescriptors(long maxDescriptor, int keep)
    {
      const unsigned int first = 3;
      if (keep < static_cast<int>(first))
      {
        CloseDescriptors(first, ~0U, maxDescriptor);
        return;
      }

      const unsigned int kept = static_cast<unsigned int>(keep);
      if (kept > first)
      {
        CloseDescriptors(first, kept - 1, maxDescriptor);
      }
      CloseDescriptors(kept + 1, ~0U, maxDescriptor);
    }

    // The wait status of "child", through interruptions by signals; false
    // when the wait fails otherwise (ECHILD: the kernel reaped it).
    bool WaitForChild(pid_t child, int& status)
    {
      while (waitpid(child, &status, 0) != child)
      {
        if (errno != EINTR)
        {
          return false;
        }
      }

      return true;
    }

    // All "size" bytes through read() or write(), resumed after signals;
    // false when the descriptor gave out first.
    template <typename Transfer, typename Bytes>
    bool TransferWhole(Transfer transfer, int fd, Bytes* bytes, size_t size)
    {
      size_t done = 0;
      while (done < size)
      {
        const ssize_t n = transfer(fd, reinterpret_cast<char*>(bytes) + done, size - done);
        if (n < 0 && errno == EINTR)
        {
          continue;
        }
        if (n <= 0)
        {
          return false;
        }
        done += static_cast<size_t>(n);
      }

      return true;
    }

    [[noreturn]] void ExecuteProgram(char* const* argv)
    {
      execvp(argv[0], argv);
      _exit(1);   // no exit handlers or stream flushes of the parent's copy
    }

    // A process whose SIGCHLD is ignored (or has SA_NOCLDWAIT) never gets the
    // status of its children: the kernel reaps them at once.
    bool ChildrenAreReapedByTheKernel(struct sigaction& current)
    {
      if (sigaction(SIGCHLD, nullptr, &current) != 0)
      {
        return false;
      }

      return ((current.sa_flags & SA_NOCLDWAIT) != 0 ||
              ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN));
    }

    // The relay, a child of its own whose SIGCHLD is the default: it starts
    // the program, waits for it and writes its wait status to "channel". The
    // program gets the host's disposition back, as it would without a relay.
    [[noreturn]] void RelayProgram(char* const* argv, long maxDescriptor, int channel,
                                   const struct sigaction& hostAction)
    {
      struct sigaction defaultAction;
      memset(&defaultAction, 0, sizeof(defaultAction));
      defaultAction.sa_handler = SIG_DFL;
      sigemptyset(&defaultAction.sa_mask);
      sigaction(SIGCHLD, &defaultAction, nullptr);

      CloseInheritedDescriptors(maxDescriptor, channel);

      const pid_t program = fork();
      if (program == 0)
      {
        sigaction(SIGCHLD, &hostAction, nullptr);
        ExecuteProgram(argv);   // "channel" is close-on-exec
      }

      int status = 0;
      if (program > 0 && WaitForChild(program, status))
      {
        TransferWhole(write, channel, &status, sizeof(status));
      }

      _exit(0);
    }

    // Runs the program through a relay and reads the status that it passes
    // on; false when none came (the relay or its fork failed).
    bool RunThroughRelay(int& status, char* const* argv, long maxDescriptor, const struct sigaction& hostAction)
    {
      int channel[2];
      if (pipe2(channel, O_CLOEXEC) != 0)
      {
        throw VelmoraException(ErrorCode_SystemCommand, "Cannot fork a child process", true);
      }

      const pid_t relay = fork();
      if (relay < 0)
      {
        close(channel[0]);
        close(channel[1]);
        throw VelmoraException(ErrorCode_SystemCommand, "Cannot fork a child process", true);
      }

      if (relay == 0)
      {
        close(channel[0]);
        RelayProgram(argv, maxDescriptor, channel[1], hostAction);
      }

      close(channel[1]);

      const bool received = TransferWhole(read, channel[0], &status, sizeof(status));
      close(channel[0]);

      // Reaped by the kernel (ECHILD) or here: either way no zombie is left.
      int relayStatus = 0;
      WaitForChild(relay, relayStatus);

      return received;
    }
  }


  // ---- Sleeping and signals -----------------------------------------------

  void SystemToolbox::USleep(uint64_t microseconds)
  {
    // The count of a chrono duration is signed, so a very large unsigned value would turn negative
    // in the cast and not sleep at all; it is capped at the longest duration instead.
    typedef std::chrono::microseconds Duration;
    const uint64_t longest = static_cast<uint64_t>(Duration::max().count());
    std::this_thread::sleep_for(Duration(static_cast<Duration::rep>(std::min(microseconds, longest))));
  }

  ServerBarrierEvent SystemToolbox::ServerBarrier(const bool& stopFlag)
  {
    // Reset before the handlers exist, so that a signal arriving as soon as
    // they are installed is not forgotten.
    finish_ = 0;
    barrierEvent_ = ServerBarrierEvent_Stop;

    // Lives until the function returns, so the host's handlers are back in place once the caller
    // gets the event.
    ScopedBarrierHandlers handlers;

    while (!stopFlag && !finish_)
    {
      // Polls ten times a second, which bounds the delay before a signal or the stop flag is
      // noticed to about 100 ms.
      USleep(100000);
    }

    return static_cast<ServerBarrierEvent>(barrierEvent_);
  }

  ServerBarrierEvent SystemToolbox::ServerBarrier()
  {
    // Never changes, so this overload ends on a signal alone.
    static const bool neverStop = false;
    return ServerBarrier(neverStop);
  }


  // ---- Files and directories ------------------------------------------------

  uint64_t SystemToolbox::GetFileSize(const std::string& path)
  {
    CheckPath(path);

    boost::system::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error)
    {
      throw VelmoraException(ErrorCode_InexistentFile);
    }

    return static_cast<uint64_t>(size);
  }

  bool SystemToolbox::IsExistingFile(const std::string& path)
  {
    CheckPath(path);

    boost::system::error_code error;
    return fs::exists(path, error);
  }

  bool SystemToolbox::IsRegularFile(const std::string& path)
  {
    CheckPath(path);

    boost::system::error_code error;
    const bool isRegular = fs::is_regular_file(path, error);
    return !error && isRegular;
  }

  void SystemToolbox::MakeDirectory(const std::string& path)
  {
    CheckPath(path);

    const fs::path target(path);

    if (fs::exists(target))
    {
      if (!fs::is_directory(target))
      {
        throw VelmoraException(ErrorCode_DirectoryOccupiedByFile);
      }
    }
    else if (!fs::create_directories(target) &&
             !fs::is_directory(target))   // another process may have won the race
    {
      throw VelmoraException(ErrorCode_CannotCreateDirectory);
    }
  }

  void SystemToolbox::RemoveFile(const std::string& path)
  {
    CheckPath(path);

    const fs::path target(path);

    if (fs::exists(target))
    {
      if (!fs::is_regular_file(target))
      {
        throw VelmoraException(ErrorCode_NotRegularFile);
      }

      fs::remove(target);
    }
  }

  FILE* SystemToolbox::OpenFile(const std::string& path, FileMode mode)
  {
    CheckPath(path);

    switch (mode)
    {
      case FileMode_ReadBinary:
        return fopen(path.c_str(), "rb");

      case FileMode_WriteBinary:
        return fopen(path.c_str(), "wb");

      default:
        throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }
  }

  void SystemToolbox::ReadFile(std::string& content, const std::string& path, bool log)
  {
    CheckPath(path);

    if (!IsRegularFile(path))
    {
      throw VelmoraException(ErrorCode_NotRegularFile, notRegularFileDetails_ + path, log);
    }

    try
    {
      FilePointer file(OpenFile(path, FileMode_ReadBinary));
      if (!file)
      {
        if (log)
        {
          LogReason(ErrorCode_InexistentFile, "File not found: " + path);
        }

        throw VelmoraException(ErrorCode_InexistentFile);
      }

      uint64_t size = 0;
      if (!GetStreamSize(size, file.get()))
      {
        throw VelmoraException(ErrorCode_InexistentFile);
      }

      ReadOrRaiseInexistentFile(content, file.get(), size);
    }
    catch (VelmoraException&)
    {
      throw;
    }
    catch (std::exception&)
    {
      throw VelmoraException(ErrorCode_InexistentFile);
    }
  }

  void SystemToolbox::ReadFile(std::string& content, const std::string& path)
  {
    ReadFile(content, path, true);
  }

  bool SystemToolbox::ReadHeader(std::string& header, const std::string& path, size_t headerSize)
  {
    CheckPath(path);

    if (!IsRegularFile(path))
    {
      throw VelmoraException(ErrorCode_NotRegularFile, notRegularFileDetails_ + path, true);
    }

    try
    {
      FilePointer file(OpenFile(path, FileMode_ReadBinary));
      uint64_t size = 0;
      if (!file ||
          !GetStreamSize(size, file.get()))
      {
        throw VelmoraException(ErrorCode_InexistentFile);
      }

      ReadOrRaiseInexistentFile(header, file.get(), std::min<uint64_t>(size, headerSize));

      return (size != 0 && size >= headerSize);
    }
    catch (VelmoraException&)
    {
      throw;
    }
    catch (std::exception&)
    {
      throw VelmoraException(ErrorCode_InexistentFile);
    }
  }

  void SystemToolbox::ReadFileRange(std::string& content,
                                    const std::string& path,
                                    uint64_t start,
                                    uint64_t end,
                                    bool throwIfOverflow)
  {
    CheckPath(path);

    if (end < start)
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    if (!IsRegularFile(path))
    {
      throw VelmoraException(ErrorCode_NotRegularFile, notRegularFileDetails_ + path, true);
    }

    FilePointer file(OpenFile(path, FileMode_ReadBinary));
    if (!file)
    {
      throw VelmoraException(ErrorCode_InexistentFile, "File not found: " + path, true);
    }

    uint64_t size = 0;
    if (!GetStreamSize(size, file.get()))
    {
      throw VelmoraException(ErrorCode_InexistentFile);
    }

    if (size < end)
    {
      if (throwIfOverflow)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange, "Reading beyond the end of a file", true);
      }
      else if (size < start)
      {
        content.clear();
        return;
      }
      else
      {
        end = size;
      }
    }

    const uint64_t length = end - start;
    if (!FitsInMemory(length))
    {
      throw VelmoraException(ErrorCode_InternalError, tooLargeDetails_, true);
    }

    if (length == 0)
    {
      content.clear();
      return;
    }

    if (start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(file.get(), static_cast<off_t>(start), SEEK_SET) != 0)
    {
      throw VelmoraException(ErrorCode_InexistentFile);
    }

    switch (ReadExactly(content, file.get(), length))
    {
      case ReadOutcome_Done:
        return;

      case ReadOutcome_TooLarge:   // the allocator refused less than the machine has
        throw VelmoraException(ErrorCode_InternalError, tooLargeDetails_, true);

      default:
        throw VelmoraException(ErrorCode_InexistentFile);
    }
  }

  void SystemToolbox::WriteFile(const void* content, size_t size, const std::string& path, bool callFsync)
  {
    CheckPath(path);

    FilePointer file(OpenFile(path, FileMode_WriteBinary));
    if (!file)
    {
      throw VelmoraException(ErrorCode_CannotWriteFile);
    }

    if (size != 0 && fwrite(content, 1, size, file.get()) != size)
    {
      throw VelmoraException(ErrorCode_CannotWriteFile);
    }

    if (callFsync &&
        (fflush(file.get()) != 0 || fdatasync(fileno(file.get())) != 0))
    {
      LogReason(ErrorCode_CannotWriteFile, "Cannot force flush to disk");
      throw VelmoraException(ErrorCode_CannotWriteFile);
    }

    // Buffered data are written here: a full disk shows up at closing.
    if (fclose(file.release()) != 0)
    {
      throw VelmoraException(ErrorCode_CannotWriteFile);
    }
  }

  void SystemToolbox::WriteFile(const void* content, size_t size, const std::string& path)
  {
    WriteFile(content, size, path, false);
  }

  void SystemToolbox::WriteFile(const std::string& content, const std::string& path, bool callFsync)
  {
    // Empty content still creates or truncates the file; the null pointer is never passed to
    // fwrite, which is skipped for size 0.
    WriteFile(content.empty() ? nullptr : content.data(), content.size(), path, callFsync);
  }

  void SystemToolbox::WriteFile(const std::string& content, const std::string& path)
  {
    WriteFile(content, path, false);
  }

  // A rooted path is returned as it is; otherwise "/etc/app" and "lua/a.lua" give
  // "/etc/app/lua/a.lua". The join is purely textual: ".." is not resolved and nothing has to
  // exist.
  std::string SystemToolbox::InterpretRelativePath(const std::string& baseDirectory,
                                                   const std::string& relativePath)
  {
    const fs::path relative(relativePath);
    if (relative.has_root_directory())
    {
      return relativePath;
    }

    return (fs::path(baseDirectory) / relative).string();
  }


  // ---- Process and machine ----------------------------------------------------

  std::string SystemToolbox::GetPathToExecutable()
  {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no terminator and silently cuts a long path, so a completely filled buffer is
    // treated as a failure; 4095 characters is the longest path accepted.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path))
    {
      throw VelmoraException(ErrorCode_CannotGetExecutablePath);
    }

    return fs::absolute(std::string(path, static_cast<size_t>(length))).string();
  }

  std::string SystemToolbox::GetDirectoryOfExecutable()
  {
    return fs::absolute(fs::path(GetPathToExecutable()).parent_path()).string();
  }

  int SystemToolbox::GetProcessId()
  {
    return static_cast<int>(getpid());
  }

  unsigned int SystemToolbox::GetHardwareConcurrency()
  {
    const unsigned int count = std::thread::hardware_concurrency();
    // The standard library answers 0 when it cannot tell, so callers can count on at least 1.
    return (count == 0 ? 1 : count);
  }

  void SystemToolbox::ExecuteSystemCommand(const std::string& command,
                                           const std::vector<std::string>& arguments)
  {
    CheckCommandText(command);
    for (const std::string& argument : arguments)
    {
      CheckCommandText(argument);
    }

    // Everything the child needs is prepared here: after fork, it may only
    // make async-signal-safe calls.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(command.c_str()));
    for (const std::string& argument : arguments)
    {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    long maxDescriptor = sysconf(_SC_OPEN_MAX);
    if (maxDescriptor < 0)
    {
      maxDescriptor = 1024;
    }

    int status = 0;

    // The host's dispositions are process-wide, shared with its other
    // threads: they are read, never changed, and the relay does the waiting.
    struct sigaction hostAction;
    if (ChildrenAreReapedByTheKernel(hostAction))
    {
      if (!RunThroughRelay(status, argv.data(), maxDescriptor, hostAction))
      {
        throw VelmoraException(ErrorCode_SystemCommand, "Cannot wait for the child process", true);
      }
    }
    else
    {
      const pid_t child = fork();
      if (child < 0)
      {
        throw VelmoraException(ErrorCode_SystemCommand, "Cannot fork a child process", true);
      }

      if (child == 0)
      {
        CloseInheritedDescriptors(maxDescriptor, -1);
        ExecuteProgram(argv.data());
      }

      if (!WaitForChild(child, status))
      {
        throw VelmoraException(ErrorCode_SystemCommand, "Cannot wait for the child process", true);
      }
    }

    if (status != 0)
    {
      throw VelmoraException(ErrorCode_SystemCommand,
                             "System command failed with status code " + std::to_string(status), true);
    }
  }

  void SystemToolbox::GetMacAddresses(std::set<std::string>& target)
  {
    target.clear();

    // Carries no traffic; the ioctl calls below just need a socket to address the interfaces.
    const int sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_IP);
    if (sock < 0)
    {
      return;
    }

    struct if_nameindex* interfaces = if_nameindex();
    if (interfaces != nullptr)
    {
      for (struct if_nameindex* it = interfaces; it->if_index != 0 && it->if_name != nullptr; it++)
      {
        struct ifreq request;
        memset(&request, 0, sizeof(request));
        // Copying one byte less than the field, after zeroing it, guarantees a terminated name.
        strncpy(request.ifr_name, it->if_name, IFNAMSIZ - 1);

        // The flags and the hardware address share a union in ifreq, so the flags must be tested
        // before the second request overwrites them. Loopback interfaces, and those that fail
        // either query, are skipped.
        if (ioctl(sock, SIOCGIFFLAGS, &request) != 0 ||
            (request.ifr_flags & IFF_LOOPBACK) != 0 ||
            ioctl(sock, SIOCGIFHWADDR, &request) != 0)
        {
          continue;
        }

        const unsigned char* address = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
        char text[32];
        snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x",
                 address[0], address[1], address[2], address[3], address[4], address[5]);
        target.insert(text);
      }

      if_freenameindex(interfaces);
    }

    close(sock);
  }

  void SystemToolbox::GetEnvironmentVariables(std::map<std::string, std::string>& env)
  {
    env.clear();

    for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++)
    {
      const std::string text(*entry);
      // Splits at the first equal sign, since a value may contain more: "A=b=c" gives the name "A"
      // and the value "b=c".
      const size_t equal = text.find('=');
      if (equal != std::string::npos)
      {
        env[text.substr(0, equal)] = text.substr(equal + 1);
      }
    }
  }


  // ---- Clock and types --------------------------------------------------------

  std::string SystemToolbox::GetNowIsoString(bool utc)
  {
    return FormatClock(utc, false, nullptr);
  }

  void SystemToolbox::GetNowDicom(std::string& date, std::string& time, bool utc)
  {
    date = FormatClock(utc, true, &time);
  }

  MimeType SystemToolbox::AutodetectMimeType(const std::string& path)
  {
    static const struct
    {
      const char* extension;
      MimeType mime;
    } table[] = {
      { ".txt", MimeType_PlainText },
      { ".html", MimeType_Html },
      { ".xml", MimeType_Xml },
      { ".css", MimeType_Css },
      { ".js", MimeType_JavaScript },
      { ".json", MimeType_Json },
      { ".nmf", MimeType_Json },
      { ".pdf", MimeType_Pdf },
      { ".wasm", MimeType_WebAssembly },
      { ".nexe", MimeType_NaCl },
      { ".pexe", MimeType_PNaCl },
      { ".dcm", MimeType_Dicom },
      { ".jpg", MimeType_Jpeg },
      { ".jpeg", MimeType_Jpeg },
      { ".gif", MimeType_Gif },
      { ".png", MimeType_Png },
      { ".pam", MimeType_Pam },
      { ".svg", MimeType_Svg },
      { ".woff", MimeType_Woff },
      { ".woff2", MimeType_Woff2 },
    };

    // Looks at the last component only, so a dot in a folder name is not taken for an extension:
    // "/data.v2/README" has none and ends up as binary.
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');

    std::string extension;
    if (dot != std::string::npos)
    {
      // The table is in lower case and compared exactly, so "Scan.DCM" is looked up as ".dcm".
      // Only the part from the last dot counts: "a.tar.gz" gives ".gz".
      Toolbox::ToLowerCase(extension, name.substr(dot));
    }

    for (const auto& row : table)
    {
      if (extension == row.extension)
      {
        return row.mime;
      }
    }

    LOG(INFO) << "Unknown MIME type for extension \"" << extension << "\"";
    return MimeType_Binary;
  }
}
