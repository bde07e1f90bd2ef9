// The program entry: the application object, the one catalogue, the main
// window, the event loop.
#include "catalogue/Catalogue.h"
#include "platform/MessageBoxes.h"
#include "platform/Threads.h"
#include "shell/Application.h"
#include "shell/Main.h"

#include <chrono>
#include <exception>

int main(int argc, char** argv)
{
  TApplication application(argc, argv);
  try {
    // The catalogue exists before the main window and outlives it.
    TMainForm form(Catalogue());
    form.show();
    application.exec();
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
