/*
 * Builds the JSON text that switches the index on for one connection string, and writes such text
 * to a file for another process to read.
 */
#include "Tests/Reliability/Support/IndexConfiguration.h"

#include <json/value.h>
#include <json/writer.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace OdbcIndexTests
{
  std::string MakeIndexConfiguration(const std::string& connectionString, const IndexSettings& settings)
  {
    Json::Value section(Json::objectValue);
    section["EnableIndex"] = true;
    section["IndexConnectionString"] = connectionString;
    section["IndexConnectionsCount"] = settings.connections;
    section["MaxConnectionRetries"] = settings.retries;
    section["ConnectionRetryInterval"] = settings.retryInterval;

    Json::Value configuration(Json::objectValue);
    configuration["Odbc"] = section;
    return Json::FastWriter().write(configuration);
  }


  void WritePrivateFile(const std::string& path, const std::string& content)
  {
    // The mode goes to open itself, so a newly created file starts out private instead of being
    // restricted afterwards.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
    {
      throw std::runtime_error("cannot create " + path);
    }
    // A short write counts as a failure too. The result is kept until the descriptor is closed, so
    // the exception does not leak it.
    const bool written = (write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
    close(fd);
    if (!written)
    {
      throw std::runtime_error("cannot write " + path);
    }
  }
}
