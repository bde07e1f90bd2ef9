// Runs the tests inside the program's own application object.
#include "platform/Threads.h"
#include "shell/Application.h"

#include <gtest/gtest.h>

#include <chrono>

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Workers the windows let go of end here, before the application object
  // they may still draw with; the sanitizers then see all they did.
  threads::WaitUntilNoneRunning(std::chrono::minutes(2));
  return result;
}
