// Every execution that reached a test database, kept for the test to read.
#pragma once

#include "Tests/Support/RecordedStatement.h"

#include <mutex>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  // Thread-safe. A script is kept as a statement without arguments.
  class StatementLog : public IExecutionRecorder
  {
  public:
    virtual void RecordStatement(const ExecutedStatement& statement) override;

    virtual void RecordScript(const std::string& script) override;

    std::vector<ExecutedStatement> GetExecuted() const;

    // Only the texts.
    std::vector<std::string> GetTexts() const;

    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<ExecutedStatement> executed_;
  };
}
