#include "platform/SafeCopy.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace files {

namespace {

// Keeps errno across the clean-up that follows a failure.
class SavedErrno {
public:
  SavedErrno() : m_Errno(errno) {}
  ~SavedErrno() { errno = m_Errno; }
  SavedErrno(const SavedErrno&) = delete;
  SavedErrno& operator=(const SavedErrno&) = delete;

private:
  int m_Errno;
};

bool Unsupported(int error)
{
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// The unnamed file gets its name through its /proc link; without /proc it
// could never be named.
bool ProcLinksWork()
{
  static const bool work = ::access("/proc/self/fd", X_OK) == 0;
  return work;
}

std::string ProcPath(int fd)
{
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

UnnamedCopy::UnnamedCopy(UnnamedCopy&& other) noexcept
  : m_File(std::move(other.m_File)), m_Folder(std::move(other.m_Folder)), m_Hidden(std::move(other.m_Hidden)),
    m_Unnamed(other.m_Unnamed), m_Placed(other.m_Placed)
{
  other.m_Hidden.clear();
}

UnnamedCopy::~UnnamedCopy()
{
  if (!m_Placed && !m_Hidden.empty())
    ::unlink(m_Hidden.c_str());
}

bool UnnamedCopy::MakeUnnamed()
{
  if (!ProcLinksWork()) {
    errno = EOPNOTSUPP;
    return false;
  }
  if (FireFault(Faults().createError))
    return false;
  m_File = Handle(::open(m_Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  m_Unnamed = m_File.IsOpen();
  return m_Unnamed;
}

bool UnnamedCopy::MakeHidden()
{
  if (FireFault(Faults().createError))
    return false;
  // Unique within the process by the counter, across processes by the pid;
  // O_EXCL settles the rest.
  static std::atomic<std::uint64_t> counter{0};
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path =
      m_Folder + ".fotavo-copy-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
    Handle file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.IsOpen()) {
      m_File = std::move(file);
      m_Hidden = path;
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool UnnamedCopy::Make(const std::string& source, const std::string& folder, bool tryUnnamed)
{
  m_Folder = folder;
  if (FireFault(Faults().openError))
    return false;
  // A FIFO or a device could hold the copy forever: only regular files.
  Handle from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!from.IsOpen())
    return false;
  struct stat st;
  if (::fstat(from.Get(), &st) != 0)
    return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }

  if (!(tryUnnamed && MakeUnnamed())) {
    if (tryUnnamed && !Unsupported(errno))
      return false;
    if (!MakeHidden())
      return false;
  }

  std::vector<char> buffer(std::size_t(1) << 18);
  std::uint64_t offset = 0;
  bool copied = true;
  for (;;) {
    const long long got = ReadAt(from, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      copied = false;
      break;
    }
    if (got == 0)
      break;
    if (!WriteAt(m_File, buffer.data(), std::size_t(got), offset)) {
      copied = false;
      break;
    }
    offset += std::uint64_t(got);
  }
  // The data is on the disk before any name points at it.
  if (copied && ::fdatasync(m_File.Get()) == 0)
    return true;
  SavedErrno saved;
  m_File.Close();
  if (!m_Hidden.empty()) {
    ::unlink(m_Hidden.c_str());
    m_Hidden.clear();
  }
  return false;
}

bool UnnamedCopy::Place(const std::string& path)
{
  if (!m_File.IsOpen() || m_Placed) {
    errno = EBADF;
    return false;
  }
  if (m_Unnamed) {
    // A link never replaces: EEXIST when the name was taken meanwhile.
    if (FireFault(Faults().linkError))
      return false;
    if (::linkat(AT_FDCWD, ProcPath(m_File.Get()).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return false;
  } else {
    bool renamed = false;
    if (FireFault(Faults().renameError)) {
      if (!Unsupported(errno))
        return false;
    } else if (::renameat2(AT_FDCWD, m_Hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      renamed = true;
    } else if (!Unsupported(errno)) {
      return false;
    }
    // A file system without a refusing rename: a link refuses a taken name
    // as well, and the hidden name goes after.
    if (!renamed) {
      if (FireFault(Faults().linkError) || ::link(m_Hidden.c_str(), path.c_str()) != 0)
        return false;
      ::unlink(m_Hidden.c_str());
    }
    m_Hidden.clear();
  }
  m_Placed = true;
  m_File.Close();
  // The new name survives a crash once the folder is on the disk; the copy
  // is whole either way, so a folder that cannot be flushed fails nothing.
  SyncFolder(m_Folder);
  return true;
}

}  // namespace files
