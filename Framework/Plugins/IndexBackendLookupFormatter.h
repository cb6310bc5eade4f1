// How the index back-end writes the dialect-dependent parts of a lookup
// statement: every searched value becomes a named parameter ("${p0}",
// "${p1}"... in call order) kept in a dictionary for the execution.
//
// One object per lookup, on one thread; not copyable.
#pragma once

#include "Framework/Common/Dictionary.h"
#include "Framework/Common/StatementParameter.h"
#include "Framework/Plugins/IndexBackend.h"
#include "Search/ISqlLookupFormatter.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  class IndexBackend::LookupFormatter : public Velmora::ISqlLookupFormatter
  {
  private:
    Dialect dialect_;
    Dictionary dictionary_;

    // The same values for a typed statement, which refers to its texts: a
    // deque keeps them where they are as it grows.
    std::deque<std::string> names_;
    std::deque<std::string> values_;
    std::vector<StatementParameter> parameters_;

  public:
    // The dialect of the connection the statement will run on.
    explicit LookupFormatter(Dialect dialect);

    virtual std::string GenerateParameter(const std::string& value) override;

    // The host's level number as decimal text; a level outside the four
    // levels throws ErrorCode_ParameterOutOfRange.
    virtual std::string FormatResourceType(Velmora::ResourceType level) override;

    // ErrorCode_NotImplemented for a dialect other than the four.
    virtual std::string FormatWildcardEscape() override;

    virtual Dialect GetDialect() const override
    {
      return dialect_;
    }

    // Number of parameters generated so far: they are named p0 to p<count-1>,
    // each a UTF-8 string.
    uint64_t GetCount() const
    {
      return parameters_.size();
    }

    const Dictionary& GetDictionary() const
    {
      return dictionary_;
    }

    // The same, as the parameters of a typed statement; valid while the
    // formatter lives.
    const std::vector<StatementParameter>& GetParameters() const
    {
      return parameters_;
    }
  };
}
