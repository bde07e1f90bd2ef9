// The main window's tests: the dialog tests' fixture, and the manual looked
// for in the test's own help/ folder only, never in the installed one.
#pragma once

#include "common/wait_until.h"
#include "common/window_test.h"

#include "shell/Help.h"
#include "shell/Main.h"
#include "shell/PictureGrid.h"

// An album's pictures are listed over turns of the event loop, and the
// boxes of those missing shown once they are.
inline bool WaitForFill(const TPictureGrid& list)
{
  return WaitUntil([&] { return !list.Filling(); });
}
inline bool WaitForFill(const TMainForm& form)
{
  return WaitForFill(*form.ListView);
}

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
