// Toolbox: typed members, parsing, writing and copies of JSON values.

#include "VelmoraFramework/Sources/Toolbox.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <json/reader.h>
#include <json/writer.h>

#include <limits>

namespace Velmora
{
  namespace
  {
    // A member of another type is a caller's mistake, not an absent member.
    bool HasField(const Json::Value& json, const std::string& key, Json::ValueType expectedType)
    {
      // The object test comes first, so a null, an array or a scalar in place of the object counts
      // as a missing member, and the getters below fall back on their default.
      if (json.type() != Json::objectValue ||
          !json.isMember(key))
      {
        return false;
      }

      // The comparison is exact and no jsoncpp conversion is tried: an explicit null, or 5.0 where
      // intValue is expected, throws and does not give the default. Since json is const,
      // operator[] only reads here and cannot insert the key.
      if (json[key].type() != expectedType)
      {
        throw VelmoraException(ErrorCode_BadParameterType);
      }

      return true;
    }

    // The four public readers all end here and differ only in how they pass the text and in
    // collectComments. Malformed text and a parser exception both come back as false, so a caller
    // has to test the result to notice a failure.
    bool Parse(Json::Value& target, const void* buffer, size_t size, bool collectComments)
    {
      const char* begin = static_cast<const char*>(buffer);
      try
      {
        Json::Reader reader;
        // The reader is given both ends of the range, so the buffer needs no terminating zero.
        return reader.parse(begin, begin + size, target, collectComments);
      }
      catch (const Json::Exception&)
      {
        return false;   // the parser's own limit on nesting depth
      }
    }

    // Rebuilds the value from its plain data. jsoncpp stores comments inside each Json::Value, so
    // an ordinary copy would carry them along; here every node is made anew, with one level of
    // recursion for each level of nesting.
    Json::Value CopyWithoutComments(const Json::Value& source)
    {
      switch (source.type())
      {
        case Json::nullValue:
          return Json::Value(Json::nullValue);

        case Json::intValue:
          // Signed and unsigned integers have separate cases so that the copy keeps the exact
          // type, which HasField compares.
          return Json::Value(static_cast<Json::Int64>(source.asInt64()));

        case Json::uintValue:
          return Json::Value(static_cast<Json::UInt64>(source.asUInt64()));

        case Json::realValue:
          return Json::Value(source.asDouble());

        case Json::stringValue:
          return Json::Value(source.asString());

        case Json::booleanValue:
          return Json::Value(source.asBool());

        case Json::arrayValue:
        {
          // Naming the type keeps an empty array an array; a default-constructed value would come
          // out as null.
          Json::Value copy(Json::arrayValue);
          for (Json::ArrayIndex i = 0; i < source.size(); i++)
          {
            copy.append(CopyWithoutComments(source[i]));
          }
          return copy;
        }

        case Json::objectValue:
        default:
        {
          Json::Value copy(Json::objectValue);
          for (const std::string& name : source.getMemberNames())
          {
            copy[name] = CopyWithoutComments(source[name]);
          }
          return copy;
        }
      }
    }

    // Gate for CopyJsonWithoutComments: with a type outside this list, that method returns and
    // leaves its target as it was.
    bool IsCopiedType(Json::ValueType type)
    {
      switch (type)
      {
        case Json::nullValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::stringValue:
        case Json::booleanValue:
        case Json::arrayValue:
        case Json::objectValue:
          return true;

        default:
          return false;
      }
    }

    // Reduces each described entry to a plain member. For example, "0010,0010": {"Name":
    // "PatientName", "Type": "String", "Value": "A"} becomes "0010,0010": "A" in the short format
    // and "PatientName": "A" in the human one. Sequences recurse, so the object test below applies
    // to every item too.
    Json::Value Simplify(const Json::Value& source, DicomToJsonFormat format)
    {
      if (source.type() != Json::objectValue)
      {
        throw VelmoraException(ErrorCode_BadFileFormat);
      }

      Json::Value target(Json::objectValue);

      for (Json::Value::const_iterator it = source.begin(); it != source.end(); ++it)
      {
        const Json::Value& value = *it;
        // A missing "Type" reads as null, which asString turns into an empty string. Such an entry
        // matches no branch below and is left out of the result, as is one with an unlisted type.
        const std::string type = value["Type"].asString();

        std::string name;
        // The format is tested once per entry, so an empty object gives an empty result whatever
        // the format is. Members are assigned by name, and a later entry replaces an earlier one
        // with the same name.
        switch (format)
        {
          case DicomToJsonFormat_Short:
            name = it.name();
            break;

          case DicomToJsonFormat_Human:
            name = value["Name"].asString();
            break;

          default:
            throw VelmoraException(ErrorCode_ParameterOutOfRange);
        }

        if (type == "String")
        {
          target[name] = value["Value"].asString();
        }
        else if (type == "TooLong" ||
                 type == "Null" ||
                 type == "Binary")
        {
          // The key is kept with a null, so the result still shows that the entry exists although
          // its content is not carried over.
          target[name] = Json::nullValue;
        }
        else if (type == "Sequence")
        {
          const Json::Value& items = value["Value"];
          Json::Value sequence(Json::arrayValue);
          // An empty sequence stays in the result as an empty array.
          for (Json::ArrayIndex i = 0; i < items.size(); i++)
          {
            sequence.append(Simplify(items[i], format));
          }
          target[name] = sequence;
        }
      }

      return target;
    }
  }


