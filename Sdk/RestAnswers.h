// Answers to a REST request that the host handed to a plug-in, and the host's
// MIME-type detection.
//
// The host's results are ignored. Beyond error 6 without a stored context,
// they raise only for what the host cannot read whole: error 3 for a path
// with a NUL, error 4 for an answer of 2^32 bytes or more.
#pragma once

#include "Sdk/HostServiceRecords.h"

#include <json/value.h>

#include <cstdint>
#include <string>

namespace VelmoraPlugins
{
  void AnswerString(const std::string& answer, const char* mimeType, _VelmoraPluginRestOutput_t* output);

  // The indented JSON text, as "application/json".
  void AnswerJson(const Json::Value& value, _VelmoraPluginRestOutput_t* output);

  void AnswerHttpError(uint16_t httpStatus, _VelmoraPluginRestOutput_t* output);

  void AnswerMethodNotAllowed(_VelmoraPluginRestOutput_t* output, const char* allowedMethods);

  // The host's guess for the path, or "application/octet-stream" when it
  // has none. The text is the host's and is never released.
  const char* AutodetectMimeType(const std::string& path);
}
