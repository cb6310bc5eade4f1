#include "VelmoraFramework/Sources/SystemToolbox.h"

#include "Tests/Framework/ForkedChild.h"
#include "Tests/Framework/RaisedError.h"
#include "Tests/Host/HostDouble.h"

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Velmora;
using OdbcIndexTests::CatchRaised;
using OdbcIndexTests::HostDouble;
using OdbcIndexTests::RaisedError;
using OdbcIndexTests::RunInForkedChild;

// The C library's table of "NAME=value" strings. One test below points it at a table of its own.
extern char** environ;

namespace
{
  // ---- Signals: everything below runs in forked children ------------------

  const int barrierSignals_[] = { SIGINT, SIGQUIT, SIGTERM, SIGHUP };

  // A type that a handler may write while the interrupted code reads it. ForeignHandler is
  // installed in forked children only, so each child starts counting from zero.
  volatile std::sig_atomic_t foreignHandlerCalls_ = 0;

  // Stands for a handler of the host's own.
  void ForeignHandler(int)
  {
    foreignHandlerCalls_ = foreignHandlerCalls_ + 1;
  }

  typedef void (*Disposition)(int);

  // With a null new action, sigaction only reports the current one and changes nothing.
  Disposition GetDisposition(int signalNumber)
  {
    struct sigaction current;
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
  }

  void SetDisposition(int signalNumber, Disposition disposition)
  {
    struct sigaction action;
    // Zeroing leaves sa_flags at 0, hence without SA_RESTART. The sleep and wait tests depend on
    // that: with the flag, an interrupted system call could resume by itself and hide a missing
    // retry.
    memset(&action, 0, sizeof(action));
    action.sa_handler = disposition;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }

  // Gives every barrier signal a disposition of the "host", in turn a handler
  // of its own and "ignore".
  void InstallForeignDispositions()
  {
    for (int signalNumber : barrierSignals_)
    {
      SetDisposition(signalNumber, signalNumber == SIGQUIT ? SIG_IGN : ForeignHandler);
    }
  }

  // Repeats the choice made in InstallForeignDispositions, so the two must change together. It
  // also requires that ForeignHandler never ran: a signal sent during the wait belongs to the
  // barrier, and one that reached the host's handler came too early or too late.
  std::string CheckForeignDispositionsBack()
  {
    for (int signalNumber : barrierSignals_)
    {
      const Disposition expected = (signalNumber == SIGQUIT ? SIG_IGN : ForeignHandler);
      if (GetDisposition(signalNumber) != expected)
      {
        return std::string("the disposition of ") + strsignal(signalNumber) + " was not restored";
      }
    }

    return (foreignHandlerCalls_ == 0 ? "" : "the foreign handler ran");
  }

  // Sends the signal once the barrier handles it: no sleeping on a guess.
  std::thread SendWhenBarrierListens(int signalNumber)
  {
    // Read on the calling thread, before the barrier can start. Read inside the new thread, it
    // might already be the barrier's handler, and the loop would then wait for a change that never
    // comes. For the same reason this function must be called before ServerBarrier.
    const Disposition before = GetDisposition(signalNumber);
    return std::thread([signalNumber, before]
    {
      while (GetDisposition(signalNumber) == before)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }

      kill(getpid(), signalNumber);
    });
  }
}

TEST(ServerBarrier, EachSignalEndsTheWaitWithItsEvent)
{
  const struct
  {
    int signalNumber;
    ServerBarrierEvent event;
  } rows[] = {
    { SIGHUP, ServerBarrierEvent_Reload },
    { SIGTERM, ServerBarrierEvent_Stop },
    { SIGINT, ServerBarrierEvent_Stop },
    { SIGQUIT, ServerBarrierEvent_Stop },
  };

  for (const auto& row : rows)
  {
    // Each signal gets its own child, so the count of foreign calls and the dispositions start
    // afresh for each row.
    EXPECT_EQ("", RunInForkedChild([&]() -> std::string
    {
      InstallForeignDispositions();

      std::thread sender = SendWhenBarrierListens(row.signalNumber);
      const ServerBarrierEvent event = SystemToolbox::ServerBarrier();
      // The sender must be finished before the dispositions are checked, and a thread that is
      // still joinable when destroyed would end the process.
      sender.join();

      if (event != row.event)
      {
        return "event " + std::to_string(event);
      }

      return CheckForeignDispositionsBack();
    })) << strsignal(row.signalNumber);
  }
}

