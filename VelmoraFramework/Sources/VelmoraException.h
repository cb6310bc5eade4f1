// The one exception type of the framework.
//
// Thrown by value, caught by reference; callers that can recover decide by
// GetErrorCode(). The code is what the host receives from a failed callback,
// so it must be a number of ErrorCode. Details are an optional free text; an
// empty details text that was given still counts as present.
//
// With "log" set, the constructor logs "<description>: <details>" at ERROR
// while the exception is built, wherever it is caught later. Building an
// exception never throws anything but the standard allocation failure.
#pragma once

#include "VelmoraFramework/Sources/Enumerations.h"

#include <memory>
#include <string>

namespace Velmora
{
  class VelmoraException
  {
  public:
    VelmoraException(const VelmoraException& other);

    VelmoraException& operator=(const VelmoraException& other);

    explicit VelmoraException(ErrorCode errorCode);

    VelmoraException(ErrorCode errorCode, const std::string& details, bool log);

    // An explicit status instead of the one that belongs to the code.
    VelmoraException(ErrorCode errorCode, HttpStatus httpStatus);

    VelmoraException(ErrorCode errorCode, HttpStatus httpStatus, const std::string& details, bool log);

    ErrorCode GetErrorCode() const
    {
      return errorCode_;
    }

    HttpStatus GetHttpStatus() const
    {
      return httpStatus_;
    }

    // The fixed description of the code, never the details.
    const char* What() const
    {
      return EnumerationToString(errorCode_);
    }

    bool HasDetails() const
    {
      return details_ != nullptr;
    }

    // "" when there are none.
    const char* GetDetails() const;

  private:
    void LogIfRequested(bool log) const;

    ErrorCode errorCode_;
    HttpStatus httpStatus_;
    std::unique_ptr<std::string> details_;
  };
}
