#pragma once

#include "Framework/Common/DatabasesEnumerations.h"
#include "Search/DatabaseConstraint.h"

#include <boost/noncopyable.hpp>

#include <string>
#include <vector>

namespace Velmora
{
  // What a lookup statement needs from the database it will run on. One
  // implementation object serves one lookup, on one thread.
  class ISqlLookupFormatter : public boost::noncopyable
  {
  public:
    virtual ~ISqlLookupFormatter()
    {
    }

    // The SQL text that stands for `value` (a bound parameter, never the
    // value itself). Called once per value, in statement order.
    virtual std::string GenerateParameter(const std::string& value) = 0;

    // The literal that the resourceType column of Resources holds for `level`.
    virtual std::string FormatResourceType(ResourceType level) = 0;

    // The ESCAPE clause written after a LIKE pattern whose escape character
    // is a backslash.
    virtual std::string FormatWildcardEscape() = 0;

    // The dialect of the connection: it decides the form of the row limit, how
    // values compare (as bytes on MySQL, whose collations pad with blanks) and
    // which bytes of a LIKE pattern need escaping.
    virtual VelmoraDatabases::Dialect GetDialect() const = 0;

    // Replaces `sql` with one SELECT of the public and internal identifiers of
    // every resource of `queryLevel` that satisfies all of `lookup`, at most
    // `limit` rows (0: no limit), each resource once. Searched values only
    // reach the statement through GenerateParameter. Throws
    // ErrorCode_InternalError for a level outside the four levels and
    // ErrorCode_NotImplemented for a row limit on an unknown dialect; `sql` is
    // only complete when this returns normally.
    static void Apply(std::string& sql,
                      ISqlLookupFormatter& formatter,
                      const std::vector<DatabaseConstraint>& lookup,
                      ResourceType queryLevel,
                      size_t limit);
  };
}
