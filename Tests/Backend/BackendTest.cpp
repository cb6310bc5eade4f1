/*
 * Builds a scratch database, a backend and a manager for each test, fills them through the backend
 * and reads the result back with plain SQL on a separate connection. Such reads therefore belong
 * after InTransaction has committed. StoreInstance records the internal identifiers that Id later
 * looks up, so storing comes first. StandardHierarchy is fixed data from which
 * StoreStandardHierarchy fills the database, and tests can derive their expected values from the
 * same functions.
 */
#include "Tests/Backend/BackendTest.h"

#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <cctype>

namespace OdbcIndexTests
{
  namespace
  {
    // Logging is process-wide: bound to the host double once, for the whole run.
    class LoggingEnvironment : public ::testing::Environment
    {
    public:
      // GoogleTest runs this once before the first test. The environment is registered during
      // static initialisation, and GoogleTest owns and deletes it.
      virtual void SetUp() override
      {
        HostDouble::Instance().InstallForLogging();
      }
    };

    ::testing::Environment* const loggingEnvironment_ =
      ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

    std::string ToLower(std::string text)
    {
      // The lambda takes an unsigned char because std::tolower is undefined for negative values
      // other than EOF, which a plain char may hold.
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    }
  }


  void BackendTest::SetUp()
  {
    ODBC_INDEX_REQUIRE_DATABASE(Kind());

    database_.reset(new ScratchDatabase(Kind()));
    backend_.reset(new VelmoraDatabases::OdbcIndex(nullptr, database_->GetConnectionString()));

    try
    {
      manager_.reset(VelmoraDatabases::IndexBackend::CreateSingleDatabaseManager(*backend_));
    }
    catch (const Velmora::VelmoraException& e)
    {
      // A fatal failure here keeps GoogleTest from running the test body, which would dereference
      // an empty manager_.
      FAIL() << "cannot open the database: " << e.What() << ": " << e.GetDetails();
    }
  }


  // GoogleTest calls this even when SetUp ended early; resetting a pointer that is still empty
  // does nothing.
  void BackendTest::TearDown()
  {
    // The connection goes before the database is dropped.
    manager_.reset();
    backend_.reset();
    database_.reset();
  }


  // If the body throws, Commit is skipped and the transaction ends in its destructor. A failed
  // ASSERT only returns from the body, so what was written before it is still committed.
  void BackendTest::InTransaction(const std::function<void()>& body)
  {
    VelmoraDatabases::DatabaseManager::Transaction transaction(*manager_, VelmoraDatabases::TransactionType_ReadWrite);
    body();
    transaction.Commit();
  }


  std::string BackendTest::QueryValue(const std::string& sql) const
  {
    const std::vector<std::vector<std::string>> rows = database_->Query(sql);
    if (rows.size() != 1 || rows[0].size() != 1)
    {
      ADD_FAILURE() << "not a single value: " << sql;
      return "";
    }
    return rows[0][0];
  }


  // After a failed QueryValue the text is empty and std::stoll throws, so the test stops there
  // instead of comparing a made-up number.
  int64_t BackendTest::QueryInteger(const std::string& sql) const
  {
    return std::stoll(QueryValue(sql));
  }


  // Keeps the first column of each row, in the order of the query; no rows give an empty vector.
  std::vector<std::string> BackendTest::QueryColumn(const std::string& sql) const
  {
    std::vector<std::string> values;
    for (const std::vector<std::string>& row : database_->Query(sql))
    {
      values.push_back(row.at(0));
    }
    return values;
  }


