/*
 * Runs a private pair of database servers through a shell script and points this process's
 * environment at them. Start makes the folder, spawns the watchdog, runs the script, saves the two
 * connection variables and replaces them with the values the script wrote to env.sh. The
 * destructor undoes this: it stops the servers, removes the folder, ends the watchdog and puts the
 * saved variables back. folder_ and started_ record how far Start came, and the destructor goes by
 * them. The environment belongs to the whole process, so other code that reads these variables
 * meanwhile sees the private servers too.
 */
#include "Tests/Support/PrivateServers.h"

#include "Tests/Support/PasswordGuard.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace OdbcIndexTests
{
  namespace
  {
    const char* const POSTGRESQL = "ODBC_INDEX_TEST_POSTGRESQL";
    const char* const MARIADB = "ODBC_INDEX_TEST_MARIADB";

    std::string GetEnvironment(const char* name)
    {
      const char* value = std::getenv(name);
      return value == nullptr ? std::string() : std::string(value);
    }

    void SetEnvironment(const char* name, const std::string& value)
    {
      // GetEnvironment answers "" for an unset variable, so putting a saved "" back has to unset
      // it.
      if (value.empty())
      {
        unsetenv(name);
      }
      else
      {
        setenv(name, value.c_str(), 1);
      }
    }

    // The value of "export NAME='value'" in env.sh.
    std::string ReadExport(const std::string& file, const std::string& name)
    {
      std::ifstream env(file);
      const std::string prefix = "export " + name + "='";
      std::string line;
      while (std::getline(env, line))
      {
        // The length check keeps the opening quote of the prefix from passing as the closing one.
        // With the prefix "export A='" (10 characters), the line "export A='b'" (12) yields
        // substr(10, 1), which is "b".
        if (line.compare(0, prefix.size(), prefix) == 0 && line.size() > prefix.size() && line.back() == '\'')
        {
          return line.substr(prefix.size(), line.size() - prefix.size() - 1);
        }
      }
      return "";
    }
  }


  PrivateServers::PrivateServers() :
    started_(false),
    watchdog_(-1)
  {
    const std::string control = GetEnvironment("ODBC_INDEX_TEST_SERVER_CONTROL");
    script_ = control.empty() ? ODBC_INDEX_SERVER_SCRIPT : control;
  }


  PrivateServers::~PrivateServers()
  {
    // Empty when Start was not called or could not make its folder; then there is nothing to stop
    // or remove.
    if (!folder_.empty())
    {
      if (started_)
      {
        Run("stop");
      }
      const std::string command = "rm -rf '" + folder_ + "'";
      if (std::system(command.c_str()) != 0)
      {
        ADD_FAILURE() << "cannot remove " << folder_;
      }
    }

    // Ended only after the clean-up above, so that the watchdog still takes over if this process
    // is killed during it. waitpid reaps the child, which would otherwise stay a zombie.
    if (watchdog_ > 0)
    {
      kill(watchdog_, SIGKILL);
      waitpid(watchdog_, nullptr, 0);
    }

    if (started_)
    {
      SetEnvironment(POSTGRESQL, savedPostgreSQL_);
      SetEnvironment(MARIADB, savedMariaDB_);
    }
  }


  std::string PrivateServers::GetUnavailability() const
  {
    // Being readable is enough, as the script is passed to bash and not executed itself.
    if (access(script_.c_str(), R_OK) != 0)
    {
      return "no server-control script at " + script_;
    }
    if (geteuid() != 0)
    {
      return "starting private test servers needs root";
    }
    if (access("/usr/lib/postgresql/15/bin/pg_ctl", X_OK) != 0 || access("/usr/sbin/mariadbd", X_OK) != 0)
    {
      return "PostgreSQL 15 or MariaDB is not installed";
    }
    return "";
  }


  bool PrivateServers::Start()
  {
    // Under /tmp, not TMPDIR: the servers run as their own users, and the test
    // command's TMPDIR is out of their reach.
    char pattern[] = "/tmp/odbc-index-reliability-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
      return false;
    }
    folder_ = pattern;
    // Spawned before the servers, so that a process killed during their start is covered as well.
    StartWatchdog();

    // The passwords of the test command's servers stay known once the
    // environment points elsewhere.
    GetKnownPasswords();

    if (!Run("start"))
    {
      return false;
    }
    // From here on the destructor stops the servers and restores the variables, even when the last
    // check below makes Start return false.
    started_ = true;

    savedPostgreSQL_ = GetEnvironment(POSTGRESQL);
    savedMariaDB_ = GetEnvironment(MARIADB);
    const std::string env = folder_ + "/env.sh";
    SetEnvironment(POSTGRESQL, ReadExport(env, POSTGRESQL));
    SetEnvironment(MARIADB, ReadExport(env, MARIADB));

    password_ = GetServerPassword(DatabaseKind::PostgreSQL);
    RememberPassword(password_);
    return !password_.empty() && !GetServerConnectionString(DatabaseKind::MariaDB).empty();
  }


  bool PrivateServers::Run(const std::string& verb)
  {
    // Output is appended, so GetLog() shows the verbs run so far in order. The folder must exist
    // already, since the shell opens the log before bash starts.
    const std::string command = "bash '" + script_ + "' " + verb + " '" + folder_ + "' >>'" + folder_ +
                                "/control.log' 2>&1";
    return std::system(command.c_str()) == 0;
  }


  std::string PrivateServers::GetLog() const
  {
    std::ifstream file(folder_ + "/control.log");
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }


  void PrivateServers::StartWatchdog()
  {
    // In a session of its own, so that a signal to this process group does
    // not end it with us.
    const std::string watch =
      "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; bash \"$2\" stop \"$3\"; rm -rf \"$3\"";
    const std::string parent = std::to_string(getpid());
    // "watchdog" fills $0; the process id, the script and the folder become $1, $2 and $3. The
    // strings behind these pointers must live until posix_spawn returns.
    const char* argv[] = {"bash", "-c", watch.c_str(), "watchdog", parent.c_str(), script_.c_str(),
                          folder_.c_str(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // With its own standard streams the watchdog does not hold the test's output pipe open, which
    // would keep a reader of that pipe waiting for its end.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/bash", &files, &attributes, const_cast<char**>(argv), environ) == 0)
    {
      watchdog_ = pid;
    }

    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
}
