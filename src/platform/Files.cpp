/*
 * Wraps the POSIX file calls behind Handle and plain functions that mostly report failure by their
 * return value, with the reason in errno. Two hooks run through them: Faults makes chosen calls
 * fail without reaching the system, and Recorder keeps a log of what was done to files. Both
 * belong to the calling thread, while the stall that holds back opens for reading is shared by the
 * whole process. ExistenceCheck answers many existence questions from one listing per folder.
 */
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace files {

namespace {

void Record(FileEvent event)
{
  FileRecorder& recorder = Recorder();
  if (recorder.on)
    recorder.events.push_back(std::move(event));
}

// A failed open records nothing and yields a handle that is not open, with errno still telling
// why.
Handle Opened(int fd, FileEvent::Kind kind, const std::string& path)
{
  if (fd >= 0)
    Record({.kind = kind, .fd = fd, .path = path});
  return Handle(fd);
}

}  // namespace

FileFaults& Faults()
{
  // One set per thread: a fault armed on one thread does not reach a call made on another, so a
  // worker's faults must be armed on the worker.
  thread_local FileFaults faults;
  return faults;
}

bool FireFault(int& fault)
{
  // A fault fires once. With openError set to EACCES the next open fails with EACCES, and the one
  // after it goes to the system again.
  if (fault == 0)
    return false;
  errno = fault;
  fault = 0;
  return true;
}

FileRecorder& Recorder()
{
  thread_local FileRecorder recorder;
  return recorder;
}

Handle& Handle::operator=(Handle&& other) noexcept
{
  // Without this test, moving a handle onto itself would close the file it is meant to keep.
  if (this != &other) {
    Close();
    m_Fd = other.Release();
  }
  return *this;
}

void Handle::Close()
{
  if (m_Fd >= 0) {
    ::close(m_Fd);
    m_Fd = -1;
  }
}

Handle Duplicate(const Handle& handle)
{
  // Both descriptors share one open file, so a lock taken by LockExclusive through either lasts
  // until the last of them is closed.
  return Handle(::fcntl(handle.Get(), F_DUPFD_CLOEXEC, 0));
}

Handle OpenExisting(const std::string& path, bool writable)
{
  if (FireFault(Faults().openError))
    return Handle();
  return Opened(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC), FileEvent::Kind::Open, path);
}

namespace {

// The lock guards both path and waiting; lifted is signalled whenever path changes.
struct OpenStall {
  std::mutex lock;
  std::condition_variable lifted;
  std::string path;  // empty: none stalled
  int waiting = 0;
};

// Never destroyed: a worker may still be waiting in it at exit.
OpenStall& TheOpenStall()
{
  static OpenStall* stall = new OpenStall;
  return *stall;
}

void WaitWhileStalled(const std::string& path)
{
  OpenStall& stall = TheOpenStall();
  std::unique_lock lock(stall.lock);
  if (stall.path.empty() || stall.path != path)
    return;
  ++stall.waiting;
  // Waiting releases the lock, so others can count the waiters or change the path. A stray wake-up
  // goes back to sleep, as the wait ends only when a different path, or none, is stalled.
  stall.lifted.wait(lock, [&] { return stall.path != path; });
  --stall.waiting;
}

}  // namespace

void StallOpensForReading(const std::string& path)
{
  OpenStall& stall = TheOpenStall();
  {
    std::lock_guard lock(stall.lock);
    // An empty path lifts the stall; another path moves it and frees those waiting on the old one.
    stall.path = path;
  }
  stall.lifted.notify_all();
}

int OpensStalled()
{
  OpenStall& stall = TheOpenStall();
  std::lock_guard lock(stall.lock);
  return stall.waiting;
}

Handle OpenForReading(const std::string& path)
{
  if (FireFault(Faults().openError))
    return Handle();
  // The stall comes before the open, so a waiting thread holds no descriptor yet.
  WaitWhileStalled(path);
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  Handle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen())
    return file;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0)
    return Handle();
  // Opening a folder or a device read-only can succeed, so they are turned away here. No call has
  // failed at this point, hence errno is set by hand.
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    return Handle();
  }
  // Reads of a regular file wait for the disk as usual.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Handle();
  return file;
}

Handle Create(const std::string& path)
{
  if (FireFault(Faults().createError))
    return Handle();
  return Opened(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), FileEvent::Kind::Create, path);
}

Handle CreateNew(const std::string& path, mode_t mode)
{
  if (FireFault(Faults().createError))
    return Handle();
  // O_EXCL makes an existing name an error (EEXIST), where Create would empty that file and
  // OpenOrCreate would keep its contents.
  return Opened(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode), FileEvent::Kind::Create, path);
}

