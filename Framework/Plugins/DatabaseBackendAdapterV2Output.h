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
#include "Framework/Plugins/IDatabaseBackendOutput.h"
#include "Sdk/DatabaseBackendV2.h"

#include <cstdint>
#include <string>

namespace VelmoraDatabases
{
  class DatabaseBackendAdapterV2::Output : public IDatabaseBackendOutput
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
    _VelmoraPluginContext_t* context_;
    _VelmoraPluginDatabaseContext_t* database_;
    AllowedAnswers allowedAnswers_;

    void CheckAllowed(AllowedAnswers kind, const char* refusal) const;

    void Send(const DatabaseAnswerParams& answer) const;

    void SendAttachment(_VelmoraPluginDatabaseAnswerType type,
                        const std::string& uuid,
                        int32_t contentType,
                        uint64_t uncompressedSize,
                        const std::string& uncompressedHash,
                        int32_t compressionType,
                        uint64_t compressedSize,
                        const std::string& compressedHash) const;

    void SendResourceEvent(_VelmoraPluginDatabaseAnswerType type,
                           const std::string& publicId,
                           VelmoraPluginResourceType level) const;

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

    virtual void SignalDeletedAttachment(const std::string& uuid,
                                         int32_t contentType,
                                         uint64_t uncompressedSize,
                                         const std::string& uncompressedHash,
                                         int32_t compressionType,
                                         uint64_t compressedSize,
                                         const std::string& compressedHash) override;

    virtual void SignalDeletedResource(const std::string& publicId,
                                       VelmoraPluginResourceType level) override;

    virtual void SignalRemainingAncestor(const std::string& publicId,
                                         VelmoraPluginResourceType level) override;

    virtual void AnswerAttachment(const std::string& uuid,
                                  int32_t contentType,
                                  uint64_t uncompressedSize,
                                  const std::string& uncompressedHash,
                                  int32_t compressionType,
                                  uint64_t compressedSize,
                                  const std::string& compressedHash) override;

    virtual void AnswerChange(int64_t seq,
                              int32_t changeType,
                              VelmoraPluginResourceType level,
                              const std::string& publicId,
                              const std::string& date) override;

    virtual void AnswerDicomTag(uint16_t group,
                                uint16_t element,
                                const std::string& value) override;

    virtual void AnswerExportedResource(int64_t seq,
                                        VelmoraPluginResourceType level,
                                        const std::string& publicId,
                                        const std::string& modality,
                                        const std::string& date,
                                        const std::string& patientId,
                                        const std::string& studyInstanceUid,
                                        const std::string& seriesInstanceUid,
                                        const std::string& sopInstanceUid) override;

    virtual void AnswerMatchingResource(const std::string& resourceId) override;

    virtual void AnswerMatchingResource(const std::string& resourceId,
                                        const std::string& someInstanceId) override;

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
