#include "Framework/Odbc/OdbcConnectionString.h"

#include "VelmoraFramework/Sources/Toolbox.h"

#include <algorithm>
#include <cstring>

namespace VelmoraDatabases
{
  static const char* const MASK = "****";


  std::vector<OdbcConnectionString::Attribute> OdbcConnectionString::Parse(const std::string& text)
  {
    std::vector<Attribute> result;

    size_t position = 0;
    while (position < text.size())
    {
      const size_t equal = text.find('=', position);
      const size_t semicolon = text.find(';', position);

      if (equal == std::string::npos ||
          (semicolon != std::string::npos && semicolon < equal))
      {
        // A piece without "=" is no attribute.
        if (semicolon == std::string::npos)
        {
          break;
        }
        position = semicolon + 1;
        continue;
      }

      Attribute attribute;
      attribute.key = Velmora::Toolbox::StripSpaces(text.substr(position, equal - position));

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
        position = (next == std::string::npos ? text.size() : next + 1);
      }
      else
      {
        end = text.find(';', begin);
        if (end == std::string::npos)
        {
          end = text.size();
        }

        attribute.value = text.substr(begin, end - begin);
        attribute.valueBegin = begin;
        attribute.valueEnd = end;
        attribute.pieceEnd = end;
        attribute.isBraceOpen = false;
        position = end + 1;
      }

      result.push_back(attribute);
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

    // What follows a closing brace up to the attribute's ";": the driver
    // manager ignores it, but it may be what a forgotten ";" left there.
    std::string GetIgnoredRest(const std::string& text, const Attribute& attribute)
    {
      return text.substr(attribute.valueEnd, attribute.pieceEnd - attribute.valueEnd);
    }

    // Whether some attribute of "text", or of a value or rest in it, is a
    // secret one. Only a value that holds a ";" is searched: a brace closed
    // by a later one takes in at least the ";" before the next attribute.
    bool HoldsSecret(const std::string& text)
    {
      for (const Attribute& attribute : OdbcConnectionString::Parse(text))
      {
        if (OdbcConnectionString::IsSecret(attribute.key) ||
            (attribute.value.find(';') != std::string::npos && HoldsSecret(attribute.value)) ||
            HoldsSecret(GetIgnoredRest(text, attribute)))
        {
          return true;
        }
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
               HoldsSecret(attribute.value)));
    }

    // From such a value on, or from text after a closing brace, the rest of
    // the text cannot be trusted to read as it was meant: nothing of it is
    // shown.
    bool IsMalformedFrom(const std::string& text, const Attribute& attribute)
    {
      return (HasTakenIn(attribute) ||
              !Velmora::Toolbox::StripSpaces(GetIgnoredRest(text, attribute)).empty());
    }

    void AddSecret(std::vector<std::string>& target, const std::string& secret)
    {
      if (!secret.empty())
      {
        target.push_back(secret);
      }
    }
  }


  std::string OdbcConnectionString::Mask(const std::string& connectionString)
  {
    std::string result;
    size_t copied = 0;

    for (const Attribute& attribute : Parse(connectionString))
    {
      const bool isMalformed = IsMalformedFrom(connectionString, attribute);
      if (isMalformed ||
          IsSecret(attribute.key))
      {
        result.append(connectionString, copied, attribute.valueBegin - copied);
        result += MASK;
        copied = (isMalformed ? connectionString.size() : attribute.pieceEnd);
      }
      if (isMalformed)
      {
        break;
      }
    }

    result.append(connectionString, copied, std::string::npos);
    return result;
  }


  std::vector<std::string> OdbcConnectionString::GetSecrets(const std::string& connectionString)
  {
    std::vector<std::string> result;
    for (const Attribute& attribute : Parse(connectionString))
    {
      if (IsSecret(attribute.key))
      {
        AddSecret(result, attribute.value);
      }

      if (IsMalformedFrom(connectionString, attribute))
      {
        // Whole, as the driver manager names a driver it cannot load, and the
        // secrets in it and after it, which a driver may read on their own.
        if (HasTakenIn(attribute))
        {
          AddSecret(result, attribute.value);
          for (const std::string& secret : GetSecrets(attribute.value))
          {
            result.push_back(secret);
          }
        }
        if (IsSecret(attribute.key))
        {
          AddSecret(result, GetIgnoredRest(connectionString, attribute));   // perhaps read as part of the password
        }
        for (const std::string& secret : GetSecrets(connectionString.substr(attribute.valueEnd)))
        {
          result.push_back(secret);
        }
        break;
      }
    }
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

      for (size_t found = result.find(secret); found != std::string::npos;
           found = result.find(secret, found + strlen(MASK)))
      {
        result.replace(found, secret.size(), MASK);
      }
    }
    return result;
  }
}
