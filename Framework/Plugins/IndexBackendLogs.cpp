// IndexBackend: the change log and the export log, read page by page after a
// sequence number, their newest entries, appending and emptying them.

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Plugins/IndexBackendInternal.h"
#include "Framework/Plugins/RowLimitedTexts.h"

namespace VelmoraDatabases
{
  using namespace IndexBackendInternal;

  namespace
  {
    // Executes the statement and answers at most maxResults rows; true when
    // no row follows them.
    template <typename AnswerRow>
    bool ReadPage(TypedStatement& statement,
                  std::initializer_list<StatementParameter> parameters,
                  uint32_t maxResults,
                  AnswerRow answerRow)
    {
      // The getters below mark the statement read-only before it arrives here, because this calls
      // Execute directly and not through ExecuteRead.
      statement.Execute(parameters);

      uint32_t count = 0;

      // The count is tested first, so a maxResults of 0 answers nothing and leaves the cursor on
      // the first row for the test after the loop.
      while (count < maxResults &&
             !statement.IsDone())
      {
        // The callback reads the row under the cursor, so it has to run before Next moves on.
        answerRow();
        statement.Next();
        count++;
      }

      // A short page is the last one; a full page is the last one only if the cursor has no
      // further row. With maxResults 10 the paging queries fetch up to 11 rows: 7 rows give true,
      // exactly 10 give true, and 11 stop the loop at 10 with one row left, which gives false.
      // That extra row is never answered.
      return (count < maxResults ||
              statement.IsDone());
    }
  }


