#include "VelmoraFramework/Sources/Logging.h"

#include "Tests/Host/HostDouble.h"
#include "Tests/Support/PasswordGuard.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iomanip>
#include <thread>

using namespace Velmora;
using namespace Velmora::Logging;
using OdbcIndexTests::HostDouble;
using OdbcIndexTests::HostServiceCall;

namespace
{
  // Statements go to the host double, which starts every case empty; the
  // levels are back to the start-up state (INFO on, TRACE off) after each.
  class LoggingToHost : public ::testing::Test
  {
  protected:
    HostDouble& host_ = HostDouble::Instance();

    void SetUp() override
    {
      host_.ClearCalls();
    }

    void TearDown() override
    {
      // Switching TRACE off leaves INFO as it was, so INFO needs its own call. A case that
      // switches off a single category, such as sqlite, has no reset of its own and relies on
      // these two calls.
      EnableTraceLevel(false);
      EnableInfoLevel(true);
    }

    // Gives a copy, so statements logged later do not change what a case is comparing.
    std::vector<HostServiceCall> Calls() const
    {
      return host_.GetCalls();
    }
  };

  // Counts how often a streamed value was actually formatted.
  struct CountedValue
  {
    // Not owned; the counter must outlive the log statement that streams this value.
    std::atomic<int>* formatted;
  };

  // The count rises only when the insertion really runs, so a count of zero proves that the
  // statement was skipped before formatting, not just that its text was thrown away.
  std::ostream& operator<<(std::ostream& stream, const CountedValue& value)
  {
    (*value.formatted)++;
    return stream << "counted";
  }
}

TEST_F(LoggingToHost, EachLevelGoesToItsServiceAsTheBareText)
{
  LOG(ERROR) << "e" << 1;
  LOG(WARNING) << "abc";
  LOG(INFO) << "i " << 2.5;

  const std::vector<HostServiceCall> calls = Calls();
  // An ASSERT rather than an EXPECT, because the indexing below would read past the end if a call
  // were absent.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(HostService_LogError, calls[0].service);
  EXPECT_EQ("e1", calls[0].text);
  EXPECT_EQ(HostService_LogWarning, calls[1].service);
  EXPECT_EQ("abc", calls[1].text);
  EXPECT_EQ(HostService_LogInfo, calls[2].service);
  EXPECT_EQ("i 2.5", calls[2].text);
}

TEST_F(LoggingToHost, EmptyStatementStillSendsAnEmptyText)
{
  LOG(WARNING);
  // A temporary that ends at the semicolon without any insertion; it must still produce one call.
  InternalLogger(LogLevel_Error, __FILE__, __LINE__);

  const std::vector<HostServiceCall> calls = Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(HostService_LogWarning, calls[0].service);
  EXPECT_EQ("", calls[0].text);
  EXPECT_EQ(HostService_LogError, calls[1].service);
  EXPECT_EQ("", calls[1].text);
}

TEST_F(LoggingToHost, DirectStatementsHonourTheirCategory)
{
  InternalLogger(LogLevel_Info, LogCategory_Sqlite, "a/b/Foo.cpp", 12) << "sqlite info";

  // Only the INFO switch of sqlite goes off, so "dropped" disappears while INFO for http and
  // WARNING for sqlite still arrive.
  SetCategoryEnabled(LogLevel_Info, LogCategory_Sqlite, false);
  InternalLogger(LogLevel_Info, LogCategory_Sqlite, "a/b/Foo.cpp", 13) << "dropped";
  InternalLogger(LogLevel_Info, LogCategory_Http, "a/b/Foo.cpp", 14) << "http info";
  InternalLogger(LogLevel_Warning, LogCategory_Sqlite, "a/b/Foo.cpp", 15) << "sqlite warning";

  // The extra parentheses keep the comma in the braces from splitting the macro's arguments; the
  // one-element list below needs none.
  EXPECT_EQ((std::vector<std::string>{ "sqlite info", "http info" }), host_.GetLogTexts(HostService_LogInfo));
  EXPECT_EQ(std::vector<std::string>{ "sqlite warning" }, host_.GetLogTexts(HostService_LogWarning));
}

