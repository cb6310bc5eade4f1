/*
 * Makes lookups out of fuzz bytes and checks the SQL statements that the formatter writes for
 * them, first as text and then by running them. A case from MakeLookupCase goes to
 * CheckLookupText, which formats it once as it is and once with neutral values for each dialect,
 * and compares the two results. LookupDatabase creates the schema and the seeded rows once, in its
 * constructor, and CheckExecution then runs one statement at a time on those rows. The pieces,
 * tags and seeded rows share their values, so that generated lookups can find something. Both
 * checks stop at the first broken promise and return its description, with an empty string for
 * success.
 */
#include "Tests/Fuzz/Properties/LookupProperties.h"

#include "Framework/Odbc/OdbcDatabase.h"
#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "Odbc/Plugins/IndexSchema.h"
#include "Search/ISqlLookupFormatter.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <set>

namespace OdbcIndexTests
{
  using Velmora::DatabaseConstraint;
  using Velmora::DicomTag;
  using Velmora::ResourceType;
  using VelmoraDatabases::DatabaseManager;
  using VelmoraDatabases::Dialect;
  using VelmoraDatabases::Dictionary;

  namespace
  {
    // Pieces of searched values: what SQL, LIKE and our own parameter syntax
    // give a meaning to, letters of several scripts, and the tag values of
    // the seeded database (so that some lookups match).
    const char* const PIECES[] = {
      "*", "?", "%", "_", "\\", "'", "''", "\"", ";", "--", "/*", "*/", "${p0}", "${", "}", "$", " ", "\t",
      "' OR '1'='1", "); DROP TABLE Resources; --", "lower(", "NULL", "[A-Z]", "^", "a", "Z", "1",
      "\xc3\xa9", "\xc3\x89", "\xe4\xb8\xad\xe6\x96\x87",
      "ABC", "abc", "Doe^John", "DOE^JANE", "CT", "MR", "20260101", "20251231", "1.2.3", "10", "x%y", "a_b",
    };

    // The tags that the rows of SEED carry, so that a lookup on one of them can match. Other tags
    // come only from the random branch of MakeLookupCase.
    const DicomTag TAGS[] = {
      DicomTag(0x0010, 0x0020), DicomTag(0x0010, 0x0010), DicomTag(0x0020, 0x000d), DicomTag(0x0008, 0x0020),
      DicomTag(0x0008, 0x1030), DicomTag(0x0008, 0x0060), DicomTag(0x0020, 0x000e), DicomTag(0x0008, 0x0018),
      DicomTag(0x0020, 0x0013),
    };

    // CheckLookupText goes through all of these without a database, whereas CheckExecution knows
    // only the dialect of the database it is connected to.
    const Dialect DIALECTS[] = {VelmoraDatabases::Dialect_MySQL, VelmoraDatabases::Dialect_PostgreSQL,
                                VelmoraDatabases::Dialect_SQLite, VelmoraDatabases::Dialect_MSSQL};

    // Indexed by the query level minus one, so the order must follow the numbers of the resource
    // types. Query level 2 gives "study-", which the public identifiers of the studies in SEED
    // start with.
    const char* const LEVEL_PREFIXES[] = {"patient-", "study-", "series-", "instance-"};

    // The length is deduced from the array type, so passing a plain pointer does not compile. The
    // choices made with it follow when an entry is added to a table.
    template <typename T, size_t N>
    constexpr uint32_t CountOf(const T (&)[N])
    {
      return N;
    }

    // Joins zero to three entries of PIECES, so the value may be empty. The bytes 00 02 00 00 00
    // 20 ask for two pieces, numbers 0 and 32, and give "*Doe^John".
    std::string MakeValue(FuzzInput& input)
    {
      std::string value;
      const uint32_t pieces = input.Below(4);
      for (uint32_t i = 0; i < pieces; i++)
      {
        // Pieces are added whole, so a letter of several bytes is not cut and the value stays
        // valid UTF-8.
        value += PIECES[input.Below(CountOf(PIECES))];
      }
      return value;
    }

    // The same lookup with every value but "*" replaced by one fixed value:
    // the statement must not change.
    std::vector<DatabaseConstraint> Canonical(const std::vector<DatabaseConstraint>& lookup)
    {
      std::vector<DatabaseConstraint> result;
      for (const DatabaseConstraint& constraint : lookup)
      {
        std::vector<std::string> values;
        for (size_t i = 0; i < constraint.GetValuesCount(); i++)
        {
          // A lone "*" is kept because a wildcard constraint on it binds nothing: changing it to
          // "v" would add a parameter and make the two statements differ for a good reason. A
          // value such as "a*" does become "v".
          values.push_back(constraint.GetValue(i) == "*" ? "*" : "v");
        }
        // All the rest is copied, so a difference between the two statements can come from the
        // values alone.
        result.emplace_back(constraint.GetLevel(), constraint.GetTag(), constraint.IsIdentifier(),
                            constraint.GetConstraintType(), values, constraint.IsCaseSensitive(),
                            constraint.IsMandatory());
      }
      return result;
    }