TEST(ServerBarrier, StopFlagAlreadySetReturnsAtOnceAndRestoresTheHandlers)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    InstallForeignDispositions();

    // No signal is sent in this test, so only the flag can end the wait.
    const bool stop = true;
    if (SystemToolbox::ServerBarrier(stop) != ServerBarrierEvent_Stop)
    {
      return "not the stop event";
    }

    return CheckForeignDispositionsBack();
  }));
}

TEST(ServerBarrier, DefaultDispositionsStayDefault)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    for (int signalNumber : barrierSignals_)
    {
      // Set explicitly, because a child inherits dispositions: a test run started with SIGHUP
      // ignored, for example, would otherwise not begin from the default.
      SetDisposition(signalNumber, SIG_DFL);
    }

    const bool stop = true;
    SystemToolbox::ServerBarrier(stop);

    for (int signalNumber : barrierSignals_)
    {
      if (GetDisposition(signalNumber) != SIG_DFL)
      {
        return std::string("changed: ") + strsignal(signalNumber);
      }
    }

    return "";
  }));
}

TEST(ServerBarrier, NothingCarriesOverFromThePreviousWait)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    // SIGHUP has its inherited disposition here, which by default would end the child; the sender
    // holds the signal back until the barrier has replaced it.
    std::thread sender = SendWhenBarrierListens(SIGHUP);
    const ServerBarrierEvent first = SystemToolbox::ServerBarrier();
    sender.join();

    const bool stop = true;
    // If the reload of the first wait were remembered, this call could report it again instead of
    // the stop.
    const ServerBarrierEvent second = SystemToolbox::ServerBarrier(stop);

    if (first != ServerBarrierEvent_Reload || second != ServerBarrierEvent_Stop)
    {
      return "events " + std::to_string(first) + " then " + std::to_string(second);
    }

    return "";
  }));
}


TEST(SystemToolboxSleep, SignalsDoNotShortenTheSleep)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    // Without SA_RESTART, each handled signal interrupts a sleeping system call.
    SetDisposition(SIGUSR1, ForeignHandler);

    std::atomic<bool> done(false);
    // Taken outside the sender, where pthread_self names the thread that will sleep. pthread_kill
    // then aims at that thread, as a signal to the whole process could be handled by the sender
    // instead.
    const pthread_t sleeper = pthread_self();
    std::thread sender([&]
    {
      while (!done)
      {
        pthread_kill(sleeper, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });

    // 300000 microseconds with a signal about every 2 milliseconds allows for up to some 150
    // interruptions. A sleep that did not go back for the remaining time would end after the
    // first.
    const std::chrono::microseconds requested(300000);
    const auto start = std::chrono::steady_clock::now();
    SystemToolbox::USleep(static_cast<uint64_t>(requested.count()));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    done = true;
    sender.join();

    if (elapsed < requested)
    {
      return "woke up after " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) +
        " microseconds";
    }

    // Without this check, a run in which no signal was handled would pass and prove nothing.
    return (foreignHandlerCalls_ > 0 ? "" : "no signal arrived during the sleep");
  }));
}


// ---- Commands ----------------------------------------------------------------

namespace
{
  class SystemCommands : public ::testing::Test
  {
  protected:
    HostDouble& host_ = HostDouble::Instance();

    void SetUp() override
    {
      host_.ClearCalls();
    }
  };
}

TEST_F(SystemCommands, ExitStatusAndArguments)
{
  // The status is the raw one from waitpid: the exit code sits in the second byte, so exit 1 reads
  // 256 and exit 3 reads 768, while death by a signal gives the signal's number, 15 for SIGTERM.
  // With "sh -c", the word after the script becomes $0, so the odd text that follows is $1. The
  // script compares it literally, and any expansion on the way would make the test fail.
  const struct
  {
    std::string command;
    std::vector<std::string> arguments;
    int waitStatus;   // 0: success
  } rows[] = {
    { "true", {}, 0 },
    { "/bin/true", {}, 0 },
    { "false", {}, 256 },
    { "sh", { "-c", "exit 3" }, 3 << 8 },
    { "sh", { "-c", "kill -TERM $$" }, SIGTERM },
    { "no-such-program-anywhere", {}, 256 },   // exec fails: the child exits with 1
    { "/no/such/program", {}, 256 },
    { "", {}, 256 },
    { "/tmp", {}, 256 },                        // not executable
    // The arguments reach the program as they are: no shell sees them.
    { "sh", { "-c", "test \"$1\" = 'a;b $(false) `false` * \"q\"' && test $# -eq 1",
              "sh", "a;b $(false) `false` * \"q\"" }, 0 },
    { "sh", { "-c", "test $# -eq 2 && test \"$1\" = '' && test \"$2\" = ' '", "sh", "", " " }, 0 },
  };

  for (const auto& row : rows)
  {
    const RaisedError raised = CatchRaised([&] { SystemToolbox::ExecuteSystemCommand(row.command, row.arguments); });
    if (row.waitStatus == 0)
    {
      EXPECT_EQ(ErrorCode_Success, raised.code) << row.command << " " << raised.details;
    }
    else
    {
      EXPECT_EQ(ErrorCode_SystemCommand, raised.code) << row.command;
      EXPECT_EQ("System command failed with status code " + std::to_string(row.waitStatus), raised.details)
        << row.command;
    }
  }
}

