/*
 * Supplies a lookup statement with placeholders, level numbers and wildcard escapes, keeping the
 * searched values out of the SQL text and in a dictionary under their placeholders' names.
 */
#include "Framework/Plugins/IndexBackendLookupFormatter.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  IndexBackend::LookupFormatter::LookupFormatter(Dialect dialect) :
    dialect_(dialect),
    count_(0)
  {
  }


  std::string IndexBackend::LookupFormatter::GenerateParameter(const std::string& value)
  {
    const std::string name = "p" + std::to_string(count_);
    // The same value passed twice gets two parameters, since nothing looks for an existing entry.
    count_++;
    dictionary_.SetUtf8Value(name, value);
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
        // This C++ literal yields one backslash between the quotes, the MySQL one two.
        return "ESCAPE '\\'";

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }
}
