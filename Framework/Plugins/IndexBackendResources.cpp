// IndexBackend: the resources and their hierarchy, the creation of an
// instance with its missing ancestors, and the steps of the deletions (the
// scratch tables DeletedFiles and DeletedResources, the generic deletion).

#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Plugins/IndexBackendInternal.h"
#include "Framework/Plugins/RowLimitedTexts.h"

#include <algorithm>
#include <limits>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;
  using namespace IndexBackendInternal;

  namespace
  {
    // Unsigned host numbers bound as signed 64-bit: a value above the signed
    // range would arrive negative (an error on PostgreSQL, "no limit" on SQLite).
    int64_t ClampToSigned(uint64_t value)
    {
      // The comparison is made on unsigned values, so 2^63 becomes 2^63-1 while 100 stays 100; the
      // cast then cannot change the sign.
      return static_cast<int64_t>(std::min<uint64_t>(value, std::numeric_limits<int64_t>::max()));
    }

    // The ancestors of a new instance that exist already: their identifiers
    // go into the record, the missing ones are marked new (and stay -1).
    void FindAncestorsOfNewInstance(IndexBackend& backend,
                                    VelmoraPluginCreateInstanceResult& result,
                                    DatabaseManager& manager,
                                    const char* hashPatient,
                                    const char* hashStudy,
                                    const char* hashSeries)
    {
      // Receives the level that each lookup reports; it is never compared with the expected level.
      VelmoraPluginResourceType dummy;

      // A known series was attached to its study when it was created, so no flag is raised here
      // and the remaining lookups only fetch the identifiers. Their results are ignored:
      // LookupResource leaves an identifier at -1 when it finds nothing.
      if (backend.LookupResource(result.seriesId, dummy, manager, hashSeries))
      {
        if (backend.LookupResource(result.patientId, dummy, manager, hashPatient))
        {
          backend.LookupResource(result.studyId, dummy, manager, hashStudy);
        }
      }
      else if (backend.LookupResource(result.studyId, dummy, manager, hashStudy))
      {
        // Only the series has to be created. The patient is still looked up because
        // CreateInstanceGeneric passes its identifier to TagMostRecentPatient.
        result.isNewSeries = 1;
        backend.LookupResource(result.patientId, dummy, manager, hashPatient);
      }
      else
      {
        // Neither series nor study exists. With a known patient 7 the record ends as patientId 7,
        // studyId -1, seriesId -1, and the flags for patient, study and series as 0, 1, 1.
        if (!backend.LookupResource(result.patientId, dummy, manager, hashPatient))
        {
          result.isNewPatient = 1;
        }

        result.isNewStudy = 1;
        result.isNewSeries = 1;
      }
    }
  }


  // An unknown identifier raises ErrorCode_UnknownResource instead of returning an empty text, so
  // callers need no test of the result.
  std::string IndexBackend::GetPublicId(DatabaseManager& manager,
                                        int64_t id)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT publicId FROM Resources WHERE internalId=${id}");

    if (!ExecuteRead(statement, {{"id", id}}))
    {
      throw VelmoraException(Velmora::ErrorCode_UnknownResource);
    }

    return statement.ReadString(0);
  }


  VelmoraPluginResourceType IndexBackend::GetResourceType(DatabaseManager& manager,
                                                          int64_t id)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT resourceType FROM Resources WHERE internalId=${id}");

    if (!ExecuteRead(statement, {{"id", id}}))
    {
      throw VelmoraException(Velmora::ErrorCode_UnknownResource);
    }

    return static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0));
  }


  // Only the presence of a row counts; no column is read.
  bool IndexBackend::IsExistingResource(DatabaseManager& manager,
                                        int64_t id)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager, "SELECT * FROM Resources WHERE internalId=${id}");
    return ExecuteRead(statement, {{"id", id}});
  }


  // False covers two cases that the caller cannot tell apart: the identifier is unknown, or the
  // resource has no parent (parentId is NULL). In both, parent keeps its previous value.
  bool IndexBackend::LookupParent(int64_t& parent,
                                  DatabaseManager& manager,
                                  int64_t id)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT parentId FROM Resources WHERE internalId=${id}");

    if (!ExecuteRead(statement, {{"id", id}}) ||
        statement.GetResultField(0).GetType() == ValueType_Null)
    {
      return false;
    }

    parent = statement.ReadInteger64(0);
    return true;
  }


  // Writes id and level only when the row is found. FindAncestorsOfNewInstance depends on this:
  // the -1 set beforehand must survive a failed lookup.
  bool IndexBackend::LookupResource(int64_t& id,
                                    VelmoraPluginResourceType& level,
                                    DatabaseManager& manager,
                                    const char* publicId)
  {
    const std::string text = RequiredText(publicId);

    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT internalId, resourceType FROM Resources WHERE publicId=${id}");

    if (!ExecuteRead(statement, {{"id", text}}))
    {
      return false;
    }

    id = statement.ReadInteger64(0);
    level = static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(1));
    return true;
  }


  // Gets the resource and its parent's public identifier in one statement. The LEFT JOIN keeps the
  // row of a resource without a parent, with NULL in the third column; an inner join would make
  // such a resource look unknown.
  bool IndexBackend::LookupResourceAndParent(int64_t& id,
                                             VelmoraPluginResourceType& level,
                                             std::string& parentPublicId,
                                             DatabaseManager& manager,
                                             const char* publicId)
  {
    const std::string text = RequiredText(publicId);

    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT resource.internalId, resource.resourceType, parent.publicId "
                             "FROM Resources AS resource LEFT JOIN Resources parent "
                             "ON parent.internalId=resource.parentId WHERE resource.publicId=${id}");

    if (!ExecuteRead(statement, {{"id", text}}))
    {
      return false;
    }

    if (statement.GetResultFieldsCount() != 3)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    // The types are fixed before any field is read. The third field can then be handled as either
    // NULL or UTF-8 text, the two cases that the switch below accepts.
    statement.SetResultFieldType(0, ValueType_Integer64);
    statement.SetResultFieldType(1, ValueType_Integer64);
    statement.SetResultFieldType(2, ValueType_Utf8String);

    id = statement.ReadInteger64(0);
    level = static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(1));

    const IValue& parent = statement.GetResultField(2);

    switch (parent.GetType())
    {
      case ValueType_Null:
        // Found, but without a parent: the method still returns true, and a text left in the
        // caller's string must not pass for a parent.
        parentPublicId.clear();
        break;

      case ValueType_Utf8String:
        parentPublicId = dynamic_cast<const Utf8StringValue&>(parent).GetContent();
        break;

      default:
        throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    return true;
  }


  // The statement has no ORDER BY, so callers must not rely on the order of the identifiers.
  void IndexBackend::GetAllInternalIds(std::list<int64_t>& target,
                                       DatabaseManager& manager,
                                       VelmoraPluginResourceType level)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT internalId FROM Resources WHERE resourceType=${type}", {{"type", level}});
  }


  void IndexBackend::GetAllPublicIds(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     VelmoraPluginResourceType level)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT publicId FROM Resources WHERE resourceType=${type}", {{"type", level}});
  }


  // Returns one page of the public identifiers of a level. Sorting by publicId gives successive
  // pages a common order: since 20 with limit 10 skips the first 20 identifiers and returns the
  // next 10 at most.
  void IndexBackend::GetAllPublicIds(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     VelmoraPluginResourceType level,
                                     uint64_t since,
                                     uint64_t limit)
  {
    // An empty page needs no statement; SQL Server refuses FETCH FIRST 0 ROWS.
    if (limit == 0)
    {
      // The list is emptied so that the caller does not take its earlier content for the page.
      target.clear();
      return;
    }

    // The offset is a parameter and not the literal "0", so the OFFSET clause is present even for
    // the first page and one text serves each value of since.
    static const RowLimitedTexts texts(
      "SELECT publicId FROM (SELECT publicId FROM Resources WHERE resourceType=${type}) "
      "AS tmp ORDER BY tmp.publicId ", "${limit}", "${since}");

    ReadColumn(target, STATEMENT_FROM_HERE, manager, texts.Get(manager),
               {{"type", level}, {"limit", ClampToSigned(limit)}, {"since", ClampToSigned(since)}});
  }


  // In the self-join, b is the parent and a its children. An unknown identifier and a resource
  // without children both give no rows.
  void IndexBackend::GetChildrenInternalId(std::list<int64_t>& target,
                                           DatabaseManager& manager,
                                           int64_t id)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT a.internalId FROM Resources AS a, Resources AS b  "
               "WHERE a.parentId = b.internalId AND b.internalId = ${id}",
               {{"id", id}});
  }


  void IndexBackend::GetChildrenPublicId(std::list<std::string>& target,
                                         DatabaseManager& manager,
                                         int64_t id)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT a.publicId FROM Resources AS a, Resources AS b  "
               "WHERE a.parentId = b.internalId AND b.internalId = ${id}",
               {{"id", id}});
  }


  // The inner join yields no row for an unknown identifier or for a resource without a parent;
  // both return false and leave target unchanged.
  bool IndexBackend::GetParentPublicId(std::string& target,
                                       DatabaseManager& manager,
                                       int64_t id)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT a.publicId FROM Resources AS a, Resources AS b "
                             "WHERE a.internalId = b.parentId AND b.internalId = ${id}");

    if (!ExecuteRead(statement, {{"id", id}}))
    {
      return false;
    }

    target = statement.ReadString(0);
    return true;
  }


  // Filters on parentId directly, without joining the parent's row as GetChildrenPublicId does.
  void IndexBackend::GetChildren(std::list<std::string>& target,
                                 DatabaseManager& manager,
                                 int64_t id)
  {
    ReadColumn(target, STATEMENT_FROM_HERE, manager,
               "SELECT publicId FROM Resources WHERE parentId=${id}", {{"id", id}});
  }


  // Overwrites any earlier parent and does not check that the two levels fit together. An unknown
  // child matches no row, which is not reported here.
  void IndexBackend::AttachChild(DatabaseManager& manager,
                                 int64_t parent,
                                 int64_t child)
  {
    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "UPDATE Resources SET parentId = ${parent} WHERE internalId = ${child}",
                     {{"parent", parent}, {"child", child}});
  }


  // Rows are created first and linked afterwards, since CreateResource takes no parent. For a new
  // study of a known patient 7, the instance, series and study might become 20, 21 and 22; the
  // links are then 20 to 21, 21 to 22 and 22 to 7.
  void IndexBackend::CreateInstanceGeneric(VelmoraPluginCreateInstanceResult& result,
                                           DatabaseManager& manager,
                                           const char* hashPatient,
                                           const char* hashStudy,
                                           const char* hashSeries,
                                           const char* hashInstance)
  {
    // Checked first: nothing is created when one of them is missing.
    Required(hashPatient);
    Required(hashStudy);
    Required(hashSeries);
    Required(hashInstance);

    {
      VelmoraPluginResourceType level;
      int64_t id;

      if (LookupResource(id, level, manager, hashInstance))
      {
        // For a known instance only these two fields are written; the ancestors' identifiers and
        // flags are not filled in.
        result.isNewInstance = 0;
        result.instanceId = id;
        return;
      }
    }

    result.instanceId = CreateResource(manager, hashInstance, VelmoraPluginResourceType_Instance);
    result.isNewInstance = 1;

    // These defaults must be set before the search for ancestors, which only raises flags and
    // leaves the identifier of a missing ancestor untouched.
    result.isNewPatient = 0;
    result.isNewStudy = 0;
    result.isNewSeries = 0;
    result.patientId = -1;
    result.studyId = -1;
    result.seriesId = -1;

    FindAncestorsOfNewInstance(*this, result, manager, hashPatient, hashStudy, hashSeries);

    if (result.isNewSeries)
    {
      result.seriesId = CreateResource(manager, hashSeries, VelmoraPluginResourceType_Series);
    }

    if (result.isNewStudy)
    {
      result.studyId = CreateResource(manager, hashStudy, VelmoraPluginResourceType_Study);
    }

    if (result.isNewPatient)
    {
      result.patientId = CreateResource(manager, hashPatient, VelmoraPluginResourceType_Patient);
    }

    // The instance is new at this point, so this link is always needed. The two below are made
    // only for a new child, because an existing series or study already has its parent.
    AttachChild(manager, result.seriesId, result.instanceId);

    if (result.isNewSeries)
    {
      AttachChild(manager, result.studyId, result.seriesId);
    }

    if (result.isNewStudy)
    {
      AttachChild(manager, result.patientId, result.studyId);
    }

    // Runs for new and known patients alike, and after the creations because a new patient has no
    // identifier before them.
    TagMostRecentPatient(manager, result.patientId);
  }


  // Must run before a deletion collects its files, or SignalDeletedFiles would report those of an
  // earlier deletion again.
  void IndexBackend::ClearDeletedFiles(DatabaseManager& manager)
  {
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM DeletedFiles");
  }


  // Leftover rows would do more than repeat signals: OdbcIndex::DeleteResource deletes each
  // resource listed in this table and collects the children of those rows.
  void IndexBackend::ClearDeletedResources(DatabaseManager& manager)
  {
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM DeletedResources");
  }


  // Reports the rows without removing them; the next deletion empties the table. An empty table
  // gives no signal.
  void IndexBackend::SignalDeletedFiles(IDatabaseBackendOutput& output,
                                        DatabaseManager& manager)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT uuid, fileType, uncompressedSize, uncompressedHash, compressionType, "
                             "compressedSize, compressedHash FROM DeletedFiles");

    ExecuteRead(statement, {});

    for (; !statement.IsDone(); statement.Next())
    {
      // The field numbers follow the column order of the SELECT, so both must change together. The
      // sizes are read as signed 64-bit numbers and converted back to unsigned.
      output.SignalDeletedAttachment(statement.ReadString(0),
                                     statement.ReadInteger32(1),
                                     static_cast<uint64_t>(statement.ReadInteger64(2)),
                                     statement.ReadString(3),
                                     statement.ReadInteger32(4),
                                     static_cast<uint64_t>(statement.ReadInteger64(5)),
                                     statement.ReadString(6));
    }
  }


  void IndexBackend::SignalDeletedResources(IDatabaseBackendOutput& output,
                                            DatabaseManager& manager)
  {
    TypedStatement statement(STATEMENT_FROM_HERE, manager,
                             "SELECT resourceType, publicId FROM DeletedResources");

    ExecuteRead(statement, {});

    for (; !statement.IsDone(); statement.Next())
    {
      // The output takes the public identifier first, whereas the SELECT returns the type first:
      // hence field 1 before field 0.
      output.SignalDeletedResource(statement.ReadString(1),
                                   static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0)));
    }
  }


  // This method only empties the scratch tables, so the rows it signals must come from the
  // database itself, in reaction to the DELETE on Resources. OdbcIndex has its own version, which
  // collects them with explicit statements. An unknown identifier raises no error here, as the
  // DELETE simply matches no row.
  void IndexBackend::DeleteResource(IDatabaseBackendOutput& output,
                                    DatabaseManager& manager,
                                    int64_t id)
  {
    ClearDeletedFiles(manager);
    ClearDeletedResources(manager);

    // Emptied before the DELETE, or an ancestor left from an earlier deletion could be signalled
    // for this one.
    ExecuteStatement(STATEMENT_FROM_HERE, manager, "DELETE FROM RemainingAncestor");
    ExecuteStatement(STATEMENT_FROM_HERE, manager,
                     "DELETE FROM Resources WHERE internalId=${id}", {{"id", id}});

    {
      // The fields are read by position: the type comes first, then the public identifier. At most
      // one row is used, and an empty table means that there is no ancestor to signal. The block
      // ends the statement before the next ones run.
      TypedStatement statement(STATEMENT_FROM_HERE, manager, "SELECT * FROM RemainingAncestor");
      statement.Execute();

      if (!statement.IsDone())
      {
        output.SignalRemainingAncestor(statement.ReadString(1),
                                       static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0)));
      }
    }

    // Both read what the DELETE left in the scratch tables, so they have to come after it.
    SignalDeletedFiles(output, manager);
    SignalDeletedResources(output, manager);
  }
}
