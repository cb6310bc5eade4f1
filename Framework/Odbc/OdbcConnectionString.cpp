/*
 * Splits an ODBC connection string into attributes and uses them to keep passwords out of logs and
 * error texts. Parse() does the reading, and Mask() and GetSecrets() both work from its result.
 * Mask() uses the recorded offsets to cut values out of the string itself, while GetSecrets()
 * hands the decoded values to Scrub() for texts where those offsets mean nothing. No state is kept
 * between calls.
 */
#include "Framework/Odbc/OdbcConnectionString.h"

#include "VelmoraFramework/Sources/Toolbox.h"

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

      // With "abc;DSN=x", the semicolon at 3 comes before the equal sign at 7, so reading resumes
      // at 4 and "DSN" becomes the first key.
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
        for (size_t i = begin + 1; i < text.size(); i++)
        {
          if (text[i] == '}')
          {
            if (i + 1 < text.size() && text[i + 1] == '}')
            {
              // For "{a}}b;c}" the value is "a}b;c": the pair yields one brace, the semicolon is
              // plain text, and the end falls just after the last brace.
              attribute.value += '}';
              i++;
            }
            else
            {
              end = i + 1;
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

        // Anything between the closing brace and the next semicolon is dropped.
        const size_t next = text.find(';', end);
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


  std::string OdbcConnectionString::Mask(const std::string& connectionString)
  {
    std::string result;
    size_t copied = 0;

    for (const Attribute& attribute : Parse(connectionString))
    {
      if (IsSecret(attribute.key))
      {
        // In "DSN=x;PWD=abc;UID=u" the value spans 10 to 13, so "DSN=x;PWD=" is copied, the mask
        // added, and copying resumes at ";UID=u". This relies on Parse() returning attributes in
        // text order.
        result.append(connectionString, copied, attribute.valueBegin - copied);
        result += MASK;
        copied = attribute.valueEnd;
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
      // An empty secret would match at every position in Scrub(), whose loop would then never end.
      if (IsSecret(attribute.key) &&
          !attribute.value.empty())
      {
        result.push_back(attribute.value);
      }
    }
    return result;
  }


  std::string OdbcConnectionString::Scrub(const std::string& text,
                                          const std::vector<std::string>& secrets)
  {
    std::string result = text;
    for (const std::string& secret : secrets)
    {
      // The search resumes after the inserted mask, otherwise a secret made of asterisks would be
      // found again inside it forever.
      for (size_t found = result.find(secret); found != std::string::npos;
           found = result.find(secret, found + strlen(MASK)))
      {
        result.replace(found, secret.size(), MASK);
      }
    }
    return result;
  }
}
