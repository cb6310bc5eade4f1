/*
 * Keeps executions in the order they arrive, under one mutex, and hands out copies, so a reader's
 * list does not change while other threads go on recording.
 */
#include "Tests/Support/StatementLog.h"

namespace OdbcIndexTests
{
  void StatementLog::RecordStatement(const ExecutedStatement& statement)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    executed_.push_back(statement);
  }


  void StatementLog::RecordScript(const std::string& script)
  {
    // Takes no lock here: RecordStatement() does, and locking a std::mutex twice on one thread is
    // undefined.
    RecordStatement(ExecutedStatement{script, {}});
  }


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


  void StatementLog::Clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    executed_.clear();
  }
}
