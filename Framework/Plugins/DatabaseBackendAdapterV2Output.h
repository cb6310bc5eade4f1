// DatabaseBackendAdapterV2::Output: the answer sink of one callback of the
// older host interface, and the Factory through which the back-end makes one.
//
// Nothing is buffered: each operation builds one zeroed DatabaseAnswerParams
// and hands it to the host through HostService_DatabaseAnswer at once. The
// record and the texts it points to live only for that service call. When the
// host does not take an answer (a non-zero result), the operation raises a
// VelmoraException with the host's code, so that the callback stops and the
// host is not left believing it received a whole list.
//
// A sink accepts record answers of one kind, set by the callback before it
// hands the sink to the back-end (AllowedAnswers); an answer of another kind
// sends nothing and raises std::runtime_error. Deletion signals are accepted
// in every state. The Send operations are for the callbacks that answer
// themselves and check no state.
//
// A sink belongs to the thread of its callback.
#pragma once

#include "Framework/Plugins/DatabaseBackendAdapterV2.h"
#include "Framework/Plugins/HostRecordOutput.h"
#include "Sdk/DatabaseBackendV2.h"

#include <cstdint>
#include <string>

namespace VelmoraDatabases
{
  class DatabaseBackendAdapterV2::Output : public HostRecordOutput<DatabaseBackendAdapterV2::Output>
  {
  public:
    enum AllowedAnswers : int32_t
    {
      AllowedAnswers_All = 0,
      AllowedAnswers_None = 1,
      AllowedAnswers_Attachment = 2,
      AllowedAnswers_Change = 3,
      AllowedAnswers_DicomTag = 4,
      AllowedAnswers_ExportedResource = 5,
      AllowedAnswers_MatchingResource = 6,
      AllowedAnswers_String = 7,     // accepted by no answer operation
      AllowedAnswers_Metadata = 8    // accepted by no answer operation
    };

  private:
    friend class HostRecordOutput<Output>;

    _VelmoraPluginContext_t* context_;
    _VelmoraPluginDatabaseContext_t* database_;
    AllowedAnswers allowedAnswers_;

    // std::runtime_error naming the kind when the state refuses this answer type.
    void CheckAllowed(_VelmoraPluginDatabaseAnswerType type) const;

    // A zeroed answer of this type carrying the registered handle.
    DatabaseAnswerParams NewAnswer(_VelmoraPluginDatabaseAnswerType type) const;

    // Raises the host's code when it does not take the answer.
    void Send(const DatabaseAnswerParams& answer) const;

    // An answer whose valueGeneric points to the record.
    void SendRecord(_VelmoraPluginDatabaseAnswerType type,
                    const void* record) const;

    template <typename Record>
    void HandleAnswer(_VelmoraPluginDatabaseAnswerType type,
                      const Record& record)
    {
      CheckAllowed(type);
      SendRecord(type, &record);
    }

    void HandleEvent(const VelmoraPluginDatabaseEvent& event);

  public:
    // A new sink accepts every answer. The context must have a service entry.
    Output(_VelmoraPluginContext_t* context,
           _VelmoraPluginDatabaseContext_t* database);

    void SetAllowedAnswers(AllowedAnswers allowed)
    {
      allowedAnswers_ = allowed;
    }

    AllowedAnswers GetAllowedAnswers() const
    {
      return allowedAnswers_;
    }

    // The handle that registration returned, written into every answer.
    _VelmoraPluginDatabaseContext_t* GetDatabase() const
    {
      return database_;
    }

    // ---- Answers of the callbacks that answer themselves (no state check)

    void SendInt32(int32_t value) const;

    void SendInt64(int64_t value) const;

    void SendString(const std::string& value) const;

    // Answer 16: the internal identifier and the level of a resource.
    void SendResource(int64_t id,
                      VelmoraPluginResourceType level) const;

    // Answer 19: a record laid out as VelmoraPluginResourcesContentMetadata.
    void SendMetadata(int64_t resource,
                      int32_t metadataType,
                      const std::string& value) const;

    // The answer that closes a complete change or export-log series: the
    // given kind (11 or 13), valueUint32 = 1 and no record.
    void SendEndOfSeries(_VelmoraPluginDatabaseAnswerType type) const;
  };


  // Installed in the back-end once the host has accepted the registration.
  class DatabaseBackendAdapterV2::Factory : public IDatabaseBackendOutput::IFactory
  {
  private:
    _VelmoraPluginContext_t* context_;
    _VelmoraPluginDatabaseContext_t* database_;

  public:
    Factory(_VelmoraPluginContext_t* context,
            _VelmoraPluginDatabaseContext_t* database) :
      context_(context),
      database_(database)
    {
    }

    // A new sink in the state AllowedAnswers_All, owned by the caller.
    virtual IDatabaseBackendOutput* CreateOutput() override;
  };
}
