// PackBits, the run-length code of Photoshop and QuickDraw: a count byte n,
// then n + 1 literal units for n in 0..127, or one unit repeated 1 - n times
// for n in -127..-1; -128 is a no-op. A unit is a byte, or a 16-bit pixel in
// QuickDraw's 16-bit images.
#pragma once

#include "display/decoders/ByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Unpacks all of `packed` into out and returns the bytes written. A run
// that would pass `capacity` bytes is damage and throws.
inline std::size_t UnpackBits(ByteCursor packed, uint8_t* out, std::size_t capacity, std::size_t unit = 1)
{
  std::size_t filled = 0;
  while (!packed.AtEnd()) {
    const int n = int8_t(packed.U8());
    if (n == -128)
      continue;
    const std::size_t bytes = (n >= 0 ? std::size_t(n) + 1 : std::size_t(1 - n)) * unit;
    if (bytes > capacity - filled)
      packed.Corrupt("a compressed run passes the end of its row.");
    if (n >= 0) {
      packed.Read(out + filled, bytes);
    } else {
      const uint8_t* value = packed.Take(unit);
      for (std::size_t i = 0; i < bytes; i += unit)
        std::memcpy(out + filled + i, value, unit);
    }
    filled += bytes;
  }
  return filled;
}
