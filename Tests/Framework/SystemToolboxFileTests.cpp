/*
 * Checks the file, path and MIME helpers of SystemToolbox against real files, devices and
 * directories. Most tests use a fixture that fills a fresh folder and empties the host's log, then
 * walk through a table of rows, run each call through CatchRaised and compare the error code, the
 * details and the logged text. Output strings start as "stale", so a failing call that touches its
 * output is noticed. The host double is one shared instance, so its calls are cleared before each
 * check of the log. Cases that need a lost privilege run in a forked child, which reports back as
 * text, with an empty text for success.
 */
#include "VelmoraFramework/Sources/SystemToolbox.h"

#include "Tests/Framework/ForkedChild.h"
#include "Tests/Framework/RaisedError.h"
#include "Tests/Framework/ScratchFolder.h"
#include "Tests/Host/HostDouble.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Velmora;
using OdbcIndexTests::CatchRaised;
using OdbcIndexTests::HostDouble;
using OdbcIndexTests::RaisedError;
using OdbcIndexTests::RunInForkedChild;
using OdbcIndexTests::ScratchFolder;

namespace fs = boost::filesystem;

namespace
{
  // A sysfs attribute: stat and seek say 4096 bytes, a read gives a few. It
  // stands for a file that shrinks between sizing and reading.
  const char* const shrinkingFile_ = "/sys/class/net/lo/mtu";

  // Both calls use the error-code overloads, so a missing attribute gives false instead of an
  // exception. Where the kernel reports another size than 4096, the answer is false as well and
  // the test that needs the file is skipped.
  bool HasShrinkingFile()
  {
    boost::system::error_code error;
    return fs::is_regular_file(shrinkingFile_, error) && fs::file_size(shrinkingFile_, error) == 4096;
  }

