/*
 * Wraps the host's C calls on its list of peers. The constructor fetches the list, the count and
 * each name, and fills the map that turns a name into an index. Methods that take a name resolve
 * it there and hand over to their form by index. Texts are then read through ReadProperty and
 * requests sent through Call, both behind CheckIndex; only the constructor reads names without
 * that check.
 */
#include "Sdk/VelmoraPeers.h"

#include "Sdk/HostCall.h"
#include "Sdk/MemoryBuffer.h"
#include "Sdk/VelmoraPluginCppWrapper.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <cstring>

namespace VelmoraPlugins
{
  namespace
  {
    // No other status counts as success: a 201 or 204 also makes Call return false, though the
    // answer is still handed over.
    const uint16_t HTTP_OK = 200;

    // The result is ignored because the callers are the destructor and a constructor about to
    // raise, and neither could act on a refusal.
    void FreePeers(_VelmoraPluginPeers_t* peers)
    {
      HostObjectParams params;
      params.object = peers;
      HostCall::Invoke(HostService_FreePeers, &params);
    }
  }

  VelmoraPeers::VelmoraPeers() :
    peers_(nullptr),
    timeout_(0),
    count_(0)
  {
    _VelmoraPluginPeers_t* peers = nullptr;

    GetPeersParams params;
    std::memset(&params, 0, sizeof(params));
    params.peers = &peers;

    if (HostCall::Invoke(HostService_GetPeers, &params) != VelmoraPluginErrorCode_Success ||
        peers == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }

    // Stored before the names are read, because ReadProperty takes the handle from this field.
    peers_ = peers;

    uint32_t count = 0;
    GetPeersCountParams countParams;
    std::memset(&countParams, 0, sizeof(countParams));
    countParams.target = &count;
    countParams.peers = peers_;

    if (HostCall::Invoke(HostService_GetPeersCount, &countParams) != VelmoraPluginErrorCode_Success)
    {
      // count_ stays 0 and the map empty, so every index and every name is unknown. The
      // constructor has still completed, so the destructor will release the list.
      return;  // an empty list
    }

    for (uint32_t i = 0; i < count; i++)
    {
      // Read directly rather than through GetPeerName: count_ is still 0 here, so CheckIndex would
      // refuse even index 0.
      const char* name = ReadProperty(HostService_GetPeerName, i, nullptr);
      if (name == nullptr)
      {
        // The destructor does not run for an object whose constructor raises, so the list has to
        // be released by hand.
        FreePeers(peers_);
        throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
      }
      // The names "a", "b", "a" leave two entries, with "a" leading to 2. Peer 0 can still be
      // reached by its index, because count_ becomes 3 whatever the size of the map.
      index_[name] = i;
    }

    count_ = count;
  }

  VelmoraPeers::~VelmoraPeers()
  {
    // The host is called only while the global context exists; a list destroyed after that is left
    // alone.
    if (peers_ != nullptr && HasGlobalContext())
    {
      FreePeers(peers_);
    }
  }

  void VelmoraPeers::SetTimeout(uint32_t timeout)
  {
    timeout_ = timeout;
  }

