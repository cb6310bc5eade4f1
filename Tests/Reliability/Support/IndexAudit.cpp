/*
 * Collects the state of an index database in memory and answers questions from there. The
 * constructor counts the rows of five content tables per resource, joins those counts to the
 * resources by internal identifier, and files the result under the public identifier. It then runs
 * the hierarchy rules and, on SQLite, the engine's own checks, gathering the faults as texts and a
 * total. The other methods read only what was gathered, so seeing a later change in the database
 * takes a new audit. Completeness is judged against GetStoredRows, which must therefore agree with
 * what StoreInstance writes.
 */
#include "Tests/Reliability/Support/IndexAudit.h"

#include <cstdlib>

namespace OdbcIndexTests
{
  namespace
  {
    // A rule holds when its count is 0; any other count is reported under its name.
    struct Rule
    {
      const char* name;
      const char* count;   // a query of one count, the same text on every dialect
    };

    // One row can break several rules and is then counted by each: a patient placed under another
    // patient fails both the level rule and the rule on parents. A dangling parent drops out of
    // the level rule's inner join, so it needs a rule of its own. The rule on public identifiers
    // counts identifiers, not resources: one held by three resources adds 1.
    const Rule RULES[] = {
      {"identifier tags without a resource",
       "SELECT COUNT(*) FROM DicomIdentifiers WHERE id NOT IN (SELECT internalId FROM Resources)"},
      {"main tags without a resource",
       "SELECT COUNT(*) FROM MainDicomTags WHERE id NOT IN (SELECT internalId FROM Resources)"},
      {"metadata without a resource",
       "SELECT COUNT(*) FROM Metadata WHERE id NOT IN (SELECT internalId FROM Resources)"},
      {"attachments without a resource",
       "SELECT COUNT(*) FROM AttachedFiles WHERE id NOT IN (SELECT internalId FROM Resources)"},
      {"changes without a resource",
       "SELECT COUNT(*) FROM Changes WHERE internalId NOT IN (SELECT internalId FROM Resources)"},
      {"recycling entries without a patient",
       "SELECT COUNT(*) FROM PatientRecyclingOrder WHERE patientId NOT IN "
       "(SELECT internalId FROM Resources WHERE resourceType = 0)"},
      {"resources whose parent is missing (dangling parent)",
       "SELECT COUNT(*) FROM Resources WHERE parentId IS NOT NULL AND parentId NOT IN "
       "(SELECT internalId FROM Resources)"},
      {"resources one level below no parent",
       "SELECT COUNT(*) FROM Resources child INNER JOIN Resources parent ON child.parentId = parent.internalId "
       "WHERE child.resourceType <> parent.resourceType + 1"},
      {"patients with a parent, or other resources without one",
       "SELECT COUNT(*) FROM Resources WHERE (resourceType = 0 AND parentId IS NOT NULL) OR "
       "(resourceType <> 0 AND parentId IS NULL)"},
      {"levels outside patient to instance",
       "SELECT COUNT(*) FROM Resources WHERE resourceType < 0 OR resourceType > 3"},
      {"patients, studies or series without a child (half-deleted)",
       "SELECT COUNT(*) FROM Resources parent WHERE parent.resourceType < 3 AND NOT EXISTS "
       "(SELECT 1 FROM Resources child WHERE child.parentId = parent.internalId)"},
      {"public identifiers held by several resources",
       "SELECT COUNT(*) FROM (SELECT publicId FROM Resources GROUP BY publicId HAVING COUNT(*) > 1) duplicates"},
      {"patients not exactly once in the recycling order",
       "SELECT COUNT(*) FROM Resources patient WHERE patient.resourceType = 0 AND "
       "(SELECT COUNT(*) FROM PatientRecyclingOrder o WHERE o.patientId = patient.internalId) <> 1"},
    };

    int64_t ToInteger(const std::string& text)
    {
      return std::strtoll(text.c_str(), nullptr, 10);
    }

    // internalId -> count of rows of "table" that name it in "column".
    std::map<std::string, int64_t> CountPerResource(const ScratchDatabase& database,
                                                    const std::string& table,
                                                    const std::string& column)
    {
      // A resource without rows in the table gets no entry here; countOf later turns that absence
      // into 0.
      std::map<std::string, int64_t> counts;
      for (const auto& row : database.Query("SELECT " + column + ", COUNT(*) FROM " + table + " GROUP BY " + column))
      {
        counts[row.at(0)] = ToInteger(row.at(1));
      }
      return counts;
    }
  }


