// HttpClient: requests in one piece and streamed through the host's
// callbacks.

#include "Sdk/HttpClient.h"
#include "Tests/Sdk/SdkTest.h"

#include <json/value.h>

#include <stdexcept>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraPlugins::HttpClient;

  // Drives HttpClient against a scripted host through its two routes, one call that carries whole
  // texts and one that streams through callbacks. SetChunkedTransfersAllowed(false) selects the
  // first route; the tests that leave it alone expect the second. The helper classes play the
  // caller's side, giving request chunks, recording the answer or throwing, while the fixture's
  // scripts play the host's side. Scripts must be set before Execute and stay in force for later
  // calls, and tests clear the recorded calls or bodies where a check expects a single one.
  const char PASSWORD[] = "S3cret-Password";
  // Different from the other password, and neither text contains the other, so a search of the
  // logs shows which of them leaked.
  const char KEY_PASSWORD[] = "Key-S3cret";

  // A body of fixed chunks. "appendToChunk" writes like a careless body that
  // appends to what it is given; an exhausted body leaves the argument alone.
  class ChunksBody : public HttpClient::IRequestBody
  {
  public:
    // The chunks are copied, so the body does not depend on the caller's vector.
    explicit ChunksBody(const std::vector<std::string>& chunks, bool appendToChunk = false) :
      chunks_(chunks),
      next_(0),
      appendToChunk_(appendToChunk)
    {
    }

    // Gives the next chunk and true, or false once the chunks are used up. An empty chunk still
    // returns true, so it is not the same as the end.
    bool ReadNextChunk(std::string& chunk) override
    {
      if (next_ == chunks_.size())
      {
        return false;
      }

      if (appendToChunk_)
      {
        // Works only if the caller hands in an empty string each time: if "one" were still in it,
        // the second read would give "onetwo". The position moves on after the read, so no chunk
        // is given twice.
        chunk += chunks_[next_++];
      }
      else
      {
        chunk = chunks_[next_++];
      }
      return true;
    }

  private:
    std::vector<std::string> chunks_;
    // Index of the next chunk to give; it stops at the number of chunks, which marks the end.
    size_t next_;
    bool appendToChunk_;
  };

  // Fails on its first read, with the SDK's own exception type or with a standard one, so that a
  // test can compare the codes they turn into at the callback boundary.
  class ThrowingBody : public HttpClient::IRequestBody
  {
  public:
    explicit ThrowingBody(bool velmora) :
      velmora_(velmora)
    {
    }

    bool ReadNextChunk(std::string&) override
    {
      if (velmora_)
      {
        throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls);
      }
      throw std::runtime_error("disk gone");
    }

  private:
    bool velmora_;
  };

  // Writes headers and chunks into one list, so that their order relative to each other can be
  // checked and not just their content.
  class RecordingAnswer : public HttpClient::IAnswer
  {
  public:
    std::vector<std::string> events;
    bool throwOnChunk = false;
    // Has an effect only together with throwOnChunk: it chooses the type of the exception, not
    // whether one is thrown.
    bool throwVelmora = false;

    void AddHeader(const std::string& name, const std::string& value) override
    {
      events.push_back("header " + name + "=" + value);
    }

    void AddChunk(const void* data, size_t size) override
    {
      if (throwOnChunk)
      {
        if (throwVelmora)
        {
          throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
        }
        throw std::bad_alloc();
      }
      // Built from pointer and size, so a chunk with a NUL inside is recorded whole.
      events.push_back("chunk " + std::string(static_cast<const char*>(data), size));
    }
  };

  class HttpClientTest : public SdkTest
  {
  protected:
    // One-piece calls: the host answers headers (a JSON text) and a body.
    void AnswerInOnePiece(const std::string& headersJson, const std::string& body, uint16_t status,
                          VelmoraPluginErrorCode result = 0)
    {
      // Captures copies, as the script runs after this helper has returned and may run for several
      // Execute calls.
      host_.Script(HostService_HttpClientCall, [=](const void* raw)
      {
        const HttpClientCallParams* params = static_cast<const HttpClientCallParams*>(raw);
        *params->httpStatus = status;
        // The status is written in any case, but on failure both buffers stay unfilled, so nothing
        // is left for the client to release.
        if (result == 0)
        {
          host_.Fill(params->answerHeaders, headersJson);
          host_.Fill(params->answerBody, body);
        }
        return result;
      });
    }

    // Streamed calls: the host reads the whole body, then answers.
    void AnswerStreamed(const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::vector<std::string>& chunks,
                        uint16_t status)
    {
      // Plays a host that first pulls the request through the callbacks and then pushes its answer
      // through them, all within one service call.
      host_.Script(HostService_HttpClientCallChunked, [=](const void* raw)
      {
        const HttpClientCallChunkedParams* params = static_cast<const HttpClientCallChunkedParams*>(raw);
        std::vector<std::string> read;
        VelmoraPluginErrorCode result = ScriptedServiceHost::ReadStreamedBody(*params, read);
        // Recorded before the result is looked at, so a body that fails midway still leaves what
        // was read of it.
        readBodies_.push_back(read);
        // A failed read ends the exchange: no header or chunk is sent, and the callback's code
        // becomes the host's result.
        if (result == 0)
        {
          result = ScriptedServiceHost::SendStreamedAnswer(*params, headers, chunks);
        }
        *params->httpStatus = status;
        return result;
      });
    }

    // One entry per streamed call, each holding the chunks the host read. It grows with every such
    // call, so tests that run several clear it in between.
    std::vector<std::vector<std::string>> readBodies_;
  };

  // ---------------------------------------------------------------------------
  // In one piece

  TEST_F(HttpClientTest, ARequestInOnePieceCarriesEverySetting)
  {
    AnswerInOnePiece("{ \"Content-Type\" : \"text/plain\", \"ETag\" : \"1\" }", "hello", 201);

    HttpClient client;
    // Sends the request through HttpClientCall. Without it the call would be recorded under the
    // chunked service and the check below would find nothing.
    client.SetChunkedTransfersAllowed(false);
    client.SetMethod(HostHttpMethod_Put);
    client.SetUrl("https://remote/upload");
    client.AddHeader("X-Old", "0");
    // Adding a name again replaces its value: "0" gives way to "replaced", so two headers are sent
    // and not three.
    client.AddHeaders({{"X-Old", "replaced"}, {"Accept", "*/*"}});
    client.SetCredentials("alice", PASSWORD);
    client.SetTimeout(30);
    client.SetCertificate("/etc/cert.pem", "/etc/key.pem", KEY_PASSWORD);
    client.SetPkcs11(true);
    client.SetBody("payload");

    // A leftover entry that must be gone afterwards: the answer's headers replace the map and are
    // not merged into it.
    std::map<std::string, std::string> headers = {{"stale", "x"}};
    std::string body;
    client.Execute(headers, body);

    // The whole record is compared, so a setting that is dropped or mixed up shows at once.
    // Headers come sorted by name, Accept before X-Old, although X-Old was added first; "payload"
    // gives the size 7.
    EXPECT_EQ((RecordFields{{"answerBody", "set"}, {"answerHeaders", "set"}, {"httpStatus", "set"},
                            {"method", "3"}, {"url", "https://remote/upload"}, {"headersCount", "2"},
                            {"headers", "Accept: */*\nX-Old: replaced\n"}, {"body", "payload"}, {"bodySize", "7"},
                            {"username", "alice"}, {"password", PASSWORD}, {"timeout", "30"},
                            {"certificateFile", "/etc/cert.pem"}, {"certificateKeyFile", "/etc/key.pem"},
                            {"certificateKeyPassword", KEY_PASSWORD}, {"pkcs11", "1"}}),
              host_.GetOnlyCall(HostService_HttpClientCall));
    EXPECT_EQ(201, client.GetHttpStatus());
    EXPECT_EQ((std::map<std::string, std::string>{{"Content-Type", "text/plain"}, {"ETag", "1"}}), headers);
    EXPECT_EQ("hello", body);
  }

  TEST_F(HttpClientTest, EmptySettingsAreSentAsNull)
  {
    AnswerInOnePiece("{}", "", 200);

    HttpClient client;
    client.SetChunkedTransfersAllowed(false);
    client.SetUrl("http://remote/");
    // Set and then cleared, to show that clearing takes away both the username and the password.
    client.SetCredentials("alice", PASSWORD);
    client.ClearCredentials();
    // A key without a certificate file is not sent.
    client.SetCertificate("", "/etc/key.pem", KEY_PASSWORD);
    client.Execute();

    RecordFields record = host_.GetOnlyCall(HostService_HttpClientCall);
    // No method was set, so this is the client's default.
    EXPECT_EQ("1", record["method"]);
    EXPECT_EQ("(null)", record["headers"]);
    EXPECT_EQ("(null)", record["body"]);
    EXPECT_EQ("(null)", record["username"]);
    EXPECT_EQ("(null)", record["password"]);
    EXPECT_EQ("(null)", record["certificateFile"]);
    EXPECT_EQ("(null)", record["certificateKeyFile"]);
    EXPECT_EQ("(null)", record["certificateKeyPassword"]);
    EXPECT_EQ("0", record["pkcs11"]);
    EXPECT_EQ("0", record["timeout"]);

    // With a certificate file the other two go as they are, even empty.
    host_.ClearCalls();
    // The same client is used again. Here the empty key file and password must arrive as empty
    // texts, whereas without a certificate file they were null.
    client.SetCertificate("/etc/cert.pem", "", "");
    client.Execute();
    record = host_.GetOnlyCall(HostService_HttpClientCall);
    EXPECT_EQ("/etc/cert.pem", record["certificateFile"]);
    EXPECT_EQ("", record["certificateKeyFile"]);
    EXPECT_EQ("", record["certificateKeyPassword"]);

    host_.ClearCalls();
    // Follows a call that did send a certificate, so a null here comes from the clearing and not
    // from a setting never made.
    client.ClearCertificate();
    client.Execute();
    EXPECT_EQ("(null)", host_.GetOnlyCall(HostService_HttpClientCall)["certificateFile"]);
  }

  TEST_F(HttpClientTest, AnswerHeadersMustBeAJsonObjectOfStrings)
  {
    HttpClient client;
    client.SetChunkedTransfersAllowed(false);
    client.SetUrl("http://remote/");

    // An empty text, an array and a number as value are refused with -1. Text that cannot be
    // parsed at all gives 15, so the two kinds of failure stay apart.
    const struct
    {
      const char* headers;
      int32_t raised;
    } cases[] = {
      {"", -1},
      {"[ \"a\" ]", -1},
      {"{ \"a\" : 1 }", -1},
      {"{ broken", 15},
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.headers);
      AnswerInOnePiece(c.headers, "body", 200);
      std::map<std::string, std::string> headers;
      std::string body = "kept";
      EXPECT_EQ(c.raised, CodeOf([&] { client.Execute(headers, body); }));
      // The host did send a body, yet the caller's text is unchanged: the headers must be accepted
      // before the output is touched.
      EXPECT_EQ("kept", body);
      // Both answer blocks were filled by the host, so they must be released even though Execute
      // ends in an exception.
      EXPECT_EQ(0u, host_.CountLiveBlocks());
    }
  }

  TEST_F(HttpClientTest, AnAnswerBlockWithoutDataButWithASizeIsRefusedAndTheOtherReleased)
  {
    // Each answer buffer is the faulty one once, as the client has to release the other whichever
    // of them is refused.
    for (bool faultyBody : {true, false})
    {
      SCOPED_TRACE(faultyBody);
      host_.Script(HostService_HttpClientCall, [=](const void* raw)
      {
        const HttpClientCallParams* params = static_cast<const HttpClientCallParams*>(raw);
        // Fills the good buffer properly; the other gets only a size of 10 on the next line. With
        // faultyBody true the headers are "{}" and the body claims 10 bytes that are not there.
        host_.Fill(faultyBody ? params->answerHeaders : params->answerBody, faultyBody ? "{}" : "body");
        (faultyBody ? params->answerBody : params->answerHeaders)->size = 10;
        return 0;
      });

      HttpClient client;
      client.SetChunkedTransfersAllowed(false);
      client.SetUrl("http://remote/");
      EXPECT_EQ(4, CodeOf([&] { client.Execute(); }));
      // Zero live blocks means that the well-formed buffer was given back despite the exception.
      EXPECT_EQ(0u, host_.CountLiveBlocks());
    }
  }

  TEST_F(HttpClientTest, HostRefusalsAreRaisedWithTheirCode)
  {
    for (bool chunked : {false, true})
    {
      SCOPED_TRACE(chunked);
      // Both services are scripted to refuse, so the loop needs no knowledge of which one the
      // client picks.
      host_.ScriptResult(HostService_HttpClientCall, 9);
      host_.ScriptResult(HostService_HttpClientCallChunked, 9);

      HttpClient client;
      client.SetChunkedTransfersAllowed(chunked);
      client.SetUrl("http://unreachable/");
      EXPECT_EQ(9, CodeOf([&] { client.Execute(); }));
    }
  }

  TEST_F(HttpClientTest, AnAnswerBodyThatIsNoJsonIsRefusedWithAMessage)
  {
    AnswerInOnePiece("{}", "<html/>", 200);

    HttpClient client;
    client.SetChunkedTransfersAllowed(false);
    client.SetUrl("http://remote/");

    std::map<std::string, std::string> headers;
    Json::Value json;
    // The headers are valid here, so the 15 comes from the body. The log line names the HTTP
    // answer body, which the code alone would not tell.
    EXPECT_EQ(15, CodeOf([&] { client.Execute(headers, json); }));
    EXPECT_EQ(std::vector<std::string>{"Cannot convert HTTP answer body to JSON"}, ErrorLogs());

    // The same client and the same json are used again after the failure, which shows that a
    // refused answer does not spoil the next request.
    AnswerInOnePiece("{}", "{ \"a\" : true }", 200);
    client.Execute(headers, json);
    EXPECT_TRUE(json["a"].asBool());
  }

  TEST_F(HttpClientTest, WithoutChunkedTransfersAChunkedBodyIsSentWholeAndTheAnswerGivenInOneChunk)
  {
    AnswerInOnePiece("{ \"b\" : \"2\", \"a\" : \"1\" }", "whole answer", 200);

    // The commas belong to the chunks, so the joined body "one,two,three" shows both the order and
    // that nothing is put between them.
    ChunksBody body({"one,", "two,", "three"});
    HttpClient client;
    client.SetChunkedTransfersAllowed(false);
    client.SetMethod(HostHttpMethod_Post);
    client.SetUrl("http://remote/");
    client.SetBody(body);

    RecordingAnswer answer;
    client.Execute(answer);

    RecordFields record = host_.GetOnlyCall(HostService_HttpClientCall);
    EXPECT_EQ("one,two,three", record["body"]);
    EXPECT_EQ("(null)", record["headers"]);  // nothing added when not streamed
    // The host's text lists "b" first, but the headers are delivered sorted by name and before the
    // body, which arrives as a single chunk.
    EXPECT_EQ((std::vector<std::string>{"header a=1", "header b=2", "chunk whole answer"}), answer.events);
  }

  TEST_F(HttpClientTest, SettingOneBodyForgetsTheOther)
  {
    AnswerInOnePiece("{}", "", 200);

    ChunksBody chunked({"chunked"});
    HttpClient client;
    client.SetChunkedTransfersAllowed(false);
    client.SetUrl("http://remote/");

    // The chunked body is replaced before anything is sent, so the first request must carry
    // "full".
    client.SetBody(chunked);
    client.SetBody("full");
    client.Execute();

    std::string swapped = "swapped";
    client.SetBody(chunked);
    client.SwapBody(swapped);
    // The swap hands back what the client held as a full body. That is empty, because setting the
    // chunked body had dropped the earlier "full".
    EXPECT_EQ("", swapped);
    client.Execute();

    client.ClearBody();
    client.Execute();

    // The three calls are kept in order and checked together: index 0 is the replaced body, 1 the
    // swapped one, 2 the cleared one.
    std::vector<RecordedCall> calls = host_.GetCalls(HostService_HttpClientCall);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("full", calls[0].fields["body"]);
    EXPECT_EQ("swapped", calls[1].fields["body"]);
    EXPECT_EQ("(null)", calls[2].fields["body"]);
  }

  // ---------------------------------------------------------------------------
  // Streamed

  TEST_F(HttpClientTest, AStreamedRequestCarriesEverySettingAndCollectsTheAnswer)
  {
    // X-A comes twice on purpose. The caller's map has one place per name, and the later value "2"
    // is the one expected to stay.
    AnswerStreamed({{"Content-Type", "text/plain"}, {"X-A", "1"}, {"X-A", "2"}}, {"hel", "lo"}, 202);

    HttpClient client;
    client.SetMethod(HostHttpMethod_Post);
    client.SetUrl("https://remote/stream");
    client.AddHeader("Accept", "*/*");
    client.SetCredentials("alice", PASSWORD);
    client.SetTimeout(5);
    client.SetCertificate("/etc/cert.pem", "/etc/key.pem", KEY_PASSWORD);
    client.SetBody("full body");

    std::map<std::string, std::string> headers;
    std::string body;
    client.Execute(headers, body);

    // The streamed record has callbacks in place of a body and its size. The client was given one
    // header, yet two are sent, as Transfer-Encoding is added for this POST.
    EXPECT_EQ((RecordFields{{"answer", "set"}, {"answerAddChunk", "set"}, {"answerAddHeader", "set"},
                            {"httpStatus", "set"}, {"method", "2"}, {"url", "https://remote/stream"},
                            {"headersCount", "2"}, {"headers", "Accept: */*\nTransfer-Encoding: chunked\n"},
                            {"request", "set"}, {"requestIsDone", "set"}, {"requestChunkData", "set"},
                            {"requestChunkSize", "set"}, {"requestNext", "set"}, {"username", "alice"},
                            {"password", PASSWORD}, {"timeout", "5"}, {"certificateFile", "/etc/cert.pem"},
                            {"certificateKeyFile", "/etc/key.pem"}, {"certificateKeyPassword", KEY_PASSWORD},
                            {"pkcs11", "0"}}),
              host_.GetOnlyCall(HostService_HttpClientCallChunked));
    ASSERT_EQ(1u, readBodies_.size());
    // A full body also goes through the callbacks, as one chunk with the whole text.
    EXPECT_EQ(std::vector<std::string>{"full body"}, readBodies_[0]);
    EXPECT_EQ(202, client.GetHttpStatus());
    EXPECT_EQ((std::map<std::string, std::string>{{"Content-Type", "text/plain"}, {"X-A", "2"}}), headers);
    EXPECT_EQ("hello", body);

    // The client's own headers are not changed by the added one.
    host_.ClearCalls();
    // GET gets no added header, so what is sent now is the client's own list. Had the earlier call
    // stored Transfer-Encoding in the client, it would show up here.
    client.SetMethod(HostHttpMethod_Get);
    client.Execute();
    EXPECT_EQ("Accept: */*\n", host_.GetOnlyCall(HostService_HttpClientCallChunked)["headers"]);
  }

  TEST_F(HttpClientTest, ChunkedEncodingIsAddedOnlyWhenTheCallerLeftTheFramingOpen)
  {
    AnswerStreamed({}, {}, 200);

    // The header is expected for POST and PUT unless the caller set Transfer-Encoding or
    // Content-Length, in whatever case. The last row makes sure that the whole name is compared:
    // Transfer-Encoding-X only starts the same and must not stop the addition.
    const struct
    {
      HostHttpMethod method;
      std::map<std::string, std::string> headers;
      bool added;
    } cases[] = {
      {HostHttpMethod_Post, {}, true},
      {HostHttpMethod_Put, {{"Accept", "*/*"}}, true},
      {HostHttpMethod_Get, {}, false},
      {HostHttpMethod_Delete, {}, false},
      {HostHttpMethod_Post, {{"transfer-encoding", "gzip"}}, false},
      {HostHttpMethod_Put, {{"TRANSFER-ENCODING", "identity"}}, false},
      // A request with both would be read apart by a proxy and a server.
      {HostHttpMethod_Post, {{"Content-Length", "4"}}, false},
      {HostHttpMethod_Put, {{"content-length", "4"}}, false},
      {HostHttpMethod_Post, {{"Transfer-Encoding-X", "1"}}, true},
    };

    for (const auto& c : cases)
    {
      host_.ClearCalls();
      HttpClient client;
      client.SetMethod(c.method);
      client.SetUrl("http://remote/");
      client.AddHeaders(c.headers);
      client.SetBody("body");
      client.Execute();

      // The record is a temporary, so the text is copied out of it before the search.
      const std::string sent = host_.GetOnlyCall(HostService_HttpClientCallChunked)["headers"];
      // Searches for name and value together. The caller's own "transfer-encoding: gzip" or
      // "Transfer-Encoding-X: 1" does not match, so only the added header counts.
      EXPECT_EQ(c.added, sent.find("Transfer-Encoding: chunked") != std::string::npos)
        << "method " << c.method << ", headers sent:\n" << sent;
    }
  }

  TEST_F(HttpClientTest, AStreamedBodyIsReadChunkByChunkAndNeverResendsItsLastChunk)
  {
    AnswerStreamed({}, {"ok"}, 200);

    // One empty chunk and no chunk are separate rows: the host must see one chunk of size 0 in the
    // first and none in the second. The appending body would give "onetwo" as its second chunk if
    // the client did not empty its buffer between reads.
    const struct
    {
      const char* name;
      std::vector<std::string> chunks;
      bool append;
    } cases[] = {
      {"three chunks", {"one", "two", "three"}, false},
      {"a body that appends to its argument", {"one", "two", "three"}, true},
      {"one empty chunk", {""}, false},
      {"no chunk", {}, false},
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.name);
      readBodies_.clear();

      ChunksBody body(c.chunks, c.append);
      HttpClient client;
      client.SetMethod(HostHttpMethod_Put);
      client.SetUrl("http://remote/");
      client.SetBody(body);

      RecordingAnswer answer;
      client.Execute(answer);

      ASSERT_EQ(1u, readBodies_.size());
      // Compares chunk by chunk, so joined, split or repeated chunks fail even when the total text
      // would be the same.
      EXPECT_EQ(c.chunks, readBodies_[0]);
      EXPECT_EQ(std::vector<std::string>{"chunk ok"}, answer.events);
    }

    // An empty full body is done at once.
    readBodies_.clear();
    HttpClient client;
    client.SetUrl("http://remote/");
    client.Execute();
    // This is one call with no chunks in it, not an empty list of calls: the host was reached and
    // found the body finished at once.
    EXPECT_EQ(std::vector<std::vector<std::string>>{{}}, readBodies_);
  }

  TEST_F(HttpClientTest, NextAfterTheEndOfTheBodyIsABadSequence)
  {
    VelmoraPluginErrorCode again = 0;
    host_.Script(HostService_HttpClientCallChunked, [&](const void* raw)
    {
      const HttpClientCallChunkedParams* params = static_cast<const HttpClientCallChunkedParams*>(raw);
      std::vector<std::string> read;
      EXPECT_EQ(0, ScriptedServiceHost::ReadStreamedBody(*params, read));
      // Asks for one more chunk after the reader has reached the end, which a host that follows
      // the protocol would not do.
      again = params->requestNext(params->request);
      // The host ignores the refused step and reports success, so Execute is expected to return
      // normally; the code is looked at separately.
      return 0;
    });

    ChunksBody body({"a"});
    HttpClient client;
    client.SetUrl("http://remote/");
    client.SetBody(body);
    client.Execute();
    // The same code that a BadSequenceOfCalls exception turns into in the next test.
    EXPECT_EQ(6, again);
  }

  TEST_F(HttpClientTest, NoExceptionOfTheBodyOrTheAnswerReachesTheHost)
  {
    VelmoraPluginErrorCode seen = 0;
    bool readBody = true;
    // Runs one direction per call, chosen by readBody, and returns the callback's code as its own.
    // The test can then compare what the host saw with what the caller of Execute gets.
    host_.Script(HostService_HttpClientCallChunked, [&](const void* raw)
    {
      const HttpClientCallChunkedParams* params = static_cast<const HttpClientCallChunkedParams*>(raw);
      std::vector<std::string> read;
      seen = readBody ? ScriptedServiceHost::ReadStreamedBody(*params, read)
                      : ScriptedServiceHost::SendStreamedAnswer(*params, {}, {"x"});
      return seen;  // the host gives up with the callback's code
    });

    HttpClient client;
    client.SetMethod(HostHttpMethod_Post);
    client.SetUrl("http://remote/");

    ThrowingBody plain(false);
    client.SetBody(plain);
    // A standard exception of a kind the client does not know more about becomes -1, for the host
    // as well as for the caller; its text "disk gone" does not travel with the code.
    EXPECT_EQ(-1, CodeOf([&] { client.Execute(); }));
    EXPECT_EQ(-1, seen);

    ThrowingBody coded(true);
    client.SetBody(coded);
    // An exception that already has a code keeps it: BadSequenceOfCalls arrives as 6 on both
    // sides.
    EXPECT_EQ(6, CodeOf([&] { client.Execute(); }));
    EXPECT_EQ(6, seen);

    // Switches the host to the answer side. The throwing body is dropped first, so that a failure
    // from here on can come only from the answer.
    readBody = false;
    client.ClearBody();
    RecordingAnswer answer;
    answer.throwOnChunk = true;
    // bad_alloc has a code of its own, 1, and is not lumped together with other standard
    // exceptions at -1.
    EXPECT_EQ(1, CodeOf([&] { client.Execute(answer); }));
    EXPECT_EQ(1, seen);

    // throwOnChunk is still set, so this changes just the type thrown, and NotImplemented comes
    // out as 2.
    answer.throwVelmora = true;
    EXPECT_EQ(2, CodeOf([&] { client.Execute(answer); }));
    EXPECT_EQ(2, seen);
  }

  TEST_F(HttpClientTest, TextsTheHostCannotSendSafelyAreRefusedBeforeTheCall)
  {
    // Every entry spoils one setting. Lengths are given where a NUL is part of the text: the URL
    // has 10 characters with the NUL in ninth place, and without the length the string would end
    // before it.
    const std::vector<std::pair<const char*, std::function<void(HttpClient&)>>> cases = {
      {"URL with a NUL", [](HttpClient& c) { c.SetUrl(std::string("http://a\0b", 10)); }},
      {"header name with CR LF", [](HttpClient& c) { c.AddHeader("X-A\r\nHost", "evil"); }},
      {"header value with LF", [](HttpClient& c) { c.AddHeader("X-A", "1\nHost: evil"); }},
      {"header value with a NUL", [](HttpClient& c) { c.AddHeader("X-A", std::string("1\0", 2)); }},
      {"username with a NUL", [](HttpClient& c) { c.SetCredentials(std::string("a\0", 2), "pw"); }},
      {"certificate with a NUL", [](HttpClient& c) { c.SetCertificate(std::string("/c\0", 3), "", ""); }},
    };

    for (bool chunked : {false, true})
    {
      for (const auto& c : cases)
      {
        SCOPED_TRACE(std::string(c.first) + (chunked ? ", streamed" : ", in one piece"));
        HttpClient client;
        client.SetChunkedTransfersAllowed(chunked);
        client.SetUrl("http://remote/");
        // Runs outside CodeOf, so the setters must accept the text without an exception; the
        // refusal with 3 is expected from Execute, on both routes.
        c.second(client);
        EXPECT_EQ(3, CodeOf([&] { client.Execute(); }));
      }
    }

    // Counts calls of all services over the whole loop, so the texts were refused before anything
    // was handed to the host.
    EXPECT_TRUE(host_.GetCalls().empty());
  }

  TEST_F(HttpClientTest, PasswordsNeverReachTheLogsOrTheExceptions)
  {
    HttpClient client;
    client.SetUrl("http://remote/");
    client.SetCredentials("alice", PASSWORD);
    client.SetCertificate("/etc/cert.pem", "/etc/key.pem", KEY_PASSWORD);

    // The steps share one client and depend on their order. The second turns chunked transfers
    // off, so the later ones take the one-piece route, and the bad header of the last stays in the
    // client and would make any step after it fail.
    const std::vector<std::function<void()>> failures = {
      [&] { host_.ScriptResult(HostService_HttpClientCallChunked, 29); client.Execute(); },
      [&] { client.SetChunkedTransfersAllowed(false); host_.ScriptResult(HostService_HttpClientCall, 29);
            client.Execute(); },
      [&] { AnswerInOnePiece("{ broken", "", 401); client.Execute(); },
      [&] { AnswerInOnePiece("{}", "not json", 401);
            std::map<std::string, std::string> h; Json::Value j; client.Execute(h, j); },
      [&] { client.AddHeader("X-Bad", "a\r\nb"); client.Execute(); },
    };

    for (const auto& failure : failures)
    {
      try
      {
        failure();
        // Reached only if nothing was thrown; without it a step that succeeds would skip the
        // checks in the handler unnoticed.
        ADD_FAILURE() << "no failure";
      }
      catch (const Velmora::VelmoraException& e)
      {
        EXPECT_EQ(std::string::npos, std::string(e.GetDetails()).find(PASSWORD));
        EXPECT_EQ(std::string::npos, std::string(e.GetDetails()).find(KEY_PASSWORD));
      }
    }

    // Read after all the failures, so messages logged by any of them are covered.
    EXPECT_EQ(std::string::npos, AllLogs().find(PASSWORD));
    EXPECT_EQ(std::string::npos, AllLogs().find(KEY_PASSWORD));
  }
}
