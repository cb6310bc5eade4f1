#include "Framework/Common/TypedStatement.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  void BindStatementParameters(DatabaseManager::StatementBase& statement,
                               Dictionary& target,
                               const StatementParameter* begin,
                               const StatementParameter* end)
  {
    for (const StatementParameter* parameter = begin; parameter != end; ++parameter)
    {
      const char* name = parameter->GetName();
      if (name == nullptr)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_NullPointer);
      }

      statement.SetParameterType(name, parameter->GetType());

      switch (parameter->GetType())
      {
        case ValueType_Integer64:
          target.SetIntegerValue(name, parameter->GetInteger());
          break;

        case ValueType_Utf8String:
          target.SetUtf8Value(name, parameter->GetText());
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
      }
    }
  }


  void ExecuteStatement(const StatementLocation& location,
                        DatabaseManager& manager,
                        const char* sql,
                        std::initializer_list<StatementParameter> parameters)
  {
    TypedStatement statement(location, manager, sql);
    statement.Execute(parameters);
  }
}
