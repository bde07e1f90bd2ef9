// Renders the main window, each of its menus, the about box, the album
// dialogs and the manual's window to PNG files in the build folder's
// renders/, to look at; checks that the texts of every menu fit their
// items, and that every text shown has its glyphs in an installed font (a
// machine without a Chinese font shows boxes).
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "catalogue/Catalogue.h"
#include "dialogs/About.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/NewDlg.h"
#include "dialogs/SelAlbum.h"
#include "dialogs/SlideShowDlg.h"
#include "dialogs/addpicdlg.h"
#include "platform/Texts.h"
#include "shell/Help.h"
#include "shell/LoadImage.h"
#include "shell/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cstdlib>
#include <utility>
#include <vector>

namespace render_test {

namespace {

QString Describe(const QWidget& widget)
{
  return QString::fromLatin1(widget.metaObject()->className()) + QLatin1Char(' ') +
         (widget.objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget.objectName());
}

// Whether every character of the text has a glyph in the fonts the widget's
// font resolves to, the fallback fonts Qt merges in included: the same font
// engine draws the text, so a character none of them has is drawn as a box.
::testing::AssertionResult HasGlyphs(const QWidget& widget, const QString& text, const QFont& font)
{
  const QFontMetrics metrics(font);
  for (const char32_t ucs4 : text.toUcs4()) {
    // Line breaks, tabs and spaces are laid out, not drawn; a private-use
    // character is drawn, and checked.
    if (QChar::isSpace(ucs4) || QChar::category(ucs4) == QChar::Other_Control ||
        QChar::category(ucs4) == QChar::Other_Format)
      continue;
    if (!metrics.inFontUcs4(ucs4))
      return ::testing::AssertionFailure()
             << Describe(widget).toStdString() << ": no installed font has "
             << QStringLiteral("U+%1").arg(uint(ucs4), 4, 16, QLatin1Char('0')).toUpper().toStdString() << " \""
             << QString::fromUcs4(&ucs4, 1).toStdString() << "\" in \"" << text.toStdString() << "\" (font "
             << font.families().join(QLatin1Char(',')).toStdString() << ")";
  }
  return ::testing::AssertionSuccess();
}

QString Shown(const QString& text, Qt::TextFormat format)
{
  if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
  }
  return text;
}

// A caption's "&" marks its mnemonic; it has a glyph anyway.
QString Caption(QString text)
{
  return text.remove(QLatin1Char('&'));
}

void AddMenuTexts(const QList<QAction*>& actions, const QFont& font, std::vector<std::pair<QString, QFont>>& texts)
{
  for (const QAction* action : actions)
    if (!action->isSeparator() && action->isVisible())
      texts.emplace_back(Caption(action->text()), font);
}

// Every text the window and its visible widgets show, each with the font it
// is drawn in; menus (children of the window or of its menus) are listed
// whole, as they open on demand.
void ExpectEveryTextHasGlyphs(QWidget& window)
{
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  int checked = 0;
  for (const QWidget* widget : std::as_const(widgets)) {
    if (!widget->isVisible() && !qobject_cast<const QMenu*>(widget))
      continue;
    std::vector<std::pair<QString, QFont>> texts;
    if (widget->isWindow())
      texts.emplace_back(widget->windowTitle(), widget->font());
    if (const auto* label = qobject_cast<const QLabel*>(widget))
      texts.emplace_back(Shown(label->text(), label->textFormat()), label->font());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
      texts.emplace_back(Caption(button->text()), button->font());
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
      texts.emplace_back(edit->text(), edit->font());
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
      texts.emplace_back(Caption(group->title()), group->font());
    if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
      for (int row = 0; row < list->count(); ++row)
        texts.emplace_back(list->item(row)->text(), list->item(row)->font().resolve(list->font()));
    } else if (const auto* view = qobject_cast<const QListView*>(widget)) {
      for (int row = 0; row < view->model()->rowCount(); ++row)
        texts.emplace_back(view->model()->index(row, 0).data().toString(), view->font());
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
      for (int row = 0; row < combo->count(); ++row)
        texts.emplace_back(combo->itemText(row), combo->font());
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget))
      AddMenuTexts(bar->actions(), bar->font(), texts);
    if (const auto* menu = qobject_cast<const QMenu*>(widget))
      AddMenuTexts(menu->actions(), menu->font(), texts);
    if (const auto* status = qobject_cast<const QStatusBar*>(widget))
      texts.emplace_back(status->currentMessage(), status->font());
    for (const auto& [text, font] : texts) {
      EXPECT_TRUE(HasGlyphs(*widget, text, font));
      checked += !text.isEmpty();
    }
  }
  // A walk that found nothing to check would pass on any machine.
  EXPECT_GT(checked, 0) << Describe(window).toStdString();
}

