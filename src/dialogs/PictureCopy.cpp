#include "dialogs/PictureCopy.h"

#include "platform/Files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "name (n).ext"; a leading dot does not start an extension.
std::string Numbered(const std::string& name, int n)
{
  if (n == 1)
    return name;
  const std::size_t dot = name.find_last_of('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0)
    return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

bool Taken(const std::string& path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NamePart(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PictureCopy CopyPictureInto(const std::string& source, const std::string& folder, std::size_t maxPathBytes)
{
  const std::string name = NamePart(source);
  PictureCopy result;
  if (SameFile(source, folder + name)) {
    result.outcome = CopyOutcome::AlreadyThere;
    result.destination = folder + name;
    if (result.destination.size() > maxPathBytes)
      result.outcome = CopyOutcome::TooLong;
    return result;
  }

  if ((folder + name).size() > maxPathBytes) {
    result.outcome = CopyOutcome::TooLong;
    result.destination = folder + name;
    return result;
  }

  // Hidden beside the copies, so that the rename stays on one file system.
  const std::string temporary = folder + ".fotavo-copy-" + std::to_string(::getpid()) + ".tmp";
  if (!files::Copy(source, temporary)) {
    result.error = errno;
    files::Remove(temporary);
    return result;
  }
  for (int n = 1;; ++n) {
    const std::string candidate = folder + Numbered(name, n);
    if (candidate.size() > maxPathBytes) {
      files::Remove(temporary);
      result.outcome = CopyOutcome::TooLong;
      result.destination = candidate;
      return result;
    }
    if (Taken(candidate))
      continue;
    // A link refuses a name that has just been taken; where the file system
    // has no links, the rename of a name found free is the next best thing.
    bool placed = files::Link(temporary, candidate);
    if (!placed && errno == EEXIST)
      continue;
    if (placed)
      files::Remove(temporary);
    else
      placed = files::Rename(temporary, candidate);
    if (!placed) {
      result.error = errno;
      files::Remove(temporary);
      return result;
    }
    result.outcome = CopyOutcome::Copied;
    result.destination = candidate;
    return result;
  }
}
