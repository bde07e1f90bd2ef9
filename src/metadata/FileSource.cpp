/*
 * Serves a file's bytes to Exiv2 through one handle and one position counter, which read and seek
 * move. Small reads are copied out of a block that Fill loads on demand, while large ones bypass
 * it. A mapping is a separate view that neither uses nor moves the position. open comes first, as
 * it records the size that bounds reads and mappings; close drops the mapping, the handle and the
 * block. Of the writing calls, write and putb take no bytes and transfer throws.
 */
#include "metadata/FileSource.h"

#include <exiv2/error.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace metadata {

namespace {

// Reads of a few bytes at a time (markers, lengths) come out of a block;
// a segment's worth is read straight into Exiv2's buffer.
constexpr std::size_t BlockSize = 64 * 1024;

}  // namespace

FileSource::FileSource(std::string path) : m_Path(std::move(path)) {}

FileSource::~FileSource()
{
  close();
}

int FileSource::open()
{
  m_Position = 0;
  m_Error = false;
  m_Eof = false;
  // An open file is only rewound: handle, size and any block already read are kept.
  if (m_File.IsOpen())
    return 0;
  m_File = files::OpenForReading(m_Path);
  if (!m_File.IsOpen())
    return 1;
  const long long size = files::Size(m_File);
  if (size < 0) {
    // Closing the handle may change errno, and the caller is to see why the size could not be had.
    const int error = errno;
    m_File.Close();
    errno = error;
    return 1;
  }
  m_Size = std::uint64_t(size);
  m_Block.clear();
  return 0;
}

int FileSource::close()
{
  // Comes before anything else because the mapping's length is m_Size, which a later open
  // replaces.
  munmap();
  m_File.Close();
  m_Block.clear();
  m_Block.shrink_to_fit();
  m_Position = 0;
  m_Eof = false;
  return 0;
}

long FileSource::write(const Exiv2::byte*, long)
{
  return 0;
}

long FileSource::write(Exiv2::BasicIo&)
{
  return 0;
}

int FileSource::putb(Exiv2::byte)
{
  return EOF;
}

void FileSource::transfer(Exiv2::BasicIo&)
{
  throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "FileSource", "transfer");
}

bool FileSource::Fill()
{
  // An empty block makes this range empty, so clearing m_Block is enough to force a fresh read.
  if (m_Position >= m_BlockStart && m_Position < m_BlockStart + m_Block.size())
    return true;
  if (m_Position >= m_Size)
    return false;
  m_Block.resize(BlockSize);
  const long long got = files::ReadAt(m_File, m_Block.data(), m_Block.size(), m_Position);
  if (got < 0) {
    m_Block.clear();
    m_Error = true;
    return false;
  }
  // The block shrinks to what was read, so bytes past a short read never count as held.
  m_Block.resize(std::size_t(got));
  m_BlockStart = m_Position;
  return got > 0;
}

long FileSource::read(Exiv2::byte* buf, long rcount)
{
  if (!m_File.IsOpen() || rcount <= 0)
    return 0;
  std::size_t wanted = std::size_t(rcount);
  std::size_t done = 0;
  while (done < wanted) {
    const std::size_t left = wanted - done;
    // Bytes already in the block are used up first. With 65536 bytes held from 0 and the position
    // at 10, a request for 200000 copies 65526 from the block, then reads the other 134474
    // directly.
    if (left >= BlockSize && !(m_Position >= m_BlockStart && m_Position < m_BlockStart + m_Block.size())) {
      // A large read goes straight into the caller's buffer.
      const long long got = m_Position < m_Size ? files::ReadAt(m_File, buf + done, left, m_Position) : 0;
      if (got < 0)
        m_Error = true;
      if (got <= 0)
        break;
      done += std::size_t(got);
      m_Position += std::uint64_t(got);
      continue;
    }
    if (!Fill())
      break;
    const std::size_t offset = std::size_t(m_Position - m_BlockStart);
    const std::size_t taken = std::min(left, m_Block.size() - offset);
    std::memcpy(buf + done, m_Block.data() + offset, taken);
    done += taken;
    m_Position += taken;
  }
  // A failed read ends short too, so it sets both flags; error() tells it from a plain end of
  // file.
  if (done < wanted)
    m_Eof = true;
  return long(done);
}

Exiv2::DataBuf FileSource::read(long rcount)
{
  // A length from a damaged file must not become an allocation larger than
  // the file itself.
  if (rcount < 0 || std::uint64_t(rcount) > m_Size)
    throw Exiv2::Error(Exiv2::kerInvalidMalloc);
  Exiv2::DataBuf buffer(rcount);
  const long got = read(buffer.pData_, rcount);
  // After a short read the buffer reports only the bytes that were filled.
  buffer.size_ = got;
  return buffer;
}

int FileSource::getb()
{
  Exiv2::byte byte = 0;
  // Byte 0xFF comes back as 255, distinct from the negative EOF.
  return read(&byte, 1) == 1 ? byte : EOF;
}

int FileSource::seek(long offset, Position pos)
{
  long long base = 0;
  switch (pos) {
  case beg:
    base = 0;
    break;
  case cur:
    base = (long long)m_Position;
    break;
  case end:
    base = (long long)m_Size;
    break;
  }
  const long long target = base + offset;
  if (!m_File.IsOpen() || target < 0)
    return 1;
  // A target beyond the end is accepted; the next read there gets nothing and sets m_Eof.
  m_Position = std::uint64_t(target);
  m_Eof = false;
  return 0;
}

Exiv2::byte* FileSource::mmap(bool isWriteable)
{
  if (isWriteable)
    throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "FileSource", "mmap for writing");
  // One mapping is held at a time, so a pointer from an earlier call ends here.
  munmap();
  if (!m_File.IsOpen() || m_Size == 0 || m_Size > std::numeric_limits<std::size_t>::max())
    throw Exiv2::Error(Exiv2::kerCallFailed, m_Path, std::strerror(EINVAL), "mmap");
  void* mapped = ::mmap(nullptr, std::size_t(m_Size), PROT_READ, MAP_SHARED, m_File.Get(), 0);
  if (mapped == MAP_FAILED)
    throw Exiv2::Error(Exiv2::kerCallFailed, m_Path, std::strerror(errno), "mmap");
  m_Mapped = mapped;
  return static_cast<Exiv2::byte*>(mapped);
}

int FileSource::munmap()
{
  if (m_Mapped == nullptr)
    return 0;
  const int result = ::munmap(m_Mapped, std::size_t(m_Size));
  m_Mapped = nullptr;
  return result == 0 ? 0 : 1;
}

long FileSource::tell() const
{
  return long(m_Position);
}

size_t FileSource::size() const
{
  return m_File.IsOpen() ? std::size_t(m_Size) : std::size_t(-1);
}

bool FileSource::isopen() const
{
  return m_File.IsOpen();
}

int FileSource::error() const
{
  return m_Error ? 1 : 0;
}

bool FileSource::eof() const
{
  // As a stdio file's: set by a read that ran into the end, not by standing
  // at it; Exiv2's readers tell a cut-off file by it.
  return m_Eof;
}

std::string FileSource::path() const
{
  return m_Path;
}

}  // namespace metadata
