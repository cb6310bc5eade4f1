/*
 * Checks the Toolbox digests, Base64 and data URI coding, identifiers and hexadecimal conversion
 * against fixed tables, and against a second route to the same result where there is one, such as
 * the raw md5 and base64 functions. Refused input is observed through CatchRaised, whose result
 * carries ErrorCode_Success when nothing was raised, so valid and invalid rows can share one
 * assertion. The tests that look at the log share the HostDouble singleton and must clear its
 * recorded calls before the call they examine. Random test data comes from generators with fixed
 * seeds, so a failing run can be repeated.
 */
#include "VelmoraFramework/Sources/Toolbox.h"

#include "Tests/Framework/RaisedError.h"
#include "Tests/Host/HostDouble.h"
#include "VelmoraFramework/Sources/base64.h"
#include "VelmoraFramework/Sources/md5.h"

#include <boost/regex.hpp>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <set>

using namespace Velmora;
using OdbcIndexTests::CatchRaised;
using OdbcIndexTests::HostDouble;
using OdbcIndexTests::RaisedError;
using namespace std::string_literals;

namespace
{
  // Advances the caller's generator, so successive calls give different data while the whole
  // sequence stays fixed by the seed.
  std::string RandomBytes(std::mt19937& generator, size_t size)
  {
    // The distribution is over int because the standard does not allow character types here; the
    // result is narrowed to a char below.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes)
    {
      c = static_cast<char>(byte(generator));
    }
    return bytes;
  }

  // Starts with a NUL byte, so the result must be passed on with its size. Its 256 bytes fill
  // exactly four digest blocks of 64 bytes.
  std::string AllBytes()
  {
    std::string bytes;
    for (int i = 0; i < 256; i++)
    {
      bytes.push_back(static_cast<char>(i));
    }
    return bytes;
  }

