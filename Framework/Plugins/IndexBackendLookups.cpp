// The lookups of the index: by tag constraints (one SELECT written by
// ISqlLookupFormatter::Apply) and the older single-tag identifier lookups.

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Common/ParameterLimits.h"
#include "Framework/Plugins/IndexBackendInternal.h"
#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  using namespace IndexBackendInternal;

  namespace
  {
    // The host's "*" and "?" as LIKE wildcards; nothing else of the value is
    // escaped, so "%" and "_" in it act as wildcards too.
    std::string FormatIdentifierPattern(const std::string& value)
    {
      // Each wildcard is replaced by a single character, so the length is kept: "SM?TH*" becomes
      // "SM_TH%", and an empty value stays empty.
      std::string pattern = value;
      for (char& c : pattern)
      {
        if (c == '*')
        {
          c = '%';
        }
        else if (c == '?')
        {
          c = '_';
        }
      }
      return pattern;
    }


    // The identifier lookup of one constraint: a statement site of its own,
    // whose text differs from the others' in the comparison alone (the texts
    // are built once).
    struct IdentifierComparison
    {
      VelmoraPluginIdentifierConstraint constraint;
      StatementLocation site;
      std::string sql;
    };

    // ErrorCode_DatabaseEngine for a constraint other than the four.
    const IdentifierComparison& GetIdentifierComparison(VelmoraPluginIdentifierConstraint constraint)
    {
      static const std::string select =
        "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
        "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} AND ";

      static const IdentifierComparison comparisons[] = {
        {VelmoraPluginIdentifierConstraint_Equal, STATEMENT_FROM_HERE, select + "d.value = ${value}"},
        {VelmoraPluginIdentifierConstraint_LessOrEqual, STATEMENT_FROM_HERE, select + "d.value <= ${value}"},
        {VelmoraPluginIdentifierConstraint_GreaterOrEqual, STATEMENT_FROM_HERE, select + "d.value >= ${value}"},
        {VelmoraPluginIdentifierConstraint_Wildcard, STATEMENT_FROM_HERE, select + "d.value LIKE ${value}"}
      };

      for (const IdentifierComparison& comparison : comparisons)
      {
        if (comparison.constraint == constraint)
        {
          return comparison;
        }
      }

      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine);
    }


    // Executes the read-only statement with the level, the tag and the
    // values to compare; the target is replaced only once every row has
    // been read.
    void ReadIdentifiers(std::list<int64_t>& target,
                         TypedStatement& statement,
                         VelmoraPluginResourceType level,
                         uint16_t group,
                         uint16_t element,
                         std::vector<StatementParameter> values)
    {
      // The Resources table holds the host's level numbers.
      values.emplace_back("type", level);
      values.emplace_back("group", group);
      values.emplace_back("element", element);

      statement.SetReadOnly(true);
      statement.Execute(values);

      std::list<int64_t> ids;
      for (; !statement.IsDone(); statement.Next())
      {
        ids.push_back(statement.ReadInteger64(0));
      }

      target.swap(ids);
    }


    // A MySQL connection's driver would cut the value at such a character,
    // and the lookup answer other resources, or fail with 11 and end the
    // host's transaction: refused before any statement exists.
    void CheckSearchedValue(Dialect dialect,
                            const std::string& value)
    {
      if (!IsBindableText(dialect, value))
      {
        throw Velmora::VelmoraException(
          Velmora::ErrorCode_ParameterOutOfRange,
          "A searched value holds a character above U+FFFF (such as an emoji), which a connection to "
          "MySQL with charset=utf8 cannot carry; the index holds no such value either", true);
      }
    }


    // Every reference to a parameter is one value to bind: MySQL's exact
    // equalities and wildcards reference their values twice. Searched values
    // never reach the text, so every "${" opens a reference.
    size_t CountBoundValues(const std::string& sql)
    {
      size_t count = 0;
      for (size_t position = sql.find("${"); position != std::string::npos;
           position = sql.find("${", position + 2))
      {
        count++;
      }
      return count;
    }


    // Pairs every matched resource with the smallest public identifier of the
    // instances below it; a resource without instances drops out.
    void WrapWithSomeInstance(std::string& sql,
                              Velmora::ResourceType queryLevel)
    {
      // The inner SELECT takes the name of its level as alias. For the three upper levels it must
      // yield both publicId and internalId, because the joins go down from internalId through
      // parentId to the instances. The placeholders stay inside the sub-select, so the parameters
      // are unchanged.
      switch (queryLevel)
      {
        case Velmora::ResourceType_Patient:
          // Three joins reach the instances, and the grouping folds them into one row: a patient
          // "P" with instances "b2" and "a1" in different studies gives ("P", "a1").
          sql = ("SELECT patients.publicId, MIN(instances.publicId) FROM (" + sql +
                 ") patients "
                 "INNER JOIN Resources studies   ON studies.parentId   = patients.internalId "
                 "INNER JOIN Resources series    ON series.parentId    = studies.internalId "
                 "INNER JOIN Resources instances ON instances.parentId = series.internalId "
                 "GROUP BY patients.publicId");
          break;

        case Velmora::ResourceType_Study:
          sql = ("SELECT studies.publicId, MIN(instances.publicId) FROM (" + sql +
                 ") studies "
                 "INNER JOIN Resources series    ON series.parentId    = studies.internalId "
                 "INNER JOIN Resources instances ON instances.parentId = series.internalId "
                 "GROUP BY studies.publicId");
          break;

        case Velmora::ResourceType_Series:
          sql = ("SELECT series.publicId, MIN(instances.publicId) FROM (" + sql +
                 ") series "
                 "INNER JOIN Resources instances ON instances.parentId = series.internalId "
                 "GROUP BY series.publicId");
          break;

        case Velmora::ResourceType_Instance:
          // An instance is its own sample, so no join or grouping is needed: "i1" gives ("i1",
          // "i1").
          sql = "SELECT instances.publicId, instances.publicId FROM (" + sql + ") instances";
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }
    }
  }


  void IndexBackend::LookupIdentifier(std::list<int64_t>& target,
                                      DatabaseManager& manager,
                                      VelmoraPluginResourceType level,
                                      uint16_t group,
                                      uint16_t element,
                                      VelmoraPluginIdentifierConstraint constraint,
                                      const char* value)
  {
    const std::string text = RequiredText(value);
    const IdentifierComparison& comparison = GetIdentifierComparison(constraint);
    CheckSearchedValue(manager.GetDatabase().GetDialect(), text);
    const std::string compared = (constraint == VelmoraPluginIdentifierConstraint_Wildcard ?
                                  FormatIdentifierPattern(text) : text);

    TypedStatement statement(comparison.site, manager, comparison.sql.c_str());
    ReadIdentifiers(target, statement, level, group, element, {{"value", compared}});
  }


  void IndexBackend::LookupIdentifierRange(std::list<int64_t>& target,
                                           DatabaseManager& manager,
                                           VelmoraPluginResourceType level,
                                           uint16_t group,
                                           uint16_t element,
                                           const char* start,
                                           const char* end)
  {
    const std::string from = RequiredText(start);
    const std::string to = RequiredText(end);
    const Dialect dialect = manager.GetDatabase().GetDialect();
    CheckSearchedValue(dialect, from);
    CheckSearchedValue(dialect, to);

    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
                             "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} "
                             "AND d.value>=${start} AND d.value<=${end}");
    ReadIdentifiers(target, statement, level, group, element, {{"start", from}, {"end", to}});
  }


  void IndexBackend::LookupResources(IDatabaseBackendOutput& output,
                                     DatabaseManager& manager,
                                     const std::vector<Velmora::DatabaseConstraint>& lookup,
                                     VelmoraPluginResourceType queryLevel,
                                     uint32_t limit,
                                     bool requestSomeInstance)
  {
    LookupFormatter formatter(manager.GetDialect());

    const Velmora::ResourceType level = Velmora::Plugins::Convert(queryLevel);

    for (const Velmora::DatabaseConstraint& constraint : lookup)
    {
      for (size_t i = 0; i < constraint.GetValuesCount(); i++)
      {
        CheckSearchedValue(formatter.GetDialect(), constraint.GetValue(i));
      }
    }

    std::string sql;
    Velmora::ISqlLookupFormatter::Apply(sql, formatter, lookup, level, limit);

    if (requestSomeInstance)
    {
      WrapWithSomeInstance(sql, level);
    }

    // Above the limit some drivers crash inside SQLBindParameter; a lookup
    // cannot be split, so it is refused before any statement exists. It runs
    // once, as a statement of single use.
    const size_t values = CountBoundValues(sql);
    const size_t maximum = GetMaximumParameterCount(formatter.GetDialect(), StatementUse_SingleUse);
    if (values > maximum)
    {
      throw Velmora::VelmoraException(
        Velmora::ErrorCode_ParameterOutOfRange,
        "The lookup would bind " + std::to_string(values) + " values, more than the " +
        std::to_string(maximum) + " that one statement may bind on this database", true);
    }

    // The text changes with the shape of each request: never cached.
    TypedStandaloneStatement statement(manager, sql);
    statement.SetReadOnly(true);
    statement.Execute(formatter.GetParameters());

    while (!statement.IsDone())
    {
      if (requestSomeInstance)
      {
        output.AnswerMatchingResource(statement.ReadString(0), statement.ReadString(1));
      }
      else
      {
        output.AnswerMatchingResource(statement.ReadString(0));
      }

      statement.Next();
    }
  }
}
