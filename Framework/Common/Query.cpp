/*
 * Parses an SQL text once, in the constructor, into tokens that are either ranges of sql_ or
 * positions in parameters_, and rebuilds it from them on each Format. Repeated references share
 * one parameter, so a type set by name applies to every place that uses it. The tokens hold
 * offsets into sql_, which therefore must not change after Setup. Lookups by name go through
 * index_, which has to grow in step with parameters_.
 */
#include "Framework/Common/Query.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace VelmoraDatabases
{
  void Query::Setup()
  {
    const char* const text = sql_.data();
    const size_t size = sql_.size();

    // The next "${" from "from" on, "size" when there is none.
    const auto findOpening = [text, size](size_t from) -> size_t
    {
      // Stops one byte short of the end, since "{" must still fit after "$"; this also keeps the
      // unsigned length given to memchr from wrapping on an empty text.
      while (from + 1 < size)
      {
        const void* dollar = memchr(text + from, '$', size - from - 1);
        if (dollar == nullptr)
        {
          break;
        }
        const size_t position = static_cast<const char*>(dollar) - text;
        if (text[position + 1] == '{')
        {
          return position;
        }
        from = position + 1;
      }
      return size;
    };

    // Room for every reference at once: "${" bounds their number.
    size_t references = 0;
    for (size_t open = findOpening(0); open < size; open = findOpening(open + 2))
    {
      references++;
    }
    // Each reference adds at most a literal and itself, plus one literal at the end: "a${x}b${y}c"
    // has two references and five tokens.
    tokens_.reserve(2 * references + 1);
    parameters_.reserve(references);

    const auto nameOf = [this](size_t i) -> const std::string& { return parameters_[i].name; };

    // A reference is "${", then the shortest run up to the next "}", then "}".
    size_t literalStart = 0;
    for (size_t open = findOpening(0); open < size; open = findOpening(literalStart))
    {
      const void* brace = memchr(text + open + 2, '}', size - open - 2);
      // An opening that is never closed is no reference: literalStart stays put, so the rest of
      // the text, "${" included, becomes the last literal.
      if (brace == nullptr)
      {
        break;
      }
      const size_t close = static_cast<const char*>(brace) - text;

      if (open > literalStart)
      {
        tokens_.push_back(Token{literalStart, open - literalStart, LITERAL});
      }

      std::string name(text + open + 2, close - open - 2);
      size_t parameter = index_.Find(name, parameters_.size(), nameOf);
      if (parameter == NameIndex::NOT_FOUND)
      {
        // Reserve comes before push_back because it indexes only the names already listed; Add
        // then enters the new one. It reads the name from parameters_, as the local string has
        // been moved from.
        index_.Reserve(parameters_.size(), nameOf);
        parameters_.push_back(Parameter{std::move(name), ValueType_Null});
        parameter = parameters_.size() - 1;
        index_.Add(parameters_.back().name, parameter);
      }
      tokens_.push_back(Token{0, 0, parameter});

      literalStart = close + 1;
    }

    if (literalStart < size)
    {
      tokens_.push_back(Token{literalStart, size - literalStart, LITERAL});
    }
  }


  Query::Query(const std::string& sql) :
    sql_(sql),
    readOnly_(false)
  {
    Setup();
  }


  Query::Query(const std::string& sql, bool readOnly) :
    sql_(sql),
    readOnly_(readOnly)
  {
    Setup();
  }


  size_t Query::Locate(const std::string& parameter) const
  {
    return index_.Find(parameter, parameters_.size(),
                       [this](size_t i) -> const std::string& { return parameters_[i].name; });
  }


  Query::Parameter& Query::GetParameter(const std::string& parameter)
  {
    const size_t position = Locate(parameter);
    if (position == NameIndex::NOT_FOUND)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem,
                                      "Inexistent parameter in a SQL query: " + parameter, true);
    }
    return parameters_[position];
  }


  bool Query::HasParameter(const std::string& parameter) const
  {
    return Locate(parameter) != NameIndex::NOT_FOUND;
  }


  ValueType Query::GetType(const std::string& parameter) const
  {
    return const_cast<Query&>(*this).GetParameter(parameter).type;
  }


  void Query::SetType(const std::string& parameter, ValueType type)
  {
    GetParameter(parameter).type = type;
  }


  void Query::Format(std::string& target, IParameterFormatter& formatter) const
  {
    target.clear();
    // Placeholders are mostly shorter than the references they replace.
    target.reserve(sql_.size());

    // Declared outside the loop so that its storage can serve every reference.
    std::string placeholder;
    for (const Token& token : tokens_)
    {
      if (token.parameter == LITERAL)
      {
        target.append(sql_.data() + token.offset, token.length);
      }
      else
      {
        const Parameter& parameter = parameters_[token.parameter];
        formatter.Format(placeholder, parameter.name, parameter.type);
        target += placeholder;
      }
    }
  }
}
