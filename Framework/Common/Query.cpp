/*
 * Splits an SQL text once, at construction, into literal and parameter tokens, and later joins
 * them again with placeholders chosen by a formatter. Setup fills the token list and the map of
 * declared types; SetType updates that map and Format reads it, so a type must be set before
 * formatting to reach the formatter. The read-only flag plays no part in parsing or formatting.
 */
#include "Framework/Common/Query.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  void Query::Setup(const std::string& sql)
  {
    // A reference is "${", then the shortest run up to the next "}", then "}".
    size_t literalStart = 0;
    size_t position = 0;
    for (;;)
    {
      const size_t open = sql.find("${", position);
      if (open == std::string::npos)
      {
        break;
      }

      const size_t close = sql.find('}', open + 2);
      // An unclosed "${" is not an error: it stays in the text as part of the final literal.
      if (close == std::string::npos)
      {
        break;
      }

      if (open > literalStart)
      {
        tokens_.emplace_back(new Token(false, sql.substr(literalStart, open - literalStart)));
      }

      // For "id=${x}", open is 3 and close is 6, so the name is the 1 character at offset 5.
      const std::string name = sql.substr(open + 2, close - open - 2);
      tokens_.emplace_back(new Token(true, name));
      // An existing entry is left alone, so a name used twice has two tokens but one type.
      parameters_.insert(std::make_pair(name, ValueType_Null));

      literalStart = close + 1;
      position = close + 1;
    }

    if (literalStart < sql.size())
    {
      tokens_.emplace_back(new Token(false, sql.substr(literalStart)));
    }
  }


  Query::Query(const std::string& sql) :
    readOnly_(false)
  {
    Setup(sql);
  }


  Query::Query(const std::string& sql, bool readOnly) :
    readOnly_(readOnly)
  {
    Setup(sql);
  }


  bool Query::HasParameter(const std::string& parameter) const
  {
    return parameters_.find(parameter) != parameters_.end();
  }


  ValueType Query::GetType(const std::string& parameter) const
  {
    Parameters::const_iterator found = parameters_.find(parameter);
    if (found == parameters_.end())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem,
                                      "Inexistent parameter in a SQL query: " + parameter, true);
    }
    return found->second;
  }


  void Query::SetType(const std::string& parameter, ValueType type)
  {
    Parameters::iterator found = parameters_.find(parameter);
    if (found == parameters_.end())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem,
                                      "Inexistent parameter in a SQL query: " + parameter, true);
    }
    found->second = type;
  }


  void Query::Format(std::string& target, IParameterFormatter& formatter) const
  {
    target.clear();

    // Reused for each reference, so a formatter must overwrite it or the previous placeholder
    // would be repeated.
    std::string placeholder;
    for (const std::unique_ptr<Token>& token : tokens_)
    {
      if (token->IsParameter())
      {
        formatter.Format(placeholder, token->GetContent(), GetType(token->GetContent()));
        target += placeholder;
      }
      else
      {
        target += token->GetContent();
      }
    }
  }
}
