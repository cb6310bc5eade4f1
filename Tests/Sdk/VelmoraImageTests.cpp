// VelmoraImage: host images, their getters, encodings and answers.

#include "Sdk/MemoryBuffer.h"
#include "Sdk/VelmoraImage.h"
#include "Tests/Sdk/SdkTest.h"

namespace
{
  using namespace OdbcIndexTests;
  using VelmoraPlugins::MemoryBuffer;
  using VelmoraPlugins::VelmoraImage;

  // One more than the largest 32-bit unsigned value: cut down to 32 bits it would become 0, so a
  // size check that runs after such a cast would let it pass.
  const uint64_t FOUR_GIB = uint64_t(1) << 32;

  // Fixture for images whose handles come from the scripted host. The tests set the host's answers
  // first, then run the image, and at the end read back the records the host received.
  class VelmoraImageTest : public SdkTest
  {
  protected:
    // Makes a new host object on each call. The host names them in order, so the first image of a
    // test is "image #1" in the recorded calls.
    _VelmoraPluginImage_t* NewImage()
    {
      return static_cast<_VelmoraPluginImage_t*>(host_.NewObject("image"));
    }

    // Scripts a service whose record starts with the pointer to an image
    // handle.
    void AnswerImage(int32_t service, VelmoraPluginErrorCode result = 0, bool withHandle = true)
    {
      // The script runs later, when the image calls the service, so it keeps its own copies of
      // result and withHandle.
      host_.Script(service, [=](const void* raw)
      {
        // The handle is written only on success. With result 0 and withHandle false the host
        // reports success but leaves the target alone, a case the image must treat as a refusal
        // too.
        if (result == 0 && withHandle)
        {
          **static_cast<_VelmoraPluginImage_t** const*>(raw) = NewImage();
        }
        return result;
      });
    }

    // The getters answer a 4 x 3 image of format 2, pitch 12.
    void ScriptGetters(int32_t failing = 0)
    {
      // Kept in the fixture because the buffer script reads it through the captured fixture when
      // it runs, and because tests compare it with what GetBuffer returns.
      pixels_ = host_.LendObject("pixels");
      for (int32_t service : {HostService_GetImageWidth, HostService_GetImageHeight, HostService_GetImagePitch})
      {
        // Worked out before the lambda is made, so each of the three scripts holds its own number:
        // 4 for the width, 3 for the height, 12 for the pitch.
        const uint32_t value = (service == HostService_GetImageWidth ? 4 :
                                service == HostService_GetImageHeight ? 3 : 12);
        host_.Script(service, [=](const void* raw)
        {
          *static_cast<const ImageAccessParams*>(raw)->resultUint32 = value;
          // The value above is written even when the service reports 9, so a caller that looked at
          // the value alone would not notice the failure.
          return service == failing ? 9 : 0;
        });
      }
      host_.Script(HostService_GetImagePixelFormat, [=](const void* raw)
      {
        *static_cast<const ImageAccessParams*>(raw)->resultPixelFormat = 2;
        return HostService_GetImagePixelFormat == failing ? 9 : 0;
      });
      host_.Script(HostService_GetImageBuffer, [=](const void* raw)
      {
        *static_cast<const ImageAccessParams*>(raw)->resultBuffer = pixels_;
        return HostService_GetImageBuffer == failing ? 9 : 0;
      });
    }

    void* pixels_ = nullptr;
  };

