/*
 * Turns each searched value into a numbered placeholder and records it both in the dictionary and
 * in the typed parameters, so the value itself stays out of the SQL. Level numbers and the escape
 * clause are written into the text directly.
 */
#include "Framework/Plugins/IndexBackendLookupFormatter.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  IndexBackend::LookupFormatter::LookupFormatter(Dialect dialect) :
    dialect_(dialect)
  {
  }


  std::string IndexBackend::LookupFormatter::GenerateParameter(const std::string& value)
  {
    // The size before the append gives the number: the first call returns "${p0}", and a repeated
    // value gets a new name.
    names_.push_back("p" + std::to_string(parameters_.size()));
    values_.push_back(value);

    const std::string& name = names_.back();
    dictionary_.SetUtf8Value(name, value);
    parameters_.emplace_back(name.c_str(), values_.back());

    return "${" + name + "}";
  }


  std::string IndexBackend::LookupFormatter::FormatResourceType(Velmora::ResourceType level)
  {
    return std::to_string(static_cast<int32_t>(Velmora::Plugins::Convert(level)));
  }


  std::string IndexBackend::LookupFormatter::FormatWildcardEscape()
  {
    switch (dialect_)
    {
      case Dialect_MySQL:
        // MySQL reads a backslash in a string literal as an escape itself.
        return "ESCAPE '\\\\'";

      case Dialect_PostgreSQL:
      case Dialect_SQLite:
      case Dialect_MSSQL:
        return "ESCAPE '\\'";

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }
}
