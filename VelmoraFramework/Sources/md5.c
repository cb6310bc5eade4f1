/*
 * Computes an MD5 digest over input that may arrive in pieces. A state goes through md5_init, then
 * md5_append as often as needed, then md5_finish. Appending transforms full blocks straight from
 * the caller's memory and buffers only what doesn't fill one. Finishing sends the padding and
 * length through md5_append too, then reads the digest from the chaining values.
 */
#include "VelmoraFramework/Sources/md5.h"

#include <string.h>

/* floor(abs(sin(i + 1)) * 2^32) */
static const uint32_t sines_[64] = {
  0xd76aa478U, 0xe8c7b756U, 0x242070dbU, 0xc1bdceeeU,
  0xf57c0fafU, 0x4787c62aU, 0xa8304613U, 0xfd469501U,
  0x698098d8U, 0x8b44f7afU, 0xffff5bb1U, 0x895cd7beU,
  0x6b901122U, 0xfd987193U, 0xa679438eU, 0x49b40821U,
  0xf61e2562U, 0xc040b340U, 0x265e5a51U, 0xe9b6c7aaU,
  0xd62f105dU, 0x02441453U, 0xd8a1e681U, 0xe7d3fbc8U,
  0x21e1cde6U, 0xc33707d6U, 0xf4d50d87U, 0x455a14edU,
  0xa9e3e905U, 0xfcefa3f8U, 0x676f02d9U, 0x8d2a4c8aU,
  0xfffa3942U, 0x8771f681U, 0x6d9d6122U, 0xfde5380cU,
  0xa4beea44U, 0x4bdecfa9U, 0xf6bb4b60U, 0xbebfbc70U,
  0x289b7ec6U, 0xeaa127faU, 0xd4ef3085U, 0x04881d05U,
  0xd9d4d039U, 0xe6db99e5U, 0x1fa27cf8U, 0xc4ac5665U,
  0xf4292244U, 0x432aff97U, 0xab9423a7U, 0xfc93a039U,
  0x655b59c3U, 0x8f0ccc92U, 0xffeff47dU, 0x85845dd1U,
  0x6fa87e4fU, 0xfe2ce6e0U, 0xa3014314U, 0x4e0811a1U,
  0xf7537e82U, 0xbd3af235U, 0x2ad7d2bbU, 0xeb86d391U,
};

/* The rotation of each step, four per round. */
static const unsigned int rotations_[4][4] = {
  { 7, 12, 17, 22 },
  { 5, 9, 14, 20 },
  { 4, 11, 16, 23 },
  { 6, 10, 15, 21 },
};

static uint32_t RotateLeft(uint32_t x, unsigned int n)
{
  /* n must be 1 to 31, as a shift by 32 is undefined; the table holds 4 to 23. */
  return (x << n) | (x >> (32 - n));
}

void md5_init(md5_state_t* state)
{
  /* buf can stay unset: a zero count marks it as empty. */
  state->count[0] = 0;
  state->count[1] = 0;
  state->abcd[0] = 0x67452301U;
  state->abcd[1] = 0xefcdab89U;
  state->abcd[2] = 0x98badcfeU;
  state->abcd[3] = 0x10325476U;
}

void md5_process(md5_state_t* state, const uint8_t* block)
{
  uint32_t x[16];
  uint32_t a = state->abcd[0];
  uint32_t b = state->abcd[1];
  uint32_t c = state->abcd[2];
  uint32_t d = state->abcd[3];
  unsigned int i;

  /* Little-endian words, whatever the machine and the block's alignment. */
  for (i = 0; i < 16; i++)
  {
    x[i] = ((uint32_t) block[4 * i]) |
      ((uint32_t) block[4 * i + 1] << 8) |
      ((uint32_t) block[4 * i + 2] << 16) |
      ((uint32_t) block[4 * i + 3] << 24);
  }

  /* Each round reads all 16 words once, in its own order: round two starts with words 1, 6 and 11. */
  for (i = 0; i < 64; i++)
  {
    uint32_t f;
    unsigned int word;
    uint32_t rotated;

    switch (i / 16)
    {
      case 0:
        f = (b & c) | (~b & d);
        word = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        word = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * i) % 16;
        break;
    }

    /* Computed before the shuffle below, which overwrites the values it needs. */
    rotated = b + RotateLeft(a + f + sines_[i] + x[word], rotations_[i / 16][i % 4]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }

  state->abcd[0] += a;
  state->abcd[1] += b;
  state->abcd[2] += c;
  state->abcd[3] += d;
}

void md5_append(md5_state_t* state, const uint8_t* data, int32_t count)
{
  uint32_t offset;
  uint32_t left;
  uint32_t bits;

  if (count <= 0)
  {
    return;
  }

  left = (uint32_t) count;
  /* The fill level of buf comes from the bit count, so it must be read before the count grows. */
  offset = (state->count[0] >> 3) & 63;

  bits = left << 3;
  /* These are the top three bits that left << 3 drops: 0x20000000 bytes add 0 to the low word and
     1 to the high one. */
  state->count[1] += left >> 29;
  state->count[0] += bits;
  /* A sum smaller than what was added means the low word wrapped, so carry one. */
  if (state->count[0] < bits)
  {
    state->count[1]++;
  }

  if (offset != 0)
  {
    /* With 60 bytes waiting and 10 arriving, 4 complete the block and 6 go on to the code below. */
    const uint32_t copied = (left < 64 - offset ? left : 64 - offset);
    memcpy(state->buf + offset, data, copied);
    data += copied;
    left -= copied;
    if (offset + copied < 64)
    {
      return;
    }
    md5_process(state, state->buf);
  }

  for (; left >= 64; data += 64, left -= 64)
  {
    md5_process(state, data);
  }

  /* Any earlier buffered bytes have been processed by now, so the tail goes to the start of buf. */
  if (left != 0)
  {
    memcpy(state->buf, data, left);
  }
}

void md5_finish(md5_state_t* state, uint8_t digest[16])
{
  static const uint8_t padding[64] = { 0x80 };
  uint8_t length[8];
  uint32_t offset;
  unsigned int i;

  /* The length before padding, low-order byte first. */
  for (i = 0; i < 8; i++)
  {
    /* Saved before the padding is appended, because md5_append adds that to the count as well. */
    length[i] = (uint8_t) (state->count[i >> 2] >> ((i & 3) << 3));
  }

  offset = (state->count[0] >> 3) & 63;
  /* Pads up to byte 56 of a block, leaving 8 for the length: offset 3 takes 53 bytes, offset 56
     takes 64. The count is always 1 to 64, within the array, and appending the length then
     completes the last block. */
  md5_append(state, padding, (int32_t) (offset < 56 ? 56 - offset : 120 - offset));
  md5_append(state, length, 8);

  for (i = 0; i < 16; i++)
  {
    digest[i] = (uint8_t) (state->abcd[i >> 2] >> ((i & 3) << 3));
  }
}
