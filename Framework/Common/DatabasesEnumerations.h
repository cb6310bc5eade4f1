#pragma once

#include <cstdint>

namespace VelmoraDatabases
{
  // Types of the values that cross the database layer.
  enum ValueType : int32_t
  {
    ValueType_BinaryString = 0,
    ValueType_InputFile = 1,
    ValueType_Integer64 = 2,
    ValueType_Null = 3,      // also the type of a parameter until it is declared
    ValueType_ResultFile = 4,  // named only: no value has it
    ValueType_Utf8String = 5
  };

  enum Dialect : int32_t
  {
    Dialect_MySQL = 0,
    Dialect_PostgreSQL = 1,
    Dialect_SQLite = 2,
    Dialect_MSSQL = 3,
    Dialect_Unknown = 4  // no connection opened yet
  };

  enum TransactionType : int32_t
  {
    TransactionType_ReadWrite = 0,  // explicit
    TransactionType_ReadOnly = 1,   // explicit, handled exactly as ReadWrite
    TransactionType_Implicit = 2    // autocommit
  };

  // "BinaryString", "InputFile", "Integer64", "Null", "ResultFile", "Utf8String";
  // any other value throws ErrorCode_ParameterOutOfRange.
  const char* EnumerationToString(ValueType type);
}
