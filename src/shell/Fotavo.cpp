// The program entry: the command line, then the application object, the one
// catalogue, the main window, the event loop; or, given pictures, the
// full-screen viewer alone.
#include "catalogue/Catalogue.h"
#include "platform/DataFolder.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"
#include "platform/Threads.h"
#include "shell/Application.h"
#include "shell/CommandLine.h"
#include "shell/Main.h"
#include "shell/RunningCopy.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

// Long enough for a running copy busy with a turn of its event loop.
constexpr int HandOverTimeoutMs = 3000;

}  // namespace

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
  // A copy already running with the same albums takes the command line over
  // and comes to the front; this one leaves without a window.
  const std::string dataFolder = ProgramDataFolder();
  const QString socket = RunningCopySocket(dataFolder);
  if (HandToRunningCopy(socket, line.pictures, HandOverTimeoutMs))
    return 0;
  try {
    if (line.action == CommandLine::Action::ShowPictures) {
      // Pictures opened from a file manager: no album is read or made.
      ShowPictures(line.pictures);
    } else if (CatalogueLockedElsewhere(dataFolder)) {
      // A copy that holds the albums but does not answer: a second main
      // window would only show an empty album list.
      ShowError(Str(StrAlreadyRunning));
    } else {
      TRunningCopyServer server;
      server.Listen(socket);
      // The catalogue exists before the main window and outlives it.
      TMainForm form(Catalogue());
      QObject::connect(&server, &TRunningCopyServer::CommandLineReceived, &form,
                       [&form](const std::vector<std::string>& pictures) { form.OpenHandedOver(pictures); });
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
