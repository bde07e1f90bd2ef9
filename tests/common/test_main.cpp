// The entry of every test program that needs an application object: the
// tests run inside it, as the code they drive runs inside the program's.
// The library this file is built into picks the object (tests/CMakeLists.txt):
// an event loop alone for the transition engine, the widgets for the viewer
// and the dialogs, and the program's own for the main window, so that an
// exception reaches its exception display.
#include "platform/Threads.h"

#if defined(FOTAVO_TEST_PROGRAM_APPLICATION)
#include "shell/Application.h"
using TestApplication = TApplication;
#elif defined(FOTAVO_TEST_WIDGETS_APPLICATION)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <chrono>

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The video helper of this build, wherever the test program lies.
  if (qEnvironmentVariableIsEmpty("FOTAVO_VIDEO_HELPER"))
    qputenv("FOTAVO_VIDEO_HELPER", FOTAVO_VIDEO_HELPER);
  TestApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Workers the windows let go of end here, before the application object
  // they may still draw with; the sanitizers then see all they did.
  threads::WaitUntilNoneRunning(std::chrono::minutes(2));
  return result;
}
