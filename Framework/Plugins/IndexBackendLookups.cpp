// The lookups of the index: by tag constraints (one SELECT written by
// ISqlLookupFormatter::Apply) and the older single-tag identifier lookups.

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Common/ParameterLimits.h"
#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  namespace
  {
    // A null text from the host would crash when copied into a string.
    std::string Text(const char* text)
    {
      if (text == nullptr)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
      }
      return text;
    }


    // The host's "*" and "?" as LIKE wildcards; nothing else of the value is
    // escaped, so "%" and "_" in it act as wildcards too.
    std::string FormatIdentifierPattern(const std::string& value)
    {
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


    // Read-only, with the level and the tag declared and bound.
    void PrepareIdentifierLookup(DatabaseManager::CachedStatement& statement,
                                 Dictionary& args,
                                 VelmoraPluginResourceType level,
                                 uint16_t group,
                                 uint16_t element)
    {
      statement.SetReadOnly(true);
      statement.SetParameterType("type", ValueType_Integer64);
      statement.SetParameterType("group", ValueType_Integer64);
      statement.SetParameterType("element", ValueType_Integer64);

      // The Resources table holds the host's level numbers.
      args.SetIntegerValue("type", static_cast<int64_t>(level));
      args.SetIntegerValue("group", group);
      args.SetIntegerValue("element", element);
    }


    // The target is replaced only once every row has been read.
    void ReadIdentifiers(std::list<int64_t>& target,
                         DatabaseManager::CachedStatement& statement,
                         const Dictionary& args)
    {
      statement.Execute(args);

      std::list<int64_t> ids;
      while (!statement.IsDone())
      {
        ids.push_back(statement.ReadInteger64(0));
        statement.Next();
      }

      target.swap(ids);
    }


    // Every reference to a parameter is one value to bind: MySQL's exact
    // comparisons reference their values twice. Searched values never reach
    // the text, so every "${" opens a reference.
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
      switch (queryLevel)
      {
        case Velmora::ResourceType_Patient:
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
    const std::string text = Text(value);

    Dictionary args;
    args.SetUtf8Value("value", (constraint == VelmoraPluginIdentifierConstraint_Wildcard ?
                                FormatIdentifierPattern(text) : text));

    switch (constraint)
    {
      case VelmoraPluginIdentifierConstraint_Equal:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
          "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} "
          "AND d.value = ${value}");

        PrepareIdentifierLookup(statement, args, level, group, element);
        statement.SetParameterType("value", ValueType_Utf8String);
        ReadIdentifiers(target, statement, args);
        break;
      }

      case VelmoraPluginIdentifierConstraint_LessOrEqual:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
          "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} "
          "AND d.value <= ${value}");

        PrepareIdentifierLookup(statement, args, level, group, element);
        statement.SetParameterType("value", ValueType_Utf8String);
        ReadIdentifiers(target, statement, args);
        break;
      }

      case VelmoraPluginIdentifierConstraint_GreaterOrEqual:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
          "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} "
          "AND d.value >= ${value}");

        PrepareIdentifierLookup(statement, args, level, group, element);
        statement.SetParameterType("value", ValueType_Utf8String);
        ReadIdentifiers(target, statement, args);
        break;
      }

      case VelmoraPluginIdentifierConstraint_Wildcard:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
          "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} "
          "AND d.value LIKE ${value}");

        PrepareIdentifierLookup(statement, args, level, group, element);
        statement.SetParameterType("value", ValueType_Utf8String);
        ReadIdentifiers(target, statement, args);
        break;
      }

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine);
    }
  }


  void IndexBackend::LookupIdentifierRange(std::list<int64_t>& target,
                                           DatabaseManager& manager,
                                           VelmoraPluginResourceType level,
                                           uint16_t group,
                                           uint16_t element,
                                           const char* start,
                                           const char* end)
  {
    Dictionary args;
    args.SetUtf8Value("start", Text(start));
    args.SetUtf8Value("end", Text(end));

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT d.id FROM DicomIdentifiers AS d, Resources AS r WHERE d.id = r.internalId "
      "AND r.resourceType=${type} AND d.tagGroup=${group} AND d.tagElement=${element} "
      "AND d.value>=${start} AND d.value<=${end}");

    PrepareIdentifierLookup(statement, args, level, group, element);
    statement.SetParameterType("start", ValueType_Utf8String);
    statement.SetParameterType("end", ValueType_Utf8String);
    ReadIdentifiers(target, statement, args);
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

    std::string sql;
    Velmora::ISqlLookupFormatter::Apply(sql, formatter, lookup, level, limit);

    if (requestSomeInstance)
    {
      WrapWithSomeInstance(sql, level);
    }

    // Above the limit some drivers crash inside SQLBindParameter; a lookup
    // cannot be split, so it is refused before any statement exists.
    const size_t values = CountBoundValues(sql);
    const size_t maximum = GetMaximumParameterCount(formatter.GetDialect());
    if (values > maximum)
    {
      throw Velmora::VelmoraException(
        Velmora::ErrorCode_ParameterOutOfRange,
        "The lookup would bind " + std::to_string(values) + " values, more than the " +
        std::to_string(maximum) + " that one statement may bind on this database", true);
    }

    // The text changes with the shape of each request: never cached.
    DatabaseManager::StandaloneStatement statement(manager, sql);
    statement.SetReadOnly(true);

    for (uint64_t i = 0; i < formatter.GetCount(); i++)
    {
      statement.SetParameterType("p" + std::to_string(i), ValueType_Utf8String);
    }

    statement.Execute(formatter.GetDictionary());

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
