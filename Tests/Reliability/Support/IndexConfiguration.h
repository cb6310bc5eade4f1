// The host configuration that enables the index on one database.
#pragma once

#include <string>

namespace OdbcIndexTests
{
  struct IndexSettings
  {
    unsigned int connections = 1;      // "IndexConnectionsCount"
    unsigned int retries = 0;          // "MaxConnectionRetries": also the host's retries after 42
    unsigned int retryInterval = 1;    // "ConnectionRetryInterval", seconds
  };

  // {"Odbc": {"EnableIndex": true, "IndexConnectionString": ..., ...}} as text.
  std::string MakeIndexConfiguration(const std::string& connectionString, const IndexSettings& settings);

  // Writes a configuration for a child host, readable by this user only (it
  // holds the database password); std::runtime_error on failure.
  void WritePrivateFile(const std::string& path, const std::string& content);
}
