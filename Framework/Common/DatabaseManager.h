#pragma once

#include "Framework/Common/IDatabaseFactory.h"
#include "Framework/Common/StatementLocation.h"

#include "VelmoraFramework/Sources/Enumerations.h"

#include <map>
#include <memory>
#include <optional>

namespace VelmoraDatabases
{
  // One lazily opened connection with its factory, its current transaction and
  // its cache of prepared statements. Not thread-safe: one thread at a time.
  //
  // Error policy: any VelmoraException raised while it creates, starts, commits
  // or rolls back a transaction, executes a statement or reads a result drops
  // the current transaction (rolling back an explicit one), except error 42 on
  // an explicit transaction, which leaves it current but failed: only a
  // rollback ends it. Error 36 also closes the connection; the next use
  // reconnects through the factory.
  class DatabaseManager : public boost::noncopyable
  {
  private:
    typedef std::map<StatementLocation, std::shared_ptr<IPrecompiledStatement>> CachedStatements;

    std::unique_ptr<IDatabaseFactory> factory_;
    std::unique_ptr<IDatabase> database_;
    std::unique_ptr<ITransaction> transaction_;
    bool transactionFailed_;  // received error 42: committing is refused
    CachedStatements cachedStatements_;
    Dialect dialect_;

    ITransaction& GetTransaction();

    // A new transaction of the type becomes current.
    void OpenTransaction(TransactionType type);

    // Runs "action" under the error policy: a VelmoraException it raises
    // passes through CloseIfUnavailable and is raised again.
    template <typename Action>
    auto UnderPolicy(const Action& action) -> decltype(action());

    void ReleaseImplicitTransaction();

    void DropTransaction();

    void CloseIfUnavailable(Velmora::ErrorCode errorCode);

    std::shared_ptr<IPrecompiledStatement> LookupCachedStatement(const StatementLocation& location) const;

    std::shared_ptr<IPrecompiledStatement> CacheStatement(const StatementLocation& location,
                                                          const Query& query);

  public:
    // Takes ownership of the factory (ErrorCode_NullPointer when null); does
    // not connect.
    explicit DatabaseManager(IDatabaseFactory* factory);

    ~DatabaseManager();

    // The open connection, connecting through the factory when none is open.
    IDatabase& GetDatabase();

    // ErrorCode_InternalError while disconnected.
    Dialect GetDialect() const;

    // Drops the transaction (rolling back an explicit one), the cached
    // statements and the connection; the next use reconnects.
    void Close();

    void StartTransaction(TransactionType transaction);

    // Whether a transaction of StartTransaction is current: neither committed
    // nor rolled back, nor dropped by the error policy.
    bool IsExplicitTransactionOpen() const;

    void CommitTransaction();

    void RollbackTransaction();


    class StatementBase : public boost::noncopyable
    {
    private:
      DatabaseManager& manager_;
      ITransaction& transaction_;
      std::optional<Query> query_;   // in place: a statement of single use parses one text each time
      std::unique_ptr<IResult> result_;

      IResult& GetResult() const;

    protected:
      DatabaseManager& GetManager() const
      {
        return manager_;
      }

      ITransaction& GetTransaction() const
      {
        return transaction_;
      }

      // ErrorCode_BadSequenceOfCalls when a query is pending already.
      void SetQuery(const std::string& sql);

      bool HasQuery() const
      {
        return query_.has_value();
      }

      // Gives the pending query to "compile", and drops it afterwards, also
      // when "compile" throws: it was taken, as a statement is not used
      // again after a failure. Only while HasQuery().
      template <typename Compile>
      void CompileQuery(const Compile& compile)
      {
        try
        {
          compile(static_cast<const Query&>(*query_));
        }
        catch (...)
        {
          query_.reset();
          throw;
        }
        query_.reset();
      }

      // Destroys the previous result first: it shares the statement's cursor.
      void ClearResult();

      void SetResult(IResult* result);

    public:
      explicit StatementBase(DatabaseManager& manager);

      virtual ~StatementBase();

      // Both do nothing when no query is pending (a cached statement found in
      // the cache keeps the types declared when it was prepared).
      void SetReadOnly(bool readOnly);

      void SetParameterType(const std::string& parameter, ValueType type);

      // The same for a name of the program's text: no string is made when
      // no query is pending (a site found in the cache), as at nearly every
      // execution. ErrorCode_NullPointer for a null name.
      void SetParameterType(const char* parameter, ValueType type);

      bool IsDone() const;

      void Next();

      size_t GetResultFieldsCount() const;

      void SetResultFieldType(size_t field, ValueType type);

      const IValue& GetResultField(size_t index) const;

      int32_t ReadInteger32(size_t field) const;

      int64_t ReadInteger64(size_t field) const;

      std::string ReadString(size_t field) const;
    };


    // A fixed SQL text, parsed and prepared once per connection and site.
    class CachedStatement : public StatementBase
    {
    private:
      StatementLocation location_;
      std::shared_ptr<IPrecompiledStatement> statement_;

    public:
      CachedStatement(const StatementLocation& location,
                      DatabaseManager& manager,
                      const std::string& sql);

      // The same for a literal text: nothing is copied once the statement
      // is in the cache.
      CachedStatement(const StatementLocation& location,
                      DatabaseManager& manager,
                      const char* sql);

      ~CachedStatement() override;

      void Execute();

      void Execute(const Dictionary& parameters);
    };


    // An SQL text built at run time, prepared for one execution.
    class StandaloneStatement : public StatementBase
    {
    private:
      std::unique_ptr<IPrecompiledStatement> statement_;

    public:
      StandaloneStatement(DatabaseManager& manager,
                          const std::string& sql);

      ~StandaloneStatement() override;

      void Execute();

      void Execute(const Dictionary& parameters);
    };


    // A scoped explicit transaction, rolled back when destroyed while active
    // and still open (a failed statement may have ended it already).
    class Transaction : public boost::noncopyable
    {
    private:
      DatabaseManager& manager_;
      IDatabase& database_;
      bool active_;

    public:
      Transaction(DatabaseManager& manager,
                  TransactionType type);

      ~Transaction();

      IDatabase& GetDatabase()
      {
        return database_;
      }

      void Commit();

      void Rollback();
    };
  };
}
