// IndexBackend: what belongs to one resource, its attachments, metadata, main
// tags and identifier tags, and their bulk write (SetResourcesContent).

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Common/DialectTexts.h"
#include "Framework/Common/ParameterLimits.h"
#include "Framework/Plugins/IndexBackendInternal.h"

#include <boost/noncopyable.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;
  using namespace IndexBackendInternal;

  namespace
  {
    // Answers the first row and returns true, or false without a row.
    bool ExecuteLookupAttachment(TypedStatement& statement,
                                 IDatabaseBackendOutput& output,
                                 int64_t id,
                                 int32_t contentType)
    {
      if (!ExecuteRead(statement, {{"id", id}, {"type", contentType}}))
      {
        return false;
      }

      // The two queries of LookupAttachment share their first six columns: uuid, uncompressedSize,
      // compressionType, compressedSize, uncompressedHash, compressedHash. The output wants them
      // in another order, hence the jumping indices. A column added to either query must go after
      // these six.
      output.AnswerAttachment(statement.ReadString(0),
                              contentType,
                              static_cast<uint64_t>(statement.ReadInteger64(1)),
                              statement.ReadString(4),
                              statement.ReadInteger32(2),
                              static_cast<uint64_t>(statement.ReadInteger64(3)),
                              statement.ReadString(5));
      // The statement still stands on its row here, which lets the caller read further columns of
      // it, such as the revision.
      return true;
    }

    // One main or identifier tag; the host's text is read before the statement is built.
    void InsertTag(const StatementLocation& location,
                   DatabaseManager& manager,
                   const char* sql,
                   int64_t id,
                   uint16_t group,
                   uint16_t element,
                   const char* value)
    {
      const std::string text = RequiredText(value);
      // The location is the caller's, not one taken here: the two callers pass different SQL, and
      // one location must stand for one text.
      ExecuteStatement(location, manager, sql,
                       {{"id", id}, {"group", group}, {"element", element}, {"value", text}});
    }

    // The parameters of a statement built at run time, each a text of the
    // host's under a name of its own, owned here. Room for all of them is
    // made first, so that the parameters can point into the names. Not
    // copyable for the same reason.
    class TextParameters : public boost::noncopyable
    {
    private:
      // Each parameter holds a pointer to the characters of its name in this vector. A
      // reallocation would move the strings, and a short string carries its characters inside
      // itself, so the pointers would dangle.
      std::vector<std::string> names_;
      std::vector<StatementParameter> parameters_;
      // The size asked for at construction, kept because reserve() may provide more and capacity()
      // would then not tell the agreed limit.
      size_t capacity_;

    public:
      explicit TextParameters(size_t capacity) :
        capacity_(capacity)
      {
        names_.reserve(capacity);
        parameters_.reserve(capacity);
      }

      // Appends the reference to the new parameter ("${<prefix><index>}") to
      // the text.
      void Add(std::string& sql,
               const char* prefix,
               size_t index,
               const char* value)
      {
        // Growing past the reserved room could move the names under the parameters already made,
        // so one parameter too many is an error and not a reallocation.
        if (names_.size() == capacity_)
        {
          throw VelmoraException(Velmora::ErrorCode_InternalError);
        }

        // The name is completed in place before its c_str() is taken, since appending to it
        // afterwards could move its characters.
        names_.emplace_back(prefix);
        names_.back() += std::to_string(index);
        // The host's records outlive the statement: their texts are not copied.
        parameters_.emplace_back(names_.back().c_str(), value, strlen(value));

        // Prefix "m" and index 12 give the name "m12" and append "${m12}" to the text.
        sql += "${";
        sql += names_.back();
        sql += '}';
      }

      // The parameters point into this object and into the host's records, so both must live until
      // the statement has been executed.
      const std::vector<StatementParameter>& Get() const
      {
        return parameters_;
      }
    };

    // Appends the separator before every row but the first.
    void AppendRowSeparator(std::string& sql, bool first, const char* separator)
    {
      // "First" is meant per statement: callers compare with the first row of the current
      // statement, not with row 0 of the whole array.
      if (!first)
      {
        sql += separator;
      }
    }

    // What one statement of a bulk write may take: rows (one value each),
    // and bytes as GetMaximumStatementBytes counts them.
    struct StatementBudget
    {
      size_t rows;
      // SIZE_MAX stands for no limit, in which case GetEndOfStatement skips measuring the rows.
      size_t bytes;
    };

    // What a row adds to its statement as the driver sends it: its text with
    // "?" for the value ("(12, 16, 32, ?), "), the value, and 5 bytes for the
    // value's length and type.
    size_t GetSentBytes(const VelmoraPluginResourcesContentTags& tag)
    {
      // The 11 is the fixed text of a row: two parentheses, three separators of 2 inside, the "?"
      // and the separator of 2 after it. For "(12, 16, 32, ?), " that makes 6 digits + 11 = 17
      // bytes; with the value "ABC" the row counts 17 + 3 + 5 = 25.
      return (std::to_string(tag.resource).size() + std::to_string(tag.group).size() +
              std::to_string(tag.element).size() + 11 + strlen(tag.value) + 5);
    }

    // Here the fixed text is 12 bytes and includes the ", 0" of the revision: "(12, 5, ?, 0), " is
    // 3 digits + 12 = 15 bytes. Where no revision is written the count is 3 bytes too high per
    // row, which can only end a statement earlier.
    size_t GetSentBytes(const VelmoraPluginResourcesContentMetadata& metadata)
    {
      return (std::to_string(metadata.resource).size() + std::to_string(metadata.metadata).size() + 12 +
              strlen(metadata.value) + 5);
    }

    // The end of the rows of the statement that starts at `first`: within
    // the budget, its head included, but at least one row.
    template <typename Record>
    size_t GetEndOfStatement(const StatementBudget& budget,
                             const char* head,
                             uint32_t count,
                             const Record* records,
                             size_t first)
    {
      // The limit by rows alone. With 2500 records and 1000 rows per statement, the statement
      // starting at 2000 ends at 2500, not at 3000.
      const size_t end = std::min<size_t>(count, first + budget.rows);
      if (budget.bytes == SIZE_MAX)
      {
        return end;
      }

      // The first row is added without a test: a row that exceeds the budget by itself still gets
      // a statement, and the callers' loops advance. This reads records[first], so `first` must be
      // below `count`.
      size_t bytes = strlen(head) + GetSentBytes(records[first]);
      size_t next = first + 1;
      for (; next < end; next++)
      {
        bytes += GetSentBytes(records[next]);
        // The row that overflows has been added to `bytes`, but `next` still points at it, so it
        // opens the following statement. With a budget of 100, a head of 33 and rows of 30 bytes,
        // the sums are 63, 93 and 123: two rows fit.
        if (bytes > budget.bytes)
        {
          break;
        }
      }
      return next;
    }

    // Walks the records with the same GetEndOfStatement as the loops that write them, so the count
    // matches what will be executed as long as head and budget are the same. No records give 0,
    // and the array is then not read.
    template <typename Record>
    size_t CountStatements(const StatementBudget& budget,
                           const char* head,
                           uint32_t count,
                           const Record* records)
    {
      size_t statements = 0;
      for (size_t first = 0; first < count; first = GetEndOfStatement(budget, head, count, records, first))
      {
        statements++;
      }
      return statements;
    }

    // These heads are used both to count the statements and to build them, so the two agree on
    // their length. They name no columns: the values of a row must follow the table's column order
    // and be complete. The trailing space lets the first row follow directly.
    const char* const IDENTIFIERS_INSERT = "INSERT INTO DicomIdentifiers VALUES ";
    const char* const MAIN_TAGS_INSERT = "INSERT INTO MainDicomTags VALUES ";
    const char* const METADATA_INSERT = "INSERT INTO Metadata VALUES ";

    // SQLite refuses an expression deeper than 1000 levels, which an OR of 999
    // conditions is.
    const size_t CONDITIONS_PER_DELETE = 900;

    // The text of a new statement: its head, and room for its rows.
    std::string StartStatement(const char* head,
                               size_t rows)
    {
      std::string sql;
      // 40 bytes per row is only an estimate that spares reallocations; longer rows make the
      // string grow as usual.
      sql.reserve(strlen(head) + rows * 40);
      sql += head;
      return sql;
    }

    // Only the values travel as parameters; identifiers and tag numbers are
    // written into the text, which therefore is never cached. The rows go in
    // their order, as many per statement as the budget takes.
    void ExecuteSetResourcesContentTags(DatabaseManager& manager,
                                        const char* head,
                                        const char* prefix,
                                        uint32_t count,
                                        const VelmoraPluginResourcesContentTags* tags,
                                        const StatementBudget& budget)
    {
      // `end` of one statement is `first` of the next. It is at least first + 1, so the loop
      // terminates, and with no records nothing is executed.
      for (size_t first = 0, end = 0; first < count; first = end)
      {
        end = GetEndOfStatement(budget, head, count, tags, first);

        std::string sql = StartStatement(head, end - first);
        // One parameter per row, so the capacity is exactly the number of rows. Declared before
        // the statement, it is also destroyed after it.
        TextParameters parameters(end - first);

        for (size_t i = first; i < end; i++)
        {
          AppendRowSeparator(sql, i == first, ", ");
          sql += '(';
          sql += std::to_string(tags[i].resource);
          sql += ", ";
          sql += std::to_string(tags[i].group);
          sql += ", ";
          sql += std::to_string(tags[i].element);
          sql += ", ";
          // The index is that of the whole array and does not restart with each statement: if the
          // second statement begins at record 900 with prefix "t", its first parameter is "t900".
          // Names need to be unique only within one statement.
          parameters.Add(sql, prefix, i, tags[i].value);
          sql += ')';
        }

        // The statement is built once the text is complete, as each row adds to both the text and
        // the parameters.
        TypedStandaloneStatement statement(manager, sql);
        statement.Execute(parameters.Get());
      }
    }

    // Every DELETE runs before any INSERT, as with one statement of each: two
    // records of one resource and type still break the key, in whichever
    // statements they fall. The INSERTs take as many rows as the budget.
    void ExecuteSetResourcesContentMetadata(DatabaseManager& manager,
                                            bool useRevisions,
                                            uint32_t count,
                                            const VelmoraPluginResourcesContentMetadata* metadata,
                                            const StatementBudget& budget)
    {
      // The DELETEs are cut by the number of conditions alone, not by the budget: 2000 records
      // take three statements, of 900, 900 and 200 conditions.
      for (size_t first = 0; first < count; first += CONDITIONS_PER_DELETE)
      {
        const size_t end = std::min<size_t>(count, first + CONDITIONS_PER_DELETE);

        std::string sql = StartStatement("DELETE FROM Metadata WHERE ", end - first);

        for (size_t i = first; i < end; i++)
        {
          // A condition that matches no row is harmless, and so is one that occurs twice; new and
          // existing metadata need not be told apart.
          AppendRowSeparator(sql, i == first, " OR ");
          sql += "(id=";
          sql += std::to_string(metadata[i].resource);
          sql += " AND type=";
          sql += std::to_string(metadata[i].metadata);
          sql += ')';
        }

        TypedStandaloneStatement statement(manager, sql);
        // The conditions consist of integers only, written into the text, so there is nothing to
        // bind.
        statement.Execute(std::vector<StatementParameter>());
      }

      // A second pass over the same records, cut differently from the first: the ranges of an
      // INSERT need not match those of a DELETE.
      for (size_t first = 0, end = 0; first < count; first = end)
      {
        end = GetEndOfStatement(budget, METADATA_INSERT, count, metadata, first);

        std::string sql = StartStatement(METADATA_INSERT, end - first);
        TextParameters parameters(end - first);

        for (size_t i = first; i < end; i++)
        {
          AppendRowSeparator(sql, i == first, ", ");
          sql += '(';
          sql += std::to_string(metadata[i].resource);
          sql += ", ";
          sql += std::to_string(metadata[i].metadata);
          sql += ", ";
          parameters.Add(sql, "m", i, metadata[i].value);
          // The records carry no revision, so every row written here starts at 0, including one
          // that replaces metadata with a higher revision. Without revisions the table has one
          // column less, and the row must end after the value.
          sql += (useRevisions ? ", 0)" : ")");
        }

        TypedStandaloneStatement statement(manager, sql);
        statement.Execute(parameters.Get());
      }
    }

    // Runs before anything measures or binds the values, because GetSentBytes and
    // TextParameters::Add call strlen on them unchecked. An empty string passes.
    template <typename Record>
    void CheckContentRecords(uint32_t count,
                             const Record* records)
    {
      // A null array is accepted together with a count of 0, since it is then never read.
      if (count > 0 && records == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_NullPointer);
      }

      for (uint32_t i = 0; i < count; i++)
      {
        if (records[i].value == nullptr)
        {
          throw VelmoraException(Velmora::ErrorCode_NullPointer);
        }
      }
    }
  }


  // ---- Attachments ----------------------------------------------------------

  void IndexBackend::AddAttachment(DatabaseManager& manager,
                                   int64_t id,
                                   const VelmoraPluginAttachment& attachment,
                                   int64_t revision)
  {
    // Read from the host's record before any statement is built.
    const std::string uuid = RequiredText(attachment.uuid);
    const std::string hash = RequiredText(attachment.uncompressedHash);
    const std::string compressedHash = RequiredText(attachment.compressedHash);

    // The texts are locals of this method, so they outlive both possible statements. The sizes are
    // stored as signed 64-bit integers; LookupAttachment casts them back to unsigned.
    std::vector<StatementParameter> parameters = {
      {"id", id},
      {"type", attachment.contentType},
      {"uuid", uuid},
      {"compressed", static_cast<int64_t>(attachment.compressedSize)},
      {"uncompressed", static_cast<int64_t>(attachment.uncompressedSize)},
      {"compression", attachment.compressionType},
      {"hash", hash},
      {"hash-compressed", compressedHash}
    };

    // The INSERT names no columns, so the number of values must match the table, which has a
    // revision column only with revision support. The parameter is added just for the text that
    // refers to it.
    if (HasRevisionsSupport())
    {
      parameters.emplace_back("revision", revision);

      TypedStatement statement(STATEMENT_FROM_HERE, manager,
                               "INSERT INTO AttachedFiles VALUES(${id}, ${type}, ${uuid}, ${compressed}, "
                               "${uncompressed}, ${compression}, ${hash}, ${hash-compressed}, ${revision})");
      statement.Execute(parameters);
    }
    else
    {
      TypedStatement statement(STATEMENT_FROM_HERE, manager,
                               "INSERT INTO AttachedFiles VALUES(${id}, ${type}, ${uuid}, ${compressed}, "
                               "${uncompressed}, ${compression}, ${hash}, ${hash-compressed})");
      statement.Execute(parameters);
    }
  }


  bool IndexBackend::LookupAttachment(IDatabaseBackendOutput& output,
                                      int64_t& revision,
                                      DatabaseManager& manager,
                                      int64_t id,
                                      int32_t contentType)
  {
    if (!HasRevisionsSupport())
    {
      TypedStatement statement(STATEMENT_FROM_HERE, manager,
                               "SELECT uuid, uncompressedSize, compressionType, compressedSize, uncompressedHash, "
                               "compressedHash FROM AttachedFiles WHERE id=${id} AND fileType=${type}");
      // Set before the lookup, so here the revision is 0 even if no attachment is found.
      revision = 0;
      return ExecuteLookupAttachment(statement, output, id, contentType);
    }

    // The revision is the seventh column, behind the six that ExecuteLookupAttachment reads by
    // index.
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT uuid, uncompressedSize, compressionType, compressedSize, uncompressedHash, "
                             "compressedHash, revision FROM AttachedFiles WHERE id=${id} AND fileType=${type}");

    // Without a row neither the output nor `revision` is touched. With one, the attachment has
    // already been answered when the revision is read below.
    if (!ExecuteLookupAttachment(statement, output, id, contentType))
    {
      return false;
    }

    // A row may hold NULL as its revision, which counts as 0 and must be tested before the integer
    // is read.
    revision = (statement.GetResultField(6).GetType() == ValueType_Null ? 0 : statement.ReadInteger64(6));
    return true;
  }


  void IndexBackend::ListAvailableAttachments(std::list<int32_t>& target,
                                              DatabaseManager& manager,
                                              int64_t id)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT fileType FROM AttachedFiles WHERE id=${id}", {{"id", id}});
  }


  void IndexBackend::DeleteAttachment(IDatabaseBackendOutput& output,
                                      DatabaseManager& manager,
                                      int64_t id,
                                      int32_t attachment)
  {
    // Clearing comes before the DELETE and signalling after it, so that what is reported through
    // `output` stems from this deletion and not from an earlier one.
    ClearDeletedFiles(manager);

    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "DELETE FROM AttachedFiles WHERE id=${id} AND fileType=${type}",
                     {{"id", id}, {"type", attachment}});

    SignalDeletedFiles(output, manager);
  }


  // ---- Metadata -------------------------------------------------------------

  void IndexBackend::SetMetadata(DatabaseManager& manager,
                                 int64_t id,
                                 int32_t metadataType,
                                 const char* utf8,
                                 int64_t revision)
  {
    const std::string value = RequiredText(utf8);
    const Dialect dialect = manager.GetDatabase().GetDialect();

    // SQLite replaces the row in one statement, always with its revision.
    if (dialect != Dialect_SQLite)
    {
      // The INSERT below is a plain one for these dialects and would break the key on resource and
      // type if the old row were still there. If there is none, the DELETE matches nothing.
      ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM Metadata WHERE id=${id} AND type=${type}",
                       {{"id", id}, {"type", metadataType}});
    }

    if (dialect == Dialect_SQLite || HasRevisionsSupport())
    {
      static const char* const insert = "INSERT INTO Metadata VALUES (${id}, ${type}, ${value}, ${revision})";
      // One entry per dialect, in the order the notes on its lines give. Only SQLite has a text of
      // its own; the other three rely on the DELETE above.
      static const DialectTexts texts = {
        insert, insert,  // MySQL, PostgreSQL
        "INSERT OR REPLACE INTO Metadata VALUES (${id}, ${type}, ${value}, ${revision})",  // SQLite
        insert  // SQL Server
      };

      ExecuteStatement(STATEMENT_FROM_HERE, manager, texts.Get(dialect),
                       {{"id", id}, {"type", metadataType}, {"value", value}, {"revision", revision}});
    }
    else
    {
      // The table has no revision column in this case, so the `revision` argument is dropped.
      ExecuteStatement(STATEMENT_FROM_HERE, manager, "INSERT INTO Metadata VALUES (${id}, ${type}, ${value})",
                       {{"id", id}, {"type", metadataType}, {"value", value}});
    }
  }


  bool IndexBackend::LookupMetadata(std::string& target,
                                    int64_t& revision,
                                    DatabaseManager& manager,
                                    int64_t id,
                                    int32_t metadataType)
  {
    const bool hasRevisions = HasRevisionsSupport();

    // Held by pointer because the text depends on the revision support, while the statement must
    // outlive the branch that creates it: its row is read further down.
    std::unique_ptr<TypedStatement> statement;

    if (hasRevisions)
    {
      statement.reset(new TypedStatement(STATEMENT_FROM_HERE, manager,
                                         "SELECT value, revision FROM Metadata WHERE id=${id} and type=${type}"));
    }
    else
    {
      statement.reset(new TypedStatement(STATEMENT_FROM_HERE, manager,
                                         "SELECT value FROM Metadata WHERE id=${id} and type=${type}"));
    }

    // If there is no such metadata, `target` and `revision` keep the values they had.
    if (!ExecuteRead(*statement, {{"id", id}, {"type", metadataType}}))
    {
      return false;
    }

    target = statement->ReadString(0);

    // The order of the two tests matters: field 1 exists only in the query that selects the
    // revision.
    if (hasRevisions &&
        statement->GetResultField(1).GetType() != ValueType_Null)
    {
      revision = statement->ReadInteger64(1);
    }
    else
    {
      revision = 0;
    }

    return true;
  }


  void IndexBackend::DeleteMetadata(DatabaseManager& manager,
                                    int64_t id,
                                    int32_t metadataType)
  {
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM Metadata WHERE id=${id} and type=${type}",
                     {{"id", id}, {"type", metadataType}});
  }


  void IndexBackend::ListAvailableMetadata(std::list<int32_t>& target,
                                           DatabaseManager& manager,
                                           int64_t id)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT type FROM Metadata WHERE id=${id}", {{"id", id}});
  }


  void IndexBackend::GetAllMetadata(std::map<int32_t, std::string>& result,
                                    DatabaseManager& manager,
                                    int64_t id)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager, "SELECT type, value FROM Metadata WHERE id=${id}");
    const bool found = ExecuteRead(statement, {{"id", id}});

    // Cleared only after the query has run, so an exception from it leaves the caller's map as it
    // was. Without rows the result is an empty map.
    result.clear();

    if (found)
    {
      if (statement.GetResultFieldsCount() != 2)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      // The column types are declared once, before the first value is read, and hold for the rows
      // that follow.
      statement.SetResultFieldType(0, ValueType_Integer64);
      statement.SetResultFieldType(1, ValueType_Utf8String);

      // ExecuteRead has already moved to the first row, so each round reads first and advances
      // afterwards.
      for (; !statement.IsDone(); statement.Next())
      {
        result[statement.ReadInteger32(0)] = statement.ReadString(1);
      }
    }
  }


  void IndexBackend::GetChildrenMetadata(std::list<std::string>& target,
                                         DatabaseManager& manager,
                                         int64_t id,
                                         int32_t metadataType)
  {
    // Only direct children are searched, one level below `id`. A child without this metadata adds
    // nothing, so the list can be shorter than the number of children, and equal values of several
    // children each appear.
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT value FROM Metadata WHERE type=${metadata} AND "
               "id IN (SELECT internalId FROM Resources WHERE parentId=${id})",
               {{"id", id}, {"metadata", metadataType}});
  }


  // ---- DICOM tags -----------------------------------------------------------

  void IndexBackend::SetMainDicomTag(DatabaseManager& manager,
                                     int64_t id,
                                     uint16_t group,
                                     uint16_t element,
                                     const char* value)
  {
    InsertTag(STATEMENT_FROM_HERE, manager,
              "INSERT INTO MainDicomTags VALUES(${id}, ${group}, ${element}, ${value})",
              id, group, element, value);
  }


  void IndexBackend::SetIdentifierTag(DatabaseManager& manager,
                                      int64_t id,
                                      uint16_t group,
                                      uint16_t element,
                                      const char* value)
  {
    // The same four columns as for a main tag, but in a table of its own; nothing is written to
    // MainDicomTags here.
    InsertTag(STATEMENT_FROM_HERE, manager,
              "INSERT INTO DicomIdentifiers VALUES(${id}, ${group}, ${element}, ${value})",
              id, group, element, value);
  }


  void IndexBackend::GetMainDicomTags(IDatabaseBackendOutput& output,
                                      DatabaseManager& manager,
                                      int64_t id)
  {
    // SELECT * ties the indices below to the table's column order, the one SetMainDicomTag writes:
    // 0 is the resource, 1 the group, 2 the element, 3 the value.
    TypedStatement statement(STATEMENT_FROM_HERE, manager, "SELECT * FROM MainDicomTags WHERE id=${id}");
    // The result can be ignored: without a row the statement is done at once and the loop does not
    // run.
    ExecuteRead(statement, {{"id", id}});

    for (; !statement.IsDone(); statement.Next())
    {
      // Group and element were written from 16-bit numbers, so the narrowing loses nothing.
      output.AnswerDicomTag(static_cast<uint16_t>(statement.ReadInteger64(1)),
                            static_cast<uint16_t>(statement.ReadInteger64(2)),
                            statement.ReadString(3));
    }
  }


  void IndexBackend::ClearMainDicomTags(DatabaseManager& manager,
                                        int64_t id)
  {
    // Despite the method's name the identifier tags of the resource go as well, by the second
    // statement.
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM MainDicomTags WHERE id=${id}", {{"id", id}});
    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "DELETE FROM DicomIdentifiers WHERE id=${id}", {{"id", id}});
  }


  // ---- Bulk content ---------------------------------------------------------

  void IndexBackend::SetResourcesContent(DatabaseManager& manager,
                                         uint32_t countIdentifierTags,
                                         const VelmoraPluginResourcesContentTags* identifierTags,
                                         uint32_t countMainDicomTags,
                                         const VelmoraPluginResourcesContentTags* mainDicomTags,
                                         uint32_t countMetadata,
                                         const VelmoraPluginResourcesContentMetadata* metadata)
  {
    // Checked before any statement, so that a null value writes nothing.
    CheckContentRecords(countIdentifierTags, identifierTags);
    CheckContentRecords(countMainDicomTags, mainDicomTags);
    CheckContentRecords(countMetadata, metadata);

    if (countIdentifierTags == 0 && countMainDicomTags == 0 && countMetadata == 0)
    {
      return;
    }

    // Each row binds one value, and above the dialect's limit some drivers
    // crash inside SQLBindParameter; above MySQL's packet size the server
    // ends the session: longer writes take several statements. SQL Server
    // also refuses more than 1000 rows in one VALUES list.
    const Dialect dialect = manager.GetDatabase().GetDialect();
    // The minimum of 1 keeps the loops moving: with 0 rows and no byte limit, GetEndOfStatement
    // would return `first` itself and the same statement would come up forever.
    StatementBudget budget = {std::max<size_t>(1, GetMaximumParameterCount(dialect, StatementUse_SingleUse)),
                              GetMaximumStatementBytes(dialect)};
    if (dialect == Dialect_MSSQL)
    {
      // The smaller limit wins: 2000 parameters are cut to 1000 rows, while a limit of 500 stays.
      budget.rows = std::min<size_t>(budget.rows, 1000);
    }

    // The third term rounds the number of DELETEs up: 900 records give 1799 / 900 = 1, 901 give
    // 1800 / 900 = 2, and none give 0. A single metadata record already counts as two statements,
    // its DELETE and its INSERT.
    const size_t statements = (CountStatements(budget, IDENTIFIERS_INSERT, countIdentifierTags, identifierTags) +
                               CountStatements(budget, MAIN_TAGS_INSERT, countMainDicomTags, mainDicomTags) +
                               (countMetadata + CONDITIONS_PER_DELETE - 1) / CONDITIONS_PER_DELETE +
                               CountStatements(budget, METADATA_INSERT, countMetadata, metadata));

    // Outside a transaction of the host's each statement would commit on its
    // own: a call of several gets a transaction of its own, all or nothing.
    std::unique_ptr<DatabaseManager::Transaction> transaction;
    // If the host has a transaction open, the writes join it, and committing or rolling back stays
    // with the host. A single statement needs no transaction around it.
    if (statements > 1 &&
        !manager.IsExplicitTransactionOpen())
    {
      transaction.reset(new DatabaseManager::Transaction(manager, TransactionType_ReadWrite));
    }

    // The budget must be the one used for counting above, or the number of statements could differ
    // from the count that decided on the transaction.
    ExecuteSetResourcesContentTags(manager, IDENTIFIERS_INSERT, "i", countIdentifierTags, identifierTags, budget);
    ExecuteSetResourcesContentTags(manager, MAIN_TAGS_INSERT, "t", countMainDicomTags, mainDicomTags, budget);

    ExecuteSetResourcesContentMetadata(manager, HasRevisionsSupport(), countMetadata, metadata, budget);

    if (transaction)
    {
      // Reached only if every statement succeeded. An exception before this point destroys the
      // transaction uncommitted, which undoes the earlier statements.
      transaction->Commit();
    }
  }
}
