// The free REST functions, the answers to a REST request and the MIME-type
// detection.

#include "Sdk/RestAnswers.h"
#include "Sdk/RestApi.h"
#include "Tests/Sdk/SdkTest.h"

#include <json/value.h>

namespace
{
  using namespace OdbcIndexTests;
  using namespace VelmoraPlugins;

  class RestApiTest : public SdkTest
  {
  protected:
    // Scripts a service to fill its target and succeed, or to return an error code and leave the
    // target alone. The record is read through its first member, so this suits just those services
    // whose record begins with the target buffer.
    void Answer(int32_t service, const std::string& bytes, VelmoraPluginErrorCode result = 0)
    {
      host_.Script(service, [this, bytes, result](const void* raw)
      {
        if (result == 0)
        {
          host_.Fill(*static_cast<VelmoraPluginMemoryBuffer* const*>(raw), bytes);
        }
        return result;
      });
    }
  };

  TEST_F(RestApiTest, GetStringCopiesTheAnswerAndAnEmptyAnswerEmptiesTheTarget)
  {
    // The target has a value before each call, which makes it visible whether a call replaced,
    // emptied or kept it.
    std::string target = "before";

    Answer(HostService_RestApiGet, "answer");
    EXPECT_TRUE(RestApiGetString(target, "/system", false));
    EXPECT_EQ("answer", target);

    // An empty answer is still a success: the function returns true and the text becomes empty.
    Answer(HostService_RestApiGetWithHeaders, "");
    EXPECT_TRUE(RestApiGetString(target, "/system", {{"Accept", "text/plain"}}, false));
    EXPECT_EQ("", target);
    EXPECT_EQ("Accept: text/plain\n", host_.GetOnlyCall(HostService_RestApiGetWithHeaders)["headers"]);

    // Not found gives false and keeps the old text, so a caller must look at the result before
    // using the target. Other refusals raise, as the last step shows with 15.
    target = "kept";
    Answer(HostService_RestApiGetWithPlugins, "", 17);
    EXPECT_FALSE(RestApiGetString(target, "/missing", true));
    EXPECT_EQ("kept", target);

    Answer(HostService_RestApiGet, "", 15);
    EXPECT_EQ(15, CodeOf([&] { RestApiGetString(target, "/broken", false); }));
  }

