#include "Framework/Plugins/IndexBackend.h"

#include "Framework/Common/IValue.h"
#include "Framework/Common/ParameterLimits.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Plugins/GlobalProperty.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <limits>

namespace VelmoraDatabases
{
  using Velmora::VelmoraException;

  namespace
  {
    // Texts come from the host as C pointers; building a std::string from a
    // null pointer would crash the host process.
    std::string Text(const char* text)
    {
      if (text == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_NullPointer);
      }
      return text;
    }

    // The dialect decides texts that share one statement site: a connection's
    // dialect never changes. Connects on first use.
    Dialect GetDialect(DatabaseManager& manager)
    {
      return manager.GetDatabase().GetDialect();
    }

    // The row-limit suffix, appended to a text that ends in a blank.
    std::string FormatRowLimit(Dialect dialect, const std::string& count)
    {
      if (dialect == Dialect_MSSQL)
      {
        return "OFFSET 0 ROWS FETCH FIRST " + count + " ROWS ONLY";
      }
      else
      {
        return "LIMIT " + count;
      }
    }

    // Unsigned host numbers bound as signed 64-bit: a value above the signed
    // range would arrive negative (an error on PostgreSQL, "no limit" on SQLite).
    int64_t ClampToSigned(uint64_t value)
    {
      return static_cast<int64_t>(std::min<uint64_t>(value, std::numeric_limits<int64_t>::max()));
    }

    template <typename T>
    void ReadListOfIntegers(std::list<T>& target,
                            DatabaseManager::CachedStatement& statement,
                            const Dictionary& args)
    {
      statement.Execute(args);

      target.clear();

      if (!statement.IsDone())
      {
        if (statement.GetResultFieldsCount() != 1)
        {
          throw VelmoraException(Velmora::ErrorCode_InternalError);
        }

        statement.SetResultFieldType(0, ValueType_Integer64);

        while (!statement.IsDone())
        {
          target.push_back(static_cast<T>(statement.ReadInteger64(0)));
          statement.Next();
        }
      }
    }

    void ReadListOfStrings(std::list<std::string>& target,
                           DatabaseManager::CachedStatement& statement,
                           const Dictionary& args)
    {
      statement.Execute(args);

      target.clear();

      if (!statement.IsDone())
      {
        if (statement.GetResultFieldsCount() != 1)
        {
          throw VelmoraException(Velmora::ErrorCode_InternalError);
        }

        while (!statement.IsDone())
        {
          target.push_back(statement.ReadString(0));
          statement.Next();
        }
      }
    }

    bool ReadGlobalProperty(std::string& target,
                            DatabaseManager::CachedStatement& statement,
                            const Dictionary& args)
    {
      statement.Execute(args);
      statement.SetResultFieldType(0, ValueType_Utf8String);

      if (statement.IsDone())
      {
        return false;
      }

      const IValue& value = statement.GetResultField(0);

      switch (value.GetType())
      {
        case ValueType_Null:
          return false;

        case ValueType_Utf8String:
          target = dynamic_cast<const Utf8StringValue&>(value).GetContent();
          return true;

        default:
          throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
      }
    }

    void RunSetGlobalPropertyStatement(DatabaseManager::CachedStatement& statement,
                                       bool hasServer,
                                       bool hasValue,
                                       const std::string& serverIdentifier,
                                       int32_t property,
                                       const std::string& value)
    {
      Dictionary args;

      statement.SetParameterType("property", ValueType_Integer64);
      args.SetIntegerValue("property", property);

      if (hasValue)
      {
        statement.SetParameterType("value", ValueType_Utf8String);
        args.SetUtf8Value("value", value);
      }

      if (hasServer)
      {
        statement.SetParameterType("server", ValueType_Utf8String);
        args.SetUtf8Value("server", serverIdentifier);
      }

      statement.Execute(args);
    }

    // Reads the host's record; called before the statement is built.
    void SetAttachmentArguments(Dictionary& args,
                                int64_t id,
                                const VelmoraPluginAttachment& attachment)
    {
      args.SetIntegerValue("id", id);
      args.SetIntegerValue("type", attachment.contentType);
      args.SetUtf8Value("uuid", Text(attachment.uuid));
      args.SetIntegerValue("compressed", static_cast<int64_t>(attachment.compressedSize));
      args.SetIntegerValue("uncompressed", static_cast<int64_t>(attachment.uncompressedSize));
      args.SetIntegerValue("compression", attachment.compressionType);
      args.SetUtf8Value("hash", Text(attachment.uncompressedHash));
      args.SetUtf8Value("hash-compressed", Text(attachment.compressedHash));
    }

    void ExecuteAddAttachment(DatabaseManager::CachedStatement& statement,
                              const Dictionary& args)
    {
      statement.SetParameterType("id", ValueType_Integer64);
      statement.SetParameterType("type", ValueType_Integer64);
      statement.SetParameterType("uuid", ValueType_Utf8String);
      statement.SetParameterType("compressed", ValueType_Integer64);
      statement.SetParameterType("uncompressed", ValueType_Integer64);
      statement.SetParameterType("compression", ValueType_Integer64);
      statement.SetParameterType("hash", ValueType_Utf8String);
      statement.SetParameterType("hash-compressed", ValueType_Utf8String);

      statement.Execute(args);
    }