    // How many values the statement must bind: one per comparison, one per
    // item of a list, none for a wildcard "*" (which only asks for the tag).
    uint64_t CountBoundValues(const std::vector<DatabaseConstraint>& lookup)
    {
      uint64_t count = 0;
      for (const DatabaseConstraint& constraint : lookup)
      {
        if (constraint.GetConstraintType() == Velmora::ConstraintType_List)
        {
          // Each item counts, a "*" included, and an empty list adds nothing. A list of three, a
          // wildcard "*" and one comparison together make 3 + 0 + 1 = 4.
          count += constraint.GetValuesCount();
        }
        else if (constraint.GetConstraintType() != Velmora::ConstraintType_Wildcard ||
                 constraint.GetSingleValue() != "*")
        {
          count++;
        }
      }
      return count;
    }

    std::string Describe(Dialect dialect)
    {
      switch (dialect)
      {
        case VelmoraDatabases::Dialect_MySQL:
          return "MySQL";
        case VelmoraDatabases::Dialect_PostgreSQL:
          return "PostgreSQL";
        case VelmoraDatabases::Dialect_SQLite:
          return "SQLite";
        case VelmoraDatabases::Dialect_MSSQL:
          return "SQL Server";
        default:
          return "unknown dialect";
      }
    }

    // Erases from left to right and goes on at the same position, without looking again at what
    // stands before it: removing "ab" from "aabb" leaves "ab". The part must not be empty, since
    // an empty one would be found at the same place for ever.
    std::string RemoveAll(std::string text, const std::string& part)
    {
      for (size_t found = text.find(part); found != std::string::npos; found = text.find(part, found))
      {
        text.erase(found, part.size());
      }
      return text;
    }

    // "" when the parameters in the text are exactly ${p0} ... ${p<count-1>}
    // (a dialect may compare one value twice, so a name may recur).
    std::string CheckParameters(const std::string& sql, uint64_t count)
    {
      // A set, so that a name that recurs in the text counts once.
      std::set<uint64_t> seen;
      for (size_t found = sql.find("${"); found != std::string::npos; found = sql.find("${", found + 2))
      {
        const size_t end = sql.find('}', found);
        // Refuses a parameter without its closing brace, one with another prefix, and "${p}",
        // where the brace directly follows the prefix.
        if (end == std::string::npos || sql.compare(found, 3, "${p") != 0 || end == found + 3)
        {
          return "a malformed parameter";
        }
        // With "${p12}" at position 10, the digits start at 13 and the brace is at 15, which
        // leaves 15 - 10 - 3 = 2 characters.
        const std::string digits = sql.substr(found + 3, end - found - 3);
        // At most nine digits, so that std::stoull below cannot go out of range and throw.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        {
          return "a malformed parameter ${p" + digits + "}";
        }
        seen.insert(std::stoull(digits));
      }
      // Distinct numbers from 0 up, as many as count and with count - 1 as the largest, must be
      // exactly 0 to count - 1. For three values {0, 1, 2} passes, while {0, 1, 3} has the right
      // size but ends in 3. The test of count keeps rbegin away from an empty set.
      if (seen.size() != count || (count > 0 && *seen.rbegin() != count - 1))
      {
        return std::to_string(seen.size()) + " parameters in the text for " + std::to_string(count) + " values";
      }
      return "";
    }

