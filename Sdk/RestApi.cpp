/*
 * Runs each GET, POST and PUT through a local MemoryBuffer, which makes the host call and
 * separates "not found" from real failures, then copies the answer into the caller's string or
 * JSON value. When the result is false the target is left as it was. Deletions bring back no
 * answer, so they call the host directly and CheckDeletion applies the same split between false
 * and an exception.
 */
#include "Sdk/RestApi.h"

#include "Sdk/HostCall.h"
#include "Sdk/MemoryBuffer.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <cstring>

namespace VelmoraPlugins
{
  namespace
  {
    // Fills a JSON target from a successful call, leaving it alone for an
    // empty answer.
    bool ToJsonUnlessEmpty(bool found, const MemoryBuffer& answer, Json::Value& target)
    {
      // The size test comes before the parse because ToJson raises error -1 for an empty block,
      // whereas an empty answer counts as success here.
      if (found && answer.GetSize() != 0)
      {
        answer.ToJson(target);
      }
      return found;
    }

    // Maps 0 to true and 7 or 17 to false; any other code is raised by HostCall::Check, so the
    // final return is reached only on success.
    bool CheckDeletion(VelmoraPluginErrorCode result)
    {
      if (result == Velmora::ErrorCode_InexistentItem || result == Velmora::ErrorCode_UnknownResource)
      {
        return false;
      }

      HostCall::Check(result);
      return true;
    }
  }

  bool RestApiGetString(std::string& target, const std::string& uri, bool applyPlugins)
  {
    MemoryBuffer answer;
    if (!answer.RestApiGet(uri, applyPlugins))
    {
      return false;
    }
    // No size test here: for an empty block ToString gives "", which replaces the target's old
    // text.
    answer.ToString(target);
    return true;
  }

  bool RestApiGetString(std::string& target,
                        const std::string& uri,
                        const std::map<std::string, std::string>& httpHeaders,
                        bool applyPlugins)
  {
    MemoryBuffer answer;
    if (!answer.RestApiGet(uri, httpHeaders, applyPlugins))
    {
      return false;
    }
    answer.ToString(target);
    return true;
  }

  bool RestApiGet(Json::Value& target, const std::string& uri, bool applyPlugins)
  {
    MemoryBuffer answer;
    // The request runs while the arguments are evaluated, and the buffer is passed by reference,
    // so the helper already sees the filled buffer whatever the order of the arguments.
    return ToJsonUnlessEmpty(answer.RestApiGet(uri, applyPlugins), answer, target);
  }

  bool RestApiPost(Json::Value& target, const std::string& uri,
                   const void* body, size_t bodySize, bool applyPlugins)
  {
    MemoryBuffer answer;
    return ToJsonUnlessEmpty(answer.RestApiPost(uri, body, bodySize, applyPlugins), answer, target);
  }

  bool RestApiPost(Json::Value& target, const std::string& uri, const Json::Value& body, bool applyPlugins)
  {
    MemoryBuffer answer;
    return ToJsonUnlessEmpty(answer.RestApiPost(uri, body, applyPlugins), answer, target);
  }

  bool RestApiPut(Json::Value& target, const std::string& uri,
                  const void* body, size_t bodySize, bool applyPlugins)
  {
    MemoryBuffer answer;
    return ToJsonUnlessEmpty(answer.RestApiPut(uri, body, bodySize, applyPlugins), answer, target);
  }

  bool RestApiPut(Json::Value& target, const std::string& uri, const Json::Value& body, bool applyPlugins)
  {
    MemoryBuffer answer;
    return ToJsonUnlessEmpty(answer.RestApiPut(uri, body, applyPlugins), answer, target);
  }

  bool RestApiPost(std::string& target, const std::string& uri,
                   const void* body, size_t bodySize, bool applyPlugins)
  {
    MemoryBuffer answer;
    if (!answer.RestApiPost(uri, body, bodySize, applyPlugins))
    {
      return false;
    }

    // Without this test an empty answer would overwrite the target with "", as it does in
    // RestApiGetString.
    if (answer.GetSize() != 0)
    {
      answer.ToString(target);
    }
    return true;
  }

  bool RestApiDelete(const std::string& uri, bool applyPlugins)
  {
    // This service takes the URI text itself, not a record.
    const char* text = HostCall::ToText(uri);
    return CheckDeletion(HostCall::Invoke(applyPlugins ? HostService_RestApiDeleteWithPlugins
                                                       : HostService_RestApiDelete, text));
  }

  bool HttpDelete(const std::string& url, const std::string& username, const std::string& password)
  {
    SimpleHttpCallParams params;
    std::memset(&params, 0, sizeof(params));
    // No block is requested for the answer, so there is none to release afterwards.
    params.target = nullptr;
    params.method = HostHttpMethod_Delete;
    params.url = HostCall::ToText(url);
    params.username = HostCall::ToTextOrNull(username);
    params.password = HostCall::ToTextOrNull(password);

    return CheckDeletion(HostCall::Invoke(HostService_SimpleHttpCall, &params));
  }
}
