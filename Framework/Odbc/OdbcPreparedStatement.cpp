#include "Framework/Odbc/OdbcPreparedStatement.h"

#include "Framework/Common/InputFileValue.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/ParameterLimits.h"
#include "Framework/Common/Utf8StringValue.h"
#include "Framework/Odbc/OdbcConnection.h"
#include "Framework/Odbc/OdbcDiagnostics.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <sqlext.h>

namespace VelmoraDatabases
{
  enum BindingKind
  {
    BINDING_NULL_INTEGER = 1,
    BINDING_NULL_TEXT = 2,
    BINDING_INTEGER = 3,
    BINDING_TEXT = 4,
    BINDING_BINARY = 5
  };


  OdbcPreparedStatement::OdbcPreparedStatement(const std::shared_ptr<OdbcConnection>& connection,
                                               Dialect dialect,
                                               const Query& query,
                                               bool isSingleUse) :
    statement_(new OdbcStatement(connection, isSingleUse)),
    formatter_(dialect),
    isSingleUse_(isSingleUse)
  {
    Setup(query);
  }


  OdbcPreparedStatement::OdbcPreparedStatement(const std::shared_ptr<OdbcConnection>& connection,
                                               Dialect dialect,
                                               const std::string& sql) :
    statement_(new OdbcStatement(connection)),
    formatter_(dialect),
    isSingleUse_(false)
  {
    Query query(sql);
    Setup(query);
  }


  static const char* GetDatabaseName(Dialect dialect)
  {
    switch (dialect)
    {
      case Dialect_MySQL:
        return "MySQL/MariaDB";
      case Dialect_PostgreSQL:
        return "PostgreSQL";
      case Dialect_SQLite:
        return "SQLite";
      case Dialect_MSSQL:
        return "Microsoft SQL Server";
      default:
        return "an unknown database";
    }
  }


