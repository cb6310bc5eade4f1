/*
 * Keeps one database connection, opened on first use, and runs SQL statements on it inside an
 * explicit transaction or, when none is open, an implicit one that is committed as a statement is
 * destroyed. A statement joins the current transaction when built, finds its prepared form in a
 * cache or compiles it at execution, then gives access to its result. Failures inside
 * UnderPolicy() are sorted by error code, which decides whether the transaction is kept or rolled
 * back, or the connection closed, before the exception goes on to the caller. Statements refer to
 * the manager and its transaction, so they must go first.
 */
#include "Framework/Common/DatabaseManager.h"

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/Utf8StringValue.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <limits>

namespace VelmoraDatabases
{
  using Velmora::ErrorCode;
  using Velmora::VelmoraException;


  DatabaseManager::DatabaseManager(IDatabaseFactory* factory) :
    transactionFailed_(false),
    dialect_(Dialect_Unknown)
  {
    // Checked before ownership is taken; from here on factory_ is never null, which GetDatabase()
    // relies on.
    if (factory == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }
    factory_.reset(factory);
  }


  DatabaseManager::~DatabaseManager()
  {
    Close();
  }


  IDatabase& DatabaseManager::GetDatabase()
  {
    if (database_.get() == nullptr)
    {
      // Held in a local until it is accepted: a connection of unknown dialect is destroyed here,
      // database_ stays empty, and the next call asks the factory again.
      std::unique_ptr<IDatabase> database(factory_->Open());
      if (database.get() == nullptr ||
          database->GetDialect() == Dialect_Unknown)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      dialect_ = database->GetDialect();
      database_ = std::move(database);
    }

    return *database_;
  }


  Dialect DatabaseManager::GetDialect() const
  {
    // Does not open the connection itself: it throws until GetDatabase() has succeeded once, and
    // again after Close().
    if (database_.get() == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }
    return dialect_;
  }


  void DatabaseManager::Close()
  {
    LOG(TRACE) << "Closing the connection to the database";

    // The transaction and the statements go before the connection they use;
    // an open explicit transaction is rolled back by its destructor.
    transaction_.reset();
    transactionFailed_ = false;
    cachedStatements_.clear();
    database_.reset();

    LOG(TRACE) << "Connection to the database is closed";
  }


  void DatabaseManager::DropTransaction()
  {
    // Taken out of the member first, so the manager already has no current transaction while the
    // rollback runs, whatever its outcome.
    std::unique_ptr<ITransaction> transaction(std::move(transaction_));
    transactionFailed_ = false;

    bool isConnectionLost = false;

    if (transaction.get() != nullptr &&
        !transaction->IsImplicit())
    {
      // Rolled back here rather than in its destructor, so that a failure is
      // seen: a connection whose rollback failed is closed, or a later switch
      // to autocommit would commit the work.
      try
      {
        transaction->Rollback();
      }
      catch (VelmoraException&)
      {
        isConnectionLost = true;
      }
    }

    // Must precede Close(), which can no longer see this transaction: it has to be destroyed while
    // its connection still exists.
    transaction.reset();

    if (isConnectionLost)
    {
      LOG(ERROR) << "Cannot roll back the transaction, closing the connection";
      Close();
    }
  }


  // Brings the manager into a usable state after an error: a serialization failure keeps an
  // explicit transaction but marks it failed, a lost connection is closed and reopened by the next
  // GetDatabase(), and other errors roll the transaction back while the connection stays.
  void DatabaseManager::CloseIfUnavailable(ErrorCode errorCode)
  {
    switch (errorCode)
    {
      case Velmora::ErrorCode_Success:
        break;

      case Velmora::ErrorCode_DatabaseCannotSerialize:
        if (transaction_.get() != nullptr &&
            !transaction_->IsImplicit())
        {
          // Left current so that the host rolls it back and retries; the
          // database may have undone only the failed statement, so the rest
          // must never be committed.
          transactionFailed_ = true;
        }
        else
        {
          // Nobody will roll back an implicit transaction by hand, so it is dropped at once and
          // the next statement gets a new one.
          DropTransaction();
        }
        break;

      case Velmora::ErrorCode_DatabaseUnavailable:
        LOG(ERROR) << "The database is not available, closing the connection";
        Close();
        break;

      default:
        DropTransaction();
        break;
    }
  }


