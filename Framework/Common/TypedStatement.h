#pragma once

#include "Framework/Common/DatabaseManager.h"
#include "Framework/Common/Dictionary.h"
#include "Framework/Common/StatementParameter.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace VelmoraDatabases
{
  // Declares each parameter's type on the statement (which takes effect only
  // before its first execution at a site) and puts its value in "target".
  void BindStatementParameters(DatabaseManager::StatementBase& statement,
                               Dictionary& target,
                               const StatementParameter* begin,
                               const StatementParameter* end);

  // The dictionary of one execution. A new dictionary allocates its storage
  // for every statement, so each thread reuses one (emptied when the
  // execution is over; one grown by a long list is let go); an execution
  // that starts while the thread's is in use gets its own. Nothing reads a
  // dictionary once its execution has returned: the ODBC layer copies what a
  // prepared statement keeps, and the drivers read the values of a
  // statement of single use during its execution only.
  class ExecutionArguments : public boost::noncopyable
  {
  private:
    Dictionary* dictionary_;
    std::unique_ptr<Dictionary> own_;
    size_t count_;

  public:
    // "count": how many values the execution binds.
    explicit ExecutionArguments(size_t count);

    ~ExecutionArguments();

    Dictionary& Get()
    {
      return *dictionary_;
    }
  };

  // A statement whose execution takes its parameters as one list of
  // {name, value}: each name is written once, its type follows from the value.
  // A name the text does not reference fails when the site is first prepared
  // (ErrorCode_InexistentItem); a name it references but the list lacks
  // leaves that parameter without a type or a value, which fails its first
  // execution too, on any database (the ODBC layer refuses the undeclared
  // type with ErrorCode_NotImplemented). So the first test that runs a site
  // catches both. Base is DatabaseManager::CachedStatement or
  // StandaloneStatement; the reading of results is the base's.
  template <typename Base>
  class TypedStatementOf : public Base
  {
  private:
    void Run(const StatementParameter* begin, const StatementParameter* end)
    {
      ExecutionArguments arguments(static_cast<size_t>(end - begin));
      BindStatementParameters(*this, arguments.Get(), begin, end);
      Base::Execute(arguments.Get());
    }

  public:
    using Base::Base;

    void Execute()
    {
      Base::Execute();
    }

    void Execute(std::initializer_list<StatementParameter> parameters)
    {
      Run(parameters.begin(), parameters.end());
    }

    void Execute(const std::vector<StatementParameter>& parameters)
    {
      Run(parameters.data(), parameters.data() + parameters.size());
    }
  };

  // A fixed text, parsed and prepared once per connection and site.
  typedef TypedStatementOf<DatabaseManager::CachedStatement> TypedStatement;

  // A text built at run time, prepared for one execution.
  typedef TypedStatementOf<DatabaseManager::StandaloneStatement> TypedStandaloneStatement;

  // Runs a fixed text whose result is not read (a write) at its site: the
  // statement is built, executed and destroyed within the call.
  void ExecuteStatement(const StatementLocation& location,
                        DatabaseManager& manager,
                        const char* sql,
                        std::initializer_list<StatementParameter> parameters = {});
}
