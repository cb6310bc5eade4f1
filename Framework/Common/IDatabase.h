#pragma once

#include "Framework/Common/IPrecompiledStatement.h"
#include "Framework/Common/ITransaction.h"
#include "Framework/Common/Query.h"

namespace VelmoraDatabases
{
  // One open connection.
  class IDatabase : public boost::noncopyable
  {
  public:
    virtual ~IDatabase()
    {
    }

    virtual Dialect GetDialect() const = 0;

    // A new prepared statement, owned by the caller.
    virtual IPrecompiledStatement* Compile(const Query& query) = 0;

    // The same for a text that runs once or twice and is then dropped (texts
    // built at run time). An implementation may skip the separate preparing
    // step, so that a refused text fails at its execution.
    virtual IPrecompiledStatement* CompileForSingleUse(const Query& query)
    {
      return Compile(query);
    }

    // A new transaction, owned by the caller.
    virtual ITransaction* CreateTransaction(TransactionType type) = 0;
  };
}
