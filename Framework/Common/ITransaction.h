#pragma once

#include "Framework/Common/Dictionary.h"
#include "Framework/Common/IPrecompiledStatement.h"
#include "Framework/Common/IResult.h"

#include <string>

namespace VelmoraDatabases
{
  class ITransaction : public boost::noncopyable
  {
  public:
    virtual ~ITransaction()
    {
    }

    virtual bool IsImplicit() const = 0;

    virtual void Rollback() = 0;

    virtual void Commit() = 0;

    // A new result, owned by the caller; it shares the statement's cursor, so
    // it is destroyed before the statement runs again.
    virtual IResult* Execute(IPrecompiledStatement& statement,
                             const Dictionary& parameters) = 0;

    virtual void ExecuteWithoutResult(IPrecompiledStatement& statement,
                                      const Dictionary& parameters) = 0;

    virtual bool DoesTableExist(const std::string& name) = 0;

    virtual bool DoesTriggerExist(const std::string& name) = 0;

    virtual void ExecuteMultiLines(const std::string& sql) = 0;
  };
}
