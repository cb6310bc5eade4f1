// VelmoraPeers: the host's list of peers and requests addressed to them.

#include "Sdk/MemoryBuffer.h"
#include "Sdk/VelmoraPeers.h"
#include "Tests/Sdk/SdkTest.h"

#include <json/value.h>

#include <list>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraPlugins::MemoryBuffer;
  using VelmoraPlugins::VelmoraPeers;

  // Scripts the fake host behind host_. A test first calls ScriptPeers, then builds a
  // VelmoraPeers, whose constructor reads the list through these handlers; ScriptCalls may follow
  // later and replaces the answer to requests. The handlers hold a pointer to the fixture, so they
  // see names_ as it stands when the host is called.
  class VelmoraPeersTest : public SdkTest
  {
  protected:
    // A host whose peers have these names; "nameFailsAt" refuses one name.
    void ScriptPeers(const std::vector<std::string>& names, int nameFailsAt = -1)
    {
      // Kept in the fixture because the name handler hands out pointers into these strings, which
      // must outlive the call. A second ScriptPeers replaces them.
      names_ = names;
      host_.Script(HostService_GetPeers, [this](const void* raw)
      {
        *static_cast<const GetPeersParams*>(raw)->peers = static_cast<_VelmoraPluginPeers_t*>(host_.NewObject("peers"));
        return 0;
      });
      host_.Script(HostService_GetPeersCount, [this](const void* raw)
      {
        *static_cast<const GetPeersCountParams*>(raw)->target = static_cast<uint32_t>(names_.size());
        return 0;
      });
      host_.Script(HostService_GetPeerName, [this, nameFailsAt](const void* raw)
      {
        const PeerPropertyParams* params = static_cast<const PeerPropertyParams*>(raw);
        // The default -1 matches no index a test uses. With alpha, beta, gamma and nameFailsAt 1,
        // index 0 answers "alpha", index 1 fails with 17, and so would an index of 3 or more.
        if (static_cast<int>(params->peerIndex) == nameFailsAt || params->peerIndex >= names_.size())
        {
          return 17;
        }
        *params->target = names_[params->peerIndex].c_str();
        return 0;
      });
      host_.Script(HostService_GetPeerUrl, [this](const void* raw)
      {
        const PeerPropertyParams* params = static_cast<const PeerPropertyParams*>(raw);
        // A list does not move its elements, so text pointers given out earlier stay valid as URLs
        // are added; a growing vector could leave them dangling.
        urls_.push_back("http://peer" + std::to_string(params->peerIndex) + "/");
        *params->target = urls_.back().c_str();
        return 0;
      });
    }

    // The peers' REST API answers with this status and body.
    void ScriptCalls(uint16_t status, const std::string& body, VelmoraPluginErrorCode result = 0)
    {
      host_.Script(HostService_CallPeerApi, [=](const void* raw)
      {
        const CallPeerApiParams* params = static_cast<const CallPeerApiParams*>(raw);
        // A call the host refuses writes neither status nor answer, so a test can see what the
        // caller does with outputs nobody filled.
        if (result == 0)
        {
          *params->httpStatus = status;
          host_.Fill(params->answerBody, body);
        }
        return result;
      });
    }

    std::vector<std::string> names_;
    std::list<std::string> urls_;  // the host's texts stay put
  };

  TEST_F(VelmoraPeersTest, TheListIsReadOnceAndReleasedOnDestruction)
  {
    ScriptPeers({"alpha", "beta"});

    {
      VelmoraPeers peers;
      EXPECT_EQ(2u, peers.GetPeersCount());
      EXPECT_EQ(1u, peers.GetPeerIndex("beta"));
      EXPECT_EQ("alpha", peers.GetPeerName(0));
      EXPECT_EQ("http://peer1/", peers.GetPeerUrl("beta"));

      const std::vector<RecordedCall> names = host_.GetCalls(HostService_GetPeerName);
      // Two of the three calls come from building the list, the third from GetPeerName(0). Finding
      // "beta" for its index and its URL adds none, because the names read at construction are
      // used.
      ASSERT_EQ(3u, names.size());
      // The second call asks for index 1, "beta". The extra parentheses keep the commas inside the
      // braces from splitting the macro's arguments.
      EXPECT_EQ((RecordFields{{"target", "set"}, {"peers", "peers #1"}, {"peerIndex", "1"},
                              {"userProperty", "(null)"}}),
                names[1].fields);
      EXPECT_EQ((RecordFields{{"target", "set"}, {"peers", "peers #1"}}), host_.GetOnlyCall(HostService_GetPeersCount));
      EXPECT_TRUE(host_.GetCalls(HostService_FreePeers).empty());
    }

    EXPECT_EQ((RecordFields{{"object", "peers #1"}}), host_.GetOnlyCall(HostService_FreePeers));
  }

  TEST_F(VelmoraPeersTest, AListThatCannotBeReadWhollyIsRefused)
  {
    host_.ScriptResult(HostService_GetPeers, 1);
    EXPECT_EQ(1, CodeOf([] { VelmoraPeers peers; }));

    host_.ScriptResult(HostService_GetPeers, 0);  // success without a list
    EXPECT_EQ(1, CodeOf([] { VelmoraPeers peers; }));

    // A peer without a name: the list is released before the error.
    ScriptPeers({"alpha", "beta", "gamma"}, 1);
    EXPECT_EQ(1, CodeOf([] { VelmoraPeers peers; }));
    // The count covers the whole test so far: the two earlier attempts got no list and released
    // nothing, and this one released the list it had got.
    EXPECT_EQ(1u, host_.GetCalls(HostService_FreePeers).size());

    // A host that cannot count its peers has none.
    ScriptPeers({"alpha"});
    // Replaces just the count handler that ScriptPeers installed. GetPeers still hands out a list,
    // so the constructor succeeds with a count of zero.
    host_.ScriptResult(HostService_GetPeersCount, 11);
    VelmoraPeers none;
    EXPECT_EQ(0u, none.GetPeersCount());
    size_t index;
    EXPECT_FALSE(none.LookupName(index, "alpha"));
    EXPECT_EQ(3, CodeOf([&] { none.GetPeerName(0); }));
  }

  TEST_F(VelmoraPeersTest, TwoPeersOfOneNameHideNoneOfTheOthers)
  {
    // Three peers with two different names: a count taken from a map of names would be 2, and
    // index 2, "last", would then be refused.
    ScriptPeers({"same", "same", "last"});
    VelmoraPeers peers;

    // Lookups by the shared name reach the later one...
    EXPECT_EQ(1u, peers.GetPeerIndex("same"));
    // ...and every index the host counts stays reachable.
    EXPECT_EQ(3u, peers.GetPeersCount());
    EXPECT_EQ("last", peers.GetPeerName(2));
    EXPECT_EQ(3, CodeOf([&] { peers.GetPeerName(3); }));

    ScriptCalls(200, "ok");
    MemoryBuffer answer;
    EXPECT_TRUE(peers.DoGet(answer, size_t(2), "/system"));
  }

  TEST_F(VelmoraPeersTest, PropertiesAreCheckedAgainstTheCountAndTheHostsText)
  {
    ScriptPeers({"alpha"});
    VelmoraPeers peers;

    EXPECT_EQ(3, CodeOf([&] { peers.GetPeerUrl(1); }));
    std::string property = "kept";
    EXPECT_EQ(3, CodeOf([&] { peers.LookupUserProperty(property, 1, "key"); }));

    host_.ScriptResult(HostService_GetPeerUrl, 13);
    EXPECT_EQ(1, CodeOf([&] { peers.GetPeerUrl(0); }));
    host_.ScriptResult(HostService_GetPeerUrl, 0);  // no text
    // Success with no text written ends in the same code as a host error.
    EXPECT_EQ(1, CodeOf([&] { peers.GetPeerUrl(0); }));

    host_.ScriptResult(HostService_GetPeerUserProperty, 7);
    EXPECT_FALSE(peers.LookupUserProperty(property, 0, "Site"));
    EXPECT_EQ("kept", property);

    // Drops the record of the failed lookup, so that GetOnlyCall below finds one call. That call
    // carries index 0: the name "alpha" was turned into an index before the host was asked.
    host_.ClearCalls();
    host_.Script(HostService_GetPeerUserProperty, [](const void* raw)
    {
      *static_cast<const PeerPropertyParams*>(raw)->target = "north";
      return 0;
    });
    EXPECT_TRUE(peers.LookupUserProperty(property, "alpha", "Site"));
    EXPECT_EQ("north", property);
    EXPECT_EQ((RecordFields{{"target", "set"}, {"peers", "peers #1"}, {"peerIndex", "0"}, {"userProperty", "Site"}}),
              host_.GetOnlyCall(HostService_GetPeerUserProperty));
  }

  TEST_F(VelmoraPeersTest, LookupsByAnUnknownNameDifferBetweenPropertiesAndRequests)
  {
    ScriptPeers({"alpha"});
    VelmoraPeers peers;
    host_.ClearCalls();

    EXPECT_EQ(17, CodeOf([&] { peers.GetPeerUrl("nobody"); }));
    std::string property;
    EXPECT_EQ(17, CodeOf([&] { peers.LookupUserProperty(property, "nobody", "Site"); }));
    EXPECT_EQ((std::vector<std::string>{"Inexistent peer: nobody", "Inexistent peer: nobody"}), ErrorLogs());

    MemoryBuffer answer;
    Json::Value json;
    EXPECT_FALSE(peers.DoGet(answer, "nobody", "/system"));
    EXPECT_FALSE(peers.DoPost(answer, "nobody", "/tools", "{}"));
    EXPECT_FALSE(peers.DoPut("nobody", "/a", "x"));
    EXPECT_FALSE(peers.DoDelete("nobody", "/a"));
    EXPECT_FALSE(peers.DoGet(json, "nobody", "/system"));
    EXPECT_FALSE(peers.DoPost(json, "nobody", "/tools", "{}"));
    // The constructor's calls were cleared above, so an empty record shows that the unknown name
    // was turned away before a property call or a request reached the host.
    EXPECT_TRUE(host_.GetCalls().empty());
  }

  TEST_F(VelmoraPeersTest, RequestsSendTheirRecordAndSucceedOnlyWith200)
  {
    ScriptPeers({"alpha", "beta"});
    VelmoraPeers peers;
    peers.SetTimeout(12);

    // One kind of request. The callable takes a buffer even for PUT and DELETE, which ignore it,
    // so that one loop can run them all; for those two the buffer must stay empty.
    struct Case
    {
      const char* name;
      std::function<bool(MemoryBuffer&)> call;
      std::string method;
      std::string body;
      bool keepsAnswer;
    };

    const std::vector<Case> cases = {
      {"GET", [&](MemoryBuffer& b) { return peers.DoGet(b, size_t(1), "/system"); }, "1", "(null)", true},
      {"GET by name", [&](MemoryBuffer& b) { return peers.DoGet(b, "beta", "/system"); }, "1", "(null)", true},
      {"POST", [&](MemoryBuffer& b) { return peers.DoPost(b, size_t(1), "/system", "{}"); }, "2", "{}", true},
      {"POST of nothing", [&](MemoryBuffer& b) { return peers.DoPost(b, "beta", "/system", ""); }, "2", "(null)", true},
      {"PUT", [&](MemoryBuffer&) { return peers.DoPut(size_t(1), "/system", "x"); }, "3", "x", false},
      {"DELETE", [&](MemoryBuffer&) { return peers.DoDelete("beta", "/system"); }, "4", "(null)", false},
    };

    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);

      // 201 is a success in HTTP terms, yet the call must return false for it.
      for (uint16_t status : {200, 201, 404})
      {
        host_.ClearCalls();
        ScriptCalls(status, "answer");
        MemoryBuffer target;
        EXPECT_EQ(status == 200, c.call(target));

        // The answer is kept whatever the status.
        std::string kept;
        target.ToString(kept);
        EXPECT_EQ(c.keepsAnswer ? "answer" : "", kept);

        // Index 1 and the name "beta" must give the same peerIndex. The body goes with its size,
        // "{}" as 2 bytes, and an empty one as a null pointer with size 0.
        RecordFields expected = {{"answerBody", "set"}, {"unused8", "(null)"}, {"httpStatus", "set"},
                                 {"peers", "peers #1"}, {"peerIndex", "1"}, {"method", c.method},
                                 {"uri", "/system"}, {"unused48", "(null)"}, {"unused56", "(null)"},
                                 {"unused64", "(null)"}, {"body", c.body},
                                 {"bodySize", c.body == "(null)" ? "0" : std::to_string(c.body.size())},
                                 {"timeout", "12"}};
        EXPECT_EQ(expected, host_.GetOnlyCall(HostService_CallPeerApi));
      }

      // A refused request is no error and leaves the target alone.
      ScriptCalls(0, "", 9);
      MemoryBuffer target;
      // Fills the buffer through a scripted file read, so that it holds known text before the
      // request; clearing it too early would show as an empty string.
      host_.Script(HostService_ReadFile, FillTarget<TextToBufferParams>(host_, "before"));
      target.ReadFile("/x");
      EXPECT_FALSE(c.call(target));
      std::string kept;
      target.ToString(kept);
      EXPECT_EQ("before", kept);
    }

    MemoryBuffer target;
    // With two peers, 2 is the first bad index. It raises code 3, unlike an unknown name, for
    // which a request merely returns false.
    EXPECT_EQ(3, CodeOf([&] { peers.DoGet(target, size_t(2), "/system"); }));
    EXPECT_EQ(3, CodeOf([&] { peers.DoDelete(size_t(5), "/system"); }));
  }

  TEST_F(VelmoraPeersTest, JsonRequestsParseTheAnswerOfASuccessfulRequest)
  {
    ScriptPeers({"alpha"});
    VelmoraPeers peers;
    Json::Value json;

    ScriptCalls(200, "{ \"Version\" : \"1.2\" }");
    EXPECT_TRUE(peers.DoGet(json, "alpha", "/system"));
    EXPECT_EQ("1.2", json["Version"].asString());

    ScriptCalls(200, "[ 1 ]");
    EXPECT_TRUE(peers.DoPost(json, size_t(0), "/tools/find", "{}"));
    EXPECT_EQ(1, json[0].asInt());

    // The body is valid JSON, so the false comes from the status alone.
    ScriptCalls(404, "{}");
    EXPECT_FALSE(peers.DoGet(json, size_t(0), "/none"));

    // An empty answer with status 200 raises a code of its own and logs nothing; the one message
    // expected at the end belongs to the HTML answer.
    ScriptCalls(200, "");
    EXPECT_EQ(-1, CodeOf([&] { peers.DoGet(json, size_t(0), "/empty"); }));

    ScriptCalls(200, "<html/>");
    EXPECT_EQ(15, CodeOf([&] { peers.DoPost(json, "alpha", "/html", ""); }));
    EXPECT_EQ(std::vector<std::string>{"Cannot convert some memory buffer to JSON"}, ErrorLogs());
  }
}
