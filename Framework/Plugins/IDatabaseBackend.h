// The index of the host as a set of operations: the contract between the host
// adapters and the index back-end.
//
// One back-end object serves every connection. Each operation receives the
// DatabaseManager of the caller's connection and runs inside the transaction
// that the caller holds on it; the back-end keeps no per-call state, so calls
// on different managers may run in parallel. "out" arguments are filled by the
// operation (lists are emptied first). Texts are zero-terminated UTF-8; a null
// text is ErrorCode_NullPointer. Failures are Velmora::VelmoraException;
// failures of the database layer pass through unchanged.
//
// The order of the operations is part of the contract with the adapters.
#pragma once

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Common/IDatabaseFactory.h"
#include "Framework/Plugins/IDatabaseBackendOutput.h"
#include "Sdk/DatabaseRecords.h"
#include "Sdk/PluginContext.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Velmora
{
  class DatabaseConstraint;
}

namespace VelmoraDatabases
{
  class IDatabaseBackend : public boost::noncopyable
  {
  public:
    virtual ~IDatabaseBackend()
    {
    }

    // The host context given at construction; may be null.
    virtual _VelmoraPluginContext_t* GetContext() = 0;

    // A new connection factory, owned by the caller (in practice a DatabaseManager).
    virtual IDatabaseFactory* CreateDatabaseFactory() = 0;

    // Run on the first connection each time the host opens the database.
    virtual void ConfigureDatabase(DatabaseManager& manager) = 0;

    // Takes ownership on success; called once by the adapter's registration.
    virtual void SetOutputFactory(IDatabaseBackendOutput::IFactory* factory) = 0;

    // A new sink from the installed factory, owned by the caller.
    virtual IDatabaseBackendOutput* CreateOutput() = 0;

    virtual bool HasRevisionsSupport() const = 0;

    virtual void AddAttachment(DatabaseManager& manager,
                               int64_t id,
                               const VelmoraPluginAttachment& attachment,
                               int64_t revision) = 0;

    virtual void AttachChild(DatabaseManager& manager,
                             int64_t parent,
                             int64_t child) = 0;

    virtual void ClearChanges(DatabaseManager& manager) = 0;

    virtual void ClearExportedResources(DatabaseManager& manager) = 0;

    // The internal identifier of the new row (parentId NULL).
    virtual int64_t CreateResource(DatabaseManager& manager,
                                   const char* publicId,
                                   VelmoraPluginResourceType level) = 0;

    virtual void DeleteAttachment(IDatabaseBackendOutput& output,
                                  DatabaseManager& manager,
                                  int64_t id,
                                  int32_t attachment) = 0;

    virtual void DeleteMetadata(DatabaseManager& manager,
                                int64_t id,
                                int32_t metadataType) = 0;

    virtual void DeleteResource(IDatabaseBackendOutput& output,
                                DatabaseManager& manager,
                                int64_t id) = 0;

    virtual void GetAllInternalIds(std::list<int64_t>& target,
                                   DatabaseManager& manager,
                                   VelmoraPluginResourceType level) = 0;

    virtual void GetAllPublicIds(std::list<std::string>& target,
                                 DatabaseManager& manager,
                                 VelmoraPluginResourceType level) = 0;

    // One page in publicId order: at most limit identifiers after the first since.
    virtual void GetAllPublicIds(std::list<std::string>& target,
                                 DatabaseManager& manager,
                                 VelmoraPluginResourceType level,
                                 uint64_t since,
                                 uint64_t limit) = 0;

    // The changes whose seq is above since, in ascending seq, at most
    // maxResults; done tells that no change follows the page.
    virtual void GetChanges(IDatabaseBackendOutput& output,
                            bool& done,
                            DatabaseManager& manager,
                            int64_t since,
                            uint32_t maxResults) = 0;

    virtual void GetChildrenInternalId(std::list<int64_t>& target,
                                       DatabaseManager& manager,
                                       int64_t id) = 0;

    virtual void GetChildrenPublicId(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     int64_t id) = 0;

    // As GetChanges, for the export log.
    virtual void GetExportedResources(IDatabaseBackendOutput& output,
                                      bool& done,
                                      DatabaseManager& manager,
                                      int64_t since,
                                      uint32_t maxResults) = 0;

    virtual void GetLastChange(IDatabaseBackendOutput& output,
                               DatabaseManager& manager) = 0;

    virtual void GetLastExportedResource(IDatabaseBackendOutput& output,
                                         DatabaseManager& manager) = 0;

    virtual void GetMainDicomTags(IDatabaseBackendOutput& output,
                                  DatabaseManager& manager,
                                  int64_t id) = 0;

    // ErrorCode_UnknownResource when no resource has the identifier.
    virtual std::string GetPublicId(DatabaseManager& manager,
                                    int64_t id) = 0;

    virtual uint64_t GetResourcesCount(DatabaseManager& manager,
                                       VelmoraPluginResourceType level) = 0;

    // ErrorCode_UnknownResource when no resource has the identifier.
    virtual VelmoraPluginResourceType GetResourceType(DatabaseManager& manager,
                                                      int64_t id) = 0;

    virtual uint64_t GetTotalCompressedSize(DatabaseManager& manager) = 0;

    virtual uint64_t GetTotalUncompressedSize(DatabaseManager& manager) = 0;

    virtual bool IsExistingResource(DatabaseManager& manager,
                                    int64_t id) = 0;

