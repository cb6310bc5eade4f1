// Operating-system helpers of the framework: free functions without shared
// state, callable from any thread, except ServerBarrier (one wait per process
// at a time: it changes process-wide signal dispositions).
//
// Paths are byte strings in the platform's encoding. Unless said otherwise a
// failure raises VelmoraException; file-system errors that a function lets
// through are boost::filesystem::filesystem_error. A path, a command or an
// argument that holds a NUL byte is refused with ErrorCode_ParameterOutOfRange
// before any system call (the C library would read it only up to the NUL),
// by every function below that hands one to the system.
#pragma once

#include "VelmoraFramework/Sources/Enumerations.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Velmora
{
  enum FileMode : int32_t
  {
    FileMode_ReadBinary = 0,
    FileMode_WriteBinary = 1
  };

  // What ended ServerBarrier.
  enum ServerBarrierEvent : int32_t
  {
    ServerBarrierEvent_Stop = 0,     // SIGINT, SIGQUIT, SIGTERM or the stop flag
    ServerBarrierEvent_Reload = 1    // SIGHUP
  };

  namespace SystemToolbox
  {
    // ---- Sleeping and signals ---------------------------------------------

    // Sleeps the whole duration, signals notwithstanding.
    void USleep(uint64_t microseconds);

    // Waits until SIGINT, SIGQUIT, SIGTERM or SIGHUP arrives, or until
    // "stopFlag" is true (tested every 100 ms). The signals' previous
    // dispositions are restored before returning, so a host's own handlers
    // survive the wait.
    ServerBarrierEvent ServerBarrier(const bool& stopFlag);

    ServerBarrierEvent ServerBarrier();

    // ---- Files and directories ----------------------------------------------

    // Raises ErrorCode_InexistentFile for any failure.
    uint64_t GetFileSize(const std::string& path);

    // Anything at the path, symbolic links followed.
    bool IsExistingFile(const std::string& path);

    // A regular file, symbolic links followed; false on any file-system error.
    bool IsRegularFile(const std::string& path);

    // Creates the directory and its missing parents. Succeeds when the
    // directory exists, whoever created it; raises
    // ErrorCode_DirectoryOccupiedByFile when something else is there, and
    // ErrorCode_CannotCreateDirectory when it could not be created.
    void MakeDirectory(const std::string& path);

    // Nothing to do for a missing path; raises ErrorCode_NotRegularFile for
    // anything but a regular file.
    void RemoveFile(const std::string& path);

    // The caller closes the stream; null when the file cannot be opened.
    // Another mode raises ErrorCode_ParameterOutOfRange.
    FILE* OpenFile(const std::string& path, FileMode mode);

    // The whole file. ErrorCode_NotRegularFile (with details) for anything
    // but a regular file; every other failure, a file that shrinks while it
    // is read included, is ErrorCode_InexistentFile without details. With
    // "log", the reason is logged at ERROR first; a file too large for memory
    // (beyond the machine's physical memory, as a sparse file may claim) is
    // refused before any allocation and always logged.
    void ReadFile(std::string& content, const std::string& path, bool log);

    void ReadFile(std::string& content, const std::string& path);

    // The first min(size, headerSize) bytes; true when the file holds at
    // least headerSize bytes and is not empty. Failures as in ReadFile; a path
    // that is no regular file and a read too large for memory are always
    // logged.
    bool ReadHeader(std::string& header, const std::string& path, size_t headerSize);

    // The bytes [start, end). A file shorter than "end" raises
    // ErrorCode_ParameterOutOfRange with "throwIfOverflow", else gives what
    // the file holds in the range. end < start raises
    // ErrorCode_ParameterOutOfRange; a range too large for memory, as in
    // ReadFile, ErrorCode_InternalError, logged.
    void ReadFileRange(std::string& content,
                       const std::string& path,
                       uint64_t start,
                       uint64_t end,
                       bool throwIfOverflow);

    // Creates or truncates the file; with "callFsync" the data reach the disk
    // before returning. Any failure is ErrorCode_CannotWriteFile.
    void WriteFile(const void* content, size_t size, const std::string& path, bool callFsync);

    void WriteFile(const void* content, size_t size, const std::string& path);

    void WriteFile(const std::string& content, const std::string& path, bool callFsync);

    void WriteFile(const std::string& content, const std::string& path);

    // An absolute "relativePath" unchanged; else joined to the base with path
    // semantics (an empty side adds nothing, so an empty "relativePath" gives
    // the base itself and two empty ones never the root; a trailing "/" is
    // not doubled). No system call: a NUL byte is kept as it is.
    std::string InterpretRelativePath(const std::string& baseDirectory,
                                      const std::string& relativePath);

    // ---- Process and machine ------------------------------------------------

    // The absolute path of the running executable; raises
    // ErrorCode_CannotGetExecutablePath when it cannot be read.
    std::string GetPathToExecutable();

    std::string GetDirectoryOfExecutable();

    int GetProcessId();

    // 1 when unknown.
    unsigned int GetHardwareConcurrency();

    // Runs the program (searched in PATH, never through a shell) with the
    // arguments, and waits for it. The child inherits no descriptor but the
    // standard ones. A wait status other than 0 (a program that cannot be
    // started exits with 1) raises ErrorCode_SystemCommand, whose details
    // hold the status but never the arguments.
    //
    // A host whose children the kernel reaps (SIGCHLD ignored, or
    // SA_NOCLDWAIT) could never learn their status: the program is then
    // started by a short-lived relay process that waits for it and passes its
    // status back through a pipe. Signal dispositions are never changed, so
    // calls from several threads, and the host's own children, stay apart.
    void ExecuteSystemCommand(const std::string& command,
                              const std::vector<std::string>& arguments);

    // "xx:xx:xx:xx:xx:xx", lower case, one per non-loopback interface that has one.
    void GetMacAddresses(std::set<std::string>& target);

    // Entries without "=" are skipped; for a repeated name the last one wins.
    void GetEnvironmentVariables(std::map<std::string, std::string>& env);

    // ---- Clock and types ------------------------------------------------------

    // "YYYYMMDDTHHMMSS", universal or local time.
    std::string GetNowIsoString(bool utc);

    // "YYYYMMDD" and "HHMMSS.000000": the clock is read to the second.
    void GetNowDicom(std::string& date, std::string& time, bool utc);

    // By the extension of the file name, case-insensitively;
    // MimeType_Binary, logged at INFO, for an unknown one.
    MimeType AutodetectMimeType(const std::string& path);
  }
}
