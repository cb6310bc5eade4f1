// A lookup formatter that writes what the index back-end's writes: parameters
// "${p0}", "${p1}"... in call order, the host's level numbers, and the ESCAPE
// clause of each dialect. It keeps the generated values so that tests can see
// what would be bound.
#pragma once

#include "Search/ISqlLookupFormatter.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <string>
#include <vector>

namespace OdbcIndexTests
{
  class TestLookupFormatter : public Velmora::ISqlLookupFormatter
  {
  public:
    explicit TestLookupFormatter(VelmoraDatabases::Dialect dialect) :
      dialect_(dialect)
    {
    }

    std::string GenerateParameter(const std::string& value) override
    {
      const std::string name = "p" + std::to_string(values_.size());
      values_.push_back(value);
      return "${" + name + "}";
    }

    std::string FormatResourceType(Velmora::ResourceType level) override
    {
      return std::to_string(static_cast<int>(Velmora::Plugins::Convert(level)));
    }

    std::string FormatWildcardEscape() override
    {
      switch (dialect_)
      {
        case VelmoraDatabases::Dialect_MySQL:
          return "ESCAPE '\\\\'";  // MySQL reads a backslash in a literal as an escape
        case VelmoraDatabases::Dialect_PostgreSQL:
        case VelmoraDatabases::Dialect_SQLite:
        case VelmoraDatabases::Dialect_MSSQL:
          return "ESCAPE '\\'";
        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    }

    VelmoraDatabases::Dialect GetDialect() const override
    {
      return dialect_;
    }

    // The value of p0, p1... in order.
    const std::vector<std::string>& GetValues() const
    {
      return values_;
    }

  private:
    VelmoraDatabases::Dialect dialect_;
    std::vector<std::string> values_;
  };
}
