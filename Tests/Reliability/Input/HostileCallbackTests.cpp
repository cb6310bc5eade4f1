// Every version-3 callback given what a faulty host could pass: enumeration
// values outside their range, identifiers of no resource, extreme "since" and
// "limit" values, null pointers inside records and arrays. Each call must
// give one of the codes its operation documents, never crash, and write
// nothing, even when the host commits the transaction after the failure.
//
// The null handles and null out-arguments of the table are covered by the
// plug-in suite (PluginNullArgumentTest); the nulls here are those it leaves:
// texts, records and arrays.

#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Reliability/Support/HostLog.h"
#include "Tests/Reliability/Support/IndexConfiguration.h"
#include "Tests/Reliability/Support/IngestWorkload.h"
#include "Tests/Support/TestDatabases.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    // Plain int32_t copies of the plug-in's codes, so that a case can list them in its vector of
    // accepted codes and compare them with a callback's raw answer without casts.
    const int32_t OK = Velmora::ErrorCode_Success;
    const int32_t OUT_OF_RANGE = Velmora::ErrorCode_ParameterOutOfRange;
    const int32_t UNKNOWN = Velmora::ErrorCode_UnknownResource;
    const int32_t NULL_POINTER = Velmora::ErrorCode_NullPointer;
    const int32_t DATABASE = Velmora::ErrorCode_DatabaseEngine;   // a constraint of the schema refused it

    // One ordinary positive number, the two values around the start of the range, and both ends of
    // int64. They count as unknown because SetUp stores a single patient, study, series and
    // instance, and the four identifiers found for these are kept in ids_.
    const int64_t UNKNOWN_IDS[] = {987654321, 0, -1, std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max()};

    // Levels and kinds as a C host may pass them: any int32. A C++ value of
    // the enumeration type cannot be negative (its enumerators run from 0 to
    // 0x7fffffff), so the calls below hand these over through entries
    // retyped to int32 and records filled byte for byte, as C code would.
    const int32_t BAD_LEVELS[] = {4, 1000, std::numeric_limits<int32_t>::max(), -1,
                                  std::numeric_limits<int32_t>::min()};

    // Overwrites one member of a record with the bytes of an int32, so that no out-of-range value
    // is ever converted to the enumeration type. The member pointer selects the field; the cases
    // use it for "level" and "type" of a constraint after MakeConstraint has filled it with valid
    // values.
    template <typename Record, typename Field>
    void SetRaw(Record& record, Field Record::*field, int32_t value)
    {
      // memcpy writes exactly four bytes. With a narrower field it would run into the next member,
      // and with a wider one it would leave part of the old value in place.
      static_assert(sizeof(Field) == sizeof(int32_t), "an int32 field");
      std::memcpy(&(record.*field), &value, sizeof(value));
    }

    // These signatures repeat the table's entries with int32_t where the entry takes an
    // enumeration. The order of the parameters has to follow the table exactly, because the cast
    // in RetypeAsC silences the compiler: GetResourcesCount, for instance, takes the count before
    // the level, while GetAllPublicIds takes the level right after the handle.
    typedef VelmoraPluginErrorCode (*GetAllPublicIdsAsC)(_VelmoraPluginDatabaseTransaction_t*, int32_t);
    typedef VelmoraPluginErrorCode (*GetAllPublicIdsWithLimitAsC)(_VelmoraPluginDatabaseTransaction_t*, int32_t,
                                                                   uint64_t, uint64_t);
    typedef VelmoraPluginErrorCode (*GetResourcesCountAsC)(_VelmoraPluginDatabaseTransaction_t*, uint64_t*, int32_t);
    typedef VelmoraPluginErrorCode (*LookupResourcesAsC)(_VelmoraPluginDatabaseTransaction_t*, uint32_t,
                                                         const VelmoraPluginDatabaseConstraint*, int32_t, uint32_t,
                                                         uint8_t);
    typedef VelmoraPluginErrorCode (*StartTransactionAsC)(void*, _VelmoraPluginDatabaseTransaction_t**, int32_t);

    // Changes the type of the function pointer and nothing else; the same function is called. This
    // relies on the enumeration being passed like an int32, and a wrong AsC type would compile
    // without a warning, so pair each entry with the typedef of its own name.
    template <typename AsC, typename Entry>
    AsC RetypeAsC(Entry entry)
    {
      return reinterpret_cast<AsC>(entry);
    }

    // The tables a callback may write; the scratch tables of deletions are
    // the library's own working space and left out.
    const char* const TABLES[] = {"GlobalProperties", "ServerProperties", "Resources", "MainDicomTags",
                                  "DicomIdentifiers", "Metadata", "AttachedFiles", "Changes",
                                  "ExportedResources", "PatientRecyclingOrder"};

    // Every row of every table, sorted, as one text.
    std::string Snapshot(const ScratchDatabase& database)
    {
      std::ostringstream text;
      for (const char* table : TABLES)
      {
        // Reads through the scratch database object rather than through a callback, so the check
        // does not depend on the code under test.
        std::vector<std::vector<std::string>> rows = database.Query(std::string("SELECT * FROM ") + table);
        // A SELECT without ORDER BY promises no order, so two reads of the same rows could differ.
        // Sorting makes equal contents give equal text.
        std::sort(rows.begin(), rows.end());
        // The table's name separates the sections: a row that vanished from one table and appeared
        // in another still changes the text.
        text << table << ":\n";
        for (const auto& row : rows)
        {
          for (const std::string& cell : row)
          {
            // The separator keeps cell borders visible: cells "ab" and "c" give "ab|c|", while "a"
            // and "bc" give "a|bc|".
            text << cell << "|";
          }
          text << "\n";
        }
      }
      return text.str();
    }

    // What a case's call sees: the table, the transaction, the resources stored.
    struct Target
    {
      // Held by reference, so the table must outlive the Target. The test fills the struct by
      // position, which makes the order of the members matter: table, handle, then patient, study,
      // series and instance as in ids_.
      const DatabaseBackendTableV3& table;
      _VelmoraPluginDatabaseTransaction_t* handle;
      int64_t patient;
      int64_t study;
      int64_t series;
      int64_t instance;
    };

    // One entry of the list the first test runs. The call receives its Target only at run time, so
    // the list can be built without a transaction. A case passes when the returned code is among
    // "codes" and "problem" is still empty.
    struct HostileCase
    {
      std::string name;
      std::vector<int32_t> codes;   // what the call may answer
      // Makes the call; sets "problem" when an answer or out-argument is wrong.
      std::function<int32_t(const Target& target, std::string& problem)> call;
    };

    // Number of answers the last read left in the transaction. 12345 stands for both a failed
    // readAnswersCount and a count that was not written; since the cases expect 0 or 1, either
    // shows up as a wrong count.
    uint32_t CountAnswers(const Target& target)
    {
      uint32_t count = 12345;
      return target.table.readAnswersCount(target.handle, &count) == 0 ? count : 12345;
    }

    // Builds a constraint that is valid apart from what the caller deliberately gets wrong, so
    // that a refusal can be put down to that one argument. The values pointer is stored, not
    // copied: the array has to live until lookupResources has returned.
    VelmoraPluginDatabaseConstraint MakeConstraint(VelmoraPluginResourceType level,
                                                   VelmoraPluginConstraintType type,
                                                   uint32_t valuesCount,
                                                   const char* const* values)
    {
      VelmoraPluginDatabaseConstraint constraint = {};
      constraint.level = level;
      constraint.tagGroup = 0x0010;
      constraint.tagElement = 0x0020;
      constraint.isIdentifierTag = 1;
      constraint.isCaseSensitive = 1;
      constraint.isMandatory = 1;
      constraint.type = type;
      constraint.valuesCount = valuesCount;
      constraint.values = values;
      return constraint;
    }

    // Builds the cases without calling the plug-in. The lambdas run after this function has
    // returned, so they must capture by value; a captured reference to a loop variable or a local
    // array would dangle by then.
    std::vector<HostileCase> MakeCases()
    {
      std::vector<HostileCase> cases;
      auto add = [&cases](const std::string& name, std::vector<int32_t> codes,
                          std::function<int32_t(const Target&, std::string&)> call)
      {
        cases.push_back({name, std::move(codes), std::move(call)});
      };

      // ---- Enumeration values outside their range

      for (int32_t level : BAD_LEVELS)
      {
        // Gives " of level 4", for example. The case on the query level takes substr(9), which
        // drops the nine characters " of level" and leaves " 4", so its name ends in "query level
        // 4".
        const std::string suffix = " of level " + std::to_string(level);

        // Reads of a level no resource has find nothing.
        add("GetAllPublicIds" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          const int32_t code = RetypeAsC<GetAllPublicIdsAsC>(t.table.getAllPublicIds)(t.handle, level);
          // The answers are counted only after a success. A refusal is judged by its code alone,
          // as there is then no promise about the answers.
          if (code == 0 && CountAnswers(t) != 0)
          {
            problem = "answers identifiers";
          }
          return code;
        });
        add("GetAllPublicIdsWithLimit" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          const int32_t code =
            RetypeAsC<GetAllPublicIdsWithLimitAsC>(t.table.getAllPublicIdsWithLimit)(t.handle, level, 0, 10);
          if (code == 0 && CountAnswers(t) != 0)
          {
            problem = "answers identifiers";
          }
          return code;
        });
        add("GetResourcesCount" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          // Starts at a value that is wrong on purpose: if the callback reported success without
          // writing the count, 77 would remain and be reported as a problem.
          uint64_t count = 77;
          const int32_t code = RetypeAsC<GetResourcesCountAsC>(t.table.getResourcesCount)(t.handle, &count, level);
          if (code == 0 && count != 0)
          {
            problem = "counts " + std::to_string(count);
          }
          return code;
        });

        // Lookups refuse a level outside the hierarchy.
        add("LookupResources at query level" + suffix.substr(9), {OUT_OF_RANGE}, [=](const Target& t, std::string&)
        {
          // There are no constraints, hence a count of 0 with a null array, which leaves the level
          // as the one bad argument.
          return RetypeAsC<LookupResourcesAsC>(t.table.lookupResources)(t.handle, 0, nullptr, level, 0, 0);
        });
        add("LookupResources with a constraint" + suffix, {OUT_OF_RANGE}, [=](const Target& t, std::string&)
        {
          const char* values[] = {"x"};
          VelmoraPluginDatabaseConstraint constraint =
            MakeConstraint(VelmoraPluginResourceType_Patient, VelmoraPluginConstraintType_Equal, 1, values);
          // Done last, on a constraint that was valid until then. The query level passed below
          // stays valid too, so the code must come from the level inside the record.
          SetRaw(constraint, &VelmoraPluginDatabaseConstraint::level, level);
          return t.table.lookupResources(t.handle, 1, &constraint, VelmoraPluginResourceType_Patient, 0, 0);
        });
      }

      // The values just outside the types 1 to 5, plus a negative one and the largest int32. As
      // with the levels, the type is written into an otherwise valid constraint.
      for (int32_t type : {0, 6, -1, std::numeric_limits<int32_t>::max()})
      {
        add("LookupResources with constraint type " + std::to_string(type), {OUT_OF_RANGE},
            [=](const Target& t, std::string&)
        {
          const char* values[] = {"x"};
          VelmoraPluginDatabaseConstraint constraint =
            MakeConstraint(VelmoraPluginResourceType_Patient, VelmoraPluginConstraintType_Equal, 1, values);
          SetRaw(constraint, &VelmoraPluginDatabaseConstraint::type, type);
          return t.table.lookupResources(t.handle, 1, &constraint, VelmoraPluginResourceType_Patient, 0, 0);
        });
      }

      // An equality needs exactly one value. The array below really holds two texts, so a count of
      // 2 stays within its bounds and the count itself is what must be refused, not a bad read.
      for (uint32_t count : {0u, 2u})
      {
        add("LookupResources with an equality of " + std::to_string(count) + " values", {OUT_OF_RANGE},
            [=](const Target& t, std::string&)
        {
          const char* values[] = {"x", "y"};
          const VelmoraPluginDatabaseConstraint constraint =
            MakeConstraint(VelmoraPluginResourceType_Patient, VelmoraPluginConstraintType_Equal, count, values);
          return t.table.lookupResources(t.handle, 1, &constraint, VelmoraPluginResourceType_Patient, 0, 0);
        });
      }

      // ---- Identifiers of no resource

      for (int64_t id : UNKNOWN_IDS)
      {
        const std::string suffix = " of id " + std::to_string(id);

        add("GetPublicId" + suffix, {UNKNOWN}, [=](const Target& t, std::string&)
        {
          return t.table.getPublicId(t.handle, id);
        });
        add("GetResourceType" + suffix, {UNKNOWN}, [=](const Target& t, std::string& problem)
        {
          // 77 marks the variable as untouched. A refused call must leave the out-argument alone,
          // so the check below applies whatever the code was.
          VelmoraPluginResourceType level = static_cast<VelmoraPluginResourceType>(77);
          // This entry takes the identifier unsigned, unlike getPublicId: -1 arrives as
          // 18446744073709551615 and the smallest int64 as 9223372036854775808. Both must still be
          // answered as unknown.
          const int32_t code = t.table.getResourceType(t.handle, &level, static_cast<uint64_t>(id));
          if (level != static_cast<VelmoraPluginResourceType>(77))
          {
            problem = "the level was written";
          }
          return code;
        });
        add("DeleteResource" + suffix, {UNKNOWN}, [=](const Target& t, std::string&)
        {
          return t.table.deleteResource(t.handle, id);
        });
        add("LookupParent" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          // 7 is neither of the two flag values, so a success that leaves the flag unwritten is
          // caught as well. The parent itself is not compared, since it means nothing when no
          // parent exists.
          uint8_t existing = 7;
          int64_t parent = 77;
          const int32_t code = t.table.lookupParent(t.handle, &existing, &parent, id);
          if (code == 0 && existing != 0)
          {
            problem = "finds a parent";
          }
          return code;
        });
        add("IsExistingResource" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          uint8_t existing = 7;
          const int32_t code = t.table.isExistingResource(t.handle, &existing, id);
          if (code == 0 && existing != 0)
          {
            problem = "exists";
          }
          return code;
        });
        // Documented: an identifier outside the recycling order counts as protected.
        add("IsProtectedPatient" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          // Preset to something other than 1, the expected answer, so that a callback which
          // forgets to write the flag fails the case.
          uint8_t isProtected = 7;
          const int32_t code = t.table.isProtectedPatient(t.handle, &isProtected, id);
          if (code == 0 && isProtected != 1)
          {
            problem = "is not protected";
          }
          return code;
        });

        // Reads of the resource's content find nothing.
        const std::vector<std::pair<std::string, std::function<int32_t(const Target&)>>> reads = {
          {"GetChildrenInternalId", [=](const Target& t) { return t.table.getChildrenInternalId(t.handle, id); }},
          {"GetChildrenPublicId", [=](const Target& t) { return t.table.getChildrenPublicId(t.handle, id); }},
          {"GetChildrenMetadata", [=](const Target& t) { return t.table.getChildrenMetadata(t.handle, id, 1); }},
          {"GetMainDicomTags", [=](const Target& t) { return t.table.getMainDicomTags(t.handle, id); }},
          {"GetAllMetadata", [=](const Target& t) { return t.table.getAllMetadata(t.handle, id); }},
          {"ListAvailableAttachments", [=](const Target& t) { return t.table.listAvailableAttachments(t.handle, id); }},
          {"LookupAttachment", [=](const Target& t)
           {
             // The revision is a required out-argument but its value is ignored: finding no
             // attachment is reported as success with zero answers, and that is what the shared
             // check below looks at.
             int64_t revision = 0;
             return t.table.lookupAttachment(t.handle, &revision, id, 1);
           }},
          {"LookupMetadata", [=](const Target& t)
           {
             int64_t revision = 0;
             return t.table.lookupMetadata(t.handle, &revision, id, 1);
           }},
        };
        // All the reads share one check: success with nothing to read. The inner lambda copies the
        // pair behind "read", including its function, because the vector is gone by the time the
        // case runs.
        for (const auto& read : reads)
        {
          add(read.first + suffix, {OK}, [=](const Target& t, std::string& problem)
          {
            const int32_t code = read.second(t);
            if (code == 0 && CountAnswers(t) != 0)
            {
              problem = "answers something";
            }
            return code;
          });
        }

        // Writes that remove or change nothing.
        add("DeleteAttachment" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          const int32_t code = t.table.deleteAttachment(t.handle, id, 1);
          // Success alone would not show that nothing was deleted, so the events of the
          // transaction are counted too. The preset 99 and the test of the return code catch a
          // count that could not be read.
          uint32_t events = 99;
          if (code == 0 && (t.table.readEventsCount(t.handle, &events) != 0 || events != 0))
          {
            problem = "signals a deletion";
          }
          return code;
        });
        add("DeleteMetadata" + suffix, {OK}, [=](const Target& t, std::string&)
        {
          return t.table.deleteMetadata(t.handle, id, 1);
        });
        add("ClearMainDicomTags" + suffix, {OK}, [=](const Target& t, std::string&)
        {
          return t.table.clearMainDicomTags(t.handle, id);
        });
        // Protecting an unknown identifier succeeds because it changes nothing: an identifier
        // outside the recycling order already counts as protected, as the IsProtectedPatient case
        // expects.
        add("SetProtectedPatient" + suffix, {OK}, [=](const Target& t, std::string&)
        {
          return t.table.setProtectedPatient(t.handle, id, 1);
        });

        // Writes that would hang rows from no resource: the schema refuses them.
        add("AddAttachment" + suffix, {DATABASE}, [=](const Target& t, std::string&)
        {
          // A complete attachment, so that the identifier is the only thing left for the database
          // to refuse.
          VelmoraPluginAttachment attachment = {"uuid-x", 1, 10, "h", 1, 10, "h"};
          return t.table.addAttachment(t.handle, id, &attachment, 0);
        });
        add("SetMetadata" + suffix, {DATABASE}, [=](const Target& t, std::string&)
        {
          return t.table.setMetadata(t.handle, id, 1, "value", 0);
        });
        add("LogChange" + suffix, {DATABASE}, [=](const Target& t, std::string&)
        {
          return t.table.logChange(t.handle, 2, id, VelmoraPluginResourceType_Instance, "20260101");
        });
        // The opposite of the protecting case above. Unprotecting has to put the identifier into
        // the recycling order, which would be a row for a patient that does not exist, so here the
        // same entry fails.
        add("SetProtectedPatient unprotecting" + suffix, {DATABASE}, [=](const Target& t, std::string&)
        {
          return t.table.setProtectedPatient(t.handle, id, 0);
        });
        add("SetResourcesContent" + suffix, {DATABASE}, [=](const Target& t, std::string&)
        {
          // The identifier travels inside the record this time. The record goes in as a main tag;
          // the other two arrays are empty, and a null pointer with a count of zero is accepted.
          const VelmoraPluginResourcesContentTags tag = {id, 0x0010, 0x0010, "name"};
          return t.table.setResourcesContent(t.handle, 0, nullptr, 1, &tag, 0, nullptr);
        });
        add("SelectPatientToRecycle2 avoiding" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          uint8_t found = 7;
          int64_t patient = 0;
          const int32_t code = t.table.selectPatientToRecycle2(t.handle, &found, &patient, id);
          // Avoiding an identifier that belongs to nobody excludes nobody, so the one stored
          // patient must still be chosen. Both the flag and the identifier are compared.
          if (code == 0 && (found != 1 || patient != t.patient))
          {
            problem = "does not select the one patient";
          }
          return code;
        });
      }

      // ---- Extreme "since", "limit" and threshold values

      const int64_t int64Min = std::numeric_limits<int64_t>::min();
      const int64_t int64Max = std::numeric_limits<int64_t>::max();
      const uint32_t uint32Max = std::numeric_limits<uint32_t>::max();
      const uint64_t uint64Max = std::numeric_limits<uint64_t>::max();

      // One request to getChanges and getExportedResources with the expected outcome. The same
      // pages serve both because SetUp leaves one change and one exported resource in the
      // database.
      struct Page
      {
        int64_t since;
        uint32_t maxResults;
        uint32_t answers;   // of the one change / exported resource stored
        bool done;
      };
      // "done" tells whether anything remains after the page. Starting at the largest int64,
      // nothing follows: 0 answers, done. With a limit of 0 from the smallest int64, the row is
      // still ahead: 0 answers, not done. With a limit of 1, the single row fills the page exactly
      // and the answer must still be done, so a full page alone does not mean that more follows.
      const Page pages[] = {{0, uint32Max, 1, true}, {int64Min, uint32Max, 1, true}, {int64Max, uint32Max, 0, true},
                            {int64Min, 0, 0, false}, {0, 1, 1, true}};
      for (const Page& page : pages)
      {
        const std::string suffix = " since " + std::to_string(page.since) + " at most " + std::to_string(page.maxResults);
        add("GetChanges" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          uint8_t done = 7;
          const int32_t code = t.table.getChanges(t.handle, &done, page.since, page.maxResults);
          // Both the number of answers and the flag must match. The preset 7 equals neither 0 nor
          // 1, so an unwritten flag fails on each page.
          if (code == 0 && (CountAnswers(t) != page.answers || done != (page.done ? 1 : 0)))
          {
            problem = std::to_string(CountAnswers(t)) + " changes, done " + std::to_string(done);
          }
          return code;
        });
        add("GetExportedResources" + suffix, {OK}, [=](const Target& t, std::string& problem)
        {
          uint8_t done = 7;
          const int32_t code = t.table.getExportedResources(t.handle, &done, page.since, page.maxResults);
          if (code == 0 && (CountAnswers(t) != page.answers || done != (page.done ? 1 : 0)))
          {
            problem = std::to_string(CountAnswers(t)) + " exported resources, done " + std::to_string(done);
          }
          return code;
        });
      }

      // The counterpart of Page for public identifiers. Here both numbers are unsigned 64-bit, so
      // they can exceed what a signed 64-bit integer holds.
      struct Slice
      {
        uint64_t since;
        uint64_t limit;
        uint32_t answers;   // of the one patient stored
      };
      // int64Max + 1 is 9223372036854775808, the first value that does not fit a signed 64-bit
      // integer; a plain conversion would make it negative. As a "since" it must lie past the one
      // patient and give 0 answers, and as a "limit" it must act as no real limit and give 1. The
      // addition is made in uint64_t because in int64_t it would overflow.
      const Slice slices[] = {{0, uint64Max, 1}, {uint64Max, uint64Max, 0}, {uint64Max, 1, 0},
                              {uint64_t(int64Max) + 1, 1, 0}, {0, uint64_t(int64Max) + 1, 1}};
      for (const Slice& slice : slices)
      {
        add("GetAllPublicIdsWithLimit since " + std::to_string(slice.since) + " limit " + std::to_string(slice.limit),
            {OK}, [=](const Target& t, std::string& problem)
        {
          const int32_t code =
            t.table.getAllPublicIdsWithLimit(t.handle, VelmoraPluginResourceType_Patient, slice.since, slice.limit);
          if (code == 0 && CountAnswers(t) != slice.answers)
          {
            problem = std::to_string(CountAnswers(t)) + " identifiers";
          }
          return code;
        });
      }

      // 4294967295 as the limit must not wrap or turn negative on its way to the query. The single
      // stored instance has to come back.
      add("LookupResources with the largest limit", {OK}, [=](const Target& t, std::string& problem)
      {
        const int32_t code =
          t.table.lookupResources(t.handle, 0, nullptr, VelmoraPluginResourceType_Instance, uint32Max, 1);
        if (code == 0 && CountAnswers(t) != 1)
        {
          problem = std::to_string(CountAnswers(t)) + " matches";
        }
        return code;
      });

      // The two ends of the range have opposite answers: what SetUp stored is above 0 bytes, so
      // the flag must be 1, and no total can exceed the largest uint64, so it must be 0.
      for (uint64_t threshold : {uint64_t(0), uint64Max})
      {
        add("IsDiskSizeAbove " + std::to_string(threshold), {OK}, [=](const Target& t, std::string& problem)
        {
          uint8_t above = 7;
          const int32_t code = t.table.isDiskSizeAbove(t.handle, &above, threshold);
          if (code == 0 && above != (threshold == 0 ? 1 : 0))
          {
            problem = "answers " + std::to_string(above);
          }
          return code;
        });
      }

      add("ReadAnswerString past the answers", {OUT_OF_RANGE}, [=](const Target& t, std::string& problem)
      {
        // Puts one answer, the patient's identifier, into the transaction. Index 0 is then the
        // last valid one and index 1 the first that must be refused.
        if (t.table.getAllPublicIds(t.handle, VelmoraPluginResourceType_Patient) != 0)
        {
          problem = "GetAllPublicIds failed";
        }
        const char* text = "untouched";
        int32_t code = t.table.readAnswerString(t.handle, &text, 1);
        // The largest index is tried only after index 1 was refused as expected. The code returned
        // is therefore the first unexpected one, or OUT_OF_RANGE when both calls were refused.
        if (code == OUT_OF_RANGE)
        {
          code = t.table.readAnswerString(t.handle, &text, uint32Max);
        }
        // A refused read must leave the caller's pointer as it was, so the text still has to be
        // the one set above.
        if (std::string(text) != "untouched")
        {
          problem = "the text was written";
        }
        return code;
      });

      // ---- Null texts, records and arrays

      const char* const valid[] = {"x"};
      // The lambdas below capture these arrays by value. Each closure thus owns its copy, and the
      // pointer stored in the constraint stays good during the call although the locals here are
      // long gone.
      const char* const nullValue[] = {nullptr};

      add("LogChange without a date", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        return t.table.logChange(t.handle, 2, t.instance, VelmoraPluginResourceType_Instance, nullptr);
      });
      // Seven cases, each with one text missing and six present: with missing = 2, for example,
      // the date is null. This shows that every text is checked, not just the first.
      for (int missing = 0; missing < 7; missing++)
      {
        add("LogExportedResource without text " + std::to_string(missing), {NULL_POINTER},
            [=](const Target& t, std::string&)
        {
          const char* texts[7] = {"id", "modality", "date", "patient", "study", "series", "instance"};
          texts[missing] = nullptr;
          return t.table.logExportedResource(t.handle, VelmoraPluginResourceType_Instance, texts[0], texts[1],
                                             texts[2], texts[3], texts[4], texts[5], texts[6]);
        });
      }
      add("SetMetadata without a value", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        return t.table.setMetadata(t.handle, t.instance, 9, nullptr, 0);
      });
      add("SetGlobalProperty without a value", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        return t.table.setGlobalProperty(t.handle, "", 9999, nullptr);
      });
      add("LookupGlobalProperty without a server", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        return t.table.lookupGlobalProperty(t.handle, nullptr, 1);
      });
      add("LookupResourceAndParent without an identifier", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        uint8_t existing = 0;
        int64_t id = 0;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        return t.table.lookupResourceAndParent(t.handle, &existing, &id, &level, nullptr);
      });
      // Here the identifier is given and the flag is missing, the reverse of the case above.
      add("LookupResourceAndParent without a found flag", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        int64_t id = 0;
        VelmoraPluginResourceType level = VelmoraPluginResourceType_Patient;
        return t.table.lookupResourceAndParent(t.handle, nullptr, &id, &level, "x");
      });
      // The remaining hashes name resources that are not stored. If the call got as far as
      // creating the levels above the missing hash, the committed rows would show in the final
      // snapshot.
      for (int missing = 0; missing < 4; missing++)
      {
        add("CreateInstance without hash " + std::to_string(missing), {NULL_POINTER}, [=](const Target& t, std::string&)
        {
          const char* hashes[4] = {"new-patient", "new-study", "new-series", "new-instance"};
          hashes[missing] = nullptr;
          VelmoraPluginCreateInstanceResult result = {};
          return t.table.createInstance(t.handle, &result, hashes[0], hashes[1], hashes[2], hashes[3]);
        });
      }
      for (int missing = 0; missing < 3; missing++)
      {
        add("AddAttachment without attachment text " + std::to_string(missing), {NULL_POINTER},
            [=](const Target& t, std::string&)
        {
          // Starts complete; the nested conditional then picks the member to clear: 0 the uuid, 1
          // the uncompressed hash, 2 the compressed hash. The target is an existing instance, so
          // the identifier cannot cause the refusal.
          VelmoraPluginAttachment attachment = {"uuid-new", 9, 10, "hash", 1, 10, "hash"};
          (missing == 0 ? attachment.uuid : missing == 1 ? attachment.uncompressedHash : attachment.compressedHash) =
            nullptr;
          return t.table.addAttachment(t.handle, t.instance, &attachment, 0);
        });
      }

      // Each array of SetResourcesContent: announced but null, or with a
      // null value after a valid record (which must not be written either).
      for (int array = 0; array < 3; array++)
      {
        const std::string which = (array == 0 ? "identifier tags" : array == 1 ? "main tags" : "metadata");
        add("SetResourcesContent with null " + which, {NULL_POINTER}, [=](const Target& t, std::string&)
        {
          // Just one of the three arrays is announced: with array = 1 the counts are 0, 1, 0 and
          // all the pointers are null. Only the non-zero count makes a null pointer wrong.
          return t.table.setResourcesContent(t.handle, array == 0 ? 1 : 0, nullptr, array == 1 ? 1 : 0, nullptr,
                                             array == 2 ? 1 : 0, nullptr);
        });
        add("SetResourcesContent with a null value among " + which, {NULL_POINTER}, [=](const Target& t, std::string&)
        {
          // The valid record comes first on purpose: code that wrote while it checked would have
          // stored "written?" before meeting the null. The text would then stand out in the
          // snapshot after the commit.
          const VelmoraPluginResourcesContentTags tags[2] = {{t.instance, 0x0011, 0x0011, "written?"},
                                                             {t.instance, 0x0011, 0x0012, nullptr}};
          const VelmoraPluginResourcesContentMetadata metadata[2] = {{t.instance, 77, "written?"},
                                                                     {t.instance, 78, nullptr}};
          return t.table.setResourcesContent(t.handle, array == 0 ? 2 : 0, array == 0 ? tags : nullptr,
                                             array == 1 ? 2 : 0, array == 1 ? tags : nullptr,
                                             array == 2 ? 2 : 0, array == 2 ? metadata : nullptr);
        });
      }

      add("LookupResources with a null values array", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        const VelmoraPluginDatabaseConstraint constraint =
          MakeConstraint(VelmoraPluginResourceType_Patient, VelmoraPluginConstraintType_Equal, 1, nullptr);
        return t.table.lookupResources(t.handle, 1, &constraint, VelmoraPluginResourceType_Patient, 0, 0);
      });
      add("LookupResources with a null value", {NULL_POINTER}, [=](const Target& t, std::string&)
      {
        const VelmoraPluginDatabaseConstraint constraint =
          MakeConstraint(VelmoraPluginResourceType_Patient, VelmoraPluginConstraintType_Equal, 1, nullValue);
        return t.table.lookupResources(t.handle, 1, &constraint, VelmoraPluginResourceType_Patient, 0, 0);
      });
      // The first constraint is sound and the second, of another level and type, holds the null.
      // Checking the first constraint alone would let it through.
      add("LookupResources with a null value after a valid constraint", {NULL_POINTER}, [=](const Target& t, std::string&)
      {
        const VelmoraPluginDatabaseConstraint constraints[2] = {
          MakeConstraint(VelmoraPluginResourceType_Patient, VelmoraPluginConstraintType_Equal, 1, valid),
          MakeConstraint(VelmoraPluginResourceType_Study, VelmoraPluginConstraintType_List, 1, nullValue)};
        return t.table.lookupResources(t.handle, 2, constraints, VelmoraPluginResourceType_Patient, 0, 0);
      });
      // No read has been made in this transaction, so there is no answer at index 0 either. The
      // missing out-argument has to be reported ahead of that.
      add("ReadAnswerDicomTag without a group", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        uint16_t element = 0;
        const char* value = nullptr;
        return t.table.readAnswerDicomTag(t.handle, nullptr, &element, &value, 0);
      });
      add("ReadAnswerMetadata without a type", {NULL_POINTER}, [](const Target& t, std::string&)
      {
        const char* value = nullptr;
        return t.table.readAnswerMetadata(t.handle, nullptr, &value, 0);
      });

      return cases;
    }
  }


  // Each test runs once per database kind, with a scratch database and a host of its own holding
  // one stored instance. A test may therefore close the index without disturbing another.
  class HostileCallbackTest : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<StandInHost> host_;
    // Borrowed from host_, which owns it; not to be used once host_ has been reset.
    StandInDatabaseV3* index_ = nullptr;
    // Internal identifiers in the order patient, study, series, instance, filled by SetUp and
    // handed to the cases through Target.
    int64_t ids_[4] = {-1, -1, -1, -1};

    virtual void SetUp() override
    {
      ODBC_INDEX_REQUIRE_DATABASE(GetParam());
      database_.reset(new ScratchDatabase(GetParam()));
      host_.reset(new StandInHost(ODBC_INDEX_PLUGIN_PATH));

      IndexSettings settings;
      // Kept small: the second test has five transaction starts refused, more than there are
      // connections, so a refusal that held on to one would soon leave none.
      settings.connections = 2;
      // The order matters: the configuration has to be set before Initialize, the V3 database is
      // fetched after it, and Open comes last. The cases need an open index.
      host_->SetConfiguration(MakeIndexConfiguration(database_->GetConnectionString(), settings));
      ASSERT_EQ(0, host_->Initialize()) << host_->GetAllLogText();
      index_ = &host_->GetDatabaseV3();
      ASSERT_EQ(0, index_->Open()) << host_->GetAllLogText();

      // One instance with everything a host writes, one exported resource.
      const InstancePath path = MakeInstancePath("hostile", 0, 0);
      // Both writes share one transaction and the first error code ends it. The expected counts in
      // MakeCases depend on this content: adding a second instance or exported resource here would
      // break the pages, the slices and the selection of the patient.
      ASSERT_EQ(0, index_->RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite, [&](StandInTransactionV3& t)
      {
        int32_t code = StoreInstance(t, path);
        if (code == 0)
        {
          HostExportedResource exported;
          exported.level = VelmoraPluginResourceType_Instance;
          exported.publicId = path.instance;
          exported.modality = "PACS";
          exported.date = "20260101";
          exported.patientId = exported.studyInstanceUid = exported.seriesInstanceUid = exported.sopInstanceUid = "x";
          code = t.LogExportedResource(exported);
        }
        return code;
      })) << host_->GetAllLogText();

      // The callbacks take internal identifiers, while a host knows its resources by public ones,
      // so they are looked up once the instance has been stored.
      ASSERT_EQ(0, index_->RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& t)
      {
        const std::string publicIds[4] = {path.patient, path.study, path.series, path.instance};
        for (int level = 0; level < 4; level++)
        {
          bool existing = false;
          VelmoraPluginResourceType found = VelmoraPluginResourceType_Patient;
          const int32_t code = t.LookupResource(existing, ids_[level], found, publicIds[level]);
          // A resource that is not found is no error for the callback, so it is turned into -1
          // here; otherwise SetUp would succeed with an identifier missing.
          if (code != 0 || !existing)
          {
            return code != 0 ? code : -1;
          }
        }
        return 0;
      }));
    }

    virtual void TearDown() override
    {
      // TearDown also runs when SetUp stopped early, in which case there may be no host to
      // inspect.
      if (host_)
      {
        ExpectNoPasswordInLog(*host_);
      }
      // The host goes first because its plug-in works on the scratch database, which must still
      // exist while the host is being destroyed.
      host_.reset();
      database_.reset();
    }
  };


  TEST_P(HostileCallbackTest, EachCallGivesItsDocumentedCodeAndWritesNothing)
  {
    // Taken after SetUp has stored its data and before the first case, so it holds exactly what
    // must still be there at the end.
    const std::string before = Snapshot(*database_);
    const std::vector<HostileCase> cases = MakeCases();
    const DatabaseBackendTableV3& table = index_->GetTable();

    size_t refused = 0;
    for (const HostileCase& hostile : cases)
    {
      // Adds the name of the case to each failure message inside the loop; the checks themselves
      // are the same for all cases.
      SCOPED_TRACE(hostile.name);

      std::unique_ptr<StandInTransactionV3> transaction;
      // A fresh read-write transaction for each case: a refusal may end the one it happened in,
      // and answers or events left by one case must not be counted by the next.
      ASSERT_EQ(0, index_->StartTransaction(transaction, VelmoraPluginDatabaseTransactionType_ReadWrite));
      const Target target = {table, transaction->GetHandle(), ids_[0], ids_[1], ids_[2], ids_[3]};

      std::string problem;
      const int32_t code = hostile.call(target, problem);
      EXPECT_NE(hostile.codes.end(), std::find(hostile.codes.begin(), hostile.codes.end(), code))
        << "code " << code << "\n" << host_->GetAllLogText();
      EXPECT_EQ("", problem);
      if (code != 0)
      {
        refused++;
      }

      // A host that commits whatever happened: the refusal has ended the
      // transaction (6) or left it with nothing to commit.
      const int32_t commit = transaction->Commit();
      EXPECT_TRUE(commit == 0 || commit == Velmora::ErrorCode_BadSequenceOfCalls) << "commit gave " << commit;
      if (commit != 0)
      {
        // The result is not checked, because the refusal may already have ended the transaction.
        // Destroying it must succeed either way.
        transaction->Rollback();
      }
      EXPECT_EQ(0, transaction->DestructTransaction());

      // Stops at the first failing case. Later cases rely on the stored content and on a working
      // index, so their failures could be mere consequences. The snapshot below is still compared.
      if (::testing::Test::HasFailure())
      {
        break;
      }
    }

    // One comparison for the whole run, after the commits: a row written by any case shows here,
    // though not which case wrote it.
    EXPECT_EQ(before, Snapshot(*database_));

    // The index still serves the host.
    EXPECT_EQ(0, index_->RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly, [](StandInTransactionV3& t)
    {
      return ReadInstance(t, MakeInstancePath("hostile", 0, 0));
    }));
    EXPECT_EQ(0, index_->Close());

    // Reaching this point means the process has survived the calls, which is why the crashes are
    // given as a constant 0. "rows written" is a yes or no: 0 when the snapshots agree, 1 when
    // they differ, not a number of rows.
    Figures(std::string("hostile callbacks on ") + ToString(GetParam()))
      .Add("calls tried", static_cast<int64_t>(cases.size()))
      .Add("refused with a code", static_cast<int64_t>(refused))
      .Add("crashes", int64_t(0))
      .Add("rows written", int64_t(before == Snapshot(*database_) ? 0 : 1))
      .Print();
  }


  TEST_P(HostileCallbackTest, StartTransactionRefusesUnknownTypesAndLendsNothing)
  {
    const DatabaseBackendTableV3& table = index_->GetTable();
    for (int32_t type : {0, 3, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    {
      // A recognisable address that is compared but not followed. If a refused start wrote the
      // handle, even with null, the check below would notice.
      _VelmoraPluginDatabaseTransaction_t* handle = reinterpret_cast<_VelmoraPluginDatabaseTransaction_t*>(0x1);
      EXPECT_EQ(OUT_OF_RANGE, RetypeAsC<StartTransactionAsC>(table.startTransaction)(index_->GetDatabase(), &handle, type))
        << type;
      EXPECT_EQ(reinterpret_cast<_VelmoraPluginDatabaseTransaction_t*>(0x1), handle) << type;
    }
    // Every connection came back: close accepts.
    EXPECT_EQ(0, index_->Close());
  }


  // Runs both tests for each database kind, with the kind in the test's name so that a failure
  // shows which database it came from.
  INSTANTIATE_TEST_SUITE_P(Databases, HostileCallbackTest, ::testing::ValuesIn(AllDatabaseKinds()),
                           DatabaseKindName());
}
