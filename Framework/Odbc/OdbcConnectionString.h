#pragma once

#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // Reads an ODBC connection string as the driver manager does: attributes
  // separated by ";", keys trimmed and compared without case, a value running
  // to the next ";" or written in braces, with "}}" standing for "}".
  class OdbcConnectionString
  {
  public:
    struct Attribute
    {
      std::string key;     // trimmed, as written
      std::string value;   // braces removed, "}}" read as "}"
      size_t valueBegin;   // the value as written (braces included) in the text
      size_t valueEnd;
    };

    static std::vector<Attribute> Parse(const std::string& connectionString);

    // Whether the attribute holds a secret: its key contains "pwd" or
    // "password", in any letter case.
    static bool IsSecret(const std::string& key);

    // The text with every secret value replaced by asterisks, for logging.
    static std::string Mask(const std::string& connectionString);

    // The secret values, to scrub them from texts that a driver built.
    static std::vector<std::string> GetSecrets(const std::string& connectionString);

    // "text" with every occurrence of a secret value replaced by asterisks.
    static std::string Scrub(const std::string& text,
                             const std::vector<std::string>& secrets);
  };
}