  // Taking the array by reference makes the compiler refuse a buffer that is not exactly 16 bytes
  // long.
  std::string Hexadecimal(const uint8_t (&digest)[16])
  {
    // 32 digits and the terminating NUL of the last snprintf.
    char text[33];
    for (size_t i = 0; i < 16; i++)
    {
      // Writes two digits and a NUL, which the next turn overwrites. For i = 15 the digits go to
      // 30 and 31 and the NUL to 32, the last element.
      snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    return std::string(text, 32);
  }

  // Computes the digest through the raw md5 functions, feeding at most pieceSize bytes at a time.
  // A pieceSize of zero would loop forever on data that is not empty. Empty data skips the loop,
  // so the state is finished without a single append.
  std::string MD5InPieces(const std::string& data, size_t pieceSize)
  {
    md5_state_t state;
    md5_init(&state);
    for (size_t offset = 0; offset < data.size(); offset += pieceSize)
    {
      // The last piece is cut to what remains: 1000 bytes by 64 make fifteen full pieces and one
      // of 40.
      const size_t size = std::min(pieceSize, data.size() - offset);
      md5_append(&state, reinterpret_cast<const uint8_t*>(data.data()) + offset, static_cast<int32_t>(size));
    }

    uint8_t digest[16];
    md5_finish(&state, digest);
    return Hexadecimal(digest);
  }

  // Turns the output parameter into a return value, so that the digest can stand directly inside
  // an assertion.
  std::string MD5(const std::string& data)
  {
    std::string digest;
    Toolbox::ComputeMD5(digest, data);
    return digest;
  }

  std::string SHA1(const std::string& data)
  {
    std::string digest;
    Toolbox::ComputeSHA1(digest, data);
    return digest;
  }
}


// Takes each row by three routes that must agree: the string overload, the overload with pointer
// and size, and the raw functions fed in pieces.
TEST(ToolboxDigests, MD5StandardVectors)
{
  // MD5 appends one marker byte and eight length bytes before it closes a block. 55 bytes are
  // therefore the longest text that fits a single block (55 + 1 + 8 = 64), and 56 bytes already
  // need a second one.
  const struct
  {
    std::string data;
    std::string digest;
  } rows[] = {
    // RFC 1321, appendix A.5
    { "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
      "57edf4a22be3c955ac49da2e2107b67a" },
    // Around the block and padding boundaries
    { std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65" },
    { std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218" },
    { std::string(63, 'a'), "b06521f39153d618550606be297466d5" },
    { std::string(64, 'a'), "014842d480b571495a4a0363793f7367" },
    { std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435" },
    { std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70" },
    { AllBytes(), "e2c865db4162bed963bfaa9ef6ac18f0" },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.digest, MD5(row.data)) << row.data.size() << " bytes";

    std::string fromPointer;
    Toolbox::ComputeMD5(fromPointer, row.data.data(), row.data.size());
    EXPECT_EQ(row.digest, fromPointer);

    // 63, 64 and 65 end a piece just before, on and just after a block boundary; 1 and 3 fill the
    // block buffer little by little.
    for (size_t pieceSize : { 1, 3, 63, 64, 65 })
    {
      EXPECT_EQ(row.digest, MD5InPieces(row.data, pieceSize)) << row.data.size() << " bytes by " << pieceSize;
    }
  }
}

TEST(ToolboxDigests, MD5FedInPiecesOfEverySize)
{
  std::mt19937 generator(20261219);
  const std::string data = RandomBytes(generator, 1000);
  const std::string whole = MD5(data);

  // Going up to 130 passes two whole blocks (128 bytes), so a single append also has to handle
  // several blocks plus a remainder.
  for (size_t pieceSize = 1; pieceSize <= 130; pieceSize++)
  {
    EXPECT_EQ(whole, MD5InPieces(data, pieceSize)) << pieceSize;
  }

  // Irregular pieces, zero and negative counts in between adding nothing.
  std::uniform_int_distribution<int> pieceSizes(0, 150);
  md5_state_t state;
  md5_init(&state);
  for (size_t offset = 0; offset < data.size(); )
  {
    // A draw of zero leaves the offset where it is and the loop draws again; the cut to the
    // remaining size makes the loop end exactly at the end of the data.
    const size_t size = std::min(static_cast<size_t>(pieceSizes(generator)), data.size() - offset);
    md5_append(&state, reinterpret_cast<const uint8_t*>(data.data()) + offset, static_cast<int32_t>(size));
    // The pointer is valid but the count is negative. If this call changed the state in any way,
    // the final digest would differ from the one computed in one go.
    md5_append(&state, reinterpret_cast<const uint8_t*>(data.data()), -1);
    offset += size;
  }
  uint8_t digest[16];
  md5_finish(&state, digest);
  EXPECT_EQ(whole, Hexadecimal(digest));
}

// The expected texts are five groups of eight hexadecimal digits joined by dashes, 44 characters
// in all, not the plain 40 digits other tools print.
TEST(ToolboxDigests, SHA1StandardVectors)
{
  const struct
  {
    std::string data;
    std::string digest;
  } rows[] = {
    // FIPS 180 examples
    { "abc", "a9993e36-4706816a-ba3e2571-7850c26c-9cd0d89d" },
    { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e44-1c3bd26e-baae4aa1-f95129e5-e54670f1" },
    { std::string(1000000, 'a'), "34aa973c-d4c4daa4-f61eeb2b-dbad2731-6534016f" },
    { "", "da39a3ee-5e6b4b0d-3255bfef-95601890-afd80709" },
    { AllBytes(), "4916d6bd-b7f78e68-03698cab-32d1586e-a457dfc8" },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.digest, SHA1(row.data)) << row.data.size() << " bytes";

    std::string fromPointer;
    Toolbox::ComputeSHA1(fromPointer, row.data.data(), row.data.size());
    EXPECT_EQ(row.digest, fromPointer);
    // Ties the two functions together: what ComputeSHA1 writes must be accepted by IsSHA1.
    EXPECT_TRUE(Toolbox::IsSHA1(row.digest));
  }
}

// The rows pin a check of shape: five groups of eight letters or digits with dashes between them.
// White space and NUL bytes are tolerated at both ends but not inside, and other text in front is
// refused.
TEST(ToolboxDigests, IsSHA1)
{
  const std::string sha1 = "a9993e36-4706816a-ba3e2571-7850c26c-9cd0d89d";

  // Strings with NUL bytes are built with an explicit size, because a plain literal would end at
  // the first NUL. The literal after \xa9 is split so that the digits 71 are not read as part of
  // the escape.
  const struct
  {
    std::string text;
    bool isSHA1;
  } rows[] = {
    { sha1, true },
    { "  " + sha1 + "\n\t", true },
    { std::string("\0", 1) + sha1 + std::string("\0\0", 2), true },
    { "ZZZZZZZZ-4706816a-ba3e2571-7850c26c-9cd0d89d", true },   // letters, not only hexadecimal
    { "a9993e3-64706816a-ba3e2571-7850c26c-9cd0d89d", false },  // one group shortened
    { "a9993e36-4706816a-ba3e2571-7850c26c-9cd0d89", false },
    { "a9993e36_4706816a-ba3e2571-7850c26c-9cd0d89d", false },
    { "a9993e36-4706816a-ba3e2571-7850c26c-9cd0d89d0", false },
    { "a9993e36-4706816a-ba3e 571-7850c26c-9cd0d89d", false },
    { "a9993e36-4706816a-ba3e\xc3\xa9" "71-7850c26c-9cd0d89d", false },
    { "x " + sha1, false },
    { "", false },
    { "   ", false },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.isSHA1, Toolbox::IsSHA1(row.text)) << "[" << row.text << "]";
    EXPECT_EQ(row.isSHA1, Toolbox::IsSHA1(row.text.data(), row.text.size())) << "[" << row.text << "]";
  }

  // No text at all is answered with false, as the empty string is.
  EXPECT_FALSE(Toolbox::IsSHA1(nullptr, 0));
}


TEST(ToolboxBase64, StandardVectors)
{
  // The last row reaches both symbols of the alphabet: the bytes 00 ff fe split into the six-bit
  // values 0, 15, 63 and 62, which are written A, P, / and +.
  const struct
  {
    std::string data;
    std::string encoded;
  } rows[] = {
    // RFC 4648, section 10
    { "", "" },
    { "f", "Zg==" },
    { "fo", "Zm8=" },
    { "foo", "Zm9v" },
    { "foob", "Zm9vYg==" },
    { "fooba", "Zm9vYmE=" },
    { "foobar", "Zm9vYmFy" },
    { "A", "QQ==" },
    { "ABC", "QUJD" },
    { std::string("\0\xff\xfe", 3), "AP/+" },
  };

  for (const auto& row : rows)
  {
    // The earlier content must be replaced, unlike with the raw functions, which append.
    std::string encoded = "stale";
    Toolbox::EncodeBase64(encoded, row.data);
    EXPECT_EQ(row.encoded, encoded);

    std::string decoded = "stale";
    Toolbox::DecodeBase64(decoded, row.encoded);
    EXPECT_EQ(row.data, decoded) << row.encoded;
  }
}

// Pins how lenient the decoder is. Padding may be missing, short or excessive, and leftover bits
// are dropped: "Zg" holds 12 bits, giving one byte and four unused bits, while "Z" holds six and
// gives nothing. White space and other foreign characters are refused.
TEST(ToolboxBase64, DecodeRefusals)
{
  const struct
  {
    std::string text;
    bool valid;
    std::string decoded;
  } rows[] = {
    { "Zg", true, "f" },                  // padding is optional
    { "Zg=", true, "f" },
    { "Zm9v====", true, "foo" },
    { "====", true, "" },
    { "Z", true, "" },                    // too few bits for a byte
    { "Zm9v YmFy", false, "" },
    { "Zm9v\nYmFy", false, "" },
    { "Zm9v\r\n", false, "" },
    { "Zm9v\x80", false, "" },
    { "Zm9v-_", false, "" },               // the URL-safe alphabet is another one
    { std::string("Zm\0v", 4), false, "" },
    // Nothing but padding may follow a padding character.
    { "Zg=a", false, "" },
    { "Zg==Zg==", false, "" },
    { "=Zg", false, "" },
  };

  for (const auto& row : rows)
  {
    std::string decoded = "untouched";
    const RaisedError raised = CatchRaised([&] { Toolbox::DecodeBase64(decoded, row.text); });
    EXPECT_EQ(row.valid ? ErrorCode_Success : ErrorCode_BadFileFormat, raised.code) << row.text;
    // On a refusal the output must keep its earlier value, so a partly decoded text such as the
    // "foo" of "Zm9v YmFy" must not reach the caller.
    EXPECT_EQ(row.valid ? row.decoded : "untouched", decoded) << row.text;
  }
}

// Unlike Toolbox::DecodeBase64, these two functions report no error: they keep what was decoded
// before the first foreign byte. In "QU=JD" the padding ends the input after 12 bits, so "A"
// remains and "JD" is ignored.
TEST(ToolboxBase64, RawDecodersAppendAndStopAtTheFirstForeignByte)
{
  const struct
  {
    std::string text;
    std::string decoded;
    std::string decodedByOldOne;
  } rows[] = {
    { "QQ==", "A", "A" },
    { "QUJD", "ABC", "ABC" },
    { "QUJDRA", "ABCD", "ABCD" },
    { "QUJDREU", "ABCDE", "ABCDE" },
    { "QUJD\x80QUJD", "ABC", "ABC" },
    { "QUJD QUJD", "ABC", "ABC" },
    { "QU=JD", "A", "A" },
    { "\xffQUJD", "", "" },
    { "", "", "" },
    { "Q", "", "" },
  };

  for (const auto& row : rows)
  {
    // The leading character would vanish if a decoder cleared its output instead of appending.
    std::string decoded = ">";
    base64_decode(decoded, row.text);
    EXPECT_EQ(">" + row.decoded, decoded) << row.text;

    std::string old = ">";
    base64_decode_old(old, row.text);
    EXPECT_EQ(">" + row.decodedByOldOne, old) << row.text;
  }

  std::string encoded = ">";
  base64_encode(encoded, "ABC");
  EXPECT_EQ(">QUJD", encoded);
}

TEST(ToolboxBase64, RoundTripsOfRandomBytes)
{
  std::mt19937 generator(42);

  // Consecutive sizes cover the three possible remainders modulo 3, and so the three forms of
  // padding.
  for (size_t size = 0; size < 300; size++)
  {
    const std::string data = RandomBytes(generator, size);

    std::string encoded;
    Toolbox::EncodeBase64(encoded, data);
    // Integer division rounds up to whole groups of three bytes, each written as four characters:
    // 4 bytes give (4 + 2) / 3 * 4 = 8.
    EXPECT_EQ((size + 2) / 3 * 4, encoded.size());

    std::string decoded;
    Toolbox::DecodeBase64(decoded, encoded);
    ASSERT_EQ(data, decoded) << size;

    std::string old;
    base64_decode_old(old, encoded);
    ASSERT_EQ(data, old) << size;
  }

  // A long text, where an accumulator kept in a signed 32-bit integer would
  // have overflowed long before the end.
  const std::string large = RandomBytes(generator, 100000);
  std::string encoded;
  Toolbox::EncodeBase64(encoded, large);
  std::string decoded;
  Toolbox::DecodeBase64(decoded, encoded);
  EXPECT_EQ(large, decoded);
}

TEST(ToolboxDataUri, EncodeAndDecode)
{
  std::string uri;
  Toolbox::EncodeDataUriScheme(uri, "text/plain", "abc");
  EXPECT_EQ("data:text/plain;base64,YWJj", uri);

  // The s suffix keeps the NUL bytes inside the literals. Without it, the row with "\0trailing"
  // would shrink to a valid URI and the test would check something else.
  const struct
  {
    std::string source;
    bool valid;
    std::string mime;
    std::string content;
  } rows[] = {
    { "data:text/plain;base64,YWJj", true, "text/plain", "abc" },
    { "DATA:text/plain;BASE64,YWJj", true, "text/plain", "abc" },
    { "data:application/dicom+json;base64,", true, "application/dicom+json", "" },
    { "data:image/png;base64,AP/+", true, "image/png", std::string("\0\xff\xfe", 3) },
    { "data:text/plain;base64,YWJj ", false, "", "" },
    { "data:text/plain;base64,YWJj\n", false, "", "" },
    { "data:text/plain;base64,YWJj\0trailing"s, false, "", "" },
    { "data:text/plain;base64,YWJj\0"s, false, "", "" },
    { "data:text/pl\0ain;base64,YWJj"s, false, "", "" },
    { " data:text/plain;base64,YWJj", false, "", "" },
    { "data:;base64,YWJj", false, "", "" },
    { "data:text/plain,YWJj", false, "", "" },
    { "data:text/plain;charset=utf-8;base64,YWJj", false, "", "" },
    { "data:text/plain;base64,YW=j", false, "", "" },     // bad padding
    { "", false, "", "" },
  };

  for (const auto& row : rows)
  {
    std::string mime = "untouched";
    std::string content = "untouched";
    bool decoded = false;
    // Bad input is reported by the return value, even for the row whose Base64 part DecodeBase64
    // would refuse with an error.
    EXPECT_NO_THROW(decoded = Toolbox::DecodeDataUriScheme(mime, content, row.source)) << row.source;
    EXPECT_EQ(row.valid, decoded) << row.source;
    // Neither output may change when the answer is false, even if the MIME type was readable.
    EXPECT_EQ(row.valid ? row.mime : "untouched", mime) << row.source;
    EXPECT_EQ(row.valid ? row.content : "untouched", content) << row.source;
  }
}


TEST(ToolboxIdentifiers, GeneratedUuidsAreRandomAndLowerCase)
{
  // The fixed 4 is the version digit of random UUIDs, and 8, 9, a or b is the variant digit.
  const boost::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

  std::set<std::string> seen;
  for (int i = 0; i < 200; i++)
  {
    const std::string uuid = Toolbox::GenerateUuid();
    EXPECT_TRUE(boost::regex_match(uuid, form)) << uuid;
    EXPECT_TRUE(Toolbox::IsUuid(uuid));
    seen.insert(uuid);
  }

  // The set drops duplicates, so a repeated identifier would make it smaller than the number of
  // turns.
  EXPECT_EQ(200u, seen.size());
}

// IsUuid wants exactly 36 characters, while StartsWithUuid also accepts more text if white space
// separates it: a space or a tab passes, "x" or "-" directly after does not. Both look at the
// positions of the dashes, not at whether letters are hexadecimal.
TEST(ToolboxIdentifiers, IsUuidAndStartsWithUuid)
{
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";

  const struct
  {
    std::string text;
    bool isUuid;
    bool startsWithUuid;
  } rows[] = {
    { uuid, true, true },
    { "123E4567-E89B-12D3-A456-426614174000", true, true },
    { "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz", true, true },   // any letter
    { uuid + " and more", false, true },
    { uuid + "\tx", false, true },
    { uuid + "x", false, false },
    { uuid + "-", false, false },
    { "123e4567-e89b-12d3-a456-42661417400", false, false },
    { "123e4567e89b-12d3-a456-4266141740000", false, false },
    { "123e4567-e89b-12d3-a456_426614174000", false, false },
    { "123e4567-e89b-12d3-a456-42661417400\xc3", false, false },
    { " " + uuid, false, false },
    { "", false, false },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.isUuid, Toolbox::IsUuid(row.text)) << row.text;
    EXPECT_EQ(row.startsWithUuid, Toolbox::StartsWithUuid(row.text)) << row.text;
  }
}

// The two longest rows are 2^128 - 1 and 2^128, beyond 64-bit integers, so the second one carries
// into a 33rd hexadecimal digit. Leading zeros are dropped, and the empty string counts as zero.
TEST(ToolboxIdentifiers, LargeHexadecimalToDecimal)
{
  const struct
  {
    std::string hexadecimal;
    std::string decimal;
  } rows[] = {
    { "ff", "255" },
    { "00ff", "255" },
    { "FF", "255" },
    { "10", "16" },
    { "DeadBeef", "3735928559" },
    { "ffffffffffffffffffffffffffffffff", "340282366920938463463374607431768211455" },
    { "100000000000000000000000000000000", "340282366920938463463374607431768211456" },
    { "", "0" },
    { "0", "0" },
    { "0000", "0" },
  };

  for (const auto& row : rows)
  {
    EXPECT_EQ(row.decimal, Toolbox::LargeHexadecimalToDecimal(row.hexadecimal)) << row.hexadecimal;
  }

  // Against the C library, on 64-bit numbers.
  std::mt19937_64 generator(7);
  for (int i = 0; i < 200; i++)
  {
    // The shift varies the length of the numbers, from 64 bits down to at most one. The modulo
    // keeps it below 64, since shifting by the full width is undefined.
    const uint64_t value = generator() >> (i % 64);
    char hexadecimal[32];
    char decimal[32];
    snprintf(hexadecimal, sizeof(hexadecimal), "%" PRIx64, value);
    snprintf(decimal, sizeof(decimal), "%" PRIu64, value);
    EXPECT_EQ(decimal, Toolbox::LargeHexadecimalToDecimal(hexadecimal)) << hexadecimal;
  }
}

TEST(ToolboxIdentifiers, LargeHexadecimalToDecimalRefusals)
{
  HostDouble& host = HostDouble::Instance();

  for (const std::string text : { "0x1", "g", "12 ", "-1", "\xc3\xa9" })
  {
    // Cleared for each text, because the check below expects the log to hold exactly one error.
    host.ClearCalls();
    const RaisedError raised = CatchRaised([&] { Toolbox::LargeHexadecimalToDecimal(text); });
    EXPECT_EQ(ErrorCode_ParameterOutOfRange, raised.code) << text;
    EXPECT_EQ("Not an hexadecimal number", raised.details) << text;
    EXPECT_EQ(std::vector<std::string>{ "Parameter out of range: Not an hexadecimal number" },
              host.GetLogTexts(HostService_LogError));
  }
}

TEST(ToolboxIdentifiers, DicomPrivateUniqueIdentifiers)
{
  const boost::regex form("2\\.25\\.(0|[1-9][0-9]*)");

  std::set<std::string> seen;
  for (int i = 0; i < 100; i++)
  {
    const std::string uid = Toolbox::GenerateDicomPrivateUniqueIdentifier();
    EXPECT_TRUE(boost::regex_match(uid, form)) << uid;
    // The prefix "2.25." takes 5 characters and the largest 128-bit number has 39 digits, hence
    // 44.
    EXPECT_LE(uid.size(), 44u) << uid;
    seen.insert(uid);
  }

  EXPECT_EQ(100u, seen.size());
}

TEST(ToolboxOpenSsl, DisabledAndSaysSo)
{
  HostDouble& host = HostDouble::Instance();
  host.ClearCalls();

  Toolbox::InitializeOpenSsl();
  Toolbox::FinalizeOpenSsl();

  EXPECT_EQ(std::vector<std::string>{ "OpenSSL is disabled" }, host.GetLogTexts(HostService_LogInfo));
  // The two calls together may reach the host just once, for the message checked above.
  EXPECT_EQ(1u, host.GetCalls().size());
}
