/*
 * Plays a database from a DatabaseScript. The factory, its connections and their transactions all
 * hold a reference to the same script, read their orders from it and count in it what they did.
 * Both kinds of transaction send their executions through ExecuteScripted(), which records, checks
 * the values, raises a requested failure and then builds a result from the answerer's rows.
 * Statements are RecordedStatement objects that wrap nothing.
 */
#include "Tests/Support/ScriptedDatabase.h"

#include "Framework/Common/ImplicitTransaction.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    // Throws the code, once, unless it is 0.
    void RaiseOnce(int& code)
    {
      if (code != 0)
      {
        // Reset before the throw, so that the failure hits one call only: with failCommit at 7,
        // the first commit throws code 7 and the second succeeds.
        const int raised = code;
        code = 0;
        throw Velmora::VelmoraException(static_cast<Velmora::ErrorCode>(raised));
      }
    }


    // The caller owns the new value.
    IValue* CreateValue(const Cell& cell)
    {
      switch (cell.kind)
      {
        case Cell::Kind_Integer:
          return new Integer64Value(cell.integer);
        case Cell::Kind_Text:
          return new Utf8StringValue(cell.text);
        default:
          return new NullValue;
      }
    }


    class ScriptedResult : public IResult
    {
    public:
      // The column count is that of the first row, and 0 when there are no rows. The cells are
      // converted here, so the result does not depend on `rows` afterwards.
      explicit ScriptedResult(const Rows& rows) :
        current_(0),
        fields_(rows.empty() ? 0 : rows[0].size())
      {
        for (const std::vector<Cell>& row : rows)
        {
          std::vector<std::unique_ptr<IValue>> values;
          for (const Cell& cell : row)
          {
            values.emplace_back(CreateValue(cell));
          }
          rows_.push_back(std::move(values));
        }
      }

      // Ignored: a value keeps the type that its cell gave it.
      virtual void SetExpectedType(size_t, ValueType) override
      {
      }

      virtual bool IsDone() const override
      {
        // With two rows, current_ goes 0, 1, 2 and the result is done at 2; with none it is done
        // from the start.
        return current_ >= rows_.size();
      }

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
        // The reference stays valid as long as the result, even after Next(), because the rows are
        // kept until then.
        return *rows_[current_][index];
      }

    private:
      std::vector<std::vector<std::unique_ptr<IValue>>> rows_;
      size_t current_;
      size_t fields_;
    };


    // One execution on a scripted connection, in either kind of transaction.
    IResult* ExecuteScripted(DatabaseScript& script,
                             IPrecompiledStatement& statement,
                             const Dictionary& parameters)
    {
      // Only statements compiled by a scripted connection, or other RecordedStatement objects, are
      // accepted; the cast throws std::bad_cast otherwise.
      const ExecutedStatement executed = dynamic_cast<const RecordedStatement&>(statement).Describe(parameters);
      if (script.recorder != nullptr)
      {
        script.recorder->RecordStatement(executed);
      }

      for (const ArgumentType& type : executed.types)
      {
        // A null value that was given has a type and passes; only a name absent from the
        // dictionary fails. This comes before RaiseOnce(), so such an execution leaves failExecute
        // set for the next one.
        if (!type.given)
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem);
        }
      }

      RaiseOnce(script.failExecute);
      return new ScriptedResult(script.answerer ? script.answerer(executed) : Rows());
    }


    // What both kinds of scripted transactions do alike: a scripted
    // connection has no tables and only records its scripts.
    template <typename Base>
    class ScriptedTransaction : public Base
    {
    public:
      explicit ScriptedTransaction(DatabaseScript& script) :
        script_(script)
      {
      }

      virtual bool DoesTableExist(const std::string&) override
      {
        return false;
      }

      virtual bool DoesTriggerExist(const std::string&) override
      {
        return false;
      }

      virtual void ExecuteMultiLines(const std::string& sql) override
      {
        // Scripts do not go through ExecuteScripted(): they neither use up failExecute nor call
        // the answerer.
        if (script_.recorder != nullptr)
        {
          script_.recorder->RecordScript(sql);
        }
      }

    protected:
      DatabaseScript& script_;
    };


    class ScriptedExplicitTransaction : public ScriptedTransaction<ITransaction>
    {
    public:
      using ScriptedTransaction::ScriptedTransaction;

      virtual bool IsImplicit() const override
      {
        return false;
      }

      virtual void Rollback() override
      {
        // Counted before the failure is raised, since `rollbacks` counts attempts, whereas
        // Commit() counts after it and so leaves out the failed ones.
        script_.rollbacks++;
        RaiseOnce(script_.failRollback);
      }

      virtual void Commit() override
      {
        RaiseOnce(script_.failCommit);
        script_.commits++;
      }

      virtual IResult* Execute(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        return ExecuteScripted(script_, statement, parameters);
      }

      virtual void ExecuteWithoutResult(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        // The answerer is still called, and its rows are built and dropped, so a test can answer
        // or observe these executions as well.
        delete ExecuteScripted(script_, statement, parameters);
      }
    };


    // Only the two execution hooks are supplied here. Nothing in this class touches failCommit,
    // failRollback or their counters, so these concern explicit transactions alone.
    class ScriptedImplicitTransaction : public ScriptedTransaction<ImplicitTransaction>
    {
    public:
      using ScriptedTransaction::ScriptedTransaction;

    protected:
      virtual IResult* ExecuteInternal(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        return ExecuteScripted(script_, statement, parameters);
      }

      virtual void ExecuteWithoutResultInternal(IPrecompiledStatement& statement, const Dictionary& parameters) override
      {
        delete ExecuteScripted(script_, statement, parameters);
      }
    };


    class ScriptedDatabase : public IDatabase
    {
    public:
      explicit ScriptedDatabase(DatabaseScript& script) :
        script_(script)
      {
        // Paired with the destructor, so that liveDatabases returns to 0 once every connection has
        // been deleted.
        script_.liveDatabases++;
      }

      ~ScriptedDatabase() override
      {
        script_.liveDatabases--;
      }

      virtual Dialect GetDialect() const override
      {
        return script_.dialect;
      }

      virtual IPrecompiledStatement* Compile(const Query& query) override
      {
        script_.compiles++;
        // No inner statement: executions here only call Describe(), never GetInner(), which would
        // throw.
        return new RecordedStatement(query, script_.dialect, nullptr);
      }

      virtual ITransaction* CreateTransaction(TransactionType type) override
      {
        script_.transactions++;
        if (type == TransactionType_Implicit)
        {
          return new ScriptedImplicitTransaction(script_);
        }
        else
        {
          return new ScriptedExplicitTransaction(script_);
        }
      }

    private:
      DatabaseScript& script_;
    };


    class ScriptedFactory : public RetryDatabaseFactory
    {
    public:
      ScriptedFactory(DatabaseScript& script, uint32_t retries) :
        RetryDatabaseFactory(retries, 0),
        script_(script)
      {
      }

      // With a script of its own.
      explicit ScriptedFactory(const DatabaseScript& script) :
        RetryDatabaseFactory(0, 0),
        ownScript_(new DatabaseScript(script)),
        script_(*ownScript_)
      {
      }

    protected:
      virtual IDatabase* TryOpen() override
      {
        // Counted per attempt, before any failure. With failOpen at 2, two calls throw and the
        // third returns a connection, leaving opens at 3 and failOpen at 0.
        script_.opens++;
        if (script_.failOpen > 0)
        {
          script_.failOpen--;
          throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable);
        }
        return new ScriptedDatabase(script_);
      }

    private:
      // Must stay declared before script_, which is bound to it in one constructor: members are
      // initialised in declaration order. Null when the script belongs to the test.
      std::unique_ptr<DatabaseScript> ownScript_;
      DatabaseScript& script_;
    };
  }


  RetryDatabaseFactory* CreateScriptedFactory(DatabaseScript& script,
                                              uint32_t retries)
  {
    return new ScriptedFactory(script, retries);
  }


  IDatabaseFactory* CreateScriptedFactory(Dialect dialect,
                                          std::shared_ptr<StatementLog> log,
                                          Answerer answerer)
  {
    DatabaseScript script;
    script.dialect = dialect;
    script.recorder = log;
    script.answerer = answerer;
    // The factory copies this local script, so its connections refer to the copy and not to a
    // variable that ends here.
    return new ScriptedFactory(script);
  }
}
