/*
 * Turns a query into the text and placeholder list that the driver would get, and later describes
 * each execution from them. The constructor formats the query once and keeps the placeholder names
 * and declared types in order. Describe() then looks each name up in the given dictionary and
 * changes nothing, so one statement can be described many times with different values.
 */
#include "Tests/Support/RecordedStatement.h"

#include "Framework/Common/GenericFormatter.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/Utf8StringValue.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  namespace
  {
    std::string DescribeValue(const IValue* value)
    {
      if (value != nullptr && value->GetType() == ValueType_Integer64)
      {
        return std::to_string(dynamic_cast<const Integer64Value&>(*value).GetValue());
      }
      else if (value != nullptr && value->GetType() == ValueType_Utf8String)
      {
        return dynamic_cast<const Utf8StringValue&>(*value).GetContent();
      }
      else
      {
        return "NULL";
      }
    }
  }


  RecordedStatement::RecordedStatement(const Query& query,
                                       Dialect dialect,
                                       IPrecompiledStatement* inner) :
    inner_(inner)
  {
    // ODBC numbers its placeholders itself: "?" whatever the dialect, while
    // "${AUTOINCREMENT}" still follows the connection's dialect.
    GenericFormatter formatter(dialect);
    formatter.SetNamedDialect(Dialect_MSSQL);
    query.Format(sql_, formatter);

    // Format() has to run first: it is what fills the formatter's parameter list. Entry i of
    // names_ and of declared_ belong to the same placeholder.
    for (size_t i = 0; i < formatter.GetParametersCount(); i++)
    {
      names_.push_back(formatter.GetParameterName(i));
      declared_.push_back(formatter.GetParameterType(i));
    }
  }


  ExecutedStatement RecordedStatement::Describe(const Dictionary& values) const
  {
    ExecutedStatement executed;
    executed.sql = sql_;

    for (size_t i = 0; i < names_.size(); i++)
    {
      const IValue* value = values.Find(names_[i]);
      executed.arguments.push_back(DescribeValue(value));

      // A missing value and a null one both read "NULL" in the arguments; only `given`, left empty
      // for the missing one, tells them apart.
      ArgumentType type = {declared_[i], std::nullopt};
      if (value != nullptr)
      {
        type.given = value->GetType();
      }
      executed.types.push_back(type);
    }

    return executed;
  }


  IPrecompiledStatement& RecordedStatement::GetInner() const
  {
    if (inner_ == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
    }
    return *inner_;
  }
}
