#pragma once

#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // Reads an ODBC connection string as the driver manager does: attributes
  // separated by ";", keys trimmed and compared without case, a value running
  // to the next ";" or written in braces, with "}}" standing for "}".
  // Every function reads the text in one pass, without recursion, however
  // deep its braces: a host thread may have a small stack.
  class OdbcConnectionString
  {
  public:
    struct Attribute
    {
      std::string key;     // trimmed, as written
      std::string value;   // braces removed, "}}" read as "}"
      size_t pieceBegin;   // where the key is written: after the ";" before it
      size_t valueBegin;   // the value as written (braces included) in the text
      size_t valueEnd;
      size_t pieceEnd;     // the ";" that ends the attribute, or the end of the text:
                           // after a closing brace, what precedes it is ignored
      bool isBraceOpen;    // a brace opened the value and none closed it
    };

    // The attributes in the order written; a piece without "=" is none.
    static std::vector<Attribute> Parse(const std::string& connectionString);

    // Whether the attribute holds a secret: its key contains "pwd" or
    // "password", in any letter case.
    static bool IsSecret(const std::string& key);

    // The text with every secret value replaced by asterisks, for logging;
    // so is every piece without "=" that is not blank: no driver reads it as
    // an attribute, and it may be the tail of a password holding ";" written
    // without braces. From the first value that is not closed as expected
    // on, everything is masked: a brace never closed (the value runs to the
    // end of the text), a brace closed by a later value's brace over a
    // secret attribute, or text between a closing brace and the next ";".
    static std::string Mask(const std::string& connectionString);

    // What Scrub() must hide in texts that a driver or the driver manager
    // built: the secret values, the pieces without "=", and from a value not
    // closed as expected on, that value whole (the driver manager names a
    // driver it cannot load with all of it) and every value of a secret key
    // that a driver may read in what follows, braced or not.
    static std::vector<std::string> GetSecrets(const std::string& connectionString);

    // "text" with the secrets replaced by asterisks, the longest first: one
    // of 8 bytes or more wherever it occurs, a shorter one only where it
    // stands alone, not inside a longer word (a password "x" leaves
    // "[unixODBC]" as it is). Drivers echo values between delimiters.
    static std::string Scrub(const std::string& text,
                             const std::vector<std::string>& secrets);
  };
}
