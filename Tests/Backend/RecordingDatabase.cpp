/*
 * Records the SQL sent to a database, through two parallel chains of factory, database and
 * transaction. The scripted chain needs no server and answers with rows from a callback, while the
 * counting chain logs and then forwards to a real connection. Both compile queries into a
 * LoggedStatement, which keeps the SQL and the parameter names so that the transaction can add the
 * argument values at execution. The log is passed by shared pointer from factory to transaction,
 * so statements from all connections of a factory end up in one list.
 */
#include "Tests/Backend/RecordingDatabase.h"

#include "Framework/Common/GenericFormatter.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // The mutex lets connections used by different threads share one log; entries stand in the order
  // in which the lock was taken.
  void StatementLog::Add(const ExecutedStatement& statement)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    executed_.push_back(statement);
  }

  // Returns a copy made under the lock, so the caller can walk through it while other threads keep
  // adding.
  std::vector<ExecutedStatement> StatementLog::GetExecuted() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return executed_;
  }

  std::vector<std::string> StatementLog::GetTexts() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const ExecutedStatement& statement : executed_)
    {
      texts.push_back(statement.sql);
    }
    return texts;
  }

  // Empties the list for every connection that shares this log, not just for one of them.
  void StatementLog::Clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    executed_.clear();
  }

  namespace
  {
    // A prepared statement that remembers its text and placeholders; it may
    // wrap the prepared statement of a real connection.
    class LoggedStatement : public IPrecompiledStatement
    {
    public:
      std::string sql;
      std::vector<std::string> parameters;
      // Null when a ScriptedDatabase made the statement. CountingDatabase::Compile fills it, and
      // CountingTransaction dereferences it without a check.
      std::unique_ptr<IPrecompiledStatement> inner;

      // Format must come before the loop: it writes the SQL and fills the formatter with the
      // parameter names that the loop copies.
      LoggedStatement(const Query& query, Dialect dialect)
      {
        GenericFormatter formatter(dialect);
        query.Format(sql, formatter);
        for (size_t i = 0; i < formatter.GetParametersCount(); i++)
        {
          parameters.push_back(formatter.GetParameterName(i));
        }
      }

      // Looks up each name in placeholder order. With parameters {"id", "name"} and the values 12
      // and "x", the arguments become {"12", "x"}. Types are not kept, so the integer 5 and the
      // text "5" are logged alike.
      ExecutedStatement Describe(const Dictionary& values) const
      {
        ExecutedStatement executed;
        executed.sql = sql;
        for (const std::string& name : parameters)
        {
          const IValue& value = values.GetValue(name);
          switch (value.GetType())
          {
            case ValueType_Integer64:
              executed.arguments.push_back(std::to_string(dynamic_cast<const Integer64Value&>(value).GetValue()));
              break;
            case ValueType_Utf8String:
              executed.arguments.push_back(dynamic_cast<const Utf8StringValue&>(value).GetContent());
              break;
            default:
              executed.arguments.push_back("NULL");
              break;
          }
        }
        return executed;
      }
    };

    // Turns the cells into values once, in the constructor, and then owns them. Reading starts on
    // the first row, with no call to Next before it.
    class ScriptedResult : public IResult
    {
    public:
      explicit ScriptedResult(const Rows& rows) :
        current_(0),
        fields_(rows.empty() ? 0 : rows[0].size())
      {
        for (const std::vector<Cell>& row : rows)
        {
          std::vector<std::unique_ptr<IValue>> values;
          for (const Cell& cell : row)
          {
            switch (cell.kind)
            {
              case Cell::Kind_Integer:
                values.emplace_back(new Integer64Value(cell.integer));
                break;
              case Cell::Kind_Text:
                values.emplace_back(new Utf8StringValue(cell.text));
                break;
              default:
                values.emplace_back(new NullValue);
                break;
            }
          }
          rows_.push_back(std::move(values));
        }
      }

      // The expected type is ignored: a value keeps the type of the Cell that the test supplied.
      virtual void SetExpectedType(size_t, ValueType) override
      {
      }

      virtual bool IsDone() const override
      {
        return current_ >= rows_.size();
      }

      // Going past the end is harmless, as IsDone stays true and GetField throws.
      virtual void Next() override
      {
        current_++;
      }

      virtual size_t GetFieldsCount() const override
      {
        return fields_;
      }

      virtual const IValue& GetField(size_t index) const override
      {
        if (IsDone() || index >= fields_)
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
        }
        return *rows_[current_][index];
      }

    private:
      std::vector<std::vector<std::unique_ptr<IValue>>> rows_;
      size_t current_;
      size_t fields_;
    };

    // Holds no data that could be undone, so Commit and Rollback do nothing and leave no trace in
    // the log.
    class ScriptedTransaction : public ITransaction
    {
    public:
      ScriptedTransaction(bool implicit, std::shared_ptr<StatementLog> log, Answerer answerer) :
        implicit_(implicit),
        log_(log),
        answerer_(answerer)
      {
      }

      virtual bool IsImplicit() const override
      {
        return implicit_;
      }

      virtual void Rollback() override
      {
      }

      virtual void Commit() override
      {
      }

      // Logs before asking the answerer, so the statement is recorded even if the answerer throws.
      // A statement not compiled into a LoggedStatement makes the cast throw std::bad_cast. An
      // empty answerer gives a result that is done at once; the caller owns the result.
      virtual IResult* Execute(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        const ExecutedStatement executed = dynamic_cast<LoggedStatement&>(statement).Describe(parameters);
        log_->Add(executed);
        return new ScriptedResult(answerer_ ? answerer_(executed) : Rows());
      }

      // Goes through Execute, so the answerer is called here too and its rows are thrown away.
      virtual void ExecuteWithoutResult(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        delete Execute(statement, parameters);
      }

      // Code that probes the schema finds neither tables nor triggers.
      virtual bool DoesTableExist(const std::string&) override
      {
        return false;
      }

      virtual bool DoesTriggerExist(const std::string&) override
      {
        return false;
      }

      // The whole script becomes one entry without arguments, and the answerer is not asked.
      virtual void ExecuteMultiLines(const std::string& sql) override
      {
        log_->Add({sql, {}});
      }

    private:
      bool implicit_;
      std::shared_ptr<StatementLog> log_;
      Answerer answerer_;
    };

    class ScriptedDatabase : public IDatabase
    {
    public:
      ScriptedDatabase(Dialect dialect, std::shared_ptr<StatementLog> log, Answerer answerer) :
        dialect_(dialect),
        log_(log),
        answerer_(answerer)
      {
      }

      virtual Dialect GetDialect() const override
      {
        return dialect_;
      }

      virtual IPrecompiledStatement* Compile(const Query& query) override
      {
        return new LoggedStatement(query, dialect_);
      }

      // The answerer is copied into each transaction. State that it must keep across transactions
      // has to be captured by reference or shared pointer.
      virtual ITransaction* CreateTransaction(TransactionType type) override
      {
        return new ScriptedTransaction(type == TransactionType_Implicit, log_, answerer_);
      }

    private:
      Dialect dialect_;
      std::shared_ptr<StatementLog> log_;
      Answerer answerer_;
    };

    class ScriptedFactory : public IDatabaseFactory
    {
    public:
      ScriptedFactory(Dialect dialect, std::shared_ptr<StatementLog> log, Answerer answerer) :
        dialect_(dialect),
        log_(log),
        answerer_(answerer)
      {
      }

      virtual IDatabase* Open() override
      {
        return new ScriptedDatabase(dialect_, log_, answerer_);
      }

    private:
      Dialect dialect_;
      std::shared_ptr<StatementLog> log_;
      Answerer answerer_;
    };


    // Owns the real transaction and logs ahead of each execution, so a statement that the real
    // database rejects is in the log as well.
    class CountingTransaction : public ITransaction
    {
    public:
      CountingTransaction(ITransaction* inner, std::shared_ptr<StatementLog> log) :
        inner_(inner),
        log_(log)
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
        LoggedStatement& logged = dynamic_cast<LoggedStatement&>(statement);
        log_->Add(logged.Describe(parameters));
        // The real transaction must get the statement compiled by its own connection, not the
        // logging wrapper around it.
        return inner_->Execute(*logged.inner, parameters);
      }

      // Forwards to the matching inner call instead of using Execute, which keeps the real code
      // path and logs the statement once.
      virtual void ExecuteWithoutResult(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        LoggedStatement& logged = dynamic_cast<LoggedStatement&>(statement);
        log_->Add(logged.Describe(parameters));
        inner_->ExecuteWithoutResult(*logged.inner, parameters);
      }

      // Forwarded without an entry, so schema checks do not change the number of logged
      // statements.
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
        log_->Add({sql, {}});
        inner_->ExecuteMultiLines(sql);
      }

    private:
      std::unique_ptr<ITransaction> inner_;
      std::shared_ptr<StatementLog> log_;
    };

    class CountingDatabase : public IDatabase
    {
    public:
      CountingDatabase(IDatabase* inner, std::shared_ptr<StatementLog> log) :
        inner_(inner),
        log_(log)
      {
      }

      virtual Dialect GetDialect() const override
      {
        return inner_->GetDialect();
      }

      // Formats the query twice: once for the log in the dialect of the real connection, once by
      // that connection itself. The unique_ptr frees the wrapper if the inner Compile throws.
      virtual IPrecompiledStatement* Compile(const Query& query) override
      {
        std::unique_ptr<LoggedStatement> statement(new LoggedStatement(query, inner_->GetDialect()));
        statement->inner.reset(inner_->Compile(query));
        return statement.release();
      }

      virtual ITransaction* CreateTransaction(TransactionType type) override
      {
        return new CountingTransaction(inner_->CreateTransaction(type), log_);
      }

    private:
      std::unique_ptr<IDatabase> inner_;
      std::shared_ptr<StatementLog> log_;
    };

    class CountingFactory : public IDatabaseFactory
    {
    public:
      CountingFactory(IDatabaseFactory* inner, std::shared_ptr<StatementLog> log) :
        inner_(inner),
        log_(log)
      {
      }

      virtual IDatabase* Open() override
      {
        return new CountingDatabase(inner_->Open(), log_);
      }

    private:
      std::unique_ptr<IDatabaseFactory> inner_;
      std::shared_ptr<StatementLog> log_;
    };
  }


  // The caller owns the factory; an empty answerer is allowed and means no rows.
  IDatabaseFactory* CreateScriptedFactory(Dialect dialect,
                                          std::shared_ptr<StatementLog> log,
                                          Answerer answerer)
  {
    return new ScriptedFactory(dialect, log, answerer);
  }


  // Takes ownership of inner, so the caller must not delete it or keep it in another owner.
  IDatabaseFactory* CreateCountingFactory(IDatabaseFactory* inner,
                                          std::shared_ptr<StatementLog> log)
  {
    return new CountingFactory(inner, log);
  }
}
