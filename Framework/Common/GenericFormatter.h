#pragma once

#include "Framework/Common/Query.h"

#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // Writes a placeholder per parameter reference ("?", or "$1", "$2"... under
  // PostgreSQL numbering) and records which parameter each placeholder binds;
  // rewrites a leading "${AUTOINCREMENT}" per dialect. Formats one query.
  class GenericFormatter : public Query::IParameterFormatter
  {
  private:
    struct Placeholder
    {
      std::string name;
      ValueType type;
    };

    Dialect autoincrementDialect_;
    Dialect namedDialect_;
    std::vector<Placeholder> placeholders_;   // in the order written

    const Placeholder& GetPlaceholder(size_t index) const;

  public:
    explicit GenericFormatter(Dialect dialect) :
      autoincrementDialect_(dialect),
      namedDialect_(dialect)
    {
    }

    // Decides how ordinary parameter references are written.
    void SetNamedDialect(Dialect dialect)
    {
      namedDialect_ = dialect;
    }

    Dialect GetAutoincrementDialect() const
    {
      return autoincrementDialect_;
    }

    // ErrorCode_BadSequenceOfCalls when the two dialects differ.
    Dialect GetDialect() const;

    virtual void Format(std::string& target,
                        const std::string& source,
                        ValueType type) override;

    size_t GetParametersCount() const
    {
      return placeholders_.size();
    }

    // Both throw ErrorCode_ParameterOutOfRange for an index not below the count.
    const std::string& GetParameterName(size_t index) const;

    ValueType GetParameterType(size_t index) const;
  };
}
