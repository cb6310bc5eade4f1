/* Compiled as C: the version-3 database declarations must stay plain C. */
#include "Sdk/DatabaseBackendV3.h"

const char* OdbcIndexTestsEventTextFromC(const VelmoraPluginDatabaseEvent* event);

const char* OdbcIndexTestsEventTextFromC(const VelmoraPluginDatabaseEvent* event)
{
  RegisterDatabaseBackendV3Params unused = { NULL, sizeof(DatabaseBackendTableV3), 0, NULL };
  (void) unused;
  return event->type == VelmoraPluginDatabaseEventType_DeletedAttachment ? event->attachment.uuid
                                                                         : event->resource.publicId;
}