  // Reads without SystemToolbox, so that the writing tests don't rest on the reading code they sit
  // beside. A file that can't be opened gives an empty string.
  std::string ReadWhole(const std::string& path)
  {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Files of known content in a fresh folder; the host's log starts empty.
  class FilesInScratchFolder : public ::testing::Test
  {
  protected:
    ScratchFolder folder_;
    // Shared by all tests of the program, so its log may still hold what an earlier test caused.
    HostDouble& host_ = HostDouble::Instance();

    std::string empty_;
    std::string fiveBytes_;
    std::string tenBytes_;
    std::string binary_;

    void SetUp() override
    {
      empty_ = folder_.AddFile("empty", "");
      fiveBytes_ = folder_.AddFile("five", "abcde");
      tenBytes_ = folder_.AddFile("ten", "0123456789");
      // The explicit length is needed because the content starts with a NUL, at which a plain C
      // string would end and leave the file empty.
      binary_ = folder_.AddFile("binary", std::string("\0\xff\r\n\x80", 5));
      fs::create_directory(folder_.Child("directory"));
      // Comes last, so nothing logged before the test body starts is counted.
      host_.ClearCalls();
    }

    std::vector<std::string> Errors() const
    {
      return host_.GetLogTexts(HostService_LogError);
    }
  };

  // Runs "body" in a forked child that cannot read files of mode 0: as root
  // it first becomes "nobody".
  std::string RunWithoutReadPermission(const std::string& path, const std::function<std::string()>& body)
  {
    // A child process is used because giving up root can't be undone, and the tests that follow
    // still need the original identity. The mode change, however, is made on the real file and
    // outlasts the child.
    return RunInForkedChild([&]() -> std::string
    {
      // Has to precede the change of identity, since the unprivileged user doesn't own the file
      // and could not change its mode.
      if (chmod(path.c_str(), 0) != 0)
      {
        return "cannot chmod";
      }

      // The group goes first: once setuid has given up root, setgid would no longer be permitted.
      // A process that isn't root skips this, as mode 0 already shuts out the owner.
      if (geteuid() == 0 &&
          (setgid(65534) != 0 || setuid(65534) != 0))
      {
        return "cannot leave the root identity";
      }

      // The folder must stay traversable for the new identity.
      if (access(path.c_str(), F_OK) != 0)
      {
        return "the test file is out of reach of the unprivileged identity";
      }

      // Without this check, a process that can still read the file would make the body fail for a
      // misleading reason.
      if (access(path.c_str(), R_OK) == 0)
      {
        return "the test file is still readable";
      }

      return body();
    });
  }
}


TEST_F(FilesInScratchFolder, ReadFile)
{
  const struct
  {
    std::string path;
    // ErrorCode_NotRegularFile covers a directory, a missing path and a device alike, so a caller
    // can't tell them apart by the code.
    ErrorCode error;
    std::string content;
  } rows[] = {
    { fiveBytes_, ErrorCode_Success, "abcde" },
    { empty_, ErrorCode_Success, "" },
    { binary_, ErrorCode_Success, std::string("\0\xff\r\n\x80", 5) },
    { folder_.Child("directory"), ErrorCode_NotRegularFile, "" },
    { folder_.Child("missing"), ErrorCode_NotRegularFile, "" },
    { "/dev/null", ErrorCode_NotRegularFile, "" },
  };

  for (const auto& row : rows)
  {
    // Neither empty nor the content of a test file, so it shows both a result that was never
    // stored and an output changed by a failed call.
    std::string content = "stale";
    const RaisedError raised = CatchRaised([&] { SystemToolbox::ReadFile(content, row.path); });
    EXPECT_EQ(row.error, raised.code) << row.path;
    // On success the old text must be replaced completely, even by an empty file. On failure it
    // must survive.
    EXPECT_EQ(row.error == ErrorCode_Success ? row.content : "stale", content) << row.path;

    if (row.error == ErrorCode_NotRegularFile)
    {
      EXPECT_EQ("The path does not point to a regular file: " + row.path, raised.details);
    }
  }
}

TEST_F(FilesInScratchFolder, ReadFileOfAFileThatShrankIsAnErrorNotPadding)
{
  if (!HasShrinkingFile())
  {
    GTEST_SKIP() << "no sysfs attribute to stand for a shrinking file";
  }

  std::string content = "stale";
  // The size promises 4096 bytes but the read gives fewer. The call must raise rather than return
  // a string filled up with zeros.
  const RaisedError raised = CatchRaised([&] { SystemToolbox::ReadFile(content, shrinkingFile_); });
  EXPECT_EQ(ErrorCode_InexistentFile, raised.code);
  EXPECT_FALSE(raised.hasDetails);
  EXPECT_EQ("stale", content);

  std::string header;
  EXPECT_EQ(ErrorCode_InexistentFile,
            CatchRaised([&] { SystemToolbox::ReadHeader(header, shrinkingFile_, 100); }).code);
  // The range 0 to 100 lies inside the reported 4096 bytes, so the overflow check has nothing to
  // object to and the error has to come from the short read.
  EXPECT_EQ(ErrorCode_InexistentFile,
            CatchRaised([&] { SystemToolbox::ReadFileRange(content, shrinkingFile_, 0, 100, true); }).code);
}

TEST_F(FilesInScratchFolder, ReadFileWithoutPermissionIsInexistentFileWithoutDetails)
{
  const std::string path = fiveBytes_;
  // Expectations that fail inside a forked child are recorded in the child's memory alone, so the
  // body returns a description and the comparison with "" is made here in the parent.
  EXPECT_EQ("", RunWithoutReadPermission(path, [&]() -> std::string
  {
    for (bool log : { true, false })
    {
      // The second pass expects no log entry, so the entry of the first must be gone.
      host_.ClearCalls();
      std::string content = "stale";
      const RaisedError raised = CatchRaised([&] { SystemToolbox::ReadFile(content, path, log); });
      if (raised.code != ErrorCode_InexistentFile || raised.hasDetails || content != "stale")
      {
        return "ReadFile raised " + std::to_string(raised.code) + " " + raised.details;
      }

      // The path appears in the log and not in the exception: ReadFile raises without details, and
      // with logging off the path isn't reported at all.
      const std::vector<std::string> expected =
        log ? std::vector<std::string>{ "Inexistent file: File not found: " + path } : std::vector<std::string>{};
      if (Errors() != expected)
      {
        return "unexpected log: " + host_.GetAllLogText();
      }
    }

    std::string header;
    if (CatchRaised([&] { SystemToolbox::ReadHeader(header, path, 2); }).code != ErrorCode_InexistentFile)
    {
      return "ReadHeader";
    }

    const RaisedError range = CatchRaised([&] { SystemToolbox::ReadFileRange(header, path, 0, 2, true); });
    // Unlike ReadFile, ReadFileRange keeps the details in the exception it raises.
    if (range.code != ErrorCode_InexistentFile || range.details != "File not found: " + path)
    {
      return "ReadFileRange raised " + std::to_string(range.code) + " " + range.details;
    }

    return "";
  }));
}

TEST_F(FilesInScratchFolder, ReadFileLogsOnlyWhenAsked)
{
  std::string content;
  const std::string directory = folder_.Child("directory");

  // The raised error is ignored on purpose, as this test looks at the log alone.
  CatchRaised([&] { SystemToolbox::ReadFile(content, directory, false); });
  EXPECT_TRUE(Errors().empty());

  CatchRaised([&] { SystemToolbox::ReadFile(content, directory, true); });
  // The logged line joins the general text of the error code and the details of this case, hence
  // the near repetition.
  EXPECT_EQ(std::vector<std::string>{ "The specified path does not point to a regular file: "
                                      "The path does not point to a regular file: " + directory },
            Errors());
}

TEST_F(FilesInScratchFolder, ReadHeader)
{
  const struct
  {
    std::string path;
    size_t headerSize;
    ErrorCode error;
    std::string header;
    // Tells whether the requested number of bytes was there: 10 from a file of five is false, 4
    // from a file of ten is true. An empty file gives false even for a header of 0 bytes.
    bool complete;
  } rows[] = {
    { fiveBytes_, 10, ErrorCode_Success, "abcde", false },
    { tenBytes_, 10, ErrorCode_Success, "0123456789", true },
    { tenBytes_, 4, ErrorCode_Success, "0123", true },
    { fiveBytes_, 0, ErrorCode_Success, "", true },
    { empty_, 10, ErrorCode_Success, "", false },
    { empty_, 0, ErrorCode_Success, "", false },
    { folder_.Child("directory"), 4, ErrorCode_NotRegularFile, "stale", false },
    { folder_.Child("missing"), 4, ErrorCode_NotRegularFile, "stale", false },
  };

  for (const auto& row : rows)
  {
    std::string header = "stale";
    // Keeps its value when the call raises, which is why the failing rows expect false.
    bool complete = false;
    const RaisedError raised =
      CatchRaised([&] { complete = SystemToolbox::ReadHeader(header, row.path, row.headerSize); });
    EXPECT_EQ(row.error, raised.code) << row.path << " " << row.headerSize;
    EXPECT_EQ(row.header, header) << row.path << " " << row.headerSize;
    EXPECT_EQ(row.complete, complete) << row.path << " " << row.headerSize;
  }
}

TEST_F(FilesInScratchFolder, ReadFileRange)
{
  const struct
  {
    std::string path;
    uint64_t start;
    // Exclusive, so 1 to 4 of "abcde" is "bcd", and equal bounds give an empty result.
    uint64_t end;
    // When false, an end beyond the file is cut to its size: 2 to 8 of five bytes becomes 2 to 5,
    // "cde", and a start of 6 gives nothing. A start after the end, such as 4 to 2, is refused
    // even then.
    bool throwIfOverflow;
    ErrorCode error;
    std::string content;
  } rows[] = {
    { fiveBytes_, 1, 4, true, ErrorCode_Success, "bcd" },
    { fiveBytes_, 0, 5, true, ErrorCode_Success, "abcde" },
    { fiveBytes_, 2, 8, false, ErrorCode_Success, "cde" },
    { fiveBytes_, 2, 8, true, ErrorCode_ParameterOutOfRange, "stale" },
    { fiveBytes_, 6, 8, false, ErrorCode_Success, "" },
    { fiveBytes_, 5, 8, false, ErrorCode_Success, "" },
    { fiveBytes_, 3, 3, true, ErrorCode_Success, "" },
    { fiveBytes_, 4, 2, false, ErrorCode_ParameterOutOfRange, "stale" },
    { binary_, 1, 4, true, ErrorCode_Success, "\xff\r\n" },
    { empty_, 0, 0, true, ErrorCode_Success, "" },
    { empty_, 0, 1, true, ErrorCode_ParameterOutOfRange, "stale" },
    { folder_.Child("directory"), 0, 1, false, ErrorCode_NotRegularFile, "stale" },
    { folder_.Child("missing"), 0, 1, false, ErrorCode_NotRegularFile, "stale" },
  };

  for (const auto& row : rows)
  {
    std::string content = "stale";
    const RaisedError raised = CatchRaised([&]
    {
      SystemToolbox::ReadFileRange(content, row.path, row.start, row.end, row.throwIfOverflow);
    });
    EXPECT_EQ(row.error, raised.code) << row.path << " [" << row.start << ", " << row.end << ")";
    EXPECT_EQ(row.content, content) << row.path << " [" << row.start << ", " << row.end << ")";
  }

  // The rows above have logged errors of their own, and the count of one below is meant for a
  // single call.
  host_.ClearCalls();
  std::string content;
  const RaisedError beyond = CatchRaised([&] { SystemToolbox::ReadFileRange(content, fiveBytes_, 0, 9, true); });
  EXPECT_EQ("Reading beyond the end of a file", beyond.details);
  EXPECT_EQ(1u, Errors().size());
}

TEST_F(FilesInScratchFolder, WriteFile)
{
  const std::string existing = folder_.AddFile("existing", "previous content");

  const struct
  {
    std::string content;
    std::string path;
    bool callFsync;
  } rows[] = {
    { "abc", folder_.Child("new"), false },
    { "abc", folder_.Child("synced"), true },
    { "", existing, false },                       // truncates
    { std::string("\0\n\xff", 3), existing, true },
  };

  // Order matters for the two rows on the existing file: the first empties it and the second then
  // fills it with three bytes, including a NUL that must not cut the content short.
  for (const auto& row : rows)
  {
    SystemToolbox::WriteFile(row.content, row.path, row.callFsync);
    EXPECT_EQ(row.content, ReadWhole(row.path)) << row.path;
  }

  // A null pointer is accepted together with a length of 0, and the file is still truncated.
  SystemToolbox::WriteFile(nullptr, 0, existing);
  EXPECT_EQ(0u, SystemToolbox::GetFileSize(existing));

  // The length decides, not the terminator of the text, so just two of the three characters
  // arrive.
  SystemToolbox::WriteFile("xyz", 2, existing);
  EXPECT_EQ("xy", ReadWhole(existing));
}

TEST_F(FilesInScratchFolder, WriteFileFailures)
{
  const struct
  {
    std::string path;
    bool callFsync;
    // The flush to the disk is the one failure here that leaves an entry in the log. The others
    // are told by the exception alone.
    bool logsFlush;
  } rows[] = {
    { folder_.Child("directory"), false, false },
    { folder_.Child("missing/file"), false, false },
    { "/dev/full", false, false },   // the buffered bytes fail when the file closes
    { "/dev/full", true, true },     // or when they are flushed to the disk
  };

  for (const auto& row : rows)
  {
    // Each row compares the complete list of errors, so entries of the row before must not remain.
    host_.ClearCalls();
    const RaisedError raised = CatchRaised([&] { SystemToolbox::WriteFile("abc", row.path, row.callFsync); });
    EXPECT_EQ(ErrorCode_CannotWriteFile, raised.code) << row.path;
    EXPECT_FALSE(raised.hasDetails) << row.path;
    EXPECT_EQ(row.logsFlush ? std::vector<std::string>{ "Cannot write to file: Cannot force flush to disk" }
                            : std::vector<std::string>{},
              Errors()) << row.path;
  }
}

TEST_F(FilesInScratchFolder, FileTests)
{
  // Links are followed: one that leads to a file counts as that file, and one that leads nowhere
  // counts as missing although the link itself exists.
  fs::create_symlink(fiveBytes_, folder_.Child("link"));
  fs::create_symlink(folder_.Child("missing"), folder_.Child("dangling"));

  const struct
  {
    std::string path;
    bool existing;
    bool regular;
  } rows[] = {
    { fiveBytes_, true, true },
    { empty_, true, true },
    { folder_.Child("directory"), true, false },
    { folder_.Child("missing"), false, false },
    { folder_.Child("link"), true, true },
    { folder_.Child("dangling"), false, false },
    { "/dev/null", true, false },
    { fiveBytes_ + "/below-a-file", false, false },
  };

  // The last row goes through a file as if it were a directory. The file system reports an error
  // for that, and both functions must answer false instead of raising.
  for (const auto& row : rows)
  {
    EXPECT_EQ(row.existing, SystemToolbox::IsExistingFile(row.path)) << row.path;
    EXPECT_EQ(row.regular, SystemToolbox::IsRegularFile(row.path)) << row.path;
  }
}

TEST_F(FilesInScratchFolder, GetFileSize)
{
  EXPECT_EQ(5u, SystemToolbox::GetFileSize(fiveBytes_));
  EXPECT_EQ(0u, SystemToolbox::GetFileSize(empty_));

  // A directory is reported as inexistent here, whereas ReadFile reports it as not a regular file.
  for (const std::string& path : { folder_.Child("missing"), folder_.Child("directory") })
  {
    const RaisedError raised = CatchRaised([&] { SystemToolbox::GetFileSize(path); });
    EXPECT_EQ(ErrorCode_InexistentFile, raised.code) << path;
    EXPECT_FALSE(raised.hasDetails) << path;
  }
}

TEST_F(FilesInScratchFolder, OpenFile)
{
  FILE* file = SystemToolbox::OpenFile(fiveBytes_, FileMode_ReadBinary);
  ASSERT_NE(nullptr, file);
  char buffer[8];
  // Asks for eight bytes and gets the five that exist, which shows that the handle is at the start
  // of the file and readable.
  EXPECT_EQ(5u, fread(buffer, 1, sizeof(buffer), file));
  fclose(file);

  file = SystemToolbox::OpenFile(folder_.Child("created"), FileMode_WriteBinary);
  ASSERT_NE(nullptr, file);
  fclose(file);
  EXPECT_TRUE(SystemToolbox::IsRegularFile(folder_.Child("created")));

  // A file that can't be opened gives null instead of an exception, so callers have to test the
  // handle. An invalid mode, in contrast, raises.
  EXPECT_EQ(nullptr, SystemToolbox::OpenFile(folder_.Child("missing"), FileMode_ReadBinary));
  EXPECT_EQ(ErrorCode_ParameterOutOfRange,
            CatchRaised([&] { SystemToolbox::OpenFile(fiveBytes_, static_cast<FileMode>(2)); }).code);
}

TEST_F(FilesInScratchFolder, MakeDirectory)
{
  fs::create_directory(folder_.Child("a"));

  const struct
  {
    std::string path;
    ErrorCode error;
  } rows[] = {
    { folder_.Child("directory"), ErrorCode_Success },          // already there
    { folder_.Child("a/b/c"), ErrorCode_Success },              // parents made too
    { folder_.Child("trailing/slash/"), ErrorCode_Success },
    { fiveBytes_, ErrorCode_DirectoryOccupiedByFile },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.error, CatchRaised([&] { SystemToolbox::MakeDirectory(row.path); }).code) << row.path;
    if (row.error == ErrorCode_Success)
    {
      // Success alone would not show that the missing parents were made, so the full path is
      // looked up independently.
      EXPECT_TRUE(fs::is_directory(row.path)) << row.path;
    }
  }