  std::string Toolbox::GetJsonStringField(const Json::Value& json,
                                          const std::string& key,
                                          const std::string& defaultValue)
  {
    return HasField(json, key, Json::stringValue) ? json[key].asString() : defaultValue;
  }

  bool Toolbox::GetJsonBooleanField(const Json::Value& json,
                                    const std::string& key,
                                    bool defaultValue)
  {
    return HasField(json, key, Json::booleanValue) ? json[key].asBool() : defaultValue;
  }

  int Toolbox::GetJsonIntegerField(const Json::Value& json,
                                   const std::string& key,
                                   int defaultValue)
  {
    if (!HasField(json, key, Json::intValue))
    {
      return defaultValue;
    }

    // jsoncpp holds any 64-bit signed value as intValue, and its asInt()
    // throws its own LogicError outside the range of int.
    const Json::Int64 value = json[key].asInt64();
    // With a 32-bit int, 2147483647 passes and 2147483648 throws, so the cast at the end cannot
    // change the value.
    if (value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    return static_cast<int>(value);
  }

  unsigned int Toolbox::GetJsonUnsignedIntegerField(const Json::Value& json,
                                                    const std::string& key,
                                                    unsigned int defaultValue)
  {
    if (!HasField(json, key, Json::intValue))
    {
      return defaultValue;
    }

    const Json::Int64 value = json[key].asInt64();
    // Negative values are refused first, so the cast to UInt64 only sees values it keeps
    // unchanged, and the comparison is then between two unsigned numbers.
    if (value < 0 ||
        static_cast<Json::UInt64>(value) > std::numeric_limits<unsigned int>::max())
    {
      throw VelmoraException(ErrorCode_ParameterOutOfRange);
    }

    return static_cast<unsigned int>(value);
  }

  bool Toolbox::ReadJson(Json::Value& target, const std::string& source)
  {
    return Parse(target, source.data(), source.size(), true);
  }

  bool Toolbox::ReadJson(Json::Value& target, const void* buffer, size_t size)
  {
    return Parse(target, buffer, size, true);
  }

  bool Toolbox::ReadJsonWithoutComments(Json::Value& target, const std::string& source)
  {
    return Parse(target, source.data(), source.size(), false);
  }

  bool Toolbox::ReadJsonWithoutComments(Json::Value& target, const void* buffer, size_t size)
  {
    return Parse(target, buffer, size, false);
  }

  void Toolbox::WriteFastJson(std::string& target, const Json::Value& source)
  {
    Json::FastWriter writer;
    // FastWriter gives compact text without the comments held by the value. The previous content
    // of target is replaced, not extended.
    target = writer.write(source);
  }

  void Toolbox::WriteStyledJson(std::string& target, const Json::Value& source)
  {
    Json::StyledWriter writer;
    // StyledWriter indents the text and also writes the comments attached to the values, so what
    // ReadJson collected reappears here.
    target = writer.write(source);
  }

  void Toolbox::CopyJsonWithoutComments(Json::Value& target, const Json::Value& source)
  {
    if (IsCopiedType(source.type()))
    {
      // Built aside, then swapped in whole: the source may be the target, and
      // the swap also takes away any comment that the target had.
      Json::Value copy = CopyWithoutComments(source);
      target.swap(copy);
    }
  }

  void Toolbox::SimplifyDicomAsJson(Json::Value& target,
                                    const Json::Value& source,
                                    DicomToJsonFormat format)
  {
    // The result is complete before target is touched: an exception from any depth leaves target
    // unchanged, and source and target may be the same value.
    Json::Value simplified = Simplify(source, format);
    target.swap(simplified);
  }
}
