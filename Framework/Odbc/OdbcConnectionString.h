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
      size_t pieceEnd;     // the ";" that ends the attribute, or the end of the text:
                           // after a closing brace, what precedes it is ignored
      bool isBraceOpen;    // a brace opened the value and none closed it
    };

    static std::vector<Attribute> Parse(const std::string& connectionString);

    // Whether the attribute holds a secret: its key contains "pwd" or
    // "password", in any letter case.
    static bool IsSecret(const std::string& key);

    // The text with every secret value replaced by asterisks, for logging.
    // From the first value that is not closed as expected on, everything is
    // masked: a brace never closed (the value runs to the end of the text),
    // a brace closed by a later value's brace over a secret attribute, or
    // text between a closing brace and the next ";".
    static std::string Mask(const std::string& connectionString);

    // The secret values, and a value that took in what followed it whole
    // (the driver manager names a driver it cannot load with all of it), to
    // scrub them from texts that a driver or the driver manager built.
    static std::vector<std::string> GetSecrets(const std::string& connectionString);

    // "text" with every occurrence of a secret value replaced by asterisks,
    // the longest secrets first.
    static std::string Scrub(const std::string& text,
                             const std::vector<std::string>& secrets);
  };
}
