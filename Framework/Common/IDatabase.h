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

    // A new transaction, owned by the caller.
    virtual ITransaction* CreateTransaction(TransactionType type) = 0;
  };
}