  // Returns exactly the type of the action, references included. Calls may nest, in which case the
  // policy is applied again at each level, so CloseIfUnavailable() has to cope with a transaction
  // or connection that is already gone.
  template <typename Action>
  auto DatabaseManager::UnderPolicy(const Action& action) -> decltype(action())
  {
    try
    {
      return action();
    }
    catch (VelmoraException& e)
    {
      CloseIfUnavailable(e.GetErrorCode());
      // Rethrows the error of the action itself, even if the policy caught another one from a
      // failing rollback in the meantime.
      throw;
    }
  }


  void DatabaseManager::OpenTransaction(TransactionType type)
  {
    // Opens the connection if needed. If that or CreateTransaction() throws, transaction_ keeps
    // its former value.
    transaction_.reset(GetDatabase().CreateTransaction(type));
    transactionFailed_ = false;

    if (transaction_.get() == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }
  }


  ITransaction& DatabaseManager::GetTransaction()
  {
    if (transaction_.get() == nullptr)
    {
      LOG(TRACE) << "Automatically creating an implicit database transaction";
      // A failure to open is rethrown, so the dereference below is reached only with a
      // transaction.
      UnderPolicy([this] { OpenTransaction(TransactionType_Implicit); });
    }

    return *transaction_;
  }


  void DatabaseManager::ReleaseImplicitTransaction()
  {
    // Does nothing within an explicit transaction, whose work is committed or rolled back by its
    // owner.
    if (transaction_.get() != nullptr &&
        transaction_->IsImplicit())
    {
      LOG(TRACE) << "Committing an implicit database transaction";

      try
      {
        transaction_->Commit();
        transaction_.reset();
      }
      catch (VelmoraException& e)
      {
        // Destructors must not throw: the transaction stays current.
        LOG(ERROR) << "Error while committing an implicit database transaction: " << e.What();
      }
    }
  }


  std::shared_ptr<IPrecompiledStatement> DatabaseManager::LookupCachedStatement(const StatementLocation& location) const
  {
    CachedStatements::const_iterator found = cachedStatements_.find(location);
    if (found == cachedStatements_.end())
    {
      // An empty pointer tells the CachedStatement constructor to keep its SQL for compilation.
      return std::shared_ptr<IPrecompiledStatement>();
    }
    else
    {
      return found->second;
    }
  }


