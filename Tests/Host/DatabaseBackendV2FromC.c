/* Compiled as C: the version-2 database declarations must stay plain C. */
#include "Sdk/DatabaseBackendV2.h"

int32_t OdbcIndexTestsAnswerTypeFromC(const DatabaseAnswerParams* answer);

int32_t OdbcIndexTestsAnswerTypeFromC(const DatabaseAnswerParams* answer)
{
  RegisterDatabaseBackendV2Params unused = { NULL, NULL, NULL, NULL, sizeof(DatabaseExtensionsTableV2) };
  (void) unused;
  return answer->valueGeneric == NULL ? answer->answerType : -answer->answerType;
}