  VelmoraPluginCreateInstanceResult BackendTest::StoreInstance(const std::string& patient,
                                                               const std::string& study,
                                                               const std::string& series,
                                                               const std::string& instance)
  {
    VelmoraPluginCreateInstanceResult result = {};
    backend_->CreateInstanceGeneric(result, *manager_, patient.c_str(), study.c_str(),
                                    series.c_str(), instance.c_str());

    // The instance identifier is recorded in both cases, but those of the ancestors only for a new
    // instance. One map serves all levels, so a publicId must not be reused at another level.
    ids_[instance] = result.instanceId;
    if (result.isNewInstance)
    {
      ids_[patient] = result.patientId;
      ids_[study] = result.studyId;
      ids_[series] = result.seriesId;
    }

    return result;
  }


  int64_t BackendTest::Id(const std::string& publicId) const
  {
    // A lookup with find leaves the map unchanged; operator[] would insert a zero identifier for
    // an unknown name and hide the mistake.
    std::map<std::string, int64_t>::const_iterator found = ids_.find(publicId);
    if (found == ids_.end())
    {
      ADD_FAILURE() << "not stored: " << publicId;
      return -1;
    }
    return found->second;
  }


  std::set<std::string> BackendTest::ListTables() const
  {
    std::string sql;
    switch (Kind())
    {
      case DatabaseKind::SQLite:
        sql = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";
        break;
      case DatabaseKind::PostgreSQL:
        sql = "SELECT table_name FROM information_schema.tables WHERE table_schema='public'";
        break;
      case DatabaseKind::MariaDB:
        sql = "SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE()";
        break;
    }

    std::set<std::string> tables;
    for (const std::string& name : QueryColumn(sql))
    {
      // PostgreSQL folds unquoted names to lower case while the others may keep capitals, so
      // lowering lets one expected set serve every kind.
      tables.insert(ToLower(name));
    }
    return tables;
  }


  std::set<std::string> BackendTest::ListIndexes() const
  {
    std::string sql;
    switch (Kind())
    {
      case DatabaseKind::SQLite:
        // SQLite creates the sqlite_autoindex entries itself for PRIMARY KEY and UNIQUE
        // constraints.
        sql = "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%'";
        break;
      case DatabaseKind::PostgreSQL:
        sql = "SELECT indexname FROM pg_indexes WHERE schemaname='public' AND indexname NOT LIKE '%_pkey'";
        break;
      case DatabaseKind::MariaDB:
        // The statistics view has one row per indexed column, so DISTINCT reduces a multi-column
        // index to one name.
        sql = ("SELECT DISTINCT index_name FROM information_schema.statistics "
               "WHERE table_schema=DATABASE() AND index_name<>'PRIMARY'");
        break;
    }

    // MariaDB backs a foreign key with an index named after the constraint
    // when no other index serves it.
    static const std::set<std::string> foreignKeys = {
      "maindicomtags1", "dicomidentifiers1", "metadata1", "attachedfiles1", "changes1",
      "patientrecyclingorder1"
    };

    std::set<std::string> indexes;
    for (const std::string& name : QueryColumn(sql))
    {
      const std::string lower = ToLower(name);
      // The filter applies to every kind of database: an index of the schema given one of these
      // names would vanish from the result everywhere.
      if (foreignKeys.count(lower) == 0)
      {
        indexes.insert(lower);
      }
    }
    return indexes;
  }


  const std::vector<StandardHierarchy::Instance>& StandardHierarchy::GetInstances()
  {
    static const std::vector<Instance> instances = {
      {"P1", "S1", "SE1", "I1"},
      {"P1", "S1", "SE1", "I2"},
      {"P1", "S1", "SE2", "I3"},
      {"P1", "S2", "SE3", "I4"},
      {"P2", "S3", "SE4", "I5"}
    };
    return instances;
  }


  VelmoraPluginResourceType StandardHierarchy::GetLevel(const std::string& publicId)
  {
    // Tested before the single letters: "SE1" also starts with 'S' and would otherwise be taken
    // for a study. Any name not starting with 'P' or 'S' counts as an instance, and an empty one
    // makes at() throw.
    if (publicId.compare(0, 2, "SE") == 0)
    {
      return VelmoraPluginResourceType_Series;
    }
    switch (publicId.at(0))
    {
      case 'P':
        return VelmoraPluginResourceType_Patient;
      case 'S':
        return VelmoraPluginResourceType_Study;
      default:
        return VelmoraPluginResourceType_Instance;
    }
  }


