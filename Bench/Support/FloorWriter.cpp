/*
 * Stores synthetic instances in the index database with statements prepared once per connection.
 * StoreInstance is one transaction: it finds or creates the instance and its parents, writes tags
 * and metadata, adds the attachment, logs the changes and commits. The ids and flags that
 * CreateInstance returns steer the later steps, so it has to run first. All statements share one
 * connection, and bulk_ runs the texts whose length depends on the data. PostgreSQL returns
 * generated keys from the insert itself; the other dialects ask for them through lastInsert_.
 */
#include "Bench/Support/FloorWriter.h"

namespace OdbcIndexBench
{
  using OdbcIndexTests::HostAttachment;
  using OdbcIndexTests::HostResourceMetadata;
  using OdbcIndexTests::HostResourceTag;

  namespace
  {
    const int32_t LAST_CHANGE_INDEX = 10;
  }


  FloorWriter::FloorWriter(const std::string& connectionString) :
    connection_(connectionString),
    dialect_(connection_.GetDialect()),
    lookupResource_(connection_),
    createResource_(connection_),
    lastInsert_(connection_),
    addToRecyclingOrder_(connection_),
    attachChild_(connection_),
    selectRecyclingOrder_(connection_),
    deleteRecyclingOrder_(connection_),
    appendRecyclingOrder_(connection_),
    addAttachment_(connection_),
    logChange_(connection_),
    lookupProperty_(connection_),
    deleteProperty_(connection_),
    insertProperty_(connection_),
    bulk_(connection_)
  {
    // The texts of the back-end, with "?" for each parameter reference.
    const bool isPostgreSQL = (dialect_ == BareDialect::PostgreSQL);
    // Both words make the database generate the key: PostgreSQL from the column's default, the
    // others because NULL goes into an auto-increment key.
    const std::string autoincrement = (isPostgreSQL ? "DEFAULT, " : "NULL, ");

    lookupResource_.Prepare("SELECT internalId, resourceType FROM Resources WHERE publicId=?");
    createResource_.Prepare(isPostgreSQL ?
                            "INSERT INTO Resources VALUES(DEFAULT, ?, ?, NULL) RETURNING internalId" :
                            "INSERT INTO Resources VALUES(NULL, ?, ?, NULL)");
    if (!isPostgreSQL)
    {
      lastInsert_.Prepare(dialect_ == BareDialect::MySQL ? "SELECT LAST_INSERT_ID()" : "SELECT LAST_INSERT_ROWID()");
    }
    addToRecyclingOrder_.Prepare("INSERT INTO PatientRecyclingOrder VALUES(" + autoincrement + "?)");
    attachChild_.Prepare("UPDATE Resources SET parentId = ? WHERE internalId = ?");
    selectRecyclingOrder_.Prepare("SELECT * FROM PatientRecyclingOrder WHERE seq >= "
                                  "(SELECT seq FROM PatientRecyclingOrder WHERE patientId=?) ORDER BY seq LIMIT 2");
    deleteRecyclingOrder_.Prepare("DELETE FROM PatientRecyclingOrder WHERE seq=?");
    appendRecyclingOrder_.Prepare("INSERT INTO PatientRecyclingOrder VALUES(" + autoincrement + " ?)");
    addAttachment_.Prepare("INSERT INTO AttachedFiles VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    logChange_.Prepare(isPostgreSQL ?
                       "INSERT INTO Changes VALUES(DEFAULT, ?, ?, ?, ?) RETURNING seq" :
                       "INSERT INTO Changes VALUES(NULL, ?, ?, ?, ?)");
    lookupProperty_.Prepare("SELECT value FROM GlobalProperties WHERE property=?");
    // SQLite replaces a property in one statement, so deleteProperty_ stays unprepared there and
    // LogChange must not run it.
    if (dialect_ == BareDialect::SQLite)
    {
      insertProperty_.Prepare("INSERT OR REPLACE INTO GlobalProperties VALUES (?, ?)");
    }
    else
    {
      deleteProperty_.Prepare("DELETE FROM GlobalProperties WHERE property=?");
      insertProperty_.Prepare("INSERT INTO GlobalProperties VALUES (?, ?)");
    }

    // From here each statement joins a transaction that stays open until StoreInstance commits or
    // rolls back.
    connection_.BeginTransactions();
  }


