/*
 * Turns each answer into a zero-filled record on the stack and hands it to the host in a single
 * call. The host borrows the texts only for that call, so none has to outlive the function.
 * AnswerJson serializes first and then goes through AnswerString, while the other functions call
 * their own service.
 */
#include "Sdk/RestAnswers.h"

#include "Sdk/HostCall.h"
#include "Sdk/VelmoraPluginCppWrapper.h"

#include <cstring>

namespace VelmoraPlugins
{
  void AnswerString(const std::string& answer, const char* mimeType, _VelmoraPluginRestOutput_t* output)
  {
    AnswerBufferParams params;
    std::memset(&params, 0, sizeof(params));
    params.output = output;
    params.answer = answer.data();
    // The length travels beside the pointer, so an answer may contain NUL bytes; a length beyond
    // 32 bits raises here, before the host is called.
    params.answerSize = HostCall::ToSize(answer.size());
    params.mimeType = mimeType;

    HostCall::Invoke(HostService_AnswerBuffer, &params);  // result ignored
  }

  void AnswerJson(const Json::Value& value, _VelmoraPluginRestOutput_t* output)
  {
    std::string text;
    WriteStyledJson(text, value);
    AnswerString(text, "application/json", output);
  }

  void AnswerHttpError(uint16_t httpStatus, _VelmoraPluginRestOutput_t* output)
  {
    AnswerHttpStatusParams params;
    std::memset(&params, 0, sizeof(params));
    params.output = output;
    params.status = httpStatus;

    HostCall::Invoke(HostService_AnswerHttpStatus, &params);  // result ignored
  }

  void AnswerMethodNotAllowed(_VelmoraPluginRestOutput_t* output, const char* allowedMethods)
  {
    AnswerMethodNotAllowedParams params;
    std::memset(&params, 0, sizeof(params));
    params.output = output;
    params.allowedMethods = allowedMethods;

    HostCall::Invoke(HostService_AnswerMethodNotAllowed, &params);  // result ignored
  }

  const char* AutodetectMimeType(const std::string& path)
  {
    const char* mimeType = nullptr;

    AutodetectMimeTypeParams params;
    std::memset(&params, 0, sizeof(params));
    params.result = &mimeType;
    params.path = HostCall::ToText(path);

    // A success that leaves the pointer null also takes the fallback, so callers never receive
    // null.
    if (HostCall::Invoke(HostService_AutodetectMimeType, &params) != VelmoraPluginErrorCode_Success ||
        mimeType == nullptr)
    {
      return "application/octet-stream";
    }

    return mimeType;
  }
}
