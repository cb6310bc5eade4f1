#include "Framework/Odbc/OdbcConnectionString.h"

#include "VelmoraFramework/Sources/Toolbox.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace VelmoraDatabases
{
  static const char* const MASK = "****";

  // Shorter secrets are scrubbed only where they stand alone: "x" or "ODBC"
  // would otherwise be found inside the words of any message.
  static const size_t SCRUBBED_ANYWHERE = 8;


  std::vector<OdbcConnectionString::Attribute> OdbcConnectionString::Parse(const std::string& text)
  {
    std::vector<Attribute> result;

    size_t position = 0;
    while (position < text.size())
    {
      // Only up to the piece's ";": looking further for "=" would read the
      // rest of the text again for each piece without one.
      size_t semicolon = text.find(';', position);
      if (semicolon == std::string::npos)
      {
        semicolon = text.size();
      }

      const size_t equal = std::find(text.begin() + position, text.begin() + semicolon, '=') - text.begin();
      if (equal == semicolon)
      {
        position = semicolon + 1;   // a piece without "=" is no attribute
        continue;
      }

      Attribute attribute;
      attribute.key = Velmora::Toolbox::StripSpaces(text.substr(position, equal - position));
      attribute.pieceBegin = position;

      size_t begin = equal + 1;
      while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t'))
      {
        begin++;
      }

      size_t end;
      if (begin < text.size() && text[begin] == '{')
      {
        // Up to the first "}" that is not doubled; unterminated: up to the end.
        end = text.size();
        attribute.isBraceOpen = true;
        for (size_t i = begin + 1; i < text.size(); i++)
        {
          if (text[i] == '}')
          {
            if (i + 1 < text.size() && text[i + 1] == '}')
            {
              attribute.value += '}';
              i++;
            }
            else
            {
              end = i + 1;
              attribute.isBraceOpen = false;
              break;
            }
          }
          else
          {
            attribute.value += text[i];
          }
        }

        attribute.valueBegin = begin;
        attribute.valueEnd = end;

        const size_t next = text.find(';', end);
        attribute.pieceEnd = (next == std::string::npos ? text.size() : next);
        position = attribute.pieceEnd + 1;
      }
      else
      {
        end = semicolon;
        attribute.value = text.substr(begin, end - begin);
        attribute.valueBegin = begin;
        attribute.valueEnd = end;
        attribute.pieceEnd = end;
        attribute.isBraceOpen = false;
        position = end + 1;
      }

      result.push_back(std::move(attribute));
    }

    return result;
  }


  bool OdbcConnectionString::IsSecret(const std::string& key)
  {
    std::string lower;
    Velmora::Toolbox::ToLowerCase(lower, key);
    return (lower.find("pwd") != std::string::npos ||
            lower.find("password") != std::string::npos);
  }


  namespace
  {
    typedef OdbcConnectionString::Attribute Attribute;

    bool IsBlank(const std::string& text, size_t begin, size_t end)
    {
      for (size_t i = begin; i < end; i++)
      {
        if (!isspace(static_cast<unsigned char>(text[i])))
        {
          return false;
        }
      }
      return true;
    }

    bool IsWordByte(char c)
    {
      return isalnum(static_cast<unsigned char>(c)) != 0;
    }

    // Whether a key in "value" (read as a connection string, at any depth of
    // braces) may be a secret one: some piece between ";" holds "pwd" or
    // "password" before its last "=". A key lies before an "=" of its piece,
    // so this finds every one that reading the value again would, and more.
    bool MayHoldSecretKey(const std::string& value)
    {
      static const std::string PWD = "pwd";
      static const std::string PASSWORD = "password";

      std::string lower;
      Velmora::Toolbox::ToLowerCase(lower, value);

      size_t begin = 0;
      while (begin <= lower.size())
      {
        size_t end = lower.find(';', begin);
        if (end == std::string::npos)
        {
          end = lower.size();
        }

        const std::string::const_iterator first = lower.begin() + begin;
        const std::string::const_reverse_iterator lastEqual =
          std::find(lower.rbegin() + (lower.size() - end), lower.rbegin() + (lower.size() - begin), '=');
        const std::string::const_iterator keysEnd = lastEqual.base();   // just after the last "="
        if (keysEnd != first &&
            (std::search(first, keysEnd, PWD.begin(), PWD.end()) != keysEnd ||
             std::search(first, keysEnd, PASSWORD.begin(), PASSWORD.end()) != keysEnd))
        {
          return true;
        }

        begin = end + 1;
      }
      return false;
    }

    // A value that took in what follows it: its brace is never closed, or
    // it was closed by a later attribute's brace over a secret attribute.
    bool HasTakenIn(const Attribute& attribute)
    {
      return (attribute.isBraceOpen ||
              (!OdbcConnectionString::IsSecret(attribute.key) &&
               attribute.value.find(';') != std::string::npos &&
               MayHoldSecretKey(attribute.value)));
    }

    // From such a value on, or from text after a closing brace, the rest of
    // the text cannot be trusted to read as it was meant: nothing of it is
    // shown.
    bool IsMalformedFrom(const std::string& text, const Attribute& attribute)
    {
      return (HasTakenIn(attribute) ||
              !IsBlank(text, attribute.valueEnd, attribute.pieceEnd));
    }

    void AddSecret(std::vector<std::string>& target, const std::string& secret)
    {
      if (!secret.empty())
      {
        target.push_back(secret);
      }
    }

    // Calls found(begin, end) for the text of each piece without "=" that is
    // not blank, between "begin" and "end" (only such pieces lie between two
    // attributes, or after the last one).
    template <typename Found>
    void ForEachPieceWithoutEqual(const std::string& text, size_t begin, size_t end, Found found)
    {
      while (begin < end)
      {
        size_t next = text.find(';', begin);
        if (next == std::string::npos || next > end)
        {
          next = end;
        }

        size_t first = begin;
        while (first < next && isspace(static_cast<unsigned char>(text[first])))
        {
          first++;
        }
        size_t last = next;
        while (last > first && isspace(static_cast<unsigned char>(text[last - 1])))
        {
          last--;
        }
        if (first < last)
        {
          found(first, last);
        }

        begin = next + 1;
      }
    }

    // The values of secret keys that a driver may read in text that does not
    // read as it was meant, from "begin" on: every key begins after ";", "{"
    // or "}" and ends at the first "=" after it; its value runs to the next
    // ";", or, from a "{", to the first "}" that is not doubled (with what
    // follows that "}" up to the next ";"). Also the pieces between ";" that
    // hold no "=". A reading that ends where the previous one of its kind
    // ended is a part of it, and is not taken again: one pass, linear.
    void AddSecretsDriversMayRead(std::vector<std::string>& target, const std::string& text, size_t begin)
    {
      size_t keyBegin = begin;
      bool isKeyOpen = true;
      size_t plainEnd = 0;      // end of the last reading to a ";"
      size_t bracedEnd = 0;     // end of the last reading in braces
      size_t pieceBegin = std::string::npos;   // the first piece is the value itself
      bool pieceHasEqual = false;

      for (size_t i = begin; i <= text.size(); i++)
      {
        const char c = (i < text.size() ? text[i] : ';');

        if (c == ';')
        {
          if (pieceBegin != std::string::npos && !pieceHasEqual && !IsBlank(text, pieceBegin, i))
          {
            AddSecret(target, Velmora::Toolbox::StripSpaces(text.substr(pieceBegin, i - pieceBegin)));
          }
          pieceBegin = i + 1;
          pieceHasEqual = false;
        }
        else if (c == '=')
        {
          pieceHasEqual = true;
        }

        if (c == ';' || c == '{' || c == '}')
        {
          keyBegin = i + 1;
          isKeyOpen = true;
          continue;
        }

        if (c != '=' || !isKeyOpen)
        {
          continue;
        }

        isKeyOpen = false;
        if (!OdbcConnectionString::IsSecret(text.substr(keyBegin, i - keyBegin)))
        {
          continue;
        }

        size_t value = i + 1;
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t'))
        {
          value++;
        }

        if (value >= plainEnd)
        {
          size_t end = text.find(';', value);
          plainEnd = (end == std::string::npos ? text.size() : end);
          AddSecret(target, text.substr(value, plainEnd - value));
        }

        if (value < text.size() && text[value] == '{' && value >= bracedEnd)
        {
          std::string read;
          size_t close = value + 1;
          for (; close < text.size(); close++)
          {
            if (text[close] == '}')
            {
              if (close + 1 < text.size() && text[close + 1] == '}')
              {
                close++;
              }
              else
              {
                break;
              }
            }
            read += text[close];
          }
          bracedEnd = close;
          AddSecret(target, read);

          if (close < text.size())
          {
            size_t end = text.find(';', close);
            end = (end == std::string::npos ? text.size() : end);
            AddSecret(target, Velmora::Toolbox::StripSpaces(text.substr(close + 1, end - close - 1)));
          }
        }
      }
    }
  }


  std::string OdbcConnectionString::Mask(const std::string& connectionString)
  {
    std::string result;
    size_t copied = 0;
    size_t gapBegin = 0;

    const auto maskPiece = [&](size_t begin, size_t end)
    {
      result.append(connectionString, copied, begin - copied);
      result += MASK;
      copied = end;
    };

    for (const Attribute& attribute : Parse(connectionString))
    {
      ForEachPieceWithoutEqual(connectionString, gapBegin, attribute.pieceBegin, maskPiece);

      if (IsMalformedFrom(connectionString, attribute))
      {
        maskPiece(attribute.valueBegin, connectionString.size());
        return result;
      }

      if (IsSecret(attribute.key))
      {
        maskPiece(attribute.valueBegin, attribute.pieceEnd);
      }
      gapBegin = attribute.pieceEnd + 1;
    }

    ForEachPieceWithoutEqual(connectionString, gapBegin, connectionString.size(), maskPiece);
    result.append(connectionString, copied, std::string::npos);
    return result;
  }


  std::vector<std::string> OdbcConnectionString::GetSecrets(const std::string& connectionString)
  {
    std::vector<std::string> result;
    size_t gapBegin = 0;

    const auto addPiece = [&](size_t begin, size_t end)
    {
      result.push_back(connectionString.substr(begin, end - begin));
    };

    for (const Attribute& attribute : Parse(connectionString))
    {
      ForEachPieceWithoutEqual(connectionString, gapBegin, attribute.pieceBegin, addPiece);

      if (IsSecret(attribute.key))
      {
        AddSecret(result, attribute.value);
      }

      if (IsMalformedFrom(connectionString, attribute))
      {
        if (HasTakenIn(attribute))
        {
          AddSecret(result, attribute.value);
        }
        if (IsSecret(attribute.key))
        {
          // Perhaps read as part of the password.
          AddSecret(result, Velmora::Toolbox::StripSpaces(
                      connectionString.substr(attribute.valueEnd, attribute.pieceEnd - attribute.valueEnd)));
        }
        AddSecretsDriversMayRead(result, connectionString, attribute.valueBegin);
        return result;
      }

      gapBegin = attribute.pieceEnd + 1;
    }

    ForEachPieceWithoutEqual(connectionString, gapBegin, connectionString.size(), addPiece);
    return result;
  }


  std::string OdbcConnectionString::Scrub(const std::string& text,
                                          const std::vector<std::string>& secrets)
  {
    // The longest first: a secret inside a longer one (a password inside a
    // value that took it in) would otherwise leave the rest of the longer.
    std::vector<std::string> sorted(secrets);
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b)
    {
      return a.size() > b.size();
    });

    std::string result = text;
    for (const std::string& secret : sorted)
    {
      if (secret.empty())
      {
        continue;
      }

      std::string scrubbed;
      size_t copied = 0;
      for (size_t found = result.find(secret); found != std::string::npos; found = result.find(secret, found + 1))
      {
        const size_t end = found + secret.size();
        const bool isInsideWord =
          ((found > 0 && IsWordByte(result[found - 1]) && IsWordByte(result[found])) ||
           (end < result.size() && IsWordByte(result[end]) && IsWordByte(result[end - 1])));

        if (found >= copied &&
            (secret.size() >= SCRUBBED_ANYWHERE || !isInsideWord))
        {
          scrubbed.append(result, copied, found - copied);
          scrubbed += MASK;
          copied = end;
        }
      }

      if (copied > 0)
      {
        scrubbed.append(result, copied, std::string::npos);
        result.swap(scrubbed);
      }
    }
    return result;
  }
}
