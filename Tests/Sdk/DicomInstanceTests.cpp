// DicomInstance and FindMatcher: host objects of the DICOM domain.

#include "Sdk/DicomInstance.h"
#include "Sdk/FindMatcher.h"
#include "Sdk/VelmoraImage.h"
#include "Tests/Sdk/SdkTest.h"

#include <json/value.h>

#include <memory>

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraPlugins::DicomInstance;
  using VelmoraPlugins::FindMatcher;
  using VelmoraPlugins::VelmoraImage;

  // Runs the DICOM instance and find matcher wrappers against a scripted host double and checks
  // both directions: the record that reaches the host, and the value or error code that comes back
  // to the caller. A test first scripts a service with a code and perhaps an answer, then calls
  // the wrapper, then compares the recorded fields. The double, host_, is shared by the helpers
  // and the tests; it keeps scripts and recorded calls, so calls are cleared wherever a later
  // check expects a single one. Ownership is checked by counting the calls to the release services
  // once a wrapper is gone.
  class DicomInstanceTest : public SdkTest
  {
  protected:
    // Gives an object that belongs to the host, for wrappers that must not release it. The first
    // one lent in a test appears in records as "instance #1".
    const _VelmoraPluginDicomInstance_t* LentInstance()
    {
      return static_cast<const _VelmoraPluginDicomInstance_t*>(host_.LendObject("instance"));
    }

    // Scripts a creation service whose record starts with the pointer to the
    // new instance's handle.
    void AnswerInstance(int32_t service, VelmoraPluginErrorCode result = 0, bool withHandle = true)
    {
      // The lambda runs later, when the wrapper calls the service, so result and withHandle are
      // captured by copy; references to these parameters would dangle by then.
      host_.Script(service, [=](const void* raw)
      {
        // The target is written only on success with a handle asked for. Code 0 with withHandle
        // false therefore plays a host that reports success but leaves the target as the caller
        // prepared it.
        if (result == 0 && withHandle)
        {
          **static_cast<_VelmoraPluginDicomInstance_t** const*>(raw) =
            static_cast<_VelmoraPluginDicomInstance_t*>(host_.NewObject("instance"));
        }
        return result;
      });
    }

    // Scripts a service that answers with a text block the caller has to free. The lambda keeps
    // the pointer and not a copy of the text, so pass a literal or something else that lives until
    // the service is called.
    void AnswerText(int32_t service, const char* text, VelmoraPluginErrorCode result = 0)
    {
      host_.Script(service, [=](const void* raw)
      {
        const DicomInstanceAccessParams* params = static_cast<const DicomInstanceAccessParams*>(raw);
        // A null text leaves the result field untouched. The code does not matter here: a text
        // given together with a failure code would still be handed out.
        if (text != nullptr)
        {
          *params->resultStringToFree = host_.NewBlock(text, "instance text");
        }
        return result;
      });
    }
  };

  // Builds the record expected from an instance access service. The slot arguments are "set" or
  // "(null)" and say which result pointer the wrapper must fill in; checking the others as
  // "(null)" shows that it passes no pointer the service does not use.
  RecordFields AccessRecord(const std::string& instance, const char* slot0, const char* slot8,
                            const char* slot16, uint32_t frame, bool longForm)
  {
    RecordFields record = {{"resultStringToFree", slot0}, {"slot8", slot8}, {"slot16", slot16},
                           {"unused24", "(null)"}, {"instance", instance}, {"frameIndex", std::to_string(frame)}};
    // Raw frame, serialisation and decoded frame calls are expected with three more fields, all
    // null. The text, flag and JSON services use the short record, and a comparison with the wrong
    // form fails on the extra keys.
    if (longForm)
    {
      record["unused48"] = "(null)";
      record["unused56"] = "(null)";
      record["unused64"] = "(null)";
    }
    return record;
  }

  TEST_F(DicomInstanceTest, ABorrowedInstanceIsNeverReleasedAndAnOwnedOneOnce)
  {
    {
      DicomInstance borrowed(LentInstance());
    }
    // The wrapper has left its scope here, so a release by its destructor would already be
    // recorded.
    EXPECT_TRUE(host_.GetCalls(HostService_FreeDicomInstance).empty());

    AnswerInstance(HostService_CreateDicomInstance);
    {
      DicomInstance parsed("DICM", 4);
      EXPECT_EQ((RecordFields{{"target", "set"}, {"buffer", "DICM"}, {"size", "4"}}),
                host_.GetOnlyCall(HostService_CreateDicomInstance));
    }
    // The lent instance took number 1, so the one created by the host is number 2. The name proves
    // that the release was for the new object and not for the borrowed one.
    EXPECT_EQ((RecordFields{{"object", "instance #2"}}), host_.GetOnlyCall(HostService_FreeDicomInstance));

    // The host's own code is not passed on: 15 comes out as 35, and so does code 0 without a
    // handle below.
    AnswerInstance(HostService_CreateDicomInstance, 15);
    EXPECT_EQ(35, CodeOf([] { DicomInstance parsed("bad", 3); }));
    AnswerInstance(HostService_CreateDicomInstance, 0, false);
    EXPECT_EQ(35, CodeOf([] { DicomInstance parsed("bad", 3); }));
    // 2^32 is one more than a 32-bit size can hold, and cut to 32 bits it would become 0. The
    // script still answers without a handle, which gives 35, so the 4 shows that the size is
    // refused on its own account.
    EXPECT_EQ(4, CodeOf([] { DicomInstance parsed("bad", uint64_t(1) << 32); }));
  }

  TEST_F(DicomInstanceTest, TranscodingGivesANewOwnedInstance)
  {
    AnswerInstance(HostService_TranscodeDicomInstance);
    std::unique_ptr<DicomInstance> transcoded(DicomInstance::Transcode("DICM", 4, "1.2.840.10008.1.2.1"));
    EXPECT_EQ((RecordFields{{"target", "set"}, {"buffer", "DICM"}, {"size", "4"},
                            {"transferSyntax", "1.2.840.10008.1.2.1"}}),
              host_.GetOnlyCall(HostService_TranscodeDicomInstance));
    // Destroying the wrapper is what triggers the release, so the count is read only after this
    // line.
    transcoded.reset();
    EXPECT_EQ(1u, host_.GetCalls(HostService_FreeDicomInstance).size());

    // As with creation, a refusal (23) and a success without a handle end in the same code, here
    // 1.
    AnswerInstance(HostService_TranscodeDicomInstance, 23);
    EXPECT_EQ(1, CodeOf([] { DicomInstance::Transcode("DICM", 4, "1.2"); }));
    AnswerInstance(HostService_TranscodeDicomInstance, 0, false);
    EXPECT_EQ(1, CodeOf([] { DicomInstance::Transcode("DICM", 4, "1.2"); }));
    // The explicit length 4 keeps the NUL inside the string. Passed on as a C string it would be
    // read as plain "1.2", so the wrapper is expected to refuse it with 3.
    EXPECT_EQ(3, CodeOf([] { DicomInstance::Transcode("DICM", 4, std::string("1.2\0", 4)); }));
  }

  TEST_F(DicomInstanceTest, TextAttributesComeFromTheHost)
  {
    DicomInstance instance(LentInstance());

    // The answer goes to resultString, not to resultStringToFree, so the wrapper gets a text it
    // must copy and not free. The record below shows this as slot8 being set and slot0 being null.
    host_.Script(HostService_GetInstanceRemoteAet, [](const void* raw)
    {
      *static_cast<const DicomInstanceAccessParams*>(raw)->resultString = "MODALITY";  // stays the host's
      return 0;
    });
    EXPECT_EQ("MODALITY", instance.GetRemoteAet());
    EXPECT_EQ(AccessRecord("instance #1", "(null)", "set", "(null)", 0, false),
              host_.GetOnlyCall(HostService_GetInstanceRemoteAet));

    // ScriptResult sets a code and fills nothing in. Success without a text and a plain failure
    // (7) must both raise 1.
    host_.ScriptResult(HostService_GetInstanceRemoteAet, 0);
    EXPECT_EQ(1, CodeOf([&] { instance.GetRemoteAet(); }));
    host_.ScriptResult(HostService_GetInstanceRemoteAet, 7);
    EXPECT_EQ(1, CodeOf([&] { instance.GetRemoteAet(); }));

    AnswerText(HostService_GetInstanceTransferSyntaxUid, "1.2.840.10008.1.2");
    EXPECT_EQ("1.2.840.10008.1.2", instance.GetTransferSyntaxUid());
    EXPECT_EQ(AccessRecord("instance #1", "set", "(null)", "(null)", 0, false),
              host_.GetOnlyCall(HostService_GetInstanceTransferSyntaxUid));
    // Unlike the remote AET, a missing transfer syntax is no error: the host's 13 is swallowed and
    // the caller gets an empty text.
    AnswerText(HostService_GetInstanceTransferSyntaxUid, nullptr, 13);
    EXPECT_EQ("", instance.GetTransferSyntaxUid());
  }

  TEST_F(DicomInstanceTest, PixelDataIsAFlagOfZeroOrOne)
  {
    DicomInstance instance(LentInstance());

    // Columns are the host's code, the number it writes, the code expected from the wrapper and
    // the flag. Numbers other than 0 and 1, such as 2 or -1, raise 1 instead of counting as true.
    // In the last row the host writes a valid 1 but fails with 9, and the failure wins.
    const struct
    {
      VelmoraPluginErrorCode result;
      int64_t answer;
      int32_t raised;
      bool hasPixelData;
    } cases[] = {{0, 0, 0, false}, {0, 1, 0, true}, {0, 2, 1, false}, {0, -1, 1, false}, {9, 1, 1, false}};

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.answer);
      host_.ClearCalls();
      host_.Script(HostService_HasInstancePixelData, [c](const void* raw)
      {
        *static_cast<const DicomInstanceAccessParams*>(raw)->resultInt64 = c.answer;
        return c.result;
      });

      // Starts as the opposite of the expected flag, so a wrapper that returns nothing useful
      // cannot pass by luck: for the row that expects true it starts as false.
      bool hasPixelData = !c.hasPixelData;
      EXPECT_EQ(c.raised, CodeOf([&] { hasPixelData = instance.HasPixelData(); }));
      if (c.raised == 0)
      {
        EXPECT_EQ(c.hasPixelData, hasPixelData);
      }
      // Checked for the failing rows too: the request is the same whatever the host answers.
      // ClearCalls at the top of the loop keeps this to one call per row.
      EXPECT_EQ(AccessRecord("instance #1", "(null)", "(null)", "set", 0, false),
                host_.GetOnlyCall(HostService_HasInstancePixelData));
    }
  }

  TEST_F(DicomInstanceTest, FramesAndSerialisationFillATextFromAHostBlock)
  {
    DicomInstance instance(LentInstance());

    for (int32_t service : {HostService_GetInstanceRawFrame, HostService_SerializeDicomInstance})
    {
      host_.Script(service, [this](const void* raw)
      {
        // The length 6 is given because the bytes hold a NUL; without it the string would end
        // after "by". The test thus also shows that the content is copied by size and not up to
        // the first NUL.
        host_.Fill(static_cast<const DicomInstanceAccessParams*>(raw)->targetBuffer, std::string("by\0tes", 6));
        return 0;
      });
    }

    std::string target;
    instance.GetRawFrame(target, 3);
    EXPECT_EQ(std::string("by\0tes", 6), target);
    EXPECT_EQ(AccessRecord("instance #1", "(null)", "set", "(null)", 3, true),
              host_.GetOnlyCall(HostService_GetInstanceRawFrame));

    // Without this the check after Serialize could pass on the bytes left by GetRawFrame, as both
    // services answer the same.
    target.clear();
    instance.Serialize(target);
    EXPECT_EQ(std::string("by\0tes", 6), target);
    EXPECT_EQ(AccessRecord("instance #1", "(null)", "set", "(null)", 0, true),
              host_.GetOnlyCall(HostService_SerializeDicomInstance));

    // These two services pass the host's code through unchanged, 3 and 20, unlike creation and
    // transcoding, which replace it.
    host_.ScriptResult(HostService_GetInstanceRawFrame, 3);
    host_.ScriptResult(HostService_SerializeDicomInstance, 20);
    EXPECT_EQ(3, CodeOf([&] { instance.GetRawFrame(target, 99); }));
    EXPECT_EQ(20, CodeOf([&] { instance.Serialize(target); }));
  }

  TEST_F(DicomInstanceTest, ADecodedFrameIsANewImageOwnedByTheCaller)
  {
    DicomInstance instance(LentInstance());

    host_.Script(HostService_GetInstanceDecodedFrame, [this](const void* raw)
    {
      *static_cast<const DicomInstanceAccessParams*>(raw)->resultImage =
        static_cast<_VelmoraPluginImage_t*>(host_.NewObject("image"));
      return 0;
    });

    std::unique_ptr<VelmoraImage> frame(instance.GetDecodedFrame(2));
    EXPECT_EQ("image #1", host_.NameOf(frame->GetObject()));
    EXPECT_EQ(AccessRecord("instance #1", "(null)", "(null)", "set", 2, true),
              host_.GetOnlyCall(HostService_GetInstanceDecodedFrame));
    // The caller owns the image, so destroying it must release the host's object once.
    frame.reset();
    EXPECT_EQ(1u, host_.GetCalls(HostService_FreeImage).size());

    // Success without an image and a failure with 6 are both reported as 1, so a caller never gets
    // a wrapper around a null image.
    host_.ScriptResult(HostService_GetInstanceDecodedFrame, 0);
    EXPECT_EQ(1, CodeOf([&] { instance.GetDecodedFrame(0); }));
    host_.ScriptResult(HostService_GetInstanceDecodedFrame, 6);
    EXPECT_EQ(1, CodeOf([&] { instance.GetDecodedFrame(0); }));
  }

  TEST_F(DicomInstanceTest, JsonFormsParseTheHostsTextAndReleaseIt)
  {
    DicomInstance instance(LentInstance());

    // Pairs each service with the method that should call it, so the same checks run on both JSON
    // forms. The lambdas hold the instance by reference and must not outlive this test.
    const struct
    {
      int32_t service;
      std::function<void(Json::Value&)> read;
    } forms[] = {
      {HostService_GetInstanceJson, [&](Json::Value& j) { instance.GetJson(j); }},
      {HostService_GetInstanceSimplifiedJson, [&](Json::Value& j) { instance.GetSimplifiedJson(j); }},
    };

    for (const auto& form : forms)
    {
      SCOPED_TRACE(form.service);
      HostDouble::Instance().ClearCalls();
      Json::Value json;

      AnswerText(form.service, "{ \"PatientName\" : \"Doe\" }");
      form.read(json);
      EXPECT_EQ("Doe", json["PatientName"].asString());

      // Text that is present but malformed raises 15, whereas no text at all raises -1 below. The
      // host's own 11 does not reach the caller.
      AnswerText(form.service, "{ broken");
      EXPECT_EQ(15, CodeOf([&] { form.read(json); }));

      AnswerText(form.service, nullptr, 11);
      EXPECT_EQ(-1, CodeOf([&] { form.read(json); }));

      // Exactly the two messages of this pass, in order. What the first form logged must be gone
      // when the second is checked, or this comparison would find four.
      EXPECT_EQ((std::vector<std::string>{"Cannot convert some memory buffer to JSON",
                                          "Cannot convert an empty memory buffer to JSON"}),
                ErrorLogs());
    }
  }

  // ---------------------------------------------------------------------------
  // Find matcher

  TEST_F(DicomInstanceTest, AWorklistMatcherAsksTheHostAndNeverReleasesTheQuery)
  {
    // A null query is refused with 3 in the constructor, before any matching. The cast gives the
    // null pointer the worklist type and so selects that constructor.
    EXPECT_EQ(3, CodeOf([] { FindMatcher matcher(static_cast<const _VelmoraPluginWorklistQuery_t*>(nullptr)); }));

    const _VelmoraPluginWorklistQuery_t* query =
      static_cast<const _VelmoraPluginWorklistQuery_t*>(host_.LendObject("worklist"));

    {
      FindMatcher matcher(query);

      // An answer of 2 raises -1, but a host failure (12) raises nothing and counts as no match,
      // even though the host wrote 1. Callers cannot tell such a failure from a real mismatch by
      // the result.
      const struct
      {
        VelmoraPluginErrorCode result;
        int32_t answer;
        int32_t raised;
        bool matches;
      } cases[] = {{0, 1, 0, true}, {0, 0, 0, false}, {0, 2, -1, false}, {12, 1, 0, false}};

      for (const auto& c : cases)
      {
        host_.ClearCalls();
        host_.Script(HostService_WorklistIsMatch, [c](const void* raw)
        {
          *static_cast<const WorklistParams*>(raw)->isMatch = c.answer;
          return c.result;
        });

        bool matches = !c.matches;
        EXPECT_EQ(c.raised, CodeOf([&] { matches = matcher.IsMatch("DICM", 4); }));
        if (c.raised == 0)
        {
          EXPECT_EQ(c.matches, matches);
        }
        EXPECT_EQ((RecordFields{{"query", "worklist #1"}, {"dicom", "DICM"}, {"dicomSize", "4"}, {"isMatch", "set"},
                                {"target", "(null)"}}),
                  host_.GetOnlyCall(HostService_WorklistIsMatch));
      }
    }

    // Read after the inner scope has ended, so the matcher's destructor has run. The query belongs
    // to the host and must cause no release.
    EXPECT_TRUE(host_.GetCalls(HostService_FreeFindMatcher).empty());
  }

  TEST_F(DicomInstanceTest, AQueryMatcherIsBuiltByTheHostAndReleasedOnce)
  {
    // A refusal and a success without a matcher both raise -1; the 15 is not passed on.
    host_.ScriptResult(HostService_CreateFindMatcher, 15);
    EXPECT_EQ(-1, CodeOf([] { FindMatcher matcher("query", 5); }));
    host_.ScriptResult(HostService_CreateFindMatcher, 0);
    EXPECT_EQ(-1, CodeOf([] { FindMatcher matcher("query", 5); }));

    // The two failed constructions above were recorded as well; GetOnlyCall below needs them gone.
    host_.ClearCalls();
    host_.Script(HostService_CreateFindMatcher, [this](const void* raw)
    {
      *static_cast<const CreateFindMatcherParams*>(raw)->target =
        static_cast<_VelmoraPluginFindMatcher_t*>(host_.NewObject("matcher"));
      return 0;
    });

    {
      FindMatcher matcher("query", 5);
      EXPECT_EQ((RecordFields{{"target", "set"}, {"query", "query"}, {"size", "5"}}),
                host_.GetOnlyCall(HostService_CreateFindMatcher));

      host_.Script(HostService_FindMatcherIsMatch, [](const void* raw)
      {
        *static_cast<const FindMatcherIsMatchParams*>(raw)->isMatch = 1;
        return 0;
      });
      EXPECT_TRUE(matcher.IsMatch("DICM", 4));
      EXPECT_EQ((RecordFields{{"matcher", "matcher #1"}, {"dicom", "DICM"}, {"size", "4"}, {"isMatch", "set"}}),
                host_.GetOnlyCall(HostService_FindMatcherIsMatch));

      // A failing match is a plain false here too, as for a worklist.
      host_.ScriptResult(HostService_FindMatcherIsMatch, 4);
      EXPECT_FALSE(matcher.IsMatch("DICM", 4));
      // Both kinds of matcher share IsMatch, so this makes sure that one built from a query does
      // not go to the worklist service.
      EXPECT_TRUE(host_.GetCalls(HostService_WorklistIsMatch).empty());
    }

    // The closing scope destroyed the matcher, and the failed constructions left nothing to
    // release, so there is one call and it names matcher #1.
    EXPECT_EQ((RecordFields{{"object", "matcher #1"}}), host_.GetOnlyCall(HostService_FreeFindMatcher));
  }
}
