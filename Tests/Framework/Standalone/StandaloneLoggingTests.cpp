// Logging without a host: this executable never installs a plug-in context.

#include "VelmoraFramework/Sources/Logging.h"

#include "VelmoraFramework/Sources/SystemToolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace Velmora;
using namespace Velmora::Logging;

namespace fs = boost::filesystem;

namespace
{
  // The same text is expected before any set-up and after Finalize; it replaces the statement's
  // line, without prefix or message.
  const char* const NOTICE =
    "ERROR: Trying to log a message after the finalization of the logging engine\n";

  // The date part of a prefix: letter, month and day, local time.
  const std::string DATE = "\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{6} ";

  // A file that cannot be opened gives an empty text, which ExpectLines then reports as a wrong
  // number of lines.
  std::string ReadWholeFile(const fs::path& path)
  {
    std::ifstream file(path.string().c_str(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }

  // Each pattern must match a whole line, in order. At least one pattern is needed, because the
  // check of the last character requires a text that is not empty.
  void ExpectLines(const std::string& text, const std::vector<std::string>& patterns)
  {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
    {
      lines.push_back(line);
    }

    ASSERT_EQ(patterns.size(), lines.size()) << text;
    // Splitting into lines hides whether the last one was ended, so this is checked apart.
    EXPECT_EQ('\n', text.back());
    for (size_t i = 0; i < patterns.size(); i++)
    {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i] << "\n !~ " << patterns[i];
    }
  }

  // One stream per level; nothing set up when a case ends.
  class StandaloneLogging : public ::testing::Test
  {
  protected:
    std::ostringstream error_;
    std::ostringstream warning_;
    std::ostringstream info_;

    void SetUp() override
    {
      SetErrorWarnInfoLoggingStreams(error_, warning_, info_);
      EnableInfoLevel(true);
    }

    void TearDown() override
    {
      // Ends the use of the fixture's streams before they are destroyed. Switching INFO off
      // afterwards takes TRACE down too.
      Finalize();
      EnableInfoLevel(false);
    }
  };

  // A fresh folder, removed with its content.
  class ScratchFolder
  {
  public:
    ScratchFolder() :
      path_(fs::temp_directory_path() / fs::unique_path("framework-logging-%%%%-%%%%-%%%%"))
    {
      fs::create_directories(path_);
    }

    ~ScratchFolder()
    {
      // Receives file system errors that would otherwise be thrown from the destructor.
      boost::system::error_code ignored;
      fs::remove_all(path_, ignored);
    }

    const fs::path& GetPath() const
    {
      return path_;
    }

  private:
    fs::path path_;
  };

  struct CountedValue
  {
    std::atomic<int>* formatted;
  };

  // Writes nothing itself; only the count shows whether a statement was formatted.
  std::ostream& operator<<(std::ostream& stream, const CountedValue& value)
  {
    (*value.formatted)++;
    return stream;
  }
}

TEST(StandaloneLoggingUnset, OnlyANoticeBeforeSetUp)
{
  // Brings logging to the unset state whichever cases ran before.
  Finalize();
  EnableInfoLevel(false);

  testing::internal::CaptureStderr();
  LOG(ERROR) << "lost";
  LOG(WARNING) << "lost too";
  LOG(INFO) << "filtered";
  // Two notices for ERROR and WARNING; the INFO statement is filtered first and leaves none. The
  // first operand is a std::string because two character pointers cannot be added.
  EXPECT_EQ(std::string(NOTICE) + NOTICE, testing::internal::GetCapturedStderr());
}

TEST(StandaloneLoggingUnset, InitializeWritesToStandardError)
{
  Initialize();
  Initialize();   // keeps the stream set it has

  // The capture redirects the standard error descriptor, so it works although Initialize ran
  // earlier.
  testing::internal::CaptureStderr();
  LOG(WARNING) << "to stderr";
  const std::string captured = testing::internal::GetCapturedStderr();
  // This case has no fixture to clean up after it, so it finalizes by itself.
  Finalize();

  ExpectLines(captured, { "W" + DATE + "StandaloneLoggingTests\\.cpp:\\d+\\] to stderr" });
}

TEST(StandaloneLoggingUnset, LinePrefixFormat)
{
  struct tm time = {};
  // Months count from 0 in this structure, so 11 is printed as 12 and the date reads 1219.
  time.tm_mon = 11;
  time.tm_mday = 19;
  time.tm_hour = 10;
  time.tm_min = 5;
  time.tm_sec = 3;

  const struct
  {
    LogLevel level;
    LogCategory category;
    const char* file;
    // The rows show the rules: only the last part of the path is kept, the category appears only
    // for INFO and TRACE and only if it is not generic, and an unknown level is marked with a
    // question mark.
    const char* expected;
  } rows[] = {
    { LogLevel_Info, LogCategory_Http, "a/b/Foo", "I1219 10:05:03.000042 Foo:12] (http) " },
    { LogLevel_Info, LogCategory_Generic, "a/b/Foo", "I1219 10:05:03.000042 Foo:12] " },
    { LogLevel_Trace, LogCategory_Sqlite, "Foo.cpp", "T1219 10:05:03.000042 Foo.cpp:12] (sqlite) " },
    { LogLevel_Error, LogCategory_Http, "/x/Foo.cpp", "E1219 10:05:03.000042 Foo.cpp:12] " },
    { LogLevel_Warning, LogCategory_Lua, "Foo", "W1219 10:05:03.000042 Foo:12] " },
    { static_cast<LogLevel>(7), LogCategory_Generic, "Foo", "?1219 10:05:03.000042 Foo:12] " },
  };

  for (const auto& row : rows)
  {
    // The final argument is the microseconds, padded to six digits: 42 becomes 000042.
    EXPECT_EQ(row.expected, FormatLinePrefix(row.level, row.category, row.file, 12, time, 42));
  }
}

TEST_F(StandaloneLogging, EachLevelToItsStream)
{
  LOG(ERROR) << "e" << 1;
  LOG(WARNING) << "w";
  LOG(INFO) << "i";
  // TRACE is still off, so this must not show among the lines of the info stream, which receives
  // both INFO and TRACE.
  LOG(TRACE) << "not yet";

  EnableTraceLevel(true);
  LOG(TRACE) << "t";
  EnableTraceLevel(false);

  const std::string file = "StandaloneLoggingTests\\.cpp:\\d+\\] ";
  ExpectLines(error_.str(), { "E" + DATE + file + "e1" });
  ExpectLines(warning_.str(), { "W" + DATE + file + "w" });
  ExpectLines(info_.str(), { "I" + DATE + file + "i", "T" + DATE + file + "t" });
}

TEST_F(StandaloneLogging, CategoryPartOnlyForInfoAndTrace)
{
  EnableTraceLevel(true);
  InternalLogger(LogLevel_Info, LogCategory_Http, "a/b/Foo", 12) << "x";
  InternalLogger(LogLevel_Trace, LogCategory_Jobs, "a/b/Foo", 13) << "y";
  InternalLogger(LogLevel_Info, LogCategory_Generic, "a/b/Foo", 14) << "z";
  InternalLogger(LogLevel_Error, LogCategory_Http, "a/b/Foo", 15) << "e";
  // Nothing is streamed, yet a line with just the prefix and its trailing space is expected.
  InternalLogger(LogLevel_Warning, LogCategory_Http, "a/b/Foo", 16);
  EnableTraceLevel(false);

  ExpectLines(info_.str(), {
      "I" + DATE + "Foo:12\\] \\(http\\) x",
      "T" + DATE + "Foo:13\\] \\(jobs\\) y",
      "I" + DATE + "Foo:14\\] z" });
  ExpectLines(error_.str(), { "E" + DATE + "Foo:15\\] e" });
  ExpectLines(warning_.str(), { "W" + DATE + "Foo:16\\] " });
}

TEST_F(StandaloneLogging, FilteredStatementsAreNotFormatted)
{
  std::atomic<int> formatted(0);

  LOG(TRACE) << CountedValue{ &formatted };
  EnableInfoLevel(false);
  LOG(INFO) << CountedValue{ &formatted };
  EXPECT_EQ(0, formatted);
  EXPECT_EQ("", info_.str());

  // INFO was off, and enabling TRACE is enough to get the statement formatted. Without a host
  // TRACE is really written, unlike in the tests that use the host double.
  EnableTraceLevel(true);
  LOG(TRACE) << CountedValue{ &formatted };
  EXPECT_EQ(1, formatted);
  EnableTraceLevel(false);
}

TEST_F(StandaloneLogging, StatementOpenedWhileAnotherIsStreamed)
{
  // Would deadlock if a statement held the output lock while being streamed.
  LOG(WARNING) << "outer " << VelmoraException(ErrorCode_BadFileFormat, "inner", true).GetDetails();

  // The exception logs itself, so the prefix names its own source file instead of this one.
  ExpectLines(error_.str(), { "E" + DATE + "VelmoraException\\.cpp:\\d+\\] Bad file format: inner" });
  ExpectLines(warning_.str(), { "W" + DATE + "StandaloneLoggingTests\\.cpp:\\d+\\] outer inner" });
}

TEST_F(StandaloneLogging, LinesOfThreadsNeverInterleave)
{
  std::ostringstream shared;
  // All levels share one stream, so INFO and ERROR lines compete for the same output and need a
  // common lock.
  SetErrorWarnInfoLoggingStreams(shared, shared, shared);

  const int threadsCount = 8;
  const int perThread = 200;
  std::vector<std::thread> threads;

  for (int t = 0; t < threadsCount; t++)
  {
    threads.emplace_back([t]()
    {
      for (int i = 0; i < perThread; i++)
      {
        if (i % 2 == 0)
        {
          // Each thread repeats its own letter fifty times: thread 3 writes fifty times "d".
          LOG(INFO) << "thread " << t << " line " << i << " " << std::string(50, 'a' + t);
        }
        else
        {
          LOG(ERROR) << "thread " << t << " line " << i << " " << std::string(50, 'a' + t);
        }
      }
    });
  }

  for (std::thread& thread : threads)
  {
    thread.join();
  }

  // One pattern for each of the 8 * 200 = 1600 lines, as their order is unknown. The second group
  // takes one letter and the back-reference demands 49 more of it, so a foreign letter in between
  // fails. A new group earlier in the pattern, DATE included, would shift that reference.
  std::vector<std::string> patterns(threadsCount * perThread,
                                    "[IE]" + DATE + "StandaloneLoggingTests\\.cpp:\\d+\\] thread (\\d) line \\d+ ([a-h])\\2{49}");
  ExpectLines(shared.str(), patterns);
}

TEST_F(StandaloneLogging, TargetFileAppends)
{
  ScratchFolder folder;
  const fs::path path = folder.GetPath() / "out.log";

  {
    // The block closes the file before the logger opens it.
    std::ofstream existing(path.string().c_str());
    existing << "kept\n";
  }

  SetTargetFile(path.string());
  LOG(WARNING) << "first";
  LOG(INFO) << "second";
  // The lines may still be buffered, so the file is read only after a flush.
  Flush();

  ExpectLines(ReadWholeFile(path), {
      "kept",
      "W" + DATE + "StandaloneLoggingTests\\.cpp:\\d+\\] first",
      "I" + DATE + "StandaloneLoggingTests\\.cpp:\\d+\\] second" });
  // The target file replaced the fixture's stream for warnings.
  EXPECT_EQ("", warning_.str());

  // Back to the standard error stream, then the same file again.
  Reset();
  LOG(ERROR) << "third";
  Flush();
  const std::string content = ReadWholeFile(path);
  // The four lines are "kept", "first", "second" and "third": opening the file again must append
  // and not truncate.
  EXPECT_EQ(4, std::count(content.begin(), content.end(), '\n'));
  EXPECT_NE(std::string::npos, content.find("] third\n"));

  try
  {
    // The parent folder does not exist and is not created, so opening the file must fail.
    SetTargetFile((folder.GetPath() / "missing" / "out.log").string());
    ADD_FAILURE();
  }
  catch (const VelmoraException& e)
  {
    EXPECT_EQ(ErrorCode_CannotWriteFile, e.GetErrorCode());
  }
}

TEST_F(StandaloneLogging, TargetFolderLinksTheDatedFile)
{
  ScratchFolder folder;
  SetTargetFolder(folder.GetPath().string());
  LOG(ERROR) << "in folder";
  Flush();

  // The link is named after the running program, without its extension.
  const std::string program = fs::path(SystemToolbox::GetPathToExecutable()).stem().string();
  const fs::path link = folder.GetPath() / (program + ".log");
  // Must hold before the link is read below, since read_symlink throws for anything else.
  ASSERT_TRUE(fs::is_symlink(link));

  const fs::path target = fs::read_symlink(link);
  EXPECT_FALSE(target.has_parent_path());   // relative, in the same folder
  // The expected name is the program, ".log.", eight digits, a dash, six digits and the process
  // id, which separates processes started in the same second.
  EXPECT_TRUE(std::regex_match(target.string(),
                               std::regex(program + "\\.log\\.\\d{8}-\\d{6}\\." + std::to_string(getpid()))))
    << target;

  // Reads through the link, which proves that it leads to the file being written.
  ExpectLines(ReadWholeFile(link), { "E" + DATE + "StandaloneLoggingTests\\.cpp:\\d+\\] in folder" });

  // A second set-up replaces the link.
  SetTargetFolder(folder.GetPath().string());
  EXPECT_TRUE(fs::is_symlink(link));

  try
  {
    // As with a single file, a folder that does not exist is refused.
    SetTargetFolder((folder.GetPath() / "missing").string());
    ADD_FAILURE();
  }
  catch (const VelmoraException& e)
  {
    EXPECT_EQ(ErrorCode_CannotWriteFile, e.GetErrorCode());
  }
}

TEST_F(StandaloneLogging, NoticeAfterFinalize)
{
  // TearDown calls this a second time, so finalizing twice must be allowed.
  Finalize();

  testing::internal::CaptureStderr();
  LOG(ERROR) << "after the end";
  EXPECT_EQ(NOTICE, testing::internal::GetCapturedStderr());
}

TEST(StandaloneProcess, ExecutableAndProcessId)
{
  const std::string path = SystemToolbox::GetPathToExecutable();
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  // Tied to the name of the test executable in the build; renaming the target means changing this
  // text.
  EXPECT_EQ("framework_standalone_tests", fs::path(path).filename().string());
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(static_cast<int>(getpid()), SystemToolbox::GetProcessId());
}
