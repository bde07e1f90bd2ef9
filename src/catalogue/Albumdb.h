// The album catalogue: every album and the list of its pictures in one file,
// album.db, held open and locked for the whole run. One AlbumDB serves the
// program, on the main thread only. Every change is written through at once.
//
// The file: a 24-byte header ("albumdb\0", 4 bytes carried along, Version,
// AlbumCount, Capacity), a directory of Capacity 260-byte slots (Title,
// BlockOffset), then album blocks: a 516-byte header (Title, EntryCount)
// followed directly by EntryCount 264-byte picture entries (Path, Reserved).
// All integers are 32-bit little-endian. When the directory is full it is
// rebuilt with 8 more slots; album.bak keeps the catalogue from before.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

class AlbumDB {
public:
  AlbumDB();                                    // album.db and album.bak in the program's data folder
  explicit AlbumDB(const std::string& folder);  // ... in this folder instead
  ~AlbumDB();
  AlbumDB(const AlbumDB&) = delete;
  AlbumDB& operator=(const AlbumDB&) = delete;

  // Opens album.db, creating an empty catalogue when there is none.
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
  const char* CataloguePath();
  const char* BackupPath();

  // Adds an empty album and makes it current.
  void AddAlbum(const char* name);
  // Adds a picture to the end of the current album.
  void AppendPicture(const char* path);
  // Adds pictures to the end of the current album, in this order, as one
  // change: the dialogs record many pictures at once.
  void AppendPictures(const std::vector<std::string>& paths);
  void DropAlbum(const char* name);
  // Removes the first picture of the current album with this path; false
  // when the album has no such picture (nothing is written then).
  bool DeletePicture(const char* path);

private:
  void CheckedWrite(const files::Handle& file, const void* data, std::size_t size, std::uint64_t offset);
  files::Handle CheckedCreate(const std::string& path);
  files::Handle CheckedOpen(const std::string& path, bool writable);
  void LoadDirectory();
  void RequireOpen();
  std::uint64_t EndOfCatalogue();
  int FindAlbum(const char* name) const;
  // Reads the block a slot points at; false when the file cannot back it.
  static bool ReadAlbumBlock(const files::Handle& file, const DirectoryEntry& slot, AlbumHeader& header,
                             std::vector<PictureEntry>* entries);
  void GrowCatalogue();
  void MoveCatalogueToBackup(const std::string& cataloguePath, const std::string& backupPath);
  void CopyAlbumBlock(const files::Handle& target, std::uint64_t& targetEnd, const DirectoryEntry& oldSlot,
                      DirectoryEntry& newSlot, int index);
  void MoveCurrentBlockToEnd();

  std::string m_Folder;
  std::string m_OpenError;  // why OpenCatalogue failed; changes repeat it
  std::string PathText;
  files::Handle DbHandle;
  files::Handle BakHandle;
  CatalogueHeader Header{};
  std::unique_ptr<DirectoryEntry[]> Directory;
  AlbumHeader CurrentAlbum{};
  PictureEntry CurrentPicture{};
  int CurrentSlot = -1;            // index of the current album's slot; -1: none
  std::uint64_t ReadPosition = 0;  // where the next ReadNextPicture reads
};
