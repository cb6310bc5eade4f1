/*
 * Fills a scratch database with a synthetic archive by calling the index back-end directly, on
 * several connections at once. Load cuts the archive into batches of whole patients, opens one
 * manager per connection, and starts one thread per manager; the threads take batches from a
 * shared counter and store each in one transaction, started over after a serialization failure.
 * Within a batch, resources are created parent first, while tags and metadata are gathered and
 * written in bulk at the end. Load creates no tables itself, so CreateSchema comes before it;
 * Analyze then brings the database's statistics up to date.
 */
#include "Bench/Support/ArchiveLoader.h"

#include "Bench/Support/LatencySample.h"
#include "Tests/Host/RetryPause.h"
#include "Bench/Support/SyntheticArchive.h"
#include "Framework/Odbc/OdbcDatabase.h"
#include "Odbc/Plugins/OdbcIndex.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace OdbcIndexBench
{
  using OdbcIndexTests::HostResourceMetadata;
  using OdbcIndexTests::HostResourceTag;
  using OdbcIndexTests::RetryPause;
  using VelmoraDatabases::DatabaseManager;
  using VelmoraDatabases::OdbcIndex;

  namespace
  {
    // Upper bound on what one transaction holds, and so on what a retry has to store again.
    const size_t MAX_PATIENTS_PER_TRANSACTION = 10;
    // Counts the retries after the first try, so a batch runs at most 101 times.
    const unsigned int MAX_ATTEMPTS = 100;

    // SQLite refuses a DELETE whose WHERE clause joins more than about 1,000
    // conditions ("Expression tree is too large"): the bulk metadata write
    // goes in calls of this many records.
    const size_t METADATA_PER_CALL = 300;

    // The instances of one transaction: whole patients, in order.
    typedef std::vector<ArchivePlace> Batch;

    // The records only point into the strings of the given tags. The vector passed in must outlive
    // the result and must not change meanwhile, since growing it could move the strings.
    std::vector<VelmoraPluginResourcesContentTags> Records(const std::vector<HostResourceTag>& tags)
    {
      std::vector<VelmoraPluginResourcesContentTags> records;
      records.reserve(tags.size());
      for (const HostResourceTag& tag : tags)
      {
        records.push_back(VelmoraPluginResourcesContentTags{tag.resource, tag.group, tag.element, tag.value.c_str()});
      }
      return records;
    }

    // Writes one batch inside the transaction the caller has opened, and leaves the commit to it.
    // Nothing is kept between calls, so a retry can run the same batch again from the start.
    void StoreBatch(OdbcIndex& backend, DatabaseManager& manager, const Batch& batch, const ArchiveLoad& load)
    {
      ArchiveContent content;
      // Only the latest patient, study and series are remembered, so the instances of one resource
      // must follow each other. The order A, B, A would create A twice.
      std::string patient, study, series;
      int64_t patientId = -1, studyId = -1, seriesId = -1;

      for (const ArchivePlace& place : batch)
      {
        if (place.patientId != patient)
        {
          patient = place.patientId;
          // The new id is needed at once, by the studies attached to it and by the content
          // gathered for it, hence the order from patient down to instance.
          patientId = backend.CreateResource(manager, patient.c_str(), VelmoraPluginResourceType_Patient);
          SyntheticArchive::AddContent(content, VelmoraPluginResourceType_Patient, place, patientId);
        }

        // Only the study's own id is compared, so ids must differ between patients: an equal one
        // would leave the second patient's instances under the first one's study.
        if (place.studyId != study)
        {
          study = place.studyId;
          studyId = backend.CreateResource(manager, study.c_str(), VelmoraPluginResourceType_Study);
          backend.AttachChild(manager, patientId, studyId);
          SyntheticArchive::AddContent(content, VelmoraPluginResourceType_Study, place, studyId);
        }

        if (place.seriesId != series)
        {
          series = place.seriesId;
          seriesId = backend.CreateResource(manager, series.c_str(), VelmoraPluginResourceType_Series);
          backend.AttachChild(manager, studyId, seriesId);
          SyntheticArchive::AddContent(content, VelmoraPluginResourceType_Series, place, seriesId);
        }

        // Created without any check, so a batch must list each place once.
        const int64_t instanceId = backend.CreateResource(manager, place.instanceId.c_str(),
                                                          VelmoraPluginResourceType_Instance);
        backend.AttachChild(manager, seriesId, instanceId);
        SyntheticArchive::AddContent(content, VelmoraPluginResourceType_Instance, place, instanceId);

        if (load.withAttachments)
        {
          const OdbcIndexTests::HostAttachment attachment = SyntheticArchive::GetAttachment(place);
          // The record borrows the strings of the attachment above, which therefore has to live
          // until the call below returns.
          const VelmoraPluginAttachment record = {attachment.uuid.c_str(), attachment.contentType,
                                                  attachment.uncompressedSize, attachment.uncompressedHash.c_str(),
                                                  attachment.compressionType, attachment.compressedSize,
                                                  attachment.compressedHash.c_str()};
          backend.AddAttachment(manager, instanceId, record, 0);
        }
      }

      // Metadata is gathered along with the tags and dropped here when it is not wanted, which
      // leaves AddContent the same for both cases.
      if (!load.withMetadata)
      {
        content.metadata.clear();
      }

      // Converted only now that the content has stopped growing, as the records point into its
      // strings.
      const std::vector<VelmoraPluginResourcesContentTags> identifiers = Records(content.identifierTags);
      const std::vector<VelmoraPluginResourcesContentTags> tags = Records(content.mainTags);
      std::vector<VelmoraPluginResourcesContentMetadata> metadata;
      for (const HostResourceMetadata& item : content.metadata)
      {
        metadata.push_back(VelmoraPluginResourcesContentMetadata{item.resource, item.metadata, item.value.c_str()});
      }

      backend.SetResourcesContent(manager, static_cast<uint32_t>(identifiers.size()), identifiers.data(),
                                  static_cast<uint32_t>(tags.size()), tags.data(), 0, nullptr);

      // 700 records go in calls of 300, 300 and 100. They share the caller's transaction, so no
      // one sees a part of them.
      for (size_t first = 0; first < metadata.size(); first += METADATA_PER_CALL)
      {
        const size_t count = std::min(METADATA_PER_CALL, metadata.size() - first);
        backend.SetResourcesContent(manager, 0, nullptr, 0, nullptr, static_cast<uint32_t>(count),
                                    metadata.data() + first);
      }
    }

    // Regular patients come first, several to a batch, then each big patient in a batch of its
    // own. A patient never spans two batches, so no transaction depends on a resource created by
    // another.
    std::vector<Batch> MakeBatches(const ArchiveLoad& load)
    {
      std::vector<Batch> batches;

      // Enough transactions for every connection to have work.
      const size_t patients = load.instances / SyntheticArchive::INSTANCES_PER_PATIENT;
      // Aims at four batches or more per connection. With 100 instances per patient and 4
      // connections, 20000 instances are 200 patients: 200 / 16 = 12, cut to 10. For 1000
      // instances, 10 / 16 = 0 is raised to 1, without which the loop below would not advance.
      const size_t patientsPerBatch = std::max<size_t>(
        1, std::min(MAX_PATIENTS_PER_TRANSACTION, patients / (4 * std::max(1u, load.connections))));
      const size_t perBatch = patientsPerBatch * SyntheticArchive::INSTANCES_PER_PATIENT;
      for (size_t first = 0; first < load.instances; first += perBatch)
      {
        Batch batch;
        // The second condition shortens the last batch when the instances do not fill it.
        for (size_t i = first; i < first + perBatch && i < load.instances; i++)
        {
          batch.push_back(SyntheticArchive::GetPlace(i));
        }
        batches.push_back(batch);
      }

      for (size_t big = 0; big < load.bigPatients; big++)
      {
        Batch batch;
        for (size_t n = 0; n < SyntheticArchive::INSTANCES_PER_BIG_PATIENT; n++)
        {
          batch.push_back(SyntheticArchive::GetBigPatientPlace(big, n));
        }
        batches.push_back(batch);
      }

      return batches;
    }
  }


  void ArchiveLoader::CreateSchema(const std::string& connectionString)
  {
    // The manager is created for its effect on the database, the index tables, and dropped at
    // once.
    OdbcIndex backend(nullptr, connectionString);
    std::unique_ptr<DatabaseManager> manager(VelmoraDatabases::IndexBackend::CreateSingleDatabaseManager(backend));
  }


  ArchiveLoadFigures ArchiveLoader::Load(const OdbcIndexTests::ScratchDatabase& database, const ArchiveLoad& load)
  {
    // A failed batch is started over as a whole, so the savepoint per statement that psqlODBC sets
    // by default would be paid for nothing.
    const std::string connectionString =
      (database.GetKind() == OdbcIndexTests::DatabaseKind::PostgreSQL ?
       OdbcIndexTests::SetConnectionStringValue(database.GetConnectionString(), "Protocol", "7.4-1") :
       database.GetConnectionString());

    OdbcIndex backend(nullptr, connectionString);
    backend.SetMaxConnectionRetries(0);

    const std::vector<Batch> batches = MakeBatches(load);

    std::vector<std::unique_ptr<DatabaseManager>> managers;
    // Connections are opened here, one after the other, so that the stopwatch below measures
    // storing only. A count of 0 is taken as 1.
    for (unsigned int i = 0; i < std::max(1u, load.connections); i++)
    {
      managers.emplace_back(new DatabaseManager(backend.CreateDatabaseFactory()));
      // A cast to a reference throws if the connection is of another type, instead of giving a
      // null pointer.
      VelmoraDatabases::OdbcDatabase& connection =
        dynamic_cast<VelmoraDatabases::OdbcDatabase&>(managers.back()->GetDatabase());

      // Set as the session's default, so that it lasts beyond one transaction. READ COMMITTED
      // makes conflicts between the loading threads rarer, but deadlocks remain possible, hence
      // the retries below.
      switch (database.GetKind())
      {
        case OdbcIndexTests::DatabaseKind::PostgreSQL:
          connection.ExecuteMultiLines("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED");
          break;
        case OdbcIndexTests::DatabaseKind::MariaDB:
          connection.ExecuteMultiLines("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
          break;
        default:
          break;
      }
    }

    std::atomic<size_t> next(0);
    std::atomic<size_t> retries(0);
    std::mutex mutex;
    std::string failure;

    Stopwatch stopwatch;

    std::vector<std::thread> threads;
    for (std::unique_ptr<DatabaseManager>& manager : managers)
    {
      // The manager and the seed are captured by value, as the loop variable moves on. The seed is
      // read before the thread is added, which gives 0, 1, 2 and so on.
      threads.emplace_back([&, manager = manager.get(), seed = threads.size()]()
      {
        RetryPause pause(static_cast<unsigned int>(seed));
        // The atomic increment hands each batch to one thread only. The counter may run past the
        // end, which the condition allows for.
        for (size_t index = next++; index < batches.size(); index = next++)
        {
          for (unsigned int attempt = 0;; attempt++)
          {
            try
            {
              // Built anew for each attempt. An exception destroys it before the handler runs, so
              // the pause is not spent inside an open transaction.
              DatabaseManager::Transaction transaction(*manager, VelmoraDatabases::TransactionType_ReadWrite);
              StoreBatch(backend, *manager, batches[index], load);
              transaction.Commit();
              break;
            }
            catch (Velmora::VelmoraException& e)
            {
              // Any other error, or a conflict once the attempts are used up, ends the whole load.
              if (e.GetErrorCode() == Velmora::ErrorCode_DatabaseCannotSerialize && attempt < MAX_ATTEMPTS)
              {
                retries++;
                pause.Wait(attempt);
                continue;
              }

              std::lock_guard<std::mutex> lock(mutex);
              failure = std::string(e.What()) + " " + e.GetDetails();
              // Moves the counter to the end, so the other threads finish their current batch and
              // stop. If two threads fail, the later message is the one kept.
              next = batches.size();
              return;
            }
          }
        }
      });
    }

    for (std::thread& thread : threads)
    {
      thread.join();
    }

    // Thrown only after every thread is joined, since destroying a running std::thread would end
    // the process. Batches committed before the failure stay in the database.
    if (!failure.empty())
    {
      throw std::runtime_error("cannot load the archive: " + failure);
    }

    ArchiveLoadFigures figures;
    figures.seconds = stopwatch.GetSeconds();
    // Batches, not attempts: the retries are counted apart.
    figures.transactions = batches.size();
    figures.retries = retries.load();
    return figures;
  }


  void ArchiveLoader::Analyze(const OdbcIndexTests::ScratchDatabase& database)
  {
    switch (database.GetKind())
    {
      case OdbcIndexTests::DatabaseKind::PostgreSQL:
        database.Execute("ANALYZE");
        break;

      case OdbcIndexTests::DatabaseKind::MariaDB:
        for (const char* table : {"Resources", "MainDicomTags", "DicomIdentifiers", "Changes"})
        {
          // ANALYZE TABLE answers with a result set, so it goes through Query and not Execute.
          database.Query(std::string("ANALYZE TABLE ") + table);
        }
        break;

      default:
        break;
    }
  }
}
