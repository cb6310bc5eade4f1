/*
 * Ties the host's database transaction to the borrowed connection. Start sets a flag that Commit
 * and Rollback clear; the destructor reads it to find a transaction still open and ends that
 * before it releases the connection. Commit and Rollback empty the answer buffer before they touch
 * the database.
 */
#include "Framework/Plugins/DatabaseBackendAdapterV3Transaction.h"

#include "Framework/Common/DatabaseManager.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  DatabaseBackendAdapterV3::Transaction::Transaction(Adapter& adapter) :
    adapter_(adapter),
    accessor_(new Adapter::DatabaseAccessor(adapter)),
    output_(new Output),
    isDatabaseTransactionOpen_(false)
  {
  }


  DatabaseBackendAdapterV3::Transaction::~Transaction()
  {
    // Must come first: it reaches the connection through accessor_, which is reset last.
    RollbackLeftOpenTransaction();
    output_.reset();
    accessor_.reset();
  }


  // A connection goes back to the pool with no transaction open: otherwise
  // the next borrower could not start one and the database would keep the
  // locks.
  void DatabaseBackendAdapterV3::Transaction::RollbackLeftOpenTransaction()
  {
    if (!isDatabaseTransactionOpen_)
    {
      return;
    }

    isDatabaseTransactionOpen_ = false;
    DatabaseManager& manager = accessor_->GetManager();

    try
    {
      manager.RollbackTransaction();
      LOG(WARNING) << "The Velmora core has destroyed a transaction that was neither committed "
                   << "nor rolled back: it has been rolled back";
      return;
    }
    catch (const Velmora::VelmoraException& e)
    {
      if (e.GetErrorCode() == Velmora::ErrorCode_BadSequenceOfCalls)
      {
        return;   // a failed statement or commit had already ended it
      }
    }
    catch (...)
    {
    }

    LOG(WARNING) << "The Velmora core has destroyed a transaction that was neither committed "
                 << "nor rolled back, and it cannot be rolled back: closing its connection";
    // An exception leaving the destructor would end the process, so a failing Close is swallowed
    // too.
    try
    {
      manager.Close();
    }
    catch (...)
    {
    }
  }


  void DatabaseBackendAdapterV3::Transaction::Start(TransactionType type)
  {
    accessor_->GetManager().StartTransaction(type);
    // Set only after the start has succeeded: if it raises, the destructor finds nothing to roll
    // back.
    isDatabaseTransactionOpen_ = true;
  }


  void DatabaseBackendAdapterV3::Transaction::Commit()
  {
    output_->Clear();
    accessor_->GetManager().CommitTransaction();
    // Not reached when the commit raises: the flag stays set, and the destructor rolls back unless
    // Rollback was called first.
    isDatabaseTransactionOpen_ = false;
  }


  void DatabaseBackendAdapterV3::Transaction::Rollback()
  {
    output_->Clear();
    // Cleared before the call, so the destructor does not repeat a rollback that raised.
    isDatabaseTransactionOpen_ = false;
    accessor_->GetManager().RollbackTransaction();
  }
}