    bool ExecuteLookupAttachment(DatabaseManager::CachedStatement& statement,
                                 IDatabaseBackendOutput& output,
                                 int64_t id,
                                 int32_t contentType)
    {
      statement.SetReadOnly(true);
      statement.SetParameterType("id", ValueType_Integer64);
      statement.SetParameterType("type", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", id);
      args.SetIntegerValue("type", contentType);

      statement.Execute(args);

      if (statement.IsDone())
      {
        return false;
      }
      else
      {
        output.AnswerAttachment(statement.ReadString(0),
                                contentType,
                                static_cast<uint64_t>(statement.ReadInteger64(1)),
                                statement.ReadString(4),
                                statement.ReadInteger32(2),
                                static_cast<uint64_t>(statement.ReadInteger64(3)),
                                statement.ReadString(5));
        return true;
      }
    }

    void ExecuteSetMetadata(DatabaseManager::CachedStatement& statement,
                            Dictionary& args,
                            int64_t id,
                            int32_t metadataType,
                            const std::string& value)
    {
      statement.SetParameterType("id", ValueType_Integer64);
      statement.SetParameterType("type", ValueType_Integer64);
      statement.SetParameterType("value", ValueType_Utf8String);

      args.SetIntegerValue("id", id);
      args.SetIntegerValue("type", metadataType);
      args.SetUtf8Value("value", value);

      statement.Execute(args);
    }

    void ExecuteSetTag(DatabaseManager::CachedStatement& statement,
                       int64_t id,
                       uint16_t group,
                       uint16_t element,
                       const std::string& value)
    {
      statement.SetParameterType("id", ValueType_Integer64);
      statement.SetParameterType("group", ValueType_Integer64);
      statement.SetParameterType("element", ValueType_Integer64);
      statement.SetParameterType("value", ValueType_Utf8String);

      Dictionary args;
      args.SetIntegerValue("id", id);
      args.SetIntegerValue("group", group);
      args.SetIntegerValue("element", element);
      args.SetUtf8Value("value", value);

      statement.Execute(args);
    }

    // Only the values travel as parameters; identifiers and tag numbers are
    // written into the text, which therefore is never cached. The rows go in
    // their order, at most rowsPerStatement of them per statement.
    void ExecuteSetResourcesContentTags(DatabaseManager& manager,
                                        const std::string& table,
                                        const std::string& prefix,
                                        uint32_t count,
                                        const VelmoraPluginResourcesContentTags* tags,
                                        size_t rowsPerStatement)
    {
      for (size_t first = 0; first < count; first += rowsPerStatement)
      {
        const size_t end = std::min<size_t>(count, first + rowsPerStatement);

        std::string sql;
        Dictionary args;

        for (size_t i = first; i < end; i++)
        {
          const std::string name = prefix + std::to_string(i);
          args.SetUtf8Value(name, tags[i].value);

          const std::string row = ("(" + std::to_string(tags[i].resource) + ", " +
                                   std::to_string(tags[i].group) + ", " +
                                   std::to_string(tags[i].element) + ", ${" + name + "})");

          if (sql.empty())
          {
            sql = "INSERT INTO " + table + " VALUES " + row;
          }
          else
          {
            sql += ", " + row;
          }
        }

        DatabaseManager::StandaloneStatement statement(manager, sql);

        for (size_t i = first; i < end; i++)
        {
          statement.SetParameterType(prefix + std::to_string(i), ValueType_Utf8String);
        }

        statement.Execute(args);
      }
    }

    // Every DELETE runs before any INSERT, as with one statement of each: two
    // records of one resource and type still break the key, in whichever
    // statements they fall. The INSERTs take at most rowsPerStatement rows.
    void ExecuteSetResourcesContentMetadata(DatabaseManager& manager,
                                            bool useRevisions,
                                            uint32_t count,
                                            const VelmoraPluginResourcesContentMetadata* metadata,
                                            size_t rowsPerStatement)
    {
      // SQLite refuses an expression deeper than 1000 levels, which an OR of
      // 999 conditions is.
      const size_t conditionsPerDelete = 900;

      for (size_t first = 0; first < count; first += conditionsPerDelete)
      {
        const size_t end = std::min<size_t>(count, first + conditionsPerDelete);

        std::string sqlRemove;

        for (size_t i = first; i < end; i++)
        {
          const std::string condition = ("(id=" + std::to_string(metadata[i].resource) +
                                         " AND type=" + std::to_string(metadata[i].metadata) + ")");

          if (sqlRemove.empty())
          {
            sqlRemove = "DELETE FROM Metadata WHERE " + condition;
          }
          else
          {
            sqlRemove += " OR " + condition;
          }
        }

        DatabaseManager::StandaloneStatement statement(manager, sqlRemove);
        statement.Execute();
      }

      for (size_t first = 0; first < count; first += rowsPerStatement)
      {
        const size_t end = std::min<size_t>(count, first + rowsPerStatement);

        std::string sqlInsert;
        Dictionary args;

        for (size_t i = first; i < end; i++)
        {
          const std::string name = "m" + std::to_string(i);
          args.SetUtf8Value(name, metadata[i].value);

          const std::string row = ("(" + std::to_string(metadata[i].resource) + ", " +
                                   std::to_string(metadata[i].metadata) + ", ${" + name + "}" +
                                   (useRevisions ? ", 0" : "") + ")");

          if (sqlInsert.empty())
          {
            sqlInsert = "INSERT INTO Metadata VALUES " + row;
          }
          else
          {
            sqlInsert += ", " + row;
          }
        }

        DatabaseManager::StandaloneStatement statement(manager, sqlInsert);

        for (size_t i = first; i < end; i++)
        {
          statement.SetParameterType("m" + std::to_string(i), ValueType_Utf8String);
        }

        statement.Execute(args);
      }
    }

    template <typename Record>
    void CheckContentRecords(uint32_t count,
                             const Record* records)
    {
      if (count > 0 && records == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_NullPointer);
      }

      for (uint32_t i = 0; i < count; i++)
      {
        if (records[i].value == nullptr)
        {
          throw VelmoraException(Velmora::ErrorCode_NullPointer);
        }
      }
    }

