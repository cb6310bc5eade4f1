// The host-service wrapper: how the plug-in's own code calls the host without
// handling the raw context record.
//
// The host context is stored once at start-up (SetGlobalContext), before the
// host calls the plug-in from other threads, and only read afterwards; every
// function here may then be called from any thread. VelmoraString and
// VelmoraConfiguration objects are plain values owned by one caller at a time.
//
// Failures are Velmora::VelmoraException carrying only their code (no details,
// no self-logging). Where a failure has a message, the message has already been
// handed to the host's error service when the exception is raised.
//
// The file is laid out in sections: the core (context holder, log functions,
// JSON texts, VelmoraString, VelmoraConfiguration, version check) comes first;
// each family of host services (memory buffers, REST and HTTP calls, images,
// jobs, ...) adds a section of its own built on the core.
#pragma once

#include "Sdk/PluginContext.h"

#include <json/value.h>

#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <string>

namespace VelmoraPlugins
{
  // ---------------------------------------------------------------------------
  // Context holder

  // Stores the host context for the life of the library. Null is error 35; a
  // second call is error 6 and keeps the first context.
  void SetGlobalContext(_VelmoraPluginContext_t* context);

  bool HasGlobalContext();

  // Error 6 when no context was stored.
  _VelmoraPluginContext_t* GetGlobalContext();

  // ---------------------------------------------------------------------------
  // Log functions: hand the text to the host's log services. Without a stored
  // context the text is dropped; they never fail.

  void LogError(const std::string& message);

  void LogWarning(const std::string& message);

  void LogInfo(const std::string& message);

  // ---------------------------------------------------------------------------
  // JSON texts. Parsing accepts comments; the plain forms keep them in the
  // value, the WithoutComments forms drop them. The result tells whether the
  // text parsed.

  bool ReadJson(Json::Value& target, const void* buffer, size_t size);

  bool ReadJson(Json::Value& target, const std::string& text);

  bool ReadJsonWithoutComments(Json::Value& target, const void* buffer, size_t size);

  bool ReadJsonWithoutComments(Json::Value& target, const std::string& text);

  // Compact one-line form (Json::FastWriter).
  void WriteFastJson(std::string& target, const Json::Value& source);

  // Indented form (Json::StyledWriter).
  void WriteStyledJson(std::string& target, const Json::Value& source);

  // ---------------------------------------------------------------------------
  // Owner of one NUL-terminated text that the host allocated; releases it
  // exactly once through freeHostMemory.
  class VelmoraString
  {
  public:
    VelmoraString() :
      text_(nullptr)
    {
    }

    VelmoraString(const VelmoraString&) = delete;
    VelmoraString& operator=(const VelmoraString&) = delete;

    // Never throws: without a stored context there is no way to release the
    // text, and it is left alone.
    ~VelmoraString();

    // Releases the text held so far, then owns "text" (null leaves the owner
    // empty).
    void Assign(char* text);

    // Releases the text, if any. Error 6 when a text is held but no context
    // was stored (the text is then kept).
    void Clear();

    // "" for an empty owner.
    void ToString(std::string& target) const;

    // Error -1 for an empty owner or an empty text, 15 for a text that does
    // not parse.
    void ToJson(Json::Value& target) const;

  private:
    char* text_;
  };

  // ---------------------------------------------------------------------------
  // Read-only view of one JSON object of the host configuration: the whole
  // configuration or one section of it. Options are read with strict JSON
  // types: an absent option takes the caller's default, an option of another
  // type (or a number out of the option's range) is error 15 after a message
  // that names the option by its dotted path ("Odbc.IndexConnectionsCount").
  class VelmoraConfiguration
  {
  public:
    // Loads the whole configuration from the host (service 13): error -1 when
    // the host gives no text, an empty text, or a JSON value that is not an
    // object; 15 when the text does not parse.
    VelmoraConfiguration();

    // false: an empty object, the host is not called.
    explicit VelmoraConfiguration(bool loadConfiguration);

    // The key prefixed with this object's path and ".".
    std::string GetPath(const std::string& key) const;

    bool IsSection(const std::string& key) const;

    // The member "key" into target (an empty object when absent); target's
    // path becomes GetPath(key), even when the member is refused for not
    // being an object.
    void GetSection(VelmoraConfiguration& target, const std::string& key) const;

    // The lookups return false and leave the target alone when the option is
    // absent.
    bool LookupStringValue(std::string& target, const std::string& key) const;

    // A JSON integer of the 32-bit signed or unsigned range; an unsigned value
    // above 2147483647 comes out negative.
    bool LookupIntegerValue(int& target, const std::string& key) const;

    // As LookupIntegerValue, and refused when the reading is negative.
    bool LookupUnsignedIntegerValue(unsigned int& target, const std::string& key) const;

    // A JSON true or false only.
    bool LookupBooleanValue(bool& target, const std::string& key) const;

    // A JSON real, or an integer of the 32-bit range.
    bool LookupFloatValue(float& target, const std::string& key) const;

    // An array of strings, or a single string when allowSingleString is set.
    // The target is emptied first; on a refusal it keeps the elements read
    // before the offending one.
    bool LookupListOfStrings(std::list<std::string>& target,
                             const std::string& key,
                             bool allowSingleString) const;

    // As LookupListOfStrings; the target is left as it was when the option is
    // absent or refused.
    bool LookupSetOfStrings(std::set<std::string>& target,
                            const std::string& key,
                            bool allowSingleString) const;

    std::string GetStringValue(const std::string& key, const std::string& defaultValue) const;

    int GetIntegerValue(const std::string& key, int defaultValue) const;

    unsigned int GetUnsignedIntegerValue(const std::string& key, unsigned int defaultValue) const;

    bool GetBooleanValue(const std::string& key, bool defaultValue) const;

    float GetFloatValue(const std::string& key, float defaultValue) const;

    // An object of strings; the target is emptied first and stays empty when
    // the option is absent.
    void GetDictionary(std::map<std::string, std::string>& target, const std::string& key) const;

  private:
    const Json::Value* FindMember(const std::string& key) const;

    [[noreturn]] void RefuseOption(const std::string& key, const char* expected) const;

    Json::Value values_;
    std::string sectionPath_;
  };

  // ---------------------------------------------------------------------------
  // Version check

  // Whether the host is "mainline" or at least major.minor.revision; false
  // without a stored context or with a version text that is not three
  // numbers.
  bool CheckMinimalVelmoraVersion(unsigned int major, unsigned int minor, unsigned int revision);

  // Hands the "too old" message to the host's error service; error 6 without a
  // stored context.
  void ReportMinimalVelmoraVersion(unsigned int major, unsigned int minor, unsigned int revision);
}

#include "Sdk/HostServiceFamilies.h"  // the families of host services built on this core
