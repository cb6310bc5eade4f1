// Toolbox: MD5 and SHA-1 digests, Base64, data URIs and identifiers.

#include "VelmoraFramework/Sources/Toolbox.h"

#include "VelmoraFramework/Sources/AsciiCharacters.h"
#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"
#include "VelmoraFramework/Sources/base64.h"
#include "VelmoraFramework/Sources/md5.h"

#include <boost/regex.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Velmora
{
  namespace
  {
    // Boost has handed the SHA-1 digest out as five 32-bit words, and in
    // later versions as twenty bytes; either way we want the bytes, in order.
    // Templates, so that the form this Boost does not use is never compiled.
    template <typename Word>
    void DigestToBytes(uint8_t (&bytes)[20], const Word (&words)[5])
    {
      // A narrower word type would lose digest bits in the cast below without any error.
      static_assert(sizeof(Word) >= 4, "SHA-1 words hold 32 bits");
      for (size_t i = 0; i < 5; i++)
      {
        const uint32_t word = static_cast<uint32_t>(words[i]);
        // Most significant byte first, by shifts, so the machine's byte order has no influence:
        // 0x01234567 gives 01, 23, 45, 67.
        bytes[4 * i] = static_cast<uint8_t>(word >> 24);
        bytes[4 * i + 1] = static_cast<uint8_t>(word >> 16);
        bytes[4 * i + 2] = static_cast<uint8_t>(word >> 8);
        bytes[4 * i + 3] = static_cast<uint8_t>(word);
      }
    }

    // The array length alone selects the overload: five elements take the one above, twenty take
    // this one.
    template <typename Byte>
    void DigestToBytes(uint8_t (&bytes)[20], const Byte (&digest)[20])
    {
      static_assert(sizeof(Byte) == 1, "SHA-1 digest of bytes");
      for (size_t i = 0; i < 20; i++)
      {
        bytes[i] = static_cast<uint8_t>(digest[i]);
      }
    }

    bool IsBase64Character(char c)
    {
      return Ascii::IsLetterOrDigit(c) || c == '+' || c == '/';
    }

    // The alphabet, then only padding: nothing may follow a "=" but "=".
    bool IsBase64Text(const std::string& text)
    {
      // Once set, it stays set, so "QQ==" passes while "QQ=A" is refused at the "A".
      bool isPadding = false;
      for (char c : text)
      {
        if (c == '=')
        {
          isPadding = true;
        }
        else if (isPadding || !IsBase64Character(c))
        {
          return false;
        }
      }

      return true;
    }

    bool IsSurroundingFiller(char c)
    {
      return (c == '\0' || Ascii::IsSpace(c));
    }
  }


  // ---- Digests ----------------------------------------------------------------

  void Toolbox::ComputeMD5(std::string& result, const std::string& data)
  {
    ComputeMD5(result, data.empty() ? nullptr : data.data(), data.size());
  }

  void Toolbox::ComputeMD5(std::string& result, const void* data, size_t size)
  {
    md5_state_t state;
    md5_init(&state);

    // md5_append takes a signed 32-bit count: larger buffers go in pieces.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Size 0 skips the loop, so the null pointer passed for an empty string is not read and the
    // digest is that of the empty message. With a 64-bit size, 5368709120 bytes go as two pieces
    // of 2147483647 and one of 1073741826.
    while (size > 0)
    {
      const size_t piece = std::min<size_t>(size, static_cast<size_t>(std::numeric_limits<int32_t>::max()));
      md5_append(&state, bytes, static_cast<int32_t>(piece));
      bytes += piece;
      size -= piece;
    }

    uint8_t digest[16];
    md5_finish(&state, digest);

    static const char hexadecimal[] = "0123456789abcdef";
    result.resize(32);
    for (size_t i = 0; i < 16; i++)
    {
      // High half of the byte first: 0xa7 is written as "a7".
      result[2 * i] = hexadecimal[digest[i] >> 4];
      result[2 * i + 1] = hexadecimal[digest[i] & 0x0f];
    }
  }

  void Toolbox::ComputeSHA1(std::string& result, const std::string& data)
  {
    ComputeSHA1(result, data.empty() ? nullptr : data.data(), data.size());
  }

  void Toolbox::ComputeSHA1(std::string& result, const void* data, size_t size)
  {
    boost::uuids::detail::sha1 sha1;
    // An empty input may come with a null pointer, which is kept away from Boost here; the digest
    // is then that of the empty message.
    if (size > 0)
    {
      sha1.process_bytes(data, size);
    }

    boost::uuids::detail::sha1::digest_type digest;
    sha1.get_digest(digest);

    uint8_t bytes[20];
    DigestToBytes(bytes, digest);

    uint32_t words[5];
    for (size_t i = 0; i < 5; i++)
    {
      // Each byte is widened before its shift: a plain uint8_t would be promoted to a signed int,
      // which a byte of 0x80 or more shifted by 24 would overflow. Taking the first byte as the
      // highest makes the printed digits follow the order of the digest bytes.
      words[i] = ((static_cast<uint32_t>(bytes[4 * i]) << 24) |
                  (static_cast<uint32_t>(bytes[4 * i + 1]) << 16) |
                  (static_cast<uint32_t>(bytes[4 * i + 2]) << 8) |
                  static_cast<uint32_t>(bytes[4 * i + 3]));
    }

    // Needs 45 bytes: five groups of 8 digits, 4 dashes and the final NUL.
    char text[48];
    snprintf(text, sizeof(text), "%08x-%08x-%08x-%08x-%08x",
             words[0], words[1], words[2], words[3], words[4]);
    result.assign(text);
  }

  bool Toolbox::IsSHA1(const void* data, size_t size)
  {
    const char* text = static_cast<const char*>(data);

    size_t first = 0;
    size_t last = size;
    // The bounds are tested before the byte is read, so size 0 reads nothing; a text of filler
    // alone ends with first equal to last and fails the length test.
    while (first < last && IsSurroundingFiller(text[first]))
    {
      first++;
    }

    while (last > first && IsSurroundingFiller(text[last - 1]))
    {
      last--;
    }

    if (last - first != 44)
    {
      return false;
    }

    for (size_t i = 0; i < 44; i++)
    {
      const char c = text[first + i];
      // Each group takes 8 characters and its dash one more, so the dashes lie 9 apart, from 8 to
      // 35, within the 44 characters.
      const bool isDashOffset = (i == 8 || i == 17 || i == 26 || i == 35);
      if (isDashOffset ? (c != '-') : !Ascii::IsLetterOrDigit(c))
      {
        return false;
      }
    }

    return true;
  }

  bool Toolbox::IsSHA1(const std::string& s)
  {
    return IsSHA1(s.data(), s.size());
  }


  // ---- Base64 and data URIs -------------------------------------------------------

  void Toolbox::EncodeBase64(std::string& result, const std::string& data)
  {
    result.clear();
    base64_encode(result, data);
  }

  void Toolbox::DecodeBase64(std::string& result, const std::string& data)
  {
    // The check comes before result is cleared, which is what keeps result unchanged on a refusal.
    if (!IsBase64Text(data))
    {
      throw VelmoraException(ErrorCode_BadFileFormat);
    }

    result.clear();
    base64_decode(result, data);
  }

  void Toolbox::EncodeDataUriScheme(std::string& result,
                                    const std::string& mime,
                                    const std::string& content)
  {
    // The encoding goes to a separate string and result is assigned last, so result may be the
    // same object as mime or content.
    std::string encoded;
    EncodeBase64(encoded, content);
    result = "data:" + mime + ";base64," + encoded;
  }

  bool Toolbox::DecodeDataUriScheme(std::string& mime,
                                    std::string& content,
                                    const std::string& source)
  {
    // Matched against the whole text: a NUL byte ends nothing here.
    static const boost::regex pattern("data:([^;\\x00]+);base64,([a-zA-Z0-9=+/]*)",
                                      boost::regex::perl | boost::regex::icase);

    boost::smatch what;
    if (!boost::regex_match(source, what, pattern))
    {
      return false;
    }

    // The match refers to positions inside source, so the payload is copied out before mime or
    // content is written, either of which could be the same object as source.
    const std::string payload = what[2].str();
    // The pattern lets "=" stand anywhere, as in "AB=C". Testing here gives false before any
    // output changes, and means that DecodeBase64 will not raise for its own check of the same
    // text.
    if (!IsBase64Text(payload))
    {
      return false;
    }

    mime = what[1].str();
    DecodeBase64(content, payload);
    return true;
  }


  // ---- Identifiers ------------------------------------------------------------

  std::string Toolbox::GenerateUuid()
  {
    uuid_t uuid;
    uuid_generate_random(uuid);

    // 36 characters and the final NUL that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return std::string(text);
  }

  bool Toolbox::IsUuid(const std::string& s)
  {
    if (s.size() != 36)
    {
      return false;
    }

    for (size_t i = 0; i < 36; i++)
    {
      // The dashes separate groups of 8, 4, 4, 4 and 12 characters. This tests the shape alone: a
      // letter past "f" is accepted.
      const bool isDashOffset = (i == 8 || i == 13 || i == 18 || i == 23);
      if (isDashOffset ? (s[i] != '-') : !Ascii::IsLetterOrDigit(s[i]))
      {
        return false;
      }
    }

    return true;
  }

  bool Toolbox::StartsWithUuid(const std::string& s)
  {
    if (s.size() < 36)
    {
      return false;
    }
    else if (s.size() == 36)
    {
      return IsUuid(s);
    }
    else
    {
      // The text has more than 36 bytes here, so index 36 exists; testing it first avoids the copy
      // when the UUID is not followed by white space.
      return Ascii::IsSpace(s[36]) && IsUuid(s.substr(0, 36));
    }
  }

  std::string Toolbox::LargeHexadecimalToDecimal(const std::string& hexadecimal)
  {
    // The whole text is checked first, so the negative result for a bad character cannot reach the
    // unsigned conversion in the loop below.
    for (char c : hexadecimal)
    {
      if (Ascii::HexadecimalValue(c) < 0)
      {
        throw VelmoraException(ErrorCode_ParameterOutOfRange, "Not an hexadecimal number", true);
      }
    }

    // Starting from a single 0 gives "0" for an empty text, and leading zeros of the input add no
    // digit.
    std::vector<uint8_t> digits(1, 0);   // decimal, least significant first

    for (char c : hexadecimal)
    {
      unsigned int carry = static_cast<unsigned int>(Ascii::HexadecimalValue(c));
      // Multiplies the number so far by 16 and adds the new digit, as in long multiplication. For
      // "1f", the digits are { 1 } after "1"; then 1 * 16 + 15 = 31 leaves 1 and carries 3, giving
      // { 1, 3 }, read backwards as "31". The carry stays at 15 or less, since 9 * 16 + 15 = 159.
      for (uint8_t& digit : digits)
      {
        const unsigned int value = digit * 16U + carry;
        digit = static_cast<uint8_t>(value % 10);
        carry = value / 10;
      }

      // The carry can have two digits: "9f" leaves 9 and carries 15, which appends 5 and then 1
      // for 159.
      while (carry > 0)
      {
        digits.push_back(static_cast<uint8_t>(carry % 10));
        carry /= 10;
      }
    }

    std::string result;
    result.reserve(digits.size());
    // Counts down to 1 and indexes with i - 1, because an unsigned index could not go below 0 to
    // end the loop.
    for (size_t i = digits.size(); i > 0; i--)
    {
      result.push_back(static_cast<char>('0' + digits[i - 1]));
    }

    return result;
  }

  std::string Toolbox::GenerateDicomPrivateUniqueIdentifier()
  {
    const std::string uuid = GenerateUuid();

    std::string hexadecimal;
    hexadecimal.reserve(32);
    for (char c : uuid)
    {
      if (c != '-')
      {
        hexadecimal.push_back(c);
      }
    }

    // 32 hexadecimal digits are 128 bits, at most 39 decimal digits, so the identifier has at most
    // 44 characters, within the 64 that DICOM allows. The conversion also gives no leading zero,
    // which DICOM forbids in a component.
    return "2.25." + LargeHexadecimalToDecimal(hexadecimal);
  }

  void Toolbox::InitializeOpenSsl()
  {
    LOG(INFO) << "OpenSSL is disabled";
  }

  void Toolbox::FinalizeOpenSsl()
  {
  }
}
