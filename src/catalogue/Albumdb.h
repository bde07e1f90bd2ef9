// The album catalogue: every album and the list of its pictures in one file,
// album.db, held open for the whole run. One AlbumDB serves the program, on
// one thread at a time: the main thread, or a worker it lends the catalogue
// to while it touches it not at all (the copy's recorder, under the modal
// copy window). Every change is written through at once.
//
// The file: a 24-byte header ("albumdb\0", 4 bytes carried along, Version,
// AlbumCount, Capacity), a directory of Capacity 260-byte slots (Title,
// BlockOffset), then album blocks: a 516-byte header (Title, EntryCount)
// followed directly by EntryCount 264-byte picture entries (Path, Reserved).
// All integers are 32-bit little-endian. When the directory is full it is
// rebuilt with 8 more slots; album.bak keeps the catalogue from before.
//
// A change survives a power cut at any moment once it has returned, and one
// cut short is either wholly there or wholly absent. New bytes are written
// and synced before the one number that makes them part of the catalogue (a
// slot's BlockOffset, an EntryCount, a slot's Title), and the file is synced
// again before the change returns:
//   AddAlbum       the album's header at the end; sync; its slot and the
//                  AlbumCount; sync.
//   AppendPicture(s) the entries behind the album's last one; sync; the
//                  album's EntryCount; sync. When something else follows the
//                  album, the whole album with the new entries is written at
//                  the end instead; sync; its slot's BlockOffset; sync.
//   DeletePicture  of the last entry: the EntryCount; sync. Of any other: the
//                  shortened album into the first dead space that holds it
//                  (the end of the file when none does); sync; its
//                  BlockOffset; sync. Dead space is what no slot's block
//                  covers, so writing there changes nothing until the slot
//                  points at it, and the old block is the next deletion's
//                  room: the file stays within twice its live size.
//   DropAlbum      AlbumCount and the freed slot; sync.
//   AddAlbum with pictures, SetPictures, RenameAlbum
//                  the album's whole new block (header and entries) into the
//                  first dead space that holds it; sync; its slot (with the
//                  new Title when renamed, the new BlockOffset), and for a
//                  new album the AlbumCount; sync. The old block becomes dead
//                  space, so a reorder, a removal of many pictures or a
//                  rename is one write of the block and one of the slot.
//   growth         the new catalogue is built in a file of its own, synced,
//                  renamed over album.db and the folder synced.
// The AlbumCount that a cut may leave one off is counted again from the
// slots on opening, and every change that writes it counts the slots. Every number that commits a change is 4 bytes on
// a 4-byte boundary, so a sector never holds half of one.
//
// Two copies of the program are kept apart by album.lock beside album.db: it
// is created when missing, never renamed or deleted, and locked (flock,
// exclusive, no waiting) before album.db is looked for, for the life of the
// AlbumDB. The loser's OpenCatalogue fails with the open-failed message.
//
// Opening checks the whole file (CatalogueCheck.h). A file that fails is
// never written: OpenCatalogue raises CatalogueDamaged and every change is
// refused until a backup takes its place (ReplaceCatalogue), which is
// checked, put in place by a rename and the folder synced.
#pragma once

#include "catalogue/CatalogueCheck.h"
#include "platform/Exception.h"
#include "platform/Files.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)
struct CatalogueHeader {
  char Magic[12];
  int32_t Version;
  int32_t AlbumCount;
  int32_t Capacity;
};
struct DirectoryEntry {
  char Title[256];
  int32_t BlockOffset;
};
struct AlbumHeader {
  char Title[512];
  int32_t EntryCount;
};
struct PictureEntry {
  char Path[260];
  int32_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(CatalogueHeader) == 24 && sizeof(DirectoryEntry) == 260);
static_assert(sizeof(AlbumHeader) == 516 && sizeof(PictureEntry) == 264);

// The catalogue's one rule for telling album names (and picture paths)
// apart: the same bytes, ASCII letters without regard to case. Every caller
// that compares names uses it, so that what a dialog calls taken is what the
// catalogue would find.
bool SameAlbumName(std::string_view a, std::string_view b);

// Raised by OpenCatalogue when album.db is not a sound catalogue: its
// signature is wrong or its structure fails the check. The message is the
// damaged-catalogue message.
class CatalogueDamaged : public Exception {
public:
  explicit CatalogueDamaged(CatalogueFault fault);
  CatalogueFault Fault() const { return m_Fault; }

private:
  CatalogueFault m_Fault;
};

