#pragma once

#include "Framework/Common/DatabasesEnumerations.h"
#include "Framework/Common/NameIndex.h"

#include <boost/noncopyable.hpp>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  // An SQL text whose parameters are written "${name}", split once into
  // literal pieces and parameter references, with a declared type per
  // parameter (ValueType_Null until declared). The pieces are places in the
  // query's own copy of the text, so that parsing allocates no piece.
  class Query : public boost::noncopyable
  {
  private:
    // A piece of the text: literal SQL, or a reference to a parameter.
    struct Token
    {
      size_t offset;      // of a literal, in sql_
      size_t length;
      size_t parameter;   // of a reference, in parameters_; LITERAL for a literal
    };

    struct Parameter
    {
      std::string name;
      ValueType type;
    };

    static const size_t LITERAL = static_cast<size_t>(-1);

    std::string sql_;
    std::vector<Token> tokens_;
    std::vector<Parameter> parameters_;   // in the order of their first reference
    NameIndex index_;                     // of parameters_ by name
    bool readOnly_;

    void Setup();

    size_t Locate(const std::string& parameter) const;

    Parameter& GetParameter(const std::string& parameter);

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
