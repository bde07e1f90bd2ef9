// The main window's tests: the dialog tests' fixture, and the manual looked
// for in the test's own help/ folder only, never in the installed one.
#pragma once

#include "common/window_test.h"

#include "shell/Help.h"

class ShellTest : public WindowTest {
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    SetUserManualFolders({Path(QStringLiteral("help"))});
  }
  void TearDown() override
  {
    WindowTest::TearDown();
    SetUserManualFolders({});
  }
};