  IndexAudit::IndexAudit(const ScratchDatabase& database) :
    orphanRows_(0)
  {
    // One grouped query per table keeps the number of queries fixed, however many resources the
    // index holds.
    const std::map<std::string, int64_t> identifiers = CountPerResource(database, "DicomIdentifiers", "id");
    const std::map<std::string, int64_t> mainTags = CountPerResource(database, "MainDicomTags", "id");
    const std::map<std::string, int64_t> metadata = CountPerResource(database, "Metadata", "id");
    const std::map<std::string, int64_t> attachments = CountPerResource(database, "AttachedFiles", "id");
    const std::map<std::string, int64_t> changes = CountPerResource(database, "Changes", "internalId");

    auto countOf = [](const std::map<std::string, int64_t>& counts, const std::string& id) -> int64_t
    {
      auto found = counts.find(id);
      return found == counts.end() ? 0 : found->second;
    };

    for (const auto& row : database.Query("SELECT internalId, publicId, resourceType FROM Resources"))
    {
      // The internal identifier stays text because the five maps are keyed by the text of their
      // own columns.
      const std::string& id = row.at(0);
      ResourceRows rows;
      rows.level = static_cast<int>(ToInteger(row.at(2)));
      rows.identifiers = countOf(identifiers, id);
      rows.mainTags = countOf(mainTags, id);
      rows.metadata = countOf(metadata, id);
      rows.attachments = countOf(attachments, id);
      rows.changes = countOf(changes, id);
      // When two resources share a public identifier, the later row replaces the earlier one here;
      // the rule on public identifiers still reports the pair.
      resources_[row.at(1)] = rows;
    }

    for (const Rule& rule : RULES)
    {
      // A COUNT(*) without grouping answers with one row of one column even on an empty table, so
      // both at(0) calls find a value.
      const int64_t count = ToInteger(database.Query(rule.count).at(0).at(0));
      if (count != 0)
      {
        orphans_.push_back(std::string(rule.name) + ": " + std::to_string(count) + " rows");
        orphanRows_ += count;
      }
    }

    if (database.GetKind() == DatabaseKind::SQLite)
    {
      const auto integrity = database.Query("PRAGMA integrity_check");
      // SQLite answers with the single row "ok" or with rows that describe problems. Only the
      // first problem is quoted, and the whole check adds 1 to the total.
      if (integrity.size() != 1 || integrity[0].at(0) != "ok")
      {
        orphans_.push_back("SQLite integrity check: " + (integrity.empty() ? "no answer" : integrity[0].at(0)));
        orphanRows_++;
      }
      const auto keys = database.Query("PRAGMA foreign_key_check");
      if (!keys.empty())
      {
        orphans_.push_back("SQLite foreign key check: " + std::to_string(keys.size()) + " rows");
        orphanRows_ += static_cast<int64_t>(keys.size());
      }
    }
  }


  bool IndexAudit::IsComplete(const std::string& publicId) const
  {
    auto found = resources_.find(publicId);
    // The expected rows are built from the level found in the database, so the level itself always
    // matches here and only the row counts decide.
    return found != resources_.end() && found->second == GetStoredRows(found->second.level);
  }


  bool IndexAudit::IsAllOrNothing(const InstancePath& path) const
  {
    // Only the instance's own rows are examined; ancestors are covered by CountPartialResources
    // and the rules.
    return !IsPresent(path.instance) || IsComplete(path.instance);
  }


  size_t IndexAudit::CountResources(int level) const
  {
    size_t count = 0;
    for (const auto& resource : resources_)
    {
      if (resource.second.level == level)
      {
        count++;
      }
    }
    return count;
  }


  size_t IndexAudit::CountPartialResources(std::vector<std::string>& examples) const
  {
    size_t count = 0;
    for (const auto& resource : resources_)
    {
      if (!(resource.second == GetStoredRows(resource.second.level)))
      {
        count++;
        // Every partial resource is counted, but names are added only while the caller's vector
        // holds fewer than five, including those it already held.
        if (examples.size() < 5)
        {
          examples.push_back(resource.first);
        }
      }
    }
    return count;
  }
}