Handle OpenOrCreate(const std::string& path)
{
  if (FireFault(Faults().openError))
    return Handle();
  return Opened(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644), FileEvent::Kind::Open, path);
}

bool LockExclusive(const Handle& file)
{
  int result;
  // LOCK_NB returns false at once when the lock is held elsewhere. The lock belongs to the open
  // file, so a second open of the same file in this process is refused too.
  do
    result = ::flock(file.Get(), LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool WriteAt(const Handle& file, const void* data, std::size_t n, std::uint64_t offset)
{
  FileFaults& faults = Faults();
  // The countdown is in calls of WriteAt, not in system writes: 2 lets two calls through and fails
  // the third, then -1 switches the fault off.
  if (faults.writesBeforeFailure == 0) {
    faults.writesBeforeFailure = -1;
    errno = faults.writeError ? faults.writeError : ENOSPC;
    return false;
  }
  if (faults.writesBeforeFailure > 0)
    --faults.writesBeforeFailure;

  const auto* bytes = static_cast<const char*>(data);
  // Recorded before it is made: a write that fails half way may still have
  // put some of its bytes on the disk.
  if (Recorder().on)
    Record({.kind = FileEvent::Kind::Write, .fd = file.Get(), .offset = offset, .bytes = std::string(bytes, n)});
  // pwrite() may take only part: of 10 bytes at offset 100 it may write 4, and the next round asks
  // for 6 at 104.
  while (n > 0) {
    const ssize_t written = ::pwrite(file.Get(), bytes, n, off_t(offset));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // No progress and no error would repeat for ever, so it is reported as a full disk.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += written;
    n -= std::size_t(written);
    offset += std::uint64_t(written);
  }
  return true;
}

long long ReadAt(const Handle& file, void* data, std::size_t n, std::uint64_t offset)
{
  FileFaults& faults = Faults();
  if (faults.readsBeforeFailure == 0) {
    faults.readsBeforeFailure = -1;
    errno = faults.readError ? faults.readError : EIO;
    return -1;
  }
  if (faults.readsBeforeFailure > 0)
    --faults.readsBeforeFailure;

  auto* bytes = static_cast<char*>(data);
  std::size_t total = 0;
  while (total < n) {
    const ssize_t got = ::pread(file.Get(), bytes + total, n - total, off_t(offset + total));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    // The end of the file is no error, only a short count: 64 bytes asked at offset 80 of a
    // 100-byte file return 20. Callers that need all of them must compare the count.
    if (got == 0)
      break;
    total += std::size_t(got);
  }
  if (FileRecorder& recorder = Recorder(); recorder.on) {
    ++recorder.reads;
    recorder.bytesRead += total;
  }
  return static_cast<long long>(total);
}

std::vector<std::uint8_t> ReadHead(const std::string& path, std::size_t n)
{
  const Handle file = OpenForReading(path);
  if (!file.IsOpen())
    return {};
  std::vector<std::uint8_t> head(n);
  const long long got = ReadAt(file, head.data(), head.size(), 0);
  // A failed read and an empty file both give an empty vector, and a short file a short one, so
  // callers check the size before they index.
  head.resize(got > 0 ? std::size_t(got) : 0);
  return head;
}

long long Size(const Handle& file)
{
  struct stat st;
  if (::fstat(file.Get(), &st) != 0)
    return -1;
  return st.st_size;
}

std::optional<Stamp> Stamp::Of(const std::string& path)
{
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::nullopt;
  // Device and inode tell which file it is, size and modification time whether it changed. The
  // time is in nanoseconds: 2 s and 5 ns make 2'000'000'005.
  return Stamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
               std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool Sync(const Handle& file)
{
  if (FireFault(Faults().syncError))
    return false;
  if (::fdatasync(file.Get()) != 0)
    return false;
  Record({.kind = FileEvent::Kind::Sync, .fd = file.Get()});
  return true;
}

bool SyncFolder(const std::string& folder)
{
  if (FireFault(Faults().syncError))
    return false;
  // A file's name is stored in its folder, which Sync on the file does not promise to flush; after
  // a create or rename the folder needs its own fsync().
  Handle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen() || ::fsync(dir.Get()) != 0)
    return false;
  Record({.kind = FileEvent::Kind::SyncFolder, .path = folder});
  return true;
}

bool Exists(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

const ExistenceCheck::Listing& ExistenceCheck::ListingOf(const std::string& path, std::size_t slash)
{
  const std::string_view folderPart(path.data(), slash);
  // Runs of paths from one folder, as in a sorted list, are answered here without building a
  // string or searching the map.
  if (m_Last && *m_LastFolder == folderPart)
    return *m_Last;
  std::string folder(folderPart);
  auto found = m_Folders.find(folder);
  if (found == m_Folders.end()) {
    found = m_Folders.emplace(std::move(folder), Listing{}).first;
    Listing& listing = found->second;
    // "/photo.jpg" has its last slash at 0, which leaves an empty folder part: that is the root.
    const std::string& name = found->first.empty() ? std::string("/") : found->first;
    WaitWhileStalled(name);
    // Without search permission on the folder stat() fails for every name
    // the listing holds: such a folder is asked name by name.
    DIR* dir = ::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) == 0 ? ::opendir(name.c_str()) : nullptr;
    if (dir) {
      listing.listed = true;
      while (const dirent* entry = ::readdir(dir)) {
        const unsigned char type = entry->d_type;
        // A link may point at nothing, and an entry of unknown type may be a link, so neither is
        // listed as plain; Exists asks stat() about them.
        if (type != DT_LNK && type != DT_UNKNOWN && std::strcmp(entry->d_name, ".") != 0 &&
            std::strcmp(entry->d_name, "..") != 0)
          listing.plain.emplace(entry->d_name);
      }
      ::closedir(dir);
    }
  }
  // Both pointers reach into m_Folders, so its elements must stay in place while others are added.
  m_LastFolder = &found->first;
  m_Last = &found->second;
  return found->second;
}

bool ExistenceCheck::Exists(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return files::Exists(path);
  const Listing& listing = ListingOf(path, slash);
  // Only a hit is final. A miss may be a link or a file made since the listing, so it is checked
  // on the disk.
  if (listing.listed && listing.plain.count(path.substr(slash + 1)) > 0)
    return true;
  return files::Exists(path);
}

int LookUp(const std::string& path)
{
  if (FireFault(Faults().lookupError))
    return errno;
  struct stat st;
  // lstat() looks at the link itself, so a broken link counts as present here but not in Exists. 0
  // means present; ENOENT differs from errors that leave the question open.
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string UniqueSibling(const std::string& path)
{
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls: the first for "a.jpg" in
  // process 42 gives "a.jpg-42-1". The disk is not consulted.
  return path + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

bool MakeFolder(const std::string& path)
{
  if (FireFault(Faults().createError))
    return false;
  if (::mkdir(path.c_str(), 0777) == 0)
    return true;
  // Kept because the stat() below may overwrite errno, and the caller should see why mkdir()
  // failed.
  const int error = errno;
  struct stat st;
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return true;
  errno = error;
  return false;
}

bool Remove(const std::string& path)
{
  if (::unlink(path.c_str()) != 0)
    return false;
  Record({.kind = FileEvent::Kind::Remove, .path = path});
  return true;
}

bool Rename(const std::string& from, const std::string& to)
{
  if (FireFault(Faults().renameError))
    return false;
  if (::rename(from.c_str(), to.c_str()) != 0)
    return false;
  Record({.kind = FileEvent::Kind::Rename, .path = from, .newPath = to});
  return true;
}

bool Link(const std::string& existing, const std::string& newName)
{
  if (FireFault(Faults().linkError))
    return false;
  // Unlike rename(), link() does not replace an existing newName but fails with EEXIST.
  if (::link(existing.c_str(), newName.c_str()) != 0)
    return false;
  Record({.kind = FileEvent::Kind::Link, .path = existing, .newPath = newName});
  return true;
}

bool Copy(const std::string& from, const std::string& to)
{
  Handle source = OpenExisting(from, false);
  if (!source.IsOpen())
    return false;
  // Create empties an existing target before anything is read, so from and to must be different
  // files.
  Handle target = Create(to);
  if (!target.IsOpen())
    return false;
  char buffer[1 << 16];
  std::uint64_t offset = 0;
  for (;;) {
    const long long got = ReadAt(source, buffer, sizeof buffer, offset);
    if (got < 0)
      return false;
    if (got == 0)
      break;
    if (!WriteAt(target, buffer, std::size_t(got), offset))
      return false;
    offset += std::uint64_t(got);
  }
  return Sync(target);
}

std::optional<std::uint64_t> FreeSpace(const std::string& folder)
{
  // Unlike the one-shot faults, this value stays in force until it is reset.
  if (Faults().freeSpace)
    return Faults().freeSpace;
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0)
    return std::nullopt;
  // f_bavail counts what ordinary users may still fill, in units of f_frsize: 1000 blocks of 4096
  // are 4'096'000 bytes.
  return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

}  // namespace files
