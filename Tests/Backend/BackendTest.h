// The fixture of the back-end suite: a fresh database of one kind with the
// index schema, an OdbcIndex over it and one connection (DatabaseManager).
#pragma once

#include "Odbc/Plugins/OdbcIndex.h"
#include "Tests/Backend/RecordingOutput.h"
#include "Tests/Support/TestDatabases.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // Runs the expression and expects a VelmoraException with that code.
#define EXPECT_VELMORA_ERROR(code, expression)                                  \
  do                                                                            \
  {                                                                             \
    try                                                                         \
    {                                                                           \
      expression;                                                               \
      ADD_FAILURE() << "no exception from: " #expression;                       \
    }                                                                           \
    catch (const ::Velmora::VelmoraException& e)                                \
    {                                                                           \
      EXPECT_EQ(static_cast<int>(code), static_cast<int>(e.GetErrorCode()))     \
        << #expression << ": " << e.What() << " " << e.GetDetails();            \
    }                                                                           \
  } while (0)

  class BackendTest : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<VelmoraDatabases::OdbcIndex> backend_;
    std::unique_ptr<VelmoraDatabases::DatabaseManager> manager_;

    // publicId -> internalId of what the test stored through the back-end.
    std::map<std::string, int64_t> ids_;

    virtual void SetUp() override;

    virtual void TearDown() override;

    DatabaseKind Kind() const
    {
      return GetParam();
    }

    VelmoraDatabases::DatabaseManager& Manager()
    {
      return *manager_;
    }

    VelmoraDatabases::OdbcIndex& Backend()
    {
      return *backend_;
    }

    // One read-write transaction around the body, committed when it returns.
    void InTransaction(const std::function<void()>& body);

    // Reads through the independent connection of the test support.
    std::string QueryValue(const std::string& sql) const;
    int64_t QueryInteger(const std::string& sql) const;
    std::vector<std::string> QueryColumn(const std::string& sql) const;

    // Creates the instance and its missing ancestors, records their
    // identifiers in ids_, and returns the host record.
    VelmoraPluginCreateInstanceResult StoreInstance(const std::string& patient,
                                                    const std::string& study,
                                                    const std::string& series,
                                                    const std::string& instance);

    int64_t Id(const std::string& publicId) const;

    // Lower-cased names of the tables, and of the indexes that are neither a
    // primary key nor created by the database for a foreign key.
    std::set<std::string> ListTables() const;
    std::set<std::string> ListIndexes() const;
  };

  // The small hierarchy of the suite, each resource with its own files:
  //   P1 ─ S1 ─ SE1 ─ I1, I2
  //           └ SE2 ─ I3
  //      └ S2 ─ SE3 ─ I4
  //   P2 ─ S3 ─ SE4 ─ I5
  // Every instance has a DICOM file (kind 1); I1 also a second file (kind 2);
  // SE3 and P2 have a file of their own. Every resource has a main tag, an
  // identifier tag and a metadata value; every instance a change.
  struct StandardHierarchy
  {
    struct Instance
    {
      const char* patient;
      const char* study;
      const char* series;
      const char* instance;
    };

    static const std::vector<Instance>& GetInstances();

    static VelmoraPluginResourceType GetLevel(const std::string& publicId);

    // Every publicId of the hierarchy.
    static std::vector<std::string> GetResources();

    // Descriptions of the files of one resource (empty when it has none).
    static std::vector<RecordedAttachment> GetFiles(const std::string& publicId);
  };

  // The suite fixture, able to store the standard hierarchy.
  class StandardHierarchyTest : public BackendTest
  {
  protected:
    void StoreStandardHierarchy();
  };
}
