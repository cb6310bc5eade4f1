/*
 * Checks enumerations in both directions: numbers to texts through EnumerationToString, and texts
 * back through the StringTo parsers, with the errors and log lines for values that do not fit. The
 * text tables hold raw numbers, so they fix the numbering as well as the wording. ExpectTexts,
 * ExpectNoText and RaisedCode carry the repeated checks. The round trips feed the parsers with
 * EnumerationToString's output, so a wrong text can show up in both groups. Parser tests read log
 * lines from a shared HostDouble, whose record must be emptied before each check that counts them.
 */
#include "VelmoraFramework/Sources/Enumerations.h"

#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Velmora;
using OdbcIndexTests::HostDouble;

namespace
{
  // The value is a plain number rather than an enumerator, so renumbering an enumeration breaks
  // its table.
  struct TextRow
  {
    int32_t value;
    const char* text;
  };

  // Every value of the table has exactly its text.
  template <typename Enumeration>
  void ExpectTexts(const std::vector<TextRow>& rows)
  {
    for (const TextRow& row : rows)
    {
      // The cast selects which overload of EnumerationToString is tested; the texts are compared
      // by content, not by pointer.
      EXPECT_STREQ(row.text, EnumerationToString(static_cast<Enumeration>(row.value))) << row.value;
    }
  }

  // Each value raises error 3 from EnumerationToString.
  template <typename Enumeration>
  void ExpectNoText(std::initializer_list<int32_t> values)
  {
    for (int32_t value : values)
    {
      try
      {
        // The returned text is of no interest: the next line runs only if no exception came.
        EnumerationToString(static_cast<Enumeration>(value));
        ADD_FAILURE() << "no error for " << value;
      }
      catch (const VelmoraException& e)
      {
        EXPECT_EQ(ErrorCode_ParameterOutOfRange, e.GetErrorCode()) << value;
        EXPECT_FALSE(e.HasDetails());
      }
    }
  }

  // The code of the VelmoraException raised by "action", or 0 when none is.
  int32_t RaisedCode(const std::function<void()>& action)
  {
    // Only VelmoraException is turned into a code; another exception type passes through to the
    // test. Returning 0 lets one comparison catch both a missing error and a wrong one.
    try
    {
      action();
      return 0;
    }
    catch (const VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }

  // Each case starts with an empty record of host calls, to look at what the
  // parsers log.
  class EnumerationParsers : public ::testing::Test
  {
  protected:
    // The double outlives the fixture object, so calls recorded by an earlier test would still be
    // there without the clearing in SetUp.
    HostDouble& host_ = HostDouble::Instance();

    void SetUp() override
    {
      host_.ClearCalls();
    }
  };
}

TEST(EnumerationTexts, HttpMethod)
{
  ExpectTexts<HttpMethod>({
      {0, "GET"},
      {1, "POST"},
      {2, "DELETE"},
      {3, "PUT"},
    });

  // An unknown method yields "?" instead of raising, so ExpectNoText does not apply to this
  // enumeration.
  EXPECT_STREQ("?", EnumerationToString(static_cast<HttpMethod>(4)));
  EXPECT_STREQ("?", EnumerationToString(static_cast<HttpMethod>(-1)));
}

TEST(EnumerationTexts, HttpStatus)
{
  const std::vector<TextRow> rows = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {509, "Bandwidth Limit Exceeded"},
      {510, "Not Extended"},
  };

  // Stops the test at once if a row was lost or added, because the loop below takes this table as
  // the full list of known statuses.
  ASSERT_EQ(52u, rows.size());
  ExpectTexts<HttpStatus>(rows);

  // Every other number from 0 to 600 has no text.
  for (int32_t value = 0; value <= 600; value++)
  {
    // A linear search is enough for 601 numbers. 549 of them are not listed and must raise; 306,
    // for instance, falls in the gap between 305 and 307.
    bool listed = false;
    for (const TextRow& row : rows)
    {
      listed = listed || (row.value == value);
    }

    if (!listed)
    {
      // The lambda is needed to delay the call until RaisedCode is ready to catch its exception.
      EXPECT_EQ(ErrorCode_ParameterOutOfRange,
                RaisedCode([=]() { EnumerationToString(static_cast<HttpStatus>(value)); })) << value;
    }
  }
}

