// The index back-end over ODBC: IndexBackend bound to a connection string,
// with the schema creation and, since the schema has no triggers, the
// numbering of new rows, the change log and the deletions done in SQL per
// dialect.
//
// The settings are written during start-up, before registration, and only
// read afterwards; everything else follows IndexBackend's thread safety.
#pragma once

#include "Framework/Plugins/IndexBackend.h"

#include <string>

namespace VelmoraDatabases
{
  class OdbcIndex : public IndexBackend
  {
  private:
    unsigned int maxConnectionRetries_;
    unsigned int connectionRetryInterval_;
    std::string connectionString_;

  public:
    // Any string is accepted here; the context may be null.
    OdbcIndex(_VelmoraPluginContext_t* context,
              const std::string& connectionString);

    // Attempts after the first one while the database is unavailable (0: one attempt).
    void SetMaxConnectionRetries(unsigned int retries)
    {
      maxConnectionRetries_ = retries;
    }

    // Seconds between two attempts; 0 is ErrorCode_ParameterOutOfRange, logged
    // with the name of its configuration option.
    void SetConnectionRetryInterval(unsigned int seconds);

    // A new retrying factory with the current settings; the encoding checks
    // of the connection string are on.
    virtual IDatabaseFactory* CreateDatabaseFactory() override;

    // Checks that the host expects schema version 6 (when there is a host
    // context), then creates the schema if the database has no table
    // "resources". An existing schema is left as it is.
    virtual void ConfigureDatabase(DatabaseManager& manager) override;

    virtual bool HasRevisionsSupport() const override
    {
      return true;
    }

    // Appends a new patient to the recycling order.
    virtual int64_t CreateResource(DatabaseManager& manager,
                                   const char* publicId,
                                   VelmoraPluginResourceType level) override;

    virtual void DeleteAttachment(IDatabaseBackendOutput& output,
                                  DatabaseManager& manager,
                                  int64_t id,
                                  int32_t attachment) override;

    // Removes the resource, its descendants and the ancestors it leaves
    // without children; signals the resources, then the files, then the
    // nearest surviving ancestor. ErrorCode_UnknownResource for an unknown id.
    virtual void DeleteResource(IDatabaseBackendOutput& output,
                                DatabaseManager& manager,
                                int64_t id) override;

    // Also records the new seq as the last change index, unless a newer one
    // is already recorded (a stored text that is no number counts as none).
    virtual void LogChange(DatabaseManager& manager,
                           int32_t changeType,
                           int64_t id,
                           VelmoraPluginResourceType level,
                           const char* date) override;

    // 0 before the first change.
    virtual int64_t GetLastChangeIndex(DatabaseManager& manager) override;
  };
}
