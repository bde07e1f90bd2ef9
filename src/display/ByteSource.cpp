/*
 * Serves clamped reads to decoders from memory or an open file, and turns a failed file read's
 * errno into a PLTextException once the decoder asks.
 */
#include "display/ByteSource.h"

#include "display/plexcept.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

long long MemoryBytes::Read(std::uint64_t offset, void* out, std::size_t n)
{
  // Must come before the unsigned subtraction below, which would wrap for an offset past the end.
  if (offset >= Size())
    return 0;
  const std::size_t count = std::size_t(std::min<std::uint64_t>(n, Size() - offset));
  std::memcpy(out, m_Data + offset, count);
  return static_cast<long long>(count);
}

long long FileBytes::Read(std::uint64_t offset, void* out, std::size_t n)
{
  if (offset >= Size())
    return 0;
  // Of 100 bytes, offset 90 with n 64 gives 10.
  const std::size_t count = std::size_t(std::min<std::uint64_t>(n, Size() - offset));
  const long long got = files::ReadAt(m_File, out, count, offset);
  // Taken at once, before another call can overwrite errno; a short read is not a failure.
  if (got < 0)
    Fail(errno);
  return got;
}

void FileBytes::ThrowIfFailed() const
{
  if (Failed())
    ThrowFileError(Error(), m_Path);
}

void ThrowFileError(int error, const std::filesystem::path& path)
{
  const std::string name = path.string();
  // A missing file and a directory share one code, so only the text tells them apart.
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    throw PLTextException(PL_ERRFILE_NOT_FOUND, "File not found: " + name);
  case EACCES:
  case EPERM:
    throw PLTextException(PL_ERRACCESS_DENIED, "Access denied: " + name);
  case EISDIR:
    throw PLTextException(PL_ERRFILE_NOT_FOUND, "Not a file: " + name);
  case ENOMEM:
    throw PLTextException(PL_ERRNO_MEMORY, "Out of memory reading " + name);
  default:
    throw PLTextException(PL_ERRINTERNAL, "Cannot read " + name + ": " + std::strerror(error));
  }
}