void Save(QWidget* widget, const QString& name)
{
  QDir().mkpath(QStringLiteral(FOTAVO_RENDER_DIR));
  const QString file = QStringLiteral(FOTAVO_RENDER_DIR "/") + name + QStringLiteral(".png");
  EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
}

}  // namespace

class RenderTest : public ShellTest {};

// The check itself: it passes for the program's Chinese texts, and fails
// for a character no installed font has, and for Chinese in a font that may
// not fall back to another (as on a machine without a Chinese font).
TEST_F(RenderTest, GlyphCheckFailsWhereNoFontHasTheCharacter)
{
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
  QLabel label;
  label.setObjectName(QStringLiteral("Probe"));
  EXPECT_TRUE(HasGlyphs(label, QStringLiteral("已选择的图片：加入到相册 >>"), label.font()));
  // The last private-use character of the last plane: fonts that fill the
  // first private-use area (MathJax's does) leave it alone.
  const char32_t lastPrivateUse = 0x10FFFD;
  const ::testing::AssertionResult privateUse =
    HasGlyphs(label, QStringLiteral("相册") + QString::fromUcs4(&lastPrivateUse, 1), label.font());
  EXPECT_FALSE(privateUse);
  EXPECT_NE(std::string(privateUse.message()).find("QLabel Probe"), std::string::npos) << privateUse.message();
  EXPECT_NE(std::string(privateUse.message()).find("U+10FFFD"), std::string::npos) << privateUse.message();
  QFont latinOnly(QStringLiteral("DejaVu Sans"));
  latinOnly.setStyleStrategy(QFont::NoFontMerging);
  ASSERT_TRUE(HasGlyphs(label, QStringLiteral("Fotavo"), latinOnly));
  EXPECT_FALSE(HasGlyphs(label, QStringLiteral("相册"), latinOnly));
}

TEST_F(RenderTest, AlbumWithThumbnails)
{
  TMainForm form(*m_Catalogue);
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
  ASSERT_TRUE(WaitForFill(form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ListView->LoadingCount() == 0; }, 20000));
  form.ListView->SetCurrentRow(1);
  Save(&form, QStringLiteral("main-window-album"));
  ExpectEveryTextHasGlyphs(form);

  // The cells as rendered hold the thumbnails: every band of a readable
  // picture shows in its cell, none in the unreadable one's, which keeps
  // the placeholder. The selected cell is tinted by the style and left out.
  const QImage shown(QStringLiteral(FOTAVO_RENDER_DIR "/main-window-album.png"));
  ASSERT_FALSE(shown.isNull());
  const auto bandsIn = [&](int row) {
    const QRect item = form.ListView->ItemRect(row);
    const QRect cell(form.ListView->viewport()->mapTo(&form, item.topLeft()), item.size());
    int bands = 0;
    for (int band = 0; band < 8; ++band) {
      const QRgb colour = QColor::fromHsv(band * 40, 160, 230).rgb();
      bool found = false;
      for (int y = cell.top(); y <= cell.bottom() && !found; ++y)
        for (int x = cell.left(); x <= cell.right() && !found; ++x) {
          const QRgb pixel = shown.pixel(x, y);
          found = std::abs(qRed(pixel) - qRed(colour)) <= 4 && std::abs(qGreen(pixel) - qGreen(colour)) <= 4 &&
                  std::abs(qBlue(pixel) - qBlue(colour)) <= 4;
        }
      bands += found;
    }
    return bands;
  };
  for (const int row : {0, 2, 4})
    EXPECT_EQ(bandsIn(row), 8) << pictures[row].name;
  EXPECT_EQ(bandsIn(3), 0) << "the unreadable picture's cell";
  EXPECT_EQ(form.ListView->ImageIndex(3), form.ListView->BrokenCell());
}

