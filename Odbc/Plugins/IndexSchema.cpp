/*
 * Builds the index schema script for one SQL dialect: the dialect selects three text fragments,
 * then each one replaces its placeholder throughout the embedded script.
 */
#include "Odbc/Plugins/IndexSchema.h"

#include "Odbc/Plugins/EmbeddedResources.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  namespace
  {
    struct Substitutions
    {
      const char* longText;
      const char* autoIncrementType;
      // Includes its own separating comma, so the script must not add one after the placeholder.
      const char* autoIncrementInsert;
    };

    Substitutions GetSubstitutions(Dialect dialect)
    {
      switch (dialect)
      {
        case Dialect_MySQL:
          return {"LONGTEXT", "BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY", "NULL, "};

        case Dialect_PostgreSQL:
          // DEFAULT draws the next number from the BIGSERIAL sequence; an explicit NULL would
          // violate NOT NULL.
          return {"TEXT", "BIGSERIAL NOT NULL PRIMARY KEY", "DEFAULT, "};

        case Dialect_SQLite:
          return {"TEXT", "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT", "NULL, "};

        case Dialect_MSSQL:
          // The identity column takes no value in an INSERT.
          return {"VARCHAR(MAX)", "BIGINT IDENTITY NOT NULL PRIMARY KEY", ""};

        default:
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
      }
    }

    void ReplaceAll(std::string& text,
                    const std::string& placeholder,
                    const std::string& value)
    {
      size_t position = 0;
      while ((position = text.find(placeholder, position)) != std::string::npos)
      {
        text.replace(position, placeholder.size(), value);
        // Resumes after the inserted text, so a value containing its own placeholder cannot loop
        // forever: "TEXT" inserted at 10 continues at 14.
        position += value.size();
      }
    }
  }


  std::string FormatIndexSchema(Dialect dialect)
  {
    // Comes first, so an unsupported dialect throws before the resource is read.
    const Substitutions substitutions = GetSubstitutions(dialect);

    std::string script;
    Velmora::EmbeddedResources::GetFileResource(script, Velmora::EmbeddedResources::FileResourceId_IndexSchema);

    ReplaceAll(script, "${LONGTEXT}", substitutions.longText);
    ReplaceAll(script, "${AUTOINCREMENT_TYPE}", substitutions.autoIncrementType);
    ReplaceAll(script, "${AUTOINCREMENT_INSERT}", substitutions.autoIncrementInsert);

    return script;
  }
}
