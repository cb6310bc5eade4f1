/*
 * Creates, configures and frees the ODBC environment handle. The constructor either yields a
 * handle set to ODBC 3 behaviour or throws with nothing left allocated, and the destructor frees
 * it.
 */
#include "Framework/Odbc/OdbcEnvironment.h"

#include "Framework/Odbc/OdbcDiagnostics.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <clocale>
#include <sqlext.h>

namespace VelmoraDatabases
{
  void OdbcEnvironment::GlobalInitialization()
  {
    // The locale belongs to the whole process, and changing it can race with other running
    // threads.
    setlocale(LC_ALL, "C");
  }


  OdbcEnvironment::OdbcEnvironment() :
    handle_(SQL_NULL_HENV)
  {
    LOG(INFO) << "Creating the ODBC environment";

    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_)))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                                      "Cannot create ODBC environment", true);
    }

    // The version has to be declared before any connection handle is allocated on the environment.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    {
      // The destructor does not run when the constructor throws, so the handle is freed here.
      SQLFreeHandle(SQL_HANDLE_ENV, handle_);
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseEngine,
                                      "Your environment doesn't support ODBC 3.x", true);
    }
  }


  OdbcEnvironment::~OdbcEnvironment()
  {
    LOG(INFO) << "Destructing the ODBC environment";

    // Fails while a connection handle is still allocated on the environment; a destructor can only
    // log it.
    if (!SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_ENV, handle_)))
    {
      LOG(ERROR) << "Cannot tear down ODBC environment";
    }
  }


  std::string OdbcEnvironment::FormatError(SQLHANDLE handle, SQLSMALLINT handleType)
  {
    return OdbcDiagnostics(handleType, handle).Format();
  }
}
