/*
 * Turns each parameter reference that Query::Format hands over into placeholder text and
 * remembers, in two parallel lists, the name and type behind it. After formatting, index 0 of the
 * getters describes the first placeholder, so values can be bound by position. Nothing resets the
 * lists, which is why an instance serves a single query.
 */
#include "Framework/Common/GenericFormatter.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  Dialect GenericFormatter::GetDialect() const
  {
    if (autoincrementDialect_ != namedDialect_)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    return autoincrementDialect_;
  }


  void GenericFormatter::Format(std::string& target,
                                const std::string& source,
                                ValueType type)
  {
    if (source.empty())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }

    if (source == "AUTOINCREMENT")
    {
      // Stands for the first column of an INSERT, numbered by the database.
      if (!parametersName_.empty())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls,
                                        "The AUTOINCREMENT argument must always be the first", true);
      }

      // The replacement carries its own comma, so the query text has none after the reference:
      // "(${AUTOINCREMENT} ${x})" becomes "(DEFAULT, $1)" under PostgreSQL, where x is still
      // number 1 because nothing is recorded here.
      switch (autoincrementDialect_)
      {
        case Dialect_MySQL:
        case Dialect_SQLite:
          target = "NULL, ";
          break;

        case Dialect_PostgreSQL:
          target = "DEFAULT, ";
          break;

        case Dialect_MSSQL:
          // The column is left out altogether, so the list starts with the next value.
          target.clear();
          break;

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
      return;
    }

    switch (namedDialect_)
    {
      case Dialect_MySQL:
      case Dialect_SQLite:
      case Dialect_MSSQL:
        target = "?";
        break;

      case Dialect_PostgreSQL:
        target = "$" + std::to_string(parametersName_.size() + 1);
        break;

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }

    // A repeated name is recorded again: "${a} ${b} ${a}" under PostgreSQL gives $1 $2 $3 with the
    // names a, b, a.
    parametersName_.push_back(source);
    parametersType_.push_back(type);
  }


  const std::string& GenericFormatter::GetParameterName(size_t index) const
  {
    if (index >= parametersName_.size())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
    return parametersName_[index];
  }


  ValueType GenericFormatter::GetParameterType(size_t index) const
  {
    if (index >= parametersType_.size())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
    return parametersType_[index];
  }
}