  void VelmoraPeers::CheckIndex(size_t index) const
  {
    // With three peers, index 2 passes and 3 is refused; with none, even 0 is refused.
    if (index >= count_)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_ParameterOutOfRange);
    }
  }

  const char* VelmoraPeers::ReadProperty(int32_t service, size_t index, const char* key) const
  {
    const char* text = nullptr;

    PeerPropertyParams params;
    std::memset(&params, 0, sizeof(params));
    params.target = &text;
    params.peers = peers_;
    // Nothing is lost in the cast, because callers keep the index below a 32-bit count.
    params.peerIndex = static_cast<uint32_t>(index);
    params.userProperty = key;

    // A refusal and a success without text both reach the caller as null, so the two cannot be
    // told apart.
    if (HostCall::Invoke(service, &params) != VelmoraPluginErrorCode_Success)
    {
      return nullptr;
    }
    return text;
  }

  bool VelmoraPeers::LookupName(size_t& index, const std::string& name) const
  {
    auto found = index_.find(name);
    if (found == index_.end())
    {
      return false;
    }

    index = found->second;
    return true;
  }

  size_t VelmoraPeers::GetPeerIndex(const std::string& name) const
  {
    // LookupName leaves this unset on a miss; Refuse raises before the return could read it.
    size_t index;
    if (!LookupName(index, name))
    {
      HostCall::Refuse("Inexistent peer: " + name, Velmora::ErrorCode_UnknownResource);
    }
    return index;
  }

  std::string VelmoraPeers::GetPeerProperty(int32_t service, size_t index) const
  {
    CheckIndex(index);

    const char* text = ReadProperty(service, index, nullptr);
    if (text == nullptr)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_PluginEngine);
    }
    return text;  // the text stays the host's
  }

  std::string VelmoraPeers::GetPeerName(size_t index) const
  {
    return GetPeerProperty(HostService_GetPeerName, index);
  }

  std::string VelmoraPeers::GetPeerUrl(size_t index) const
  {
    return GetPeerProperty(HostService_GetPeerUrl, index);
  }

  std::string VelmoraPeers::GetPeerUrl(const std::string& name) const
  {
    // An unknown name raises here, whereas the requests by name answer it with false.
    return GetPeerUrl(GetPeerIndex(name));
  }

  bool VelmoraPeers::LookupUserProperty(std::string& target, size_t index, const std::string& key) const
  {
    CheckIndex(index);

    const char* text = ReadProperty(HostService_GetPeerUserProperty, index, HostCall::ToText(key));
    if (text == nullptr)
    {
      return false;
    }

    target = text;
    return true;
  }

  bool VelmoraPeers::LookupUserProperty(std::string& target, const std::string& name, const std::string& key) const
  {
    // GetPeerIndex raises for an unknown name, so false means that the peer exists but the host
    // gave no text for the key.
    return LookupUserProperty(target, GetPeerIndex(name), key);
  }

  bool VelmoraPeers::Call(MemoryBuffer* answer, size_t index, HostHttpMethod method,
                          const std::string& uri, const std::string& body) const
  {
    // Checked before anything is sent, so a bad index raises instead of looking like a failed
    // request.
    CheckIndex(index);

    MemoryBuffer temporary;
    VelmoraPluginMemoryBuffer block = {nullptr, 0};
    uint16_t status = 0;

    CallPeerApiParams params;
    std::memset(&params, 0, sizeof(params));
    params.answerBody = &block;
    params.httpStatus = &status;
    params.peers = peers_;
    params.peerIndex = static_cast<uint32_t>(index);
    params.method = method;
    params.uri = HostCall::ToText(uri);
    // An empty body goes to the host as a null pointer, which is how DoGet and DoDelete send none.
    params.body = body.empty() ? nullptr : body.data();
    params.bodySize = HostCall::ToSize(body.size());
    params.timeout = timeout_;

    if (HostCall::Invoke(HostService_CallPeerApi, &params) != VelmoraPluginErrorCode_Success)
    {
      return false;  // the host filled nothing
    }

    // Done before looking at "answer", so the host's block has an owner even when the caller wants
    // no answer.
    temporary.Assign(block);
    if (answer != nullptr)
    {
      // Swapped before the status is judged: after a 404 the target holds the peer's error body
      // while Call returns false. The target's former bytes leave with the temporary.
      answer->Swap(temporary);
    }

    return status == HTTP_OK;
  }

  bool VelmoraPeers::DoGet(MemoryBuffer& target, size_t index, const std::string& uri) const
  {
    return Call(&target, index, HostHttpMethod_Get, uri, "");
  }

  bool VelmoraPeers::DoGet(MemoryBuffer& target, const std::string& name, const std::string& uri) const
  {
    size_t index;
    // The && stops at an unknown name, so the unset index is never read; the other requests by
    // name rely on the same order.
    return LookupName(index, name) && DoGet(target, index, uri);
  }

  bool VelmoraPeers::DoPost(MemoryBuffer& target, size_t index, const std::string& uri, const std::string& body) const
  {
    return Call(&target, index, HostHttpMethod_Post, uri, body);
  }

  bool VelmoraPeers::DoPost(MemoryBuffer& target, const std::string& name,
                            const std::string& uri, const std::string& body) const
  {
    size_t index;
    return LookupName(index, name) && DoPost(target, index, uri, body);
  }

  bool VelmoraPeers::DoPut(size_t index, const std::string& uri, const std::string& body) const
  {
    // PUT and DELETE pass no target, so their callers learn only whether the status was 200.
    return Call(nullptr, index, HostHttpMethod_Put, uri, body);
  }

  bool VelmoraPeers::DoPut(const std::string& name, const std::string& uri, const std::string& body) const
  {
    size_t index;
    return LookupName(index, name) && DoPut(index, uri, body);
  }

  bool VelmoraPeers::DoDelete(size_t index, const std::string& uri) const
  {
    return Call(nullptr, index, HostHttpMethod_Delete, uri, "");
  }

  bool VelmoraPeers::DoDelete(const std::string& name, const std::string& uri) const
  {
    size_t index;
    return LookupName(index, name) && DoDelete(index, uri);
  }

  bool VelmoraPeers::DoGet(Json::Value& target, size_t index, const std::string& uri) const
  {
    // The separate buffer keeps the JSON target untouched when the request fails; unlike the
    // MemoryBuffer form, the body of an error answer is dropped.
    MemoryBuffer answer;
    if (!DoGet(answer, index, uri))
    {
      return false;
    }
    answer.ToJson(target);
    return true;
  }

  bool VelmoraPeers::DoGet(Json::Value& target, const std::string& name, const std::string& uri) const
  {
    size_t index;
    return LookupName(index, name) && DoGet(target, index, uri);
  }

  bool VelmoraPeers::DoPost(Json::Value& target, size_t index, const std::string& uri, const std::string& body) const
  {
    MemoryBuffer answer;
    if (!DoPost(answer, index, uri, body))
    {
      return false;
    }
    // Parsing comes after the peer has handled the request, so an exception here does not mean
    // that the POST had no effect, and repeating the call would send it again.
    answer.ToJson(target);
    return true;
  }

  bool VelmoraPeers::DoPost(Json::Value& target, const std::string& name,
                            const std::string& uri, const std::string& body) const
  {
    size_t index;
    return LookupName(index, name) && DoPost(target, index, uri, body);
  }
}
