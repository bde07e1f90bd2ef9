/*
 * Works out the program's folders from where its executable lies and from the environment.
 * ProgramDataFolder first asks whether the folder named by InstalledDataFolder exists, which
 * settles whether the data may sit beside the executable or goes to the user's own data folder. Of
 * these functions only ProgramDataFolder creates anything.
 */
#include "platform/DataFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// mkdir -p; existing folders are fine.
void MakeFolders(const std::string& path)
{
  // The search starts at 1 to pass over the root's slash: "/a/b/c" makes "/a" and "/a/b" here and
  // the whole path after the loop.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

std::string ExecutableFolder()
{
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      return "./";
    // readlink() cuts a long path without saying so, so a result that fills the buffer may be
    // incomplete: it is read again into one twice the size.
    if (std::size_t(n) < buffer.size()) {
      std::string path(buffer.data(), std::size_t(n));
      return path.substr(0, path.rfind('/') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string InstalledDataFolder(const std::string& executableFolder)
{
  return executableFolder + FOTAVO_DATA_FROM_BIN "/";
}

std::string InstalledHelperFolder(const std::string& executableFolder)
{
  return executableFolder + FOTAVO_HELPERS_FROM_BIN "/";
}

std::string ProgramDataFolder(const std::string& executableFolder)
{
  struct stat installed {};
  const bool isInstalled =
    ::stat(InstalledDataFolder(executableFolder).c_str(), &installed) == 0 && S_ISDIR(installed.st_mode);
  // access() lets root write almost anywhere, so it cannot decide alone: the installed check keeps
  // root's data out of the system's folders.
  if (!isInstalled && ::access(executableFolder.c_str(), W_OK) == 0)
    return executableFolder;

  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.local/share";
  else
    base = "/tmp";
  const std::string folder = base + "/Fotavo";
  MakeFolders(folder);
  return folder + "/";
}

std::string ProgramDataFolder()
{
  return ProgramDataFolder(ExecutableFolder());
}

std::string ThumbnailCacheFolder()
{
  // A relative XDG value is to be ignored, as the base directory rules say.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/thumbnails/";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.cache/thumbnails/";
  return "/tmp/thumbnails/";
}
