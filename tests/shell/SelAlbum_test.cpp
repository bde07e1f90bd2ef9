// The album chooser and the main window's File > Open and File > Delete.
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "catalogue/Catalogue.h"
#include "dialogs/SelAlbum.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace SelAlbum_test {

// Drives the album chooser alone in its two modes, and through the main window's open and delete
// commands. MakeAlbums writes real picture files and catalogue entries, the chooser lists the
// albums, and mouse events on a row or button choose one. The tests then compare the chooser's
// result with the main window's title and list, or with the albums left. The catalogue has to be
// open before MakeAlbums runs: one test opens it itself, the others that add albums build the main
// window first.
class SelAlbumTest : public ShellTest {
protected:
  // Albums of one picture each, named after (the start of) the album.
  void MakeAlbums(std::initializer_list<const char*> names)
  {
    for (const char* name : names) {
      Catalogue().AddAlbum(name);
      // The cut keeps the file name legal for long album names: 255 letters n give 40 of them plus
      // .png, 44 characters, where the uncut name would need 259. Albums alike in their first 40
      // characters would share one file.
      const QString file = Path(QString::fromUtf8(name).left(40) + QStringLiteral(".png"));
      QImage picture(30, 20, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      ASSERT_TRUE(picture.save(file));
      // No SelectAlbum stands between the two calls, so the picture lands in the album just added:
      // adding an album also makes it the current one. After the loop the last name given is
      // current.
      Catalogue().AppendPicture(ToCatalogue(file).c_str());
    }
  }
  static QStringList Listed(const TSelectAlbumFrm& chooser)
  {
    QStringList names;
    // Rows are read from top to bottom, so the result also carries the order on screen, which the
    // sorting check relies on.
    for (int row = 0; row < chooser.ListBox->count(); ++row)
      names << chooser.ListBox->item(row)->text();
    return names;
  }
  static void Pick(TSelectAlbumFrm& chooser, const QString& name)
  {
    const auto found = chooser.ListBox->findItems(name, Qt::MatchExactly);
    // This keeps first() off an empty list. A failed assertion leaves only this helper, and the
    // calling test runs on.
    ASSERT_EQ(found.size(), 1);
    const QRect place = chooser.ListBox->visualItemRect(found.first());
    // The item's rectangle is in the viewport's coordinates, so the click goes to the viewport and
    // not to the list widget around it.
    QTest::mouseClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, place.center());
  }
  static void DoubleClick(TSelectAlbumFrm& chooser, const QString& name)
  {
    const auto found = chooser.ListBox->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QPoint at = chooser.ListBox->visualItemRect(found.first()).center();
    // As with a real mouse, a single click on the same spot comes before the double click, so the
    // row has already been clicked when the double click arrives.
    QTest::mouseClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, at);
  }
};