  std::vector<std::string> StandardHierarchy::GetResources()
  {
    // Must name the same resources as GetInstances, here 2 + 3 + 4 + 5 = 14:
    // StoreStandardHierarchy asks Id for each, and a name that was not stored fails the test.
    return {"P1", "P2", "S1", "S2", "S3", "SE1", "SE2", "SE3", "SE4", "I1", "I2", "I3", "I4", "I5"};
  }


  std::vector<RecordedAttachment> StandardHierarchy::GetFiles(const std::string& publicId)
  {
    std::vector<RecordedAttachment> files;

    // Sizes above 2^32 on purpose; every field differs from one file to the other.
    const uint64_t base = (static_cast<uint64_t>(1) << 32) + 1000 * static_cast<uint64_t>(publicId.size() + publicId.back());

    if (GetLevel(publicId) == VelmoraPluginResourceType_Instance)
    {
      // For "I1", base is 2^32 + 1000 * (2 + 49) = 4295018296, '1' being 49 in ASCII. The
      // uncompressed size is then 4295018297 and the compressed one 2147509148, which is still too
      // large for a signed 32-bit integer.
      files.push_back({"dicom-" + publicId, 1, base + 1, "md5-dicom-" + publicId, 2, base / 2, "md5-z-" + publicId});
    }

    if (publicId == "I1")
    {
      files.push_back({"json-I1", 2, 777, "md5-json-I1", 1, 333, "md5-zjson-I1"});
    }

    if (publicId == "SE3" || publicId == "P2")
    {
      files.push_back({"extra-" + publicId, 42, base + 7, "md5-extra-" + publicId, 1, 99, "md5-zextra-" + publicId});
    }

    return files;
  }


  void StandardHierarchyTest::StoreStandardHierarchy()
  {
    InTransaction([&] {
      int changeType = 1;
      for (const StandardHierarchy::Instance& instance : StandardHierarchy::GetInstances())
      {
        StoreInstance(instance.patient, instance.study, instance.series, instance.instance);
        // The change types run from 1 for I1 to 5 for I5, so each change can be told from the
        // others by its type alone.
        backend_->LogChange(*manager_, changeType++, Id(instance.instance),
                            VelmoraPluginResourceType_Instance, "20240101T000000");
      }

      // Runs after all instances are stored, because Id knows a resource only once StoreInstance
      // has recorded it.
      for (const std::string& publicId : StandardHierarchy::GetResources())
      {
        const int64_t id = Id(publicId);
        // The value is derived from the publicId, so a row attached to the wrong resource shows up
        // in its text.
        backend_->SetMainDicomTag(*manager_, id, 0x0010, 0x0010, ("name of " + publicId).c_str());
        backend_->SetIdentifierTag(*manager_, id, 0x0020, 0x000d, ("uid of " + publicId).c_str());
        backend_->SetMetadata(*manager_, id, 7, ("metadata of " + publicId).c_str(), 1);

        for (const RecordedAttachment& file : StandardHierarchy::GetFiles(publicId))
        {
          VelmoraPluginAttachment attachment;
          // The attachment only borrows these character pointers; they stay valid because the loop
          // keeps the vector returned by GetFiles alive until it ends.
          attachment.uuid = file.uuid.c_str();
          attachment.contentType = file.contentType;
          attachment.uncompressedSize = file.uncompressedSize;
          attachment.uncompressedHash = file.uncompressedHash.c_str();
          attachment.compressionType = file.compressionType;
          attachment.compressedSize = file.compressedSize;
          attachment.compressedHash = file.compressedHash.c_str();
          backend_->AddAttachment(*manager_, id, attachment, 3);
        }
      }
    });
  }
}
