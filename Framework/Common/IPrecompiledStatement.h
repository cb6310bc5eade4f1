#pragma once

#include <boost/noncopyable.hpp>

namespace VelmoraDatabases
{
  // An opaque prepared statement of one connection.
  class IPrecompiledStatement : public boost::noncopyable
  {
  public:
    virtual ~IPrecompiledStatement()
    {
    }
  };
}