TEST_F(SelAlbumTest, OpenAndDeleteModesDifferInCaptionAndWarning)
{
  Catalogue().OpenCatalogue();
  MakeAlbums({"b", "Ca", "a", "假期"});
  for (bool forDelete : {false, true}) {
    SCOPED_TRACE(forDelete ? "delete" : "open");
    TSelectAlbumFrm chooser(nullptr, *m_Catalogue, forDelete);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    EXPECT_EQ(chooser.windowTitle(), Str(forDelete ? StrChooseAlbumToDelete : StrChooseAlbumToOpen));
    // A child counts as visible only while its window is shown, so this check needs the wait
    // above. The text below is the same in both modes; only the visibility tells them apart.
    EXPECT_EQ(chooser.labelWarring->isVisible(), forDelete);
    EXPECT_EQ(chooser.labelWarring->text(), QStringLiteral("警告：相册被删除后将不能恢复"));
    EXPECT_EQ(chooser.size(), QSize(321, 289));
    EXPECT_EQ(chooser.pos(), QPoint(453, 260));
    // The two hints are masked together, so either one alone would fail the check.
    EXPECT_FALSE(chooser.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    const struct {
      const char* name;
      QRect place;
    } places[] = {{"ListBox", {16, 16, 169, 256}}, {"BtnOK", {224, 32, 75, 25}}, {"BtnCancel", {224, 80, 75, 25}}};
    for (const auto& p : places) {
      // The lookup goes by object name, so renaming one of these controls gives null here and
      // stops the test before the geometry is read.
      auto* control = chooser.findChild<QWidget*>(QLatin1String(p.name));
      ASSERT_NE(control, nullptr) << p.name;
      EXPECT_EQ(control->geometry(), p.place) << p.name;
    }
    // The warning keeps its place and grows only as tall as two lines need.
    const QRect warning = chooser.labelWarring->geometry();
    EXPECT_EQ(warning.topLeft(), QPoint(200, 152));
    EXPECT_EQ(warning.width(), 105);
    EXPECT_GE(warning.height(), 25);
    // Line height depends on the font in use, so both height checks are lower bounds. At 18 pixels
    // a line the label needs 36; at 12 it would need 24, and the floor of 25 decides.
    EXPECT_GE(warning.height(), 2 * chooser.labelWarring->fontMetrics().lineSpacing());
    EXPECT_EQ(chooser.BtnOK->text(), QStringLiteral("确定"));
    EXPECT_EQ(chooser.BtnCancel->text(), QStringLiteral("取消"));
    // Sorted, letter case aside, not in slot order.
    const QStringList listed = Listed(chooser);
    ASSERT_EQ(listed.size(), 4);
    // Added as b, Ca, a; an order that minds letter case would give Ca, a, b. With four rows in
    // all, these three also fix the Chinese name in last place.
    EXPECT_EQ(listed.mid(0, 3), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Ca")}));
    EXPECT_FALSE(chooser.BtnOK->isEnabled());
    Pick(chooser, QStringLiteral("b"));
    EXPECT_TRUE(chooser.BtnOK->isEnabled());
    // Neither Enter nor Esc closes it.
    QTest::keyClick(chooser.ListBox, Qt::Key_Return);
    QTest::keyClick(chooser.ListBox, Qt::Key_Escape);
    EXPECT_TRUE(chooser.isVisible());
    // Row b is already picked at this point, yet the name stays empty: it is handed out only once
    // the choice is confirmed.
    EXPECT_TRUE(chooser.SelectedAlbum.empty());
    QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.SelectedAlbum, "b");
  }
}

TEST_F(SelAlbumTest, EmptyCatalogueLeavesOnlyCancel)
{
  TMainForm form(*m_Catalogue);
  form.show();
  const bool shown = WhenShown<TSelectAlbumFrm>([&] { form.FileOpenItem->trigger(); },
                                                [&](TSelectAlbumFrm& chooser) {
                                                  EXPECT_EQ(chooser.ListBox->count(), 0);
                                                  EXPECT_FALSE(chooser.BtnOK->isEnabled());
                                                  QTest::mouseClick(chooser.BtnCancel, Qt::LeftButton);
                                                  EXPECT_FALSE(chooser.isVisible());
                                                  EXPECT_EQ(chooser.result(), QDialog::Rejected);
                                                });
  EXPECT_TRUE(shown);
  EXPECT_EQ(form.windowTitle(), Str(StrProductName));
  EXPECT_FALSE(form.AlbumOpen);
}

TEST_F(SelAlbumTest, OpenShowsTheChosenAlbumByOkOrDoubleClick)
{
  const std::string longName(255, 'n');
  for (bool doubleClick : {false, true})
    for (const char* album : {"second", longName.c_str()}) {
      SCOPED_TRACE(doubleClick ? "double-click" : "click and OK");
      // Each window opens the catalogue as a new run of the program does.
      FreshCatalogue();
      // The old file goes after FreshCatalogue and before the new main window opens the catalogue.
      // Otherwise the albums of the turn before would still be there when the same names are added
      // again.
      QFile::remove(Path(QStringLiteral("album.db")));
      TMainForm form(*m_Catalogue);
      form.show();
      MakeAlbums({"first", "second", longName.c_str()});
      std::string chosen;
      ASSERT_TRUE(WhenShown<TSelectAlbumFrm>([&] { form.FileOpenItem->trigger(); },
                                             [&](TSelectAlbumFrm& chooser) {
                                               EXPECT_FALSE(chooser.labelWarring->isVisible());
                                               if (doubleClick) {
                                                 DoubleClick(chooser, QString::fromUtf8(album));
                                               } else {
                                                 Pick(chooser, QString::fromUtf8(album));
                                                 QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
                                               }
                                               EXPECT_FALSE(chooser.isVisible());
                                               // The chooser is in reach only inside this callback,
                                               // so its answer is copied out for the checks that
                                               // follow.
                                               chosen = chooser.SelectedAlbum;
                                             }));
      EXPECT_EQ(chosen, album);
      EXPECT_TRUE(form.AlbumOpen);
      EXPECT_EQ(form.windowTitle(), Str(StrProductName) + QStringLiteral(" - ") + QString::fromUtf8(album));
      ASSERT_EQ(form.ListView->Count(), 1);
      // The list shows the bare file name MakeAlbums gave the picture: second.png, or 40 letters n
      // and .png for the long album, while the title above carries all 255.
      EXPECT_EQ(form.ListView->Text(0), QString::fromUtf8(album).left(40) + QStringLiteral(".png"));
      EXPECT_TRUE(form.AddPicture->isEnabled());
    }
}

TEST_F(SelAlbumTest, DeleteAsksAndClearsTheListOnlyForTheAlbumOnShow)
{
  const struct {
    const char* what;
    const char* deleted;
    QMessageBox::StandardButton answer;
    // True only where the deleted album is also the one on show and the answer is Yes; the other
    // two cases each miss one of these conditions.
    bool listCleared;
  } cases[] = {
    {"No keeps everything", "shown", QMessageBox::No, false},
    {"another album", "other", QMessageBox::Yes, false},
    {"the album on show", "shown", QMessageBox::Yes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCatalogue();
    QFile::remove(Path(QStringLiteral("album.db")));
    TMainForm form(*m_Catalogue);
    form.show();
    MakeAlbums({"shown", "other", "third"});
    // MakeAlbums leaves "third" current, so the album to show has to be selected before the list
    // is filled.
    Catalogue().SelectAlbum("shown");
    form.FillPictureList();
    const QString title = form.windowTitle();
    // The box comes up while the command is still running, so its answer has to be set before the
    // trigger.
    m_Boxes->AnswerWith(c.answer);
    ASSERT_TRUE(WhenShown<TSelectAlbumFrm>([&] { form.FileDelete->trigger(); },
                                           [&](TSelectAlbumFrm& chooser) {
                                             EXPECT_TRUE(chooser.labelWarring->isVisible());
                                             DoubleClick(chooser, QString::fromUtf8(c.deleted));
                                           }));
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, Str(StrAppTitle));
    // The question names the album chosen in the chooser, which in the second case is not the one
    // on show.
    EXPECT_EQ(shown[0].text,
              Str(StrConfirmDropAlbum) + QString::fromUtf8(c.deleted) + QStringLiteral(" ?\n\n") + Str(StrDropWarning));
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);

    QStringList left;
    Catalogue().ListAlbums([&](const char* name) { left << QString::fromUtf8(name); });
    EXPECT_EQ(left.contains(QString::fromUtf8(c.deleted)), c.answer == QMessageBox::No);
    // The catalogue is read back itself, not judged by the window: three albums were made, so No
    // leaves 3 and Yes leaves 2.
    EXPECT_EQ(left.size(), c.answer == QMessageBox::No ? 3 : 2);
    if (c.listCleared) {
      EXPECT_EQ(form.ListView->Count(), 0);
      EXPECT_EQ(form.windowTitle(), Str(StrProductName));
    } else {
      EXPECT_EQ(form.ListView->Count(), 1);
      EXPECT_EQ(form.windowTitle(), title);
    }
    // The commands stay as they were.
    EXPECT_TRUE(form.AddPicture->isEnabled());
    EXPECT_TRUE(form.SlideShow->isEnabled());
    m_Boxes->AnswerWith(QMessageBox::Yes);
  }
}

}  // namespace SelAlbum_test
