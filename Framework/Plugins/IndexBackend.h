// The generic SQL implementation of the index.
//
// Every fixed SQL text has a statement site of its own (prepared once per
// connection); numbers are bound as 64-bit integers and texts as UTF-8; the
// dialect differences (row limits, replacing writes, casts of counts) are
// chosen per connection. A concrete back-end supplies the connection factory,
// the schema and the dialect-specific numbering of new rows.
//
// Host texts and records are read before the first statement of an operation
// is built: a null one (ErrorCode_NullPointer) leaves the manager as it was,
// with no implicit transaction opened and left behind.
//
// Thread safety: one object serves every connection. The operations keep
// their state in the manager and output they are given; the output factory is
// the only shared state and is guarded by its own reader/writer lock.
#pragma once

#include "Framework/Common/TypedStatement.h"
#include "Framework/Plugins/IDatabaseBackend.h"

#include <boost/thread/shared_mutex.hpp>

#include <initializer_list>
#include <memory>

namespace VelmoraDatabases
{
  class IndexBackend : public IDatabaseBackend
  {
  public:
    // Turns search constraints into SQL parameters for this back-end.
    class LookupFormatter;

  private:
    _VelmoraPluginContext_t* context_;
    boost::shared_mutex outputFactoryMutex_;
    std::unique_ptr<IDatabaseBackendOutput::IFactory> outputFactory_;

  protected:
    // Executes a page statement and answers at most maxResults of its rows;
    // done is true when no row follows them.
    void ReadChangesInternal(IDatabaseBackendOutput& output,
                             bool& done,
                             TypedStatement& statement,
                             std::initializer_list<StatementParameter> parameters,
                             uint32_t maxResults);

    void ReadExportedResourcesInternal(IDatabaseBackendOutput& output,
                                       bool& done,
                                       TypedStatement& statement,
                                       std::initializer_list<StatementParameter> parameters,
                                       uint32_t maxResults);

  public:
    // The context may be null (then the host is never called).
    explicit IndexBackend(_VelmoraPluginContext_t* context);

    ~IndexBackend() override;

    virtual _VelmoraPluginContext_t* GetContext() override
    {
      return context_;
    }

    // Null: ErrorCode_NullPointer. Already set: ErrorCode_BadSequenceOfCalls,
    // and the offered factory stays the caller's.
    virtual void SetOutputFactory(IDatabaseBackendOutput::IFactory* factory) override;

    // ErrorCode_BadSequenceOfCalls before SetOutputFactory.
    virtual IDatabaseBackendOutput* CreateOutput() override;

    virtual void AddAttachment(DatabaseManager& manager,
                               int64_t id,
                               const VelmoraPluginAttachment& attachment,
                               int64_t revision) override;

    virtual void AttachChild(DatabaseManager& manager,
                             int64_t parent,
                             int64_t child) override;

    virtual void ClearChanges(DatabaseManager& manager) override;

    virtual void ClearExportedResources(DatabaseManager& manager) override;

    // Generic form: relies on the database copying deleted rows into DeletedFiles.
    virtual void DeleteAttachment(IDatabaseBackendOutput& output,
                                  DatabaseManager& manager,
                                  int64_t id,
                                  int32_t attachment) override;

    virtual void DeleteMetadata(DatabaseManager& manager,
                                int64_t id,
                                int32_t metadataType) override;

    // Generic form: relies on database triggers that fill DeletedFiles,
    // DeletedResources and RemainingAncestor.
    virtual void DeleteResource(IDatabaseBackendOutput& output,
                                DatabaseManager& manager,
                                int64_t id) override;

    virtual void GetAllInternalIds(std::list<int64_t>& target,
                                   DatabaseManager& manager,
                                   VelmoraPluginResourceType level) override;

    virtual void GetAllPublicIds(std::list<std::string>& target,
                                 DatabaseManager& manager,
                                 VelmoraPluginResourceType level) override;

    virtual void GetAllPublicIds(std::list<std::string>& target,
                                 DatabaseManager& manager,
                                 VelmoraPluginResourceType level,
                                 uint64_t since,
                                 uint64_t limit) override;

    virtual void GetChanges(IDatabaseBackendOutput& output,
                            bool& done,
                            DatabaseManager& manager,
                            int64_t since,
                            uint32_t maxResults) override;

    virtual void GetChildrenInternalId(std::list<int64_t>& target,
                                       DatabaseManager& manager,
                                       int64_t id) override;

    virtual void GetChildrenPublicId(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     int64_t id) override;

    virtual void GetExportedResources(IDatabaseBackendOutput& output,
                                      bool& done,
                                      DatabaseManager& manager,
                                      int64_t since,
                                      uint32_t maxResults) override;

