#include "Framework/Odbc/OdbcPreparedStatement.h"

#include "Framework/Common/ParameterLimits.h"
#include "Framework/Odbc/OdbcConnection.h"
#include "Framework/Odbc/OdbcDiagnostics.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <sqlext.h>
#include <typeinfo>

namespace VelmoraDatabases
{
  // Values of Binding::kind. They start at 1 because 0 marks a placeholder without a valid
  // binding.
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
    statement_(std::make_shared<OdbcStatement>(connection, isSingleUse)),
    formatter_(dialect),
    isSingleUse_(isSingleUse)
  {
    Setup(query);
  }


  OdbcPreparedStatement::OdbcPreparedStatement(const std::shared_ptr<OdbcConnection>& connection,
                                               Dialect dialect,
                                               const std::string& sql) :
    statement_(std::make_shared<OdbcStatement>(connection)),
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

    query.Format(sql_, formatter_);

    // Above the limit some drivers crash inside SQLBindParameter or lose the
    // connection instead of refusing: the last guard, callers split first.
    const size_t count = formatter_.GetParametersCount();
    const size_t limit = GetMaximumParameterCount(GetDialect(), isSingleUse_ ? StatementUse_SingleUse :
                                                                               StatementUse_Prepared);
    if (count > limit)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange,
                                      "The statement binds " + std::to_string(count) + " values, more than the " +
                                      std::to_string(limit) + " that " + GetDatabaseName(GetDialect()) + " accepts",
                                      true);
    }

    LOG(INFO) << "Preparing ODBC statement: " << sql_;

    if (!isSingleUse_)
    {
      if (!SQL_SUCCEEDED(SQLPrepare(statement_->GetHandle(),
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())), SQL_NTS)))
      {
        statement_->ThrowError(GetDialect(), Velmora::ErrorCode_DatabaseEngine,
                               "Cannot prepare ODBC statement: " + sql_, false);
      }

      statement_->SetPrepared();
    }

    slots_.resize(count);
    for (size_t i = 0; i < count; i++)
    {
      Slot& slot = slots_[i];
      slot.declared = formatter_.GetParameterType(i);
      slot.kind = 0;
      slot.integer = 0;
      slot.text = &slot.copy;
      slot.indicator = 0;
      slot.bound = Binding{ 0, nullptr, 0 };

      if (slot.declared != ValueType_Integer64 &&
          slot.declared != ValueType_Utf8String &&
          slot.declared != ValueType_InputFile)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    }
  }


  OdbcPreparedStatement& OdbcPreparedStatement::Cast(IPrecompiledStatement& statement)
  {
    // Only this class makes statements of this connection: a comparison of
    // types is enough, and cheaper than a search of the class hierarchy.
    if (typeid(statement) != typeid(OdbcPreparedStatement))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }
    return static_cast<OdbcPreparedStatement&>(statement);
  }


  void OdbcPreparedStatement::SetText(Slot& slot, const std::string& text) const
  {
    if (isSingleUse_)
    {
      slot.text = &text;
    }
    else
    {
      // Keeps the slot's buffer, and so its binding, when large enough.
      slot.copy = text;
    }
  }


  void OdbcPreparedStatement::CopyParameters(const Dictionary& parameters)
  {
    for (size_t i = 0; i < slots_.size(); i++)
    {
      Slot& slot = slots_[i];
      const std::string& name = formatter_.GetParameterName(i);

      const IValue* found = parameters.Find(name);
      if (found == nullptr)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_InexistentItem,
                                        "Missing parameter to SQL prepared statement: " + name, true);
      }

      const IValue& value = *found;
      const ValueType type = value.GetType();

      if (type == ValueType_Null)
      {
        switch (slot.declared)
        {
          case ValueType_Integer64:
            slot.kind = BINDING_NULL_INTEGER;
            break;

          case ValueType_Utf8String:
            slot.kind = BINDING_NULL_TEXT;
            break;

          default:
            throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
        }

        slot.indicator = SQL_NULL_DATA;
        continue;
      }

      if (type != slot.declared)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadParameterType,
                                        "Parameter \"" + name + "\" should be of type \"" +
                                        EnumerationToString(slot.declared) + "\", found \"" +
                                        EnumerationToString(type) + "\"", true);
      }

      // The type is checked: static casts suffice.
      switch (type)
      {
        case ValueType_Integer64:
          slot.integer = static_cast<const Integer64Value&>(value).GetValue();
          slot.kind = BINDING_INTEGER;
          break;

        case ValueType_Utf8String:
          SetText(slot, static_cast<const Utf8StringValue&>(value).GetContent());
          slot.kind = BINDING_TEXT;
          break;

        case ValueType_InputFile:
          SetText(slot, static_cast<const InputFileValue&>(value).GetContent());
          slot.indicator = slot.text->size();
          slot.kind = BINDING_BINARY;
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    }
  }


  void OdbcPreparedStatement::BindSlot(size_t index)
  {
    Slot& slot = slots_[index];

    SQLSMALLINT cType = SQL_C_SBIGINT;
    SQLSMALLINT sqlType = SQL_BIGINT;
    SQLULEN columnSize = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
    SQLULEN size = 0;   // of the buffer, for the comparison with the last binding
    const char* what = "Cannot bind NULL parameter: ";

    switch (slot.kind)
    {
      case BINDING_NULL_INTEGER:
        indicator = &slot.indicator;
        break;

      case BINDING_NULL_TEXT:
        cType = SQL_C_CHAR;
        sqlType = SQL_VARCHAR;
        indicator = &slot.indicator;
        break;

      case BINDING_INTEGER:
        buffer = &slot.integer;
        bufferLength = sizeof(slot.integer);
        size = sizeof(slot.integer);
        what = "Cannot bind integer parameter: ";
        break;

      case BINDING_TEXT:
        // No indicator: the driver reads up to the terminating NUL.
        cType = SQL_C_CHAR;
        sqlType = SQL_VARCHAR;
        buffer = const_cast<char*>(slot.text->c_str());
        bufferLength = slot.text->size();
        size = slot.text->size();
        what = "Cannot bind UTF-8 parameter: ";
        break;

      case BINDING_BINARY:
        // Never a null buffer, even for no bytes: psqlODBC takes it for a
        // missing value and refuses the execution.
        cType = SQL_C_BINARY;
        sqlType = SQL_LONGVARBINARY;
        columnSize = slot.text->size();
        buffer = const_cast<char*>(slot.text->data());
        indicator = &slot.indicator;
        size = slot.text->size();
        what = "Cannot bind binary parameter: ";
        break;

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
    }

    const Binding binding = { slot.kind, buffer, size };
    if (slot.bound == binding)
    {
      return;
    }

    // Forgotten until the new binding succeeds.
    slot.bound.kind = 0;
    statement_->SetParametersBound();

    if (!SQL_SUCCEEDED(SQLBindParameter(statement_->GetHandle(), static_cast<SQLUSMALLINT>(index + 1),
                                        SQL_PARAM_INPUT, cType, sqlType, columnSize, 0,
                                        buffer, bufferLength, indicator)))
    {
      statement_->ThrowError(GetDialect(), Velmora::ErrorCode_DatabaseEngine, what, true);
    }

    slot.bound = binding;
  }


  void OdbcPreparedStatement::BindParameters(const Dictionary& parameters)
  {
    CopyParameters(parameters);

    // Bound from the last to the first: the SQLite driver and psqlODBC grow
    // their parameter array to the number bound, one slot at a time when
    // bound in order (quadratic copying for long lists); the last one first
    // sizes it once.
    for (size_t i = slots_.size(); i-- > 0; )
    {
      BindSlot(i);
    }
  }


  SQLRETURN OdbcPreparedStatement::ExecuteBound()
  {
    const SQLHSTMT handle = statement_->GetHandle();
    if (isSingleUse_)
    {
      return SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql_.c_str())), SQL_NTS);
    }
    else
    {
      return SQLExecute(handle);
    }
  }


  void OdbcPreparedStatement::CheckOutcome(SQLRETURN code)
  {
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
      const OdbcDiagnostics diagnostics(SQL_HANDLE_STMT, statement_->GetHandle());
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
  }


  OdbcResult* OdbcPreparedStatement::Execute()
  {
    // Suits only a query without parameters: with an empty dictionary, any placeholder raises
    // ErrorCode_InexistentItem.
    Dictionary parameters;
    return Execute(parameters);
  }


  OdbcResult* OdbcPreparedStatement::Execute(const Dictionary& parameters)
  {
    statement_->CheckUsable();

    // No cursor may be left open from an earlier execution (psqlODBC refuses
    // to execute over one).
    statement_->CloseCursor();

    BindParameters(parameters);
    CheckOutcome(ExecuteBound());

    return new OdbcResult(statement_, GetDialect());
  }
}