// Told of the catalogue's life, on the thread that uses the catalogue; the
// backups are kept through it.
class CatalogueWatch {
public:
  virtual ~CatalogueWatch() = default;
  // album.db was opened sound, made new, or replaced by a backup.
  virtual void CatalogueOpened() {}
  // A change is about to write.
  virtual void BeforeChange() {}
};

// What a copy of album.db made on another thread needs: the path, and the
// revision, which is odd while a write is under way and goes up with every
// write, so that a copy read between two equal even readings is the
// catalogue as it stood at one moment.
struct CatalogueCopySource {
  std::string Path;
  std::shared_ptr<const std::atomic<std::uint64_t>> Revision;
};

// Raised by AlbumDB::ReadPictures when the catalogue changed while it read:
// what it read may not be the album's. Read the album again.
class CatalogueChanged : public std::runtime_error {
public:
  CatalogueChanged() : std::runtime_error("the catalogue changed during a read") {}
};

// An album's pictures as its slot names them at one moment, to be read on
// any thread (AlbumDB::ReadPictures): a large album is then read without
// the window waiting. It holds a handle of its own on album.db.
struct AlbumPictureRead {
  files::Handle File;  // not open: no album of that name, nothing to read
  std::int32_t BlockOffset = 0;
  std::shared_ptr<const std::atomic<std::uint64_t>> Revision;
  std::uint64_t RevisionAtStart = 0;
};

class AlbumDB {
public:
  AlbumDB();                                    // album.db and album.bak in the program's data folder
  explicit AlbumDB(const std::string& folder);  // ... in this folder instead
  ~AlbumDB();
  AlbumDB(const AlbumDB&) = delete;
  AlbumDB& operator=(const AlbumDB&) = delete;

  // Takes album.lock, then opens album.db, creating an empty catalogue only
  // when no file of that name is there; any other failure to look (a link
  // to nothing, a folder that cannot be searched) is reported, not papered
  // over with an empty catalogue.
  void OpenCatalogue();
  void CreateCatalogue();

  // Hands the name of every album, in slot order, to addString.
  void ListAlbums(const std::function<void(const char* name)>& addString);
  // Makes the named album current and puts the read cursor at its first picture.
  void SelectAlbum(const char* name);
  int PictureCount();
  // Reads the next picture entry: 264 when one was read, fewer at the end of
  // the file, -1 when the read failed.
  int ReadNextPicture();
  const char* CurrentPicturePath();
  const char* CurrentAlbumName();
  std::string CataloguePath() const;
  std::string BackupPath() const;
  // The folder of album.db, with its trailing '/'.
  const std::string& Folder() const { return m_Folder; }
  // False until OpenCatalogue has opened a sound catalogue or made one, and
  // after it failed: changes are refused then.
  bool IsOpen() const { return Directory != nullptr; }

  // Tells the watch of openings and changes from now on; nullptr: no one.
  void SetWatch(CatalogueWatch* watch) { m_Watch = watch; }
  CatalogueCopySource CopySource() const { return {CataloguePath(), m_Revision}; }
  // Puts a copy of this file in album.db's place, whatever album.db holds or
  // whether it opened: copied aside, synced, checked whole, renamed over
  // album.db, the folder synced, and opened. A copy that fails the check
  // raises the backup-damaged message and nothing changes. The caller keeps
  // what album.db held first (CatalogueRestore.h).
  void ReplaceCatalogue(const std::string& source);

  // The paths of the named album's pictures, in their order; empty when no
  // album has that name. The current album, its read cursor and the entry
  // last read stay as they were, so a window can read any album at any time.
  std::vector<std::string> Pictures(const char* album);
  // The same in two steps, the second on any thread. A block is never
  // written over while its slot points at it, but once the catalogue has
  // changed the old block may hold anything: ReadPictures raises
  // CatalogueChanged when any change began before it finished, the
  // damaged-catalogue message when the file cannot back the block.
  AlbumPictureRead BeginPictureRead(const char* album);
  static std::vector<std::string> ReadPictures(const AlbumPictureRead& read);

