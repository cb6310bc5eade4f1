/*
 * Builds, copies and reports errors made of a code, an HTTP status and optional details.
 * Constructors given no status derive it from the code. Details live in a string of their own that
 * copies duplicate, and a null pointer means that none were given. Constructors that take details
 * store them before they log.
 */
#include "VelmoraFramework/Sources/VelmoraException.h"

#include "VelmoraFramework/Sources/Logging.h"

namespace Velmora
{
  VelmoraException::VelmoraException(const VelmoraException& other) :
    errorCode_(other.errorCode_),
    httpStatus_(other.httpStatus_),
    details_(other.details_ ? new std::string(*other.details_) : nullptr)
  {
  }

  VelmoraException& VelmoraException::operator=(const VelmoraException& other)
  {
    if (this != &other)
    {
      // The new string is allocated before anything changes, so a failed allocation leaves this
      // object as it was.
      details_.reset(other.details_ ? new std::string(*other.details_) : nullptr);
      errorCode_ = other.errorCode_;
      httpStatus_ = other.httpStatus_;
    }

    return *this;
  }

  VelmoraException::VelmoraException(ErrorCode errorCode) :
    errorCode_(errorCode),
    httpStatus_(ConvertErrorCodeToHttpStatus(errorCode))
  {
  }

  VelmoraException::VelmoraException(ErrorCode errorCode, const std::string& details, bool log) :
    errorCode_(errorCode),
    httpStatus_(ConvertErrorCodeToHttpStatus(errorCode)),
    details_(new std::string(details))
  {
    LogIfRequested(log);
  }

  VelmoraException::VelmoraException(ErrorCode errorCode, HttpStatus httpStatus) :
    errorCode_(errorCode),
    httpStatus_(httpStatus)
  {
  }

  VelmoraException::VelmoraException(ErrorCode errorCode, HttpStatus httpStatus,
                                     const std::string& details, bool log) :
    errorCode_(errorCode),
    httpStatus_(httpStatus),
    details_(new std::string(details))
  {
    LogIfRequested(log);
  }

  const char* VelmoraException::GetDetails() const
  {
    // The pointer belongs to this exception and must not outlive it or an assignment to it.
    return details_ ? details_->c_str() : "";
  }

  void VelmoraException::LogIfRequested(bool log) const
  {
    // The details are dereferenced below, so only constructors that set them may call this.
    if (log)
    {
      // A log statement never throws, so neither does this.
      LOG(ERROR) << What() << ": " << *details_;
    }
  }
}