    virtual bool IsProtectedPatient(DatabaseManager& manager,
                                    int64_t id) = 0;

    virtual void ListAvailableMetadata(std::list<int32_t>& target,
                                       DatabaseManager& manager,
                                       int64_t id) = 0;

    virtual void ListAvailableAttachments(std::list<int32_t>& target,
                                          DatabaseManager& manager,
                                          int64_t id) = 0;

    virtual void LogChange(DatabaseManager& manager,
                           int32_t changeType,
                           int64_t id,
                           VelmoraPluginResourceType level,
                           const char* date) = 0;

    virtual void LogExportedResource(DatabaseManager& manager,
                                     const VelmoraPluginExportedResource& resource) = 0;

    virtual bool LookupAttachment(IDatabaseBackendOutput& output,
                                  int64_t& revision,
                                  DatabaseManager& manager,
                                  int64_t id,
                                  int32_t contentType) = 0;

    // The empty server identifier names the global properties.
    virtual bool LookupGlobalProperty(std::string& target,
                                      DatabaseManager& manager,
                                      const char* serverIdentifier,
                                      int32_t property) = 0;

    virtual void LookupIdentifier(std::list<int64_t>& target,
                                  DatabaseManager& manager,
                                  VelmoraPluginResourceType level,
                                  uint16_t group,
                                  uint16_t element,
                                  VelmoraPluginIdentifierConstraint constraint,
                                  const char* value) = 0;

    virtual void LookupIdentifierRange(std::list<int64_t>& target,
                                       DatabaseManager& manager,
                                       VelmoraPluginResourceType level,
                                       uint16_t group,
                                       uint16_t element,
                                       const char* start,
                                       const char* end) = 0;

    virtual bool LookupMetadata(std::string& target,
                                int64_t& revision,
                                DatabaseManager& manager,
                                int64_t id,
                                int32_t metadataType) = 0;

    virtual bool LookupParent(int64_t& parent,
                              DatabaseManager& manager,
                              int64_t id) = 0;

    virtual bool LookupResource(int64_t& id,
                                VelmoraPluginResourceType& level,
                                DatabaseManager& manager,
                                const char* publicId) = 0;

    virtual bool SelectPatientToRecycle(int64_t& patient,
                                        DatabaseManager& manager) = 0;

    virtual bool SelectPatientToRecycle(int64_t& patient,
                                        DatabaseManager& manager,
                                        int64_t patientToAvoid) = 0;

    virtual void SetGlobalProperty(DatabaseManager& manager,
                                   const char* serverIdentifier,
                                   int32_t property,
                                   const char* value) = 0;

    virtual void SetMainDicomTag(DatabaseManager& manager,
                                 int64_t id,
                                 uint16_t group,
                                 uint16_t element,
                                 const char* value) = 0;

    virtual void SetIdentifierTag(DatabaseManager& manager,
                                  int64_t id,
                                  uint16_t group,
                                  uint16_t element,
                                  const char* value) = 0;

    virtual void SetMetadata(DatabaseManager& manager,
                             int64_t id,
                             int32_t metadataType,
                             const char* value,
                             int64_t revision) = 0;

    virtual void SetProtectedPatient(DatabaseManager& manager,
                                     int64_t id,
                                     bool isProtected) = 0;

    virtual uint32_t GetDatabaseVersion(DatabaseManager& manager) = 0;

    // Always refused (ErrorCode_NotImplemented).
    virtual void UpgradeDatabase(DatabaseManager& manager,
                                 uint32_t targetVersion,
                                 _VelmoraPluginStorageArea_t* storageArea) = 0;

    // Removes both the main tags and the identifier tags of the resource.
    virtual void ClearMainDicomTags(DatabaseManager& manager,
                                    int64_t id) = 0;

    virtual bool HasCreateInstance() const = 0;

    virtual void LookupResources(IDatabaseBackendOutput& output,
                                 DatabaseManager& manager,
                                 const std::vector<Velmora::DatabaseConstraint>& lookup,
                                 VelmoraPluginResourceType queryLevel,
                                 uint32_t limit,
                                 bool requestSomeInstance) = 0;

    virtual void CreateInstance(VelmoraPluginCreateInstanceResult& result,
                                DatabaseManager& manager,
                                const char* hashPatient,
                                const char* hashStudy,
                                const char* hashSeries,
                                const char* hashInstance) = 0;

    virtual void SetResourcesContent(DatabaseManager& manager,
                                     uint32_t countIdentifierTags,
                                     const VelmoraPluginResourcesContentTags* identifierTags,
                                     uint32_t countMainDicomTags,
                                     const VelmoraPluginResourcesContentTags* mainDicomTags,
                                     uint32_t countMetadata,
                                     const VelmoraPluginResourcesContentMetadata* metadata) = 0;

    virtual void GetChildrenMetadata(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     int64_t id,
                                     int32_t metadataType) = 0;

    virtual int64_t GetLastChangeIndex(DatabaseManager& manager) = 0;

    virtual void TagMostRecentPatient(DatabaseManager& manager,
                                      int64_t patient) = 0;

    // parentPublicId is empty for a patient.
    virtual bool LookupResourceAndParent(int64_t& id,
                                         VelmoraPluginResourceType& level,
                                         std::string& parentPublicId,
                                         DatabaseManager& manager,
                                         const char* publicId) = 0;

    virtual void GetAllMetadata(std::map<int32_t, std::string>& result,
                                DatabaseManager& manager,
                                int64_t id) = 0;
  };
}
