// The main window's commands that open a dialog, seen from the window: File ›
// Open and File › Delete through the album chooser, Help › About; and where
// the window itself first shows.
#include "ShellTest.h"
#include "common/centring.h"
#include "common/selalbum_fixture.h"

#include "dialogs/About.h"
#include "shell/Main.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace window_commands_test {

class AlbumCommandsTest : public SelAlbumFixture {};

// With no albums made, the chooser has nothing to offer and Cancel is the way out. The window must
// come through unchanged, with its plain title and no album open.
TEST_F(AlbumCommandsTest, EmptyCatalogueLeavesOnlyCancel)
{
  TMainForm form(*m_Catalogue);
  form.show();
  // Triggering the command runs the dialog, so the second callback has to close it for the test to
  // go on. The returned flag, checked afterwards, shows that the expectations inside really ran.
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

// Four passes: each way of choosing, once with a short name and once with one of 255 characters.
// The chosen name must reach the chooser's result, the window title and the list unharmed.
TEST_F(AlbumCommandsTest, OpenShowsTheChosenAlbumByOkOrDoubleClick)
{
  // Declared outside the loops because the loop list and MakeAlbums take bare pointers into it; it
  // has to outlive them and stay unchanged.
  const std::string longName(255, 'n');
  for (bool doubleClick : {false, true})
    for (const char* album : {"second", longName.c_str()}) {
      SCOPED_TRACE(doubleClick ? "double-click" : "click and OK");
      // Each window opens the catalogue as a new run of the program does.
      FreshCatalogue();
      QFile::remove(Path(QStringLiteral("album.db")));
      TMainForm form(*m_Catalogue);
      form.show();
      // The albums are made only after the window is built, since building it is what opens the
      // catalogue.
      MakeAlbums({"first", "second", longName.c_str()});
      std::string chosen;
      ASSERT_TRUE(WhenShown<TSelectAlbumFrm>([&] { form.FileOpenItem->trigger(); },
                                             [&](TSelectAlbumFrm& chooser) {
                                               // Opening and deleting share this chooser. The
                                               // warning label belongs to deleting alone, and the
                                               // delete test below expects it visible.
                                               EXPECT_FALSE(chooser.labelWarring->isVisible());
                                               if (doubleClick) {
                                                 DoubleClick(chooser, QString::fromUtf8(album));
                                               } else {
                                                 // Picking only selects, so OK has to follow; a
                                                 // double click selects and accepts in one go.
                                                 Pick(chooser, QString::fromUtf8(album));
                                                 QTest::mouseClick(chooser.BtnOK, Qt::LeftButton);
                                               }
                                               EXPECT_FALSE(chooser.isVisible());
                                               // Copied out here because the chooser is only handed
                                               // to this callback, while the comparison comes after
                                               // the command has returned.
                                               chosen = chooser.SelectedAlbum;
                                             }));
      EXPECT_EQ(chosen, album);
      EXPECT_TRUE(form.AlbumOpen);
      EXPECT_EQ(form.windowTitle(), Str(StrProductName) + QStringLiteral(" - ") + QString::fromUtf8(album));
      ASSERT_TRUE(WaitForFill(form));
      // An ASSERT, because the next line reads row 0. Each album is expected to hold one picture
      // named after the album's first 40 characters: "second" gives "second.png", the long name 40
      // letters and ".png". The title above carries the name in full.
      ASSERT_EQ(form.ListView->Count(), 1);
      EXPECT_EQ(form.ListView->Text(0), QString::fromUtf8(album).left(40) + QStringLiteral(".png"));
      EXPECT_TRUE(form.AddPicture->isEnabled());
    }
}

TEST_F(AlbumCommandsTest, DeleteAsksAndClearsTheListOnlyForTheAlbumOnShow)
{
  // Deleting and clearing are separate outcomes: the second case removes an album yet leaves the
  // list alone, because the album removed is not the one on show.
  const struct {
    const char* what;
    const char* deleted;
    QMessageBox::StandardButton answer;
    bool listCleared;
  } cases[] = {
    {"No keeps everything", "shown", QMessageBox::No, false},
    {"another album", "other", QMessageBox::Yes, false},
    {"the album on show", "shown", QMessageBox::Yes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCatalogue();
    // The counts checked below, 3 or 2 albums, hold only if no album survives from the pass
    // before.
    QFile::remove(Path(QStringLiteral("album.db")));
    TMainForm form(*m_Catalogue);
    form.show();
    MakeAlbums({"shown", "other", "third"});
    Catalogue().SelectAlbum("shown");
    form.FillPictureList();
    ASSERT_TRUE(WaitForFill(form));
    // Remembered before the command, so the cases that keep the list can demand exactly the same
    // title afterwards.
    const QString title = form.windowTitle();
    // The answer is set ahead of the trigger because the question comes up, and is answered, while
    // the command is still running.
    m_Boxes->AnswerWith(c.answer);
    ASSERT_TRUE(WhenShown<TSelectAlbumFrm>([&] { form.FileDelete->trigger(); },
                                           [&](TSelectAlbumFrm& chooser) {
                                             EXPECT_TRUE(chooser.labelWarring->isVisible());
                                             DoubleClick(chooser, QString::fromUtf8(c.deleted));
                                           }));
    const QVector<ShownMessage> shown = TakeMessages();
    // One question, no more and no fewer; stopping here on a mismatch also protects the reads of
    // the first message below.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, Str(StrAppTitle));
    EXPECT_EQ(shown[0].text,
              Str(StrConfirmDropAlbum) + QString::fromUtf8(c.deleted) + QStringLiteral(" ?\n\n") + Str(StrDropWarning));
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);

    QStringList left;
    // Asks the catalogue itself, so a deletion that changed only the window would not pass. After
    // No all 3 albums are left, after Yes 2, without the one deleted.
    Catalogue().ListAlbums([&](const char* name) { left << QString::fromUtf8(name); });
    EXPECT_EQ(left.contains(QString::fromUtf8(c.deleted)), c.answer == QMessageBox::No);
    EXPECT_EQ(left.size(), c.answer == QMessageBox::No ? 3 : 2);
    if (c.listCleared) {
      EXPECT_EQ(form.ListView->Count(), 0);
      EXPECT_EQ(form.windowTitle(), Str(StrProductName));
    } else {
      EXPECT_EQ(form.ListView->Count(), 1);
      EXPECT_EQ(form.windowTitle(), title);
    }
    // With the album on show gone there is nothing to add to or to play
    // (Play would show a black screen); otherwise the commands stay.
    EXPECT_EQ(form.AlbumOpen, !c.listCleared);
    // Adding and playing can be reached from the menu and from the toolbar, so both sets of
    // controls are checked against the same condition.
    for (QAction* item : {form.AddPicture, form.SlideShow})
      EXPECT_EQ(item->isEnabled(), !c.listCleared) << item->text().toStdString();
    for (QToolButton* button : {form.tbAddPicture, form.tbPlay})
      EXPECT_EQ(button->isEnabled(), !c.listCleared) << button->toolTip().toStdString();
    // Ends the No of the first case here, so a box that came up while this window is destroyed, or
    // before the next pass sets its own answer, would get Yes.
    m_Boxes->AnswerWith(QMessageBox::Yes);
  }
}

class WindowCommandsTest : public ShellTest {};

TEST_F(WindowCommandsTest, HelpAboutShowsTheAboutBoxModalOverTheWindow)
{
  TMainForm form(*m_Catalogue);
  form.show();
  // Set only at the end of the callback, so it proves both that the box appeared and that its
  // button closed it; the main window must outlast it.
  bool closed = false;
  EXPECT_TRUE(WhenShown<TAboutDlg>([&] { form.HelpAboutItem->trigger(); },
                                   [&](TAboutDlg& about) {
                                     EXPECT_EQ(about.parentWidget(), &form);
                                     QTest::mouseClick(about.btnClose, Qt::LeftButton);
                                     closed = !about.isVisible();
                                   }));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(WindowCommandsTest, TheWindowIsCentredOnItsFirstShowAndThenStaysWhereMoved)
{
  TMainForm form(*m_Catalogue);
  // The window is handed over without having been shown, because its first show is the very thing
  // to be measured.
  ExpectCentredOnFirstShowOnly(form);
}

}  // namespace window_commands_test
