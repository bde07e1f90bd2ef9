// Putting chosen pictures into an album: the commit of the add-pictures
// dialog and of a drop on the main window's list, one road for both, so that
// they never disagree about what an album receives. No window lives here:
// what a copy shows while it runs is the caller's (CopyView).
#pragma once

#include <QStringList>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class AlbumDB;

// The catalogue's limit for a picture's path, in bytes.
constexpr std::size_t AlbumPathMaxBytes = 259;
// Copies into an album's folder reach the catalogue in groups of this many,
// or this long after the first of a group.
constexpr std::size_t RecordCopiesAtOnce = 64;
constexpr int RecordCopiesWithinMs = 250;

// The paths to add to those already chosen, in their order: none empty,
// none twice and none already chosen, letter case aside.
QStringList NewChoices(const QStringList& chosen, const QStringList& paths);

struct PictureAddition {
  std::string album;                 // an album of the catalogue
  std::vector<std::string> sources;  // the chosen files, in their order
  // The folder (ending in "/") each source is copied into, the copy being
  // what the album records; empty: the sources are recorded where they are.
  std::string copyFolder;
};

struct AdditionOutcome {
  // Left out: the paths (of the copies, when copying) the catalogue cannot hold.
  std::vector<std::string> tooLong;
  int failed = -1;  // the source whose copy failed, which ended the copying
  int error = 0;    // its errno
  // Sources left out because the album holds them already.
  int alreadyInAlbum = 0;
  // The user gave the copying up; copied of the sources had been copied
  // and are in the album.
  bool cancelled = false;
  int copied = 0;
};

// What a copy shows while it runs; every member may be left empty.
struct CopyView {
  // done of the sources are copied (0 before the first).
  std::function<void(int done)> advance;
  // Runs the event loop while the copy goes on, until finish is called or
  // the user gives up; empty: a plain event loop until the copy ends.
  std::function<void()> wait;
  std::function<void()> finish;
};

// Records the sources at the end of the album, in order, leaving out the
// paths too long for the catalogue and those the album holds already. With a copy folder, each source is first
// copied there on a worker, never in the place of a file (PictureCopy.h),
// and the copies are recorded a group at a time as they come, so that the
// album holds the copies already made whenever the program stops, by a
// worker of their own: the catalogue's syncs, which wait long while the
// copies fill the disk, never hold up the event loop or the view. When the
// user gives up, what was copied until then is recorded, without waiting for
// the file in hand. What reached the catalogue before a failure stays there;
// a failure of the catalogue ends the copying and is thrown once it has
// stopped.
AdditionOutcome AddPicturesToAlbum(AlbumDB& catalogue, const PictureAddition& addition, const CopyView& view = {});
