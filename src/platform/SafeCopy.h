// A copy of a file that takes its name in a folder only when it is whole and
// on the disk, and never in place of a file already there.
//
// Where the file system can, the copy is an unnamed file (O_TMPFILE) linked
// to its name at the end: a copy cut short, even by kill -9, leaves nothing.
// Elsewhere it is a hidden temporary file in the folder, opened exclusively,
// that takes its name by a rename that refuses to replace (or a link and an
// unlink) and is removed when the copy is dropped.
//
// The calls honour files::Faults() of the calling thread: createError for the
// copy's file (EOPNOTSUPP, EISDIR or EINVAL there lead to the hidden file),
// openError for the source, writesBeforeFailure for its writes, linkError and
// renameError for the naming.
#pragma once

#include "platform/Files.h"

#include <string>

namespace files {

class UnnamedCopy {
public:
  UnnamedCopy() = default;
  UnnamedCopy(UnnamedCopy&& other) noexcept;
  UnnamedCopy& operator=(UnnamedCopy&&) = delete;
  UnnamedCopy(const UnnamedCopy&) = delete;
  UnnamedCopy& operator=(const UnnamedCopy&) = delete;
  // Drops a copy that has not been named: nothing of it stays in the folder.
  ~UnnamedCopy();

  // Copies the whole source into the folder and flushes the data. With
  // tryUnnamed false the hidden file is used at once. False, errno set, when
  // the copy cannot be made; nothing is left in the folder then.
  bool Make(const std::string& source, const std::string& folder, bool tryUnnamed = true);
  // Gives the copy this name (a path in the folder), then flushes the
  // folder. False with errno EEXIST when the name is taken: the file there
  // is left as it is and the copy can try another name.
  bool Place(const std::string& path);
  // The copy has no name in the folder until placed (O_TMPFILE).
  bool Unnamed() const { return m_Unnamed; }

private:
  bool MakeUnnamed();
  bool MakeHidden();

  Handle m_File;
  std::string m_Folder;
  std::string m_Hidden;  // the hidden file's path until it is named or removed
  bool m_Unnamed = false;
  bool m_Placed = false;
};

}  // namespace files
