// reliability-child: what the fault tests run in a process of their own, so
// that they can kill it at any moment.
//
//   reliability-child ingest --plugin PATH --configuration FILE --journal FILE
//                            --tag TEXT --workers N --seconds S
//       A stand-in host that loads the plug-in and stores, and now and then
//       deletes, instances from N threads (IngestWorkload), for at most S
//       seconds. Each unit is written to the journal before it starts
//       ("s"/"d" worker number) and after it ends ("S"/"D" when committed,
//       "F"/"X" worker number code when it failed), one line per write, so a
//       SIGKILL leaves a journal that tells what was committed.
//
//   reliability-child lock-sqlite --database PATH --seconds S
//       Opens the SQLite file through the ODBC driver, takes its exclusive
//       lock, prints "locked", holds it for S seconds, then rolls back.
//
// Exits with 0 when it ran to its end, 2 on a usage error, 1 otherwise.

#include "Tests/Host/Program/ProgramOptions.h"
#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/IngestWorkload.h"
#include "Tests/Reliability/Support/UnitOfWork.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
  using namespace OdbcIndexTests;

  // Every number of the child's command line is required.
  unsigned int GetNumber(const ProgramOptions& options, const std::string& name)
  {
    options.GetRequired(name);
    return static_cast<unsigned int>(options.GetNumber(name, 0, 0, std::numeric_limits<unsigned int>::max()));
  }

  // One line per write(2), appended: a line is in the file, whole, as soon
  // as the call returns, whatever happens to the process next.
  class Journal
  {
  public:
    explicit Journal(const std::string& path) :
      fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600))
    {
      if (fd_ < 0)
      {
        throw std::runtime_error("cannot open the journal " + path);
      }
    }

    ~Journal()
    {
      close(fd_);
    }

    void Write(const std::string& line)
    {
      const std::string text = line + "\n";
      std::lock_guard<std::mutex> lock(mutex_);
      if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      {
        std::abort();   // a journal with a hole would mislead the test
      }
    }

  private:
    int fd_;
    std::mutex mutex_;
  };

  int Ingest(const ProgramOptions& options)
  {
    const std::string tag = options.GetRequired("tag");
    const unsigned int workers = GetNumber(options, "workers");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(GetNumber(options, "seconds"));

    StandInHost host(options.GetRequired("plugin"), false);
    host.SetConfiguration(ReadTextFile(options.GetRequired("configuration")));
    if (host.Initialize() != 0 || !host.HasDatabaseV3())
    {
      std::cout << "initialisation failed" << std::endl << host.GetAllLogText();
      return 1;
    }
    StandInDatabaseV3& database = host.GetDatabaseV3();
    const int32_t opened = database.Open();
    if (opened != 0)
    {
      std::cout << "open failed with " << opened << std::endl << host.GetAllLogText();
      return 1;
    }

    Journal journal(options.GetRequired("journal"));
    std::atomic<uint64_t> committed(0);
    std::atomic<uint64_t> failed(0);

    std::vector<std::thread> threads;
    for (unsigned int w = 0; w < workers; w++)
    {
      threads.emplace_back([&, w]
      {
        std::mt19937 random(w);
        std::vector<int64_t> stored;
        const std::string worker = std::to_string(w);

        for (int64_t n = 0; std::chrono::steady_clock::now() < deadline; n++)
        {
          const InstancePath path = MakeInstancePath(tag, w, n);
          journal.Write("s " + worker + " " + std::to_string(n));
          const UnitResult store = RunUnitOfWork(database, VelmoraPluginDatabaseTransactionType_ReadWrite,
                                                 [&](StandInTransactionV3& t) { return StoreInstance(t, path); },
                                                 100, random);
          if (store.code == 0)
          {
            journal.Write("S " + worker + " " + std::to_string(n));
            stored.push_back(n);
            committed++;
          }
          else
          {
            journal.Write("F " + worker + " " + std::to_string(n) + " " + std::to_string(store.code));
            failed++;
          }

          if (n % 5 == 4 && !stored.empty())
          {
            std::uniform_int_distribution<size_t> pick(0, stored.size() - 1);
            const size_t chosen = pick(random);
            const int64_t victim = stored[chosen];
            stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(chosen));

            const InstancePath target = MakeInstancePath(tag, w, victim);
            journal.Write("d " + worker + " " + std::to_string(victim));
            const UnitResult removal = RunUnitOfWork(database, VelmoraPluginDatabaseTransactionType_ReadWrite,
                                                     [&](StandInTransactionV3& t) { return DeleteInstance(t, target); },
                                                     100, random);
            journal.Write((removal.code == 0 ? "D " : "X ") + worker + " " + std::to_string(victim) +
                          (removal.code == 0 ? "" : " " + std::to_string(removal.code)));
          }
        }
      });
    }
    for (std::thread& thread : threads)
    {
      thread.join();
    }

    std::cout << "committed " << committed << ", failed " << failed << std::endl;
    const int32_t closed = database.Close();
    database.DestructDatabase();
    host.Finalize();
    return closed == 0 ? 0 : 1;
  }

  // Runs one statement; false with the driver's message on failure.
  bool Execute(SQLHDBC connection, const std::string& sql, std::string& error)
  {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
    const SQLRETURN code = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(code) && code != SQL_NO_DATA)
    {
      SQLCHAR state[6] = {0};
      SQLCHAR text[512] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, state, &native, text, sizeof(text), &length);
      error = sql + ": " + reinterpret_cast<char*>(text);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return SQL_SUCCEEDED(code) || code == SQL_NO_DATA;
  }

  int LockSQLite(const ProgramOptions& options)
  {
    const std::string connectionString = "Driver={SQLite3};Database=" + options.GetRequired("database") + ";";
    const unsigned int seconds = GetNumber(options, "seconds");

    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);

    int result = 1;
    std::string error;
    if (!SQL_SUCCEEDED(SQLDriverConnect(connection, nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
    {
      std::cout << "cannot open the database" << std::endl;
    }
    else
    {
      // A write of its own makes sure the lock is taken, not only asked for.
      if (Execute(connection, "BEGIN EXCLUSIVE TRANSACTION", error) &&
          Execute(connection, "UPDATE GlobalProperties SET value = value WHERE property = 1", error))
      {
        std::cout << "locked" << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        result = Execute(connection, "ROLLBACK", error) ? 0 : 1;
        std::cout << "released" << std::endl;
      }
      if (!error.empty())
      {
        std::cout << error << std::endl;
      }
      SQLDisconnect(connection);
    }

    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return result;
  }
}


int main(int argc, char* argv[])
{
  try
  {
    if (argc < 2)
    {
      throw UsageError("no command");
    }
    const std::string command = argv[1];
    const ProgramOptions options(argc, argv, 2);
    if (command == "ingest")
    {
      return Ingest(options);
    }
    if (command == "lock-sqlite")
    {
      return LockSQLite(options);
    }
    throw UsageError("unknown command \"" + command + "\"");
  }
  catch (const UsageError& e)
  {
    std::cerr << "reliability-child: " << e.what() << std::endl
              << "usage: reliability-child ingest|lock-sqlite --option value ..." << std::endl;
    return 2;
  }
  catch (const std::exception& e)
  {
    std::cerr << "reliability-child: " << e.what() << std::endl;
    return 1;
  }
}
