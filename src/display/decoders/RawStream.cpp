/*
 * Serves reads from a window of bytes that covers either the whole source or the last block read.
 * Reads share one position: Take and get_char copy from the window while the position lies in it
 * and call Fill when it does not. Seeking only moves the position, so going back inside the window
 * costs no new read. The reads do not take the lock themselves; holding it around them is left to
 * the caller.
 */
#include "display/decoders/RawStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

RawStream::RawStream(ByteSource& source) : m_Source(source), m_Size(source.Size())
{
  // With the window over the whole source, Fill is reached only at the end, where it returns false
  // before touching the block.
  if (const uint8_t* all = source.Memory()) {
    m_Window = all;
    m_WindowLength = std::size_t(m_Size);
  }
}

int RawStream::read(void* out, size_t itemSize, size_t count)
{
  if (itemSize == 0 || count == 0)
    return 0;
  uint64_t wanted = 0;
  // A product too large for 64 bits is capped, and the min below then cuts it to the bytes left.
  if (__builtin_mul_overflow(uint64_t(itemSize), uint64_t(count), &wanted))
    wanted = UINT64_MAX;
  const std::size_t done = Take(static_cast<uint8_t*>(out), std::size_t(std::min(wanted, m_Size - m_Pos)));
  // Rounds up, so 10 bytes of 4-byte items count as 3.
  return int((done + itemSize - 1) / itemSize);
}

int RawStream::seek(INT64 offset, int whence)
{
  const int64_t base = whence == SEEK_CUR ? int64_t(m_Pos) : whence == SEEK_END ? int64_t(m_Size) : 0;
  int64_t to = 0;
  if (__builtin_add_overflow(base, int64_t(offset), &to))
    to = offset < 0 ? 0 : int64_t(m_Size);
  m_Pos = to < 0 ? 0 : std::min(uint64_t(to), m_Size);
  return 0;
}

int RawStream::get_char()
{
  if (!InWindow() && !Fill())
    return -1;
  return m_Window[m_Pos++ - m_WindowStart];
}

char* RawStream::gets(char* line, int length)
{
  if (length <= 0)
    return nullptr;
  int n = 0;
  while (n < length - 1) {
    const int c = get_char();
    if (c < 0)
      break;
    line[n++] = char(c);
    if (c == '\n')
      break;
  }
  // There is room for the 0 because the loop stops at length - 1; a length of 1 gives an empty
  // line and nullptr.
  line[n] = 0;
  return n > 0 ? line : nullptr;
}

int RawStream::scanf_one(const char* format, void* value)
{
  char text[64] = {};
  const uint64_t start = m_Pos;
  const std::size_t got = Take(reinterpret_cast<uint8_t*>(text), sizeof text - 1);
  // Take was only a peek: when no number is found, the position stays where it was.
  m_Pos = start;
  if (got == 0)
    return EOF;
  int result = 0;
  if (std::strcmp(format, "%d") == 0)
    result = std::sscanf(text, "%d", static_cast<int*>(value));
  else if (std::strcmp(format, "%f") == 0)
    result = std::sscanf(text, "%f", static_cast<float*>(value));
  else
    return 0;
  // LibRaw's memory stream then steps on to the next blank or 0, at least
  // one byte and at most 25, whatever the number took; kept so that a raw
  // reads alike from memory and from its file.
  if (result > 0) {
    // For "12 7" the loop stops after 2 steps, on the blank.
    std::size_t steps = 0;
    while (m_Pos < m_Size) {
      ++m_Pos, ++steps;
      const char c = steps < got ? text[steps] : 0;
      if (c == 0 || c == ' ' || c == '\t' || c == '\n' || steps > 24)
        break;
    }
  }
  return result;
}

int RawStream::lock()
{
  m_Lock.lock();
  return 1;
}

void RawStream::unlock()
{
  m_Lock.unlock();
}

// Reads the block at the position; false at the end or when the read fails.
bool RawStream::Fill()
{
  if (m_Pos >= m_Size)
    return false;
  if (!m_Block)
    m_Block = std::make_unique<uint8_t[]>(BlockSize);
  const long long got = m_Source.Read(m_Pos, m_Block.get(), BlockSize);
  if (got <= 0)
    return false;
  m_Window = m_Block.get();
  m_WindowStart = m_Pos;
  m_WindowLength = std::size_t(got);
  return true;
}

// Copies up to n bytes from the position; the count copied.
std::size_t RawStream::Take(uint8_t* out, std::size_t n)
{
  std::size_t done = 0;
  while (done < n) {
    if (InWindow()) {
      const std::size_t from = std::size_t(m_Pos - m_WindowStart);
      const std::size_t part = std::min(n - done, m_WindowLength - from);
      std::memcpy(out + done, m_Window + from, part);
      done += part;
      m_Pos += part;
    } else if (const std::size_t asked = n - done; asked >= BlockSize) {
      // Goes past the window, which stays valid for its own range.
      const long long got = m_Source.Read(m_Pos, out + done, asked);
      if (got <= 0)
        break;
      done += std::size_t(got);
      m_Pos += uint64_t(got);
      if (std::size_t(got) < asked)
        break;
    } else if (!Fill()) {
      break;
    }
  }
  return done;
}
