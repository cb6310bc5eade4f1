/*
 * Connects plug-in code to the host through one shared context pointer, which has to be stored
 * before the configuration can be loaded from the host or host text released. Loading asks the
 * host for a text, gives it to an owner that releases it, and parses it into a JSON object that
 * the typed lookups read. A lookup has three outcomes: the option is absent, its value is
 * accepted, or it is refused with a logged message and an exception. The getters turn the first
 * outcome into a default. Logging and the version check also work without a context, by dropping
 * the text and by answering false.
 */
#include "Sdk/VelmoraPluginCppWrapper.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace VelmoraPlugins
{
  using Velmora::ErrorCode;
  using Velmora::VelmoraException;

  // ===========================================================================
  // Core
  // ===========================================================================

  namespace
  {
    // Written once at start-up, read from every host thread afterwards.
    std::atomic<_VelmoraPluginContext_t*> globalContext_(nullptr);

    void CallLogService(int32_t service, const std::string& message)
    {
      // Loaded once, so the pointer tested is the pointer called. Null is tolerated here because
      // Refuse logs before it throws and must still reach its own exception when no context is
      // stored.
      _VelmoraPluginContext_t* context = globalContext_.load();
      if (context != nullptr)
      {
        context->callService(context, service, message.c_str());  // result ignored
      }
    }

    // Logs the message through the host, then raises the bare code.
    [[noreturn]] void Refuse(const std::string& message, ErrorCode code)
    {
      // Logged first because the exception carries only the code: once it is thrown, the option
      // name or path in the text can no longer be reported.
      LogError(message);
      throw VelmoraException(code);
    }

    // Reads exactly size bytes from the start of the buffer, so no terminating NUL is needed. The
    // flag only decides whether comments are attached to the parsed values.
    bool ParseJson(Json::Value& target, const void* buffer, size_t size, bool collectComments)
    {
      const char* begin = static_cast<const char*>(buffer);
      Json::Reader reader;
      return reader.parse(begin, begin + size, target, collectComments);
    }
  }

  void SetGlobalContext(_VelmoraPluginContext_t* context)
  {
    if (context == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_NullPointer);
    }

    // Exchanging against null makes the test and the store one atomic step: of two threads
    // arriving together, one stores its pointer and the other gets the exception. The strong form
    // is needed because the weak one may fail spuriously, which would be reported here as a second
    // call.
    _VelmoraPluginContext_t* expected = nullptr;
    if (!globalContext_.compare_exchange_strong(expected, context))
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
  }

  bool HasGlobalContext()
  {
    return globalContext_.load() != nullptr;
  }

  // For callers that cannot go on without the host. Code that must not throw loads globalContext_
  // itself and tests for null.
  _VelmoraPluginContext_t* GetGlobalContext()
  {
    _VelmoraPluginContext_t* context = globalContext_.load();
    if (context == nullptr)
    {
      throw VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
    }
    return context;
  }

  // ---------------------------------------------------------------------------
  // Log functions

  void LogError(const std::string& message)
  {
    CallLogService(HostService_LogError, message);
  }

  void LogWarning(const std::string& message)
  {
    CallLogService(HostService_LogWarning, message);
  }

  void LogInfo(const std::string& message)
  {
    CallLogService(HostService_LogInfo, message);
  }

  // ---------------------------------------------------------------------------
  // JSON texts

  bool ReadJson(Json::Value& target, const void* buffer, size_t size)
  {
    return ParseJson(target, buffer, size, true);
  }

  bool ReadJson(Json::Value& target, const std::string& text)
  {
    return text.empty() ? ReadJson(target, nullptr, 0) : ReadJson(target, text.data(), text.size());
  }

  bool ReadJsonWithoutComments(Json::Value& target, const void* buffer, size_t size)
  {
    return ParseJson(target, buffer, size, false);
  }

  bool ReadJsonWithoutComments(Json::Value& target, const std::string& text)
  {
    return text.empty() ? ReadJsonWithoutComments(target, nullptr, 0)
                        : ReadJsonWithoutComments(target, text.data(), text.size());
  }

  void WriteFastJson(std::string& target, const Json::Value& source)
  {
    // FastWriter leaves out comments held in the value and by default ends the text with a line
    // feed, which callers comparing or joining texts must expect.
    Json::FastWriter writer;
    target = writer.write(source);
  }

  void WriteStyledJson(std::string& target, const Json::Value& source)
  {
    // Unlike FastWriter, this writer puts comments kept by ReadJson back into the text.
    Json::StyledWriter writer;
    target = writer.write(source);
  }

  // ---------------------------------------------------------------------------
  // VelmoraString

  VelmoraString::~VelmoraString()
  {
    // GetGlobalContext is avoided because it throws, and an exception leaving a destructor ends
    // the process.
    _VelmoraPluginContext_t* context = globalContext_.load();
    if (text_ != nullptr && context != nullptr)
    {
      context->freeHostMemory(text_);
    }
  }

  void VelmoraString::Assign(char* text)
  {
    // If Clear throws, text_ is unchanged and the new text still belongs to the caller. The new
    // text must be a different buffer from the one held, since that one is released here.
    Clear();
    text_ = text;
  }

  void VelmoraString::Clear()
  {
    if (text_ != nullptr)
    {
      GetGlobalContext()->freeHostMemory(text_);
      // Reset after the release, so that neither a later Clear nor the destructor releases the
      // same text again.
      text_ = nullptr;
    }
  }

  void VelmoraString::ToString(std::string& target) const
  {
    if (text_ == nullptr)
    {
      target.clear();
    }
    else
    {
      target.assign(text_);
    }
  }

  void VelmoraString::ToJson(Json::Value& target) const
  {
    // Tested before parsing so that a missing or empty text is reported as an internal error, and
    // only a text with content can be reported as badly formatted.
    if (text_ == nullptr || text_[0] == '\0')
    {
      Refuse("Cannot convert an empty memory buffer to JSON", Velmora::ErrorCode_InternalError);
    }

    if (!ReadJson(target, text_, std::strlen(text_)))
    {
      Refuse("Cannot convert some memory buffer to JSON", Velmora::ErrorCode_BadFileFormat);
    }
  }

  // ---------------------------------------------------------------------------
  // VelmoraConfiguration

  VelmoraConfiguration::VelmoraConfiguration() :
    VelmoraConfiguration(true)
  {
  }

  VelmoraConfiguration::VelmoraConfiguration(bool loadConfiguration)
  {
    if (!loadConfiguration)
    {
      // Set explicitly to an object because a default Json::Value is null, while the lookups
      // expect values_ to be an object. sectionPath_ stays empty, which marks the root.
      values_ = Json::Value(Json::objectValue);
      return;
    }

    _VelmoraPluginContext_t* context = GetGlobalContext();

    // A host that fails the call without writing must not leave us a stray
    // pointer to release.
    char* text = nullptr;
    // The host answers by writing its text pointer through result, so text must outlive the call.
    GetConfigurationParams params;
    params.result = &text;
    params.argument = nullptr;

    if (context->callService(context, HostService_GetConfiguration, &params) != 0 || text == nullptr)
    {
      Refuse("Cannot access the Velmora configuration", Velmora::ErrorCode_InternalError);
    }

    VelmoraString configuration;  // releases the text on every path from here
    configuration.Assign(text);
    configuration.ToJson(values_);

    // Valid JSON such as [1, 2] parses but has no named members. Refusing it here keeps the rule
    // that FindMember relies on.
    if (!values_.isObject())
    {
      Refuse("Unable to read the Velmora configuration", Velmora::ErrorCode_InternalError);
    }
  }

  std::string VelmoraConfiguration::GetPath(const std::string& key) const
  {
    // The root has an empty path and adds no leading dot. With path "A.B" and key "C" the result
    // is "A.B.C".
    return sectionPath_.empty() ? key : sectionPath_ + "." + key;
  }

  const Json::Value* VelmoraConfiguration::FindMember(const std::string& key) const
  {
    // Returns null only for an absent key, unlike the const operator[], which gives a null value
    // for it. A key present with JSON null is therefore refused by the typed lookups instead of
    // taking the default. The pointer leads into values_ and is valid only while that stays
    // unchanged.
    return values_.find(key.data(), key.data() + key.size());
  }

  void VelmoraConfiguration::RefuseOption(const std::string& key, const char* expected) const
  {
    Refuse("The configuration option \"" + GetPath(key) + "\" is not " + expected,
           Velmora::ErrorCode_BadFileFormat);
  }

  bool VelmoraConfiguration::IsSection(const std::string& key) const
  {
    const Json::Value* member = FindMember(key);
    return member != nullptr && member->isObject();
  }

  void VelmoraConfiguration::GetSection(VelmoraConfiguration& target, const std::string& key) const
  {
    // Copied first: target may be this object.
    const Json::Value* member = FindMember(key);
    const std::string path = GetPath(key);
    // The copy detaches the section from the tree that holds it. When target is this object,
    // member points inside the values_ that is replaced below, and the path has to be computed
    // before sectionPath_ changes.
    Json::Value section = (member == nullptr ? Json::Value(Json::objectValue) : *member);

    target.sectionPath_ = path;

    if (!section.isObject())
    {
      Refuse("The configuration section \"" + path + "\" is not an associative array as expected",
             Velmora::ErrorCode_BadFileFormat);
    }

    // Reached only with an object, so a refused section leaves the target's old values in place.
    // The old tree moves into the local and is freed on return.
    target.values_.swap(section);
  }

  bool VelmoraConfiguration::LookupStringValue(std::string& target, const std::string& key) const
  {
    const Json::Value* value = FindMember(key);
    if (value == nullptr)
    {
      return false;
    }

    // The type is tested first because asString would also convert numbers and Booleans: an option
    // written as 12 would be taken as "12".
    if (value->type() != Json::stringValue)
    {
      RefuseOption(key, "a string as expected");
    }

    target = value->asString();
    return true;
  }

  bool VelmoraConfiguration::LookupIntegerValue(int& target, const std::string& key) const
  {
    const Json::Value* value = FindMember(key);
    if (value == nullptr)
    {
      return false;
    }

    // A number outside 32 bits is refused like a wrong type, instead of
    // letting the JSON library's own exception escape.
    switch (value->type())
    {
      // The library stores integers in up to 64 bits, so the type alone does not prove that the
      // number fits; isInt and isUInt test the range before the conversion.
      case Json::intValue:
        if (value->isInt())
        {
          target = value->asInt();
          return true;
        }
        break;

      case Json::uintValue:
        if (value->isUInt())
        {
          // Values up to 2147483647 keep their number. With the usual two's complement conversion,
          // 3000000000 becomes 3000000000 - 4294967296 = -1294967296.
          target = static_cast<int>(value->asUInt());
          return true;
        }
        break;

      default:
        break;
    }

    // RefuseOption never returns, which is why no return statement follows it.
    RefuseOption(key, "an integer as expected");
  }

  bool VelmoraConfiguration::LookupUnsignedIntegerValue(unsigned int& target, const std::string& key) const
  {
    int value;
    if (!LookupIntegerValue(value, key))
    {
      return false;
    }

    // Zero passes, so the accepted range is 0 to 2147483647.
    if (value < 0)
    {
      RefuseOption(key, "a positive integer as expected");
    }

    target = static_cast<unsigned int>(value);
    return true;
  }

  bool VelmoraConfiguration::LookupBooleanValue(bool& target, const std::string& key) const
  {
    const Json::Value* value = FindMember(key);
    if (value == nullptr)
    {
      return false;
    }

    // asBool would also accept numbers, so without this test an option written as 1 would be read
    // as true.
    if (value->type() != Json::booleanValue)
    {
      RefuseOption(key, "a Boolean as expected");
    }

    target = value->asBool();
    return true;
  }

  bool VelmoraConfiguration::LookupFloatValue(float& target, const std::string& key) const
  {
    const Json::Value* value = FindMember(key);
    if (value == nullptr)
    {
      return false;
    }

    switch (value->type())
    {
      case Json::realValue:
        target = value->asFloat();
        return true;

      case Json::intValue:
        if (value->isInt())
        {
          // A float holds 24 significant bits, so large integers are rounded: 16777217 becomes
          // 16777216.
          target = static_cast<float>(value->asInt());
          return true;
        }
        break;

      case Json::uintValue:
        if (value->isUInt())
        {
          target = static_cast<float>(value->asUInt());
          return true;
        }
        break;

      default:
        break;
    }

    RefuseOption(key, "a number as expected");
  }

  bool VelmoraConfiguration::LookupListOfStrings(std::list<std::string>& target,
                                                 const std::string& key,
                                                 bool allowSingleString) const
  {
    target.clear();

    const Json::Value* value = FindMember(key);
    if (value == nullptr)
    {
      return false;
    }

    // With the flag set, "a" gives the same one-element list as ["a"]. Without it, a single string
    // falls through to the refusal at the end.
    if (value->type() == Json::stringValue && allowSingleString)
    {
      target.push_back(value->asString());
      return true;
    }

    if (value->type() == Json::arrayValue)
    {
      for (Json::ArrayIndex i = 0; i < value->size(); i++)
      {
        const Json::Value& element = (*value)[i];
        if (element.type() != Json::stringValue)
        {
          RefuseOption(key, "a list of strings as expected");
        }
        target.push_back(element.asString());
      }
      return true;
    }

    RefuseOption(key, "a list of strings as expected");
  }

  bool VelmoraConfiguration::LookupSetOfStrings(std::set<std::string>& target,
                                                const std::string& key,
                                                bool allowSingleString) const
  {
    // Read into a local list first, so an exception halfway through the array cannot leave a
    // partly filled target. Duplicates merge on insertion: ["b", "a", "b"] gives the two entries
    // "a" and "b".
    std::list<std::string> list;
    if (!LookupListOfStrings(list, key, allowSingleString))
    {
      return false;
    }

    target.clear();
    target.insert(list.begin(), list.end());
    return true;
  }

  std::string VelmoraConfiguration::GetStringValue(const std::string& key, const std::string& defaultValue) const
  {
    std::string value;
    // The default covers absence only; a value of the wrong type throws from the lookup.
    return LookupStringValue(value, key) ? value : defaultValue;
  }

  int VelmoraConfiguration::GetIntegerValue(const std::string& key, int defaultValue) const
  {
    // Left uninitialised because it is read only after the lookup returned true, which happens
    // only once it has been assigned. The getters below rely on the same rule.
    int value;
    return LookupIntegerValue(value, key) ? value : defaultValue;
  }

  unsigned int VelmoraConfiguration::GetUnsignedIntegerValue(const std::string& key, unsigned int defaultValue) const
  {
    unsigned int value;
    return LookupUnsignedIntegerValue(value, key) ? value : defaultValue;
  }

  bool VelmoraConfiguration::GetBooleanValue(const std::string& key, bool defaultValue) const
  {
    bool value;
    return LookupBooleanValue(value, key) ? value : defaultValue;
  }

  float VelmoraConfiguration::GetFloatValue(const std::string& key, float defaultValue) const
  {
    float value;
    return LookupFloatValue(value, key) ? value : defaultValue;
  }

  void VelmoraConfiguration::GetDictionary(std::map<std::string, std::string>& target, const std::string& key) const
  {
    target.clear();

    const Json::Value* value = FindMember(key);
    if (value == nullptr)
    {
      return;
    }

    if (value->type() != Json::objectValue)
    {
      RefuseOption(key, "a dictionary mapping strings to strings");
    }

    for (const std::string& name : value->getMemberNames())
    {
      const Json::Value& element = (*value)[name];
      if (element.type() != Json::stringValue)
      {
        RefuseOption(key, "a dictionary mapping strings to strings");
      }
      // Pairs are stored as they are checked, so when a later member is refused the target keeps
      // those already read.
      target[name] = element.asString();
    }
  }

  // ---------------------------------------------------------------------------
  // Version check

  bool CheckMinimalVelmoraVersion(unsigned int major, unsigned int minor, unsigned int revision)
  {
    _VelmoraPluginContext_t* context = globalContext_.load();
    if (context == nullptr || context->hostVersion == nullptr)
    {
      return false;
    }

    // This name carries no numbers to compare, so it has to be accepted before the parsing below
    // would reject it.
    if (std::strcmp(context->hostVersion, "mainline") == 0)
    {
      return true;
    }

    int hostMajor, hostMinor, hostRevision;
    // The result counts the numbers read, so "1.12" gives 2 and is refused, while text after the
    // third number is ignored. Negative numbers must go before the casts below, where -1 would
    // become 4294967295 and look newer than any requirement.
    if (std::sscanf(context->hostVersion, "%4d.%4d.%4d", &hostMajor, &hostMinor, &hostRevision) != 3 ||
        hostMajor < 0 || hostMinor < 0 || hostRevision < 0)
    {
      return false;
    }

    // The first differing number decides. Host 1.12.3 against a required 1.9.7 has equal majors,
    // then 12 > 9 answers true and the revisions are not compared.
    if (static_cast<unsigned int>(hostMajor) != major)
    {
      return static_cast<unsigned int>(hostMajor) > major;
    }

    if (static_cast<unsigned int>(hostMinor) != minor)
    {
      return static_cast<unsigned int>(hostMinor) > minor;
    }

    return static_cast<unsigned int>(hostRevision) >= revision;
  }

  void ReportMinimalVelmoraVersion(unsigned int major, unsigned int minor, unsigned int revision)
  {
    // A null version is shown as an empty text, because building a std::string from a null pointer
    // is undefined.
    const char* hostVersion = GetGlobalContext()->hostVersion;
    LogError("Your version of the Velmora core (" + std::string(hostVersion == nullptr ? "" : hostVersion) +
             ") is too old to run this plugin (version " + std::to_string(major) + "." +
             std::to_string(minor) + "." + std::to_string(revision) + " is required)");
  }
}