TEST(EnumerationTexts, ImageAndPixelFormats)
{
  ExpectTexts<ImageFormat>({
      {1, "Png"},
    });
  // Numbering starts at 1 here, so 0 is already outside; 0 and 2 are the nearest neighbours of the
  // single valid value.
  ExpectNoText<ImageFormat>({ 0, 2 });

  ExpectTexts<PixelFormat>({
      {1, "RGB24"},
      {2, "RGBA32"},
      {3, "Grayscale (unsigned 8bpp)"},
      {4, "Grayscale (unsigned 16bpp)"},
      {5, "Grayscale (signed 16bpp)"},
      {6, "Grayscale (float 32bpp)"},
      {7, "BGRA32"},
      {8, "Grayscale (unsigned 32bpp)"},
      {9, "RGB48"},
      {10, "Grayscale (unsigned 64bpp)"},
    });
  ExpectNoText<PixelFormat>({ 0, 11 });

  // The size follows from the bits of a whole pixel: RGB48 takes 48 / 8 = 6 bytes, and the signed
  // 16-bit format takes as many as the unsigned one.
  const struct
  {
    PixelFormat format;
    unsigned int bytes;
  } sizes[] = {
    { PixelFormat_RGB24, 3 },
    { PixelFormat_RGBA32, 4 },
    { PixelFormat_Grayscale8, 1 },
    { PixelFormat_Grayscale16, 2 },
    { PixelFormat_SignedGrayscale16, 2 },
    { PixelFormat_Float32, 4 },
    { PixelFormat_BGRA32, 4 },
    { PixelFormat_Grayscale32, 4 },
    { PixelFormat_RGB48, 6 },
    { PixelFormat_Grayscale64, 8 },
  };

  for (const auto& row : sizes)
  {
    EXPECT_EQ(row.bytes, GetBytesPerPixel(row.format)) << row.format;
  }

  // The same limits as for the texts: 0 and 11 lie just outside the ten formats.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetBytesPerPixel(static_cast<PixelFormat>(0)); }));
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { GetBytesPerPixel(static_cast<PixelFormat>(11)); }));
}

TEST(EnumerationTexts, PhotometricInterpretation)
{
  ExpectTexts<PhotometricInterpretation>({
      {0, "ARGB"},
      {1, "CMYK"},
      {2, "HSV"},
      {3, "MONOCHROME1"},
      {4, "MONOCHROME2"},
      {5, "PALETTE COLOR"},
      {6, "RGB"},
      {7, "YBR_FULL"},
      {8, "YBR_FULL_422"},
      {9, "YBR_PARTIAL_420"},
      {10, "YBR_PARTIAL_422"},
      {11, "YBR_ICT"},
      {12, "YBR_RCT"},
      {13, "Unknown"},
    });
  // "Unknown" is an ordinary value, 13, with a text of its own, so the first number refused at the
  // upper end is 14.
  ExpectNoText<PhotometricInterpretation>({ -1, 14 });
}

TEST(EnumerationTexts, SmallVocabularies)
{
  ExpectTexts<RequestOrigin>({
      {0, "Unknown"},
      {1, "DicomProtocol"},
      {2, "RestApi"},
      {3, "Plugins"},
      {4, "Lua"},
      {5, "WebDav"},
    });
  // Here, as in the blocks below, the two numbers lie directly below and above the table, which
  // catches a limit that is off by one.
  ExpectNoText<RequestOrigin>({ -1, 6 });

  ExpectTexts<ModalityManufacturer>({
      {0, "Generic"},
      {1, "GenericNoWildcardInDates"},
      {2, "GenericNoUniversalWildcard"},
      {3, "Vitrea"},
      {4, "GE"},
    });
  ExpectNoText<ModalityManufacturer>({ -1, 5 });

  ExpectTexts<DicomRequestType>({
      {0, "Echo"},
      {1, "Find"},
      {2, "Get"},
      {3, "Move"},
      {4, "Store"},
      {5, "N-ACTION"},
      {6, "N-EVENT-REPORT"},
    });
  ExpectNoText<DicomRequestType>({ -1, 7 });

  ExpectTexts<DicomVersion>({
      {0, "2008"},
      {1, "2017c"},
      {2, "2021b"},
    });
  ExpectNoText<DicomVersion>({ -1, 3 });

  ExpectTexts<JobState>({
      {0, "Pending"},
      {1, "Running"},
      {2, "Success"},
      {3, "Failure"},
      {4, "Paused"},
      {5, "Retry"},
    });
  ExpectNoText<JobState>({ -1, 6 });

  ExpectTexts<Endianness>({
      {0, "Unknown endianness"},
      {1, "Big-endian"},
      {2, "Little-endian"},
    });
  ExpectNoText<Endianness>({ -1, 3 });

  ExpectTexts<DicomToJsonFormat>({
      {0, "Full"},
      {1, "Short"},
      {2, "Simplify"},
    });
  ExpectNoText<DicomToJsonFormat>({ -1, 3 });
}

