// The request headers of a host call as the records carry them: two parallel
// arrays of texts (names, values) in the order of the map, borrowed from the
// map, which must outlive the wrapper.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VelmoraPlugins
{
  class HeadersWrapper
  {
  public:
    // Error 3 for a name or value with a NUL, CR or LF.
    explicit HeadersWrapper(const std::map<std::string, std::string>& headers);

    HeadersWrapper(const HeadersWrapper&) = delete;
    HeadersWrapper& operator=(const HeadersWrapper&) = delete;

    // Appends a pair to the arrays alone (not to the map); the texts must
    // outlive the wrapper.
    void AddHeader(const char* name, const char* value);

    uint32_t GetCount() const;

    // Null when there is no header.
    const char* const* GetNames() const;

    const char* const* GetValues() const;

  private:
    std::vector<const char*> names_;
    std::vector<const char*> values_;
  };
}