  // A file where a parent should be is the file system's own error.
  EXPECT_THROW(SystemToolbox::MakeDirectory(fiveBytes_ + "/below"), fs::filesystem_error);
}

TEST_F(FilesInScratchFolder, MakeDirectoryRacingWithOthersSucceedsForAll)
{
  const unsigned int racers = 8;

  for (int round = 0; round < 20; round++)
  {
    // A new name in each round, with four missing levels, so the threads can collide at every
    // level: one may find a directory absent that another creates a moment later.
    const std::string path = folder_.Child("race" + std::to_string(round) + "/x/y/z");
    std::atomic<unsigned int> ready(0);
    std::atomic<unsigned int> failures(0);

    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < racers; i++)
    {
      threads.emplace_back([&]
      {
        ready++;
        // Holds every thread until all eight have started. Without it the first could be finished
        // before the last begins, and no race would take place.
        while (ready < racers)
        {
          std::this_thread::yield();
        }

        try
        {
          SystemToolbox::MakeDirectory(path);
        }
        catch (...)
        {
          // An exception that leaves a thread's function ends the whole program, so any type is
          // caught and counted.
          failures++;
        }
      });
    }

    for (std::thread& thread : threads)
    {
      thread.join();
    }

    EXPECT_EQ(0u, failures.load()) << path;
    EXPECT_TRUE(fs::is_directory(path));
  }
}

