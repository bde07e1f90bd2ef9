// LibRaw's stream over a ByteSource. Bytes in memory are read where they
// lie; a file a block at a time, the block kept for the many small reads of
// LibRaw's header parsers, and a read of a block or more (the raw data of a
// long line, a preview) made straight into LibRaw's buffer. Reads, seeks
// and the position behave as LibRaw's own memory stream's (positions stay
// within the source; an item begun counts as read), so a raw decodes alike
// from memory and from its file. A read that fails reads as the end of
// the data and stays in the source for the decoder to report.
#pragma once

#include "display/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <libraw/libraw.h>

class RawStream final : public LibRaw_abstract_datastream {
public:
  explicit RawStream(ByteSource& source);

  int valid() override { return 1; }
  int read(void* out, size_t itemSize, size_t count) override;
  int seek(INT64 offset, int whence) override;
  INT64 tell() override { return INT64(m_Pos); }
  INT64 size() override { return INT64(m_Size); }
  int eof() override { return m_Pos >= m_Size; }
  int get_char() override;
  // As fgets: up to a line's end, at most length - 1 bytes, then a 0;
  // nullptr at the end of the data.
  char* gets(char* line, int length) override;
  // One number, "%d" or "%f", as sscanf reads it from the position (from
  // the next 63 bytes at most).
  int scanf_one(const char* format, void* value) override;
  void* make_jas_stream() override { return nullptr; }
  // For LibRaw's decoders that read in parallel.
  int lock() override;
  void unlock() override;

  static constexpr std::size_t BlockSize = 32 * 1024;

private:
  bool InWindow() const { return m_Pos >= m_WindowStart && m_Pos - m_WindowStart < m_WindowLength; }
  bool Fill();
  std::size_t Take(uint8_t* out, std::size_t n);

  ByteSource& m_Source;
  const uint64_t m_Size;
  uint64_t m_Pos = 0;
  // The bytes at hand: all of them in memory, or the last block read.
  const uint8_t* m_Window = nullptr;
  uint64_t m_WindowStart = 0;
  std::size_t m_WindowLength = 0;
  std::unique_ptr<uint8_t[]> m_Block;
  std::mutex m_Lock;
};