  std::shared_ptr<IPrecompiledStatement> DatabaseManager::CacheStatement(const StatementLocation& location,
                                                                         const Query& query)
  {
    LOG(TRACE) << "Caching statement from " << location.file << ":" << location.line;

    std::shared_ptr<IPrecompiledStatement> statement(GetDatabase().Compile(query));
    // Checked before the entry is stored, so the cache never holds an empty pointer that a lookup
    // would take for a missing statement.
    if (statement.get() == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    // Only when two statements of one site were built before either ran does
    // an entry get displaced; the statement still using it keeps it alive.
    cachedStatements_[location] = statement;
    return statement;
  }


  void DatabaseManager::StartTransaction(TransactionType transaction)
  {
    UnderPolicy([this, transaction]
    {
      // An implicit transaction counts too, so no statement may be alive outside a transaction
      // when one is started. As the exception is thrown under the policy, the transaction already
      // open is dropped as well.
      if (transaction_.get() != nullptr)
      {
        LOG(ERROR) << "Cannot start another transaction while there is an uncommitted transaction";
        throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
      }

      OpenTransaction(transaction);
    });
  }


  bool DatabaseManager::IsExplicitTransactionOpen() const
  {
    return (transaction_.get() != nullptr &&
            !transaction_->IsImplicit());
  }


  void DatabaseManager::CommitTransaction()
  {
    // Tested outside the policy: there is no transaction to drop, and the connection is left as it
    // is.
    if (transaction_.get() == nullptr)
    {
      LOG(ERROR) << "Cannot commit a non-existing transaction";
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    UnderPolicy([this]
    {
      // After a statement failed to serialize, the commit reports the same code without reaching
      // the database. The policy then keeps the transaction, so each further commit fails likewise
      // until RollbackTransaction() clears the flag.
      if (transactionFailed_)
      {
        throw VelmoraException(Velmora::ErrorCode_DatabaseCannotSerialize);
      }

      // If this throws, the reset is skipped and the policy decides what becomes of the
      // transaction.
      transaction_->Commit();
      transaction_.reset();
    });
  }


  void DatabaseManager::RollbackTransaction()
  {
    if (transaction_.get() == nullptr)
    {
      LOG(INFO) << "Cannot rollback a non-existing transaction";
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // Does not use UnderPolicy(): for most codes that would try a second rollback, whereas a
    // failed explicit rollback has to close the connection.
    try
    {
      transaction_->Rollback();
      transaction_.reset();
      transactionFailed_ = false;
    }
    catch (VelmoraException& e)
    {
      // Still set here, because the reset comes after the Rollback() that threw.
      if (transaction_->IsImplicit())
      {
        CloseIfUnavailable(e.GetErrorCode());
      }
      else
      {
        // The work may still be open on the server: only closing the
        // session discards it for sure.
        LOG(ERROR) << "Cannot roll back the transaction, closing the connection";
        Close();
      }
      throw;
    }
  }


  // Binds the statement to the transaction current at this moment, creating an implicit one if
  // there is none. A statement meant for an explicit transaction must therefore be built after it
  // has started.
  DatabaseManager::StatementBase::StatementBase(DatabaseManager& manager) :
    manager_(manager),
    transaction_(manager.GetTransaction())
  {
  }


  DatabaseManager::StatementBase::~StatementBase()
  {
    // Runs after the destructors of the derived classes, which have already cleared the result, so
    // no cursor is open on it when the implicit transaction is committed.
    manager_.ReleaseImplicitTransaction();
    result_.reset();
    query_.reset();
  }


  IResult& DatabaseManager::StatementBase::GetResult() const
  {
    if (result_.get() == nullptr)
    {
      LOG(ERROR) << "Accessing the results of a statement without having executed it";
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    return *result_;
  }


  void DatabaseManager::StatementBase::SetQuery(const std::string& sql)
  {
    // One text per statement object: replacing it would lose the parameter types already declared
    // on the query.
    if (query_.has_value())
    {
      LOG(ERROR) << "Cannot set twice a query";
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    query_.emplace(sql);
  }


  void DatabaseManager::StatementBase::ClearResult()
  {
    result_.reset();
  }


  void DatabaseManager::StatementBase::SetResult(IResult* result)
  {
    if (result == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }
    result_.reset(result);
  }


  void DatabaseManager::StatementBase::SetReadOnly(bool readOnly)
  {
    // A statement found in the cache has no query: its settings were fixed when it was compiled,
    // and these calls are ignored. The same holds for the parameter types below.
    if (query_.has_value())
    {
      query_->SetReadOnly(readOnly);
    }
  }


  void DatabaseManager::StatementBase::SetParameterType(const std::string& parameter,
                                                        ValueType type)
  {
    if (query_.has_value())
    {
      query_->SetType(parameter, type);
    }
  }


  void DatabaseManager::StatementBase::SetParameterType(const char* parameter,
                                                        ValueType type)
  {
    // Tested before the query, so a null name is refused even when the statement comes from the
    // cache.
    if (parameter == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    if (query_.has_value())
    {
      query_->SetType(parameter, type);
    }
  }


  bool DatabaseManager::StatementBase::IsDone() const
  {
    // Fetched outside the policy: reading before Execute() is a mistake of the caller and throws
    // without ending the transaction. The accessors below do the same.
    IResult& result = GetResult();
    return manager_.UnderPolicy([&result] { return result.IsDone(); });
  }


  void DatabaseManager::StatementBase::Next()
  {
    IResult& result = GetResult();
    manager_.UnderPolicy([&result] { result.Next(); });
  }


  size_t DatabaseManager::StatementBase::GetResultFieldsCount() const
  {
    IResult& result = GetResult();
    return manager_.UnderPolicy([&result] { return result.GetFieldsCount(); });
  }


  void DatabaseManager::StatementBase::SetResultFieldType(size_t field, ValueType type)
  {
    IResult& result = GetResult();
    manager_.UnderPolicy([&result, field, type]
    {
      // An empty result has no row whose field could be converted, so the expected type is not
      // set.
      if (!result.IsDone())
      {
        result.SetExpectedType(field, type);
      }
    });
  }


  const IValue& DatabaseManager::StatementBase::GetResultField(size_t index) const
  {
    IResult& result = GetResult();
    // The explicit return type is needed: a lambda would otherwise drop the reference and try to
    // return the IValue itself by value.
    return manager_.UnderPolicy([&result, index]() -> const IValue& { return result.GetField(index); });
  }


  int64_t DatabaseManager::StatementBase::ReadInteger64(size_t field) const
  {
    if (IsDone())
    {
      throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
    }

    // A value of a type is of the class of that type: static casts suffice.
    const IValue& value = GetResultField(field);
    // No conversion is attempted: a null or a text throws. A column that may arrive as another
    // type needs SetResultFieldType() first.
    if (value.GetType() != ValueType_Integer64)
    {
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    return static_cast<const Integer64Value&>(value).GetValue();
  }


  int32_t DatabaseManager::StatementBase::ReadInteger32(size_t field) const
  {
    if (IsDone())
    {
      throw VelmoraException(Velmora::ErrorCode_DatabaseEngine);
    }

    const int64_t value = ReadInteger64(field);
    // Both bounds are included: 2147483647 is returned, 2147483648 throws instead of wrapping to a
    // negative number.
    if (value < static_cast<int64_t>(std::numeric_limits<int32_t>::min()) ||
        value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()))
    {
      LOG(ERROR) << "Integer overflow";
      throw VelmoraException(Velmora::ErrorCode_InternalError);
    }

    return static_cast<int32_t>(value);
  }


  std::string DatabaseManager::StatementBase::ReadString(size_t field) const
  {
    const IValue& value = GetResultField(field);

    // Text and raw bytes are both copied out unchanged; other types, null among them, throw, so a
    // nullable column has to be tested through GetResultField() first.
    switch (value.GetType())
    {
      case ValueType_Utf8String:
        return static_cast<const Utf8StringValue&>(value).GetContent();

      case ValueType_BinaryString:
        return static_cast<const BinaryStringValue&>(value).GetContent();

      default:
        throw VelmoraException(Velmora::ErrorCode_InternalError);
    }
  }


  DatabaseManager::CachedStatement::CachedStatement(const StatementLocation& location,
                                                    DatabaseManager& manager,
                                                    const std::string& sql) :
    StatementBase(manager),
    location_(location),
    statement_(manager.LookupCachedStatement(location))
  {
    // Only the location is looked up, not the text: when an entry exists, "sql" is ignored. The
    // SQL at one location must therefore be constant; a text that varies belongs in a
    // StandaloneStatement.
    if (statement_.get() == nullptr)
    {
      SetQuery(sql);
    }
    else
    {
      LOG(TRACE) << "Reusing cached statement from " << location_.file << ":" << location_.line;
    }
  }


  DatabaseManager::CachedStatement::CachedStatement(const StatementLocation& location,
                                                    DatabaseManager& manager,
                                                    const char* sql) :
    StatementBase(manager),
    location_(location),
    statement_(manager.LookupCachedStatement(location))
  {
    if (statement_.get() == nullptr)
    {
      if (sql == nullptr)
      {
        // The base class is complete by now, so its destructor runs and releases the implicit
        // transaction it may have created.
        throw VelmoraException(Velmora::ErrorCode_NullPointer);
      }
      SetQuery(sql);
    }
    else
    {
      LOG(TRACE) << "Reusing cached statement from " << location_.file << ":" << location_.line;
    }
  }


  DatabaseManager::CachedStatement::~CachedStatement()
  {
    // The result shares the prepared statement's cursor.
    ClearResult();
  }


  void DatabaseManager::CachedStatement::Execute()
  {
    Dictionary parameters;
    Execute(parameters);
  }


  void DatabaseManager::CachedStatement::Execute(const Dictionary& parameters)
  {
    // Compilation and execution share one policy, so a failure in either is handled the same way.
    GetManager().UnderPolicy([this, &parameters]
    {
      if (HasQuery())
      {
        CompileQuery([this](const Query& query) { statement_ = GetManager().CacheStatement(location_, query); });
      }

      if (statement_.get() == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      // Must come before the execution: SetResult() alone would destroy the old result only once
      // the new one exists, while both use the cursor of the same prepared statement.
      ClearResult();
      SetResult(GetTransaction().Execute(*statement_, parameters));
    });
  }


  DatabaseManager::StandaloneStatement::StandaloneStatement(DatabaseManager& manager,
                                                            const std::string& sql) :
    StatementBase(manager)
  {
    SetQuery(sql);
  }


  DatabaseManager::StandaloneStatement::~StandaloneStatement()
  {
    // The result shares the prepared statement's cursor.
    ClearResult();
    // Released before the base destructor commits the implicit transaction; unlike a cached
    // statement, nothing else keeps it for later.
    statement_.reset();
  }


  void DatabaseManager::StandaloneStatement::Execute()
  {
    Dictionary parameters;
    Execute(parameters);
  }


  void DatabaseManager::StandaloneStatement::Execute(const Dictionary& parameters)
  {
    GetManager().UnderPolicy([this, &parameters]
    {
      // A second execution runs the statement prepared by the first.
      ClearResult();

      if (HasQuery())
      {
        CompileQuery([this](const Query& query)
        {
          statement_.reset();
          // Owned by this object and never put in the cache, so texts built at run time do not
          // pile up there.
          statement_.reset(GetManager().GetDatabase().CompileForSingleUse(query));
        });
      }

      if (statement_.get() == nullptr)
      {
        throw VelmoraException(Velmora::ErrorCode_InternalError);
      }

      SetResult(GetTransaction().Execute(*statement_, parameters));
    });
  }


  DatabaseManager::Transaction::Transaction(DatabaseManager& manager,
                                            TransactionType type) :
    manager_(manager),
    database_(manager.GetDatabase()),
    active_(true)
  {
    // Throws if a transaction is already open. The destructor does not run for an object whose
    // constructor threw, so it cannot roll back a transaction that it did not start.
    manager_.StartTransaction(type);
  }


  DatabaseManager::Transaction::~Transaction()
  {
    // A statement's failure may have ended the transaction already (the
    // error policy rolled it back): there is nothing left to roll back.
    if (active_ &&
        manager_.IsExplicitTransactionOpen())
    {
      try
      {
        manager_.RollbackTransaction();
      }
      catch (VelmoraException& e)
      {
        LOG(ERROR) << "Uncatched error during some transaction rollback: " << e.What();
      }
    }
  }


  void DatabaseManager::Transaction::Commit()
  {
    if (!active_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // active_ is cleared only on success. After a serialization failure the transaction is still
    // open and the destructor rolls it back; after other errors the policy has already ended it
    // and the destructor finds nothing to do.
    manager_.CommitTransaction();
    active_ = false;
  }


  void DatabaseManager::Transaction::Rollback()
  {
    if (!active_)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    // If this throws on an explicit transaction, the connection has been closed, so the destructor
    // does not try again.
    manager_.RollbackTransaction();
    active_ = false;
  }
}
