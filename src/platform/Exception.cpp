/*
 * Turns errors into text for the user: common errno values get a string-table text with the
 * system's wording in brackets, and the Raise functions throw such texts as an Exception.
 */
#include "platform/Exception.h"

#include "platform/StringTable.h"

#include <cerrno>
#include <cstring>

namespace {

int OurTextFor(int error)
{
  switch (error) {
  case EBUSY:
  case EAGAIN:
  case ETXTBSY:
    return StrErrorBusy;
  case ENOSPC:
  case EDQUOT:
    return StrErrorDiskFull;
  case EACCES:
  case EPERM:
    return StrErrorPermission;
  case ENOENT:
  case ENOTDIR:
    return StrErrorNotFound;
  case EROFS:
    return StrErrorReadOnly;
  case EIO:
    return StrErrorIo;
  default:
    return -1;
  }
}

}  // namespace

std::string UserMessage(const std::exception& error)
{
  // ShownToUser does not derive from std::exception, so this casts across to a second base class
  // the error may have.
  if (const auto* shown = dynamic_cast<const ShownToUser*>(&error))
    return shown->UserText();
  return error.what();
}

std::string SystemErrorText(int error)
{
  const std::string system = std::strerror(error);
  const int ours = OurTextFor(error);
  if (ours < 0)
    return system;
  return LoadStr(ours) + "（" + system + "）";
}

void RaiseMessage(int id)
{
  throw Exception(LoadStr(id));
}

void RaiseFileError(int id, int error)
{
  throw Exception(LoadStr(id) + SystemErrorText(error));
}
