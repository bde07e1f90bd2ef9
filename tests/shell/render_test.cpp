// Renders the main window, each of its menus, the about box, the album
// dialogs and the manual's window to PNG files in the build folder's renders/, to look at; and checks
// that the texts of every menu fit their items.
#include "DialogDriver.h"
#include "ShellTest.h"

#include "catalogue/Catalogue.h"
#include "dialogs/About.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/NewDlg.h"
#include "dialogs/SelAlbum.h"
#include "dialogs/addpicdlg.h"
#include "platform/Texts.h"
#include "shell/Help.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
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

TEST_F(RenderTest, AlbumWithThumbnails)
{
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("pictures"))));
  Catalogue().AddAlbum("假期");
  // Landscape, portrait, small, and one that cannot be read.
  const struct {
    const char* name;
    QSize size;
  } pictures[] = {{"海边.png", {640, 480}},
                  {"tower.png", {300, 600}},
                  {"icon.png", {40, 30}},
                  {"broken.png", {0, 0}},
                  {"a-rather-long-name-from-a-camera.png", {200, 150}}};
  for (const auto& picture : pictures) {
    const QString file = Path(QStringLiteral("pictures/") + QString::fromUtf8(picture.name));
    if (picture.size.isEmpty()) {
      QFile broken(file);
      ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
      broken.write("not a picture");
    } else {
      QImage image(picture.size, QImage::Format_RGB32);
      QPainter painter(&image);
      for (int band = 0; band < 8; ++band)
        painter.fillRect(0, band * picture.size.height() / 8, picture.size.width(), picture.size.height() / 8 + 1,
                         QColor::fromHsv(band * 40, 160, 230));
      painter.end();
      ASSERT_TRUE(image.save(file));
    }
    Catalogue().AppendPicture(ToCatalogue(file).c_str());
  }
  Catalogue().SelectAlbum("假期");
  form.FillPictureList();
  ASSERT_TRUE(QTest::qWaitFor([] { return LoadingCount == 0; }, 20000));
  form.ListView->setCurrentRow(1);
  Save(&form, QStringLiteral("main-window-album"));
}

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

TEST_F(RenderTest, AlbumDialogs)
{
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const char* album : {"假期", "家人", "Birthday 2004"})
    Catalogue().AddAlbum(album);
  const QString folder = Path(QStringLiteral("相片"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/旅行")));
  for (int i = 0; i < 4; ++i) {
    QImage image(640 - 200 * (i % 2), 480, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int band = 0; band < 8; ++band)
      painter.fillRect(0, band * 60, image.width(), 60, QColor::fromHsv((band + i) * 40 % 360, 160, 230));
    painter.end();
    ASSERT_TRUE(image.save(folder + QStringLiteral("/IMG_000%1.JPG").arg(i + 1)));
  }
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(folder);

  EXPECT_TRUE(WhenShown<TAddPictureDlg>([&] { form.FileNewItem->trigger(); },
                                        [&](TAddPictureDlg& dialog) {
                                          dialog.FileListBox->setCurrentRow(0);
                                          dialog.Select->click();
                                          dialog.Select->click();
                                          Save(&dialog, QStringLiteral("add-pictures"));
                                          EXPECT_TRUE(
                                            WhenShown<TNewAlbumDlg>([&] { dialog.Create->click(); },
                                                                    [&](TNewAlbumDlg& namer) {
                                                                      TypeText(namer.Name, QStringLiteral("旅行"));
                                                                      namer.checkboxCopyFile->click();
                                                                      Save(&namer, QStringLiteral("new-album"));
                                                                      namer.BtnCancel->click();
                                                                    }));
                                          dialog.SelectedList->clear();
                                        }));
  for (bool forDelete : {false, true})
    EXPECT_TRUE(WhenShown<TSelectAlbumFrm>([&] { (forDelete ? form.FileDelete : form.FileOpenItem)->trigger(); },
                                           [&](TSelectAlbumFrm& chooser) {
                                             chooser.ListBox->setCurrentRow(1);
                                             Save(&chooser, QString::fromLatin1(forDelete ? "choose-album-delete"
                                                                                          : "choose-album-open"));
                                             chooser.BtnCancel->click();
                                           }));
  QDir::setCurrent(cwd);
}