  // Fixes the column order that a change query must select: sequence number, change type, resource
  // type, public identifier, date. Columns are read by position, so a query with another order
  // would give wrong values or fail.
  void IndexBackend::ReadChangesInternal(IDatabaseBackendOutput& output,
                                         bool& done,
                                         TypedStatement& statement,
                                         std::initializer_list<StatementParameter> parameters,
                                         uint32_t maxResults)
  {
    done = ReadPage(statement, parameters, maxResults, [&] {
      output.AnswerChange(statement.ReadInteger64(0),
                          statement.ReadInteger32(1),
                          static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(2)),
                          statement.ReadString(3),
                          statement.ReadString(4));
    });
  }


  // Reads columns by their position in the ExportedResources table, since the queries select "*".
  // Column 0 is the sequence number and column 8 the date, which the output takes in fifth place,
  // before the patient. A change to the table's column order must be followed here and in
  // LogExportedResource.
  void IndexBackend::ReadExportedResourcesInternal(IDatabaseBackendOutput& output,
                                                   bool& done,
                                                   TypedStatement& statement,
                                                   std::initializer_list<StatementParameter> parameters,
                                                   uint32_t maxResults)
  {
    done = ReadPage(statement, parameters, maxResults, [&] {
      output.AnswerExportedResource(statement.ReadInteger64(0),
                                    static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(1)),
                                    statement.ReadString(2),   // publicId
                                    statement.ReadString(3),   // remoteModality
                                    statement.ReadString(8),   // date
                                    statement.ReadString(4),   // patientId
                                    statement.ReadString(5),   // studyInstanceUid
                                    statement.ReadString(6),   // seriesInstanceUid
                                    statement.ReadString(7));  // sopInstanceUid
    });
  }


  // The bound is exclusive, so a caller continues with the last sequence number it received. For
  // rows 41, 45 and 47, since 40 and maxResults 2 answer 41 and 45 with done false; since 45 then
  // answers 47 with done true. The ascending order is what makes this continuation complete.
  void IndexBackend::GetChanges(IDatabaseBackendOutput& output,
                                bool& done,
                                DatabaseManager& manager,
                                int64_t since,
                                uint32_t maxResults)
  {
    // The inner join leaves out a change whose resource is no longer in Resources, so the answered
    // sequence numbers may have gaps.
    static const RowLimitedTexts texts(
      "SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, "
      "Changes.date FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
      "WHERE seq>${since} ORDER BY seq ", "${limit}");

    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    statement.SetReadOnly(true);

    // One row more than answered tells whether the page is the last one.
    ReadChangesInternal(output, done, statement,
                        {{"limit", static_cast<int64_t>(maxResults) + 1}, {"since", since}}, maxResults);
  }


  void IndexBackend::GetExportedResources(IDatabaseBackendOutput& output,
                                          bool& done,
                                          DatabaseManager& manager,
                                          int64_t since,
                                          uint32_t maxResults)
  {
    // The parameter names must match those given at execution below: "since" in the query and
    // "limit" in the row limit.
    static const RowLimitedTexts texts(
      "SELECT * FROM ExportedResources WHERE seq>${since} ORDER BY seq ", "${limit}");

    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    statement.SetReadOnly(true);

    // The limit is widened to 64 bits before one is added: 4294967295 becomes 4294967296, where
    // 32-bit arithmetic would wrap to 0 and fetch nothing.
    ReadExportedResourcesInternal(output, done, statement,
                                  {{"limit", static_cast<int64_t>(maxResults) + 1}, {"since", since}}, maxResults);
  }


  // Descending order with a limit of one row gives the newest change whose resource still exists.
  // When there is none, nothing is answered and no error is raised.
  void IndexBackend::GetLastChange(IDatabaseBackendOutput& output,
                                   DatabaseManager& manager)
  {
    static const RowLimitedTexts texts(
      "SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, "
      "Changes.date FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
      "ORDER BY seq DESC ", "1");

    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    statement.SetReadOnly(true);

    // ReadPage assigns it; as the query returns one row at most, it would be true in any case.
    bool done;  // dropped
    ReadChangesInternal(output, done, statement, {}, 1);
  }


  void IndexBackend::GetLastExportedResource(IDatabaseBackendOutput& output,
                                             DatabaseManager& manager)
  {
    // The same "*" column order as in GetExportedResources, because both go through the same
    // reader.
    static const RowLimitedTexts texts("SELECT * FROM ExportedResources ORDER BY seq DESC ", "1");

    TypedStatement statement(STATEMENT_FROM_HERE, manager, texts.Get(manager));
    statement.SetReadOnly(true);

    bool done;  // dropped
    ReadExportedResourcesInternal(output, done, statement, {}, 1);
  }


  void IndexBackend::LogExportedResource(DatabaseManager& manager,
                                         const VelmoraPluginExportedResource& resource)
  {
    // Read from the host's record before any statement is built.
    const std::string publicId = RequiredText(resource.publicId);
    const std::string modality = RequiredText(resource.modality);
    const std::string patient = RequiredText(resource.patientId);
    const std::string study = RequiredText(resource.studyInstanceUid);
    const std::string series = RequiredText(resource.seriesInstanceUid);
    const std::string instance = RequiredText(resource.sopInstanceUid);
    const std::string date = RequiredText(resource.date);

    // The insert names no columns, so the values must follow the table's order, the one
    // ReadExportedResourcesInternal reads back. No comma follows ${AUTOINCREMENT}: its replacement
    // has to bring its own when it yields a value.
    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "INSERT INTO ExportedResources VALUES(${AUTOINCREMENT} ${type}, ${publicId}, "
                     "${modality}, ${patient}, ${study}, ${series}, ${instance}, ${date})",
                     {{"type", resource.resourceType},
                      {"publicId", publicId},
                      {"modality", modality},
                      {"patient", patient},
                      {"study", study},
                      {"series", series},
                      {"instance", instance},
                      {"date", date}});
  }


  // The id is the internal one that GetChanges joins with Resources, so the entry is answered only
  // while that resource exists.
  void IndexBackend::LogChange(DatabaseManager& manager,
                               int32_t changeType,
                               int64_t id,
                               VelmoraPluginResourceType level,
                               const char* date)
  {
    // A local copy that lives until the statement has run, since a statement parameter refers to
    // its text.
    const std::string text = RequiredText(date);

    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "INSERT INTO Changes VALUES(${AUTOINCREMENT} ${changeType}, ${id}, ${resourceType}, ${date})",
                     {{"changeType", changeType}, {"id", id}, {"resourceType", level}, {"date", text}});
  }


  // Without a WHERE the whole log goes; GetChanges then answers nothing and sets done, whatever
  // the value of since.
  void IndexBackend::ClearChanges(DatabaseManager& manager)
  {
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM Changes");
  }


  void IndexBackend::ClearExportedResources(DatabaseManager& manager)
  {
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM ExportedResources");
  }
}
