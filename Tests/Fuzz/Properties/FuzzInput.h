// Turns the bytes of one fuzz input into choices, the same bytes always into
// the same choices. Once the bytes run out every choice is the first one, so
// any input, the empty one included, makes a complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OdbcIndexTests
{
  class FuzzInput
  {
  public:
    FuzzInput(const uint8_t* data, size_t size) :
      data_(data),
      size_(size),
      position_(0)
    {
    }

    explicit FuzzInput(const std::vector<uint8_t>& bytes) :
      FuzzInput(bytes.data(), bytes.size())
    {
    }

    uint8_t Byte()
    {
      return position_ < size_ ? data_[position_++] : 0;
    }

    // 0 to count - 1 (count at most 65536).
    uint32_t Below(uint32_t count)
    {
      const uint32_t value = (static_cast<uint32_t>(Byte()) << 8) | Byte();
      return count == 0 ? 0 : value % count;
    }

    bool Flag()
    {
      return (Byte() & 1) != 0;
    }

    // What is left, as raw text.
    std::string Rest()
    {
      std::string rest(reinterpret_cast<const char*>(data_) + position_, size_ - position_);
      position_ = size_;
      return rest;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_;
  };
}