    virtual void GetLastChange(IDatabaseBackendOutput& output,
                               DatabaseManager& manager) override;

    virtual void GetLastExportedResource(IDatabaseBackendOutput& output,
                                         DatabaseManager& manager) override;

    virtual void GetMainDicomTags(IDatabaseBackendOutput& output,
                                  DatabaseManager& manager,
                                  int64_t id) override;

    virtual std::string GetPublicId(DatabaseManager& manager,
                                    int64_t id) override;

    virtual uint64_t GetResourcesCount(DatabaseManager& manager,
                                       VelmoraPluginResourceType level) override;

    virtual VelmoraPluginResourceType GetResourceType(DatabaseManager& manager,
                                                      int64_t id) override;

    virtual uint64_t GetTotalCompressedSize(DatabaseManager& manager) override;

    virtual uint64_t GetTotalUncompressedSize(DatabaseManager& manager) override;

    virtual bool IsExistingResource(DatabaseManager& manager,
                                    int64_t id) override;

    virtual bool IsProtectedPatient(DatabaseManager& manager,
                                    int64_t id) override;

    virtual void ListAvailableMetadata(std::list<int32_t>& target,
                                       DatabaseManager& manager,
                                       int64_t id) override;

    virtual void ListAvailableAttachments(std::list<int32_t>& target,
                                          DatabaseManager& manager,
                                          int64_t id) override;

    // Generic form: the database numbers the row; no last change index is kept.
    virtual void LogChange(DatabaseManager& manager,
                           int32_t changeType,
                           int64_t id,
                           VelmoraPluginResourceType level,
                           const char* date) override;

    virtual void LogExportedResource(DatabaseManager& manager,
                                     const VelmoraPluginExportedResource& resource) override;

    virtual bool LookupAttachment(IDatabaseBackendOutput& output,
                                  int64_t& revision,
                                  DatabaseManager& manager,
                                  int64_t id,
                                  int32_t contentType) override;

    virtual bool LookupGlobalProperty(std::string& target,
                                      DatabaseManager& manager,
                                      const char* serverIdentifier,
                                      int32_t property) override;

    // In IndexBackendLookups.cpp.
    virtual void LookupIdentifier(std::list<int64_t>& target,
                                  DatabaseManager& manager,
                                  VelmoraPluginResourceType level,
                                  uint16_t group,
                                  uint16_t element,
                                  VelmoraPluginIdentifierConstraint constraint,
                                  const char* value) override;

    // In IndexBackendLookups.cpp.
    virtual void LookupIdentifierRange(std::list<int64_t>& target,
                                       DatabaseManager& manager,
                                       VelmoraPluginResourceType level,
                                       uint16_t group,
                                       uint16_t element,
                                       const char* start,
                                       const char* end) override;

    virtual bool LookupMetadata(std::string& target,
                                int64_t& revision,
                                DatabaseManager& manager,
                                int64_t id,
                                int32_t metadataType) override;

    virtual bool LookupParent(int64_t& parent,
                              DatabaseManager& manager,
                              int64_t id) override;

    virtual bool LookupResource(int64_t& id,
                                VelmoraPluginResourceType& level,
                                DatabaseManager& manager,
                                const char* publicId) override;

    virtual bool SelectPatientToRecycle(int64_t& patient,
                                        DatabaseManager& manager) override;

    virtual bool SelectPatientToRecycle(int64_t& patient,
                                        DatabaseManager& manager,
                                        int64_t patientToAvoid) override;

    virtual void SetGlobalProperty(DatabaseManager& manager,
                                   const char* serverIdentifier,
                                   int32_t property,
                                   const char* value) override;

    virtual void SetMainDicomTag(DatabaseManager& manager,
                                 int64_t id,
                                 uint16_t group,
                                 uint16_t element,
                                 const char* value) override;

    virtual void SetIdentifierTag(DatabaseManager& manager,
                                  int64_t id,
                                  uint16_t group,
                                  uint16_t element,
                                  const char* value) override;

    virtual void SetMetadata(DatabaseManager& manager,
                             int64_t id,
                             int32_t metadataType,
                             const char* value,
                             int64_t revision) override;

    virtual void SetProtectedPatient(DatabaseManager& manager,
                                     int64_t id,
                                     bool isProtected) override;

    // Opens a read-only transaction of its own on the manager.
    virtual uint32_t GetDatabaseVersion(DatabaseManager& manager) override;

    virtual void UpgradeDatabase(DatabaseManager& manager,
                                 uint32_t targetVersion,
                                 _VelmoraPluginStorageArea_t* storageArea) override;

    virtual void ClearMainDicomTags(DatabaseManager& manager,
                                    int64_t id) override;

