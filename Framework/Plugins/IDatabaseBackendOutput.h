// The answer sink of one call (older host interface) or of one host
// transaction (newer host interface).
//
// The back-end only writes into a sink, never reads from it. Strings are
// passed by constant reference: the sink copies what it keeps. A sink is used
// by one thread at a time, like the DatabaseManager it comes with.
#pragma once

#include "Sdk/DatabaseRecords.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <string>

namespace VelmoraDatabases
{
  class IDatabaseBackendOutput : public boost::noncopyable
  {
  public:
    // Supplied by each host adapter and handed to the back-end once, at
    // registration (IDatabaseBackend::SetOutputFactory).
    class IFactory : public boost::noncopyable
    {
    public:
      virtual ~IFactory()
      {
      }

      // A new sink, owned by the caller.
      virtual IDatabaseBackendOutput* CreateOutput() = 0;
    };

    virtual ~IDatabaseBackendOutput()
    {
    }

    // One file removed by a deletion.
    virtual void SignalDeletedAttachment(const std::string& uuid,
                                         int32_t contentType,
                                         uint64_t uncompressedSize,
                                         const std::string& uncompressedHash,
                                         int32_t compressionType,
                                         uint64_t compressedSize,
                                         const std::string& compressedHash) = 0;

    // One resource removed by a deletion.
    virtual void SignalDeletedResource(const std::string& publicId,
                                       VelmoraPluginResourceType level) = 0;

    // The nearest ancestor that survives a deletion; at most once per deletion.
    virtual void SignalRemainingAncestor(const std::string& publicId,
                                         VelmoraPluginResourceType level) = 0;

    virtual void AnswerAttachment(const std::string& uuid,
                                  int32_t contentType,
                                  uint64_t uncompressedSize,
                                  const std::string& uncompressedHash,
                                  int32_t compressionType,
                                  uint64_t compressedSize,
                                  const std::string& compressedHash) = 0;

    virtual void AnswerChange(int64_t seq,
                              int32_t changeType,
                              VelmoraPluginResourceType level,
                              const std::string& publicId,
                              const std::string& date) = 0;

    virtual void AnswerDicomTag(uint16_t group,
                                uint16_t element,
                                const std::string& value) = 0;

    virtual void AnswerExportedResource(int64_t seq,
                                        VelmoraPluginResourceType level,
                                        const std::string& publicId,
                                        const std::string& modality,
                                        const std::string& date,
                                        const std::string& patientId,
                                        const std::string& studyInstanceUid,
                                        const std::string& seriesInstanceUid,
                                        const std::string& sopInstanceUid) = 0;

    // A lookup without an instance request.
    virtual void AnswerMatchingResource(const std::string& resourceId) = 0;

    // A lookup with an instance request: the resource and one instance below it.
    virtual void AnswerMatchingResource(const std::string& resourceId,
                                        const std::string& someInstanceId) = 0;
  };
}
