#include "Tests/Fuzz/Properties/ConnectionStringProperties.h"

#include "Framework/Odbc/OdbcConnectionString.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace OdbcIndexTests
{
  using VelmoraDatabases::OdbcConnectionString;

  namespace
  {
    // A key as it is put into the text, as the parser must report it, and whether its value is a
    // secret. Surrounding blanks are removed, but the case is kept.
    struct Key
    {
      const char* written;
      const char* trimmed;
      bool isSecret;
    };

    const Key KEYS[] = {
      {"Driver", "Driver", false},       {"Server", "Server", false},      {"Port", "Port", false},
      {"Database", "Database", false},   {"Uid", "Uid", false},            {" Options\t", "Options", false},
      {"charset", "charset", false},     {"PWD", "PWD", true},             {"Pwd", "Pwd", true},
      {"pwd", "pwd", true},              {"  PWD ", "PWD", true},          {"Password", "Password", true},
      {"PASSWORD", "PASSWORD", true},    {"OldPwd", "OldPwd", true},       {"NewPassword", "NewPassword", true},
    };

    // No "Z" nor "q" outside passwords: every password holds "Zq", so its
    // marker alone tells whether any part of one is left.
    const char* const FRAGMENTS[] = {"A", "B", "7", "-", ".", "=", ";", "{", "}", "}}", " ", "\t", "\xc3\xa9", "x"};
    // What may follow a ";" in a password written without braces: a piece
    // with "=" reads as an attribute of its own for every driver (and is
    // shown), so there is none here.
    const char* const TAIL_FRAGMENTS[] = {"A", "7", "-", "{", "}", "}}", " ", "\t", "x"};
    // The number of letters must match the bound of 23 in MakeValue.
    const char* const LETTERS = "abcdefghijkmnoprstuvwxy";
    // Pieces without "=" that end in ";", so the parser must produce no attribute for them.
    const char* const NOISE[] = {";", "junk;", " ;", ";;"};

    // Takes the size from the array type, so a table can grow without touching its users. It does
    // not work for LETTERS, which is a pointer.
    template <typename T, size_t N>
    constexpr uint32_t CountOf(const T (&)[N])
    {
      return N;
    }

    // A secret has at least six characters, the marker and four letters, and is therefore not
    // empty. A plain value may be. Up to four fragments follow, which bring in braces, separators
    // and blanks.
    std::string MakeValue(FuzzInput& input, bool isSecret)
    {
      std::string value;
      if (isSecret)
      {
        value = "Zq";
        for (int i = 0; i < 4; i++)
        {
          value += LETTERS[input.Below(23)];
        }
      }
      const uint32_t fragments = input.Below(5);
      for (uint32_t i = 0; i < fragments; i++)
      {
        value += FRAGMENTS[input.Below(CountOf(FRAGMENTS))];
      }
      return value;
    }

    // A password holding ";" written without braces, as a generated password
    // pasted in: after each ";" a piece that is no attribute, each holding
    // the marker so that any part of it left in a text is seen.
    std::string MakeUnbracedPassword(FuzzInput& input)
    {
      std::string password;
      const uint32_t pieces = 2 + input.Below(3);
      for (uint32_t piece = 0; piece < pieces; piece++)
      {
        password += (piece == 0 ? "Zq" : ";Zq");
        password += LETTERS[input.Below(23)];
        if (piece == 0 && input.Flag())
        {
          password += "=";   // the value itself may hold "="
        }
        for (uint32_t i = input.Below(4); i > 0; i--)
        {
          password += TAIL_FRAGMENTS[input.Below(CountOf(TAIL_FRAGMENTS))];
        }
      }
      return password;
    }

    // As a value must be written to read back unchanged: in braces, with "}"
    // doubled, when it holds ";" or starts with what the reader skips or
    // takes as a brace; in braces anyway when the input says so.
    std::string WriteValue(const std::string& value, bool braced)
    {
      if (!braced && value.find(';') == std::string::npos &&
          (value.empty() || (value[0] != '{' && value[0] != ' ' && value[0] != '\t')))
      {
        return value;
      }
      // The value "a;}" is written as "{a;}}}": the inner brace is doubled and the last one
      // closes.
      std::string written = "{";
      for (char c : value)
      {
        written += c;
        if (c == '}')
        {
          written += '}';
        }
      }
      return written + "}";
    }

    // The mask consists of stars, so a secret holding a star could be found in the mask itself.
    bool HasStar(const std::string& text)
    {
      return text.find('*') != std::string::npos;
    }

    std::string CheckGenerated(FuzzInput& input)
    {
      std::vector<std::pair<std::string, std::string>> expected;   // trimmed key, value
      std::vector<bool> secret;
      std::vector<std::string> passwords;
      std::string text;

      std::vector<std::string> secrets;   // the passwords and the pieces that are no attribute
      const uint32_t count = 1 + input.Below(6);
      for (uint32_t i = 0; i < count; i++)
      {
        if (input.Below(4) == 0)
        {
          const std::string noise = NOISE[input.Below(CountOf(NOISE))];
          text += noise;
          if (noise == "junk;")
          {
            secrets.push_back("junk");
          }
        }
        const Key& key = KEYS[input.Below(CountOf(KEYS))];
        const std::string value = MakeValue(input, key.isSecret);
        text += key.written;
        text += (input.Flag() ? " =" : "=");
        text += (input.Flag() ? " " : "");
        text += WriteValue(value, input.Flag());
        if (i + 1 < count || input.Flag())
        {
          text += ";";
        }

        expected.emplace_back(key.trimmed, value);
        secret.push_back(key.isSecret);
        if (key.isSecret)
        {
          passwords.push_back(value);
          if (!value.empty())
          {
            secrets.push_back(value);
          }
        }
      }

      const std::vector<OdbcConnectionString::Attribute> parsed = OdbcConnectionString::Parse(text);
      if (parsed.size() != expected.size())
      {
        return "read " + std::to_string(parsed.size()) + " attributes of " + std::to_string(expected.size());
      }
      for (size_t i = 0; i < parsed.size(); i++)
      {
        if (parsed[i].key != expected[i].first || parsed[i].value != expected[i].second)
        {
          return "attribute " + std::to_string(i) + " (" + expected[i].first + ") read back otherwise";
        }
        if (OdbcConnectionString::IsSecret(parsed[i].key) != secret[i])
        {
          return "attribute " + expected[i].first + " is taken for a " + (secret[i] ? "plain value" : "secret");
        }
      }

      const std::string masked = OdbcConnectionString::Mask(text);
      if (masked.find("Zq") != std::string::npos)
      {
        return "the masked text still holds (part of) a password";
      }

      const std::vector<OdbcConnectionString::Attribute> reread = OdbcConnectionString::Parse(masked);
      if (reread.size() != expected.size())
      {
        return "the masked text reads as " + std::to_string(reread.size()) + " attributes of " +
               std::to_string(expected.size());
      }
      for (size_t i = 0; i < reread.size(); i++)
      {
        const std::string want = secret[i] ? "****" : expected[i].second;
        if (reread[i].key != expected[i].first || reread[i].value != want)
        {
          return "masking changed attribute " + std::to_string(i) + " (" + expected[i].first + ")";
        }
      }
      if (OdbcConnectionString::Mask(masked) != masked)
      {
        return "masking a masked text changes it";
      }

      if (OdbcConnectionString::GetSecrets(text) != secrets)
      {
        return "the secrets are not the password values and the pieces without \"=\"";
      }

      // A driver's message may repeat the passwords several times, between
      // the delimiters of an echo of the connection string; a password of 8
      // bytes or more also inside a word.
      const char* const DELIMITERS[] = {" ", "'", "=", ";", "{", "}"};
      std::string message = "connect failed";
      for (uint32_t i = input.Below(6); i > 0 && !passwords.empty(); i--)
      {
        const std::string& password = passwords[input.Below(static_cast<uint32_t>(passwords.size()))];
        const bool glued = (password.size() >= 8 && input.Flag());
        message += (glued ? "x" : DELIMITERS[input.Below(CountOf(DELIMITERS))]) + password + (glued ? "x" : " ");
      }
      const std::string scrubbed = OdbcConnectionString::Scrub(message, passwords);
      for (const std::string& password : passwords)
      {
        if (!password.empty() && scrubbed.find(password) != std::string::npos)
        {
          return "a password survives scrubbing";
        }
      }
      return "";
    }

    // Whether "text" still holds some part of a password: every password
    // begins with the marker, which nothing else holds.
    bool HoldsPassword(const std::string& text)
    {
      return text.find("Zq") != std::string::npos;
    }

    // One attribute as written, "key=value", with at most one of the faults
    // people make: a brace left open (a braced value's closing brace
    // forgotten, or an opening brace before a plain one), a stray "}" inside
    // the value or after it, an "=" inside the value, a piece "=value"
    // without key before the attribute, the ";" after a braced value
    // forgotten (then "separated" is false), or a password holding ";" (and
    // "{", "}", "}}") written without braces.
    std::string WriteMalformed(FuzzInput& input, const Key& key, const std::string& value, bool& separated)
    {
      std::string written = WriteValue(value, input.Flag());
      std::string before;
      separated = true;

      switch (input.Below(8))
      {
        case 5:
          if (key.isSecret)
          {
            written = MakeUnbracedPassword(input);
          }
          break;

        case 0:
          if (written[0] == '{')
          {
            written.pop_back();
          }
          else
          {
            written.insert(0, "{");
          }
          break;

        case 1:
          written.insert(input.Below(static_cast<uint32_t>(written.size()) + 1), "}");
          break;

        case 2:
          written.insert(input.Below(static_cast<uint32_t>(written.size()) + 1), "=");
          break;

        case 3:
          before = "=" + WriteValue(MakeValue(input, false), false) + ";";
          break;

        case 4:
          separated = (written[0] != '{');
          break;

        default:
          break;
      }

      return before + key.written + (input.Flag() ? " =" : "=") + (input.Flag() ? " " : "") + written;
    }

    // Malformed strings, checked against what they were made of rather than
    // against the reader: no part of any password may be left in the masked
    // text, whatever the faults did to the structure around it.
    std::string CheckMalformed(FuzzInput& input)
    {
      std::string text;
      const uint32_t count = 1 + input.Below(6);
      for (uint32_t i = 0; i < count; i++)
      {
        if (input.Below(4) == 0)
        {
          text += NOISE[input.Below(CountOf(NOISE))];
        }
        const Key& key = KEYS[input.Below(CountOf(KEYS))];
        bool separated = true;
        text += WriteMalformed(input, key, MakeValue(input, key.isSecret), separated);
        if (separated && (i + 1 < count || input.Flag()))
        {
          text += ";";
        }
      }

      if (HoldsPassword(OdbcConnectionString::Mask(text)))
      {
        return "the masked form of a malformed text still holds (part of) a password";
      }
      return "";
    }

    // The driver name's closing brace forgotten, in a text that holds no other
    // "}": the driver manager reads the rest of the text as the driver's name
    // and says so ("Can't open lib '<the rest>' : file not found").
    std::string CheckForgottenDriverBrace(FuzzInput& input)
    {
      std::string text = "Driver={SQLite3";
      const uint32_t count = 1 + input.Below(5);
      for (uint32_t i = 0; i < count; i++)
      {
        const Key& key = KEYS[input.Below(CountOf(KEYS))];
        std::string value = MakeValue(input, key.isSecret);
        value.erase(std::remove_if(value.begin(), value.end(),
                                   [](char c) { return c == '}' || c == ';'; }), value.end());
        if (value.empty() || value[0] == '{' || value[0] == ' ' || value[0] == '\t')
        {
          value.insert(0, "x");
        }
        text += ";" + std::string(key.written) + "=" + value;
      }
      if (input.Flag())
      {
        text += ";";
      }

      if (HoldsPassword(OdbcConnectionString::Mask(text)))
      {
        return "the masked form of a text with the driver's brace left open still holds a password";
      }

      const std::string echo = "[unixODBC][Driver Manager]Can't open lib '" + text.substr(8) + "' : file not found";
      if (HoldsPassword(OdbcConnectionString::Scrub(echo, OdbcConnectionString::GetSecrets(text))))
      {
        return "the driver manager's echo of a driver's brace left open keeps a password after scrubbing";
      }
      return "";
    }

    std::string CheckRaw(const std::string& text)
    {
      const std::vector<OdbcConnectionString::Attribute> parsed = OdbcConnectionString::Parse(text);

      // The spans of the secret values as written, which masking replaces.
      std::vector<std::pair<size_t, size_t>> spans;
      size_t previousEnd = 0;
      for (const OdbcConnectionString::Attribute& attribute : parsed)
      {
        if (attribute.valueBegin > attribute.valueEnd || attribute.valueEnd > text.size() ||
            attribute.valueBegin < previousEnd)
        {
          return "an attribute's value lies outside the text or before the previous one";
        }
        previousEnd = attribute.valueEnd;
        if (OdbcConnectionString::IsSecret(attribute.key))
        {
          spans.emplace_back(attribute.valueBegin, attribute.valueEnd);
        }
      }

      // Whether `part` occurs somewhere outside every secret span.
      auto occursOutside = [&](const std::string& part)
      {
        for (size_t found = text.find(part); found != std::string::npos; found = text.find(part, found + 1))
        {
          bool inside = false;
          for (const auto& span : spans)
          {
            if (found < span.second && found + part.size() > span.first)
            {
              inside = true;
            }
          }
          if (!inside)
          {
            return true;
          }
        }
        return false;
      };

      const std::string masked = OdbcConnectionString::Mask(text);
      for (const OdbcConnectionString::Attribute& attribute : parsed)
      {
        if (!OdbcConnectionString::IsSecret(attribute.key))
        {
          continue;
        }
        const std::string written = text.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
        for (const std::string& form : {attribute.value, written})
        {
          if (form.size() >= 3 && !HasStar(form) && !occursOutside(form) && masked.find(form) != std::string::npos)
          {
            return "the masked text still holds a password";
          }
        }
      }

      // A secret may stay only where it is short and inside a longer word.
      auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
      std::vector<std::string> secrets = OdbcConnectionString::GetSecrets(text);
      const std::string scrubbed = OdbcConnectionString::Scrub(text, secrets);
      for (const std::string& secret : secrets)
      {
        if (HasStar(secret))
        {
          continue;
        }
        for (size_t found = scrubbed.find(secret); found != std::string::npos; found = scrubbed.find(secret, found + 1))
        {
          const bool insideWord =
            (found > 0 && isWordByte(scrubbed[found - 1]) && isWordByte(secret.front())) ||
            (found + secret.size() < scrubbed.size() && isWordByte(scrubbed[found + secret.size()]) &&
             isWordByte(secret.back()));
          if (secret.size() >= 8 || !insideWord)
          {
            return "a secret survives scrubbing";
          }
        }
      }
      return "";
    }
  }


  std::string CheckConnectionString(FuzzInput& input)
  {
    switch (input.Byte() % 6)
    {
      case 0:
        return CheckRaw(input.Rest());
      case 1:
      case 2:
        return CheckMalformed(input);
      case 3:
        return CheckForgottenDriverBrace(input);
      default:
        return CheckGenerated(input);
    }
  }
}