TEST(EnumerationTexts, ValueRepresentation)
{
  ExpectTexts<ValueRepresentation>({
      {1, "AE"},
      {2, "AS"},
      {3, "AT"},
      {4, "CS"},
      {5, "DA"},
      {6, "DS"},
      {7, "DT"},
      {8, "FL"},
      {9, "FD"},
      {10, "IS"},
      {11, "LO"},
      {12, "LT"},
      {13, "OB"},
      {14, "OD"},
      {15, "OF"},
      {16, "OL"},
      {17, "OW"},
      {18, "PN"},
      {19, "SH"},
      {20, "SL"},
      {21, "SQ"},
      {22, "SS"},
      {23, "ST"},
      {24, "TM"},
      {25, "UC"},
      {26, "UI"},
      {27, "UL"},
      {28, "UN"},
      {29, "UR"},
      {30, "US"},
      {31, "UT"},
      {32, "Not supported"},
    });
  // 32 is absent here because it does have a text, "Not supported".
  ExpectNoText<ValueRepresentation>({ 0, 33 });

  // Keyed by text rather than by enumerator, which keeps the list readable and relies on the texts
  // checked just above.
  const std::set<std::string> binary = {
    "AT", "FL", "FD", "OB", "OD", "OF", "OL", "OW", "SL", "SQ", "SS", "UL", "UN", "US"
  };

  for (int32_t value = ValueRepresentation_ApplicationEntity; value < ValueRepresentation_NotSupported; value++)
  {
    const ValueRepresentation vr = static_cast<ValueRepresentation>(value);
    // A set's count is 0 or 1, so both answers are checked: "AT" is listed and must give true,
    // "AE" is not and must give false. That makes 14 binary representations out of 31.
    EXPECT_EQ(binary.count(EnumerationToString(vr)) == 1, IsBinaryValueRepresentation(vr)) << value;
  }

  // 32 has a text but no answer to this question, so it raises like the numbers outside the table.
  for (int32_t value : { 0, 32, 33 })
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange,
              RaisedCode([=]() { IsBinaryValueRepresentation(static_cast<ValueRepresentation>(value)); })) << value;
  }
}

TEST(EnumerationTexts, MimeType)
{
  ExpectTexts<MimeType>({
      {0, "application/octet-stream"},
      {1, "text/css"},
      {2, "application/dicom"},
      {3, "image/gif"},
      {4, "application/gzip"},
      {5, "text/html"},
      {6, "application/javascript"},
      {7, "image/jpeg"},
      {8, "image/jp2"},
      {9, "application/json"},
      {10, "application/x-nacl"},
      {11, "application/x-pnacl"},
      {12, "image/x-portable-arbitrarymap"},
      {13, "application/pdf"},
      {14, "text/plain"},
      {15, "image/png"},
      {16, "image/svg+xml"},
      {17, "application/wasm"},
      {18, "application/xml"},
      {19, "application/x-font-woff"},
      {20, "font/woff2"},
      {21, "application/zip"},
      {22, "text/plain; version=0.0.4"},
      {23, "application/dicom+json"},
      {24, "application/dicom+xml"},
    });
  ExpectNoText<MimeType>({ -1, 25 });
}

TEST(EnumerationTexts, StorageCommitmentFailureReason)
{
  ExpectTexts<StorageCommitmentFailureReason>({
      {0x0000, "Success"},
      {0x0110, "A general failure in processing the operation was encountered"},
      {0x0112, "One or more of the elements in the Referenced SOP Instance Sequence was not available"},
      {0x0119, "The SOP Class of an element in the Referenced SOP Instance Sequence did not correspond to the SOP class registered for this SOP Instance at the SCP"},
      {0x0122, "Storage Commitment has been requested for a SOP Instance with a SOP Class that is not supported by the SCP"},
      {0x0131, "The Transaction UID of the Storage Commitment Request is already in use"},
      {0x0213, "The SCP does not currently have enough resources to store the requested SOP Instance(s)"},
    });

  // Unlisted reasons get a fallback text and do not raise. 0x0111 lies in a gap between two known
  // codes, which shows that a value between the smallest and largest code is not enough to be
  // known.
  for (int32_t value : { 0x0001, 0x0111, 0x0213 + 1, -1 })
  {
    EXPECT_STREQ("Unknown failure reason",
                 EnumerationToString(static_cast<StorageCommitmentFailureReason>(value))) << value;
  }
}

