// Our layer over POSIX files: complete writes and reads at an offset,
// whole-file locks, rename, hard links, free space. Each call reports a
// failure as false (or -1) with errno set; callers turn that into messages.
//
// Tests reach failure paths through FileFaults, a seam that makes the next
// create, open, look-up, rename or link fail, the N-th write or read fail, or
// the free-space probe report a chosen figure, or the next sync fail. Faults fire once and then
// clear themselves.
//
// Tests of crash safety use FileRecorder, a seam beside it: while it is on,
// every open, create, write, sync, rename, link and removal this thread makes
// is appended to it in order, so that a test can rebuild, for any moment of
// an operation, the files a power cut would leave behind. It also counts the
// bytes read, for tests of decoders that should read only part of a file.
//
// The faults belong to the thread that arms them: a test arms them on its
// own thread, right before the call under test, and only file calls made on
// that thread see them. A decoder running meanwhile on a worker thread
// neither fires nor swallows them. For example:
//
//   files::Faults().openError = EACCES;   // the next open on this thread fails
//   PLAnyPicDecoder::DecodeFile(path, bmp);  // reports "Access denied"
//   files::Faults() = {};                 // disarm whatever did not fire
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace files {

struct FileFaults {
  int writesBeforeFailure = -1;  // successful writes before one fails; -1: none
  int writeError = 0;            // errno of the failing write (default ENOSPC)
  int readsBeforeFailure = -1;   // successful reads before one fails; -1: none
  int readError = 0;             // errno of the failing read (default EIO)
  int createError = 0;           // errno for the next create; 0: none
  int openError = 0;             // errno for the next open of an existing file
  int lookupError = 0;           // errno for the next LookUp
  int renameError = 0;
  int linkError = 0;
  int syncError = 0;                                      // errno for the next Sync or SyncFolder
  std::optional<std::uint64_t> freeSpace = std::nullopt;  // reported by FreeSpace while set
};
// This thread's faults.
FileFaults& Faults();
// Takes a pending one-shot fault of this thread's: sets errno and returns
// true when it fired (for the file calls of other platform units).
bool FireFault(int& fault);

// One call that changed, or may change, what is on the disk.
struct FileEvent {
  enum class Kind { Open, Create, Write, Sync, SyncFolder, Rename, Link, Remove };
  Kind kind = Kind::Open;
  int fd = -1;               // Open, Create, Write, Sync: the descriptor
  std::string path = {};     // Open, Create, SyncFolder, Remove; Rename and Link: the old name
  std::string newPath = {};  // Rename, Link: the new name
  std::uint64_t offset = 0;  // Write
  std::string bytes = {};    // Write: what was written
};
struct FileRecorder {
  bool on = false;
  std::vector<FileEvent> events = {};  // the successful calls, in order
  int reads = 0;                       // ReadAt calls, and the bytes they gave
  std::uint64_t bytesRead = 0;
};
// This thread's recorder.
FileRecorder& Recorder();

// An open file descriptor, closed when the handle goes.
class Handle {
public:
  Handle() = default;
  explicit Handle(int fd) : m_Fd(fd) {}
  Handle(Handle&& other) noexcept : m_Fd(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  int Get() const { return m_Fd; }
  bool IsOpen() const { return m_Fd >= 0; }
  int Release()
  {
    int fd = m_Fd;
    m_Fd = -1;
    return fd;
  }
  void Close();

private:
  int m_Fd = -1;
};

// A handle of its own on the file that handle has open (the same open file,
// so it reads what the other would, even once the path names another file);
// not open when none can be made, errno saying why.
Handle Duplicate(const Handle& handle);
// Opens an existing file, read-only or read-write.
Handle OpenExisting(const std::string& path, bool writable);
// Opens an existing regular file to read it, never waiting on the way: a
// FIFO without a writer, a device or a folder would block a reader or make
// no sense to read whole, so they are refused (errno EISDIR for a folder,
// ENODEV for the others). Fails like OpenExisting otherwise.
Handle OpenForReading(const std::string& path);
// Tests: stands for a stalled network mount. While a path is stalled,
// OpenForReading of it, on any thread, waits before it opens until the stall
// is lifted (an empty path), and so does ExistenceCheck's listing of it when
// it is a folder; unlike FileFaults this reaches the workers.
// OpensStalled() counts the opens waiting.
void StallOpensForReading(const std::string& path);
int OpensStalled();
// Creates the file, replacing any existing one, for reading and writing.
Handle Create(const std::string& path);
// Creates a file that must not exist yet (errno EEXIST when it does), with
// these permissions (less the process's umask).
Handle CreateNew(const std::string& path, mode_t mode = 0644);
// Opens the file for reading and writing, creating it empty when missing;
// what it holds is kept.
Handle OpenOrCreate(const std::string& path);
// Takes an exclusive lock on the whole file without waiting; false with
// errno EWOULDBLOCK when another handle holds it.
bool LockExclusive(const Handle& file);

// Writes all n bytes at the offset, across short writes and interruptions.
bool WriteAt(const Handle& file, const void* data, std::size_t n, std::uint64_t offset);
// Reads up to n bytes at the offset; returns the number read (less than n
// only at the end of the file) or -1.
long long ReadAt(const Handle& file, void* data, std::size_t n, std::uint64_t offset);
// The first n bytes of the file (fewer when it is shorter); empty when it
// cannot be opened for reading or read.
std::vector<std::uint8_t> ReadHead(const std::string& path, std::size_t n);
// The file's size in bytes, or -1.
long long Size(const Handle& file);
// Enough of a file's identity to see that it was replaced or rewritten
// since it was read: the same name on another file, or new bytes in it.
struct Stamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const Stamp&) const = default;

  // Nothing when the file cannot be looked at (missing, no permission).
  static std::optional<Stamp> Of(const std::string& path);
};
// Flushes the file's data, and its size, to the disk (fdatasync: the
// times that nobody reads are left to the system).
bool Sync(const Handle& file);
// Flushes a folder's entries, so that a rename in it survives a crash.
bool SyncFolder(const std::string& folder);