TEST_F(SystemCommands, ArgumentsAreNeverLogged)
{
  const std::string secret = "password=do-not-log-me";
  EXPECT_EQ(ErrorCode_SystemCommand,
            CatchRaised([&] { SystemToolbox::ExecuteSystemCommand("false", { secret }); }).code);
  // Here the text is also the program's name, so the log must not contain the command either. The
  // exec fails and the child exits with 1, hence the same status 256 as for "false".
  EXPECT_EQ(ErrorCode_SystemCommand,
            CatchRaised([&] { SystemToolbox::ExecuteSystemCommand(secret, { secret }); }).code);

  EXPECT_EQ(std::vector<std::string>(2, "Error while calling a system command: "
                                        "System command failed with status code 256"),
            host_.GetLogTexts(HostService_LogError));
  // Searches the log text as a whole and not just the errors, so a leak in another kind of message
  // is found as well.
  EXPECT_EQ(std::string::npos, host_.GetAllLogText().find("do-not-log-me"));
}

TEST_F(SystemCommands, TheChildInheritsNoDescriptorButTheStandardOnes)
{
  const int opened = open("/dev/null", O_RDONLY);   // inheritable: no O_CLOEXEC
  ASSERT_GE(opened, 3);
  // A number far above the first one catches closing that stops early or at the first gap. A
  // descriptor made by dup2 is inheritable as well.
  const int high = dup2(opened, 250);
  ASSERT_EQ(250, high);

  for (int fd : { opened, high })
  {
    // The leading "!" inverts the test, so the command succeeds only if the descriptor is absent
    // in the child.
    const std::string test = "! test -e /proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(ErrorCode_Success,
              CatchRaised([&] { SystemToolbox::ExecuteSystemCommand("sh", { "-c", test }); }).code) << fd;
  }

  // The standard ones stay.
  EXPECT_EQ(ErrorCode_Success,
            CatchRaised([&] { SystemToolbox::ExecuteSystemCommand("sh", { "-c", "test -e /proc/self/fd/2" }); }).code);

  close(opened);
  close(high);
}

TEST_F(SystemCommands, AWaitInterruptedByASignalIsResumed)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    // Without SA_RESTART, the handled signal makes waitpid fail with EINTR.
    SetDisposition(SIGUSR1, ForeignHandler);

    // The program signals its parent once the parent is blocked waiting for it.
    const char* script =
      "i=0; while [ $i -lt 1000000 ]; do read w < /proc/$PPID/wchan; "
      "[ \"$w\" = do_wait ] && break; i=$((i+1)); done; kill -USR1 $PPID";
    // The script polls the name of the kernel function in which its parent sleeps and sends the
    // signal once that is do_wait. Where the name is not shown, it gives up after 1000000 tries
    // and signals anyway. The call must then collect the script's status as usual instead of
    // raising.
    SystemToolbox::ExecuteSystemCommand("sh", { "-c", script });

    return (foreignHandlerCalls_ == 1 ? "" : "the signal did not arrive");
  }));
}

