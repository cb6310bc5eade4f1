#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include <boost/noncopyable.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // An SQL text whose parameters are written "${name}", split once into
  // literal pieces and parameter references, with a declared type per
  // parameter (ValueType_Null until declared).
  class Query : public boost::noncopyable
  {
  public:
    class IParameterFormatter : public boost::noncopyable
    {
    public:
      virtual ~IParameterFormatter()
      {
      }

      // Sets "target" to the text that replaces one reference to the
      // parameter "source" of the declared "type".
      virtual void Format(std::string& target,
                          const std::string& source,
                          ValueType type) = 0;
    };

  private:
    class Token
    {
    private:
      bool isParameter_;
      std::string content_;

    public:
      Token(bool isParameter, const std::string& content) :
        isParameter_(isParameter),
        content_(content)
      {
      }

      bool IsParameter() const
      {
        return isParameter_;
      }

      const std::string& GetContent() const
      {
        return content_;
      }
    };

    typedef std::map<std::string, ValueType> Parameters;

    std::vector<std::unique_ptr<Token>> tokens_;
    Parameters parameters_;
    bool readOnly_;

    void Setup(const std::string& sql);

  public:
    explicit Query(const std::string& sql);

    Query(const std::string& sql, bool readOnly);

    void SetReadOnly(bool isReadOnly)
    {
      readOnly_ = isReadOnly;
    }

    bool IsReadOnly() const
    {
      return readOnly_;
    }

    bool HasParameter(const std::string& parameter) const;

    // Both throw ErrorCode_InexistentItem for a name the text does not reference.
    ValueType GetType(const std::string& parameter) const;

    void SetType(const std::string& parameter, ValueType type);

    // Rebuilds the text, calling the formatter once per reference, in order.
    void Format(std::string& target, IParameterFormatter& formatter) const;
  };
}