TEST_F(LoggingToHost, TraceIsNeverSentNorFormatted)
{
  std::atomic<int> formatted(0);

  LOG(TRACE) << CountedValue{ &formatted };
  // The switch itself reports TRACE as enabled, yet with a host the next statement is still
  // neither formatted nor sent.
  EnableTraceLevel(true);
  EXPECT_TRUE(IsTraceLevelEnabled());
  LOG(TRACE) << CountedValue{ &formatted };
  // Goes around the LOG macro, so dropping the text cannot depend on a check made in the macro.
  InternalLogger(LogLevel_Trace, LogCategory_Generic, __FILE__, __LINE__) << "direct trace";

  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(0, formatted);
}

TEST_F(LoggingToHost, InfoSwitch)
{
  std::atomic<int> formatted(0);

  EnableInfoLevel(false);
  EXPECT_FALSE(IsInfoLevelEnabled());
  LOG(INFO) << CountedValue{ &formatted };
  LOG(TRACE) << CountedValue{ &formatted };
  LOG(WARNING) << "still sent";
  EXPECT_EQ(0, formatted);

  EnableInfoLevel(true);
  EXPECT_TRUE(IsInfoLevelEnabled());
  LOG(INFO) << CountedValue{ &formatted };
  EXPECT_EQ(1, formatted);

  const std::vector<HostServiceCall> calls = Calls();
  // Three statements ran with INFO off and one after it came back; only the WARNING and the last
  // INFO arrive.
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(HostService_LogWarning, calls[0].service);
  EXPECT_EQ(HostService_LogInfo, calls[1].service);
  EXPECT_EQ("counted", calls[1].text);
}

TEST_F(LoggingToHost, MacroIsOneStatementInsideAnIf)
{
  bool elseTaken = false;

  // If LOG expanded to a bare "if", the "else" below would bind to that one and elseTaken would
  // stay false. The braces are left out on purpose for this check.
  if (false)
    LOG(ERROR) << "not this";
  else
    elseTaken = true;

  EXPECT_TRUE(elseTaken);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LoggingToHost, StatementOpenedWhileAnotherIsStreamed)
{
  // Building a self-logging exception inside a log statement emits the inner
  // statement first; neither blocks nor loses its text.
  LOG(WARNING) << "outer " << VelmoraException(ErrorCode_BadFileFormat, "inner", true).GetDetails();

  const std::vector<HostServiceCall> calls = Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(HostService_LogError, calls[0].service);
  // The line logged by the exception puts the description of the error code before the details,
  // whereas GetDetails gives "inner" alone, hence "outer inner" below.
  EXPECT_EQ("Bad file format: inner", calls[0].text);
  EXPECT_EQ(HostService_LogWarning, calls[1].service);
  EXPECT_EQ("outer inner", calls[1].text);
}

// A thread writes its statements through one reused stream: nothing of one
// statement (its text, formatting or failed state) reaches the next.
TEST_F(LoggingToHost, EachStatementStartsWithAFreshStream)
{
  const std::string longText(100000, 'x');

  LOG(INFO) << std::hex << std::showbase << std::setw(8) << std::setfill('*') << 255 << std::setprecision(2) << 3.14159;
  LOG(INFO) << 255 << " " << 3.14159;
  LOG(INFO) << longText;
  LOG(INFO) << "short";
  {
    InternalLogger statement(LogLevel_Info, __FILE__, __LINE__);
    statement.GetStream().setstate(std::ios_base::badbit);
    statement << "lost";
  }
  LOG(INFO) << "after a failed one";

  std::vector<std::string> texts;
  for (const HostServiceCall& call : Calls())
  {
    texts.push_back(call.text == longText ? "(the long text)" : call.text);
  }
  EXPECT_EQ((std::vector<std::string>{"****0xff3.1", "255 3.14159", "(the long text)", "short", "", "after a failed one"}),
            texts);
}


