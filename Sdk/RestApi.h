// Calls into the host's own REST API and plain HTTP deletions, with text or
// JSON results. Each call goes through a temporary MemoryBuffer that is
// released on every path.
//
// The bool result is false when the host answers 7 (inexistent item) or 17
// (unknown resource); every other failure is raised as a VelmoraException of
// the host's code, and the refusals of MemoryBuffer (texts, sizes, JSON)
// apply. "applyPlugins" lets the other plug-ins' handlers serve the call.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <map>
#include <string>

namespace VelmoraPlugins
{
  // The target receives the answer (an empty answer empties it).
  bool RestApiGetString(std::string& target, const std::string& uri, bool applyPlugins);

  bool RestApiGetString(std::string& target,
                        const std::string& uri,
                        const std::map<std::string, std::string>& httpHeaders,
                        bool applyPlugins);

  // For the JSON forms, an empty answer leaves the target untouched and still
  // gives true; an answer that does not parse is error 15 after its message.
  bool RestApiGet(Json::Value& target, const std::string& uri, bool applyPlugins);

  bool RestApiPost(Json::Value& target, const std::string& uri,
                   const void* body, size_t bodySize, bool applyPlugins);

  bool RestApiPost(Json::Value& target, const std::string& uri, const Json::Value& body, bool applyPlugins);

  bool RestApiPut(Json::Value& target, const std::string& uri,
                  const void* body, size_t bodySize, bool applyPlugins);

  bool RestApiPut(Json::Value& target, const std::string& uri, const Json::Value& body, bool applyPlugins);

  // An empty answer leaves the target as it was.
  bool RestApiPost(std::string& target, const std::string& uri,
                   const void* body, size_t bodySize, bool applyPlugins);

  bool RestApiDelete(const std::string& uri, bool applyPlugins);

  // An empty username or password is sent as null.
  bool HttpDelete(const std::string& url, const std::string& username, const std::string& password);
}