TEST_F(SystemCommands, AHostThatLetsChildrenBeReapedStillGetsTheExitStatus)
{
  // A host may ignore SIGCHLD, or set SA_NOCLDWAIT, so that the kernel reaps
  // its children: a wait for them then only gives ECHILD, never a status.
  const struct
  {
    const char* name;
    Disposition disposition;
    int flags;
  } hosts[] = {
    { "SIGCHLD ignored", SIG_IGN, 0 },
    { "SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT },
  };

  const struct
  {
    std::string command;
    std::vector<std::string> arguments;
    int waitStatus;   // 0: success
  } commands[] = {
    { "true", {}, 0 },
    { "false", {}, 256 },
    { "sh", { "-c", "exit 3" }, 3 << 8 },
    { "sh", { "-c", "kill -TERM $$" }, SIGTERM },
    { "no-such-program-anywhere", {}, 256 },
  };

  for (const auto& host : hosts)
  {
    EXPECT_EQ("", RunInForkedChild([&]() -> std::string
    {
      struct sigaction action;
      memset(&action, 0, sizeof(action));
      action.sa_handler = host.disposition;
      action.sa_flags = host.flags;
      sigemptyset(&action.sa_mask);
      if (sigaction(SIGCHLD, &action, nullptr) != 0)
      {
        return "cannot set the disposition of SIGCHLD";
      }

      for (const auto& command : commands)
      {
        const RaisedError raised = CatchRaised([&]
        {
          SystemToolbox::ExecuteSystemCommand(command.command, command.arguments);
        });

        const std::string expected = (command.waitStatus == 0 ? "" :
                                      "System command failed with status code " + std::to_string(command.waitStatus));
        if (raised.code != (command.waitStatus == 0 ? ErrorCode_Success : ErrorCode_SystemCommand) ||
            raised.details != expected)
        {
          return command.command + " raised " + std::to_string(raised.code) + " " + raised.details;
        }
      }

      // Commands of several threads at once each get their own status.
      std::atomic<int> wrong(0);
      std::vector<std::thread> threads;
      for (int t = 1; t <= 4; t++)
      {
        threads.emplace_back([t, &wrong]
        {
          for (int i = 0; i < 10; i++)
          {
            const RaisedError raised = CatchRaised([t]
            {
              SystemToolbox::ExecuteSystemCommand("sh", { "-c", "exit " + std::to_string(t) });
            });
            if (raised.details != "System command failed with status code " + std::to_string(t << 8))
            {
              wrong++;
            }
          }
        });
      }

      for (std::thread& thread : threads)
      {
        thread.join();
      }

      if (wrong != 0)
      {
        return std::to_string(wrong) + " commands run in parallel got a wrong status";
      }

      // The host's choice stands, and no child is left behind.
      struct sigaction current;
      sigaction(SIGCHLD, nullptr, &current);
      if (current.sa_handler != host.disposition || (current.sa_flags & SA_NOCLDWAIT) != host.flags)
      {
        return "the disposition of SIGCHLD changed";
      }

      if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD)
      {
        return "a child is left";
      }

      return "";
    })) << host.name;
  }
}


// ---- Environment, machine, clock -----------------------------------------------

TEST(SystemToolboxEnvironment, EntriesSplitAtTheirFirstEqualSign)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    // Static, because environ still points here after the body returns, when code run at the
    // child's exit may look up a variable. Arrays of plain char, because the type of environ does
    // not allow constant strings.
    static char entries[][32] = { "A=b=c", "NO_EQUAL_SIGN", "EMPTY=", "TWICE=first", "TWICE=second", "=nameless" };
    static char* table[] = { entries[0], entries[1], entries[2], entries[3], entries[4], entries[5], nullptr };
    environ = table;

    // The earlier entry must be gone afterwards: the map is replaced, not added to.
    std::map<std::string, std::string> env = { { "stale", "x" } };
    SystemToolbox::GetEnvironmentVariables(env);

    // Six strings give four entries: "A=b=c" splits at its first sign only, the one without a sign
    // is dropped, the later TWICE wins, and "=nameless" is kept under an empty name.
    const std::map<std::string, std::string> expected = {
      { "A", "b=c" }, { "EMPTY", "" }, { "TWICE", "second" }, { "", "nameless" }
    };
    return (env == expected ? "" : "unexpected map of " + std::to_string(env.size()) + " entries");
  }));
}

TEST(SystemToolboxEnvironment, MatchesTheProcessEnvironment)
{
  std::map<std::string, std::string> env;
  SystemToolbox::GetEnvironmentVariables(env);

  // Stops the test if PATH is unset, since comparing a null pointer with a string is undefined.
  ASSERT_NE(nullptr, getenv("PATH"));
  EXPECT_EQ(getenv("PATH"), env["PATH"]);
}

TEST(SystemToolboxMachine, ProcessAndHardware)
{
  EXPECT_EQ(static_cast<int>(getpid()), SystemToolbox::GetProcessId());
  // The standard library may report 0 when the number is unknown, and a caller sizing a thread
  // pool needs at least 1.
  EXPECT_GE(SystemToolbox::GetHardwareConcurrency(), 1u);
}

