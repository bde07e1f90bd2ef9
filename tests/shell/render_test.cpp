// Renders the main window, each of its menus, the about box and the manual's
// window to PNG files in the build folder's renders/, to look at; and checks
// that the texts of every menu fit their items.
#include "ShellTest.h"

#include "dialogs/About.h"
#include "shell/Help.h"
#include "shell/Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

void Save(QWidget* widget, const QString& name)
{
  QDir().mkpath(QStringLiteral(FOTAVO_RENDER_DIR));
  const QString file = QStringLiteral(FOTAVO_RENDER_DIR "/") + name + QStringLiteral(".png");
  EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
}

}  // namespace

class RenderTest : public ShellTest {};

TEST_F(RenderTest, MainWindowAndMenus)
{
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.StatusLine->showMessage(QStringLiteral("打开一个已存在的相册"));
  Save(&form, QStringLiteral("main-window"));

  const struct {
    QMenu* menu;
    const char* name;
  } menus[] = {
    {form.File, "menu-file"},
    {form.Edit, "menu-edit"},
    {form.Options, "menu-options"},
    {form.Interval, "menu-options-interval"},
    {form.VisibleOption, "menu-options-display"},
    {form.Help, "menu-help"},
  };
  for (const auto& m : menus) {
    SCOPED_TRACE(m.name);
    m.menu->popup(form.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m.menu));
    Save(m.menu, QString::fromLatin1(m.name));
    // Each caption, with room for its shortcut, fits inside the menu.
    const QFontMetrics metrics(m.menu->font());
    for (QAction* item : m.menu->actions()) {
      if (item->isSeparator())
        continue;
      const QRect place = m.menu->actionGeometry(item);
      EXPECT_GE(place.height(), metrics.height()) << item->text().toStdString();
      EXPECT_LE(place.right(), m.menu->width()) << item->text().toStdString();
      EXPECT_LT(metrics.horizontalAdvance(item->text()), place.width()) << item->text().toStdString();
    }
    m.menu->hide();
  }
  // The menu bar shows every title whole.
  for (QAction* title : form.MainMenu->actions())
    EXPECT_LE(QFontMetrics(form.MainMenu->font()).horizontalAdvance(QString(title->text()).remove('&')),
              form.MainMenu->actionGeometry(title).width());
}

TEST_F(RenderTest, AboutBox)
{
  TMainForm form;
  form.show();
  bool saved = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* about = qobject_cast<TAboutDlg*>(window); about && about->isVisible()) {
        Save(about, QStringLiteral("about-box"));
        saved = true;
        about->reject();
      }
  });
  form.HelpAboutItem->trigger();
  EXPECT_TRUE(saved);
}

TEST_F(RenderTest, UserManualWindow)
{
  SetUserManualFolders({QStringLiteral(FOTAVO_SOURCE_DIR "/help")});
  TMainForm form;
  form.show();
  form.UserManual->trigger();
  ASSERT_NE(form.HelpForm, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.HelpForm));
  Save(form.HelpForm, QStringLiteral("user-manual"));
}
