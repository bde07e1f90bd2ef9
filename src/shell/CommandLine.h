// The program's command line: no argument opens the albums; pictures or
// folders (as a file manager's "Open with" passes them) are shown in the
// full-screen viewer alone, without the catalogue. --help and --version
// print and end; they are read before anything needs a display.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct CommandLine {
  enum class Action { OpenAlbums, ShowPictures, Print, Fail };
  Action action = Action::OpenAlbums;
  // ShowPictures: the pictures in the order given, a folder's by name.
  std::vector<std::string> pictures;
  // For standard output (Print) and for standard error (a missing file,
  // a wrong option).
  QString out;
  QString err;
  int exitCode = 0;
};

// arguments: the program's name, then its arguments.
CommandLine ParseCommandLine(const QStringList& arguments);

// The program's arguments as Qt strings, file names decoded as the system
// names files.
QStringList ProgramArguments(int argc, char** argv);

// Shows the pictures full screen with the user's two settings (read, never
// written) until Esc; the application object exists.
void ShowPictures(const std::vector<std::string>& pictures);