  bool FloorWriter::LookupResource(int64_t& id, const std::string& publicId)
  {
    lookupResource_.BindText(1, publicId);
    lookupResource_.Execute();
    const bool found = lookupResource_.Fetch();
    if (found)
    {
      id = lookupResource_.GetInteger(1);
      lookupResource_.GetInteger(2);
    }
    lookupResource_.CloseCursor();
    return found;
  }


  int64_t FloorWriter::CreateResource(const std::string& publicId, VelmoraPluginResourceType level)
  {
    createResource_.BindInteger(1, level);
    createResource_.BindText(2, publicId);

    int64_t id;
    if (dialect_ == BareDialect::PostgreSQL)
    {
      id = createResource_.ExecuteReadInteger();
    }
    else
    {
      createResource_.Execute();
      // This must come before the next insert on the connection: the one into
      // PatientRecyclingOrder generates a key too, and lastInsert_ would then return that one.
      id = lastInsert_.ExecuteReadInteger();
    }

    if (level == VelmoraPluginResourceType_Patient)
    {
      addToRecyclingOrder_.BindInteger(1, id);
      addToRecyclingOrder_.Execute();
    }

    return id;
  }


  void FloorWriter::AttachChild(int64_t parent, int64_t child)
  {
    attachChild_.BindInteger(1, parent);
    attachChild_.BindInteger(2, child);
    attachChild_.Execute();
  }


  void FloorWriter::TagMostRecentPatient(int64_t patient)
  {
    // The query returns the patient's own entry and the next one after it, if any. With entry 5
    // for this patient and 8 for another, the rows are 5 and 8, so entry 5 is deleted and a new
    // one is appended behind 8. If its entry is already last, one row comes and nothing is
    // written. A patient without an entry gives no row.
    selectRecyclingOrder_.BindInteger(1, patient);
    selectRecyclingOrder_.Execute();

    if (!selectRecyclingOrder_.Fetch())
    {
      selectRecyclingOrder_.CloseCursor();
      return;
    }

    const int64_t seq = selectRecyclingOrder_.GetInteger(1);
    const bool isMostRecent = !selectRecyclingOrder_.Fetch();
    selectRecyclingOrder_.CloseCursor();

    if (!isMostRecent)
    {
      deleteRecyclingOrder_.BindInteger(1, seq);
      deleteRecyclingOrder_.Execute();
      appendRecyclingOrder_.BindInteger(1, patient);
      appendRecyclingOrder_.Execute();
    }
  }


