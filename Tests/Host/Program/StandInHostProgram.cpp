// velmora-standin-host: the stand-in host as a command-line program.
//
//   velmora-standin-host run --plugin PATH --configuration PATH
//                            [--host-version TEXT] [--expected-schema-version N]
//   velmora-standin-host demo --plugin PATH [--configuration PATH] [--patients N] ...
//
// Each command is one function of the table at the end of this file; a
// command prints every step and what the plug-in logged, and exits with 0 when
// every step succeeded and the plug-in released all host memory correctly.

#include "Tests/Host/Program/DemoCommand.h"
#include "Tests/Host/Program/ProgramOptions.h"
#include "Tests/Host/StandInHost.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
  using namespace OdbcIndexTests;

  // The service number through which a line was logged doubles as its level.
  const char* LevelName(int32_t service)
  {
    switch (service)
    {
      case HostService_LogInfo:
        return "INFO";
      case HostService_LogWarning:
        return "WARNING";
      case HostService_LogError:
        return "ERROR";
      default:
        return "?";
    }
  }

  // Prints each step with its result and remembers whether one failed.
  class Steps
  {
  public:
    // Returns whether the step succeeded, so that a caller can nest the steps that depend on it. A
    // failure stays remembered in failed_ until the end and decides the exit code.
    bool Check(const std::string& step, int32_t code)
    {
      if (code == 0)
      {
        std::cout << "[ok]     " << step << std::endl;
      }
      else
      {
        std::cout << "[failed] " << step << ": code " << code << std::endl;
        failed_ = true;
      }
      return code == 0;
    }

    // The nine spaces match the width of "[failed] ", so notes line up under the step names; a
    // note leaves the result as it is.
    void Note(const std::string& text)
    {
      std::cout << "         " << text << std::endl;
    }

    // For failures that come without an error code, such as a leaked block.
    void Fail(const std::string& text)
    {
      std::cout << "[failed] " << text << std::endl;
      failed_ = true;
    }

    bool HasFailed() const
    {
      return failed_;
    }

  private:
    bool failed_ = false;
  };

  // Prints every log line of the plug-in as it arrives.
  void EchoPluginLog(StandInHost& host)
  {
    host.SetLogObserver([](const StandInLogLine& line)
    {
      std::cout << "         plug-in " << LevelName(line.service) << ": " << line.text << std::endl;
    });
  }

  // The memory that the plug-in still holds or released wrongly.
  void CheckMemory(StandInHost& host, Steps& steps)
  {
    // Call this after the host is finalised: earlier, blocks that the plug-in still uses would
    // count as leaks. Each leak and each wrong release fails the run on a line of its own.
    for (const std::string& block : host.GetMemory().DescribeLiveBlocks())
    {
      steps.Fail("host memory never released: " + block);
    }
    for (const std::string& error : host.GetMemory().GetErrors())
    {
      steps.Fail("host memory: " + error);
    }
  }

  // One read-only transaction with the simplest calls of the index.
  void RunTrivialTransaction(StandInDatabaseV3& database, Steps& steps)
  {
    // The first call that fails leaves the function early with its code, and the code that
    // RunTransaction returns is what counts as the step's result.
    const int32_t code = database.RunTransaction(
      VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& transaction)
      {
        // The two arrays run in parallel: index i picks both the level to count and the label to
        // print, so they must keep the same order and length.
        static const VelmoraPluginResourceType levels[] = {
          VelmoraPluginResourceType_Patient, VelmoraPluginResourceType_Study,
          VelmoraPluginResourceType_Series, VelmoraPluginResourceType_Instance};
        static const char* names[] = {"patients", "studies", "series", "instances"};

        for (size_t i = 0; i < 4; i++)
        {
          uint64_t count = 0;
          const int32_t result = transaction.GetResourcesCount(count, levels[i]);
          if (result != 0)
          {
            return result;
          }
          steps.Note(std::string(names[i]) + ": " + std::to_string(count));
        }

        int64_t lastChange = 0;
        const int32_t result = transaction.GetLastChangeIndex(lastChange);
        if (result == 0)
        {
          steps.Note("last change: " + std::to_string(lastChange));
        }
        return result;
      });

    steps.Check("read-only transaction", code);
  }

  // Loads, initialises, opens, runs one transaction, closes, destructs,
  // finalises.
  int RunCommand(const ProgramOptions& options)
  {
    // Both required options are read before the host exists, so a missing one or an unreadable
    // file ends the command before the plug-in is touched.
    const std::string pluginPath = options.GetRequired("plugin");
    const std::string configuration = ReadTextFile(options.GetRequired("configuration"));

    Steps steps;
    StandInHost host(pluginPath, false);
    // Comes before Initialize, so that lines logged during initialisation are printed too.
    EchoPluginLog(host);
    host.SetHostVersion(options.Get("host-version", "mainline"));
    host.SetConfiguration(configuration);
    host.SetExpectedSchemaVersion(static_cast<uint32_t>(std::stoul(options.Get("expected-schema-version", "6"))));

    std::cout << "plug-in " << host.GetPluginName() << " " << host.GetPluginVersion() << " from " << pluginPath
              << std::endl;

    // Each nested step runs only if the one it needs succeeded, and the closing steps mirror the
    // opening ones: close follows a successful open, while the database is destructed even when
    // open failed.
    if (steps.Check("initialize", host.Initialize()))
    {
      if (!host.HasDatabaseV3())
      {
        steps.Note("no database registered");
      }
      else
      {
        StandInDatabaseV3& database = host.GetDatabaseV3();
        steps.Note("version-3 database registered: table of " + std::to_string(database.GetBackendSize()) +
                   " bytes, " + std::to_string(database.GetMaxDatabaseRetries()) + " retries");

        if (steps.Check("open", database.Open()))
        {
          uint32_t version = 0;
          // A failed version query is recorded but skips neither the transaction nor the close.
          if (steps.Check("database version", database.GetDatabaseVersion(version)))
          {
            steps.Note("schema version " + std::to_string(version));
          }

          RunTrivialTransaction(database, steps);
          steps.Check("close", database.Close());
        }

        steps.Check("destruct database", database.DestructDatabase());
      }
    }

    // Runs on every path through the steps above, also after a failed Initialize, and must precede
    // CheckMemory, which treats whatever is still allocated as a leak.
    host.Finalize();
    std::cout << "[ok]     finalize" << std::endl;

    CheckMemory(host, steps);
    return steps.HasFailed() ? 1 : 0;
  }

  // One row of the command table: main compares name with the first argument and returns what run
  // returns, and PrintUsage shows the three texts.
  struct Command
  {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const ProgramOptions& options);
  };

  // A new command needs just a row here. The two DEMO_ texts are defined in another source file
  // and their pointers are copied at start-up, so they have to be constant-initialised, as a
  // string literal is, to be set by then.
  const Command commands[] = {
    {"run", "--plugin PATH --configuration PATH [--host-version TEXT] [--expected-schema-version N]",
     "load the plug-in, initialise it, open the database, run one read-only transaction, close, finalise",
     RunCommand},
    {"demo", DEMO_ARGUMENTS, DEMO_SUMMARY, RunDemoCommand},
  };

  void PrintUsage(std::ostream& stream)
  {
    stream << "usage: velmora-standin-host COMMAND OPTIONS" << std::endl;
    for (const Command& command : commands)
    {
      stream << "  " << command.name << " " << command.arguments << std::endl
             << "      " << command.summary << std::endl;
    }
  }
}

// Exit code 2 stands for a command line that cannot be used, 1 for another exception; otherwise
// the command's own result is passed on.
int main(int argc, char* argv[])
{
  if (argc < 2)
  {
    PrintUsage(std::cerr);
    return 2;
  }

  const std::string name = argv[1];
  for (const Command& command : commands)
  {
    if (name == command.name)
    {
      try
      {
        // Index 0 is the program and 1 the command, so options start at 2. They are parsed inside
        // the try block, so a malformed pair is reported like a missing option.
        return command.run(ProgramOptions(argc, argv, 2));
      }
      catch (const UsageError& e)
      {
        // This handler has to stand before the one for std::exception, a base of UsageError, which
        // would otherwise catch it and skip the usage text.
        std::cerr << "velmora-standin-host: " << e.what() << std::endl;
        PrintUsage(std::cerr);
        return 2;
      }
      catch (const std::exception& e)
      {
        std::cerr << "velmora-standin-host: " << e.what() << std::endl;
        return 1;
      }
    }
  }

  std::cerr << "velmora-standin-host: unknown command \"" << name << "\"" << std::endl;
  PrintUsage(std::cerr);
  return 2;
}