TEST(EnumerationTexts, UserContentTypes)
{
  // The user range runs from 1024 to 65535, both ends included, and each end is tested with its
  // outer neighbour. A value cut to 16 bits would turn -1 into 65535 and wrongly pass.
  const struct
  {
    int32_t value;
    bool isUser;
  } rows[] = {
    { 0, false }, { 1, false }, { 1023, false }, { 1024, true }, { 40000, true }, { 65535, true }, { 65536, false }, { -1, false }
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.isUser, IsUserContentType(static_cast<FileContentType>(row.value))) << row.value;
  }
}

TEST(EnumerationTexts, EnumerationsAreThirtyTwoBits)
{
  // An enumeration declared with a narrower underlying type, such as one byte, would fail here.
  EXPECT_EQ(4u, sizeof(HttpMethod));
  EXPECT_EQ(4u, sizeof(ImageFormat));
  EXPECT_EQ(4u, sizeof(PhotometricInterpretation));
  EXPECT_EQ(4u, sizeof(RequestOrigin));
  EXPECT_EQ(4u, sizeof(PixelFormat));
  EXPECT_EQ(4u, sizeof(ModalityManufacturer));
  EXPECT_EQ(4u, sizeof(DicomRequestType));
  EXPECT_EQ(4u, sizeof(DicomVersion));
  EXPECT_EQ(4u, sizeof(ValueRepresentation));
  EXPECT_EQ(4u, sizeof(JobState));
  EXPECT_EQ(4u, sizeof(MimeType));
  EXPECT_EQ(4u, sizeof(Endianness));
  EXPECT_EQ(4u, sizeof(StorageCommitmentFailureReason));
  EXPECT_EQ(4u, sizeof(DicomToJsonFormat));
  EXPECT_EQ(4u, sizeof(FileContentType));
  EXPECT_EQ(4u, sizeof(ResourceType));
  EXPECT_EQ(4u, sizeof(DicomModule));
  EXPECT_EQ(4u, sizeof(Encoding));
  EXPECT_EQ(4u, sizeof(DicomTransferSyntax));
}

TEST_F(EnumerationParsers, ImageFormatIgnoresCase)
{
  EXPECT_EQ(ImageFormat_Png, StringToImageFormat("png"));
  EXPECT_EQ(ImageFormat_Png, StringToImageFormat("PNG"));
  EXPECT_EQ(ImageFormat_Png, StringToImageFormat("pNg"));

  // Case is ignored but blanks are not trimmed. The cast gives the null entry the same type as the
  // literals; a bare nullptr would leave the list without a common element type.
  for (const char* text : { "jpeg", "", " png", "Png ", static_cast<const char*>(nullptr) })
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { StringToImageFormat(text); }))
      << (text ? text : "null");
  }
}

TEST_F(EnumerationParsers, PhotometricInterpretationIsExact)
{
  // Ends at YBR_RCT, just before "Unknown", because the parser refuses that text although
  // EnumerationToString produces it.
  for (int32_t value = PhotometricInterpretation_ARGB; value <= PhotometricInterpretation_YBR_RCT; value++)
  {
    const PhotometricInterpretation p = static_cast<PhotometricInterpretation>(value);
    EXPECT_EQ(p, StringToPhotometricInterpretation(EnumerationToString(p)));
  }

  // Near misses: a different case, and an underscore where the real text "PALETTE COLOR" has a
  // space.
  for (const char* text : { "Unknown", "rgb", "PALETTE_COLOR", "", static_cast<const char*>(nullptr) })
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { StringToPhotometricInterpretation(text); }))
      << (text ? text : "null");
  }
}