TEST_F(FilesInScratchFolder, RemoveFile)
{
  // Removing a file that doesn't exist is not an error. An exception here would fail the test.
  SystemToolbox::RemoveFile(folder_.Child("missing"));

  SystemToolbox::RemoveFile(fiveBytes_);
  EXPECT_FALSE(fs::exists(fiveBytes_));

  // A directory is refused rather than removed, even though this one is empty.
  const RaisedError raised = CatchRaised([&] { SystemToolbox::RemoveFile(folder_.Child("directory")); });
  EXPECT_EQ(ErrorCode_NotRegularFile, raised.code);
  EXPECT_TRUE(fs::is_directory(folder_.Child("directory")));
}

namespace
{
  // Every file and folder below "root" with its content ("/" for a folder).
  std::map<std::string, std::string> Snapshot(const std::string& root)
  {
    std::map<std::string, std::string> entries;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
    {
      // Names are stored relative to the root, which keeps the messages of ChangesBetween short
      // and free of the scratch folder's path.
      entries[it->path().lexically_relative(root).string()] =
        fs::is_directory(it->path()) ? "/" : ReadWhole(it->path().string());
    }
    return entries;
  }

  // "" when nothing changed, else what did.
  std::string ChangesBetween(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after)
  {
    // Example: if "secret" vanished and "marker" appeared, the result is " removed secret; created
    // marker;". Naming the entries lets a failed comparison with "" show what happened.
    std::string changes;
    for (const auto& entry : before)
    {
      const auto found = after.find(entry.first);
      if (found == after.end())
      {
        changes += " removed " + entry.first + ";";
      }
      else if (found->second != entry.second)
      {
        changes += " changed " + entry.first + ";";
      }
    }

    // The first loop knows just the names that existed before, so new entries need a pass of their
    // own.
    for (const auto& entry : after)
    {
      if (before.count(entry.first) == 0)
      {
        changes += " created " + entry.first + ";";
      }
    }

    return changes;
  }