  void FloorWriter::CreateInstance(VelmoraPluginCreateInstanceResult& result, const ArchivePlace& place)
  {
    // The steps of the back-end's generic instance creation.
    int64_t existing;
    // For a known instance only these two fields are set; StoreInstance passes a zeroed result, so
    // the other flags stay 0.
    if (LookupResource(existing, place.instanceId))
    {
      result.isNewInstance = 0;
      result.instanceId = existing;
      return;
    }

    result.instanceId = CreateResource(place.instanceId, VelmoraPluginResourceType_Instance);
    result.isNewInstance = 1;
    result.isNewPatient = 0;
    result.isNewStudy = 0;
    result.isNewSeries = 0;
    result.patientId = -1;
    result.studyId = -1;
    result.seriesId = -1;

    // A stored series implies a stored study and patient, so their ids are only looked up. For a
    // new series the study is tried next, and if that is new too, the patient. The new parents are
    // thus none, the series, series and study, or all three.
    if (LookupResource(result.seriesId, place.seriesId))
    {
      if (LookupResource(result.patientId, place.patientId))
      {
        LookupResource(result.studyId, place.studyId);
      }
    }
    else if (LookupResource(result.studyId, place.studyId))
    {
      result.isNewSeries = 1;
      LookupResource(result.patientId, place.patientId);
    }
    else
    {
      if (!LookupResource(result.patientId, place.patientId))
      {
        result.isNewPatient = 1;
      }
      result.isNewStudy = 1;
      result.isNewSeries = 1;
    }

    if (result.isNewSeries)
    {
      result.seriesId = CreateResource(place.seriesId, VelmoraPluginResourceType_Series);
    }

    if (result.isNewStudy)
    {
      result.studyId = CreateResource(place.studyId, VelmoraPluginResourceType_Study);
    }

    if (result.isNewPatient)
    {
      result.patientId = CreateResource(place.patientId, VelmoraPluginResourceType_Patient);
    }

    // CreateResource leaves the parent NULL, so the links are made once both ends have an id. Only
    // new resources are linked.
    AttachChild(result.seriesId, result.instanceId);

    if (result.isNewSeries)
    {
      AttachChild(result.studyId, result.seriesId);
    }

    if (result.isNewStudy)
    {
      AttachChild(result.patientId, result.studyId);
    }

    TagMostRecentPatient(result.patientId);
  }


  void FloorWriter::WriteContentTags(const char* table, const std::vector<HostResourceTag>& tags)
  {
    if (tags.empty())
    {
      return;
    }

    std::string sql = std::string("INSERT INTO ") + table + " VALUES ";
    for (size_t i = 0; i < tags.size(); i++)
    {
      // Numbers go into the text and only the values are parameters. Two tags of resource 7 give
      // "(7, 8, 24, ?), (7, 8, 32, ?)", and the value of tags[i] is parameter i + 1.
      sql += (i == 0 ? "(" : ", (") + std::to_string(tags[i].resource) + ", " + std::to_string(tags[i].group) +
             ", " + std::to_string(tags[i].element) + ", ?)";
    }

    // bulk_ may still hold the parameters of its previous text, possibly more than this one takes.
    bulk_.ResetParameters();
    // Starting at the last parameter lets GetSlot create all missing slots at once: three tags
    // bind 3, 2, 1, and only the first call can grow slots_.
    for (size_t i = tags.size(); i-- > 0; )
    {
      bulk_.BindText(static_cast<SQLUSMALLINT>(i + 1), tags[i].value);
    }
    bulk_.ExecuteDirect(sql);
  }


  void FloorWriter::WriteContentMetadata(const std::vector<HostResourceMetadata>& metadata)
  {
    if (metadata.empty())
    {
      return;
    }

    std::string remove = "DELETE FROM Metadata WHERE ";
    std::string insert = "INSERT INTO Metadata VALUES ";
    for (size_t i = 0; i < metadata.size(); i++)
    {
      const std::string resource = std::to_string(metadata[i].resource);
      const std::string type = std::to_string(metadata[i].metadata);
      remove += (i == 0 ? "(id=" : " OR (id=") + resource + " AND type=" + type + ")";
      insert += (i == 0 ? "(" : ", (") + resource + ", " + type + ", ?, 0)";
    }

    // The delete has no parameters, hence the reset before it. It runs first so that the insert
    // replaces an existing pair of id and type; for new resources it matches no row, which Check
    // accepts.
    bulk_.ResetParameters();
    bulk_.ExecuteDirect(remove);

    bulk_.ResetParameters();
    for (size_t i = metadata.size(); i-- > 0; )
    {
      bulk_.BindText(static_cast<SQLUSMALLINT>(i + 1), metadata[i].value);
    }
    bulk_.ExecuteDirect(insert);
  }


  void FloorWriter::SetResourcesContent(const ArchiveContent& content)
  {
    WriteContentTags("DicomIdentifiers", content.identifierTags);
    WriteContentTags("MainDicomTags", content.mainTags);
    WriteContentMetadata(content.metadata);
  }


