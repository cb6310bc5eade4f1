/* Compiled as C: the records of the wrapper families must stay plain C. */
#include "Sdk/HttpClientRecords.h"
#include "Sdk/ImageRecords.h"
#include "Sdk/JobRecords.h"

int32_t OdbcIndexTestsFreeImageFromC(_VelmoraPluginContext_t* context, const _VelmoraPluginImage_t* image);

int32_t OdbcIndexTestsFreeImageFromC(_VelmoraPluginContext_t* context, const _VelmoraPluginImage_t* image)
{
  HostObjectParams params = { image };
  DicomInstanceAccessParams access = { 0 };
  access.resultString = NULL;  /* the anonymous unions are C11 */
  (void) access;
  return context->callService(context, HostService_FreeImage, &params);
}