    uint64_t ReadCount(DatabaseManager::CachedStatement& statement,
                       const Dictionary& args)
    {
      statement.SetReadOnly(true);
      statement.Execute(args);
      statement.SetResultFieldType(0, ValueType_Integer64);
      return static_cast<uint64_t>(statement.ReadInteger64(0));
    }
  }


  IndexBackend::IndexBackend(_VelmoraPluginContext_t* context) :
    context_(context)
  {
  }


  IndexBackend::~IndexBackend()
  {
  }


  void IndexBackend::SetOutputFactory(IDatabaseBackendOutput::IFactory* factory)
  {
    boost::unique_lock<boost::shared_mutex> lock(outputFactoryMutex_);

    if (factory == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }
    else if (outputFactory_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    else
    {
      outputFactory_.reset(factory);
    }
  }


  IDatabaseBackendOutput* IndexBackend::CreateOutput()
  {
    boost::shared_lock<boost::shared_mutex> lock(outputFactoryMutex_);

    if (!outputFactory_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    else
    {
      return outputFactory_->CreateOutput();
    }
  }


  void IndexBackend::AddAttachment(DatabaseManager& manager,
                                   int64_t id,
                                   const VelmoraPluginAttachment& attachment,
                                   int64_t revision)
  {
    Dictionary args;
    SetAttachmentArguments(args, id, attachment);

    if (HasRevisionsSupport())
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "INSERT INTO AttachedFiles VALUES(${id}, ${type}, ${uuid}, ${compressed}, "
        "${uncompressed}, ${compression}, ${hash}, ${hash-compressed}, ${revision})");

      statement.SetParameterType("revision", ValueType_Integer64);
      args.SetIntegerValue("revision", revision);

      ExecuteAddAttachment(statement, args);
    }
    else
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "INSERT INTO AttachedFiles VALUES(${id}, ${type}, ${uuid}, ${compressed}, "
        "${uncompressed}, ${compression}, ${hash}, ${hash-compressed})");

      ExecuteAddAttachment(statement, args);
    }
  }


  void IndexBackend::AttachChild(DatabaseManager& manager,
                                 int64_t parent,
                                 int64_t child)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "UPDATE Resources SET parentId = ${parent} WHERE internalId = ${child}");

    statement.SetParameterType("parent", ValueType_Integer64);
    statement.SetParameterType("child", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("parent", parent);
    args.SetIntegerValue("child", child);

    statement.Execute(args);
  }


  void IndexBackend::ClearChanges(DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "DELETE FROM Changes");

    statement.Execute();
  }


  void IndexBackend::ClearExportedResources(DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "DELETE FROM ExportedResources");

    statement.Execute();
  }


  void IndexBackend::ClearDeletedFiles(DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "DELETE FROM DeletedFiles");

    statement.Execute();
  }


  void IndexBackend::ClearDeletedResources(DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "DELETE FROM DeletedResources");

    statement.Execute();
  }


  void IndexBackend::SignalDeletedFiles(IDatabaseBackendOutput& output,
                                        DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT uuid, fileType, uncompressedSize, uncompressedHash, compressionType, "
      "compressedSize, compressedHash FROM DeletedFiles");

    statement.SetReadOnly(true);
    statement.Execute();

    while (!statement.IsDone())
    {
      output.SignalDeletedAttachment(statement.ReadString(0),
                                     statement.ReadInteger32(1),
                                     static_cast<uint64_t>(statement.ReadInteger64(2)),
                                     statement.ReadString(3),
                                     statement.ReadInteger32(4),
                                     static_cast<uint64_t>(statement.ReadInteger64(5)),
                                     statement.ReadString(6));
      statement.Next();
    }
  }


  void IndexBackend::SignalDeletedResources(IDatabaseBackendOutput& output,
                                            DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT resourceType, publicId FROM DeletedResources");

    statement.SetReadOnly(true);
    statement.Execute();

    while (!statement.IsDone())
    {
      output.SignalDeletedResource(statement.ReadString(1),
                                   static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0)));
      statement.Next();
    }
  }


  void IndexBackend::DeleteAttachment(IDatabaseBackendOutput& output,
                                      DatabaseManager& manager,
                                      int64_t id,
                                      int32_t attachment)
  {
    ClearDeletedFiles(manager);

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM AttachedFiles WHERE id=${id} AND fileType=${type}");

      statement.SetParameterType("id", ValueType_Integer64);
      statement.SetParameterType("type", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", id);
      args.SetIntegerValue("type", attachment);

      statement.Execute(args);
    }

    SignalDeletedFiles(output, manager);
  }


  void IndexBackend::DeleteMetadata(DatabaseManager& manager,
                                    int64_t id,
                                    int32_t metadataType)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "DELETE FROM Metadata WHERE id=${id} and type=${type}");

    statement.SetParameterType("id", ValueType_Integer64);
    statement.SetParameterType("type", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);
    args.SetIntegerValue("type", metadataType);

    statement.Execute(args);
  }


  void IndexBackend::DeleteResource(IDatabaseBackendOutput& output,
                                    DatabaseManager& manager,
                                    int64_t id)
  {
    ClearDeletedFiles(manager);
    ClearDeletedResources(manager);

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM RemainingAncestor");
      statement.Execute();
    }

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM Resources WHERE internalId=${id}");

      statement.SetParameterType("id", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", id);

      statement.Execute(args);
    }

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "SELECT * FROM RemainingAncestor");
      statement.Execute();

      if (!statement.IsDone())
      {
        output.SignalRemainingAncestor(statement.ReadString(1),
                                       static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0)));
      }
    }

    SignalDeletedFiles(output, manager);
    SignalDeletedResources(output, manager);
  }


  void IndexBackend::GetAllInternalIds(std::list<int64_t>& target,
                                       DatabaseManager& manager,
                                       VelmoraPluginResourceType level)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT internalId FROM Resources WHERE resourceType=${type}");

    statement.SetReadOnly(true);
    statement.SetParameterType("type", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("type", level);

    ReadListOfIntegers<int64_t>(target, statement, args);
  }


  void IndexBackend::GetAllPublicIds(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     VelmoraPluginResourceType level)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT publicId FROM Resources WHERE resourceType=${type}");

    statement.SetReadOnly(true);
    statement.SetParameterType("type", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("type", level);

    ReadListOfStrings(target, statement, args);
  }


  void IndexBackend::GetAllPublicIds(std::list<std::string>& target,
                                     DatabaseManager& manager,
                                     VelmoraPluginResourceType level,
                                     uint64_t since,
                                     uint64_t limit)
  {
    // An empty page needs no statement; SQL Server refuses FETCH FIRST 0 ROWS.
    if (limit == 0)
    {
      target.clear();
      return;
    }

    std::string suffix;
    if (GetDialect(manager) == Dialect_MSSQL)
    {
      suffix = "OFFSET ${since} ROWS FETCH FIRST ${limit} ROWS ONLY";
    }
    else
    {
      suffix = "LIMIT ${limit} OFFSET ${since}";
    }

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT publicId FROM (SELECT publicId FROM Resources WHERE resourceType=${type}) "
      "AS tmp ORDER BY tmp.publicId " + suffix);

    statement.SetReadOnly(true);
    statement.SetParameterType("type", ValueType_Integer64);
    statement.SetParameterType("limit", ValueType_Integer64);
    statement.SetParameterType("since", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("type", level);
    args.SetIntegerValue("limit", ClampToSigned(limit));
    args.SetIntegerValue("since", ClampToSigned(since));

    ReadListOfStrings(target, statement, args);
  }


  void IndexBackend::ReadChangesInternal(IDatabaseBackendOutput& output,
                                         bool& done,
                                         DatabaseManager& /*manager*/,
                                         DatabaseManager::CachedStatement& statement,
                                         const Dictionary& args,
                                         uint32_t maxResults)
  {
    statement.Execute(args);

    uint32_t count = 0;

    while (count < maxResults &&
           !statement.IsDone())
    {
      output.AnswerChange(statement.ReadInteger64(0),
                          statement.ReadInteger32(1),
                          static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(2)),
                          statement.ReadString(3),
                          statement.ReadString(4));

      statement.Next();
      count++;
    }

    done = (count < maxResults ||
            statement.IsDone());
  }


  void IndexBackend::ReadExportedResourcesInternal(IDatabaseBackendOutput& output,
                                                   bool& done,
                                                   DatabaseManager::CachedStatement& statement,
                                                   const Dictionary& args,
                                                   uint32_t maxResults)
  {
    statement.Execute(args);

    uint32_t count = 0;

    while (count < maxResults &&
           !statement.IsDone())
    {
      output.AnswerExportedResource(statement.ReadInteger64(0),
                                    static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(1)),
                                    statement.ReadString(2),   // publicId
                                    statement.ReadString(3),   // remoteModality
                                    statement.ReadString(8),   // date
                                    statement.ReadString(4),   // patientId
                                    statement.ReadString(5),   // studyInstanceUid
                                    statement.ReadString(6),   // seriesInstanceUid
                                    statement.ReadString(7));  // sopInstanceUid

      statement.Next();
      count++;
    }

    done = (count < maxResults ||
            statement.IsDone());
  }


  void IndexBackend::GetChanges(IDatabaseBackendOutput& output,
                                bool& done,
                                DatabaseManager& manager,
                                int64_t since,
                                uint32_t maxResults)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, "
      "Changes.date FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
      "WHERE seq>${since} ORDER BY seq " + FormatRowLimit(GetDialect(manager), "${limit}"));

    statement.SetReadOnly(true);
    statement.SetParameterType("limit", ValueType_Integer64);
    statement.SetParameterType("since", ValueType_Integer64);

    // One row more than answered tells whether the page is the last one.
    Dictionary args;
    args.SetIntegerValue("limit", static_cast<int64_t>(maxResults) + 1);
    args.SetIntegerValue("since", since);

    ReadChangesInternal(output, done, manager, statement, args, maxResults);
  }


  void IndexBackend::GetChildrenInternalId(std::list<int64_t>& target,
                                           DatabaseManager& manager,
                                           int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT a.internalId FROM Resources AS a, Resources AS b  "
      "WHERE a.parentId = b.internalId AND b.internalId = ${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    ReadListOfIntegers<int64_t>(target, statement, args);
  }


  void IndexBackend::GetChildrenPublicId(std::list<std::string>& target,
                                         DatabaseManager& manager,
                                         int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT a.publicId FROM Resources AS a, Resources AS b  "
      "WHERE a.parentId = b.internalId AND b.internalId = ${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    ReadListOfStrings(target, statement, args);
  }


  void IndexBackend::GetExportedResources(IDatabaseBackendOutput& output,
                                          bool& done,
                                          DatabaseManager& manager,
                                          int64_t since,
                                          uint32_t maxResults)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT * FROM ExportedResources WHERE seq>${since} ORDER BY seq " +
      FormatRowLimit(GetDialect(manager), "${limit}"));

    statement.SetReadOnly(true);
    statement.SetParameterType("limit", ValueType_Integer64);
    statement.SetParameterType("since", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("limit", static_cast<int64_t>(maxResults) + 1);
    args.SetIntegerValue("since", since);

    ReadExportedResourcesInternal(output, done, statement, args, maxResults);
  }


  void IndexBackend::GetLastChange(IDatabaseBackendOutput& output,
                                   DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT Changes.seq, Changes.changeType, Changes.resourceType, Resources.publicId, "
      "Changes.date FROM Changes INNER JOIN Resources ON Changes.internalId = Resources.internalId "
      "ORDER BY seq DESC " + FormatRowLimit(GetDialect(manager), "1"));

    statement.SetReadOnly(true);

    Dictionary args;
    bool done;  // dropped
    ReadChangesInternal(output, done, manager, statement, args, 1);
  }


  void IndexBackend::GetLastExportedResource(IDatabaseBackendOutput& output,
                                             DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT * FROM ExportedResources ORDER BY seq DESC " + FormatRowLimit(GetDialect(manager), "1"));

    statement.SetReadOnly(true);

    Dictionary args;
    bool done;  // dropped
    ReadExportedResourcesInternal(output, done, statement, args, 1);
  }


  void IndexBackend::GetMainDicomTags(IDatabaseBackendOutput& output,
                                      DatabaseManager& manager,
                                      int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT * FROM MainDicomTags WHERE id=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    while (!statement.IsDone())
    {
      output.AnswerDicomTag(static_cast<uint16_t>(statement.ReadInteger64(1)),
                            static_cast<uint16_t>(statement.ReadInteger64(2)),
                            statement.ReadString(3));
      statement.Next();
    }
  }


  std::string IndexBackend::GetPublicId(DatabaseManager& manager,
                                        int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT publicId FROM Resources WHERE internalId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    if (statement.IsDone())
    {
      throw VelmoraException(Velmora::ErrorCode_UnknownResource);
    }
    else
    {
      return statement.ReadString(0);
    }
  }


  uint64_t IndexBackend::GetResourcesCount(DatabaseManager& manager,
                                           VelmoraPluginResourceType level)
  {
    Dictionary args;
    args.SetIntegerValue("type", level);

    switch (GetDialect(manager))
    {
      case Dialect_MySQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COUNT(*) AS UNSIGNED INT) FROM Resources WHERE resourceType=${type}");
        statement.SetParameterType("type", ValueType_Integer64);
        return ReadCount(statement, args);
      }

      case Dialect_PostgreSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COUNT(*) AS BIGINT) FROM Resources WHERE resourceType=${type}");
        statement.SetParameterType("type", ValueType_Integer64);
        return ReadCount(statement, args);
      }

      case Dialect_SQLite:
      case Dialect_MSSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT COUNT(*) FROM Resources WHERE resourceType=${type}");
        statement.SetParameterType("type", ValueType_Integer64);
        return ReadCount(statement, args);
      }

      default:
        throw VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  VelmoraPluginResourceType IndexBackend::GetResourceType(DatabaseManager& manager,
                                                          int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT resourceType FROM Resources WHERE internalId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    if (statement.IsDone())
    {
      throw VelmoraException(Velmora::ErrorCode_UnknownResource);
    }
    else
    {
      return static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(0));
    }
  }


  uint64_t IndexBackend::GetTotalCompressedSize(DatabaseManager& manager)
  {
    Dictionary args;

    switch (GetDialect(manager))
    {
      case Dialect_MySQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COALESCE(SUM(compressedSize), 0) AS UNSIGNED INTEGER) FROM AttachedFiles");
        return ReadCount(statement, args);
      }

      case Dialect_PostgreSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COALESCE(SUM(compressedSize), 0) AS BIGINT) FROM AttachedFiles");
        return ReadCount(statement, args);
      }

      case Dialect_SQLite:
      case Dialect_MSSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT COALESCE(SUM(compressedSize), 0) FROM AttachedFiles");
        return ReadCount(statement, args);
      }

      default:
        throw VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  uint64_t IndexBackend::GetTotalUncompressedSize(DatabaseManager& manager)
  {
    Dictionary args;

    switch (GetDialect(manager))
    {
      case Dialect_MySQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COALESCE(SUM(uncompressedSize), 0) AS UNSIGNED INTEGER) FROM AttachedFiles");
        return ReadCount(statement, args);
      }

      case Dialect_PostgreSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COALESCE(SUM(uncompressedSize), 0) AS BIGINT) FROM AttachedFiles");
        return ReadCount(statement, args);
      }

      case Dialect_SQLite:
      case Dialect_MSSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT COALESCE(SUM(uncompressedSize), 0) FROM AttachedFiles");
        return ReadCount(statement, args);
      }

      default:
        throw VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  bool IndexBackend::IsExistingResource(DatabaseManager& manager,
                                        int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT * FROM Resources WHERE internalId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    return !statement.IsDone();
  }


  bool IndexBackend::IsProtectedPatient(DatabaseManager& manager,
                                        int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT * FROM PatientRecyclingOrder WHERE patientId = ${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    return statement.IsDone();
  }


  void IndexBackend::ListAvailableMetadata(std::list<int32_t>& target,
                                           DatabaseManager& manager,
                                           int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT type FROM Metadata WHERE id=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    ReadListOfIntegers<int32_t>(target, statement, args);
  }


  void IndexBackend::ListAvailableAttachments(std::list<int32_t>& target,
                                              DatabaseManager& manager,
                                              int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT fileType FROM AttachedFiles WHERE id=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    ReadListOfIntegers<int32_t>(target, statement, args);
  }


  void IndexBackend::LogChange(DatabaseManager& manager,
                               int32_t changeType,
                               int64_t id,
                               VelmoraPluginResourceType level,
                               const char* date)
  {
    Dictionary args;
    args.SetIntegerValue("changeType", changeType);
    args.SetIntegerValue("id", id);
    args.SetIntegerValue("resourceType", level);
    args.SetUtf8Value("date", Text(date));

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "INSERT INTO Changes VALUES(${AUTOINCREMENT} ${changeType}, ${id}, ${resourceType}, ${date})");

    statement.SetParameterType("changeType", ValueType_Integer64);
    statement.SetParameterType("id", ValueType_Integer64);
    statement.SetParameterType("resourceType", ValueType_Integer64);
    statement.SetParameterType("date", ValueType_Utf8String);

    statement.Execute(args);
  }


  void IndexBackend::LogExportedResource(DatabaseManager& manager,
                                         const VelmoraPluginExportedResource& resource)
  {
    Dictionary args;
    args.SetIntegerValue("type", resource.resourceType);
    args.SetUtf8Value("publicId", Text(resource.publicId));
    args.SetUtf8Value("modality", Text(resource.modality));
    args.SetUtf8Value("patient", Text(resource.patientId));
    args.SetUtf8Value("study", Text(resource.studyInstanceUid));
    args.SetUtf8Value("series", Text(resource.seriesInstanceUid));
    args.SetUtf8Value("instance", Text(resource.sopInstanceUid));
    args.SetUtf8Value("date", Text(resource.date));

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "INSERT INTO ExportedResources VALUES(${AUTOINCREMENT} ${type}, ${publicId}, "
      "${modality}, ${patient}, ${study}, ${series}, ${instance}, ${date})");

    statement.SetParameterType("type", ValueType_Integer64);
    statement.SetParameterType("publicId", ValueType_Utf8String);
    statement.SetParameterType("modality", ValueType_Utf8String);
    statement.SetParameterType("patient", ValueType_Utf8String);
    statement.SetParameterType("study", ValueType_Utf8String);
    statement.SetParameterType("series", ValueType_Utf8String);
    statement.SetParameterType("instance", ValueType_Utf8String);
    statement.SetParameterType("date", ValueType_Utf8String);

    statement.Execute(args);
  }


  bool IndexBackend::LookupAttachment(IDatabaseBackendOutput& output,
                                      int64_t& revision,
                                      DatabaseManager& manager,
                                      int64_t id,
                                      int32_t contentType)
  {
    if (HasRevisionsSupport())
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "SELECT uuid, uncompressedSize, compressionType, compressedSize, uncompressedHash, "
        "compressedHash, revision FROM AttachedFiles WHERE id=${id} AND fileType=${type}");

      if (ExecuteLookupAttachment(statement, output, id, contentType))
      {
        if (statement.GetResultField(6).GetType() == ValueType_Null)
        {
          revision = 0;
        }
        else
        {
          revision = statement.ReadInteger64(6);
        }

        return true;
      }
      else
      {
        return false;
      }
    }
    else
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "SELECT uuid, uncompressedSize, compressionType, compressedSize, uncompressedHash, "
        "compressedHash FROM AttachedFiles WHERE id=${id} AND fileType=${type}");

      revision = 0;

      return ExecuteLookupAttachment(statement, output, id, contentType);
    }
  }


  bool IndexBackend::LookupGlobalProperty(std::string& target,
                                          DatabaseManager& manager,
                                          const char* serverIdentifier,
                                          int32_t property)
  {
    const std::string server = Text(serverIdentifier);

    if (server.empty())
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "SELECT value FROM GlobalProperties WHERE property=${property}");

      statement.SetReadOnly(true);
      statement.SetParameterType("property", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("property", property);

      return ReadGlobalProperty(target, statement, args);
    }
    else
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "SELECT value FROM ServerProperties WHERE server=${server} AND property=${property}");

      statement.SetReadOnly(true);
      statement.SetParameterType("server", ValueType_Utf8String);
      statement.SetParameterType("property", ValueType_Integer64);

      Dictionary args;
      args.SetUtf8Value("server", server);
      args.SetIntegerValue("property", property);

      return ReadGlobalProperty(target, statement, args);
    }
  }


  bool IndexBackend::LookupMetadata(std::string& target,
                                    int64_t& revision,
                                    DatabaseManager& manager,
                                    int64_t id,
                                    int32_t metadataType)
  {
    const bool hasRevisions = HasRevisionsSupport();

    std::unique_ptr<DatabaseManager::CachedStatement> statement;

    if (hasRevisions)
    {
      statement.reset(new DatabaseManager::CachedStatement(
                        STATEMENT_FROM_HERE, manager,
                        "SELECT value, revision FROM Metadata WHERE id=${id} and type=${type}"));
    }
    else
    {
      statement.reset(new DatabaseManager::CachedStatement(
                        STATEMENT_FROM_HERE, manager,
                        "SELECT value FROM Metadata WHERE id=${id} and type=${type}"));
    }

    statement->SetReadOnly(true);
    statement->SetParameterType("id", ValueType_Integer64);
    statement->SetParameterType("type", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);
    args.SetIntegerValue("type", metadataType);

    statement->Execute(args);

    if (statement->IsDone())
    {
      return false;
    }

    target = statement->ReadString(0);

    if (hasRevisions &&
        statement->GetResultField(1).GetType() != ValueType_Null)
    {
      revision = statement->ReadInteger64(1);
    }
    else
    {
      revision = 0;
    }

    return true;
  }


  bool IndexBackend::LookupParent(int64_t& parent,
                                  DatabaseManager& manager,
                                  int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT parentId FROM Resources WHERE internalId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    if (statement.IsDone() ||
        statement.GetResultField(0).GetType() == ValueType_Null)
    {
      return false;
    }
    else
    {
      parent = statement.ReadInteger64(0);
      return true;
    }
  }


  bool IndexBackend::LookupResource(int64_t& id,
                                    VelmoraPluginResourceType& level,
                                    DatabaseManager& manager,
                                    const char* publicId)
  {
    Dictionary args;
    args.SetUtf8Value("id", Text(publicId));

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT internalId, resourceType FROM Resources WHERE publicId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Utf8String);

    statement.Execute(args);

    if (statement.IsDone())
    {
      return false;
    }
    else
    {
      id = statement.ReadInteger64(0);
      level = static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(1));
      return true;
    }
  }


  bool IndexBackend::SelectPatientToRecycle(int64_t& patient,
                                            DatabaseManager& manager)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT patientId FROM PatientRecyclingOrder ORDER BY seq ASC " +
      FormatRowLimit(GetDialect(manager), "1"));

    statement.SetReadOnly(true);
    statement.Execute();

    if (statement.IsDone())
    {
      return false;
    }
    else
    {
      patient = statement.ReadInteger64(0);
      return true;
    }
  }


  bool IndexBackend::SelectPatientToRecycle(int64_t& patient,
                                            DatabaseManager& manager,
                                            int64_t patientToAvoid)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT patientId FROM PatientRecyclingOrder WHERE patientId != ${id} ORDER BY seq ASC " +
      FormatRowLimit(GetDialect(manager), "1"));

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", patientToAvoid);

    statement.Execute(args);

    if (statement.IsDone())
    {
      return false;
    }
    else
    {
      patient = statement.ReadInteger64(0);
      return true;
    }
  }


  void IndexBackend::SetGlobalProperty(DatabaseManager& manager,
                                       const char* serverIdentifier,
                                       int32_t property,
                                       const char* utf8)
  {
    const std::string server = Text(serverIdentifier);
    const std::string value = Text(utf8);

    if (GetDialect(manager) == Dialect_SQLite)
    {
      if (server.empty())
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "INSERT OR REPLACE INTO GlobalProperties VALUES (${property}, ${value})");
        RunSetGlobalPropertyStatement(statement, false, true, server, property, value);
      }
      else
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "INSERT OR REPLACE INTO ServerProperties VALUES (${server}, ${property}, ${value})");
        RunSetGlobalPropertyStatement(statement, true, true, server, property, value);
      }
    }
    else
    {
      if (server.empty())
      {
        {
          DatabaseManager::CachedStatement statement(
            STATEMENT_FROM_HERE, manager,
            "DELETE FROM GlobalProperties WHERE property=${property}");
          RunSetGlobalPropertyStatement(statement, false, false, server, property, value);
        }

        {
          DatabaseManager::CachedStatement statement(
            STATEMENT_FROM_HERE, manager,
            "INSERT INTO GlobalProperties VALUES (${property}, ${value})");
          RunSetGlobalPropertyStatement(statement, false, true, server, property, value);
        }
      }
      else
      {
        {
          DatabaseManager::CachedStatement statement(
            STATEMENT_FROM_HERE, manager,
            "DELETE FROM ServerProperties WHERE server=${server} AND property=${property}");
          RunSetGlobalPropertyStatement(statement, true, false, server, property, value);
        }

        {
          DatabaseManager::CachedStatement statement(
            STATEMENT_FROM_HERE, manager,
            "INSERT INTO ServerProperties VALUES (${server}, ${property}, ${value})");
          RunSetGlobalPropertyStatement(statement, true, true, server, property, value);
        }
      }
    }
  }


  void IndexBackend::SetMainDicomTag(DatabaseManager& manager,
                                     int64_t id,
                                     uint16_t group,
                                     uint16_t element,
                                     const char* value)
  {
    const std::string text = Text(value);

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "INSERT INTO MainDicomTags VALUES(${id}, ${group}, ${element}, ${value})");

    ExecuteSetTag(statement, id, group, element, text);
  }


  void IndexBackend::SetIdentifierTag(DatabaseManager& manager,
                                      int64_t id,
                                      uint16_t group,
                                      uint16_t element,
                                      const char* value)
  {
    const std::string text = Text(value);

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "INSERT INTO DicomIdentifiers VALUES(${id}, ${group}, ${element}, ${value})");

    ExecuteSetTag(statement, id, group, element, text);
  }


  void IndexBackend::SetMetadata(DatabaseManager& manager,
                                 int64_t id,
                                 int32_t metadataType,
                                 const char* utf8,
                                 int64_t revision)
  {
    const std::string value = Text(utf8);

    if (GetDialect(manager) == Dialect_SQLite)
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "INSERT OR REPLACE INTO Metadata VALUES (${id}, ${type}, ${value}, ${revision})");

      Dictionary args;

      statement.SetParameterType("revision", ValueType_Integer64);
      args.SetIntegerValue("revision", revision);

      ExecuteSetMetadata(statement, args, id, metadataType, value);
    }
    else
    {
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "DELETE FROM Metadata WHERE id=${id} AND type=${type}");

        statement.SetParameterType("id", ValueType_Integer64);
        statement.SetParameterType("type", ValueType_Integer64);

        Dictionary args;
        args.SetIntegerValue("id", id);
        args.SetIntegerValue("type", metadataType);

        statement.Execute(args);
      }

      if (HasRevisionsSupport())
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "INSERT INTO Metadata VALUES (${id}, ${type}, ${value}, ${revision})");

        Dictionary args;

        statement.SetParameterType("revision", ValueType_Integer64);
        args.SetIntegerValue("revision", revision);

        ExecuteSetMetadata(statement, args, id, metadataType, value);
      }
      else
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "INSERT INTO Metadata VALUES (${id}, ${type}, ${value})");

        Dictionary args;
        ExecuteSetMetadata(statement, args, id, metadataType, value);
      }
    }
  }


  void IndexBackend::SetProtectedPatient(DatabaseManager& manager,
                                         int64_t id,
                                         bool isProtected)
  {
    if (isProtected)
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM PatientRecyclingOrder WHERE patientId=${id}");

      statement.SetParameterType("id", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", id);

      statement.Execute(args);
    }
    else if (IsProtectedPatient(manager, id))
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "INSERT INTO PatientRecyclingOrder VALUES(${AUTOINCREMENT} ${id})");

      statement.SetParameterType("id", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", id);

      statement.Execute(args);
    }
    else
    {
      // Already unprotected: the patient keeps its place in the order.
    }
  }


  uint32_t IndexBackend::GetDatabaseVersion(DatabaseManager& manager)
  {
    // Not committed: the destructor rolls the read-only transaction back.
    DatabaseManager::Transaction transaction(manager, TransactionType_ReadOnly);

    std::string version;

    if (LookupGlobalProperty(version, manager, "", GlobalProperty_DatabaseVersion))
    {
      try
      {
        return boost::lexical_cast<uint32_t>(version);
      }
      catch (boost::bad_lexical_cast&)
      {
      }
    }

    LOG(ERROR) << "The database is corrupted. Drop it manually for Velmora to recreate it";
    throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
  }


  void IndexBackend::UpgradeDatabase(DatabaseManager& /*manager*/,
                                     uint32_t /*targetVersion*/,
                                     _VelmoraPluginStorageArea_t* /*storageArea*/)
  {
    LOG(ERROR) << "Upgrading database is not implemented by this plugin";
    throw VelmoraException(Velmora::ErrorCode_NotImplemented);
  }


  void IndexBackend::ClearMainDicomTags(DatabaseManager& manager,
                                        int64_t id)
  {
    Dictionary args;
    args.SetIntegerValue("id", id);

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM MainDicomTags WHERE id=${id}");

      statement.SetParameterType("id", ValueType_Integer64);
      statement.Execute(args);
    }

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM DicomIdentifiers WHERE id=${id}");

      statement.SetParameterType("id", ValueType_Integer64);
      statement.Execute(args);
    }
  }


  void IndexBackend::CreateInstance(VelmoraPluginCreateInstanceResult& /*result*/,
                                    DatabaseManager& /*manager*/,
                                    const char* /*hashPatient*/,
                                    const char* /*hashStudy*/,
                                    const char* /*hashSeries*/,
                                    const char* /*hashInstance*/)
  {
    throw VelmoraException(Velmora::ErrorCode_InternalError);
  }


  void IndexBackend::SetResourcesContent(DatabaseManager& manager,
                                         uint32_t countIdentifierTags,
                                         const VelmoraPluginResourcesContentTags* identifierTags,
                                         uint32_t countMainDicomTags,
                                         const VelmoraPluginResourcesContentTags* mainDicomTags,
                                         uint32_t countMetadata,
                                         const VelmoraPluginResourcesContentMetadata* metadata)
  {
    // Checked before any statement, so that a null value writes nothing.
    CheckContentRecords(countIdentifierTags, identifierTags);
    CheckContentRecords(countMainDicomTags, mainDicomTags);
    CheckContentRecords(countMetadata, metadata);

    if (countIdentifierTags == 0 && countMainDicomTags == 0 && countMetadata == 0)
    {
      return;
    }

    // Each row binds one value, and above the dialect's limit some drivers
    // crash inside SQLBindParameter: longer writes take several statements.
    // SQL Server also refuses more than 1000 rows in one VALUES list.
    const Dialect dialect = GetDialect(manager);
    size_t rowsPerStatement = std::max<size_t>(1, GetMaximumParameterCount(dialect));
    if (dialect == Dialect_MSSQL)
    {
      rowsPerStatement = std::min<size_t>(rowsPerStatement, 1000);
    }

    ExecuteSetResourcesContentTags(manager, "DicomIdentifiers", "i",
                                   countIdentifierTags, identifierTags, rowsPerStatement);

    ExecuteSetResourcesContentTags(manager, "MainDicomTags", "t",
                                   countMainDicomTags, mainDicomTags, rowsPerStatement);

    ExecuteSetResourcesContentMetadata(manager, HasRevisionsSupport(), countMetadata, metadata,
                                       rowsPerStatement);
  }


  void IndexBackend::GetChildrenMetadata(std::list<std::string>& target,
                                         DatabaseManager& manager,
                                         int64_t id,
                                         int32_t metadataType)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT value FROM Metadata WHERE type=${metadata} AND "
      "id IN (SELECT internalId FROM Resources WHERE parentId=${id})");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);
    statement.SetParameterType("metadata", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);
    args.SetIntegerValue("metadata", metadataType);

    ReadListOfStrings(target, statement, args);
  }


  void IndexBackend::TagMostRecentPatient(DatabaseManager& manager,
                                          int64_t patient)
  {
    int64_t seq;

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "SELECT * FROM PatientRecyclingOrder WHERE seq >= "
        "(SELECT seq FROM PatientRecyclingOrder WHERE patientId=${id}) ORDER BY seq " +
        FormatRowLimit(GetDialect(manager), "2"));

      statement.SetReadOnly(true);
      statement.SetParameterType("id", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", patient);

      statement.Execute(args);

      if (statement.IsDone())
      {
        return;  // Protected or unknown patient
      }

      seq = statement.ReadInteger64(0);
      statement.Next();

      if (statement.IsDone())
      {
        return;  // Already the most recent patient
      }
    }

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "DELETE FROM PatientRecyclingOrder WHERE seq=${seq}");

      statement.SetParameterType("seq", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("seq", seq);

      statement.Execute(args);
    }

    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager,
        "INSERT INTO PatientRecyclingOrder VALUES(${AUTOINCREMENT} ${id})");

      statement.SetParameterType("id", ValueType_Integer64);

      Dictionary args;
      args.SetIntegerValue("id", patient);

      statement.Execute(args);
    }
  }


  bool IndexBackend::LookupResourceAndParent(int64_t& id,
                                             VelmoraPluginResourceType& level,
                                             std::string& parentPublicId,
                                             DatabaseManager& manager,
                                             const char* publicId)
  {
    Dictionary args;
    args.SetUtf8Value("id", Text(publicId));

    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT resource.internalId, resource.resourceType, parent.publicId "
      "FROM Resources AS resource LEFT JOIN Resources parent "
      "ON parent.internalId=resource.parentId WHERE resource.publicId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Utf8String);

    statement.Execute(args);

    if (statement.IsDone())
    {
      return false;
    }

    if (statement.GetResultFieldsCount() != 3)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    statement.SetResultFieldType(0, ValueType_Integer64);
    statement.SetResultFieldType(1, ValueType_Integer64);
    statement.SetResultFieldType(2, ValueType_Utf8String);

    id = statement.ReadInteger64(0);
    level = static_cast<VelmoraPluginResourceType>(statement.ReadInteger32(1));

    const IValue& parent = statement.GetResultField(2);

    switch (parent.GetType())
    {
      case ValueType_Null:
        parentPublicId.clear();
        break;

      case ValueType_Utf8String:
        parentPublicId = dynamic_cast<const Utf8StringValue&>(parent).GetContent();
        break;

      default:
        throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    return true;
  }


  void IndexBackend::GetAllMetadata(std::map<int32_t, std::string>& result,
                                    DatabaseManager& manager,
                                    int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT type, value FROM Metadata WHERE id=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    result.clear();

    if (!statement.IsDone())
    {
      if (statement.GetResultFieldsCount() != 2)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      statement.SetResultFieldType(0, ValueType_Integer64);
      statement.SetResultFieldType(1, ValueType_Utf8String);

      while (!statement.IsDone())
      {
        result[statement.ReadInteger32(0)] = statement.ReadString(1);
        statement.Next();
      }
    }
  }


  uint64_t IndexBackend::GetAllResourcesCount(DatabaseManager& manager)
  {
    Dictionary args;

    switch (GetDialect(manager))
    {
      case Dialect_MySQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COUNT(*) AS UNSIGNED INT) FROM Resources");
        return ReadCount(statement, args);
      }

      case Dialect_PostgreSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COUNT(*) AS BIGINT) FROM Resources");
        return ReadCount(statement, args);
      }

      case Dialect_SQLite:
      case Dialect_MSSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT COUNT(*) FROM Resources");
        return ReadCount(statement, args);
      }

      default:
        throw VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  uint64_t IndexBackend::GetUnprotectedPatientsCount(DatabaseManager& manager)
  {
    Dictionary args;

    switch (GetDialect(manager))
    {
      case Dialect_MySQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COUNT(*) AS UNSIGNED INT) FROM PatientRecyclingOrder");
        return ReadCount(statement, args);
      }

      case Dialect_PostgreSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT CAST(COUNT(*) AS BIGINT) FROM PatientRecyclingOrder");
        return ReadCount(statement, args);
      }

      case Dialect_SQLite:
      case Dialect_MSSQL:
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager,
          "SELECT COUNT(*) FROM PatientRecyclingOrder");
        return ReadCount(statement, args);
      }

      default:
        throw VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  bool IndexBackend::GetParentPublicId(std::string& target,
                                       DatabaseManager& manager,
                                       int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT a.publicId FROM Resources AS a, Resources AS b "
      "WHERE a.internalId = b.parentId AND b.internalId = ${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    statement.Execute(args);

    if (statement.IsDone())
    {
      return false;
    }
    else
    {
      target = statement.ReadString(0);
      return true;
    }
  }


  void IndexBackend::GetChildren(std::list<std::string>& target,
                                 DatabaseManager& manager,
                                 int64_t id)
  {
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, manager,
      "SELECT publicId FROM Resources WHERE parentId=${id}");

    statement.SetReadOnly(true);
    statement.SetParameterType("id", ValueType_Integer64);

    Dictionary args;
    args.SetIntegerValue("id", id);

    ReadListOfStrings(target, statement, args);
  }


  void IndexBackend::SetGlobalIntegerProperty(DatabaseManager& manager,
                                              const char* serverIdentifier,
                                              int32_t property,
                                              int32_t value)
  {
    const std::string text = std::to_string(value);
    SetGlobalProperty(manager, serverIdentifier, property, text.c_str());
  }


  bool IndexBackend::LookupGlobalIntegerProperty(int32_t& target,
                                                 DatabaseManager& manager,
                                                 const char* serverIdentifier,
                                                 int32_t property)
  {
    std::string text;

    if (!LookupGlobalProperty(text, manager, serverIdentifier, property))
    {
      return false;
    }

    // Whole text only: an optional sign, then digits, within 32 bits.
    size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    bool valid = (text.size() > start);

    for (size_t i = start; valid && i < text.size(); i++)
    {
      valid = (text[i] >= '0' && text[i] <= '9');
    }

    if (valid)
    {
      try
      {
        target = boost::lexical_cast<int32_t>(text);  // refuses values outside 32 bits
        return true;
      }
      catch (boost::bad_lexical_cast&)
      {
      }
    }

    LOG(ERROR) << "Corrupted PostgreSQL database";
    throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
  }


  void IndexBackend::CreateInstanceGeneric(VelmoraPluginCreateInstanceResult& result,
                                           DatabaseManager& manager,
                                           const char* hashPatient,
                                           const char* hashStudy,
                                           const char* hashSeries,
                                           const char* hashInstance)
  {
    // Checked first: nothing is created when one of them is missing.
    Text(hashPatient);
    Text(hashStudy);
    Text(hashSeries);
    Text(hashInstance);

    {
      VelmoraPluginResourceType level;
      int64_t id;

      if (LookupResource(id, level, manager, hashInstance))
      {
        result.isNewInstance = 0;
        result.instanceId = id;
        return;
      }
    }

    result.instanceId = CreateResource(manager, hashInstance, VelmoraPluginResourceType_Instance);
    result.isNewInstance = 1;

    result.isNewPatient = 0;
    result.isNewStudy = 0;
    result.isNewSeries = 0;
    result.patientId = -1;
    result.studyId = -1;
    result.seriesId = -1;

    {
      VelmoraPluginResourceType dummy;

      if (LookupResource(result.seriesId, dummy, manager, hashSeries))
      {
        if (LookupResource(result.patientId, dummy, manager, hashPatient))
        {
          LookupResource(result.studyId, dummy, manager, hashStudy);
        }
      }
      else if (LookupResource(result.studyId, dummy, manager, hashStudy))
      {
        result.isNewSeries = 1;
        LookupResource(result.patientId, dummy, manager, hashPatient);
      }
      else
      {
        if (!LookupResource(result.patientId, dummy, manager, hashPatient))
        {
          result.isNewPatient = 1;
        }

        result.isNewStudy = 1;
        result.isNewSeries = 1;
      }
    }

    if (result.isNewSeries)
    {
      result.seriesId = CreateResource(manager, hashSeries, VelmoraPluginResourceType_Series);
    }

    if (result.isNewStudy)
    {
      result.studyId = CreateResource(manager, hashStudy, VelmoraPluginResourceType_Study);
    }

    if (result.isNewPatient)
    {
      result.patientId = CreateResource(manager, hashPatient, VelmoraPluginResourceType_Patient);
    }

    AttachChild(manager, result.seriesId, result.instanceId);

    if (result.isNewSeries)
    {
      AttachChild(manager, result.studyId, result.seriesId);
    }

    if (result.isNewStudy)
    {
      AttachChild(manager, result.patientId, result.studyId);
    }

    TagMostRecentPatient(manager, result.patientId);
  }


  DatabaseManager* IndexBackend::CreateSingleDatabaseManager(IDatabaseBackend& backend)
  {
    std::unique_ptr<DatabaseManager> manager(new DatabaseManager(backend.CreateDatabaseFactory()));
    backend.ConfigureDatabase(*manager);
    return manager.release();
  }
}
