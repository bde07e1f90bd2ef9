// Copying a chosen picture into a new album's folder without ever losing a
// file: the copy is written whole under a temporary name and then given the
// first free name, so that neither a file already in the folder nor a half
// copy can take the place of a picture.
#pragma once

#include <cstddef>
#include <string>

enum class CopyOutcome {
  Copied,        // a new file in the folder
  AlreadyThere,  // the source is the file in the folder: nothing copied
  TooLong,       // the copy's path would pass the limit: nothing copied
  Failed,        // nothing left behind; error says why
};

struct PictureCopy {
  CopyOutcome outcome = CopyOutcome::Failed;
  std::string destination;  // the path to record (Copied, AlreadyThere, TooLong)
  int error = 0;            // errno of the failure (Failed)
};

// Copies source into folder (which ends in "/") under the source's name, or
// "name (2).ext", "name (3).ext"... when a different file has that name.
PictureCopy CopyPictureInto(const std::string& source, const std::string& folder, std::size_t maxPathBytes);

// The name part of a path: what follows its last "/".
std::string NamePart(const std::string& path);
