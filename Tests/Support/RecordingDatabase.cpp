/*
 * Wraps a connection factory in layers that mirror it: the factory wraps each connection it opens,
 * and the connection wraps each statement and transaction it makes. A statement is compiled twice
 * over, as a RecordedStatement around the inner connection's own. At execution the transaction
 * describes the outer one to the recorder and passes the inner one on. All layers share one
 * recorder, and each owns the object it wraps.
 */
#include "Tests/Support/RecordingDatabase.h"

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    class RecordingTransaction : public ITransaction
    {
    public:
      RecordingTransaction(ITransaction* inner, std::shared_ptr<IExecutionRecorder> recorder) :
        inner_(inner),
        recorder_(recorder)
      {
      }

      virtual bool IsImplicit() const override
      {
        return inner_->IsImplicit();
      }

      virtual void Rollback() override
      {
        inner_->Rollback();
      }

      virtual void Commit() override
      {
        inner_->Commit();
      }

      virtual IResult* Execute(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        // Record() runs before the inner call, so an execution that then fails in the database has
        // been recorded too.
        return inner_->Execute(Record(statement, parameters), parameters);
      }

      virtual void ExecuteWithoutResult(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        inner_->ExecuteWithoutResult(Record(statement, parameters), parameters);
      }

      virtual bool DoesTableExist(const std::string& name) override
      {
        return inner_->DoesTableExist(name);
      }

      virtual bool DoesTriggerExist(const std::string& name) override
      {
        return inner_->DoesTriggerExist(name);
      }

      virtual void ExecuteMultiLines(const std::string& sql) override
      {
        // Recorded first, like the statements, so that a failing script still shows up in the
        // record.
        recorder_->RecordScript(sql);
        inner_->ExecuteMultiLines(sql);
      }

    private:
      // The inner connection's own statement.
      IPrecompiledStatement& Record(IPrecompiledStatement& statement, const Dictionary& parameters)
      {
        // The statement must come from Compile() or CompileForSingleUse() of a RecordingDatabase:
        // the reference cast throws std::bad_cast for any other type.
        const RecordedStatement& recorded = dynamic_cast<const RecordedStatement&>(statement);
        recorder_->RecordStatement(recorded.Describe(parameters));
        // The inner transaction must get the statement its own connection compiled, not the
        // wrapper around it.
        return recorded.GetInner();
      }

      std::unique_ptr<ITransaction> inner_;
      std::shared_ptr<IExecutionRecorder> recorder_;
    };


    class RecordingDatabase : public IDatabase
    {
    public:
      RecordingDatabase(IDatabase* inner, std::shared_ptr<IExecutionRecorder> recorder) :
        inner_(inner),
        recorder_(recorder)
      {
      }

      virtual Dialect GetDialect() const override
      {
        return inner_->GetDialect();
      }

      virtual IPrecompiledStatement* Compile(const Query& query) override
      {
        return new RecordedStatement(query, inner_->GetDialect(), inner_->Compile(query));
      }

      virtual IPrecompiledStatement* CompileForSingleUse(const Query& query) override
      {
        // Forwarded separately from Compile(), so that the inner connection still learns that the
        // statement is for a single use.
        return new RecordedStatement(query, inner_->GetDialect(), inner_->CompileForSingleUse(query));
      }

      virtual ITransaction* CreateTransaction(TransactionType type) override
      {
        // Commits and rollbacks go through this wrapper unrecorded; only statements and scripts
        // reach the recorder.
        return new RecordingTransaction(inner_->CreateTransaction(type), recorder_);
      }

    private:
      std::unique_ptr<IDatabase> inner_;
      std::shared_ptr<IExecutionRecorder> recorder_;
    };


    class RecordingFactory : public IDatabaseFactory
    {
    public:
      RecordingFactory(IDatabaseFactory* inner, std::shared_ptr<IExecutionRecorder> recorder) :
        inner_(inner),
        recorder_(recorder)
      {
      }

      virtual IDatabase* Open() override
      {
        // When the inner Open() throws, the exception goes to the caller and no wrapper is made.
        return new RecordingDatabase(inner_->Open(), recorder_);
      }

    private:
      std::unique_ptr<IDatabaseFactory> inner_;
      std::shared_ptr<IExecutionRecorder> recorder_;
    };
  }


  IDatabaseFactory* CreateRecordingFactory(IDatabaseFactory* inner,
                                           std::shared_ptr<IExecutionRecorder> recorder)
  {
    return new RecordingFactory(inner, recorder);
  }
}
