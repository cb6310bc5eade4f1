/*
 * Runs lookups, change log pages and patient deletions as plain SQL on one connection and returns
 * how many rows came back. The constructor prepares the fixed texts and then turns autocommit off;
 * lookups have varying texts and go through the single direct_ statement. Run reads and discards
 * the rows, then closes the cursor. Each public operation ends its transaction itself, by a
 * commit, or by a rollback when a statement fails, so that the next one starts afresh.
 */
#include "Bench/Support/FloorReader.h"

#include "Framework/Common/GenericFormatter.h"
#include "Framework/Common/Query.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Plugins/IndexBackendLookupFormatter.h"
#include "Search/ISqlLookupFormatter.h"

#include <stdexcept>

namespace OdbcIndexBench
{
  using VelmoraDatabases::Dialect;

  namespace
  {
    Dialect ToDialect(BareDialect dialect)
    {
      switch (dialect)
      {
        case BareDialect::PostgreSQL:
          return VelmoraDatabases::Dialect_PostgreSQL;
        case BareDialect::MySQL:
          return VelmoraDatabases::Dialect_MySQL;
        default:
          return VelmoraDatabases::Dialect_SQLite;
      }
    }

    // The texts of the back-end's patient deletion, in order.
    const char* const DELETION[] = {
      "DELETE FROM DeletedFiles",
      "DELETE FROM DeletedResources",
      "SELECT resourceType, parentId FROM Resources WHERE internalId=?",
      "INSERT INTO DeletedResources SELECT internalId, resourceType, publicId FROM Resources "
      "WHERE Resources.internalId = ?",
      "INSERT INTO DeletedResources SELECT Resources.internalId, Resources.resourceType, "
      "Resources.publicId FROM Resources INNER JOIN DeletedResources "
      "ON Resources.parentId = DeletedResources.internalId WHERE Resources.resourceType = ?",
      "INSERT INTO DeletedFiles SELECT AttachedFiles.* FROM AttachedFiles "
      "INNER JOIN DeletedResources ON AttachedFiles.id = DeletedResources.internalId",
      "DELETE FROM Resources WHERE internalId IN (SELECT internalId FROM DeletedResources)",
      "SELECT resourceType, publicId FROM DeletedResources",
      "SELECT uuid, fileType, uncompressedSize, uncompressedHash, compressionType, compressedSize, "
      "compressedHash FROM DeletedFiles"};

    // Indexes into DELETION, and so into deletion_, which is filled in the same order: a step
    // added or moved in one must be added or moved in the other.
    enum DeletionStep
    {
      CLEAR_FILES, CLEAR_RESOURCES, SELECT_RESOURCE, COLLECT_RESOURCE, COLLECT_CHILDREN,
      COLLECT_FILES, DELETE_RESOURCES, SIGNAL_RESOURCES, SIGNAL_FILES
    };
  }


  FloorReader::FloorReader(const std::string& connectionString) :
    connection_(connectionString),
    dialect_(ToDialect(connection_.GetDialect())),
    direct_(connection_),
    changes_(connection_)
  {
    changes_.Prepare("SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, "
                     "Changes.date FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
                     "WHERE seq>? ORDER BY seq LIMIT ?");

    for (const char* text : DELETION)
    {
      deletion_.emplace_back(new BareOdbcStatement(connection_));
      deletion_.back()->Prepare(text);
    }

    // Comes after the preparations, which therefore run in autocommit mode. From here on, an
    // operation that neither commits nor rolls back would leave its transaction open for the next.
    connection_.BeginTransactions();
  }


  // Each letter of columns stands for the column at its position, the first being column 1. The
  // values are dropped, but fetching them makes the driver convert and deliver every listed cell.
  // rows is reset, not added to.
  void FloorReader::Run(BareOdbcStatement& statement, const char* columns, size_t& rows)
  {
    // "i" an integer column, "t" a text one.
    rows = 0;
    while (statement.Fetch())
    {
      for (size_t i = 0; columns[i] != '\0'; i++)
      {
        if (columns[i] == 'i')
        {
          statement.GetInteger(static_cast<SQLUSMALLINT>(i + 1));
        }
        else
        {
          statement.GetText(static_cast<SQLUSMALLINT>(i + 1));
        }
      }
      rows++;
    }
    statement.CloseCursor();
  }