TEST_F(LoggingToHost, ConcurrentStatementsKeepTheirTexts)
{
  const int threads = 8;
  const int perThread = 200;

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
  {
    // The loop variable changes while the threads run, so each worker takes its own copy of t.
    workers.emplace_back([t]()
    {
      for (int i = 0; i < perThread; i++)
      {
        LOG(INFO) << "thread " << t << " message " << i;
      }
    });
  }

  for (std::thread& worker : workers)
  {
    worker.join();
  }

  const std::vector<std::string> texts = host_.GetLogTexts(HostService_LogInfo);
  ASSERT_EQ(static_cast<size_t>(threads * perThread), texts.size());

  // next[t] is the message number expected from thread t. Texts of different threads may mix in
  // any order, so order is checked per thread only.
  std::vector<int> next(threads, 0);
  for (const std::string& text : texts)
  {
    int t = -1, i = -1;
    // Both numbers must parse and t must be in range before it indexes next. "thread 3 message 17"
    // gives t = 3 and i = 17, and passes only if next[3] is 17, which then becomes 18.
    ASSERT_EQ(2, sscanf(text.c_str(), "thread %d message %d", &t, &i)) << text;
    ASSERT_TRUE(t >= 0 && t < threads);
    EXPECT_EQ(next[t], i);  // one thread's messages arrive in its order
    next[t] = i + 1;
  }
}

TEST_F(LoggingToHost, LogLevelTexts)
{
  const struct
  {
    LogLevel level;
    const char* text;
  } rows[] = {
    { LogLevel_Error, "ERROR" },
    { LogLevel_Warning, "WARNING" },
    { LogLevel_Info, "INFO" },
    { LogLevel_Trace, "TRACE" },
  };

  for (const auto& row : rows)
  {
    EXPECT_STREQ(row.text, EnumerationToString(row.level));
    EXPECT_EQ(row.level, StringToLogLevel(row.text));
  }

  // The match is exact: another case, a leading space, an empty text and an unknown name are all
  // refused.
  for (const char* text : { "error", "Info", "", " INFO", "DEBUG" })
  {
    try
    {
      StringToLogLevel(text);
      // Reached only when nothing was raised, which is the failure here.
      ADD_FAILURE() << text;
    }
    catch (const VelmoraException& e)
    {
      EXPECT_EQ(ErrorCode_InternalError, e.GetErrorCode()) << text;
    }
  }

  try
  {
    // A level outside the table raises ParameterOutOfRange, a different code from the
    // InternalError for an unknown text.
    EnumerationToString(static_cast<LogLevel>(4));
    ADD_FAILURE();
  }
  catch (const VelmoraException& e)
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, e.GetErrorCode());
  }
}

TEST_F(LoggingToHost, CategoryTexts)
{
  // The order matters: the position of a name is the bit number of its category.
  const char* const names[] = { "generic", "plugins", "http", "sqlite", "dicom", "jobs", "lua" };

  ASSERT_EQ(7u, GetCategoriesCount());
  for (unsigned int i = 0; i < GetCategoriesCount(); i++)
  {
    // Index 3 gives 1 << 3 = 8, named "sqlite". GetCategoryName has one overload for the index and
    // one for the bit value, and both must agree.
    const LogCategory category = static_cast<LogCategory>(1 << i);
    EXPECT_STREQ(names[i], GetCategoryName(i));
    EXPECT_STREQ(names[i], GetCategoryName(category));

    LogCategory found = LogCategory_Generic;
    EXPECT_TRUE(LookupCategory(found, names[i]));
    EXPECT_EQ(category, found);
  }

  // Starts with a value other than the first category, so a failed lookup that wrote to its
  // argument would show.
  LogCategory untouched = LogCategory_Jobs;
  EXPECT_FALSE(LookupCategory(untouched, "Generic"));
  EXPECT_FALSE(LookupCategory(untouched, ""));
  EXPECT_EQ(LogCategory_Jobs, untouched);

  // 7 is the first index past the end, 3 combines two category bits, and 128 is 1 << 7, one bit
  // beyond "lua" at 64.
  EXPECT_THROW(GetCategoryName(7u), VelmoraException);
  EXPECT_THROW(GetCategoryName(static_cast<LogCategory>(3)), VelmoraException);
  EXPECT_THROW(GetCategoryName(static_cast<LogCategory>(128)), VelmoraException);
}

