// The floor of an ingest: the statements that the plug-in runs to store one
// instance (CreateInstance, SetResourcesContent, AddAttachment, LogChange and
// commit), in the same order with the same texts and bindings, through bare
// ODBC calls. Fixed texts are prepared once per connection; the bulk content
// texts, which carry identifiers inline, run once each (SQLExecDirect) on one
// statement handle kept for them, their values bound from the last, as the
// library runs its statements of single use.
//
// Not thread-safe: one writer per thread.
#pragma once

#include "Bench/Support/BareOdbcConnection.h"
#include "Bench/Support/SyntheticArchive.h"

#include <memory>

namespace OdbcIndexBench
{
  class FloorWriter
  {
  private:
    BareOdbcConnection connection_;
    BareDialect dialect_;

    BareOdbcStatement lookupResource_;
    BareOdbcStatement createResource_;
    BareOdbcStatement lastInsert_;
    BareOdbcStatement addToRecyclingOrder_;
    BareOdbcStatement attachChild_;
    BareOdbcStatement selectRecyclingOrder_;
    BareOdbcStatement deleteRecyclingOrder_;
    BareOdbcStatement appendRecyclingOrder_;
    BareOdbcStatement addAttachment_;
    BareOdbcStatement logChange_;
    BareOdbcStatement lookupProperty_;
    BareOdbcStatement deleteProperty_;
    BareOdbcStatement insertProperty_;
    BareOdbcStatement bulk_;

    bool LookupResource(int64_t& id, const std::string& publicId);

    int64_t CreateResource(const std::string& publicId, VelmoraPluginResourceType level);

    void AttachChild(int64_t parent, int64_t child);

    void TagMostRecentPatient(int64_t patient);

    void CreateInstance(VelmoraPluginCreateInstanceResult& result, const ArchivePlace& place);

    void WriteContentTags(const char* table, const std::vector<OdbcIndexTests::HostResourceTag>& tags);

    void WriteContentMetadata(const std::vector<OdbcIndexTests::HostResourceMetadata>& metadata);

    void SetResourcesContent(const ArchiveContent& content);

    void AddAttachment(int64_t id, const OdbcIndexTests::HostAttachment& attachment);

    void LogChange(int32_t changeType, int64_t id, VelmoraPluginResourceType level);

  public:
    explicit FloorWriter(const std::string& connectionString);

    BareDialect GetDialect() const
    {
      return dialect_;
    }

    // One transaction; a BareOdbcError leaves it rolled back.
    void StoreInstance(const ArchivePlace& place);
  };
}