  // Paths that, cut at their NUL, name the folder's "secret", or "out",
  // "newdir" and "marker", which do not exist: the C library would act on those.
  struct PathsWithNul
  {
    // Creates the file "secret" as a side effect, so a snapshot to compare with must be taken
    // after this object is built.
    explicit PathsWithNul(const ScratchFolder& folder) :
      secret(folder.AddFile("secret", "classified")),
      belowSecret(secret + nul + "/x"),
      secretJson(secret + nul + ".json"),
      out(folder.Child("out") + nul + ".txt"),
      newDirectory(folder.Child("newdir") + nul + "/x"),
      marker(folder.Child("marker"))
    {
    }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // paths below are built from it. The count and character are given because a "\0" literal
    // would make an empty string.
    const std::string nul = std::string(1, '\0');
    const std::string secret;
    // Cut at the NUL, this names the existing file, so a removal that went through would delete
    // it.
    const std::string belowSecret;
    const std::string secretJson;
    const std::string out;
    const std::string newDirectory;
    // Free of a NUL itself. The command rows add one to the command or to an argument, and a
    // command that ran regardless would create this file.
    const std::string marker;
  };
}

TEST(SystemToolboxPaths, PathsAndCommandsWithANulByteAreRefusedBeforeAnySystemCall)
{
  typedef PathsWithNul P;

  const struct
  {
    const char* name;
    // The string is the output of the reading calls. The other rows leave it alone, so the check
    // for "stale" holds for them without effort.
    std::function<void(const P&, std::string&)> call;
  } rows[] = {
    { "GetFileSize", [](const P& p, std::string&) { SystemToolbox::GetFileSize(p.secretJson); } },
    { "IsExistingFile", [](const P& p, std::string&) { SystemToolbox::IsExistingFile(p.secretJson); } },
    { "IsRegularFile", [](const P& p, std::string&) { SystemToolbox::IsRegularFile(p.secretJson); } },
    { "MakeDirectory", [](const P& p, std::string&) { SystemToolbox::MakeDirectory(p.newDirectory); } },
    { "RemoveFile", [](const P& p, std::string&) { SystemToolbox::RemoveFile(p.belowSecret); } },
    { "OpenFile to read",
      [](const P& p, std::string&) { SystemToolbox::OpenFile(p.secretJson, FileMode_ReadBinary); } },
    { "OpenFile to write", [](const P& p, std::string&) { SystemToolbox::OpenFile(p.out, FileMode_WriteBinary); } },
    { "ReadFile", [](const P& p, std::string& c) { SystemToolbox::ReadFile(c, p.secretJson); } },
    { "ReadFile without log", [](const P& p, std::string& c) { SystemToolbox::ReadFile(c, p.secretJson, false); } },
    { "ReadHeader", [](const P& p, std::string& c) { SystemToolbox::ReadHeader(c, p.secretJson, 4); } },
    { "ReadFileRange",
      [](const P& p, std::string& c) { SystemToolbox::ReadFileRange(c, p.secretJson, 0, 4, false); } },
    { "WriteFile of bytes", [](const P& p, std::string&) { SystemToolbox::WriteFile("abc", 3, p.out); } },
    { "WriteFile of bytes, synced",
      [](const P& p, std::string&) { SystemToolbox::WriteFile("abc", 3, p.out, true); } },
    { "WriteFile of a text", [](const P& p, std::string&) { SystemToolbox::WriteFile(std::string("abc"), p.out); } },
    { "WriteFile of a text, synced",
      [](const P& p, std::string&) { SystemToolbox::WriteFile(std::string("abc"), p.out, true); } },
    { "ExecuteSystemCommand, command",
      [](const P& p, std::string&) { SystemToolbox::ExecuteSystemCommand("touch" + p.nul + "x", { p.marker }); } },
    { "ExecuteSystemCommand, argument",
      [](const P& p, std::string&) { SystemToolbox::ExecuteSystemCommand("touch", { p.marker + p.nul + "x" }); } },
    { "ExecuteSystemCommand, a later argument",
      [](const P& p, std::string&) { SystemToolbox::ExecuteSystemCommand("touch", { p.marker, p.marker + p.nul }); } },
  };

  for (const auto& row : rows)
  {
    // A folder of its own for each row, so a file created or removed by one call can't hide the
    // effect of another.
    ScratchFolder folder;
    const PathsWithNul paths(folder);
    const std::map<std::string, std::string> before = Snapshot(folder.GetPath());

    std::string content = "stale";
    const RaisedError raised = CatchRaised([&] { row.call(paths, content); });
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, raised.code) << row.name;
    // The error code alone isn't enough: a call could act on the shortened path first and raise
    // afterwards, and the comparison of the folder would show that.
    EXPECT_EQ("", ChangesBetween(before, Snapshot(folder.GetPath()))) << row.name;
    EXPECT_EQ("stale", content) << row.name;
  }
}

