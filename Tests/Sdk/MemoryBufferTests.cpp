// MemoryBuffer: ownership of host blocks, and the services that fill one.

#include "Sdk/MemoryBuffer.h"
#include "Sdk/VelmoraImage.h"
#include "Tests/Sdk/SdkTest.h"

#include <json/value.h>

#include <functional>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraPlugins::MemoryBuffer;

  // The smallest size that no longer fits a 32-bit field: 2^32 is 4294967296, which such a field
  // would cut to 0, and FOUR_GIB + 5 to 5. The cast has to come before the shift, since shifting a
  // 32-bit 1 by 32 places is undefined.
  const uint64_t FOUR_GIB = uint64_t(1) << 32;

  // Adds to SdkTest a way to put a buffer in the "already holds a block" state, which the tests
  // below need to see old content released, moved or replaced.
  class MemoryBufferTest : public SdkTest
  {
  protected:
    // A buffer holding a host block with the bytes.
    void FillFromHost(MemoryBuffer& buffer, const std::string& bytes)
    {
      // Goes through ReadFile because the buffer then receives its block from the host, as in real
      // use. The script for ReadFile stays in place after the helper returns.
      host_.Script(HostService_ReadFile, FillTarget<TextToBufferParams>(host_, bytes));
      buffer.ReadFile("/fill");
      // Drops the record of this preparatory call, so that a test looking at the calls afterwards
      // sees its own only. The block itself stays alive and still counts in CountLiveBlocks.
      host_.ClearCalls();
    }
  };

  // ---------------------------------------------------------------------------
  // Holding blocks

  TEST_F(MemoryBufferTest, ConstructionCopiesTheBytesIntoAHostBlockReleasedOnDestruction)
  {
    host_.Script(HostService_CreateMemoryBuffer, [this](const void* raw)
    {
      const CreateMemoryBufferParams* params = static_cast<const CreateMemoryBufferParams*>(raw);
      // The block is filled with '?' and not with the caller's bytes, so the text read back below
      // can be right only if the constructor copied its bytes into the block.
      host_.Fill(params->target, std::string(params->size, '?'));
      return 0;
    });

    {
      // The NUL in the middle, with an explicit size of 3, shows that the bytes are copied by
      // size; a copy by text length would stop after "a".
      MemoryBuffer buffer("a\0b", 3);
      EXPECT_EQ(1u, host_.CountLiveBlocks());
      EXPECT_EQ((RecordFields{{"target", "set"}, {"size", "3"}}), host_.GetOnlyCall(HostService_CreateMemoryBuffer));

      std::string bytes;
      buffer.ToString(bytes);
      EXPECT_EQ(std::string("a\0b", 3), bytes);
    }

    // The inner scope exists for this line: the buffer's destructor has run by now and must have
    // given the block back.
    EXPECT_EQ(0u, host_.CountLiveBlocks());
  }

  TEST_F(MemoryBufferTest, ConstructionRefusesWhatTheHostCannotHold)
  {
    // A size of 4 GiB or more would be cut in the record: refused first.
    EXPECT_EQ(4, CodeOf([] { MemoryBuffer buffer(reinterpret_cast<const void*>(1), FOUR_GIB); }));
    // Cut to 32 bits this size would be 5, a plausible small block, so the mistake would go
    // unnoticed by the host. Address 1 cannot be read, so the refusal must also come before any
    // byte is touched.
    EXPECT_EQ(4, CodeOf([] { MemoryBuffer buffer(reinterpret_cast<const void*>(1), FOUR_GIB + 5); }));
    EXPECT_TRUE(host_.GetCalls().empty());

    struct Case
    {
      const char* what;
      ScriptedServiceHost::Answer answer;
    };

    // Two ways to refuse, then two answers of 0 whose block is unusable: a size of 3 without data,
    // and 2 bytes where 3 were asked for. Copying "abc" into that last block would write past its
    // end.
    const std::vector<Case> cases = {
      {"a refusal", [](const void*) { return 4; }},
      {"another refusal", [](const void*) { return 11; }},
      {"null data with a size", [](const void* raw)
        {
          static_cast<const CreateMemoryBufferParams*>(raw)->target->size = 3;
          return 0;
        }},
      {"a smaller block", [this](const void* raw)
        {
          host_.Fill(static_cast<const CreateMemoryBufferParams*>(raw)->target, "ab");
          return 0;
        }},
    };

    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      host_.Script(HostService_CreateMemoryBuffer, c.answer);
      // The code is 4 in each case, even when the host answered 11: the constructor does not pass
      // the host's code on.
      EXPECT_EQ(4, CodeOf([] { MemoryBuffer buffer("abc", 3); }));
      // Matters most for the smaller block, which the host did allocate. An object whose
      // constructor throws is never destructed, so the constructor has to release the block itself
      // before raising.
      EXPECT_EQ(0u, host_.CountLiveBlocks());
    }
  }

  TEST_F(MemoryBufferTest, OwnershipMovesByAssignSwapAndRelease)
  {
    MemoryBuffer first;
    MemoryBuffer second;
    FillFromHost(first, "first");

    VelmoraPluginMemoryBuffer block;
    block.data = host_.NewBlock("assigned", "assigned block");
    // The length of "assigned".
    block.size = 8;

    // Assign releases what the buffer held and empties the record.
    second.Assign(block);
    // The emptied record shows that ownership has moved: the caller has nothing left that it could
    // free a second time.
    EXPECT_EQ(nullptr, block.data);
    EXPECT_EQ(0u, block.size);
    // One block from FillFromHost in "first" and one taken over by "second".
    EXPECT_EQ(2u, host_.CountLiveBlocks());

    // Exchanges the blocks without allocating or releasing any, so each buffer now reads back the
    // other's text.
    first.Swap(second);
    std::string text;
    first.ToString(text);
    EXPECT_EQ("assigned", text);
    second.ToString(text);
    EXPECT_EQ("first", text);

    // From here the caller owns the block. The buffer forgets it without freeing it, which is why
    // the count is still 2 after the Clear below.
    VelmoraPluginMemoryBuffer released = second.Release();
    EXPECT_EQ(nullptr, second.GetData());
    second.Clear();  // nothing left to release
    EXPECT_EQ(2u, host_.CountLiveBlocks());
    // A released block has to go back through the host's own free function, as no buffer will do
    // it any more.
    HostDouble::Instance().GetContext()->freeHostMemory(released.data);

    first.Clear();
    EXPECT_EQ(0u, first.GetSize());
    EXPECT_EQ(0u, host_.CountLiveBlocks());
  }

  TEST_F(MemoryBufferTest, AssignRefusesABlockWithoutDataButWithASize)
  {
    MemoryBuffer buffer;
    FillFromHost(buffer, "held");

    // A null pointer with a size of 12: accepting it would let later reads go through null.
    VelmoraPluginMemoryBuffer faulty = {nullptr, 12};
    EXPECT_EQ(4, CodeOf([&] { buffer.Assign(faulty); }));
    EXPECT_EQ(nullptr, buffer.GetData());
    // The block holding "held" is gone although the assignment was refused, so a failed Assign
    // does not keep the former content.
    EXPECT_EQ(0u, host_.CountLiveBlocks());
  }

  TEST_F(MemoryBufferTest, ToJsonRefusesAnEmptyBlockSilentlyAndBadBytesWithAMessage)
  {
    MemoryBuffer buffer;
    Json::Value json;
    // An empty buffer raises -1 and logs nothing, whereas bytes that do not parse raise 15 after
    // an error line.
    EXPECT_EQ(-1, CodeOf([&] { buffer.ToJson(json); }));
    EXPECT_TRUE(ErrorLogs().empty());

    FillFromHost(buffer, "{ not json");
    EXPECT_EQ(15, CodeOf([&] { buffer.ToJson(json); }));
    EXPECT_EQ(std::vector<std::string>{"Cannot convert some memory buffer to JSON"}, ErrorLogs());

    FillFromHost(buffer, "{ \"a\" : [1, 2] }");
    buffer.ToJson(json);
    EXPECT_EQ(2, json["a"][1].asInt());

    // Starts with some text to show that ToString overwrites its argument even when the buffer is
    // empty.
    std::string text = "kept";
    MemoryBuffer empty;
    empty.ToString(text);
    EXPECT_EQ("", text);
  }

  // ---------------------------------------------------------------------------
  // Filling from the host: the REST and HTTP calls

  struct HttpCase
  {
    const char* name;
    int32_t service;
    // Gives true when the host answered with content and false when it reported "not found"; other
    // refusals are raised.
    std::function<bool(MemoryBuffer&)> call;
    // The fields the host must have received, as the test double renders them; a null pointer
    // reads "(null)".
    RecordFields record;
  };

  // The table is shared by the success test and the refusal test, so a call added here is checked
  // for both.
  const std::vector<HttpCase>& HttpCases()
  {
    // Static, so that the lambdas of the table can use it without capturing it and it outlives
    // this function.
    static const Json::Value jsonBody = []
    {
      Json::Value body;
      body["a"] = 1;
      return body;
    }();

    // The plain calls choose between two services by their plug-ins flag; the variant with headers
    // has one service and sends the flag in "applyPlugins". Headers given as b, a arrive sorted as
    // a, b. The JSON body is 7 characters and a line feed, hence a size of 8. An empty username or
    // password is sent as null, but the empty body of the HTTP PUT is sent as an empty text.
    static const std::vector<HttpCase> cases = {
      {"GET", HostService_RestApiGet,
       [](MemoryBuffer& b) { return b.RestApiGet("/instances", false); },
       {{"target", "set"}, {"text", "/instances"}}},
      {"GET with plug-ins", HostService_RestApiGetWithPlugins,
       [](MemoryBuffer& b) { return b.RestApiGet("/instances", true); },
       {{"target", "set"}, {"text", "/instances"}}},
      {"GET with headers", HostService_RestApiGetWithHeaders,
       [](MemoryBuffer& b) { return b.RestApiGet("/tools", {{"b", "2"}, {"a", "1"}}, true); },
       {{"target", "set"}, {"uri", "/tools"}, {"headerCount", "2"}, {"headers", "a: 1\nb: 2\n"},
        {"applyPlugins", "1"}}},
      {"GET with no header", HostService_RestApiGetWithHeaders,
       [](MemoryBuffer& b) { return b.RestApiGet("/tools", {}, false); },
       {{"target", "set"}, {"uri", "/tools"}, {"headerCount", "0"}, {"headers", "(null)"},
        {"applyPlugins", "0"}}},
      {"POST", HostService_RestApiPost,
       [](MemoryBuffer& b) { return b.RestApiPost("/tools/find", "body\0", 5, false); },
       {{"target", "set"}, {"uri", "/tools/find"}, {"body", std::string("body\0", 5)}, {"bodySize", "5"}}},
      {"POST with plug-ins", HostService_RestApiPostWithPlugins,
       [](MemoryBuffer& b) { return b.RestApiPost("/tools/find", "x", 1, true); },
       {{"target", "set"}, {"uri", "/tools/find"}, {"body", "x"}, {"bodySize", "1"}}},
      {"POST of JSON", HostService_RestApiPost,
       [](MemoryBuffer& b) { return b.RestApiPost("/tools/find", jsonBody, false); },
       {{"target", "set"}, {"uri", "/tools/find"}, {"body", "{\"a\":1}\n"}, {"bodySize", "8"}}},
      {"PUT", HostService_RestApiPut,
       [](MemoryBuffer& b) { return b.RestApiPut("/metadata/1", nullptr, 0, false); },
       {{"target", "set"}, {"uri", "/metadata/1"}, {"body", "(null)"}, {"bodySize", "0"}}},
      {"PUT of JSON with plug-ins", HostService_RestApiPutWithPlugins,
       [](MemoryBuffer& b) { return b.RestApiPut("/metadata/1", jsonBody, true); },
       {{"target", "set"}, {"uri", "/metadata/1"}, {"body", "{\"a\":1}\n"}, {"bodySize", "8"}}},
      {"HTTP GET without credentials", HostService_SimpleHttpCall,
       [](MemoryBuffer& b) { return b.HttpGet("http://remote/a", "", ""); },
       {{"target", "set"}, {"method", "1"}, {"url", "http://remote/a"}, {"username", "(null)"},
        {"password", "(null)"}, {"body", "(null)"}, {"bodySize", "0"}}},
      {"HTTP POST", HostService_SimpleHttpCall,
       [](MemoryBuffer& b) { return b.HttpPost("http://remote/a", "payload", "alice", "pw"); },
       {{"target", "set"}, {"method", "2"}, {"url", "http://remote/a"}, {"username", "alice"},
        {"password", "pw"}, {"body", "payload"}, {"bodySize", "7"}}},
      {"HTTP PUT of an empty body", HostService_SimpleHttpCall,
       [](MemoryBuffer& b) { return b.HttpPut("http://remote/a", "", "alice", ""); },
       {{"target", "set"}, {"method", "3"}, {"url", "http://remote/a"}, {"username", "alice"},
        {"password", "(null)"}, {"body", ""}, {"bodySize", "0"}}},
    };
    return cases;
  }

  // The buffer of the record of any of these services.
  ScriptedServiceHost::Answer FillAnyTarget(ScriptedServiceHost& host, const std::string& bytes,
                                            VelmoraPluginErrorCode result)
  {
    // The bytes are captured by copy because the script runs after this function has returned; the
    // host is captured by reference and must outlive the script.
    return [&host, bytes, result](const void* raw)
    {
      // Every one of these records has its buffer first, but the worklist's.
      if (result == 0 && host.GetCalls().back().service == HostService_WorklistGetDicomQuery)
      {
        host.Fill(static_cast<const WorklistParams*>(raw)->target, bytes);
      }
      else if (result == 0)
      {
        // Reads the start of the record as a pointer to the buffer, which holds only while that
        // pointer is the record's first member. A service whose record begins otherwise needs a
        // branch of its own, as the worklist has.
        host.Fill(*static_cast<VelmoraPluginMemoryBuffer* const*>(raw), bytes);
      }
      return result;
    };
  }

  TEST_F(MemoryBufferTest, RestAndHttpCallsSendTheirRecordAndKeepTheAnswer)
  {
    for (const HttpCase& c : HttpCases())
    {
      SCOPED_TRACE(c.name);
      // Several cases use the same service, such as the three HTTP calls, and GetOnlyCall must
      // find just the call of this case.
      host_.ClearCalls();
      host_.Script(c.service, FillAnyTarget(host_, "answer", 0));

      MemoryBuffer buffer;
      ASSERT_TRUE(c.call(buffer));
      EXPECT_EQ(c.record, host_.GetOnlyCall(c.service));

      std::string answer;
      buffer.ToString(answer);
      EXPECT_EQ("answer", answer);
    }
  }

  TEST_F(MemoryBufferTest, RestAndHttpCallsGiveFalseForNotFoundAndRaiseOtherRefusals)
  {
    // Codes 7 and 17 both mean "not found" and give false; 15, -1 and 29 must be raised unchanged.
    // A "raised" of 0 stands for no exception.
    const struct
    {
      VelmoraPluginErrorCode result;
      bool found;
      int32_t raised;
    } outcomes[] = {{7, false, 0}, {17, false, 0}, {15, false, 15}, {-1, false, -1}, {29, false, 29}};

    for (const HttpCase& c : HttpCases())
    {
      for (const auto& outcome : outcomes)
      {
        SCOPED_TRACE(std::string(c.name) + ", host answers " + std::to_string(outcome.result));
        host_.Script(c.service, FillAnyTarget(host_, "", outcome.result));

        // The block held before is released before the host is called.
        MemoryBuffer buffer;
        // This scripts ReadFile, which none of the HTTP cases uses, so the refusal scripted just
        // above stays in force.
        FillFromHost(buffer, "previous");

        // Starts as true so that a false afterwards can come only from the call. When the call
        // raises, the variable is never assigned, hence the condition below.
        bool found = true;
        EXPECT_EQ(outcome.raised, CodeOf([&] { found = c.call(buffer); }));
        if (outcome.raised == 0)
        {
          EXPECT_FALSE(found);
        }
        EXPECT_EQ(nullptr, buffer.GetData());
        EXPECT_EQ(0u, host_.CountLiveBlocks());
      }
    }
  }

  TEST_F(MemoryBufferTest, AnAnswerWithoutDataButWithASizeIsRefused)
  {
    host_.Script(HostService_RestApiGet, [](const void* raw)
    {
      // Sets the size alone and then reports success, so the fault has to be found by looking at
      // the answer and not at the code.
      static_cast<const TextToBufferParams*>(raw)->target->size = 10;
      return 0;
    });

    MemoryBuffer buffer;
    EXPECT_EQ(4, CodeOf([&] { buffer.RestApiGet("/system", false); }));
    // The faulty size must not survive the refusal, or the buffer would claim 10 bytes behind a
    // null pointer.
    EXPECT_EQ(0u, buffer.GetSize());
  }

  TEST_F(MemoryBufferTest, TextsAndSizesTheHostCannotReadWholeAreRefusedBeforeTheCall)
  {
    // 10 characters of "/instances", the NUL and 6 of "/other" make 17. Read as a C string it
    // would name "/instances", a different resource from the one asked for.
    const std::string withNul("/instances\0/other", 17);
    MemoryBuffer buffer;

    // Each text that reaches the host as a C string is tried with a NUL inside. Header names and
    // values are also tried with CR and LF, since a line break there would let one header pass for
    // two.
    const std::vector<std::pair<const char*, std::function<void()>>> refusedWith3 = {
      {"URI", [&] { buffer.RestApiGet(withNul, false); }},
      {"URI with headers", [&] { buffer.RestApiGet(withNul, {}, false); }},
      {"header name with a NUL", [&] { buffer.RestApiGet("/a", {{std::string("a\0b", 3), "1"}}, false); }},
      {"header value with a NUL", [&] { buffer.RestApiGet("/a", {{"a", std::string("1\0", 2)}}, false); }},
      {"header name with CR LF", [&] { buffer.RestApiGet("/a", {{"X-A\r\nX-Injected", "1"}}, false); }},
      {"header value with LF", [&] { buffer.RestApiGet("/a", {{"X-A", "1\nX-Injected: 2"}}, false); }},
      {"header value with CR", [&] { buffer.RestApiGet("/a", {{"X-A", "1\r"}}, false); }},
      {"POST URI", [&] { buffer.RestApiPost(withNul, "x", 1, false); }},
      {"PUT URI", [&] { buffer.RestApiPut(withNul, "x", 1, false); }},
      {"URL", [&] { buffer.HttpGet(withNul, "", ""); }},
      {"username", [&] { buffer.HttpPost("http://a", "", std::string("al\0ice", 6), "pw"); }},
      {"password", [&] { buffer.HttpPut("http://a", "", "alice", std::string("p\0w", 3)); }},
      {"path", [&] { buffer.ReadFile(withNul); }},
      {"instance", [&] { buffer.GetDicomInstance(withNul); }},
    };

    for (const auto& c : refusedWith3)
    {
      SCOPED_TRACE(c.first);
      EXPECT_EQ(3, CodeOf(c.second));
    }

    // Sizes are refused with 4, texts with 3. The body is really one byte long, so the refusal
    // must come before it is read.
    EXPECT_EQ(4, CodeOf([&] { buffer.RestApiPost("/a", "x", FOUR_GIB, false); }));
    // Cut to 32 bits, this size would be 1, exactly the length of "x", and the call would look
    // correct to the host.
    EXPECT_EQ(4, CodeOf([&] { buffer.RestApiPut("/a", "x", FOUR_GIB + 1, true); }));
    // Covers the whole test: none of the refused calls above got as far as the host.
    EXPECT_TRUE(host_.GetCalls().empty());
  }

  // ---------------------------------------------------------------------------
  // Filling from the host: the services whose every failure is raised

  TEST_F(MemoryBufferTest, FileDicomAndWorklistServicesSendTheirRecordAndRaiseEveryRefusal)
  {
    void* worklist = host_.LendObject("worklist");
    VelmoraPlugins::VelmoraImage image(static_cast<_VelmoraPluginImage_t*>(host_.NewObject("image")));
    VelmoraPlugins::VelmoraImage empty;

    Json::Value tags;
    tags["PatientName"] = "Doe";

    struct Case
    {
      const char* name;
      int32_t service;
      // Returns nothing, unlike the call of HttpCase: for these services "not found" is raised
      // too, so there is no answer to give back.
      std::function<void(MemoryBuffer&)> call;
      RecordFields record;
    };

    // The worklist record serves more than one purpose, so the fields this call does not use must
    // be null or 0. The differing flags 5, 0 and 3 show that the caller's value is passed through.
    const std::vector<Case> cases = {
      {"ReadFile", HostService_ReadFile,
       [](MemoryBuffer& b) { b.ReadFile("/tmp/a.dcm"); },
       {{"target", "set"}, {"text", "/tmp/a.dcm"}}},
      {"GetDicomInstance", HostService_GetDicomInstance,
       [](MemoryBuffer& b) { b.GetDicomInstance("1234-abcd"); },
       {{"target", "set"}, {"text", "1234-abcd"}}},
      {"GetDicomQuery", HostService_WorklistGetDicomQuery,
       [&](MemoryBuffer& b) { b.GetDicomQuery(static_cast<const _VelmoraPluginWorklistQuery_t*>(worklist)); },
       {{"query", "worklist #1"}, {"dicom", "(null)"}, {"dicomSize", "0"}, {"isMatch", "(null)"},
        {"target", "set"}}},
      {"CreateDicom", HostService_CreateDicom,
       [&](MemoryBuffer& b) { b.CreateDicom(tags, 5); },
       {{"target", "set"}, {"json", "{\"PatientName\":\"Doe\"}\n"}, {"pixelData", "(null)"}, {"flags", "5"}}},
      {"CreateDicom with pixel data", HostService_CreateDicom,
       [&](MemoryBuffer& b) { b.CreateDicom(tags, image, 0); },
       {{"target", "set"}, {"json", "{\"PatientName\":\"Doe\"}\n"}, {"pixelData", "image #1"}, {"flags", "0"}}},
      // An empty image is no pixel data.
      {"CreateDicom with an empty image", HostService_CreateDicom,
       [&](MemoryBuffer& b) { b.CreateDicom(tags, empty, 3); },
       {{"target", "set"}, {"json", "{\"PatientName\":\"Doe\"}\n"}, {"pixelData", "(null)"}, {"flags", "3"}}},
    };

    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);

      host_.ClearCalls();
      host_.Script(c.service, FillAnyTarget(host_, "content", 0));
      // Declared outside the loop of refusals on purpose: at the first one it still holds
      // "content", so the null check there shows that old content is dropped.
      MemoryBuffer buffer;
      c.call(buffer);
      EXPECT_EQ(c.record, host_.GetOnlyCall(c.service));
      std::string content;
      buffer.ToString(content);
      EXPECT_EQ("content", content);

      // Not found is an error here, and a refusal leaves the buffer empty.
      for (VelmoraPluginErrorCode result : {7, 17, 13})
      {
        host_.Script(c.service, FillAnyTarget(host_, "", result));
        // The host's code is raised as it is, including the 7 and 17 that the REST and HTTP calls
        // turn into false.
        EXPECT_EQ(result, CodeOf([&] { c.call(buffer); }));
        EXPECT_EQ(nullptr, buffer.GetData());
      }
    }

    // Nor is it taken for a misuse of the image.
    host_.ClearCalls();
    host_.Script(HostService_CreateDicom, FillAnyTarget(host_, "content", 0));
    MemoryBuffer buffer;
    buffer.CreateDicom(tags, empty, 0);
    // Passing an image that holds nothing is an accepted way to ask for no pixel data and must
    // leave no error line.
    EXPECT_TRUE(ErrorLogs().empty());
  }

  TEST_F(MemoryBufferTest, DicomToJsonSendsTheBytesAndReleasesTheHostText)
  {
    MemoryBuffer buffer;
    FillFromHost(buffer, "DICM");

    host_.Script(HostService_DicomToJson, [this](const void* raw)
    {
      *static_cast<const DicomToJsonParams*>(raw)->result = host_.NewBlock("{ \"0010,0010\" : \"Doe\" }", "json");
      return 0;
    });

    Json::Value json;
    // Three different numbers, so that arguments passed in the wrong order would show in the
    // record below.
    buffer.DicomToJson(json, 2, 4, 256);
    EXPECT_EQ("Doe", json["0010,0010"].asString());
    EXPECT_EQ((RecordFields{{"result", "set"}, {"unused8", "(null)"}, {"dicom", "DICM"}, {"dicomSize", "4"},
                            {"format", "2"}, {"flags", "4"}, {"maxStringLength", "256"}}),
              host_.GetOnlyCall(HostService_DicomToJson));

    // The buffer is left as it was.
    std::string bytes;
    buffer.ToString(bytes);
    EXPECT_EQ("DICM", bytes);
    // The one block left is the buffer's own "DICM"; the JSON text allocated by the host has been
    // released after parsing.
    EXPECT_EQ(1u, host_.CountLiveBlocks());
  }

  TEST_F(MemoryBufferTest, DicomToJsonOfAnEmptyBufferSendsNoDataAndReportsTheHostsFailures)
  {
    MemoryBuffer empty;
    Json::Value json;

    host_.ScriptResult(HostService_DicomToJson, 15);
    // The host is asked even though there is nothing to convert, and its 15 is not passed on: an
    // empty buffer gives -1 with a message of its own.
    EXPECT_EQ(-1, CodeOf([&] { empty.DicomToJson(json, 0, 0, 0); }));
    EXPECT_EQ(std::vector<std::string>{"Cannot convert an empty memory buffer to JSON"}, ErrorLogs());
    EXPECT_EQ("(null)", host_.GetOnlyCall(HostService_DicomToJson)["dicom"]);

    // Starts afresh, so that the list expected at the end holds the message of the second failure
    // alone.
    HostDouble::Instance().ClearCalls();
    host_.Script(HostService_DicomToJson, [this](const void* raw)
    {
      *static_cast<const DicomToJsonParams*>(raw)->result = host_.NewBlock("[ broken", "json");
      return 0;
    });
    // Here the host reports success and its text is what fails to parse, so the code and the
    // message are those of bad JSON, although the buffer is still empty.
    EXPECT_EQ(15, CodeOf([&] { empty.DicomToJson(json, 0, 0, 0); }));
    EXPECT_EQ(std::vector<std::string>{"Cannot convert some memory buffer to JSON"}, ErrorLogs());
  }
}