  // Every reading of an image without a handle must raise code 3 and log one fixed message.
  // Release and GetObject count as readings here, while Clear does not.
  TEST_F(VelmoraImageTest, AnEmptyImageRefusesEveryReading)
  {
    VelmoraImage image;
    MemoryBuffer target;

    // Each call is wrapped in a function so that one loop can run them all through CodeOf; the
    // name shows which one failed.
    const std::vector<std::pair<const char*, std::function<void()>>> readings = {
      {"GetPixelFormat", [&] { image.GetPixelFormat(); }},
      {"GetWidth", [&] { image.GetWidth(); }},
      {"GetHeight", [&] { image.GetHeight(); }},
      {"GetPitch", [&] { image.GetPitch(); }},
      {"GetBuffer", [&] { image.GetBuffer(); }},
      {"CompressPngImage", [&] { image.CompressPngImage(target); }},
      {"CompressJpegImage", [&] { image.CompressJpegImage(target, 90); }},
      {"AnswerPngImage", [&] { image.AnswerPngImage(nullptr); }},
      {"AnswerJpegImage", [&] { image.AnswerJpegImage(nullptr, 90); }},
      {"Release", [&] { image.Release(); }},
      {"GetObject", [&] { image.GetObject(); }},
    };

    for (const auto& reading : readings)
    {
      SCOPED_TRACE(reading.first);
      // Drops the log of the previous reading; otherwise the comparison with exactly one message
      // would fail from the second turn on.
      HostDouble::Instance().ClearCalls();
      EXPECT_EQ(3, CodeOf(reading.second));
      EXPECT_EQ(std::vector<std::string>{"Trying to access a NULL image"}, ErrorLogs());
    }

    image.Clear();  // nothing to release
    // The refusals come before the host is asked for anything, and clearing an empty image asks
    // for no release.
    EXPECT_TRUE(host_.GetCalls().empty());
  }

  TEST_F(VelmoraImageTest, CreatedImagesSendTheirRecordAndAreReleasedOnce)
  {
    // Two rows at a pitch of 8 bytes make 16 bytes, which matches the 2 x 2 accessor built below.
    static uint8_t callerPixels[16];

    AnswerImage(HostService_CreateImage);
    AnswerImage(HostService_CreateImageAccessor);
    {
      VelmoraImage created(3, 640, 480);
      VelmoraImage accessor(1, 2, 2, 8, callerPixels);
      // The second Clear finds the image already empty, and so does the destructor. Without the
      // reset in Clear the same handle would be freed up to three times.
      accessor.Clear();
      accessor.Clear();
    }

    // The fields named unused are checked as well: they must reach the host as zero or null, not
    // as leftover memory.
    EXPECT_EQ((RecordFields{{"target", "set"}, {"format", "3"}, {"width", "640"}, {"height", "480"},
                            {"unused20", "0"}, {"unused24", "(null)"}, {"unused32", "(null)"}, {"unused40", "(null)"}}),
              host_.GetOnlyCall(HostService_CreateImage));
    EXPECT_EQ((RecordFields{{"target", "set"}, {"format", "1"}, {"width", "2"}, {"height", "2"}, {"pitch", "8"},
                            {"buffer", "set"}}),
              host_.GetOnlyCall(HostService_CreateImageAccessor));

    const std::vector<RecordedCall> frees = host_.GetCalls(HostService_FreeImage);
    // Two images give two releases, in spite of the repeated Clear. The assertion stops the test
    // here because the next lines index the list.
    ASSERT_EQ(2u, frees.size());
    EXPECT_EQ("image #2", frees[0].fields.at("object"));  // the accessor, by Clear
    EXPECT_EQ("image #1", frees[1].fields.at("object"));  // by the destructor
  }

  TEST_F(VelmoraImageTest, RefusedCreationsLeaveNoImage)
  {
    // The flag chooses the kind of refusal: true makes the host answer code 4, false makes it
    // answer success without a handle. The handle itself is withheld in both turns.
    for (bool withHandle : {false, true})
    {
      SCOPED_TRACE(withHandle);
      HostDouble::Instance().ClearCalls();
      AnswerImage(HostService_CreateImage, withHandle ? 4 : 0, false);
      AnswerImage(HostService_CreateImageAccessor, withHandle ? 4 : 0, false);

      // Both kinds of refusal end in the same -1, so the host's 4 does not reach the caller. The
      // two constructors can be told apart only by their log messages.
      EXPECT_EQ(-1, CodeOf([] { VelmoraImage image(3, 1, 1); }));
      EXPECT_EQ(-1, CodeOf([] { VelmoraImage image(3, 1, 1, 3, nullptr); }));
      EXPECT_EQ((std::vector<std::string>{"Cannot create an image", "Cannot create an image accessor"}), ErrorLogs());
    }
    // No handle was ever received, so there must be nothing to free.
    EXPECT_TRUE(host_.GetCalls(HostService_FreeImage).empty());
  }

