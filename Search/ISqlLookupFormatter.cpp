#include "Search/ISqlLookupFormatter.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace Velmora
{
  namespace
  {
    // Table alias of the Resources row of one level.
    std::string FormatLevel(ResourceType level)
    {
      switch (level)
      {
        case ResourceType_Patient:
          return "patients";
        case ResourceType_Study:
          return "studies";
        case ResourceType_Series:
          return "series";
        case ResourceType_Instance:
          return "instances";
        default:
          throw VelmoraException(ErrorCode_InternalError);
      }
    }


    ResourceType GetLevelAt(int level)
    {
      return static_cast<ResourceType>(level);
    }


    // Microsoft SQL Server has no LIMIT clause; its TOP (n) stays legal when
    // the statement is wrapped as a derived table, where FETCH FIRST (which
    // needs an ORDER BY) would not be.
    bool IsRowLimitWrittenAsTop(VelmoraDatabases::Dialect dialect)
    {
      switch (dialect)
      {
        case VelmoraDatabases::Dialect_MySQL:
        case VelmoraDatabases::Dialect_PostgreSQL:
        case VelmoraDatabases::Dialect_SQLite:
          return false;
        case VelmoraDatabases::Dialect_MSSQL:
          return true;
        default:
          throw VelmoraException(ErrorCode_NotImplemented);
      }
    }


    // The LIKE pattern of a wildcard value, for the escape character "\".
    // On Microsoft SQL Server "[" opens a character class, so it is escaped
    // too: a searched "[A-Z]" is matched as those five characters.
    std::string FormatLikePattern(const std::string& value,
                                  VelmoraDatabases::Dialect dialect)
    {
      const bool escapeBracket = (dialect == VelmoraDatabases::Dialect_MSSQL);

      std::string pattern;
      pattern.reserve(value.size() + 8);

      for (char c : value)
      {
        switch (c)
        {
          case '*':
            pattern += '%';
            break;
          case '?':
            pattern += '_';
            break;
          case '%':
          case '_':
          case '\\':
            pattern += '\\';
            pattern += c;
            break;
          case '[':
            if (escapeBracket)
            {
              pattern += '\\';
            }
            pattern += c;
            break;
          default:
            pattern += c;
            break;
        }
      }

      return pattern;
    }


    // One side of a comparison, lowered when the constraint ignores case.
    std::string FormatSide(const std::string& expression,
                           bool caseSensitive)
    {
      return (caseSensitive ? expression : "lower(" + expression + ")");
    }


    // One side of an equality, list or range comparison. MySQL's database
    // collation ignores case and accents, and both its utf8mb4_unicode_ci and
    // utf8mb4_bin pad with blanks ("ABC" = "ABC "): there both sides are
    // compared as bytes, which keeps trailing blanks and orders as code
    // points. A case-insensitive constraint (both sides lowered) then still
    // tells an accented letter from the plain one.
    std::string FormatExactSide(const std::string& expression,
                                bool caseSensitive,
                                VelmoraDatabases::Dialect dialect)
    {
      const std::string side = FormatSide(expression, caseSensitive);

      if (dialect == VelmoraDatabases::Dialect_MySQL)
      {
        return "CAST(" + side + " AS BINARY)";
      }
      else
      {
        return side;
      }
    }


    // The tag value as the left side of LIKE. A pattern compares character
    // by character without padding; on MySQL under the binary collation of
    // the characters (as bytes, "?" would match one byte of a letter).
    std::string FormatPatternSide(const std::string& value,
                                  bool caseSensitive,
                                  VelmoraDatabases::Dialect dialect)
    {
      std::string side = FormatSide(value, caseSensitive);

      if (dialect == VelmoraDatabases::Dialect_MySQL)
      {
        side += " COLLATE utf8mb4_bin";
      }

      return side;
    }


    // One constraint's comparison as it decides (`exact`) and, for the
    // equality and the wildcard, which an exact match also satisfies under the
    // database collation, the same comparison under that collation with the
    // same parameters (`collated`, empty otherwise; MySQL's form of a list
    // holds both): each value is generated once.
    struct Comparison
    {
      std::string exact;
      std::string collated;
    };


    std::string FormatOperator(ConstraintType type)
    {
      switch (type)
      {
        case ConstraintType_Equal:
          return " = ";
        case ConstraintType_LessOrEqual:
          return " <= ";
        default:
          return " >= ";
      }
    }


    // "=", "<=" or ">=" against one parameter. Only the equality has a
    // collated form: the database collation orders otherwise than the bytes.
    Comparison FormatEqualityOrRange(ISqlLookupFormatter& formatter,
                                     const DatabaseConstraint& constraint,
                                     const std::string& value)
    {
      const bool caseSensitive = constraint.IsCaseSensitive();
      const VelmoraDatabases::Dialect dialect = formatter.GetDialect();
      const std::string operation = FormatOperator(constraint.GetConstraintType());
      const std::string parameter = formatter.GenerateParameter(constraint.GetSingleValue());

      Comparison comparison;
      comparison.exact = (FormatExactSide(value, caseSensitive, dialect) + operation +
                          FormatExactSide(parameter, caseSensitive, dialect));

      if (constraint.GetConstraintType() == ConstraintType_Equal)
      {
        comparison.collated = value + operation + parameter;
      }

      return comparison;
    }


    // LIKE against the pattern of a wildcard value other than "*".
    Comparison FormatWildcardMatch(ISqlLookupFormatter& formatter,
                                   const DatabaseConstraint& constraint,
                                   const std::string& value)
    {
      const bool caseSensitive = constraint.IsCaseSensitive();
      const VelmoraDatabases::Dialect dialect = formatter.GetDialect();
      const std::string parameter = formatter.GenerateParameter(
        FormatLikePattern(constraint.GetSingleValue(), dialect));
      const std::string operation = (" LIKE " + FormatSide(parameter, caseSensitive) + " " +
                                     formatter.FormatWildcardEscape());

      return Comparison{FormatPatternSide(value, caseSensitive, dialect) + operation,
                        value + operation};
    }


    // A case-sensitive list on MySQL. The collated-first form of the other
    // kinds would bind every value twice, and a list may hold as many values
    // as one statement binds: the values are one derived table instead, each
    // bound once, whose rows match under the database collation (which the
    // value index serves) and as bytes. As a semi-join, a value listed twice
    // answers its resources once.
    std::string FormatListOfBytes(ISqlLookupFormatter& formatter,
                                  const DatabaseConstraint& constraint,
                                  const std::string& value)
    {
      // A bare parameter would type the derived column CHAR on MariaDB, whose
      // rows drop their trailing blanks: the first value types it VARCHAR.
      std::string rows = "SELECT CAST(" + formatter.GenerateParameter(constraint.GetValue(0)) + " AS CHAR) AS value";
      for (size_t i = 1; i < constraint.GetValuesCount(); i++)
      {
        rows += " UNION ALL SELECT " + formatter.GenerateParameter(constraint.GetValue(i));
      }

      return ("(" + value + ", CAST(" + value + " AS BINARY)) IN "
              "(SELECT l.value, CAST(l.value AS BINARY) FROM (" + rows + ") AS l)");
    }


    // IN over the values of a list, one parameter each, in their order. Its
    // exact form alone: MySQL's collated first comparison is part of it.
    Comparison FormatListMembership(ISqlLookupFormatter& formatter,
                                    const DatabaseConstraint& constraint,
                                    const std::string& value)
    {
      if (constraint.GetValuesCount() == 0)
      {
        // Equal to one of no values: never true. "IN ()" is a syntax
        // error on PostgreSQL and MySQL.
        return Comparison{"1 = 0", ""};
      }

      const bool caseSensitive = constraint.IsCaseSensitive();
      const VelmoraDatabases::Dialect dialect = formatter.GetDialect();

      if (dialect == VelmoraDatabases::Dialect_MySQL && caseSensitive)
      {
        return Comparison{FormatListOfBytes(formatter, constraint, value), ""};
      }

      std::string items;
      for (size_t i = 0; i < constraint.GetValuesCount(); i++)
      {
        if (i > 0)
        {
          items += ", ";
        }
        items += FormatExactSide(formatter.GenerateParameter(constraint.GetValue(i)), caseSensitive, dialect);
      }

      return Comparison{FormatExactSide(value, caseSensitive, dialect) + " IN (" + items + ")", ""};
    }


    // The exact comparison, preceded by the collated one where that helps.
    std::string FormatWithCollatedFirst(const Comparison& comparison,
                                        bool caseSensitive,
                                        VelmoraDatabases::Dialect dialect)
    {
      if (dialect == VelmoraDatabases::Dialect_MySQL &&
          caseSensitive &&
          !comparison.collated.empty())
      {
        // The exact comparison alone hides the value index from MySQL (every
        // resource of the level is scanned). An exact match also matches under
        // the database collation, so that comparison comes first and lets the
        // index narrow the rows. Not for ranges: the two orders differ.
        return "(" + comparison.collated + " AND " + comparison.exact + ")";
      }
      else
      {
        return comparison.exact;
      }
    }


    // An optional constraint also holds where its LEFT JOIN found no tag.
    std::string FormatTagCondition(const std::string& value,
                                   const std::string& comparison,
                                   bool mandatory)
    {
      return (mandatory ? comparison : "(" + value + " IS NULL OR " + comparison + ")");
    }


    // Writes the WHERE condition of one constraint on the tag alias "t<index>"
    // into `target`. Returns false when the constraint takes no part in the
    // statement (no join, no condition, no parameter). A mandatory "*" leaves
    // `target` empty: its join alone requires the tag.
    bool FormatComparison(std::string& target,
                          ISqlLookupFormatter& formatter,
                          const DatabaseConstraint& constraint,
                          size_t index)
    {
      const std::string value = "t" + std::to_string(index) + ".value";

      Comparison comparison;

      switch (constraint.GetConstraintType())
      {
        case ConstraintType_Equal:
        case ConstraintType_LessOrEqual:
        case ConstraintType_GreaterOrEqual:
          comparison = FormatEqualityOrRange(formatter, constraint, value);
          break;

        case ConstraintType_Wildcard:
          if (constraint.GetSingleValue() == "*")
          {
            // Any value, an absent one included for an optional constraint.
            target.clear();
            return constraint.IsMandatory();
          }
          comparison = FormatWildcardMatch(formatter, constraint, value);
          break;

        case ConstraintType_List:
          comparison = FormatListMembership(formatter, constraint, value);
          break;

        default:
          return false;
      }

      target = FormatTagCondition(value,
                                  FormatWithCollatedFirst(comparison, constraint.IsCaseSensitive(),
                                                          formatter.GetDialect()),
                                  constraint.IsMandatory());
      return true;
    }


    // The join of a constraint's tag table to the Resources row of its level.
    std::string FormatTagJoin(const DatabaseConstraint& constraint,
                              const std::string& tag)
    {
      return ((constraint.IsMandatory() ? " INNER JOIN " : " LEFT JOIN ") +
              std::string(constraint.IsIdentifier() ? "DicomIdentifiers " : "MainDicomTags ") +
              tag + " ON " + tag + ".id = " + FormatLevel(constraint.GetLevel()) +
              ".internalId AND " + tag + ".tagGroup = " +
              std::to_string(constraint.GetTag().GetGroup()) + " AND " + tag +
              ".tagElement = " + std::to_string(constraint.GetTag().GetElement()));
    }


    // The joins of the Resources rows of the levels from `upperLevel` (nearest
    // the patient) to `lowerLevel` to that of the query level: the ancestors
    // upwards, then the descendants downwards.
    std::string FormatLevelJoins(ResourceType queryLevel,
                                 ResourceType upperLevel,
                                 ResourceType lowerLevel)
    {
      std::string joins;

      for (int level = static_cast<int>(queryLevel) - 1;
           level >= static_cast<int>(upperLevel); level--)
      {
        const std::string alias = FormatLevel(GetLevelAt(level));
        joins += (" INNER JOIN Resources " + alias + " ON " + alias + ".internalId=" +
                  FormatLevel(GetLevelAt(level + 1)) + ".parentId");
      }

      for (int level = static_cast<int>(queryLevel) + 1;
           level <= static_cast<int>(lowerLevel); level++)
      {
        const std::string alias = FormatLevel(GetLevelAt(level));
        joins += (" INNER JOIN Resources " + alias + " ON " +
                  FormatLevel(GetLevelAt(level - 1)) + ".internalId=" + alias + ".parentId");
      }

      return joins;
    }
  }


  void ISqlLookupFormatter::Apply(std::string& sql,
                                  ISqlLookupFormatter& formatter,
                                  const std::vector<DatabaseConstraint>& lookup,
                                  ResourceType queryLevel,
                                  size_t limit)
  {
    // Span of levels that the statement joins: upper is nearest the patient.
    ResourceType upperLevel = queryLevel;
    ResourceType lowerLevel = queryLevel;

    for (const DatabaseConstraint& constraint : lookup)
    {
      const ResourceType level = constraint.GetLevel();

      if (level < upperLevel)
      {
        upperLevel = level;
      }

      if (level > lowerLevel)
      {
        lowerLevel = level;
      }
    }

    std::string joins;
    std::string conditions;
    size_t count = 0;

    for (const DatabaseConstraint& constraint : lookup)
    {
      std::string comparison;

      if (FormatComparison(comparison, formatter, constraint, count))
      {
        joins += FormatTagJoin(constraint, "t" + std::to_string(count));

        if (!comparison.empty())
        {
          conditions += " AND " + comparison;
        }

        count++;
      }
    }

    const std::string target = FormatLevel(queryLevel);

    // Joining descendants gives one row per matching descendant: DISTINCT
    // answers each resource once, and the limit then counts resources.
    const bool isDistinct = (lowerLevel > queryLevel);
    const bool isTop = (limit != 0 && IsRowLimitWrittenAsTop(formatter.GetDialect()));

    std::string statement = "SELECT ";

    if (isDistinct)
    {
      statement += "DISTINCT ";
    }

    if (isTop)
    {
      statement += "TOP (" + std::to_string(limit) + ") ";
    }

    statement += target + ".publicId, " + target + ".internalId FROM Resources AS " + target;
    statement += FormatLevelJoins(queryLevel, upperLevel, lowerLevel);
    statement += joins + " WHERE " + target + ".resourceType = " +
      formatter.FormatResourceType(queryLevel) + conditions;

    if (limit != 0 && !isTop)
    {
      statement += " LIMIT " + std::to_string(limit);
    }

    sql.swap(statement);
  }
}