TEST(SystemToolboxMachine, MacAddressesOfTheNonLoopbackInterfaces)
{
  // Does not fit the form below, so it fails the check if the set is not emptied first.
  std::set<std::string> addresses = { "stale" };
  SystemToolbox::GetMacAddresses(addresses);

  const boost::regex form("[0-9a-f]{2}(:[0-9a-f]{2}){5}");
  for (const std::string& address : addresses)
  {
    EXPECT_TRUE(boost::regex_match(address, form)) << address;
  }

  // Cross-check with what the kernel shows of each interface.
  namespace fs = boost::filesystem;
  boost::system::error_code error;
  // Uses the forms that fill "error" instead of throwing, so a machine without this folder skips
  // the cross-check. An interface whose files cannot be read is passed over by the condition
  // inside.
  for (fs::directory_iterator it("/sys/class/net", error), end; !error && it != end; it.increment(error))
  {
    std::ifstream type((it->path() / "type").string());
    std::ifstream addressFile((it->path() / "address").string());
    int linkType = 0;
    std::string address;
    if (type >> linkType && addressFile >> address &&
        linkType == 1 &&                       // Ethernet
        it->path().filename() != "lo")
    {
      EXPECT_EQ(1u, addresses.count(address)) << it->path().filename() << " " << address;
    }
  }
}

TEST(SystemToolboxClock, Forms)
{
  // Fifteen characters such as 20240131T235959. The DICOM time has a fraction as well, but it is
  // fixed at six zeros because the clock is read in whole seconds.
  const boost::regex iso("[0-9]{8}T[0-9]{6}");
  const boost::regex date("[0-9]{8}");
  const boost::regex time("[0-9]{6}\\.000000");

  for (bool utc : { true, false })
  {
    EXPECT_TRUE(boost::regex_match(SystemToolbox::GetNowIsoString(utc), iso)) << utc;

    std::string dicomDate = "stale";
    std::string dicomTime = "stale";
    SystemToolbox::GetNowDicom(dicomDate, dicomTime, utc);
    EXPECT_TRUE(boost::regex_match(dicomDate, date)) << dicomDate;
    EXPECT_TRUE(boost::regex_match(dicomTime, time)) << dicomTime;
  }
}

TEST(SystemToolboxClock, LocalAndUniversalTimeFollowTheTimeZone)
{
  EXPECT_EQ("", RunInForkedChild([]() -> std::string
  {
    // Five hours and a half ahead of universal time, without daylight saving.
    setenv("TZ", "XYZ-05:30", 1);
    // Makes the C library take up the new TZ; not every conversion function is bound to look at it
    // again by itself.
    tzset();

    // Read universal time on both sides of the local reading; when both agree,
    // no second boundary was crossed in between.
    for (int attempt = 0; attempt < 100; attempt++)
    {
      const std::string before = SystemToolbox::GetNowIsoString(true);
      const std::string local = SystemToolbox::GetNowIsoString(false);
      std::string date;
      std::string localTime;
      SystemToolbox::GetNowDicom(date, localTime, false);
      const std::string after = SystemToolbox::GetNowIsoString(true);
      // Characters 9 to 14 of the ISO form are the hours, minutes and seconds after the "T".
      // Comparing them with the DICOM time makes sure that both local readings fall in the same
      // second; otherwise the attempt is repeated.
      if (before != after || local.substr(9, 6) != localTime.substr(0, 6))
      {
        continue;
      }

      struct tm universal;
      memset(&universal, 0, sizeof(universal));
      if (strptime(before.c_str(), "%Y%m%dT%H%M%S", &universal) == nullptr)
      {
        return "cannot parse " + before;
      }

      // timegm and gmtime_r both ignore TZ, so the 19800 seconds are added exactly once and the
      // expected text does not depend on the conversion under test. For example, 20240131T200000
      // becomes 20240201T013000, where the date moves on too.
      const time_t shifted = timegm(&universal) + 5 * 3600 + 30 * 60;
      struct tm expected;
      gmtime_r(&shifted, &expected);
      char text[32];
      strftime(text, sizeof(text), "%Y%m%dT%H%M%S", &expected);

      if (local != text || date != local.substr(0, 8))
      {
        return "local " + local + ", universal " + before;
      }

      return "";
    }

    return "the clock never held still for a whole reading";
  }));
}
