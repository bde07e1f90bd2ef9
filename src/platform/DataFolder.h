// Where the program keeps its catalogue.
#pragma once

#include <string>

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// The program's data folder, with a trailing '/': the executable's folder
// when it is writable (a portable install, the build tree), otherwise
// $XDG_DATA_HOME/Fotavo (by default ~/.local/share/Fotavo), created when
// missing, so that a program installed system-wide works for every user.
std::string ProgramDataFolder();

// The desktop's shared thumbnail folder, with a trailing '/':
// $XDG_CACHE_HOME/thumbnails, by default ~/.cache/thumbnails. Not created
// here: the thumbnail cache makes its folders as it writes.
std::string ThumbnailCacheFolder();
