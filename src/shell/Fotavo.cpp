// The program entry: the command line, then the application object, the one
// catalogue, the main window, the event loop; or, given pictures, the
// full-screen viewer alone.
#include "catalogue/Catalogue.h"
#include "platform/MessageBoxes.h"
#include "platform/Threads.h"
#include "shell/Application.h"
#include "shell/CommandLine.h"
#include "shell/Main.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
  // Read before the application object, which needs a display: --help and
  // --version work in a terminal without one.
  const CommandLine line = ParseCommandLine(ProgramArguments(argc, argv));
  std::fputs(line.err.toLocal8Bit().constData(), stderr);
  if (line.action == CommandLine::Action::Print || line.action == CommandLine::Action::Fail) {
    std::fputs(line.out.toLocal8Bit().constData(), stdout);
    return line.exitCode;
  }

  TApplication application(argc, argv);
  try {
    if (line.action == CommandLine::Action::ShowPictures) {
      // Pictures opened from a file manager: no album is read or made.
      ShowPictures(line.pictures);
    } else {
      // The catalogue exists before the main window and outlives it.
      TMainForm form(Catalogue());
      form.show();
      application.exec();
    }
  } catch (const std::exception& error) {
    ShowException(error);
  }
  // The windows let go of their workers without waiting; one still busy
  // with a huge picture or stuck in a read must not keep the program alive.
  // The catalogue writes every change through at once, so leaving without
  // destroying it loses nothing: the system closes album.db and drops its
  // lock with the process.
  threads::LeaveIfWorkersRemain(0, std::chrono::milliseconds(200));
  return 0;
}
