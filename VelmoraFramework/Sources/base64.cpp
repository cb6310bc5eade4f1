/*
 * Converts bytes to base64 text and back, appending to the caller's string. One alphabet serves
 * both directions: the encoder indexes it directly, and the decoders use an inverse table built
 * from it at compile time. Nothing here reports an error, since decoding just ends at the first
 * byte outside the alphabet, so a shortened result looks like a complete one.
 */
#include "VelmoraFramework/Sources/base64.h"

#include <cstdint>

namespace
{
  constexpr char base64_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789+/";

  struct DecodeTable
  {
    int32_t entries[256];

    constexpr DecodeTable() :
      entries()
    {
      for (int i = 0; i < 256; i++)
      {
        entries[i] = -1;
      }

      // Stops at 64, before the literal's terminating zero, so a NUL byte keeps -1 and ends
      // decoding.
      for (int i = 0; i < 64; i++)
      {
        entries[static_cast<unsigned char>(base64_chars[i])] = i;
      }
    }
  };

  // The position of each byte in the alphabet, -1 outside it; indexed by the
  // unsigned byte, so that bytes from 0x80 up are never negative indexes.
  constexpr DecodeTable decode_indexes;

  int32_t DecodeIndex(char c)
  {
    return decode_indexes.entries[static_cast<unsigned char>(c)];
  }
}

void base64_encode(std::string& result, const std::string& stringToEncode)
{
  const size_t size = stringToEncode.size();
  // The division rounds down; the extra 10 covers the final padded group of four.
  result.reserve(result.size() + size / 3 * 4 + 10);

  size_t i = 0;
  // Written as i + 3 <= size because size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (; i + 3 <= size; i += 3)
  {
    const uint32_t group = (static_cast<uint32_t>(static_cast<unsigned char>(stringToEncode[i])) << 16) |
      (static_cast<uint32_t>(static_cast<unsigned char>(stringToEncode[i + 1])) << 8) |
      static_cast<uint32_t>(static_cast<unsigned char>(stringToEncode[i + 2]));
    result.push_back(base64_chars[(group >> 18) & 0x3f]);
    result.push_back(base64_chars[(group >> 12) & 0x3f]);
    result.push_back(base64_chars[(group >> 6) & 0x3f]);
    result.push_back(base64_chars[group & 0x3f]);
  }

  const size_t rest = size - i;
  if (rest != 0)
  {
    // The missing bytes count as zero bits. "M" (0x4d) gives the indexes 19 and 16, hence "TQ==",
    // and "Ma" gives "TWE=".
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(stringToEncode[i])) << 16;
    if (rest == 2)
    {
      group |= static_cast<uint32_t>(static_cast<unsigned char>(stringToEncode[i + 1])) << 8;
    }

    result.push_back(base64_chars[(group >> 18) & 0x3f]);
    result.push_back(base64_chars[(group >> 12) & 0x3f]);
    result.push_back(rest == 2 ? base64_chars[(group >> 6) & 0x3f] : '=');
    result.push_back('=');
  }
}

void base64_decode(std::string& result, const std::string& stringToDecode)
{
  result.reserve(result.size() + stringToDecode.size() * 3 / 4 + 10);

  if (stringToDecode.empty() ||
      DecodeIndex(stringToDecode[0]) < 0)
  {
    return;
  }

  // Unsigned, so that shifting the accumulator past 32 bits on long input is
  // well defined: only its low 14 bits are ever read.
  uint32_t accumulator = static_cast<uint32_t>(DecodeIndex(stringToDecode[0]));
  // The first character brings 6 bits, so the count starts at 6 - 8. For "TWE=", W raises it to 4
  // and 1238 >> 4 gives 'M'; it falls to -4, E raises it to 2 and the next byte is 'a'.
  int bits = -2;   // bits beyond a whole byte, minus 8

  for (size_t i = 1; i < stringToDecode.size(); i++)
  {
    const int32_t value = DecodeIndex(stringToDecode[i]);
    if (value < 0)
    {
      break;
    }

    accumulator = (accumulator << 6) + static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 0)
    {
      result.push_back(static_cast<char>((accumulator >> bits) & 0xff));
      bits -= 8;
    }
  }
}

void base64_decode_old(std::string& result, const std::string& stringToDecode)
{
  uint32_t group[4];
  size_t count = 0;

  for (char c : stringToDecode)
  {
    const int32_t value = DecodeIndex(c);
    if (value < 0)
    {
      break;
    }

    group[count++] = static_cast<uint32_t>(value);
    if (count == 4)
    {
      result.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
      result.push_back(static_cast<char>(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
      result.push_back(static_cast<char>(((group[2] & 0x03) << 6) | group[3]));
      count = 0;
    }
  }

  // Two leftover characters hold one whole byte and three hold two; a single one has only 6 bits
  // and yields nothing.
  if (count >= 2)
  {
    result.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
  }

  if (count == 3)
  {
    result.push_back(static_cast<char>(((group[1] & 0x0f) << 4) | (group[2] >> 2)));
  }
}
