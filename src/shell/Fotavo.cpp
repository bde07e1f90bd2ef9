// The program entry: the application object, the one catalogue, the main
// window, the event loop.
#include "catalogue/Catalogue.h"
#include "platform/MessageBoxes.h"
#include "shell/Application.h"
#include "shell/Main.h"

#include <exception>

int main(int argc, char** argv)
{
  TApplication application(argc, argv);
  try {
    // The catalogue exists before the main window and outlives it.
    Catalogue();
    TMainForm form;
    form.show();
    application.exec();
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return 0;
}
