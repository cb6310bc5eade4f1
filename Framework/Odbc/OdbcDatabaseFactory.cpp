/*
 * Makes one connection attempt per TryOpen() call for the retrying base class and hands the
 * connection out only once its checks have passed. The new connection reports its dialect and
 * major version, and these decide how the stored connection string is judged and whether the
 * collation is changed. The string is read in two ways: a plain split at ";" for SQL Server's
 * option, and OdbcConnectionString::Parse() for MySQL's charset. An unfit setting is an exception,
 * a doubtful one only a warning in the log.
 */
#include "Framework/Odbc/OdbcDatabaseFactory.h"

#include "Framework/Odbc/OdbcConnectionString.h"
#include "Framework/Odbc/OdbcDatabase.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/Toolbox.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <memory>
#include <vector>

namespace VelmoraDatabases
{
  // The first piece between ";" that begins with "name=", compared as written.
  static bool LookupOption(std::string& value,
                           const std::string& connectionString,
                           const std::string& name)
  {
    std::vector<std::string> pieces;
    Velmora::Toolbox::TokenizeString(pieces, connectionString, ';');

    const std::string prefix = name + "=";
    for (const std::string& piece : pieces)
    {
      if (piece.compare(0, prefix.size(), prefix) == 0)
      {
        // The whole piece is returned, name included, which is why the callers compare with
        // "AutoTranslate=no" and not with "no".
        value = piece;
        return true;
      }
    }
    return false;
  }


  // Whether every "charset" attribute says utf8, as MariaDB's driver reads
  // them: keys in any case, keys and values trimmed, braces removed. It uses
  // the last one, so none may say otherwise. False when there is none.
  static bool LookupCharsets(bool& allUtf8,
                             const std::string& connectionString)
  {
    bool found = false;
    // Starts true and can only fall to false, so "charset=utf8;CHARSET=latin1" ends as false
    // whatever the order. It also stays true when there is no charset at all, so the caller must
    // look at the return value first.
    allUtf8 = true;

    for (const OdbcConnectionString::Attribute& attribute : OdbcConnectionString::Parse(connectionString))
    {
      std::string key, value;
      Velmora::Toolbox::ToLowerCase(key, attribute.key);
      if (key == "charset")
      {
        found = true;
        Velmora::Toolbox::ToLowerCase(value, Velmora::Toolbox::StripSpaces(attribute.value));
        // An exact comparison after lower-casing: "UTF8" and " utf8 " pass, while "utf8mb4" counts
        // as another value.
        if (value != "utf8")
        {
          allUtf8 = false;
        }
      }
    }

    return found;
  }


  // Connects to nothing yet, but the ODBC environment is allocated here, which throws
  // ErrorCode_DatabaseEngine when the driver manager refuses.
  OdbcDatabaseFactory::OdbcDatabaseFactory(unsigned int maxConnectionRetries,
                                           unsigned int connectionRetryInterval,
                                           const std::string& connectionString,
                                           bool checkEncodings) :
    RetryDatabaseFactory(maxConnectionRetries, connectionRetryInterval),
    connectionString_(connectionString),
    checkEncodings_(checkEncodings)
  {
  }


  void OdbcDatabaseFactory::CheckEncodings(Dialect dialect,
                                           unsigned int dbmsMajorVersion,
                                           const std::string& connectionString)
  {
    std::string option;

    switch (dialect)
    {
      case Dialect_MySQL:
      {
        bool allUtf8 = false;
        // A charset that is present is judged alike for every MySQL version; the version matters
        // only when there is none: 8 is refused below, 7 just gets the warning.
        if (LookupCharsets(allUtf8, connectionString))
        {
          if (!allUtf8)
          {
            throw Velmora::VelmoraException(
              Velmora::ErrorCode_DatabaseEngine,
              "For compatibility with UTF-8 in Velmora, your connection string to MySQL "
              "must *not* set the \"charset\" option to another value than \"utf8\"", true);
          }
        }
        else if (dbmsMajorVersion > 7)
        {
          throw Velmora::VelmoraException(
            Velmora::ErrorCode_DatabaseEngine,
            "For compatibility with UTF-8 in Velmora, your connection string to MySQL >= 8.0 "
            "*must* set the \"charset=utf8\" in your connection string", true);
        }
        else
        {
          LOG(WARNING) << "It is advised to set the \"charset=utf8\" option in your connection string if using MySQL <= 5.7";
        }
        break;
      }

      case Dialect_MSSQL:
        // Up to major version 14 the option must be present, but only its absence is refused:
        // "AutoTranslate=yes" gets the warning and the connection goes on. From 15 the rule turns
        // round: absence is accepted, and a value other than "yes" is refused, so the
        // "AutoTranslate=no" asked for on 14 throws on 15.
        if (dbmsMajorVersion <= 14)
        {
          if (!LookupOption(option, connectionString, "AutoTranslate"))
          {
            throw Velmora::VelmoraException(
              Velmora::ErrorCode_DatabaseEngine,
              "Your Microsoft SQL Server has version <= 2017, and thus doesn't support UTF-8; "
              "Please upgrade or add \"AutoTranslate=no\" to your ODBC connection string", true);
          }
          else if (option != "AutoTranslate=no")
          {
            LOG(WARNING) << "For UTF-8 to work properly, it is strongly advised to set \"AutoTranslate=no\" in the "
                         << "ODBC connection string when connecting to Microsoft SQL Server with version <= 2017";
          }
        }
        else if (LookupOption(option, connectionString, "AutoTranslate") &&
                 option != "AutoTranslate=yes")
        {
          throw Velmora::VelmoraException(
            Velmora::ErrorCode_DatabaseEngine,
            "Your Microsoft SQL Server has version >= 2019, and thus fully supports UTF-8; "
            "Please set \"AutoTranslate=yes\" in your ODBC connection string", true);
        }
        break;

      // No option of the connection string is checked for these two dialects.
      case Dialect_PostgreSQL:
      case Dialect_SQLite:
        break;

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  IDatabase* OdbcDatabaseFactory::TryOpen()
  {
    // Deleted (and so disconnected) when a check below fails.
    std::unique_ptr<OdbcDatabase> database(new OdbcDatabase(environment_, connectionString_));

    // Can only run after connecting, since the dialect and the version come from the server and
    // not from the connection string.
    if (checkEncodings_)
    {
      CheckEncodings(database->GetDialect(), database->GetDbmsMajorVersion(), connectionString_);
    }

    // The major version is 0 for PostgreSQL and SQLite, so they never get this statement.
    if (IsUtf8CollationNeeded(database->GetDbmsMajorVersion()))
    {
      database->ExecuteMultiLines("ALTER DATABASE CURRENT COLLATE LATIN1_GENERAL_100_CI_AS_SC_UTF8");
    }

    // Ownership passes to the caller only here, after the last step that can throw.
    return database.release();
  }
}
