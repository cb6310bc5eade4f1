// A PostgreSQL and a MariaDB server of this test alone, started with the
// project's scripts/test-servers.sh in a fresh folder, so that stopping or
// killing one disturbs no other test. While the object lives,
// ODBC_INDEX_TEST_POSTGRESQL and ODBC_INDEX_TEST_MARIADB point at these
// servers: ScratchDatabase makes its databases there.
//
// The servers are stopped and their folder removed by the destructor, and by a
// watchdog process when this process dies without running it (a test killed
// at its time-out). One thread drives the object.
#pragma once

#include "Tests/Support/TestDatabases.h"

#include <string>
#include <sys/types.h>

namespace OdbcIndexTests
{
  class PrivateServers
  {
  public:
    PrivateServers();

    PrivateServers(const PrivateServers&) = delete;
    PrivateServers& operator=(const PrivateServers&) = delete;

    ~PrivateServers();

    // "" when servers can be started here, else why not (no script, not root,
    // no server installed).
    std::string GetUnavailability() const;

    // Starts both servers; false when they do not start (GetLog() tells why).
    bool Start();

    // One verb of the script on these servers: "pg-stop", "pg-start",
    // "mariadb-kill", "mariadb-start". Waits until it is done.
    bool Run(const std::string& verb);

    // The login's password, to check that it never leaks.
    std::string GetPassword() const
    {
      return password_;
    }

    // What the script printed.
    std::string GetLog() const;

  private:
    void StartWatchdog();

    std::string script_;
    std::string folder_;
    std::string password_;
    std::string savedPostgreSQL_;
    std::string savedMariaDB_;
    bool started_;
    pid_t watchdog_;
  };
}

// Skips the test when private servers cannot be started here (fails it when
// databases are required), then starts them.
#define ODBC_INDEX_START_PRIVATE_SERVERS(servers)                            \
  do                                                                         \
  {                                                                          \
    const std::string odbcIndexWhy_ = (servers).GetUnavailability();         \
    if (!odbcIndexWhy_.empty())                                              \
    {                                                                        \
      if (::OdbcIndexTests::AreDatabasesRequired())                          \
      {                                                                      \
        FAIL() << odbcIndexWhy_;                                             \
      }                                                                      \
      GTEST_SKIP() << odbcIndexWhy_;                                         \
    }                                                                        \
    ASSERT_TRUE((servers).Start()) << (servers).GetLog();                    \
  } while (0)
