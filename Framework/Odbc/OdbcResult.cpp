#include "Framework/Odbc/OdbcResult.h"

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Odbc/OdbcConnection.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/Toolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <sqlext.h>

namespace VelmoraDatabases
{
  // In bytes. A text piece holds one byte less than its buffer, because the driver adds a NUL: at
  // most 4095 for the first one.
  static const size_t PIECE_SIZE = 1048576;
  static const size_t FIRST_PIECE_SIZE = 4096;


  static void ThrowCannotReadString()
  {
    throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine, "Cannot read text field", true);
  }


  namespace
  {
    struct SpareBlock
    {
      void* block = nullptr;

      ~SpareBlock()
      {
        ::operator delete(block);
      }
    };

    SpareBlock& GetSpareBlock()
    {
      thread_local SpareBlock spare;
      return spare;
    }
  }


  void* OdbcResult::operator new(size_t size)
  {
    SpareBlock& spare = GetSpareBlock();
    if (spare.block != nullptr &&
        size == sizeof(OdbcResult))
    {
      void* block = spare.block;
      spare.block = nullptr;
      return block;
    }
    else
    {
      return ::operator new(size);
    }
  }


  void OdbcResult::operator delete(void* block, size_t size) noexcept
  {
    SpareBlock& spare = GetSpareBlock();
    if (spare.block == nullptr &&
        size == sizeof(OdbcResult))
    {
      spare.block = block;
    }
    else
    {
      ::operator delete(block);
    }
  }


  OdbcResult::OdbcResult(const std::shared_ptr<OdbcStatement>& statement,
                         Dialect dialect) :
    statement_(statement),
    dialect_(dialect),
    first_(true),
    done_(false),
    columns_(nullptr),
    cells_(nullptr)
  {
    try
    {
      columns_ = &statement_->DescribeColumns(dialect_);
    }
    catch (Velmora::VelmoraException&)
    {
      statement_->CloseCursor();
      throw;
    }

    if (columns_->empty())
    {
      // No result set (an INSERT, an UPDATE...): nothing to fetch.
      done_ = true;
      first_ = false;
      statement_->SetNoCursor();
    }

    cells_ = &statement_->GetCells(columns_->size());
  }


  OdbcResult::~OdbcResult()
  {
    // Acts on the shared statement: if it had run again in the meantime, the cursor of the newer
    // result would be closed instead.
    CloseCursor();
  }


  void OdbcResult::CloseCursor()
  {
    statement_->CloseCursor();
  }


  void OdbcResult::LoadFirst()
  {
    if (first_)
    {
      Next();
      first_ = false;
    }
  }


  template <typename Value, typename... Arguments>
  void OdbcResult::SetValue(size_t index, Arguments&&... arguments)
  {
    if (index >= cells_->size())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }

    // The values' constructors do not throw: the cell is never left without one.
    (*cells_)[index].emplace<Value>(std::forward<Arguments>(arguments)...);
  }


  void OdbcResult::SetExpectedType(size_t index, ValueType /* decided by the column */)
  {
    if (index >= columns_->size())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }


  bool OdbcResult::IsDone() const
  {
    const_cast<OdbcResult&>(*this).LoadFirst();
    return done_;
  }


  void OdbcResult::Next()
  {
    if (done_)
    {
      return;
    }

    statement_->CheckUsable();

    try
    {
      const SQLRETURN code = SQLFetch(statement_->GetHandle());

      if (code == SQL_NO_DATA)
      {
        done_ = true;
        for (size_t i = 0; i < cells_->size(); i++)
        {
          SetValue<NullValue>(i);
        }
        CloseCursor();
      }
      else if (code == SQL_SUCCESS)
      {
        for (size_t i = 0; i < cells_->size(); i++)
        {
          ReadColumn(i);
        }
      }
      else
      {
        statement_->ThrowError(dialect_, Velmora::ErrorCode_DatabaseEngine, "Cannot fetch new row", false);
      }
    }
    catch (...)
    {
      // The statement is not read again: its next execution needs no cursor.
      CloseCursor();
      throw;
    }
  }


  void OdbcResult::ReadColumn(size_t index)
  {
    const SQLLEN type = (*columns_)[index].type;
    const std::string& name = (*columns_)[index].typeName;

    // SQL_INTEGER is read on 64 bits: SQLite reports counts, sums and
    // identifiers as SQL_INTEGER whatever their size.
    if (type == SQL_INTEGER ||
        type == SQL_BIGINT ||
        (dialect_ == Dialect_PostgreSQL && name == "bigserial"))
    {
      int64_t value = 0;
      SQLLEN indicator = 0;
      if (!SQL_SUCCEEDED(SQLGetData(statement_->GetHandle(), index + 1, SQL_C_SBIGINT,
                                    &value, sizeof(value), &indicator)))
      {
        statement_->ThrowError(dialect_, Velmora::ErrorCode_DatabaseEngine, "Cannot get int64_t field", false);
      }

      if (indicator == SQL_NULL_DATA)
      {
        SetValue<NullValue>(index);
      }
      else
      {
        SetValue<Integer64Value>(index, value);
      }
    }
    else if (type == SQL_VARCHAR ||
             name == "varchar" ||
             (dialect_ == Dialect_MSSQL && name == "nvarchar") ||
             (dialect_ == Dialect_MySQL && (name == "longtext" ||
                                            (name.empty() && type == SQL_WVARCHAR) ||
                                            (name == "text" && type == SQL_LONGVARCHAR))) ||
             (dialect_ == Dialect_PostgreSQL && name == "text") ||
             (dialect_ == Dialect_SQLite && (name == "text" || name == "wvarchar")))
    {
      std::string text;
      ReadString(text, index, false);
      SetValue<Utf8StringValue>(index, std::move(text));
    }
    else if (type == SQL_NUMERIC)
    {
      std::string text;
      ReadString(text, index, false);
      SetValue<Integer64Value>(index, boost::lexical_cast<int64_t>(text));
    }
    else if (type == SQL_BINARY ||
             (dialect_ == Dialect_PostgreSQL && name == "bytea") ||
             (dialect_ == Dialect_MySQL && (name == "longblob" ||
                                            (name == "blob" && type == SQL_LONGVARBINARY))) ||
             (dialect_ == Dialect_MSSQL && name == "varbinary"))
    {
      std::string bytes;
      ReadString(bytes, index, true);
      SetValue<BinaryStringValue>(index, std::move(bytes));
    }
    else
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented,
                                      "Unknown type in result: " + name + " (" + std::to_string(type) + ")", true);
    }
  }


  void OdbcResult::ReadString(std::string& target, size_t index, bool binary)
  {
    const SQLHSTMT handle = statement_->GetHandle();
    const SQLSMALLINT cType = (binary ? SQL_C_BINARY : SQL_C_CHAR);

    // Most cells are short, and some drivers pay for the size of the buffer
    // they are given: the first piece is small, the next ones 1 MiB. The
    // large buffer is made only for a long cell: every statement that reads
    // text keeps its buffer, and a 1 MiB one per statement would bloat each
    // connection.
    size_t size = FIRST_PIECE_SIZE;
    char* buffer = statement_->GetBuffer(size);

    SQLLEN indicator = 0;
    SQLRETURN code = SQLGetData(handle, index + 1, cType, buffer, size, &indicator);

    target.clear();

    if (code == SQL_NO_DATA)
    {
      return;
    }
    else if (code != SQL_SUCCESS &&
             code != SQL_SUCCESS_WITH_INFO)
    {
      statement_->ThrowError(dialect_, Velmora::ErrorCode_DatabaseEngine, "Cannot read text field", false);
    }
    else if (code == SQL_SUCCESS)
    {
      if (indicator > 0)
      {
        // A text piece ends with the driver's NUL.
        target.assign(buffer, std::min<size_t>(indicator, binary ? size : size - 1));
      }
      return;
    }

    // Longer than the piece: the rest comes in further calls. A piece is
    // taken by the length the driver reports (a text may hold NUL bytes),
    // and the driver reports what is left before each call: a driver that
    // left a multi-byte character out of a full piece reports more than
    // expected, and the piece is cut back by the difference.
    SQLLEN expected = -1;   // what should be left after the last piece, -1 if unknown
    for (;;)
    {
      const size_t capacity = (binary ? size : size - 1);

      if ((code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO) &&
          expected >= 0 &&
          indicator > expected)
      {
        target.resize(target.size() - std::min<size_t>(indicator - expected, target.size()));
      }

      if (code == SQL_SUCCESS_WITH_INFO)
      {
        const size_t length = (indicator >= 0 ? std::min<size_t>(indicator, capacity) : capacity);
        target.append(buffer, length);
        expected = (indicator >= 0 ? indicator - static_cast<SQLLEN>(length) : -1);
      }
      else if (code == SQL_SUCCESS)
      {
        if (indicator <= 0 ||
            static_cast<size_t>(indicator) > capacity)
        {
          ThrowCannotReadString();
        }
        target.append(buffer, indicator);
        return;
      }
      else if (code == SQL_NO_DATA)
      {
        return;
      }
      else
      {
        ThrowCannotReadString();
      }

      size = PIECE_SIZE;
      buffer = statement_->GetBuffer(size);
      code = SQLGetData(handle, index + 1, cType, buffer, size, &indicator);
    }
  }


  const IValue& OdbcResult::GetField(size_t index) const
  {
    if (index >= columns_->size())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }

    const_cast<OdbcResult&>(*this).LoadFirst();

    if (done_)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }

    return std::visit([](const auto& cell) -> const IValue&
    {
      if constexpr (std::is_same<typename std::decay<decltype(cell)>::type, std::monostate>::value)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }
      else
      {
        return cell;
      }
    }, (*cells_)[index]);
  }
}