  // Adds an empty album and makes it current.
  void AddAlbum(const char* name);
  // Adds an album holding these pictures, in this order, as one change, and
  // makes it current: a deleted album comes back whole or not at all. Every
  // path is checked first, as AppendPictures does.
  void AddAlbum(const char* name, const std::vector<std::string>& paths);
  // Gives the named album a new name, as one change. Raises the name-too-long
  // message for a name the slot cannot hold and the name-in-use message for
  // one another album has (the album's own name in other letter case is
  // fine); false when no album has the old name. Nothing is written then.
  bool RenameAlbum(const char* name, const char* newName);
  // The named album holds exactly these pictures, in this order, as one
  // change: a reorder, a sort, a removal of many pictures, or the undoing of
  // any change to its pictures. An entry kept keeps its record's bytes. False
  // when no album has that name; nothing is written when the album already
  // holds these pictures in this order, nor when a path is too long (the
  // path-too-long message).
  bool SetPictures(const char* album, const std::vector<std::string>& paths);
  // Adds a picture to the end of the current album.
  void AppendPicture(const char* path);
  // Adds pictures to the end of the current album, in this order, as one
  // change with two syncs however many there are: the dialogs record many
  // pictures at once. Every path is checked first: when one is too long,
  // nothing is written and the path-too-long message is raised.
  void AppendPictures(const std::vector<std::string>& paths);
  // The same for the named album, whichever album is current; the current
  // album stays current. False when no album has that name (nothing is
  // written then).
  bool AppendPictures(const char* album, const std::vector<std::string>& paths);
  void DropAlbum(const char* name);
  // Removes the first picture of the current album with this path; false
  // when the album has no such picture (nothing is written then).
  bool DeletePicture(const char* path);
  // The same for the named album, whichever album is current; false also
  // when no album has that name.
  bool DeletePicture(const char* album, const char* path);

private:
  void CheckedWrite(const files::Handle& file, const void* data, std::size_t size, std::uint64_t offset);
  void CheckedSync(const files::Handle& file);
  files::Handle CheckedCreate(const std::string& path);
  files::Handle CheckedOpen(const std::string& path, bool writable);
  void LockCatalogue();
  std::string StagingPath() const;
  // Opens album.db, checks it whole and loads its directory.
  void OpenExistingCatalogue(const std::string& path);
  void LoadDirectory();
  void RequireOpen();
  // RequireOpen, then tells the watch that a change is about to write.
  void BeginChange();
  std::uint64_t EndOfCatalogue();
  int FindAlbum(const char* name) const;
  // The slots in use, as the directory in memory holds them.
  int AlbumsInUse() const;
  // Reads the block a slot points at; false when the file cannot back it.
  static bool ReadAlbumBlock(const files::Handle& file, const DirectoryEntry& slot, AlbumHeader& header,
                             std::vector<PictureEntry>* entries);
  void GrowCatalogue();
  void MoveCatalogueToBackup(const std::string& cataloguePath, const std::string& backupPath);
  void CopyAlbumBlock(const files::Handle& target, std::uint64_t& targetEnd, const DirectoryEntry& oldSlot,
                      DirectoryEntry& newSlot, int index);
  // The entries for these paths, the bytes after each path's NUL taken from
  // templateEntry; raises the path-too-long message when a path is too long.
  static std::vector<PictureEntry> EntriesOf(const std::vector<std::string>& paths, const PictureEntry& templateEntry);
  // album is the header of the album in slot index as the file holds it.
  void AppendEntries(int index, AlbumHeader album, const std::vector<PictureEntry>& added);
  bool DeleteFrom(int index, const char* path);
  // Writes an album whole at the offset, then points its slot there (and
  // names the album title when one is given).
  void WriteBlockAt(int index, std::uint64_t offset, const AlbumHeader& header,
                    const std::vector<PictureEntry>& entries, const char* title = nullptr);
  // The header of the album in slot index, read from the file; raises the
  // damaged-catalogue message when the file cannot back it.
  AlbumHeader StoredHeader(int index);
  // The first stretch of dead space after the directory that holds this many
  // bytes (the end of the last album when none does).
  std::uint64_t FindDeadSpace(std::uint64_t bytes);

  std::string m_Folder;
  std::string m_OpenError;  // why OpenCatalogue failed; changes repeat it
  files::Handle m_Lock;     // album.lock, held from OpenCatalogue to the end
  files::Handle DbHandle;
  files::Handle BakHandle;
  CatalogueHeader Header{};
  std::unique_ptr<DirectoryEntry[]> Directory;
  AlbumHeader CurrentAlbum{};
  PictureEntry CurrentPicture{};
  int CurrentSlot = -1;            // index of the current album's slot; -1: none
  std::uint64_t ReadPosition = 0;  // where the next ReadNextPicture reads
  // Goes up before and after every write, so that a read on another thread
  // can tell whether what it read may have changed under it: odd while a
  // write is under way.
  std::shared_ptr<std::atomic<std::uint64_t>> m_Revision = std::make_shared<std::atomic<std::uint64_t>>(0);
  CatalogueWatch* m_Watch = nullptr;
};