    // False: instances are created by CreateInstanceGeneric.
    virtual bool HasCreateInstance() const override
    {
      return false;
    }

    // In IndexBackendLookups.cpp. A lookup that would bind more values than
    // one statement may is refused with ErrorCode_ParameterOutOfRange before
    // any statement is built.
    virtual void LookupResources(IDatabaseBackendOutput& output,
                                 DatabaseManager& manager,
                                 const std::vector<Velmora::DatabaseConstraint>& lookup,
                                 VelmoraPluginResourceType queryLevel,
                                 uint32_t limit,
                                 bool requestSomeInstance) override;

    // Always ErrorCode_InternalError (see HasCreateInstance).
    virtual void CreateInstance(VelmoraPluginCreateInstanceResult& result,
                                DatabaseManager& manager,
                                const char* hashPatient,
                                const char* hashStudy,
                                const char* hashSeries,
                                const char* hashInstance) override;

    // One INSERT per kind (metadata: its DELETE first) while the rows fit in
    // one statement; longer writes are split within GetMaximumParameterCount
    // and GetMaximumStatementBytes (at most 1,000 rows per INSERT on SQL
    // Server, 900 conditions per metadata DELETE). Outside a transaction of
    // the host's, a call of several statements runs in one of its own.
    virtual void SetResourcesContent(DatabaseManager& manager,
                                     uint32_t countIdentifierTags,
                                     const VelmoraPluginResourcesContentTags* identifierTags,
                                     uint32_t countMainDicomTags,
                                     const VelmoraPluginResourcesContentTags* mainDicomTags,
                                     uint32_t countMetadata,
                                     const VelmoraPluginResourcesContentMetadata* metadata) override;

    virtual void GetChildrenMetadata(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     int64_t id,
                                     int32_t metadataType) override;

    virtual void TagMostRecentPatient(DatabaseManager& manager,
                                      int64_t patient) override;

    virtual bool LookupResourceAndParent(int64_t& id,
                                         VelmoraPluginResourceType& level,
                                         std::string& parentPublicId,
                                         DatabaseManager& manager,
                                         const char* publicId) override;

    virtual void GetAllMetadata(std::map<int32_t, std::string>& result,
                                DatabaseManager& manager,
                                int64_t id) override;

    // Operations of the back-end itself; no adapter calls them.
    virtual uint64_t GetAllResourcesCount(DatabaseManager& manager);

    virtual uint64_t GetUnprotectedPatientsCount(DatabaseManager& manager);

    virtual bool GetParentPublicId(std::string& target,
                                   DatabaseManager& manager,
                                   int64_t id);

    virtual void GetChildren(std::list<std::string>& target,
                             DatabaseManager& manager,
                             int64_t id);

    // Writes the value as signed decimal text through SetGlobalProperty.
    void SetGlobalIntegerProperty(DatabaseManager& manager,
                                  const char* serverIdentifier,
                                  int32_t property,
                                  int32_t value);

    // A stored text that is not a 32-bit decimal number is ErrorCode_DatabaseEngine.
    bool LookupGlobalIntegerProperty(int32_t& target,
                                     DatabaseManager& manager,
                                     const char* serverIdentifier,
                                     int32_t property);

    // Creates the instance and its missing ancestors through the virtual
    // LookupResource, CreateResource, AttachChild and TagMostRecentPatient.
    // Fills the record as it goes: after a failure it may be partly written.
    void CreateInstanceGeneric(VelmoraPluginCreateInstanceResult& result,
                               DatabaseManager& manager,
                               const char* hashPatient,
                               const char* hashStudy,
                               const char* hashSeries,
                               const char* hashInstance);

    // Steps of the deletions: the scratch tables DeletedFiles and
    // DeletedResources are emptied first and reported last.
    void ClearDeletedFiles(DatabaseManager& manager);

    void ClearDeletedResources(DatabaseManager& manager);

    void SignalDeletedFiles(IDatabaseBackendOutput& output,
                            DatabaseManager& manager);

    void SignalDeletedResources(IDatabaseBackendOutput& output,
                                DatabaseManager& manager);

    // Hands the back-end to the host through the adapter that the host
    // version selects (IndexBackendRegistration.cpp). Takes ownership at
    // once: a refusal destroys the back-end.
    static void Register(IndexBackend* backend,
                         size_t countConnections,
                         uint32_t maxDatabaseRetries);

    // Lets both adapters finish; after the host has closed the database.
    static void Finalize();

    // A new manager (caller owns) over the back-end's factory, on which
    // ConfigureDatabase has run; on failure the manager is deleted.
    static DatabaseManager* CreateSingleDatabaseManager(IDatabaseBackend& backend);
  };
}