  void FloorWriter::AddAttachment(int64_t id, const HostAttachment& attachment)
  {
    // The INSERT names no columns, so these nine positions must follow the column order of
    // AttachedFiles.
    addAttachment_.BindInteger(1, id);
    addAttachment_.BindInteger(2, attachment.contentType);
    addAttachment_.BindText(3, attachment.uuid);
    addAttachment_.BindInteger(4, static_cast<int64_t>(attachment.compressedSize));
    addAttachment_.BindInteger(5, static_cast<int64_t>(attachment.uncompressedSize));
    addAttachment_.BindInteger(6, attachment.compressionType);
    addAttachment_.BindText(7, attachment.uncompressedHash);
    addAttachment_.BindText(8, attachment.compressedHash);
    addAttachment_.BindInteger(9, 0);
    addAttachment_.Execute();
  }


  void FloorWriter::LogChange(int32_t changeType, int64_t id, VelmoraPluginResourceType level)
  {
    logChange_.BindInteger(1, changeType);
    logChange_.BindInteger(2, id);
    logChange_.BindInteger(3, level);
    logChange_.BindText(4, SyntheticArchive::GetChangeDate());

    int64_t seq;
    if (dialect_ == BareDialect::PostgreSQL)
    {
      seq = logChange_.ExecuteReadInteger();
    }
    else
    {
      logChange_.Execute();
      seq = lastInsert_.ExecuteReadInteger();
    }

    // The index of the last change only moves forward.
    lookupProperty_.BindInteger(1, LAST_CHANGE_INDEX);
    lookupProperty_.Execute();
    const bool found = lookupProperty_.Fetch();
    const std::string stored = (found ? lookupProperty_.GetText(1) : std::string());
    lookupProperty_.CloseCursor();

    // With "41" stored, change 42 replaces it, while a stored "50" stays. The test of found comes
    // first because std::stoll throws on the empty string of a missing row.
    if (!found || seq > std::stoll(stored))
    {
      const std::string value = std::to_string(seq);
      if (dialect_ != BareDialect::SQLite)
      {
        deleteProperty_.BindInteger(1, LAST_CHANGE_INDEX);
        deleteProperty_.Execute();
      }
      insertProperty_.BindInteger(1, LAST_CHANGE_INDEX);
      insertProperty_.BindText(2, value);
      insertProperty_.Execute();
    }
  }


  void FloorWriter::StoreInstance(const ArchivePlace& place)
  {
    try
    {
      VelmoraPluginCreateInstanceResult created = {};
      CreateInstance(created, place);

      ArchiveContent content;
      SyntheticArchive::AddContentOfNewResources(content, place, created);
      SetResourcesContent(content);

      AddAttachment(created.instanceId, SyntheticArchive::GetAttachment(place));

      // Changes are logged from the patient down, so the instance comes last. The first instance
      // of a new patient logs four changes, a further one in a known series just one.
      if (created.isNewPatient)
      {
        LogChange(SyntheticArchive::CHANGE_NEW_PATIENT, created.patientId, VelmoraPluginResourceType_Patient);
      }
      if (created.isNewStudy)
      {
        LogChange(SyntheticArchive::CHANGE_NEW_STUDY, created.studyId, VelmoraPluginResourceType_Study);
      }
      if (created.isNewSeries)
      {
        LogChange(SyntheticArchive::CHANGE_NEW_SERIES, created.seriesId, VelmoraPluginResourceType_Series);
      }
      LogChange(SyntheticArchive::CHANGE_NEW_INSTANCE, created.instanceId, VelmoraPluginResourceType_Instance);

      connection_.Commit();
    }
    catch (BareOdbcError&)
    {
      // Ending the failed transaction lets the connection start another; PostgreSQL refuses
      // further statements until then. The rethrown error lets the caller test IsConflict and
      // store the instance again.
      connection_.Rollback();
      throw;
    }
  }
}