TEST_F(FilesInScratchFolder, ReadsLargerThanMemoryAreRefusedBeforeAllocating)
{
  // A sparse file of 1 TiB takes no disk space, and no machine running these
  // tests has that much memory.
  const uint64_t tebibyte = uint64_t(1) << 40;
  const std::string huge = folder_.AddFile("huge", "");
  // Extends the file without writing data, so the size is 1 TiB while the content takes no space.
  // A file system that can't hold such a size stops the test here with its reason.
  ASSERT_EQ(0, truncate(huge.c_str(), static_cast<off_t>(tebibyte))) << strerror(errno);

  const std::string tooLarge = "Reading a file that is too large for a 32bit architecture";

  const struct
  {
    const char* name;
    std::function<void(std::string&)> call;
    // The refusal itself is an internal error, which ReadFileRange passes on with its details.
    // ReadFile and ReadHeader turn it into an inexistent file without details.
    ErrorCode error;
    bool hasDetails;
  } rows[] = {
    { "ReadFileRange of all", [&](std::string& c) { SystemToolbox::ReadFileRange(c, huge, 0, tebibyte, true); },
      ErrorCode_InternalError, true },
    { "ReadFileRange beyond its end",
      [&](std::string& c) { SystemToolbox::ReadFileRange(c, huge, 1, 2 * tebibyte, false); },
      ErrorCode_InternalError, true },
    { "ReadFile", [&](std::string& c) { SystemToolbox::ReadFile(c, huge); }, ErrorCode_InexistentFile, false },
    { "ReadFile without log", [&](std::string& c) { SystemToolbox::ReadFile(c, huge, false); },
      ErrorCode_InexistentFile, false },
    { "ReadHeader", [&](std::string& c) { SystemToolbox::ReadHeader(c, huge, SIZE_MAX); },
      ErrorCode_InexistentFile, false },
  };

  for (const auto& row : rows)
  {
    host_.ClearCalls();
    std::string content = "stale";
    const RaisedError raised = CatchRaised([&] { row.call(content); });
    EXPECT_EQ(row.error, raised.code) << row.name;
    EXPECT_EQ(row.hasDetails ? tooLarge : "", raised.details) << row.name;
    // Whatever code reaches the caller, the log must hold the real cause exactly once. This
    // includes ReadFile with its own logging switched off.
    EXPECT_EQ(std::vector<std::string>{ "Internal error: " + tooLarge }, Errors()) << row.name;
    EXPECT_EQ("stale", content) << row.name;
  }

  // Small parts of it are read as usual.
  std::string content;
  // Reads the last four bytes, at an offset far above 32 bits, which shows that the limit concerns
  // the amount read and not the position. Parts of a file that were never written read as zeros.
  SystemToolbox::ReadFileRange(content, huge, tebibyte - 4, tebibyte, true);
  EXPECT_EQ(std::string(4, '\0'), content);
  EXPECT_TRUE(SystemToolbox::ReadHeader(content, huge, 8));
  EXPECT_EQ(std::string(8, '\0'), content);
  EXPECT_EQ(tebibyte, SystemToolbox::GetFileSize(huge));
}

