// The fixtures of the plug-in suite: the built plug-in, loaded as a private
// copy into a stand-in host, pointed at a fresh database of one kind.
#pragma once

#include "Tests/Host/StandInHost.h"
#include "Tests/Support/TestDatabases.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <gtest/gtest.h>

#include <json/value.h>
#include <json/writer.h>

#include <functional>
#include <memory>
#include <string>

namespace OdbcIndexTests
{
  // The "Odbc" section pointed at a database, index enabled, no retry of an
  // unreachable database (a test never waits for one).
  Json::Value MakeOdbcSection(const std::string& connectionString);

  // {"Odbc": section} as text.
  std::string MakeConfiguration(const Json::Value& odbcSection);

  // The number of log lines of one service whose text is exactly "text".
  size_t CountLogLines(const StandInHost& host, int32_t service, const std::string& text);

  // A host with a fresh plug-in copy and a fresh database; nothing started.
  class PluginHostTest : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<StandInHost> host_;

    virtual void SetUp() override;

    virtual void TearDown() override;

    StandInHost& Host()
    {
      return *host_;
    }

    ScratchDatabase& Database()
    {
      return *database_;
    }

    Json::Value OdbcSection() const
    {
      return MakeOdbcSection(database_->GetConnectionString());
    }

    // Initialises the plug-in with this section; expects success and a
    // registered database.
    StandInDatabaseV3& Register(const Json::Value& odbcSection);

    // Register, then Open (expected to succeed).
    StandInDatabaseV3& RegisterAndOpen(const Json::Value& odbcSection);
  };

  // An open database with one connection, for the callbacks.
  class OpenPluginTest : public PluginHostTest
  {
  protected:
    StandInDatabaseV3* database_ = nullptr;

    virtual void SetUp() override;

    StandInDatabaseV3& Index()
    {
      return *database_;
    }

    // One read-write transaction, committed; the body's result must be 0.
    void Write(const std::function<void(StandInTransactionV3&)>& body);

    // One read-only transaction, committed.
    void Read(const std::function<void(StandInTransactionV3&)>& body);

    // Creates the instance and its missing ancestors.
    VelmoraPluginCreateInstanceResult Store(const std::string& patient,
                                            const std::string& study,
                                            const std::string& series,
                                            const std::string& instance);

    int64_t InternalId(const std::string& publicId);
  };
}
