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

    static const std::string AUTOINCREMENT = "AUTOINCREMENT";

    if (NameIndex::IsSame(source, AUTOINCREMENT))
    {
      // Stands for the first column of an INSERT, numbered by the database.
      if (!placeholders_.empty())
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls,
                                        "The AUTOINCREMENT argument must always be the first", true);
      }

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
        target.assign(1, '?');
        break;

      case Dialect_PostgreSQL:
        target = "$" + std::to_string(placeholders_.size() + 1);
        break;

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }

    if (placeholders_.empty())
    {
      // Most statements have a few parameters: one allocation serves them.
      placeholders_.reserve(8);
    }
    placeholders_.push_back(Placeholder{source, type});
  }


  const GenericFormatter::Placeholder& GenericFormatter::GetPlaceholder(size_t index) const
  {
    if (index >= placeholders_.size())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
    return placeholders_[index];
  }


  const std::string& GenericFormatter::GetParameterName(size_t index) const
  {
    return GetPlaceholder(index).name;
  }


  ValueType GenericFormatter::GetParameterType(size_t index) const
  {
    return GetPlaceholder(index).type;
  }
}