  TEST_F(VelmoraImageTest, DecodingsReplaceTheHeldImageAndAFailureLeavesNone)
  {
    // One decoding: the service it calls, the record the host must receive and the message logged
    // when it fails.
    struct Case
    {
      const char* name;
      int32_t service;
      // Takes the image as a parameter, so the table can be built once and run on a new image in
      // each turn.
      std::function<void(VelmoraImage&)> decode;
      RecordFields record;
      const char* failure;
    };

    // PNG and JPEG share one service and differ in the format field, 0 or 1. DICOM has a service
    // of its own, which also takes a frame index.
    const std::vector<Case> cases = {
      {"PNG", HostService_UncompressImage, [](VelmoraImage& i) { i.UncompressPngImage("png!", 4); },
       {{"target", "set"}, {"data", "png!"}, {"size", "4"}, {"format", "0"}}, "Cannot uncompress a PNG image"},
      {"JPEG", HostService_UncompressImage, [](VelmoraImage& i) { i.UncompressJpegImage("jpg", 3); },
       {{"target", "set"}, {"data", "jpg"}, {"size", "3"}, {"format", "1"}}, "Cannot uncompress a JPEG image"},
      {"DICOM", HostService_DecodeDicomImage, [](VelmoraImage& i) { i.DecodeDicomImage("DICM", 4, 7); },
       {{"target", "set"}, {"unused8", "(null)"}, {"unused16", "(null)"}, {"unused24", "(null)"},
        {"buffer", "DICM"}, {"size", "4"}, {"frameIndex", "7"}}, "Cannot uncompress a DICOM image"},
    };

    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      // Both recorders are emptied so that the exact sequence and the single log entry below
      // belong to this case alone.
      host_.ClearCalls();
      HostDouble::Instance().ClearCalls();

      VelmoraImage image(NewImage());
      // The name is taken now because decoding releases this handle, and the check below must show
      // that this very image was freed.
      const std::string held = host_.NameOf(image.GetObject());

      AnswerImage(c.service);
      c.decode(image);
      EXPECT_EQ(c.record, host_.GetOnlyCall(c.service));
      // The held image was released before the host was asked.
      EXPECT_EQ((std::vector<int32_t>{HostService_FreeImage, c.service}), host_.GetServiceSequence());
      EXPECT_EQ((RecordFields{{"object", held}}), host_.GetOnlyCall(HostService_FreeImage));

      // The host's 15 is turned into code 3, with the message of the format. The image decoded
      // just before is gone by then, as the next reading shows.
      AnswerImage(c.service, 15);
      EXPECT_EQ(3, CodeOf([&] { c.decode(image); }));
      EXPECT_EQ(std::vector<std::string>{c.failure}, ErrorLogs());
      EXPECT_EQ(3, CodeOf([&] { image.GetWidth(); }));  // empty

      // Success without a handle must be an error as well, or the caller would go on with an empty
      // image.
      AnswerImage(c.service, 0, false);
      EXPECT_EQ(3, CodeOf([&] { c.decode(image); }));
    }

