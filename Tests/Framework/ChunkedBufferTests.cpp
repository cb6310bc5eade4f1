/*
 * Checks that ChunkedBuffer returns the appended bytes in order, whatever their sizes relative to
 * its pending buffer of 16384 bytes by default. The tests append pieces, compare GetNumBytes with
 * the expected total, then flatten into a string and compare the content. Flatten replaces what
 * the string held and empties the buffer, so the same buffer can be filled again.
 */
#include "VelmoraFramework/Sources/ChunkedBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Velmora;

namespace
{
  // "size" bytes, all different from those of a neighbouring call.
  std::string Bytes(size_t size, char seed)
  {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
    {
      // Neighbouring seeds differ at the same index, so swapped pieces show. A shift by 16384
      // bytes shows too, as 16384 % 97 is 88.
      s[i] = static_cast<char>(seed + i % 97);
    }
    return s;
  }
}

TEST(ChunkedBuffer, KeepsTheOrderOfAppendsOfEverySize)
{
  const struct
  {
    const char* name;
    std::vector<size_t> sizes;
  } rows[] = {
    { "small, exactly the pending size, small", { 3, 16384, 2 } },
    { "two that do not fit together", { 10000, 10000 } },
    { "fills the pending buffer exactly", { 16000, 384, 1 } },
    { "larger than the pending buffer", { 1, 70000, 1, 1 } },
    { "many small", std::vector<size_t>(5000, 7) },
    { "nothing", {} },
  };

  for (const auto& row : rows)
  {
    ChunkedBuffer buffer;
    std::string expected;

    for (size_t i = 0; i < row.sizes.size(); i++)
    {
      const std::string piece = Bytes(row.sizes[i], static_cast<char>('a' + i % 20));
      buffer.AddChunk(piece);
      expected += piece;
      ASSERT_EQ(expected.size(), buffer.GetNumBytes()) << row.name;
    }

    // The old content must vanish, even in the row that appends nothing.
    std::string flattened = "previous content";
    buffer.Flatten(flattened);
    EXPECT_EQ(expected, flattened) << row.name;
    EXPECT_EQ(0u, buffer.GetNumBytes()) << row.name;
  }
}

TEST(ChunkedBuffer, EveryWayToAppend)
{
  ChunkedBuffer buffer;
  const std::string text = "0123456789";

  buffer.AddChunk(text.data(), 3);
  buffer.AddChunk(std::string("abc"));
  buffer.AddChunk(text.begin() + 5, text.end());
  // A null pointer is accepted with size 0; this and the next two calls add nothing, leaving 3 + 3
  // + 5 = 11 bytes.
  buffer.AddChunk(nullptr, 0);
  buffer.AddChunk(std::string());
  buffer.AddChunk(text.begin(), text.begin());

  EXPECT_EQ(11u, buffer.GetNumBytes());

  std::string flattened;
  buffer.Flatten(flattened);
  EXPECT_EQ("012abc56789", flattened);
}

TEST(ChunkedBuffer, IsReusableAfterFlattenAndClear)
{
  ChunkedBuffer buffer;
  buffer.AddChunk(Bytes(20000, 'x'));
  buffer.AddChunk(std::string("tail"));

  std::string flattened;
  buffer.Flatten(flattened);
  EXPECT_EQ(20004u, flattened.size());

  buffer.AddChunk(std::string("second"));
  buffer.Flatten(flattened);
  EXPECT_EQ("second", flattened);

  buffer.AddChunk(Bytes(30000, 'y'));
  buffer.AddChunk(std::string("pending"));
  // Clear must drop both the large chunk and the short piece after it, but keep the configured
  // size.
  buffer.Clear();
  EXPECT_EQ(0u, buffer.GetNumBytes());
  EXPECT_EQ(16384u, buffer.GetPendingBufferSize());

  buffer.Flatten(flattened);
  EXPECT_EQ("", flattened);

  buffer.AddChunk(std::string("third"));
  buffer.Flatten(flattened);
  EXPECT_EQ("third", flattened);
}

TEST(ChunkedBuffer, PendingBufferSize)
{
  ChunkedBuffer buffer;
  EXPECT_EQ(16384u, buffer.GetPendingBufferSize());

  buffer.AddChunk(std::string("kept"));
  // Changing the size keeps the 4 bytes already appended.
  buffer.SetPendingBufferSize(0);
  EXPECT_EQ(0u, buffer.GetPendingBufferSize());
  EXPECT_EQ(4u, buffer.GetNumBytes());

  buffer.AddChunk(std::string("a"));
  buffer.AddChunk(std::string("b"));
  EXPECT_EQ(6u, buffer.GetNumBytes());

  buffer.SetPendingBufferSize(4);
  buffer.AddChunk(std::string("cd"));
  buffer.AddChunk(std::string("efg"));     // does not fit: "cd" becomes a chunk
  buffer.AddChunk(std::string("hijkl"));   // larger than the pending buffer

  std::string flattened;
  buffer.Flatten(flattened);
  EXPECT_EQ("keptabcdefghijkl", flattened);
  EXPECT_EQ(4u, buffer.GetPendingBufferSize());
}
