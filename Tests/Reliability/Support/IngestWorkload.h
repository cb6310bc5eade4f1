// The instances that reliability tests store through the plug-in: each unit
// of work writes everything a host writes for a new instance (the resources
// it creates, their tags, the instance's metadata, attachment and change), so
// that IndexAudit can tell a complete instance from a partial one.
//
// Naming: instance n of worker w in the run "tag" lies in series n/2, study
// n/4 and patient n/12 of that worker, or, with shared patients, in one of
// the run's shared patients: workers then create and delete studies of the
// same patients at once.
#pragma once

#include "Tests/Host/StandInTransactionV3.h"

#include <cstdint>
#include <string>

namespace OdbcIndexTests
{
  // Returned by the bodies below when the plug-in answered 0 but not what
  // was stored; no plug-in code has these numbers.
  constexpr int32_t WorkloadError_AlreadyStored = -2001;
  constexpr int32_t WorkloadError_WrongContent = -2002;
  constexpr int32_t WorkloadError_Missing = -2003;

  struct InstancePath
  {
    std::string patient;
    std::string study;
    std::string series;
    std::string instance;
    int64_t number = 0;
  };

  // sharedPatients 0: every patient belongs to one worker.
  InstancePath MakeInstancePath(const std::string& tag, unsigned int worker, int64_t number,
                                unsigned int sharedPatients = 0);

  // Creates the instance and its missing ancestors with all their content.
  int32_t StoreInstance(StandInTransactionV3& transaction, const InstancePath& path);

  // Reads the instance back through the plug-in and compares it with what
  // StoreInstance wrote.
  int32_t ReadInstance(StandInTransactionV3& transaction, const InstancePath& path);

  // Deletes the instance (and the ancestors it leaves childless).
  int32_t DeleteInstance(StandInTransactionV3& transaction, const InstancePath& path);

  // How many rows of each table hang from one resource.
  struct ResourceRows
  {
    int level = -1;
    int64_t identifiers = 0;
    int64_t mainTags = 0;
    int64_t metadata = 0;
    int64_t attachments = 0;
    int64_t changes = 0;

    bool operator==(const ResourceRows& other) const
    {
      return level == other.level && identifiers == other.identifiers && mainTags == other.mainTags &&
             metadata == other.metadata && attachments == other.attachments && changes == other.changes;
    }
  };

  // The rows that StoreInstance leaves for a resource of one level (0-3).
  ResourceRows GetStoredRows(int level);
}
