// The host's list of peers (the remote servers of the same kind that its
// configuration declares), read once at construction, and REST requests
// addressed to a peer by index or by name.
//
// Owns the host's list and releases it (HostService_FreePeers) when
// destroyed. Not copyable; one caller at a time. Indexes are checked against
// the host's count of peers; when two peers share a name, lookups by that
// name reach the later one.
#pragma once

#include "Sdk/HttpClientRecords.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace VelmoraPlugins
{
  class MemoryBuffer;

  class VelmoraPeers
  {
  public:
    // Error 1 when the host gives no list or a peer without a name; a host
    // that refuses to count its peers gives an empty list.
    VelmoraPeers();

    VelmoraPeers(const VelmoraPeers&) = delete;
    VelmoraPeers& operator=(const VelmoraPeers&) = delete;

    ~VelmoraPeers();

    // Passed with every request; 0 at construction.
    void SetTimeout(uint32_t timeout);

    size_t GetPeersCount() const
    {
      return count_;
    }

    bool LookupName(size_t& index, const std::string& name) const;

    // Error 17 after "Inexistent peer: " + name.
    size_t GetPeerIndex(const std::string& name) const;

    // Error 3 for an index out of range, 1 when the host gives no text.
    std::string GetPeerName(size_t index) const;

    std::string GetPeerUrl(size_t index) const;

    std::string GetPeerUrl(const std::string& name) const;

    // False, and the target untouched, when the host gives no text.
    bool LookupUserProperty(std::string& target, size_t index, const std::string& key) const;

    bool LookupUserProperty(std::string& target, const std::string& name, const std::string& key) const;

    // The requests give true exactly when the peer answered 200; a refused
    // request gives false and leaves the target alone. DoGet and DoPost put
    // the answer into the target whatever the status. An index out of range
    // is error 3; an unknown name gives false without calling the host.
    bool DoGet(MemoryBuffer& target, size_t index, const std::string& uri) const;

    bool DoGet(MemoryBuffer& target, const std::string& name, const std::string& uri) const;

    bool DoPost(MemoryBuffer& target, size_t index, const std::string& uri, const std::string& body) const;

    bool DoPost(MemoryBuffer& target, const std::string& name, const std::string& uri, const std::string& body) const;

    bool DoPut(size_t index, const std::string& uri, const std::string& body) const;

    bool DoPut(const std::string& name, const std::string& uri, const std::string& body) const;

    bool DoDelete(size_t index, const std::string& uri) const;

    bool DoDelete(const std::string& name, const std::string& uri) const;

    // The JSON forms read the answer of a true request with
    // MemoryBuffer::ToJson (error -1 for an empty answer, 15 for one that
    // does not parse).
    bool DoGet(Json::Value& target, size_t index, const std::string& uri) const;

    bool DoGet(Json::Value& target, const std::string& name, const std::string& uri) const;

    bool DoPost(Json::Value& target, size_t index, const std::string& uri, const std::string& body) const;

    bool DoPost(Json::Value& target, const std::string& name, const std::string& uri, const std::string& body) const;

  private:
    void CheckIndex(size_t index) const;

    // The host's text, or null.
    const char* ReadProperty(int32_t service, size_t index, const char* key) const;

    std::string GetPeerProperty(int32_t service, size_t index) const;

    // "answer" null discards the answer's bytes.
    bool Call(MemoryBuffer* answer, size_t index, HostHttpMethod method,
              const std::string& uri, const std::string& body) const;

    _VelmoraPluginPeers_t* peers_;
    std::map<std::string, uint32_t> index_;
    uint32_t timeout_;
    uint32_t count_;
  };
}