    VelmoraImage image;
    // The text holds one character, so the length has to be refused before any data is read. A
    // cast to 32 bits would instead send a size of 0.
    EXPECT_EQ(4, CodeOf([&] { image.UncompressPngImage("x", FOUR_GIB); }));
    EXPECT_EQ(4, CodeOf([&] { image.DecodeDicomImage("x", FOUR_GIB, 0); }));
  }

  TEST_F(VelmoraImageTest, GettersReadTheHostOrGiveTheirFallback)
  {
    // The image takes over the handle and frees it on destruction, so the test does no cleanup of
    // its own.
    VelmoraImage image(NewImage());
    ScriptGetters();

    EXPECT_EQ(2, image.GetPixelFormat());
    EXPECT_EQ(4u, image.GetWidth());
    EXPECT_EQ(3u, image.GetHeight());
    EXPECT_EQ(12u, image.GetPitch());
    EXPECT_EQ(pixels_, image.GetBuffer());
    // All getters share one record type with three result pointers. Each sets only the one it
    // wants filled and leaves the others null, as these three comparisons show.
    EXPECT_EQ((RecordFields{{"image", "image #1"}, {"resultUint32", "set"}, {"resultPixelFormat", "(null)"},
                            {"resultBuffer", "(null)"}}),
              host_.GetOnlyCall(HostService_GetImageWidth));
    EXPECT_EQ((RecordFields{{"image", "image #1"}, {"resultUint32", "(null)"}, {"resultPixelFormat", "set"},
                            {"resultBuffer", "(null)"}}),
              host_.GetOnlyCall(HostService_GetImagePixelFormat));
    EXPECT_EQ((RecordFields{{"image", "image #1"}, {"resultUint32", "(null)"}, {"resultPixelFormat", "(null)"},
                            {"resultBuffer", "set"}}),
              host_.GetOnlyCall(HostService_GetImageBuffer));

    // Replaces the scripts set above, so that from here on all five services answer 9.
    for (int32_t service : {HostService_GetImagePixelFormat, HostService_GetImageWidth, HostService_GetImageHeight,
                            HostService_GetImagePitch, HostService_GetImageBuffer})
    {
      host_.ScriptResult(service, 9);
    }
    // On its own a getter does not raise on a host error but gives a fallback: 6 for the format, 0
    // for the numbers, null for the buffer. A caller cannot tell a failed width from a real 0.
    EXPECT_EQ(6, image.GetPixelFormat());
    EXPECT_EQ(0u, image.GetWidth());
    EXPECT_EQ(0u, image.GetHeight());
    EXPECT_EQ(0u, image.GetPitch());
    EXPECT_EQ(nullptr, image.GetBuffer());
  }

  TEST_F(VelmoraImageTest, CompressionsSendThePixelsAndReplaceTheTarget)
  {
    VelmoraImage image(NewImage());
    ScriptGetters();

    // PNG has no quality setting, so its record must carry 0, while JPEG passes on the caller's
    // 90.
    const struct
    {
      const char* name;
      std::function<void(MemoryBuffer&)> compress;
      const char* format;
      const char* quality;
    } cases[] = {
      {"PNG", [&](MemoryBuffer& t) { image.CompressPngImage(t); }, "0", "0"},
      {"JPEG", [&](MemoryBuffer& t) { image.CompressJpegImage(t, 90); }, "1", "90"},
    };

    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.name);
      host_.ClearCalls();
      host_.Script(HostService_CompressImage, FillTarget<CompressImageParams>(host_, "encoded"));

      MemoryBuffer target;
      // Gives the target a block of its own first, so the test can show that compressing replaces
      // old content instead of adding to it or leaking it.
      host_.Script(HostService_ReadFile, FillTarget<TextToBufferParams>(host_, "previous"));
      target.ReadFile("/previous");

      c.compress(target);
      EXPECT_EQ((RecordFields{{"target", "set"}, {"imageFormat", c.format}, {"pixelFormat", "2"}, {"width", "4"},
                              {"height", "3"}, {"pitch", "12"}, {"buffer", "pixels #1"}, {"quality", c.quality}}),
                host_.GetOnlyCall(HostService_CompressImage));
      std::string encoded;
      target.ToString(encoded);
      EXPECT_EQ("encoded", encoded);
      // The target lives inside the loop, so the block of the first turn must also be gone for
      // this count to be 1 in the second.
      EXPECT_EQ(1u, host_.CountLiveBlocks());  // the previous block was released

      // A refused compression is an error, and the target keeps its block.
      host_.ScriptResult(HostService_CompressImage, 23);
      // Here the host's own code 23 reaches the caller unchanged, unlike in the decodings, where
      // the host's 15 becomes 3.
      EXPECT_EQ(23, CodeOf([&] { c.compress(target); }));
      target.ToString(encoded);
      EXPECT_EQ("encoded", encoded);
    }
  }

  TEST_F(VelmoraImageTest, AnswersSendThePixelsAndIgnoreTheHostsResult)
  {
    VelmoraImage image(NewImage());
    ScriptGetters();
    // The answers below are not wrapped in CodeOf: if the image raised on this 9, the exception
    // would fail the test.
    host_.ScriptResult(HostService_AnswerImage, 9);
    _VelmoraPluginRestOutput_t* output = static_cast<_VelmoraPluginRestOutput_t*>(host_.LendObject("output"));

    image.AnswerPngImage(output);
    image.AnswerJpegImage(output, 75);

    const std::vector<RecordedCall> answers = host_.GetCalls(HostService_AnswerImage);
    ASSERT_EQ(2u, answers.size());
    // The pixel fields come from the five scripted getters; only the output, the image format and
    // the quality depend on the call.
    EXPECT_EQ((RecordFields{{"output", "output #1"}, {"imageFormat", "0"}, {"pixelFormat", "2"}, {"width", "4"},
                            {"height", "3"}, {"pitch", "12"}, {"buffer", "pixels #1"}, {"quality", "0"}}),
              answers[0].fields);
    EXPECT_EQ("1", answers[1].fields.at("imageFormat"));
    EXPECT_EQ("75", answers[1].fields.at("quality"));
  }

  TEST_F(VelmoraImageTest, AGetterRefusedInsideAnEncodingStopsItBeforeTheHostIsAsked)
  {
    VelmoraImage image(NewImage());
    MemoryBuffer target;

    // Fails one getter at a time, so that each of the five is shown to be checked.
    for (int32_t failing : {HostService_GetImageBuffer, HostService_GetImagePitch, HostService_GetImageHeight,
                            HostService_GetImageWidth, HostService_GetImagePixelFormat})
    {
      SCOPED_TRACE(failing);
      ScriptGetters(failing);
      // The fallback values must not be used here: a failed getter raises code 1, as otherwise the
      // host would be sent a size of 0 or a null buffer.
      EXPECT_EQ(1, CodeOf([&] { image.CompressPngImage(target); }));
      EXPECT_EQ(1, CodeOf([&] { image.CompressJpegImage(target, 10); }));
      // The null output does no harm because the call ends at the failed getter, before the output
      // is used.
      EXPECT_EQ(1, CodeOf([&] { image.AnswerPngImage(nullptr); }));
      EXPECT_EQ(1, CodeOf([&] { image.AnswerJpegImage(nullptr, 10); }));
    }

    // Checked once for all twenty attempts, five failing getters with four encodings each.
    EXPECT_TRUE(host_.GetCalls(HostService_CompressImage).empty());
    EXPECT_TRUE(host_.GetCalls(HostService_AnswerImage).empty());
  }

  TEST_F(VelmoraImageTest, ReleaseHandsTheImageOver)
  {
    VelmoraImage image(NewImage());
    // Release empties the image without freeing the handle, so the caller now has to free it or
    // give it to another owner.
    _VelmoraPluginImage_t* handle = image.Release();
    EXPECT_EQ("image #1", host_.NameOf(handle));
    EXPECT_EQ(3, CodeOf([&] { image.GetWidth(); }));
    EXPECT_TRUE(host_.GetCalls(HostService_FreeImage).empty());

    VelmoraImage newOwner(handle);  // releases it once, on destruction
  }
}
