// Whether a file can serve as album.db: the signature and the version first,
// as opening has always refused them, then the structure the catalogue's
// readers and writers rely on: the directory and every album block inside
// the file, an EntryCount the file backs, every name and path ending inside
// its field, each block carrying its album's name, and no two albums whose
// names SameAlbumName calls one.
//
// What the catalogue's own rules allow is sound: any bytes in the header's
// bytes 8-11, a Version of 0 or below, free slots holding leftover names or
// offsets, an AlbumCount a power cut left one off (the slots are counted
// again on opening; further off, albums were lost), dead space anywhere
// after the directory, and blocks that share bytes.
//
// Reads go through the handle or the bytes given; nothing is allocated from
// the file's figures beyond one bounded buffer, so any bytes can be checked.
#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class CatalogueFault {
  None,
  BadSignature,         // bytes 0-7 are not "albumdb" and its NUL
  WrongVersion,         // Version above 0
  HeaderCut,            // the file ends inside its 24-byte header
  DirectoryOutside,     // Capacity below 1, or the directory runs past the end
  AlbumCountOutside,    // AlbumCount below 0, above Capacity, or more than one off the albums
  NameNotEnded,         // an album's name without its NUL in the slot or the block
  BlockOutside,         // a block in the header or the directory, or past the end
  EntryCountOutside,    // a negative EntryCount, or entries past the end
  BlockOfAnotherAlbum,  // the block a slot points at names another album
  PathNotEnded,         // a picture's path without its NUL
  SameAlbumName,        // two albums whose names differ only in ASCII letter case, or not at all
  Unreadable,           // a read failed; error says why
};

enum class CheckDepth {
  Whole,    // every picture entry read too
  Outline,  // the header, the directory and the album headers: quick enough for a list of many files
};

struct CatalogueCheck {
  CatalogueFault fault = CatalogueFault::None;
  int slot = -1;   // the slot whose album is at fault; -1 when the fault is not an album's
  int error = 0;   // Unreadable: the errno
  int albums = 0;  // what a sound catalogue holds
  std::int64_t pictures = 0;

  bool Sound() const { return fault == CatalogueFault::None; }
};

// A short English name of the fault, for tests and reports.
const char* FaultName(CatalogueFault fault);

CatalogueCheck CheckCatalogue(const files::Handle& file, CheckDepth depth = CheckDepth::Whole);
CatalogueCheck CheckCatalogue(const void* bytes, std::size_t size, CheckDepth depth = CheckDepth::Whole);
// Opens the file for reading first; Unreadable when it cannot be opened.
CatalogueCheck CheckCatalogueFile(const std::string& path, CheckDepth depth = CheckDepth::Whole);
