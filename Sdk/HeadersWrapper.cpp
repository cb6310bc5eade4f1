/*
 * Splits a header map into parallel name and value arrays, where index i of both belongs to one
 * header, without copying the texts.
 */
#include "Sdk/HeadersWrapper.h"

#include "Sdk/HostCall.h"

namespace VelmoraPlugins
{
  HeadersWrapper::HeadersWrapper(const std::map<std::string, std::string>& headers)
  {
    // The extra slot lets one AddHeader call follow without reallocating the arrays.
    names_.reserve(headers.size() + 1);
    values_.reserve(headers.size() + 1);

    for (const auto& header : headers)
    {
      names_.push_back(HostCall::ToHeaderText(header.first));
      values_.push_back(HostCall::ToHeaderText(header.second));
    }
  }

  void HeadersWrapper::AddHeader(const char* name, const char* value)
  {
    names_.push_back(name);
    values_.push_back(value);
  }

  uint32_t HeadersWrapper::GetCount() const
  {
    return HostCall::ToSize(names_.size());
  }

  const char* const* HeadersWrapper::GetNames() const
  {
    // An empty vector's data() may be non-null, so null is returned explicitly.
    return names_.empty() ? nullptr : names_.data();
  }

  const char* const* HeadersWrapper::GetValues() const
  {
    return values_.empty() ? nullptr : values_.data();
  }
}
