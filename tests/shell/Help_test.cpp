// The user manual's window: every way to it, where the manual is looked for.
#include "ShellTest.h"

#include "shell/Help.h"
#include "shell/Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

namespace Help_test {

class UserManualTest : public ShellTest {
protected:
  // Copies the manual from the source tree into the test's own folder. Call it once per test:
  // QFile::copy refuses to overwrite, so a second call would fail its assertion. A failed
  // assertion here leaves this helper, not the test that called it.
  void InstallManual()
  {
    // QFile::copy does not create folders, so help has to exist first.
    ASSERT_TRUE(QDir().mkpath(Path("help")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FOTAVO_SOURCE_DIR "/help/index.html"), Path("help/index.html")));
  }
};

TEST_F(UserManualTest, EveryWayToTheManualOpensItsFirstPage)
{
  InstallManual();
  const struct {
    const char* way;
    std::function<void(TMainForm&)> open;
  } ways[] = {
    {"Help menu", [](TMainForm& form) { form.UserManual->trigger(); }},
    {"F1", [](TMainForm& form) { QTest::keyClick(&form, Qt::Key_F1); }},
    {"tool button", [](TMainForm& form) { QTest::mouseClick(form.tbHelp, Qt::LeftButton); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    // Every way gets a new catalogue and a new main window, so HelpForm cannot be left over from
    // the way tried before.
    FreshCatalogue();
    TMainForm form(*m_Catalogue);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    w.open(form);
    ASSERT_NE(form.HelpForm, nullptr);
    EXPECT_TRUE(form.HelpForm->isVisible());
    EXPECT_EQ(form.HelpForm->Browser->source(), QUrl::fromLocalFile(Path("help/index.html")));
    EXPECT_EQ(form.HelpForm->windowTitle(), QStringLiteral("Fotavo 用户手册"));
    EXPECT_TRUE(form.HelpForm->Browser->toPlainText().contains(QStringLiteral("幻灯片")));
    // Asking again reuses the one window.
    THelpForm* first = form.HelpForm;
    w.open(form);
    EXPECT_EQ(form.HelpForm, first);
  }
}

// InstallManual is not called here, so the lookup finds no page, and both the menu item and the
// tool button must leave HelpForm null.
TEST_F(UserManualTest, MissingManualShowsNothing)
{
  TMainForm form(*m_Catalogue);
  form.show();
  // Counted after the main window is up, so that any further top-level window, a help window or a
  // message, would change the number.
  const QWidgetList before = QApplication::topLevelWidgets();
  form.UserManual->trigger();
  QTest::mouseClick(form.tbHelp, Qt::LeftButton);
  EXPECT_EQ(form.HelpForm, nullptr);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size());
}

TEST_F(UserManualTest, ManualIsLookedForInTheFoldersInOrder)
{
  ASSERT_TRUE(QDir().mkpath(Path("second")));
  QFile page(Path("second/index.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  // The first folder does not exist yet. The search has to pass over it and go on to the second.
  SetUserManualFolders({Path("first"), Path("second")});
  EXPECT_EQ(FindUserManual(), Path("second/index.html"));
  // With a page in both folders the earlier one wins, though the later one was found a moment ago:
  // the answer is looked up anew, not remembered.
  ASSERT_TRUE(QDir().mkpath(Path("first")));
  ASSERT_TRUE(QFile::copy(Path("second/index.html"), Path("first/index.html")));
  EXPECT_EQ(FindUserManual(), Path("first/index.html"));
  // An empty list does not mean no folders: it brings back the two default ones.
  SetUserManualFolders({});
  EXPECT_EQ(UserManualFolders().size(), 2) << "beside the program, then the installed data folder";
}

}  // namespace Help_test
