// Byte-level helpers for tests that write files by hand or patch written
// ones: one place for the byte orders, so a fixture's layout reads as its
// fields rather than as shifts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends to a buffer; each call returns the writer so that a header can be
// written field by field in one expression.
struct ByteWriter {
  Bytes bytes;

  ByteWriter() = default;
  ByteWriter(std::initializer_list<uint8_t> start) : bytes(start) {}
  explicit ByteWriter(Bytes start) : bytes(std::move(start)) {}

  std::size_t Size() const { return bytes.size(); }

  ByteWriter& U8(unsigned v)
  {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  ByteWriter& Le16(unsigned v) { return U8(v).U8(v >> 8); }
  ByteWriter& Le32(uint32_t v) { return Le16(v & 0xFFFF).Le16(v >> 16); }
  ByteWriter& Be16(unsigned v) { return U8(v >> 8).U8(v); }
  ByteWriter& Be32(uint32_t v) { return Be16(v >> 16).Be16(v & 0xFFFF); }
  ByteWriter& Raw(std::initializer_list<uint8_t> more) { return Raw(more.begin(), more.end()); }
  ByteWriter& Raw(const Bytes& more) { return Raw(more.begin(), more.end()); }
  ByteWriter& Text(std::string_view text) { return Raw(text.begin(), text.end()); }
  ByteWriter& Repeat(uint8_t v, std::size_t count)
  {
    bytes.insert(bytes.end(), count, v);
    return *this;
  }
  // Zero-fills up to a fixed size; a buffer already that long is left alone.
  ByteWriter& PadTo(std::size_t size, uint8_t v = 0) { return Repeat(v, size > Size() ? size - Size() : 0); }

private:
  template <typename It>
  ByteWriter& Raw(It first, It last)
  {
    bytes.insert(bytes.end(), first, last);
    return *this;
  }
};

// Reading and overwriting fields of a finished buffer in place. at() makes a
// wrong offset in a test an exception rather than a stray write.
inline unsigned GetLe16(const Bytes& b, std::size_t at)
{
  return unsigned(b.at(at)) | unsigned(b.at(at + 1)) << 8;
}
inline uint32_t GetLe32(const Bytes& b, std::size_t at)
{
  return GetLe16(b, at) | uint32_t(GetLe16(b, at + 2)) << 16;
}
inline unsigned GetBe16(const Bytes& b, std::size_t at)
{
  return unsigned(b.at(at)) << 8 | unsigned(b.at(at + 1));
}
inline uint32_t GetBe32(const Bytes& b, std::size_t at)
{
  return uint32_t(GetBe16(b, at)) << 16 | GetBe16(b, at + 2);
}

inline void SetLe16(Bytes& b, std::size_t at, unsigned v)
{
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}
inline void SetLe32(Bytes& b, std::size_t at, uint32_t v)
{
  SetLe16(b, at, v & 0xFFFF);
  SetLe16(b, at + 2, v >> 16);
}
inline void SetBe16(Bytes& b, std::size_t at, unsigned v)
{
  b.at(at) = uint8_t(v >> 8);
  b.at(at + 1) = uint8_t(v);
}
inline void SetBe32(Bytes& b, std::size_t at, uint32_t v)
{
  SetBe16(b, at, v >> 16);
  SetBe16(b, at + 2, v & 0xFFFF);
}

// The first n bytes, for files cut short.
inline Bytes Cut(Bytes b, std::size_t n)
{
  b.resize(n);
  return b;
}