TEST(SystemToolboxPaths, InterpretRelativePath)
{
  const struct
  {
    std::string base;
    std::string relative;
    // The result is joined as text: ".." stays as it is, and an absolute second path replaces the
    // base entirely.
    std::string expected;
  } rows[] = {
    { "/base", "a/b", "/base/a/b" },
    { "/base/", "a", "/base/a" },          // no second separator
    { "", "a/b", "a/b" },                  // nothing to join to
    { "/", "a", "/a" },
    { "rel", "x", "rel/x" },
    { "/base", "/absolute/x", "/absolute/x" },
    { "", "/absolute", "/absolute" },
    { "/base", "../up", "/base/../up" },
    // An empty relative path is the base itself, never a new name below it.
    { "/base", "", "/base" },
    { "/base/", "", "/base/" },
    { "rel", "", "rel" },
    { "", "", "" },                        // not the root directory
  };

  for (const auto& row : rows)
  {
    // The brackets in the message make an empty base or relative path visible.
    EXPECT_EQ(row.expected, SystemToolbox::InterpretRelativePath(row.base, row.relative))
      << "[" << row.base << "] [" << row.relative << "]";
  }
}

TEST(SystemToolboxPaths, ExecutableAndItsDirectory)
{
  const fs::path executable(SystemToolbox::GetPathToExecutable());
  EXPECT_TRUE(executable.is_absolute());
  // The link leads to the running program, and equivalent compares the files themselves, so a
  // different spelling of the same path would still pass.
  EXPECT_TRUE(fs::equivalent(executable, "/proc/self/exe"));

  const std::string directory = SystemToolbox::GetDirectoryOfExecutable();
  EXPECT_TRUE(fs::path(directory).is_absolute());
  // Compared as text, so the directory must have the same spelling as the executable's path,
  // without a trailing separator.
  EXPECT_EQ(executable.parent_path().string(), directory);
}

