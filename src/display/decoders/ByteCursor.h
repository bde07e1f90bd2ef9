// A read cursor over a picture held in memory. It knows where the data ends
// and never reads past it: a read beyond the end throws, with a message that
// names the format, so every decoder fails the same clean way on short data.
// The other failures are raised through the helpers it inherits.
#pragma once

#include "display/decoders/FormatErrors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteCursor : public FormatErrors {
public:
  ByteCursor(const uint8_t* data, std::size_t size, const char* format)
    : FormatErrors(format), m_Data(data), m_Size(size)
  {
  }

  std::size_t Size() const { return m_Size; }
  std::size_t Pos() const { return m_Pos; }
  std::size_t Remaining() const { return m_Size - m_Pos; }
  bool AtEnd() const { return m_Pos >= m_Size; }
  const uint8_t* Data() const { return m_Data; }

  void Seek(std::size_t pos)
  {
    if (pos > m_Size)
      Truncated();
    m_Pos = pos;
  }
  void Skip(std::size_t n)
  {
    Need(n);
    m_Pos += n;
  }
  // Throws unless n more bytes are there.
  void Need(std::size_t n) const
  {
    if (n > m_Size - m_Pos)
      Truncated();
  }

  uint8_t U8()
  {
    Need(1);
    return m_Data[m_Pos++];
  }
  uint16_t U16LE()
  {
    const uint8_t* p = Take(2);
    return uint16_t(p[0] | p[1] << 8);
  }
  uint16_t U16BE()
  {
    const uint8_t* p = Take(2);
    return uint16_t(p[0] << 8 | p[1]);
  }
  uint32_t U32LE()
  {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint32_t U32BE()
  {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  int16_t S16BE() { return int16_t(U16BE()); }
  int32_t S32LE() { return int32_t(U32LE()); }

  // Returns a pointer to the next n bytes and moves past them.
  const uint8_t* Take(std::size_t n)
  {
    Need(n);
    const uint8_t* p = m_Data + m_Pos;
    m_Pos += n;
    return p;
  }
  void Read(void* out, std::size_t n) { std::memcpy(out, Take(n), n); }

  // A cursor over the next n bytes; this one moves past them.
  ByteCursor Sub(std::size_t n)
  {
    const uint8_t* p = Take(n);
    return ByteCursor(p, n, Format());
  }

private:
  const uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_Pos = 0;
};