  size_t FloorReader::Lookup(const std::vector<Velmora::DatabaseConstraint>& constraints,
                             VelmoraPluginResourceType level,
                             uint32_t limit,
                             bool requestSomeInstance)
  {
    // The text exactly as the back-end writes it.
    VelmoraDatabases::IndexBackend::LookupFormatter formatter(dialect_);
    std::string sql;
    Velmora::ISqlLookupFormatter::Apply(sql, formatter, constraints, Velmora::Plugins::Convert(level), limit);

    // Wraps the lookup to add one instance to each resource, by joining down the levels to the
    // instances. MIN picks one per group: a study with instances "b" and "a" gives "a". The inner
    // joins drop a resource with no instance below it. The wrapping adds no parameter, and must
    // precede the parsing by Query.
    if (requestSomeInstance)
    {
      switch (level)
      {
        case VelmoraPluginResourceType_Patient:
          sql = ("SELECT patients.publicId, MIN(instances.publicId) FROM (" + sql + ") patients "
                 "INNER JOIN Resources studies   ON studies.parentId   = patients.internalId "
                 "INNER JOIN Resources series    ON series.parentId    = studies.internalId "
                 "INNER JOIN Resources instances ON instances.parentId = series.internalId "
                 "GROUP BY patients.publicId");
          break;
        case VelmoraPluginResourceType_Study:
          sql = ("SELECT studies.publicId, MIN(instances.publicId) FROM (" + sql + ") studies "
                 "INNER JOIN Resources series    ON series.parentId    = studies.internalId "
                 "INNER JOIN Resources instances ON instances.parentId = series.internalId "
                 "GROUP BY studies.publicId");
          break;
        case VelmoraPluginResourceType_Series:
          sql = ("SELECT series.publicId, MIN(instances.publicId) FROM (" + sql + ") series "
                 "INNER JOIN Resources instances ON instances.parentId = series.internalId "
                 "GROUP BY series.publicId");
          break;
        default:
          // An instance is its own sample, so no join is needed.
          sql = "SELECT instances.publicId, instances.publicId FROM (" + sql + ") instances";
          break;
      }
    }

    VelmoraDatabases::Query query(sql);
    VelmoraDatabases::GenericFormatter placeholders(dialect_);
    placeholders.SetNamedDialect(VelmoraDatabases::Dialect_MSSQL);
    for (uint64_t i = 0; i < formatter.GetCount(); i++)
    {
      query.SetType("p" + std::to_string(i), VelmoraDatabases::ValueType_Utf8String);
    }
    std::string text;
    query.Format(text, placeholders);

    // The previous lookup may have had more parameters: after a text with three, one with a single
    // parameter would still carry bindings 2 and 3.
    direct_.ResetParameters();
    for (size_t i = 0; i < placeholders.GetParametersCount(); i++)
    {
      // Positions follow the order recorded by placeholders, and the name leads back to the value.
      // A value that is not UTF-8 text throws std::bad_cast here, before anything has been
      // executed.
      const VelmoraDatabases::IValue& value = formatter.GetDictionary().GetValue(placeholders.GetParameterName(i));
      direct_.BindText(static_cast<SQLUSMALLINT>(i + 1),
                       dynamic_cast<const VelmoraDatabases::Utf8StringValue&>(value).GetContent());
    }

    size_t rows = 0;
    try
    {
      direct_.ExecuteDirectForRows(text);
      Run(direct_, requestSomeInstance ? "tt" : "t", rows);
      connection_.Commit();
    }
    catch (BareOdbcError&)
    {
      // PostgreSQL refuses further statements in a failed transaction until it is rolled back.
      connection_.Rollback();
      throw;
    }
    return rows;
  }


  size_t FloorReader::GetChanges(int64_t since, uint32_t maxResults)
  {
    changes_.BindInteger(1, since);
    // Widened before the addition, as 4294967295 + 1 would wrap to 0 in 32 bits. For 100 the limit
    // is 101, and a 101st row shows that more changes remain.
    changes_.BindInteger(2, static_cast<int64_t>(maxResults) + 1);

    size_t rows = 0;
    try
    {
      changes_.Execute();
      Run(changes_, "iiitt", rows);
      connection_.Commit();
    }
    catch (BareOdbcError&)
    {
      connection_.Rollback();
      throw;
    }
    return rows;
  }


  size_t FloorReader::DeletePatient(int64_t id)
  {
    size_t signals = 0;

    try
    {
      // Both working tables may hold the rows of an earlier deletion, which would otherwise be
      // collected from and counted again.
      deletion_[CLEAR_FILES]->Execute();
      deletion_[CLEAR_RESOURCES]->Execute();

      deletion_[SELECT_RESOURCE]->BindInteger(1, id);
      deletion_[SELECT_RESOURCE]->Execute();
      size_t found = 0;
      Run(*deletion_[SELECT_RESOURCE], "ii", found);
      if (found != 1)
      {
        throw std::runtime_error("no such patient");
      }

      deletion_[COLLECT_RESOURCE]->BindInteger(1, id);
      deletion_[COLLECT_RESOURCE]->Execute();

      // Each pass joins on the parents collected by the one before, so the levels must go
      // downwards: studies of the patient, then their series, then their instances.
      for (int64_t level = VelmoraPluginResourceType_Study; level <= VelmoraPluginResourceType_Instance; level++)
      {
        deletion_[COLLECT_CHILDREN]->BindInteger(1, level);
        deletion_[COLLECT_CHILDREN]->Execute();
      }

      // The files are collected while their resources still exist. Once these are deleted, only
      // the working tables tell what was removed, and the signals are read from there.
      deletion_[COLLECT_FILES]->Execute();
      deletion_[DELETE_RESOURCES]->Execute();

      size_t rows = 0;
      deletion_[SIGNAL_RESOURCES]->Execute();
      Run(*deletion_[SIGNAL_RESOURCES], "it", rows);
      // Run resets rows at each call, hence the separate sum. A patient with one study, one series
      // and two instances of one file each gives 5 resources + 2 files = 7.
      signals += rows;

      deletion_[SIGNAL_FILES]->Execute();
      Run(*deletion_[SIGNAL_FILES], "titiiit", rows);
      signals += rows;

      connection_.Commit();
    }
    catch (...)
    {
      // Catches everything because an unknown patient throws a plain std::runtime_error, and the
      // cleared tables must be rolled back then too.
      connection_.Rollback();
      throw;
    }

    return signals;
  }
}