TEST(SystemToolboxMime, ByExtension)
{
  const struct
  {
    std::string path;
    // The last extension of the file name decides, whatever its case: "archive.tar.gz" is looked
    // up as ".gz", and a dot in a directory name doesn't count. Unknown and absent extensions give
    // the binary type.
    MimeType mime;
  } rows[] = {
    { "a.txt", MimeType_PlainText }, { "a.html", MimeType_Html }, { "a.xml", MimeType_Xml },
    { "a.css", MimeType_Css }, { "a.js", MimeType_JavaScript }, { "a.json", MimeType_Json },
    { "a.nmf", MimeType_Json }, { "a.pdf", MimeType_Pdf }, { "a.wasm", MimeType_WebAssembly },
    { "a.nexe", MimeType_NaCl }, { "a.pexe", MimeType_PNaCl }, { "a.dcm", MimeType_Dicom },
    { "a.jpg", MimeType_Jpeg }, { "a.jpeg", MimeType_Jpeg }, { "a.gif", MimeType_Gif },
    { "a.png", MimeType_Png }, { "a.pam", MimeType_Pam }, { "a.svg", MimeType_Svg },
    { "a.woff", MimeType_Woff }, { "a.woff2", MimeType_Woff2 },
    { "image.JPEG", MimeType_Jpeg },
    { "/some.dir/file.Json", MimeType_Json },
    { "archive.tar.gz", MimeType_Binary },
    { "README", MimeType_Binary },
    { "some.dir/file", MimeType_Binary },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.mime, SystemToolbox::AutodetectMimeType(row.path)) << row.path;
  }
}

TEST(SystemToolboxMime, UnknownExtensionIsLoggedLowerCased)
{
  HostDouble& host = HostDouble::Instance();

  const struct
  {
    std::string path;
    std::string message;
  } rows[] = {
    { "archive.tar.GZ", "Unknown MIME type for extension \".gz\"" },
    { "README", "Unknown MIME type for extension \"\"" },
    { "dotted.dir/README", "Unknown MIME type for extension \"\"" },
  };

  for (const auto& row : rows)
  {
    // This test has no fixture to empty the log, and each row expects a single message.
    host.ClearCalls();
    EXPECT_EQ(MimeType_Binary, SystemToolbox::AutodetectMimeType(row.path));
    EXPECT_EQ(std::vector<std::string>{ row.message }, host.GetLogTexts(HostService_LogInfo)) << row.path;
  }

  host.ClearCalls();
  SystemToolbox::AutodetectMimeType("known.png");
  // Looks at every host call and not just the log, so a known extension must be resolved without
  // involving the host at all.
  EXPECT_TRUE(host.GetCalls().empty());
}
