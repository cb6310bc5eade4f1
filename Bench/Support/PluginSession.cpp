/*
 * Loads the plug-in into a host, opens its database and stores instances through host
 * transactions. The constructor configures, initializes and opens in that order, and throws with
 * the log if a step fails; afterwards database_ points into the host and lives only as long as it.
 * StoreInstance repeats StoreInstanceOnce while the code is CANNOT_SERIALIZE, pausing in between,
 * so the caller sees the final code.
 */
#include "Bench/Support/PluginSession.h"

#include <json/value.h>
#include <json/writer.h>

#include <stdexcept>

namespace OdbcIndexBench
{
  using OdbcIndexTests::StandInHost;
  using OdbcIndexTests::StandInTransactionV3;

  namespace
  {
    // Enough for the busiest run: 16 writers rewriting one property row.
    const unsigned int RETRIES = 1000;
    const int32_t CANNOT_SERIALIZE = 42;
  }


  const char* PluginSession::GetPluginPath()
  {
    return ODBC_INDEX_PLUGIN_PATH;
  }


  PluginSession::PluginSession(const std::string& connectionString,
                               unsigned int connectionsCount) :
    database_(nullptr)
  {
    Json::Value section(Json::objectValue);
    section["EnableIndex"] = true;
    section["IndexConnectionString"] = connectionString;
    section["IndexConnectionsCount"] = connectionsCount;
    // The host's own retries are immediate: the pause between them is ours.
    section["MaxConnectionRetries"] = 0;
    section["ConnectionRetryInterval"] = 1;

    Json::Value configuration(Json::objectValue);
    configuration["Odbc"] = section;

    host_.reset(new StandInHost(GetPluginPath()));
    host_->SetConfiguration(Json::FastWriter().write(configuration));
    host_->SetServiceHandler(HostService_LogInfo, [](const void*) { return 0; });

    // Short-circuiting keeps the order: GetDatabaseV3 is reached only after the host reports that
    // it has one.
    if (host_->Initialize() != 0 ||
        !host_->HasDatabaseV3() ||
        host_->GetDatabaseV3().Open() != 0)
    {
      // The text is copied out before the host that supplies it is destroyed.
      const std::string log = host_->GetAllLogText();
      host_.reset();
      throw std::runtime_error("cannot open the plug-in:\n" + log);
    }

    database_ = &host_->GetDatabaseV3();
  }


  PluginSession::~PluginSession()
  {
    host_.reset();
  }


  void PluginSession::ForgetRecords()
  {
    host_->ClearRecords();
  }


  std::string PluginSession::GetProblems() const
  {
    return host_->GetAllLogText();
  }


  // The first run has attempt 0, so up to 1001 runs are made and retries grows by at most 1000 per
  // call. It adds to the caller's counter, which is not reset here. A code other than 42, success
  // included, returns at once.
  int32_t PluginSession::StoreInstance(const ArchivePlace& place, RetryPause& pause, uint64_t& retries)
  {
    for (unsigned int attempt = 0;; attempt++)
    {
      const int32_t code = StoreInstanceOnce(place);
      if (code != CANNOT_SERIALIZE || attempt >= RETRIES)
      {
        return code;
      }

      retries++;
      pause.Wait(attempt);
    }
  }


  // Ids and content are built inside the callback, so a repeated run starts from empty ones and
  // carries nothing over from a failed attempt. The first nonzero code skips the later calls and
  // is handed to RunTransaction.
  int32_t PluginSession::StoreInstanceOnce(const ArchivePlace& place)
  {
    return database_->RunTransaction(
      VelmoraPluginDatabaseTransactionType_ReadWrite,
      [&place](StandInTransactionV3& transaction) -> int32_t
      {
        VelmoraPluginCreateInstanceResult created = {};
        int32_t code = transaction.CreateInstance(created, place.patientId, place.studyId, place.seriesId,
                                                  place.instanceId);
        if (code != 0)
        {
          return code;
        }

        ArchiveContent content;
        SyntheticArchive::AddContentOfNewResources(content, place, created);
        code = transaction.SetResourcesContent(content.identifierTags, content.mainTags, content.metadata);
        if (code != 0)
        {
          return code;
        }

        code = transaction.AddAttachment(created.instanceId, SyntheticArchive::GetAttachment(place), 0);
        if (code != 0)
        {
          return code;
        }

        // The flag is tested before the assignment, so a patient that already existed logs nothing
        // and leaves code at 0.
        if (created.isNewPatient &&
            (code = transaction.LogChange(SyntheticArchive::CHANGE_NEW_PATIENT, created.patientId,
                                          VelmoraPluginResourceType_Patient, SyntheticArchive::GetChangeDate())) != 0)
        {
          return code;
        }

        if (created.isNewStudy &&
            (code = transaction.LogChange(SyntheticArchive::CHANGE_NEW_STUDY, created.studyId,
                                          VelmoraPluginResourceType_Study, SyntheticArchive::GetChangeDate())) != 0)
        {
          return code;
        }

        if (created.isNewSeries &&
            (code = transaction.LogChange(SyntheticArchive::CHANGE_NEW_SERIES, created.seriesId,
                                          VelmoraPluginResourceType_Series, SyntheticArchive::GetChangeDate())) != 0)
        {
          return code;
        }

        return transaction.LogChange(SyntheticArchive::CHANGE_NEW_INSTANCE, created.instanceId,
                                     VelmoraPluginResourceType_Instance, SyntheticArchive::GetChangeDate());
      });
  }
}