TEST_F(RenderTest, MainWindowAndMenus)
{
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.StatusLine->showMessage(QStringLiteral("打开一个已存在的相册"));
  Save(&form, QStringLiteral("main-window"));
  ExpectEveryTextHasGlyphs(form);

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
  TMainForm form(*m_Catalogue);
  form.show();
  bool saved = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* about = qobject_cast<TAboutDlg*>(window); about && about->isVisible()) {
        Save(about, QStringLiteral("about-box"));
        ExpectEveryTextHasGlyphs(*about);
        saved = true;
        about->reject();
      }
  });
  form.HelpAboutItem->trigger();
  EXPECT_TRUE(saved);
}

// Every text of the settings dialog has its glyphs, and each control is
// wide enough for its text.
TEST_F(RenderTest, SlideShowSettings)
{
  TMainForm form(*m_Catalogue);
  form.show();
  EXPECT_TRUE(WhenShown<TSlideShowDlg>([&] { form.SlideShowSettingsItem->trigger(); },
                                       [&](TSlideShowDlg& dialog) {
                                         Save(&dialog, QStringLiteral("slideshow-settings"));
                                         ExpectEveryTextHasGlyphs(dialog);
                                         // The push buttons keep the program's size.
                                         QList<QAbstractButton*> choices;
                                         for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
                                           choices.push_back(box);
                                         for (QRadioButton* radio : dialog.findChildren<QRadioButton*>())
                                           choices.push_back(radio);
                                         for (const QAbstractButton* button : choices) {
                                           SCOPED_TRACE(button->text().toStdString());
                                           EXPECT_LE(button->sizeHint().width(), button->width());
                                         }
                                         for (const QLabel* label : dialog.findChildren<QLabel*>()) {
                                           SCOPED_TRACE(label->text().toStdString());
                                           EXPECT_LE(label->sizeHint().width(), label->width());
                                         }
                                       }));
}

TEST_F(RenderTest, UserManualWindow)
{
  SetUserManualFolders({QStringLiteral(FOTAVO_SOURCE_DIR "/help")});
  TMainForm form(*m_Catalogue);
  form.show();
  form.UserManual->trigger();
  ASSERT_NE(form.HelpForm, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.HelpForm));
  Save(form.HelpForm, QStringLiteral("user-manual"));
  ExpectEveryTextHasGlyphs(*form.HelpForm);
}

TEST_F(RenderTest, AlbumDialogs)
{
  TMainForm form(*m_Catalogue);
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
                                          dialog.DirectoryListBox->SetDirectory(folder);
                                          dialog.FileListBox->setCurrentRow(0);
                                          dialog.Select->click();
                                          dialog.Select->click();
                                          Save(&dialog, QStringLiteral("add-pictures"));
                                          ExpectEveryTextHasGlyphs(dialog);
                                          EXPECT_TRUE(
                                            WhenShown<TNewAlbumDlg>([&] { dialog.Create->click(); },
                                                                    [&](TNewAlbumDlg& namer) {
                                                                      TypeText(namer.Name, QStringLiteral("旅行"));
                                                                      namer.checkboxCopyFile->click();
                                                                      Save(&namer, QStringLiteral("new-album"));
                                                                      ExpectEveryTextHasGlyphs(namer);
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
                                             ExpectEveryTextHasGlyphs(chooser);
                                             chooser.BtnCancel->click();
                                           }));
  QDir::setCurrent(cwd);
}

}  // namespace render_test
