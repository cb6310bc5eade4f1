// Helpers shared by the source files of IndexBackend (IndexBackend*.cpp);
// no other code includes this header.
#pragma once

#include "Framework/Common/TypedStatement.h"
#include "Framework/Plugins/HostCallback.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <initializer_list>
#include <list>
#include <string>

namespace VelmoraDatabases
{
  namespace IndexBackendInternal
  {
    // Marks a statement that only reads as such, then executes it; true when
    // it answered a row.
    inline bool ExecuteRead(TypedStatement& statement,
                            std::initializer_list<StatementParameter> parameters)
    {
      statement.SetReadOnly(true);
      statement.Execute(parameters);
      return !statement.IsDone();
    }

    // How ReadColumn reads a cell: integers as 64-bit and narrowed to T...
    template <typename T>
    struct ColumnCell
    {
      static void Expect(TypedStatement& statement)
      {
        statement.SetResultFieldType(0, ValueType_Integer64);
      }

      static T Read(TypedStatement& statement)
      {
        return static_cast<T>(statement.ReadInteger64(0));
      }
    };

    // ...texts as they are.
    template <>
    struct ColumnCell<std::string>
    {
      static void Expect(TypedStatement& /*statement*/)
      {
      }

      static std::string Read(TypedStatement& statement)
      {
        return statement.ReadString(0);
      }
    };

    // Replaces the list with the one column of a read-only statement at the
    // site, in row order. A result of another number of columns is
    // ErrorCode_InternalError.
    template <typename T>
    void ReadColumn(std::list<T>& target,
                    const StatementLocation& location,
                    DatabaseManager& manager,
                    const char* sql,
                    std::initializer_list<StatementParameter> parameters)
    {
      TypedStatement statement(location, manager, sql);
      const bool found = ExecuteRead(statement, parameters);

      target.clear();

      if (found)
      {
        if (statement.GetResultFieldsCount() != 1)
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_InternalError);
        }

        ColumnCell<T>::Expect(statement);

        for (; !statement.IsDone(); statement.Next())
        {
          target.push_back(ColumnCell<T>::Read(statement));
        }
      }
    }
  }
}
