// Where the program keeps its catalogue.
#pragma once

#include <string>

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// The installed program's shared files (its manual), with a trailing '/':
// found from the executable's folder by the way the build lays them out
// (bin/../share/fotavo), so that a package made under another prefix than
// the build's, or moved, finds its own. Whether it exists tells an installed
// program from a portable copy or the build tree.
std::string InstalledDataFolder(const std::string& executableFolder);
// The installed program's helper programs (the video reader), with a
// trailing '/': bin/../libexec/fotavo, found the same way.
std::string InstalledHelperFolder(const std::string& executableFolder);

// The program's data folder, with a trailing '/': the executable's folder
// when it is writable and the program is not installed (a portable copy, the
// build tree), otherwise $XDG_DATA_HOME/Fotavo (by default
// ~/.local/share/Fotavo), created when missing, so that a program installed
// system-wide works for every user, root too, and leaves the system's
// folders alone.
std::string ProgramDataFolder(const std::string& executableFolder);
std::string ProgramDataFolder();

// The desktop's shared thumbnail folder, with a trailing '/':
// $XDG_CACHE_HOME/thumbnails, by default ~/.cache/thumbnails. Not created
// here: the thumbnail cache makes its folders as it writes.
std::string ThumbnailCacheFolder();