  void OdbcPreparedStatement::Setup(const Query& query)
  {
    // ODBC numbers its placeholders itself: "?" whatever the dialect.
    formatter_.SetNamedDialect(Dialect_MSSQL);

    std::string sql;
    query.Format(sql, formatter_);

    // Above the limit some drivers crash inside SQLBindParameter or lose the
    // connection instead of refusing: the last guard, callers split first.
    const size_t count = formatter_.GetParametersCount();
    const size_t limit = GetMaximumParameterCount(GetDialect());
    if (count > limit)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange,
                                      "The statement binds " + std::to_string(count) + " values, more than the " +
                                      std::to_string(limit) + " that " + GetDatabaseName(GetDialect()) + " accepts",
                                      true);
    }

    LOG(INFO) << "Preparing ODBC statement: " << sql;

    if (isSingleUse_)
    {
      sql_.swap(sql);
    }
    else
    {
      if (!SQL_SUCCEEDED(SQLPrepare(statement_->GetHandle(),
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)))
      {
        statement_->ThrowError(GetDialect(), Velmora::ErrorCode_DatabaseEngine,
                               "Cannot prepare ODBC statement: " + sql, false);
      }

      statement_->SetPrepared();
    }

    slots_.resize(count);
    indicators_.resize(count);
    bindings_.resize(count, Binding{ 0, nullptr, 0 });

    for (size_t i = 0; i < count; i++)
    {
      switch (formatter_.GetParameterType(i))
      {
        case ValueType_Integer64:
          slots_[i] = integers_.size();
          integers_.push_back(0);
          break;

        case ValueType_Utf8String:
        case ValueType_InputFile:
          slots_[i] = texts_.size();
          texts_.push_back(std::string());
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    }
  }


  OdbcPreparedStatement& OdbcPreparedStatement::Cast(IPrecompiledStatement& statement)
  {
    OdbcPreparedStatement* odbc = dynamic_cast<OdbcPreparedStatement*>(&statement);
    if (odbc == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }
    return *odbc;
  }


  bool OdbcPreparedStatement::IsBound(size_t index, int kind, const void* buffer, SQLULEN size)
  {
    Binding& binding = bindings_[index];
    if (binding.kind == kind &&
        binding.buffer == buffer &&
        binding.size == size)
    {
      return true;
    }
    else
    {
      // Forgotten until the new binding succeeds.
      binding.kind = 0;
      return false;
    }
  }


  OdbcResult* OdbcPreparedStatement::Execute()
  {
    Dictionary parameters;
    return Execute(parameters);
  }


  OdbcResult* OdbcPreparedStatement::Execute(const Dictionary& parameters)
  {
    statement_->CheckUsable();

    // No cursor may be left open from an earlier execution (psqlODBC refuses
    // to execute over one).
    statement_->CloseCursor();

    const SQLHSTMT handle = statement_->GetHandle();
    const size_t count = formatter_.GetParametersCount();

    // Every value is checked and copied first, in order, so that the first
    // faulty one is reported; nothing is bound before all are good.
    std::vector<int> kinds(count);
    for (size_t i = 0; i < count; i++)
    {
      const std::string& name = formatter_.GetParameterName(i);
      const ValueType declared = formatter_.GetParameterType(i);

      const IValue* found = parameters.Find(name);
      if (found == nullptr)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem,
                                        "Missing parameter to SQL prepared statement: " + name, true);
      }

      // The types are checked below: static casts suffice.
      const IValue& value = *found;

      if (value.GetType() == ValueType_Null)
      {
        switch (declared)
        {
          case ValueType_Integer64:
            kinds[i] = BINDING_NULL_INTEGER;
            break;

          case ValueType_Utf8String:
            kinds[i] = BINDING_NULL_TEXT;
            break;

          default:
            throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
        }

        indicators_[i] = SQL_NULL_DATA;
        continue;
      }

      if (value.GetType() != declared)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadParameterType,
                                        "Parameter \"" + name + "\" should be of type \"" +
                                        EnumerationToString(declared) + "\", found \"" +
                                        EnumerationToString(value.GetType()) + "\"", true);
      }

      switch (declared)
      {
        case ValueType_Integer64:
          integers_[slots_[i]] = static_cast<const Integer64Value&>(value).GetValue();
          kinds[i] = BINDING_INTEGER;
          break;

        case ValueType_Utf8String:
          texts_[slots_[i]] = static_cast<const Utf8StringValue&>(value).GetContent();
          kinds[i] = BINDING_TEXT;
          break;

        case ValueType_InputFile:
          texts_[slots_[i]] = static_cast<const InputFileValue&>(value).GetContent();
          indicators_[i] = texts_[slots_[i]].size();
          kinds[i] = BINDING_BINARY;
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    }

    // Bound from the last to the first: the SQLite driver and psqlODBC grow
    // their parameter array to the number bound, one slot at a time when
    // bound in order (quadratic copying for long lists); the last one first
    // sizes it once.
    for (size_t i = count; i-- > 0; )
    {
      const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);

      SQLRETURN code = SQL_SUCCESS;
      const char* what = "";
      Binding binding = { kinds[i], nullptr, 0 };

      switch (kinds[i])
      {
        case BINDING_NULL_INTEGER:
          if (!IsBound(i, BINDING_NULL_INTEGER, nullptr, 0))
          {
            code = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT,
                                    0, 0, nullptr, 0, &indicators_[i]);
          }
          what = "Cannot bind NULL parameter: ";
          break;

        case BINDING_NULL_TEXT:
          if (!IsBound(i, BINDING_NULL_TEXT, nullptr, 0))
          {
            code = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                    0, 0, nullptr, 0, &indicators_[i]);
          }
          what = "Cannot bind NULL parameter: ";
          break;

        case BINDING_INTEGER:
        {
          int64_t& slot = integers_[slots_[i]];
          binding = Binding{ BINDING_INTEGER, &slot, sizeof(slot) };
          if (!IsBound(i, BINDING_INTEGER, &slot, sizeof(slot)))
          {
            code = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT,
                                    0, 0, &slot, sizeof(slot), nullptr);
          }
          what = "Cannot bind integer parameter: ";
          break;
        }

        case BINDING_TEXT:
        {
          // No indicator: the driver reads up to the terminating NUL.
          std::string& slot = texts_[slots_[i]];
          binding = Binding{ BINDING_TEXT, slot.c_str(), slot.size() };
          if (!IsBound(i, BINDING_TEXT, slot.c_str(), slot.size()))
          {
            code = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                    0, 0, const_cast<char*>(slot.c_str()), slot.size(), nullptr);
          }
          what = "Cannot bind UTF-8 parameter: ";
          break;
        }

        case BINDING_BINARY:
        {
          // Never a null buffer, even for no bytes: psqlODBC takes it for a
          // missing value and refuses the execution.
          std::string& slot = texts_[slots_[i]];
          binding = Binding{ BINDING_BINARY, slot.data(), slot.size() };
          if (!IsBound(i, BINDING_BINARY, slot.data(), slot.size()))
          {
            code = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                    slot.size(), 0, const_cast<char*>(slot.data()), 0, &indicators_[i]);
          }
          what = "Cannot bind binary parameter: ";
          break;
        }

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }

      if (!SQL_SUCCEEDED(code))
      {
        statement_->ThrowError(GetDialect(), Velmora::ErrorCode_DatabaseEngine, what, true);
      }

      bindings_[i] = binding;
    }

    const SQLRETURN code = (isSingleUse_ ?
                            SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())), SQL_NTS) :
                            SQLExecute(handle));

    // A refused execution opened no cursor. Closing one anyway is not
    // harmless: when the server sent an error in place of the rows of a
    // prepared statement (a deadlock, a lock wait, a failing row), MariaDB's
    // driver 3.1 then starts the statement's next execution by waiting for
    // those rows, sends nothing and blocks for ever (measured on the wire).
    if (code == SQL_SUCCESS ||
        code == SQL_SUCCESS_WITH_INFO ||
        code == SQL_NO_DATA)
    {
      statement_->SetCursorOpen();
    }
    else
    {
      statement_->SetFailed();
    }

    if (code == SQL_SUCCESS_WITH_INFO)
    {
      // A notice (from PostgreSQL, for instance) does not fail the statement;
      // truncated data does.
      const OdbcDiagnostics diagnostics(SQL_HANDLE_STMT, handle);
      if (diagnostics.HasState("01004"))
      {
        diagnostics.Throw(GetDialect(), &statement_->GetConnection(), Velmora::ErrorCode_DatabaseEngine,
                          "Cannot execute ODBC statement:\n" + diagnostics.Format());
      }

      LOG(WARNING) << "ODBC statement executed with a warning:\n" << diagnostics.Format();
    }
    else if (code != SQL_SUCCESS &&
             code != SQL_NO_DATA)
    {
      statement_->ThrowError(GetDialect(), Velmora::ErrorCode_DatabaseEngine,
                             "Cannot execute ODBC statement:\n", true);
    }

    return new OdbcResult(statement_, GetDialect());
  }
}
