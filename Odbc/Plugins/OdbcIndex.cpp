#include "Odbc/Plugins/OdbcIndex.h"

#include "Framework/Common/DialectTexts.h"
#include "Framework/Common/TypedStatement.h"
#include "Framework/Odbc/OdbcDatabase.h"
#include "Framework/Plugins/GlobalProperty.h"
#include "Framework/Plugins/HostCallback.h"
#include "Framework/Plugins/RowLimitedTexts.h"
#include "Odbc/Plugins/IndexSchema.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/lexical_cast.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <limits>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    const uint32_t SCHEMA_VERSION = 6;

    // The parent level of a level; a patient has none.
    VelmoraPluginResourceType GetParentType(VelmoraPluginResourceType level)
    {
      switch (level)
      {
        case VelmoraPluginResourceType_Study:
          return VelmoraPluginResourceType_Patient;

        case VelmoraPluginResourceType_Series:
          return VelmoraPluginResourceType_Study;

        case VelmoraPluginResourceType_Instance:
          return VelmoraPluginResourceType_Series;

        default:
          throw VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
      }
    }

    // Runs the INSERT of the connection's dialect at the site and returns
    // the number that the database gave the new row's first column.
    // PostgreSQL's INSERT returns it (RETURNING); the other dialects read it
    // right after, on the same connection, as its latest insertion's.
    int64_t InsertNumberedRow(DatabaseManager& manager,
                              const StatementLocation& location,
                              const DialectTexts& texts,
                              std::initializer_list<StatementParameter> parameters)
    {
      const Dialect dialect = manager.GetDatabase().GetDialect();

      {
        TypedStatement statement(location, manager, texts.Get(dialect));
        statement.Execute(parameters);

        if (dialect == Dialect_PostgreSQL)
        {
          return statement.ReadInteger64(0);
        }
      }

      static const DialectTexts lastInsert = {
        "SELECT LAST_INSERT_ID()",
        "",  // none: its INSERT returns the number
        "SELECT LAST_INSERT_ROWID()",
        // @@IDENTITY rather than SCOPE_IDENTITY(): a prepared INSERT runs in a
        // scope of its own, so SCOPE_IDENTITY() would be NULL here.
        "SELECT @@IDENTITY"
      };

      TypedStatement statement(STATEMENT_FROM_HERE, manager, lastInsert.Get(dialect));
      statement.Execute();
      return statement.ReadInteger64(0);
    }

    void AddPatientToRecyclingOrder(DatabaseManager& manager,
                                    int64_t patient)
    {
      static const DialectTexts texts = {
        "INSERT INTO PatientRecyclingOrder VALUES(NULL, ${patient})",
        "INSERT INTO PatientRecyclingOrder VALUES(DEFAULT, ${patient})",
        "INSERT INTO PatientRecyclingOrder VALUES(NULL, ${patient})",
        "INSERT INTO PatientRecyclingOrder VALUES(${patient})"
      };

      ExecuteStatement(STATEMENT_FROM_HERE, manager, texts.Get(manager), {{"patient", patient}});
    }

    // What DeleteResource found of the resource before deleting anything.
    struct ResourceToDelete
    {
      VelmoraPluginResourceType level;
      bool hasParent;
      int64_t parent;
    };

    // The nearest ancestor that a deletion leaves with children.
    struct RemainingAncestor
    {
      bool found;
      std::string publicId;
      VelmoraPluginResourceType level;
    };

    // Adds to DeletedResources the resources of one level whose parent is
    // already collected; each level runs at a site of its own.
    void CollectChildren(const StatementLocation& location,
                         DatabaseManager& manager,
                         VelmoraPluginResourceType level)
    {
      ExecuteStatement(location, manager,
                       "INSERT INTO DeletedResources SELECT Resources.internalId, Resources.resourceType, "
                       "Resources.publicId FROM Resources INNER JOIN DeletedResources "
                       "ON Resources.parentId = DeletedResources.internalId "
                       "WHERE Resources.resourceType = ${level}",
                       {{"level", level}});
    }

    ResourceToDelete ReadResourceToDelete(DatabaseManager& manager,
                                          int64_t id)
    {
      TypedStatement statement(STATEMENT_FROM_HERE, manager,
                               "SELECT resourceType, parentId FROM Resources WHERE internalId=${id}");
      statement.Execute({{"id", id}});

      if (statement.IsDone())
      {
        throw VelmoraException(Velmora::ErrorCode_UnknownResource);
      }

      ResourceToDelete resource;
      resource.level = static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0));
      resource.hasParent = false;
      resource.parent = 0;

      if (statement.GetResultField(1).GetType() != ValueType_Null)
      {
        resource.hasParent = true;
        resource.parent = statement.ReadInteger64(1);
      }

      return resource;
    }

    // The resource, then its descendants one level at a time from the top
    // down: parentId has no cascade constraint.
    void CollectResourceAndDescendants(DatabaseManager& manager,
                                       int64_t id,
                                       VelmoraPluginResourceType level)
    {
      ExecuteStatement(STATEMENT_FROM_HERE, manager,
                       "INSERT INTO DeletedResources SELECT internalId, resourceType, publicId "
                       "FROM Resources WHERE Resources.internalId = ${id}",
                       {{"id", id}});

      if (level < VelmoraPluginResourceType_Patient ||
          level > VelmoraPluginResourceType_Instance)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      if (level < VelmoraPluginResourceType_Study)
      {
        CollectChildren(STATEMENT_FROM_HERE, manager, VelmoraPluginResourceType_Study);
      }

      if (level < VelmoraPluginResourceType_Series)
      {
        CollectChildren(STATEMENT_FROM_HERE, manager, VelmoraPluginResourceType_Series);
      }

      if (level < VelmoraPluginResourceType_Instance)
      {
        CollectChildren(STATEMENT_FROM_HERE, manager, VelmoraPluginResourceType_Instance);
      }
    }

    // The ancestors that the deletion leaves without children go too; the
    // first one that keeps a child is the remaining ancestor.
    RemainingAncestor CollectChildlessAncestors(IndexBackend& backend,
                                                DatabaseManager& manager,
                                                int64_t id,
                                                const ResourceToDelete& resource)
    {
      RemainingAncestor remaining = {false, "", VelmoraPluginResourceType_Patient};

      if (!resource.hasParent)
      {
        return remaining;
      }

      static const RowLimitedTexts sibling(
        "SELECT internalId FROM Resources WHERE parentId = ${parent} AND internalId <> ${id} ",
        "1", "0",                 // one row, from the first
        "ORDER BY internalId ");  // which SQL Server's OFFSET needs

      VelmoraPluginResourceType level = resource.level;  // of current
      int64_t current = id;
      int64_t parent = resource.parent;

      for (;;)
      {
        bool hasSibling;

        {
          TypedStatement statement(STATEMENT_FROM_HERE, manager, sibling.Get(manager));
          statement.Execute({{"parent", parent}, {"id", current}});
          hasSibling = !statement.IsDone();
        }

        if (hasSibling)
        {
          remaining.found = true;
          remaining.publicId = backend.GetPublicId(manager, parent);
          remaining.level = GetParentType(level);
          return remaining;
        }

        ExecuteStatement(STATEMENT_FROM_HERE, manager,
                         "INSERT INTO DeletedResources SELECT internalId, resourceType, publicId "
                         "FROM Resources WHERE internalId=${id}",
                         {{"id", parent}});

        int64_t grandParent;
        if (!backend.LookupParent(grandParent, manager, parent))
        {
          return remaining;
        }

        level = GetParentType(level);
        current = parent;
        parent = grandParent;
      }
    }

    // The collected resources' files, then the resources themselves: the
    // cascades remove their tags, metadata, files, changes and recycling order.
    void DeleteCollectedResources(DatabaseManager& manager)
    {
      ExecuteStatement(STATEMENT_FROM_HERE, manager,
                       "INSERT INTO DeletedFiles SELECT AttachedFiles.* FROM AttachedFiles "
                       "INNER JOIN DeletedResources ON AttachedFiles.id = DeletedResources.internalId");
      ExecuteStatement(STATEMENT_FROM_HERE, manager,
                       "DELETE FROM Resources WHERE internalId IN (SELECT internalId FROM DeletedResources)");
    }

    // ---- SQLite's statistics of DicomIdentifiers
    //
    // Without them SQLite's planner prefers the index on (tagGroup, tagElement)
    // to the one on value: an identifier lookup reads every row of its tag.
    // Only this table: statistics of Resources average the levels together,
    // and some lookups with their instances then read every instance.

    // Taken again when the index reaches 100 resources, then 1,000, 10,000...
    // AUTOINCREMENT numbers resources one after the other (a rolled-back
    // number comes again), so one CreateResource reaches each.
    const int64_t FIRST_STATISTICS = 100;

    bool IsStatisticsMilestone(int64_t id)
    {
      for (int64_t milestone = FIRST_STATISTICS; milestone <= id; milestone *= 10)
      {
        if (milestone == id)
        {
          return true;
        }
        if (milestone > std::numeric_limits<int64_t>::max() / 10)
        {
          break;
        }
      }
      return false;
    }

    // The statement is gone on return: outside an explicit transaction each
    // statement has an implicit one, which hosts from 1.4.0 give one statement.
    int64_t ReadCount(const StatementLocation& location,
                      DatabaseManager& manager,
                      const char* sql)
    {
      TypedStatement statement(location, manager, sql);
      statement.SetReadOnly(true);
      statement.Execute();
      statement.SetResultFieldType(0, ValueType_Integer64);
      return statement.ReadInteger64(0);
    }

    // In the caller's write transaction. Never on an empty table, which would
    // leave sqlite_stat1 empty: creating it changes the schema, which every
    // open connection reloads, rows added later reach only this connection.
    // analysis_limit bounds the cost (under 1 ms at 10^6 rows, 0.34 s without).
    void AnalyzeIdentifiers(DatabaseManager& manager)
    {
      if (ReadCount(STATEMENT_FROM_HERE, manager, "SELECT COUNT(*) FROM (SELECT 1 FROM DicomIdentifiers LIMIT 1)") != 0)
      {
        ExecuteStatement(STATEMENT_FROM_HERE, manager, "PRAGMA analysis_limit=400");
        ExecuteStatement(STATEMENT_FROM_HERE, manager, "ANALYZE DicomIdentifiers");
      }
    }

    bool HasIdentifierStatistics(DatabaseManager& manager)
    {
      return (ReadCount(STATEMENT_FROM_HERE, manager,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='sqlite_stat1'") != 0 &&
              ReadCount(STATEMENT_FROM_HERE, manager,
                        "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl='DicomIdentifiers'") != 0);
    }

    // At open, for an archive filled without them. Best effort: an index that
    // cannot be written now (another process holds the write lock past the
    // driver's time-out) opens all the same. Takes no write lock when they are
    // there, or the index is smaller than FIRST_STATISTICS.
    void TakeMissingIdentifierStatistics(DatabaseManager& manager)
    {
      try
      {
        if (ReadCount(STATEMENT_FROM_HERE, manager,
                      "SELECT COUNT(*) FROM (SELECT 1 FROM Resources LIMIT 100)") < FIRST_STATISTICS ||
            HasIdentifierStatistics(manager))
        {
          return;
        }

        DatabaseManager::Transaction transaction(manager, TransactionType_ReadWrite);
        AnalyzeIdentifiers(manager);
        transaction.Commit();

        LOG(INFO) << "SQLite: statistics of the identifier tags taken for the query planner";
      }
      catch (VelmoraException& e)
      {
        LOG(WARNING) << "SQLite: cannot take the statistics of the identifier tags for the query planner now "
                     << "(lookups by identifier read every row of their tag until the next open or order of "
                     << "magnitude of the index): " << e.What() << " " << e.GetDetails();
      }
    }
  }


  OdbcIndex::OdbcIndex(_VelmoraPluginContext_t* context,
                       const std::string& connectionString) :
    IndexBackend(context),
    maxConnectionRetries_(10),
    connectionRetryInterval_(5),
    connectionString_(connectionString)
  {
  }


  void OdbcIndex::SetConnectionRetryInterval(unsigned int seconds)
  {
    if (seconds == 0)
    {
      throw VelmoraException(Velmora::ErrorCode_ParameterOutOfRange,
                             "The configuration option \"Odbc.ConnectionRetryInterval\" must be at least 1 "
                             "(seconds between two connection attempts)", true);
    }
    else
    {
      connectionRetryInterval_ = seconds;
    }
  }


  IDatabaseFactory* OdbcIndex::CreateDatabaseFactory()
  {
    return OdbcDatabase::CreateDatabaseFactory(maxConnectionRetries_, connectionRetryInterval_,
                                               connectionString_, true);
  }


  void OdbcIndex::ConfigureDatabase(DatabaseManager& manager)
  {
    _VelmoraPluginContext_t* context = GetContext();

    if (context != nullptr)
    {
      uint32_t expected = 0;

      ExpectedSchemaVersionParams params = {};
      params.result = &expected;

      if (context->callService(context, HostService_GetExpectedSchemaVersion, &params) != 0)
      {
        expected = 0;
      }

      if (expected != SCHEMA_VERSION)
      {
        LOG(ERROR) << "This database plugin is incompatible with your version of Velmora "
                   << "expecting the DB schema version " << expected
                   << ", but this plugin is only compatible with version " << SCHEMA_VERSION;
        throw VelmoraException(Velmora::ErrorCode_PluginEngine);
      }
    }

    OdbcDatabase& database = dynamic_cast<OdbcDatabase&>(manager.GetDatabase());

    const Dialect dialect = database.GetDialect();

    if (database.DoesTableExist("resources"))
    {
      if (dialect == Dialect_SQLite)
      {
        TakeMissingIdentifierStatistics(manager);
      }
      return;
    }

    const std::string script = FormatIndexSchema(dialect);

    DatabaseManager::Transaction transaction(manager, TransactionType_ReadWrite);

    if (dialect == Dialect_MySQL)
    {
      // Before the tables: a table takes the database's character set when it
      // is created, and a latin1 default refuses Greek or CJK names.
      database.ExecuteMultiLines("ALTER DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    }

    database.ExecuteMultiLines(script);

    transaction.Commit();
  }


  int64_t OdbcIndex::CreateResource(DatabaseManager& manager,
                                    const char* publicId,
                                    VelmoraPluginResourceType level)
  {
    const std::string text = RequiredText(publicId);

    static const DialectTexts texts = {
      "INSERT INTO Resources VALUES(NULL, ${type}, ${id}, NULL)",
      "INSERT INTO Resources VALUES(DEFAULT, ${type}, ${id}, NULL) RETURNING internalId",
      "INSERT INTO Resources VALUES(NULL, ${type}, ${id}, NULL)",
      "INSERT INTO Resources VALUES(${type}, ${id}, NULL)"
    };

    const int64_t id = InsertNumberedRow(manager, STATEMENT_FROM_HERE, texts, {{"id", text}, {"type", level}});

    if (level == VelmoraPluginResourceType_Patient)
    {
      AddPatientToRecyclingOrder(manager, id);
    }

    // In the host's write transaction, which holds the write lock already.
    if (manager.GetDialect() == Dialect_SQLite &&
        IsStatisticsMilestone(id))
    {
      AnalyzeIdentifiers(manager);
    }

    return id;
  }


  void OdbcIndex::DeleteAttachment(IDatabaseBackendOutput& output,
                                   DatabaseManager& manager,
                                   int64_t id,
                                   int32_t attachment)
  {
    ClearDeletedFiles(manager);

    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "INSERT INTO DeletedFiles SELECT * FROM AttachedFiles WHERE id=${id} AND fileType=${type}",
                     {{"id", id}, {"type", attachment}});
    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "DELETE FROM AttachedFiles WHERE id=${id} AND fileType=${type}",
                     {{"id", id}, {"type", attachment}});

    SignalDeletedFiles(output, manager);
  }


  void OdbcIndex::DeleteResource(IDatabaseBackendOutput& output,
                                 DatabaseManager& manager,
                                 int64_t id)
  {
    ClearDeletedFiles(manager);
    ClearDeletedResources(manager);

    const ResourceToDelete resource = ReadResourceToDelete(manager, id);
    CollectResourceAndDescendants(manager, id, resource.level);
    const RemainingAncestor remaining = CollectChildlessAncestors(*this, manager, id, resource);
    DeleteCollectedResources(manager);

    SignalDeletedResources(output, manager);
    SignalDeletedFiles(output, manager);

    if (remaining.found)
    {
      output.SignalRemainingAncestor(remaining.publicId, remaining.level);
    }
  }


  void OdbcIndex::LogChange(DatabaseManager& manager,
                            int32_t changeType,
                            int64_t id,
                            VelmoraPluginResourceType level,
                            const char* date)
  {
    const std::string text = RequiredText(date);

    static const DialectTexts texts = {
      "INSERT INTO Changes VALUES(NULL, ${changeType}, ${id}, ${resourceType}, ${date})",
      "INSERT INTO Changes VALUES(DEFAULT, ${changeType}, ${id}, ${resourceType}, ${date}) RETURNING seq",
      "INSERT INTO Changes VALUES(NULL, ${changeType}, ${id}, ${resourceType}, ${date})",
      "INSERT INTO Changes VALUES(${changeType}, ${id}, ${resourceType}, ${date})"
    };

    const int64_t seq = InsertNumberedRow(manager, STATEMENT_FROM_HERE, texts, {
        {"changeType", changeType}, {"id", id}, {"resourceType", level}, {"date", text}});

    // On lock-based engines two writers may commit in the other order than
    // they numbered their changes: the index only moves forward. A stored
    // text that is no number (a damaged row) counts as none, or it would
    // block every later change.
    std::string stored;
    int64_t recorded = 0;
    if (!LookupGlobalProperty(stored, manager, "", GlobalProperty_LastChangeIndex) ||
        !boost::conversion::try_lexical_convert(stored, recorded) ||
        seq > recorded)
    {
      const std::string value = std::to_string(seq);
      SetGlobalProperty(manager, "", GlobalProperty_LastChangeIndex, value.c_str());
    }
  }


  int64_t OdbcIndex::GetLastChangeIndex(DatabaseManager& manager)
  {
    std::string value;

    if (LookupGlobalProperty(value, manager, "", GlobalProperty_LastChangeIndex))
    {
      // A corrupted text raises boost::bad_lexical_cast: no VelmoraException.
      return boost::lexical_cast<int64_t>(value);
    }
    else
    {
      return 0;
    }
  }
}