TEST_F(EnumerationParsers, ExactTextsRoundTrip)
{
  // The loops step through the numbers from first to last enumerator, so they rely on each of
  // these enumerations having no gaps.
  for (int32_t value = JobState_Pending; value <= JobState_Retry; value++)
  {
    const JobState state = static_cast<JobState>(value);
    EXPECT_EQ(state, StringToJobState(EnumerationToString(state)));
  }

  // Unlike the photometric parser, this one accepts "Unknown" and returns the matching value.
  for (int32_t value = RequestOrigin_Unknown; value <= RequestOrigin_WebDav; value++)
  {
    const RequestOrigin origin = static_cast<RequestOrigin>(value);
    EXPECT_EQ(origin, StringToRequestOrigin(EnumerationToString(origin)));
  }

  for (int32_t value = DicomToJsonFormat_Full; value <= DicomToJsonFormat_Human; value++)
  {
    const DicomToJsonFormat format = static_cast<DicomToJsonFormat>(value);
    EXPECT_EQ(format, StringToDicomToJsonFormat(EnumerationToString(format)));
  }

  for (int32_t value = DicomVersion_2008; value <= DicomVersion_2021b; value++)
  {
    const DicomVersion version = static_cast<DicomVersion>(value);
    EXPECT_EQ(version, StringToDicomVersion(EnumerationToString(version)));
  }

  // Successful parsing must cause no host call at all, not merely no error line.
  EXPECT_TRUE(host_.GetCalls().empty());
}

TEST_F(EnumerationParsers, UnknownTextsRaiseWithoutDetails)
{
  // "Human" is refused although an enumerator carries that name, since its text differs. The last
  // text is the one EnumerationToString gives for MIME type 22, yet the parser does not take it
  // back.
  const std::vector<std::function<void()>> parsers = {
    []() { StringToJobState("pending"); },
    []() { StringToJobState(""); },
    []() { StringToRequestOrigin("restapi"); },
    []() { StringToDicomToJsonFormat("Human"); },
    []() { StringToMimeType("text/plain; version=0.0.4"); },
  };

  for (const std::function<void()>& parser : parsers)
  {
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode(parser));
  }

  // These parsers raise silently, in contrast to StringToDicomVersion, which logs the rejected
  // text as well.
  EXPECT_TRUE(host_.GetCalls().empty());
}

TEST_F(EnumerationParsers, UnknownDicomVersionIsLogged)
{
  // The known text is "2017c", so this also shows that case matters.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { StringToDicomVersion("2017C"); }));
  // Comparing the whole list demands exactly one error line, in this wording.
  EXPECT_EQ(std::vector<std::string>{ "Parameter out of range: Unknown specific version of the DICOM standard: 2017C" },
            host_.GetLogTexts(HostService_LogError));
}

TEST_F(EnumerationParsers, ValueRepresentation)
{
  for (int32_t value = ValueRepresentation_ApplicationEntity; value < ValueRepresentation_NotSupported; value++)
  {
    const ValueRepresentation vr = static_cast<ValueRepresentation>(value);
    // With true as second argument an unknown text would raise; with false it would be logged and
    // mapped to NotSupported, as checked below.
    EXPECT_EQ(vr, StringToValueRepresentation(EnumerationToString(vr), true));
  }

  EXPECT_TRUE(host_.GetCalls().empty());

  EXPECT_EQ(ValueRepresentation_NotSupported, StringToValueRepresentation("ae", false));
  EXPECT_EQ(ValueRepresentation_NotSupported, StringToValueRepresentation("XX", false));
  // The text of NotSupported itself is not recognised either: the result is the same value, but it
  // comes from the fallback, as the third log line shows.
  EXPECT_EQ(ValueRepresentation_NotSupported, StringToValueRepresentation("Not supported", false));
  // The outer parentheses keep the commas between the strings from splitting the macro's
  // arguments.
  EXPECT_EQ((std::vector<std::string>{
               "Unsupported value representation encountered: ae",
               "Unsupported value representation encountered: XX",
               "Unsupported value representation encountered: Not supported" }),
            host_.GetLogTexts(HostService_LogInfo));

  // Drops the three information lines from above; otherwise the final check for an empty
  // information log would fail.
  host_.ClearCalls();
  // In raising mode the same text is logged as an error instead of as information.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { StringToValueRepresentation("XX", true); }));
  EXPECT_EQ(std::vector<std::string>{ "Parameter out of range: Unsupported value representation encountered: XX" },
            host_.GetLogTexts(HostService_LogError));
  EXPECT_TRUE(host_.GetLogTexts(HostService_LogInfo).empty());
}