bool Exists(const std::string& path);
// Exists for many paths that share few folders, as an album's pictures do:
// each folder is listed once, and a path whose name the listing gives as a
// plain entry (not a link, not of unknown type) exists without a stat() of
// its own. Every other path gets Exists's own answer, so links (a dangling
// one is missing), names that differ only in case on a file system that
// ignores it, and folders that cannot be listed or searched answer exactly
// as Exists would. The listings are as of the first path in each folder.
class ExistenceCheck {
public:
  bool Exists(const std::string& path);
  // Drops the listings: the folders may have changed since.
  void Forget()
  {
    m_Folders.clear();
    m_Last = nullptr;
  }

private:
  struct Listing {
    bool listed = false;
    std::unordered_set<std::string> plain;  // names whose stat() cannot fail
  };
  const Listing& ListingOf(const std::string& path, std::size_t slash);

  std::unordered_map<std::string, Listing> m_Folders;
  // The folder of the previous path: an album's pictures come folder by folder.
  const std::string* m_LastFolder = nullptr;
  const Listing* m_Last = nullptr;
};
// Whether a name is there, without following a symbolic link: 0 when the
// folder holds an entry of that name (a link to nothing counts), ENOENT when
// it holds none, or the errno that kept the look-up from telling (EACCES,
// ENOTDIR, EIO ...).
int LookUp(const std::string& path);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);
// `path` with a suffix that no other process and no earlier call of this one
// uses, for a file built aside before it is put in place.
std::string UniqueSibling(const std::string& path);
// Makes the folder (its parent must exist); true also when a folder of that
// name is there already. The next create fault of this thread fails it.
bool MakeFolder(const std::string& path);
bool Remove(const std::string& path);
bool Rename(const std::string& from, const std::string& to);
// A second name for the same file; fails where the file system has no links.
bool Link(const std::string& existing, const std::string& newName);
// Copies a whole file, the copy flushed to disk.
bool Copy(const std::string& from, const std::string& to);
// Bytes free for an unprivileged user on the file system holding the folder.
std::optional<std::uint64_t> FreeSpace(const std::string& folder);

}  // namespace files