    // The constraints are passed apart from the case, so that the neutral lookup is formatted with
    // the same level and limit. Each call has its own formatter, whose count is read after the
    // text is made.
    std::string Apply(Dialect dialect, const std::vector<DatabaseConstraint>& lookup, const LookupCase& lookupCase,
                      uint64_t& parameters)
    {
      VelmoraDatabases::IndexBackend::LookupFormatter formatter(dialect);
      std::string sql;
      Velmora::ISqlLookupFormatter::Apply(sql, formatter, lookup, lookupCase.queryLevel, lookupCase.limit);
      parameters = formatter.GetCount();
      return sql;
    }
  }


  // The choices are read from the input one after the other, so adding, dropping or moving a read
  // changes what the later bytes of a saved input mean. An empty input gives query level 1, no
  // limit and no constraint.
  LookupCase MakeLookupCase(FuzzInput& input)
  {
    LookupCase lookupCase;
    lookupCase.queryLevel = static_cast<ResourceType>(1 + input.Below(4));
    // CheckExecution takes 0 as no limit. It comes from the first draw, or from the second one,
    // which otherwise gives 1 to 19.
    lookupCase.limit = (input.Below(3) == 0 ? 0 : input.Below(20));

    const uint32_t count = input.Below(6);
    for (uint32_t i = 0; i < count; i++)
    {
      const ResourceType level = static_cast<ResourceType>(1 + input.Below(4));
      // About one constraint in sixteen gets a tag from the whole 16-bit range of group and
      // element, most likely absent from the seeded rows.
      const DicomTag tag = (input.Below(16) == 0 ? DicomTag(static_cast<uint16_t>(input.Below(65536)),
                                                            static_cast<uint16_t>(input.Below(65536))) :
                                                   TAGS[input.Below(CountOf(TAGS))]);
      const bool isIdentifier = input.Flag();
      // Casts 0 to 4 straight to the enumeration, so a type with a higher number is not drawn
      // unless this count grows.
      const Velmora::ConstraintType type = static_cast<Velmora::ConstraintType>(input.Below(5));
      const bool caseSensitive = input.Flag();
      const bool mandatory = input.Flag();

      std::vector<std::string> values;
      // A list may be empty or hold up to three values. The other types get exactly one, which
      // CountBoundValues relies on when it counts them as one comparison.
      const uint32_t valuesCount = (type == Velmora::ConstraintType_List ? input.Below(4) : 1);
      for (uint32_t j = 0; j < valuesCount; j++)
      {
        values.push_back(input.Below(8) == 0 ? "*" : MakeValue(input));
      }

      lookupCase.lookup.emplace_back(level, tag, isIdentifier, type, values, caseSensitive, mandatory);
    }
    return lookupCase;
  }


  // Returns at the first broken promise, so the later checks may rely on the earlier ones: the
  // parameters are looked up in the text only once their number is known to be right.
  std::string CheckLookupText(const LookupCase& lookupCase)
  {
    const std::vector<DatabaseConstraint> canonical = Canonical(lookupCase.lookup);
    // Counted from the constraints without the formatter, hence the same for every dialect.
    const uint64_t expectedParameters = CountBoundValues(lookupCase.lookup);

    for (Dialect dialect : DIALECTS)
    {
      const std::string where = " (" + Describe(dialect) + ")";

      uint64_t parameters = 0;
      uint64_t canonicalParameters = 0;
      std::string sql;
      std::string canonicalSql;
      try
      {
        sql = Apply(dialect, lookupCase.lookup, lookupCase, parameters);
        canonicalSql = Apply(dialect, canonical, lookupCase, canonicalParameters);
      }
      catch (const Velmora::VelmoraException& e)
      {
        return "the formatter failed with " + std::string(e.What()) + where;
      }

      // A searched value that reached the text would show here, since the second statement was
      // made with "v" in its place.
      if (sql != canonicalSql || parameters != canonicalParameters)
      {
        return "the text depends on the searched values" + where + ": " + sql;
      }

      // A value that the formatter left out of both statements would pass the comparison above,
      // and is caught by this independent count.
      if (parameters != expectedParameters)
      {
        return std::to_string(parameters) + " values bound for " + std::to_string(expectedParameters) + where;
      }

      const std::string problem = CheckParameters(sql, parameters);
      if (!problem.empty())
      {
        return problem + where + ": " + sql;
      }

      // As SQL text the two parts are ESCAPE with two backslashes between quotes and ESCAPE with
      // one. With both gone, a quote that is left belongs to something else.
      const std::string bare = RemoveAll(RemoveAll(sql, "ESCAPE '\\\\'"), "ESCAPE '\\'");
      // As unsigned char, a UTF-8 byte such as 0xc3 is 195 and lies above 0x7e, whatever the sign
      // of plain char.
      for (unsigned char c : bare)
      {
        if (c < 0x20 || c > 0x7e || c == '\'' || c == '"' || c == ';')
        {
          return "the text holds a quote, a separator or a byte outside printable ASCII" + where + ": " + sql;
        }
      }
      // A single "-", "/" or "*" passes the loop above, so the comment marks have to be looked for
      // as pairs.
      if (bare.find("--") != std::string::npos || bare.find("/*") != std::string::npos)
      {
        return "the text holds a comment" + where + ": " + sql;
      }
    }
    return "";
  }


  namespace
  {
    // One resource, stored as one row of Resources, one of DicomIdentifiers (identifier) and one
    // of MainDicomTags (mainTag).
    struct SeedResource
    {
      int64_t id;
      // Counted from 0 for patients to 3 for instances, one less than the query level of a
      // LookupCase.
      int level;
      int64_t parent;   // 0: none
      const char* publicId;
      DicomTag identifier;
      const char* identifierValue;
      DicomTag mainTag;
      const char* mainValue;
    };

    // Rows are inserted in this order, each parent before its children: instance 31 belongs to
    // series 21, study 11 and patient 1. A public identifier must start with the LEVEL_PREFIXES
    // entry of its level, or CheckExecution reports a right answer as wrong. Some values differ
    // only in case, others hold LIKE wildcards, quotes or parameter syntax.
    const SeedResource SEED[] = {
      {1, 0, 0, "patient-1", DicomTag(0x0010, 0x0020), "ABC", DicomTag(0x0010, 0x0010), "Doe^John"},
      {2, 0, 0, "patient-2", DicomTag(0x0010, 0x0020), "abc", DicomTag(0x0010, 0x0010), "DOE^JANE"},
      {3, 0, 0, "patient-3", DicomTag(0x0010, 0x0020), "a%b_c\\d", DicomTag(0x0010, 0x0010), "\xc3\xa9\xe4\xb8\xad"},
      {11, 1, 1, "study-11", DicomTag(0x0020, 0x000d), "1.2.3", DicomTag(0x0008, 0x0020), "20260101"},
      {12, 1, 1, "study-12", DicomTag(0x0020, 0x000d), "1.2.4", DicomTag(0x0008, 0x1030), "CT"},
      {13, 1, 2, "study-13", DicomTag(0x0020, 0x000d), "x%y", DicomTag(0x0008, 0x0020), "20251231"},
      {14, 1, 3, "study-14", DicomTag(0x0020, 0x000d), "'", DicomTag(0x0008, 0x1030), "a_b"},
      {21, 2, 11, "series-21", DicomTag(0x0020, 0x000e), "1.2.3.1", DicomTag(0x0008, 0x0060), "CT"},
      {22, 2, 11, "series-22", DicomTag(0x0020, 0x000e), "1.2.3.2", DicomTag(0x0008, 0x0060), "MR"},
      {23, 2, 12, "series-23", DicomTag(0x0020, 0x000e), "--", DicomTag(0x0008, 0x0060), "CT"},
      {24, 2, 13, "series-24", DicomTag(0x0020, 0x000e), "${p0}", DicomTag(0x0008, 0x0060), "MR"},
      {25, 2, 14, "series-25", DicomTag(0x0020, 0x000e), "1.2.5.1", DicomTag(0x0008, 0x0060), "CT"},
      {31, 3, 21, "instance-31", DicomTag(0x0008, 0x0018), "1.2.3.1.1", DicomTag(0x0020, 0x0013), "1"},
      {32, 3, 21, "instance-32", DicomTag(0x0008, 0x0018), "1.2.3.1.2", DicomTag(0x0020, 0x0013), "10"},
      {33, 3, 22, "instance-33", DicomTag(0x0008, 0x0018), "ABC", DicomTag(0x0020, 0x0013), "1"},
      {34, 3, 23, "instance-34", DicomTag(0x0008, 0x0018), "abc", DicomTag(0x0020, 0x0013), "2"},
      {35, 3, 24, "instance-35", DicomTag(0x0008, 0x0018), "\\", DicomTag(0x0020, 0x0013), "1"},
      {36, 3, 25, "instance-36", DicomTag(0x0008, 0x0018), "1.2.5.1.1", DicomTag(0x0020, 0x0013), "3"},
    };

    // Each name used in the statement is given its type in one of the two lists and its value in
    // args. The types are declared before Execute.
    void Run(DatabaseManager& manager, const std::string& sql, const Dictionary& args,
             const std::vector<std::string>& integers, const std::vector<std::string>& texts)
    {
      DatabaseManager::StandaloneStatement statement(manager, sql);
      for (const std::string& name : integers)
      {
        statement.SetParameterType(name, VelmoraDatabases::ValueType_Integer64);
      }
      for (const std::string& name : texts)
      {
        statement.SetParameterType(name, VelmoraDatabases::ValueType_Utf8String);
      }
      statement.Execute(args);
    }

    // Only the table name is joined to the text, as SQL takes no parameter there. The value has to
    // be bound: seeded values such as "'" or "${p0}" would otherwise be read as part of the
    // statement. The values follow the column order of the table.
    void InsertTag(DatabaseManager& manager, const char* table, int64_t id, const DicomTag& tag, const char* value)
    {
      Dictionary args;
      args.SetIntegerValue("id", id);
      args.SetIntegerValue("group", tag.GetGroup());
      args.SetIntegerValue("element", tag.GetElement());
      args.SetUtf8Value("value", value);
      Run(manager, std::string("INSERT INTO ") + table + " VALUES(${id}, ${group}, ${element}, ${value})", args,
          {"id", "group", "element"}, {"value"});
    }
  }


  LookupDatabase::LookupDatabase(const std::string& connectionString) :
    manager_(new DatabaseManager(VelmoraDatabases::OdbcDatabase::CreateDatabaseFactory(0, 1, connectionString, true)))
  {
    // The cast to a reference throws std::bad_cast if the manager holds another kind of database.
    VelmoraDatabases::OdbcDatabase& database = dynamic_cast<VelmoraDatabases::OdbcDatabase&>(manager_->GetDatabase());
    database.ExecuteMultiLines(VelmoraDatabases::FormatIndexSchema(database.GetDialect()));

    for (const SeedResource& resource : SEED)
    {
      Dictionary args;
      args.SetIntegerValue("id", resource.id);
      args.SetIntegerValue("type", resource.level);
      args.SetUtf8Value("publicId", resource.publicId);
      // A patient has no parent, so NULL is written in the statement itself and no "parent"
      // parameter exists in that form.
      if (resource.parent == 0)
      {
        Run(*manager_, "INSERT INTO Resources VALUES(${id}, ${type}, ${publicId}, NULL)", args, {"id", "type"},
            {"publicId"});
      }
      else
      {
        args.SetIntegerValue("parent", resource.parent);
        Run(*manager_, "INSERT INTO Resources VALUES(${id}, ${type}, ${publicId}, ${parent})", args,
            {"id", "type", "parent"}, {"publicId"});
      }
      // The tags come after the row of the resource that their id refers to.
      InsertTag(*manager_, "DicomIdentifiers", resource.id, resource.identifier, resource.identifierValue);
      InsertTag(*manager_, "MainDicomTags", resource.id, resource.mainTag, resource.mainValue);
    }
  }


  LookupDatabase::~LookupDatabase()
  {
  }


  std::string LookupDatabase::CheckExecution(const LookupCase& lookupCase)
  {
    const Dialect dialect = manager_->GetDialect();
    VelmoraDatabases::IndexBackend::LookupFormatter formatter(dialect);
    std::string sql;
    // Serves twice: to notice a resource answered a second time, and to count the answers against
    // the limit.
    std::set<std::string> answered;

    // The text is declared before this block, so that the message for an exception can still show
    // it.
    try
    {
      Velmora::ISqlLookupFormatter::Apply(sql, formatter, lookupCase.lookup, lookupCase.queryLevel,
                                          lookupCase.limit);

      DatabaseManager::StandaloneStatement statement(*manager_, sql);
      statement.SetReadOnly(true);
      for (uint64_t i = 0; i < formatter.GetCount(); i++)
      {
        // These are the names that the formatter writes in the text, p0 up to its count minus one,
        // and all of them carry text.
        statement.SetParameterType("p" + std::to_string(i), VelmoraDatabases::ValueType_Utf8String);
      }
      statement.Execute(formatter.GetDictionary());

      while (!statement.IsDone())
      {
        const std::string publicId = statement.ReadString(0);
        // Compares as many characters as the prefix has; a shorter identifier is simply unequal.
        // At query level 2 "study-11" passes, while "series-21" fails because "series" is not
        // "study-".
        if (publicId.compare(0, std::string(LEVEL_PREFIXES[lookupCase.queryLevel - 1]).size(),
                             LEVEL_PREFIXES[lookupCase.queryLevel - 1]) != 0)
        {
          return "answered " + publicId + ", not a resource of the query level (" + Describe(dialect) + "): " + sql;
        }
        if (!answered.insert(publicId).second)
        {
          return "answered " + publicId + " twice (" + Describe(dialect) + "): " + sql;
        }
        statement.Next();
      }
    }
    catch (const Velmora::VelmoraException& e)
    {
      return "the statement failed with " + std::string(e.What()) + " " + e.GetDetails() + " (" +
             Describe(dialect) + "): " + sql;
    }

    // Tested once all rows are read. With a limit of 2, two answers pass and three do not.
    if (lookupCase.limit != 0 && answered.size() > lookupCase.limit)
    {
      return std::to_string(answered.size()) + " answers past the limit " + std::to_string(lookupCase.limit) + " (" +
             Describe(dialect) + "): " + sql;
    }
    return "";
  }
}