TEST_F(LoggingToHost, CategorySwitchesCoupleInfoAndTrace)
{
  // INFO starts off everywhere, so finding it on for sqlite below can only come from enabling
  // TRACE there.
  EnableInfoLevel(false);

  SetCategoryEnabled(LogLevel_Trace, LogCategory_Sqlite, true);
  EXPECT_TRUE(IsCategoryEnabled(LogLevel_Trace, LogCategory_Sqlite));
  EXPECT_TRUE(IsCategoryEnabled(LogLevel_Info, LogCategory_Sqlite));
  EXPECT_FALSE(IsCategoryEnabled(LogLevel_Info, LogCategory_Http));

  SetCategoryEnabled(LogLevel_Trace, LogCategory_Sqlite, false);
  EXPECT_FALSE(IsCategoryEnabled(LogLevel_Trace, LogCategory_Sqlite));
  EXPECT_TRUE(IsCategoryEnabled(LogLevel_Info, LogCategory_Sqlite));

  SetCategoryEnabled(LogLevel_Trace, LogCategory_Sqlite, true);
  // Disabling INFO takes TRACE down with it, while disabling TRACE above left INFO on.
  SetCategoryEnabled(LogLevel_Info, LogCategory_Sqlite, false);
  EXPECT_FALSE(IsCategoryEnabled(LogLevel_Trace, LogCategory_Sqlite));
  EXPECT_FALSE(IsCategoryEnabled(LogLevel_Info, LogCategory_Sqlite));

  EXPECT_TRUE(IsCategoryEnabled(LogLevel_Error, LogCategory_Lua));
  EXPECT_TRUE(IsCategoryEnabled(LogLevel_Warning, LogCategory_Lua));
  // An unknown level counts as disabled here instead of raising.
  EXPECT_FALSE(IsCategoryEnabled(static_cast<LogLevel>(4), LogCategory_Lua));

  // Leaves only the lines logged by the refused calls below for the final count.
  host_.ClearCalls();
  for (LogLevel level : { LogLevel_Error, LogLevel_Warning })
  {
    try
    {
      SetCategoryEnabled(level, LogCategory_Generic, true);
      ADD_FAILURE();
    }
    catch (const VelmoraException& e)
    {
      EXPECT_EQ(ErrorCode_ParameterOutOfRange, e.GetErrorCode());
      EXPECT_STREQ("Can only modify the parameters of the INFO and TRACE levels", e.GetDetails());
    }
  }

  // Each of the two refused calls logs its exception once as an ERROR.
  EXPECT_EQ(2u, host_.GetLogTexts(HostService_LogError).size());
}

TEST_F(LoggingToHost, TraceSwitchEnablesInfoAndInfoSwitchDisablesTrace)
{
  EnableInfoLevel(false);
  EnableTraceLevel(true);
  EXPECT_TRUE(IsInfoLevelEnabled());
  EXPECT_TRUE(IsTraceLevelEnabled());

  EnableTraceLevel(false);
  EXPECT_TRUE(IsInfoLevelEnabled());
  EXPECT_FALSE(IsTraceLevelEnabled());

  // The opposite direction: with both levels on, switching INFO off must also switch TRACE off.
  EnableTraceLevel(true);
  EnableInfoLevel(false);
  EXPECT_FALSE(IsInfoLevelEnabled());
  EXPECT_FALSE(IsTraceLevelEnabled());
}


// Every line a test captures through the host double is checked for the test
// databases' passwords, whatever the test itself asserts.
TEST_F(LoggingToHost, CapturedLinesAreCheckedForPasswords)
{
  // The text contains characters that connection strings and URLs escape: the first line below
  // doubles the closing brace, the second writes the semicolon and the brace as %3B and %7D. Both
  // spellings must be recognised.
  OdbcIndexTests::RememberPassword("k8;Zq}w2Tp");

  // Passes only if the statement causes exactly one non-fatal failure whose message contains the
  // given words. Google Test intercepts failures of the current thread only, so the check must run
  // on the thread that logs.
  EXPECT_NONFATAL_FAILURE(LOG(WARNING) << "Pwd={k8;Zq}}w2Tp};", "a database password");
  EXPECT_NONFATAL_FAILURE(LOG(ERROR) << "pwd=k8%3BZq%7Dw2Tp", "a database password");
}