TEST_F(EnumerationParsers, ModalityManufacturer)
{
  const struct
  {
    const char* text;
    ModalityManufacturer expected;
    const char* obsoleteReplacement;   // null for a current name
  } rows[] = {
    { "Generic", ModalityManufacturer_Generic, nullptr },
    { "GenericNoWildcardInDates", ModalityManufacturer_GenericNoWildcardInDates, nullptr },
    { "GenericNoUniversalWildcard", ModalityManufacturer_GenericNoUniversalWildcard, nullptr },
    { "Vitrea", ModalityManufacturer_Vitrea, nullptr },
    { "GE", ModalityManufacturer_GE, nullptr },
    { "AgfaImpax", ModalityManufacturer_GenericNoWildcardInDates, "GenericNoWildcardInDates" },
    { "SyngoVia", ModalityManufacturer_GenericNoWildcardInDates, "GenericNoWildcardInDates" },
    { "EFilm2", ModalityManufacturer_Generic, "Generic" },
    { "MedInria", ModalityManufacturer_Generic, "Generic" },
    { "ClearCanvas", ModalityManufacturer_Generic, "Generic" },
    { "Dcm4Chee", ModalityManufacturer_Generic, "Generic" },
  };

  for (const auto& row : rows)
  {
    // Cleared for each row, because each check below expects either no call or exactly one
    // warning.
    host_.ClearCalls();
    EXPECT_EQ(row.expected, StringToModalityManufacturer(row.text)) << row.text;

    if (row.obsoleteReplacement == nullptr)
    {
      EXPECT_TRUE(host_.GetCalls().empty()) << row.text;
    }
    else
    {
      // Rebuilds the whole warning from the row: the rejected name comes first, then the current
      // name to use in its place. An obsolete name is still accepted, so the parser returns a
      // value as well as logging.
      const std::string expected =
        std::string("The \"") + row.text + "\" manufacturer is now obsolete. " +
        "To guarantee compatibility with future Velmora releases, you should replace it by \"" +
        row.obsoleteReplacement + "\" in your configuration file.";
      EXPECT_EQ(std::vector<std::string>{ expected }, host_.GetLogTexts(HostService_LogWarning)) << row.text;
    }
  }

  host_.ClearCalls();
  // Names are case-sensitive: "GE" is accepted above, "ge" is not.
  EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([]() { StringToModalityManufacturer("ge"); }));
  EXPECT_EQ(std::vector<std::string>{ "Parameter out of range: Unknown modality manufacturer: \"ge\"" },
            host_.GetLogTexts(HostService_LogError));
}

TEST_F(EnumerationParsers, MimeTypes)
{
  for (int32_t value = MimeType_Binary; value <= MimeType_DicomXml; value++)
  {
    const MimeType mime = static_cast<MimeType>(value);
    // Preset so that a failed lookup can be seen to leave the output alone.
    MimeType found = MimeType_Zip;

    // The one type whose text cannot be looked up, so its round trip is expected to fail.
    if (mime == MimeType_PrometheusText)
    {
      EXPECT_FALSE(LookupMimeType(found, EnumerationToString(mime)));
      EXPECT_EQ(MimeType_Zip, found);
    }
    else
    {
      EXPECT_TRUE(LookupMimeType(found, EnumerationToString(mime))) << value;
      EXPECT_EQ(mime, found);
      EXPECT_EQ(mime, StringToMimeType(EnumerationToString(mime)));
    }
  }

  MimeType found = MimeType_Binary;
  // A second spelling for a type whose own text is "application/xml": the alias is accepted on
  // input but never produced on output.
  EXPECT_TRUE(LookupMimeType(found, "text/xml"));
  EXPECT_EQ(MimeType_Xml, found);

  // Matching is exact: other letter case, a trailing blank and the short "jpg" are all refused.
  for (const char* text : { "Application/json", "application/JSON", "", "text/xml ", "image/jpg" })
  {
    MimeType untouched = MimeType_Png;
    EXPECT_FALSE(LookupMimeType(untouched, text)) << text;
    EXPECT_EQ(MimeType_Png, untouched);
    // Both functions refuse the same texts, but LookupMimeType reports it by returning false and
    // StringToMimeType by raising.
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, RaisedCode([=]() { StringToMimeType(text); })) << text;
  }
}
