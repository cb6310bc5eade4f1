#pragma once

#include "Framework/Common/IResult.h"
#include "Framework/Odbc/OdbcStatement.h"

#include <memory>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // The rows of one execution, fetched one at a time with SQLFetch and
  // SQLGetData and typed by the column's SQL type, type name and dialect.
  // Closes the statement's cursor once the rows are done, when a fetch fails,
  // or when destroyed earlier. The cells of the current row are the
  // statement's: one result of a statement at a time.
  class OdbcResult : public IResult
  {
  private:
    std::shared_ptr<OdbcStatement> statement_;
    Dialect dialect_;
    bool first_;
    bool done_;
    const std::vector<OdbcStatement::Column>* columns_;  // owned by the statement
    std::vector<OdbcStatement::Cell>* cells_;            // owned by the statement

    void LoadFirst();

    // Replaces the cell of a column with a value made of "arguments".
    template <typename Value, typename... Arguments>
    void SetValue(size_t index, Arguments&&... arguments);

    void ReadString(std::string& target, size_t index, bool binary);

    void ReadColumn(size_t index);

    void CloseCursor();

  public:
    OdbcResult(const std::shared_ptr<OdbcStatement>& statement,
               Dialect dialect);

    // Every execution makes a result and its caller soon destroys it: each
    // thread keeps the block of the last one it destroyed for the next.
    static void* operator new(size_t size);

    static void operator delete(void* block, size_t size) noexcept;

    ~OdbcResult() override;

    virtual void SetExpectedType(size_t index, ValueType type) override;

    virtual bool IsDone() const override;

    virtual void Next() override;

    virtual size_t GetFieldsCount() const override
    {
      return columns_->size();
    }

    virtual const IValue& GetField(size_t index) const override;
  };
}