  TEST_F(RestApiTest, JsonFormsParseTheAnswerAndLeaveTheTargetForAnEmptyOne)
  {
    Json::Value body;
    body["Level"] = "Study";

    struct Case
    {
      const char* name;
      int32_t service;
      std::function<bool(Json::Value&)> call;
      // The body the host must receive, left empty for GET, which sends none and skips that check.
      std::string sentBody;
    };

    // Covers each pairing of raw bytes and JSON with POST and PUT, and both values of the plug-ins
    // flag, which selects a different service.
    const std::vector<Case> cases = {
      {"GET", HostService_RestApiGet,
       [](Json::Value& t) { return RestApiGet(t, "/a", false); }, ""},
      {"POST bytes", HostService_RestApiPost,
       [](Json::Value& t) { return RestApiPost(t, "/a", "raw", 3, false); }, "raw"},
      {"POST JSON with plug-ins", HostService_RestApiPostWithPlugins,
       [&](Json::Value& t) { return RestApiPost(t, "/a", body, true); }, "{\"Level\":\"Study\"}\n"},
      {"PUT bytes with plug-ins", HostService_RestApiPutWithPlugins,
       [](Json::Value& t) { return RestApiPut(t, "/a", "raw", 3, true); }, "raw"},
      {"PUT JSON", HostService_RestApiPut,
       [&](Json::Value& t) { return RestApiPut(t, "/a", body, false); }, "{\"Level\":\"Study\"}\n"},
    };

    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      host_.ClearCalls();
      // A plain string, which the parsed object replaces. It is set again before the empty answer,
      // since by then the target holds the object.
      Json::Value target = "untouched";

      Answer(c.service, "{ \"ID\" : \"x\" }");
      ASSERT_TRUE(c.call(target));
      EXPECT_EQ("x", target["ID"].asString());
      if (!c.sentBody.empty())
      {
        EXPECT_EQ(c.sentBody, host_.GetOnlyCall(c.service)["body"]);
      }

      target = "untouched";
      // An empty answer counts as success but is not parsed, so the target stays as it was.
      // Callers cannot tell this from the returned true alone.
      Answer(c.service, "");
      EXPECT_TRUE(c.call(target));
      EXPECT_EQ("untouched", target.asString());

      Answer(c.service, "", 7);
      EXPECT_FALSE(c.call(target));
      EXPECT_EQ("untouched", target.asString());

      // Removes the log texts of earlier cases; the comparison below expects exactly one message.
      HostDouble::Instance().ClearCalls();
      Answer(c.service, "not json");
      EXPECT_EQ(15, CodeOf([&] { c.call(target); }));
      EXPECT_EQ(std::vector<std::string>{"Cannot convert some memory buffer to JSON"}, ErrorLogs());
    }
  }

  TEST_F(RestApiTest, PostIntoATextLeavesItForAnEmptyAnswer)
  {
    std::string target = "kept";

    // Here an empty answer keeps the old text, whereas RestApiGetString empties it. Code that
    // relies on one behaviour cannot simply switch to the other function.
    Answer(HostService_RestApiPostWithPlugins, "");
    EXPECT_TRUE(RestApiPost(target, "/a", "x", 1, true));
    EXPECT_EQ("kept", target);

    Answer(HostService_RestApiPost, "created");
    EXPECT_TRUE(RestApiPost(target, "/a", "x", 1, false));
    EXPECT_EQ("created", target);

    Answer(HostService_RestApiPost, "", 17);
    EXPECT_FALSE(RestApiPost(target, "/a", "x", 1, false));
    EXPECT_EQ("created", target);
  }

  TEST_F(RestApiTest, DeletionsPassTheUriOrTheRequestAndTellNotFoundFromFailures)
  {
    // Success is the one result that gives true. Codes 7 and 17 give false, and anything else is
    // raised with its code unchanged.
    const struct
    {
      VelmoraPluginErrorCode result;
      int32_t raised;
      bool deleted;
    } outcomes[] = {{0, 0, true}, {7, 0, false}, {17, 0, false}, {15, 15, false}, {-1, -1, false}};

    for (const auto& outcome : outcomes)
    {
      SCOPED_TRACE(outcome.result);
      host_.ClearCalls();
      // The three ways of deleting get the same host result, so that they are held to the same
      // rules.
      for (int32_t service : {HostService_RestApiDelete, HostService_RestApiDeleteWithPlugins,
                              HostService_SimpleHttpCall})
      {
        host_.ScriptResult(service, outcome.result);
      }

      // Starts as the opposite of what is expected, so the check fails if the call does not set
      // it.
      bool deleted = !outcome.deleted;
      EXPECT_EQ(outcome.raised, CodeOf([&] { deleted = RestApiDelete("/instances/1", false); }));
      if (outcome.raised == 0)
      {
        EXPECT_EQ(outcome.deleted, deleted);
      }
      EXPECT_EQ(outcome.raised, CodeOf([&] { deleted = RestApiDelete("/instances/2", true); }));
      // An empty username is sent as null even though a password is given; each of the two is
      // converted independently.
      EXPECT_EQ(outcome.raised, CodeOf([&] { deleted = HttpDelete("http://remote/x", "", "pw"); }));
      if (outcome.raised == 0)
      {
        EXPECT_EQ(outcome.deleted, deleted);
      }

      EXPECT_EQ((RecordFields{{"uri", "/instances/1"}}), host_.GetOnlyCall(HostService_RestApiDelete));
      EXPECT_EQ((RecordFields{{"uri", "/instances/2"}}), host_.GetOnlyCall(HostService_RestApiDeleteWithPlugins));
      // The target is null because a deletion keeps no answer, and method 4 stands for DELETE.
      EXPECT_EQ((RecordFields{{"target", "(null)"}, {"method", "4"}, {"url", "http://remote/x"},
                              {"username", "(null)"}, {"password", "pw"}, {"body", "(null)"}, {"bodySize", "0"}}),
                host_.GetOnlyCall(HostService_SimpleHttpCall));
    }

    // A NUL inside the URI or the username is refused with 3, as in the buffer's own calls, since
    // the host would read a shortened text.
    EXPECT_EQ(3, CodeOf([] { RestApiDelete(std::string("/a\0b", 4), false); }));
    EXPECT_EQ(3, CodeOf([] { HttpDelete("http://x", std::string("u\0", 2), ""); }));
  }

  TEST_F(RestApiTest, AnswersSendTheirRecordAndIgnoreTheHostsResult)
  {
    _VelmoraPluginRestOutput_t* output = static_cast<_VelmoraPluginRestOutput_t*>(host_.LendObject("output"));
    // Each answering service is made to fail. The calls below are not wrapped in CodeOf, so an
    // exception from any of them would fail the test.
    for (int32_t service : {HostService_AnswerBuffer, HostService_AnswerHttpStatus, HostService_AnswerMethodNotAllowed})
    {
      host_.ScriptResult(service, -1);
    }

    // The NUL checks that the answer goes out with its size of 3, not as a C string of one
    // character.
    AnswerString(std::string("a\0b", 3), "application/octet-stream", output);
    Json::Value value;
    value["ID"] = "x";
    AnswerJson(value, output);
    AnswerHttpError(404, output);
    AnswerMethodNotAllowed(output, "GET,PUT");

    // AnswerString and AnswerJson share one service, so the two calls are told apart by their
    // order.
    const std::vector<RecordedCall> answers = host_.GetCalls(HostService_AnswerBuffer);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ((RecordFields{{"output", "output #1"}, {"answer", std::string("a\0b", 3)}, {"answerSize", "3"},
                            {"mimeType", "application/octet-stream"}}),
              answers[0].fields);
    // Answers are written as indented JSON, unlike the compact form used for request bodies.
    EXPECT_EQ("{\n   \"ID\" : \"x\"\n}\n", answers[1].fields.at("answer"));
    EXPECT_EQ("application/json", answers[1].fields.at("mimeType"));
    EXPECT_EQ((RecordFields{{"output", "output #1"}, {"status", "404"}}),
              host_.GetOnlyCall(HostService_AnswerHttpStatus));
    EXPECT_EQ((RecordFields{{"output", "output #1"}, {"allowedMethods", "GET,PUT"}}),
              host_.GetOnlyCall(HostService_AnswerMethodNotAllowed));
  }

  TEST_F(RestApiTest, MimeTypeIsTheHostsGuessOrOctetStream)
  {
    // Static, so that the lambdas can use it without a capture and the returned pointer stays
    // valid.
    static const char hostText[] = "image/png";
    host_.Script(HostService_AutodetectMimeType, [](const void* raw)
    {
      *static_cast<const AutodetectMimeTypeParams*>(raw)->result = hostText;
      return 0;
    });
    // EXPECT_EQ on two char pointers compares addresses, so a copy of the text would fail here;
    // the checks with EXPECT_STREQ compare characters.
    EXPECT_EQ(hostText, AutodetectMimeType("/a/b.png"));  // the host's own text, never released
    EXPECT_EQ((RecordFields{{"result", "set"}, {"path", "/a/b.png"}}), host_.GetOnlyCall(HostService_AutodetectMimeType));

    // The host reports success but sets no text, and a null pointer must not reach the caller.
    host_.ScriptResult(HostService_AutodetectMimeType, 0);
    EXPECT_STREQ("application/octet-stream", AutodetectMimeType("/a/b"));

    // The opposite case: a text is set but the call failed. The error code decides, so the text is
    // ignored.
    host_.Script(HostService_AutodetectMimeType, [](const void* raw)
    {
      *static_cast<const AutodetectMimeTypeParams*>(raw)->result = hostText;
      return 13;
    });
    EXPECT_STREQ("application/octet-stream", AutodetectMimeType("/a/b"));

    // The 7 characters would end at "/a" for the host, and the extension that the guess depends on
    // would be lost.
    EXPECT_EQ(3, CodeOf([] { AutodetectMimeType(std::string("/a\0.png", 7)); }));
  }
}
