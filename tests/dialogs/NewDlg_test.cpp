// The new-album dialog: its layout, the name rules, the copy folder and how
// it closes, driven through its real boxes and buttons.
#include "common/dialog_driver.h"
#include "common/window_test.h"

#include "catalogue/Catalogue.h"
#include "dialogs/NewDlg.h"
#include "platform/Texts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace NewDlg_test {

// Drives the dialog over the scratch catalogue, which SetUp opens so that albums can be added. A
// test that provokes a refusal takes its message with ExpectMessage before the next case, since a
// message left over would spoil that case's count and fail the test at TearDown.
class NewDlgTest : public WindowTest {
protected:
  void SetUp() override
  {
    WindowTest::SetUp();
    Catalogue().OpenCatalogue();
  }
  // A dialog shown as its caller shows it, over a catalogue of these albums.
  std::unique_ptr<TNewAlbumDlg> Open(std::initializer_list<const char*> albums = {})
  {
    // Added before the dialog is built, so that it finds them when it fills its list. Tests that
    // open one dialog per case add their albums once themselves and call this with none.
    for (const char* album : albums)
      Catalogue().AddAlbum(album);
    auto dialog = std::make_unique<TNewAlbumDlg>(nullptr, *m_Catalogue);
    dialog->setModal(true);
    dialog->show();
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  void TypeName(TNewAlbumDlg& dialog, const QString& name)
  {
    // Lets a second call replace the first name instead of adding to it.
    dialog.Name->clear();
    TypeText(dialog.Name, name);
  }
  void TickAndType(TNewAlbumDlg& dialog, const QString& folder)
  {
    // A click on a box already ticked would untick it.
    if (!dialog.checkboxCopyFile->isChecked())
      QTest::mouseClick(dialog.checkboxCopyFile, Qt::LeftButton);
    // Set directly, so that text no keyboard gives, such as a NUL, can be tried too. Callers type
    // the name first, because the folder follows the name until the user picks one.
    dialog.Location->setText(folder);
  }
  // The one message shown since the last call, as "title|text|icon".
  void ExpectMessage(int id)
  {
    const QVector<ShownMessage> shown = TakeMessages();
    // Guards the indexing below. It leaves only this helper when it fails; the calling test runs
    // on.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, Str(StrAppTitle));
    EXPECT_EQ(shown[0].text, Str(id));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
  }
};

TEST_F(NewDlgTest, LaysOutEveryControlAndListsAlbumsInSlotOrder)
{
  // Not in alphabetical order, with or without regard to case, so a list that sorted itself would
  // fail the comparison with `listed` below.
  auto dialog = Open({"b 相册", "A", "c"});
  EXPECT_FALSE(dialog->CopyIntoAlbumFolder);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("创建新相册"));
  EXPECT_EQ(dialog->size(), QSize(425, 312));
  EXPECT_EQ(dialog->pos(), QPoint(336, 232));
  EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // A null text skips the text check: the list has none, and the folder field depends on the
  // user's home, so it is compared with DefaultFolder further down.
  const struct {
    const char* name;
    QRect place;
    const char* text;
  } controls[] = {
    {"Label1", {8, 8, 84, 12}, "已存在的相册："}, {"ListBox", {8, 24, 161, 265}, nullptr},
    {"Label2", {184, 32, 36, 12}, "相册名"},      {"Name", {184, 48, 201, 20}, ""},
    {"Label3", {184, 96, 48, 12}, "保存路径"},    {"Location", {184, 112, 201, 20}, nullptr},
    {"Browse", {392, 112, 25, 20}, ">>"},         {"checkboxCopyFile", {184, 216, 97, 17}, "保存备份"},
    {"BtnCancel", {232, 264, 75, 25}, "放弃"},    {"BtnOK", {328, 264, 75, 25}, "确定"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    // Looked up by object name, so renaming a control in the dialog breaks this test even where
    // the member keeps its name.
    auto* control = dialog->findChild<QWidget*>(QLatin1String(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), c.place);
    if (!c.text)
      continue;
    QString text;
    // The button cast is to the common base class, so it covers the push buttons and the check box
    // alike.
    if (auto* label = qobject_cast<QLabel*>(control))
      text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
      text = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
      text = edit->text();
    EXPECT_EQ(text, QString::fromUtf8(c.text));
  }
  EXPECT_EQ(dialog->Location->text(), QDir::toNativeSeparators(TNewAlbumDlg::DefaultFolder(QString())));
  EXPECT_FALSE(dialog->Location->isEnabled());
  EXPECT_FALSE(dialog->Browse->isEnabled());
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
  EXPECT_FALSE(dialog->checkboxCopyFile->isChecked());
  EXPECT_TRUE(dialog->BtnOK->isDefault());
  EXPECT_EQ(QApplication::focusWidget(), dialog->Name);

  QStringList listed;
  for (int row = 0; row < dialog->ListBox->count(); ++row)
    listed << dialog->ListBox->item(row)->text();
  // The extra parentheses keep the macro from taking the commas inside the braces as separators of
  // its arguments.
  EXPECT_EQ(listed, (QStringList{QStringLiteral("b 相册"), QStringLiteral("A"), QStringLiteral("c")}));

  // Tab runs Cancel, OK, the list, the name, the folder, Browse, the box.
  dialog->checkboxCopyFile->click();
  const QWidget* order[] = {dialog->BtnCancel, dialog->BtnOK,  dialog->ListBox,         dialog->Name,
                            dialog->Location,  dialog->Browse, dialog->checkboxCopyFile};
  // Tab passes over disabled controls. OK needs a name and the folder and Browse need the tick, so
  // both are given before the walk starts.
  TypeName(*dialog, QStringLiteral("x"));
  dialog->BtnCancel->setFocus();
  // Starts at 1 because Cancel, the first entry, was given the focus by hand. The step from the
  // last control back to the first is not checked.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
  }
}

TEST_F(NewDlgTest, OkNeedsAName)
{
  auto dialog = Open();
  // Return presses the default button, which is OK, but OK is disabled while the name is empty, so
  // the dialog stays open.
  QTest::keyClick(dialog->Name, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  // Two spaces are enough to enable OK. The two Backspaces then empty the field, which must
  // disable it again.
  TypeText(dialog->Name, QStringLiteral("  "));
  EXPECT_TRUE(dialog->BtnOK->isEnabled());
  QTest::keyClick(dialog->Name, Qt::Key_Backspace);
  QTest::keyClick(dialog->Name, Qt::Key_Backspace);
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
  TypeText(dialog->Name, QStringLiteral("新相册"));
  QTest::keyClick(dialog->Name, Qt::Key_Return);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->AlbumName, QStringLiteral("新相册"));
  // The copy box was never ticked, so no folder is handed on although the field shows a default
  // one.
  EXPECT_TRUE(dialog->AlbumFolder.isEmpty());
}

TEST_F(NewDlgTest, RefusesANameInUseOrTooLong)
{
  // The limit is 255 bytes of UTF-8, not characters: 85 characters of three bytes make 255 and
  // pass, 86 make 258 and are refused.
  const struct {
    QString name;
    int refusal;  // -1: accepted
  } cases[] = {
    {QStringLiteral("holiday"), StrNameInUse},
    {QStringLiteral("HOLIDAY"), StrNameInUse},
    {QStringLiteral("假期"), StrNameInUse},
    {QStringLiteral("假期 2"), -1},
    // The catalogue folds ASCII letters only: it would tell these apart.
    {QStringLiteral("CAFé"), StrNameInUse},
    {QStringLiteral("CAFÉ"), -1},
    {QString(255, QLatin1Char('a')), -1},
    {QString(256, QLatin1Char('a')), StrNameTooLong},
    // Three bytes a character.
    {QString(85, QChar(u'相')), -1},
    {QString(86, QChar(u'相')), StrNameTooLong},
  };
  // Added once, outside the loop, since Open runs again for every case.
  Catalogue().AddAlbum("Holiday");
  Catalogue().AddAlbum("假期");
  Catalogue().AddAlbum("café");
  for (const auto& c : cases) {
    // Cut to 20 characters so that the names of 256 letters do not flood a failure report.
    SCOPED_TRACE(c.name.left(20).toStdString());
    auto dialog = Open();
    TypeName(*dialog, c.name);
    QTest::mouseClick(dialog->BtnOK, Qt::LeftButton);
    if (c.refusal < 0) {
      EXPECT_TRUE(TakeMessages().isEmpty());
      EXPECT_EQ(dialog->result(), QDialog::Accepted);
      EXPECT_EQ(dialog->AlbumName, c.name);
    } else {
      ExpectMessage(c.refusal);
      EXPECT_TRUE(dialog->isVisible());
      // AlbumName is filled only on acceptance, while the field keeps the refused text for the
      // user to correct.
      EXPECT_TRUE(dialog->AlbumName.isEmpty());
      EXPECT_EQ(dialog->Name->text(), c.name);
    }
  }
}

TEST_F(NewDlgTest, CopyFolderIsCheckedOnlyWhenTicked)
{
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("exists"))));
  QFile file(Path(QStringLiteral("a-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The cases share one disk and run in order. OK makes the last level of a path only: exists/new
  // is made because exists is there, while gone/new is refused because gone is not.
  const struct {
    const char* what;
    QString folder;
    int refusal;  // -1: accepted
    bool madeAfter;
  } cases[] = {
    {"existing folder", Path(QStringLiteral("exists")), -1, true},
    {"existing folder, trailing slash", Path(QStringLiteral("exists/")), -1, true},
    {"missing folder, parent there", Path(QStringLiteral("exists/new")), -1, true},
    {"missing parent", Path(QStringLiteral("gone/new")), StrCannotCreatePath, false},
    {"a file", Path(QStringLiteral("a-file")), StrCannotCreatePath, false},
    {"empty", QString(), StrBadPath, false},
    {"a NUL", Path(QStringLiteral("bad")) + QChar(u'\0') + QStringLiteral("name"), StrBadPath, false},
    {"a name too long", Path(QString(300, QLatin1Char('n'))), StrBadPath, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = Open();
    TypeName(*dialog, QStringLiteral("album"));
    TickAndType(*dialog, c.folder);
    EXPECT_TRUE(dialog->CopyIntoAlbumFolder);
    EXPECT_TRUE(dialog->Location->isEnabled());
    EXPECT_TRUE(dialog->Browse->isEnabled());
    QTest::mouseClick(dialog->BtnOK, Qt::LeftButton);
    if (c.refusal < 0) {
      EXPECT_TRUE(TakeMessages().isEmpty());
      EXPECT_EQ(dialog->result(), QDialog::Accepted);
      // The folder is handed on in its clean form: "exists/" comes back as "exists".
      EXPECT_EQ(dialog->AlbumFolder, QDir::cleanPath(c.folder));
    } else {
      ExpectMessage(c.refusal);
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->Location->text(), c.folder);
    }
    // Checked after refusals too, to show that a refused path leaves no folder behind.
    EXPECT_EQ(QFileInfo(c.folder).isDir(), c.madeAfter);
  }
}

// A folder typed without its full path is made in the home folder, never in
// whatever folder the program happened to run in, and handed on whole.
TEST_F(NewDlgTest, ARelativeFolderIsTakenInTheHomeFolder)
{
  const QString home = Path(QStringLiteral("home"));
  const QString elsewhere = Path(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const HomeAndCurrentFolder moved(home, elsewhere);
  // Stops the test if the home folder has not moved, before the cases below make folders in the
  // user's real one.
  ASSERT_EQ(QDir::homePath(), home);
  // A leading ~ means the home folder only when it stands alone or before a slash, so ~trip5 is an
  // ordinary name. Paths are cleaned as text: gone/../trip3 becomes trip3 although gone does not
  // exist. A full path is not moved into the home folder.
  const struct {
    QString typed;
    QString folder;
  } cases[] = {
    {QStringLiteral("trip"), home + QStringLiteral("/trip")},
    {QStringLiteral("./trip2/"), home + QStringLiteral("/trip2")},
    {QStringLiteral("gone/../trip3"), home + QStringLiteral("/trip3")},
    {QStringLiteral("~/trip4/"), home + QStringLiteral("/trip4")},
    {QStringLiteral("~"), home},
    {QStringLiteral("~trip5"), home + QStringLiteral("/~trip5")},
    {elsewhere + QStringLiteral("//own/../"), elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    auto dialog = Open();
    TypeName(*dialog, QStringLiteral("album"));
    TickAndType(*dialog, c.typed);
    QTest::mouseClick(dialog->BtnOK, Qt::LeftButton);
    EXPECT_TRUE(TakeMessages().isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->AlbumFolder, c.folder);
    EXPECT_TRUE(QFileInfo(c.folder).isDir());
  }
  // Nothing may have been made in the current folder, neither by a relative name nor as the "own"
  // level that cleaning removed from the last case.
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(NewDlgTest, UntickingLeavesTheFolderAlone)
{
  auto dialog = Open();
  TypeName(*dialog, QStringLiteral("album"));
  // The parent "not" is missing too, so with the box ticked OK would refuse this path. Acceptance
  // therefore shows that the folder was not even checked.
  const QString folder = Path(QStringLiteral("not/made"));
  TickAndType(*dialog, folder);
  QTest::mouseClick(dialog->checkboxCopyFile, Qt::LeftButton);
  EXPECT_FALSE(dialog->CopyIntoAlbumFolder);
  EXPECT_FALSE(dialog->Location->isEnabled());
  EXPECT_FALSE(dialog->Browse->isEnabled());
  QTest::mouseClick(dialog->BtnOK, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(dialog->AlbumFolder.isEmpty());
  // Looks for the parent, which also catches a path made only in part.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("not"))));
}

TEST_F(NewDlgTest, EscAndCancelClose)
{
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    auto dialog = Open();
    // A name is typed so that the empty AlbumName below shows that closing this way discards it,
    // not that there was none.
    TypeName(*dialog, QStringLiteral("album"));
    if (escape)
      QTest::keyClick(dialog->Name, Qt::Key_Escape);
    else
      QTest::mouseClick(dialog->BtnCancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->AlbumName.isEmpty());
  }
}

TEST_F(NewDlgTest, BrowseOffersToMakeAFolderThatDoesNotExist)
{
  // No must come before Yes: both cases use the same folder, and once Yes has made it there is
  // nothing left to ask about.
  const struct {
    QMessageBox::StandardButton answer;
    bool made;
  } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made ? "Yes" : "No");
    auto dialog = Open();
    // Browse is disabled until the box is ticked.
    QTest::mouseClick(dialog->checkboxCopyFile, Qt::LeftButton);
    const QString before = dialog->Location->text();
    // Missing parents are made too, unlike OK's own check.
    const QString folder = Path(QStringLiteral("new/album"));
    // Chosen before the click, because the question opens while the chooser is still up and the
    // catcher's timer answers it at once.
    m_Boxes->AnswerWith(c.answer);
    // The first function opens the chooser and the second acts on it while it is shown.
    EXPECT_TRUE(WhenShown<QFileDialog>([&] { QTest::mouseClick(dialog->Browse, Qt::LeftButton); },
                                       [&](QFileDialog& chooser) {
                                         // This is the name Qt gives the field in its own file
                                         // dialog; a native chooser would have no such child.
                                         auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                         ASSERT_NE(name, nullptr);
                                         name->setText(folder);
                                         QTest::keyClick(name, Qt::Key_Return);
                                         // Refused: the chooser stays for another try.
                                         EXPECT_EQ(chooser.isVisible(), !c.made);
                                       }));
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("album")));
    EXPECT_EQ(QFileInfo(folder).isDir(), c.made);
    // After No the field must still hold the folder from before Browse was pressed.
    EXPECT_EQ(dialog->Location->text(), c.made ? QDir::toNativeSeparators(folder) : before);
  }
}

// Copies are never made into the folder the pictures are chosen from (the
// folder list's, which is the current one): the default folder is the
// album's own under Pictures, following the name until the user picks one.
TEST_F(NewDlgTest, TheCopyFolderFollowsTheNameUnderPicturesUntilChosen)
{
  // Makes the scratch folder the current one, a known place that the default folder must differ
  // from.
  QDir::setCurrent(Path(QString()));
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // With an empty location the expected paths below would start at the root of the file system.
  ASSERT_FALSE(pictures.isEmpty());
  auto dialog = Open();
  QTest::mouseClick(dialog->checkboxCopyFile, Qt::LeftButton);
  TypeName(*dialog, QStringLiteral("假期 2024"));
  EXPECT_EQ(dialog->Location->text(), QDir::toNativeSeparators(pictures + QStringLiteral("/假期 2024")));
  EXPECT_NE(QDir::cleanPath(dialog->Location->text()), QDir::currentPath());
  // A slash in the name would add a folder level, so it becomes an underscore: a/b gives the
  // single folder a_b.
  TypeName(*dialog, QStringLiteral("a/b"));
  EXPECT_EQ(dialog->Location->text(), QDir::toNativeSeparators(pictures + QStringLiteral("/a_b")));

  dialog->Location->clear();
  // Typed key by key as a user would, which counts as choosing the folder. The next name must then
  // leave it alone.
  TypeText(dialog->Location, Path(QStringLiteral("mine")));
  TypeName(*dialog, QStringLiteral("another"));
  EXPECT_EQ(dialog->Location->text(), Path(QStringLiteral("mine")));
  // Only "mine" has to be made, since its parent is the scratch folder; OK would refuse a path
  // with more levels missing.
  QTest::mouseClick(dialog->BtnOK, Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->AlbumFolder, Path(QStringLiteral("mine")));
}

// The rename dialog takes the new-album dialog's rules and messages; the
// album's own name in other letters is a rename, the same name is none.
TEST_F(NewDlgTest, RenameRefusesAsTheNewAlbumDialogDoes)
{
  const struct {
    const char* album;
    QString name;
    int refusal;  // -1: accepted; -2: OK stays disabled
  } cases[] = {
    {"Holiday", QStringLiteral("假期"), StrNameInUse},
    {"Holiday", QStringLiteral("CAFé"), StrNameInUse},
    {"Holiday", QStringLiteral("HOLIDAY"), -1},
    {"Holiday", QStringLiteral("Holiday"), -2},
    {"Holiday", QString(), -2},
    {"假期", QStringLiteral("假期 2"), -1},
    {"假期", QString(256, QLatin1Char('a')), StrNameTooLong},
    {"假期", QString(85, QChar(u'相')), -1},
  };
  Catalogue().AddAlbum("Holiday");
  Catalogue().AddAlbum("假期");
  Catalogue().AddAlbum("café");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.left(20).toStdString());
    // Built directly, since Open makes only the new-album dialog. It is made afresh for each case,
    // so no text or result carries over.
    TRenameAlbumDlg dialog(nullptr, *m_Catalogue, QString::fromUtf8(c.album));
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("重命名相册"));
    EXPECT_EQ(dialog.Name->text(), QString::fromUtf8(c.album));
    EXPECT_EQ(dialog.Name->selectedText(), QString::fromUtf8(c.album)) << "typing replaces the old name";
    // Cleared outright instead of relying on the selection: the case with an empty name types
    // nothing, and the old name would stay in the field.
    dialog.Name->clear();
    TypeText(dialog.Name, c.name);
    EXPECT_EQ(dialog.BtnOK->isEnabled(), c.refusal != -2);
    // In the -2 cases OK is disabled, so Return neither closes the dialog nor brings up a message.
    QTest::keyClick(dialog.Name, Qt::Key_Return);
    if (c.refusal == -1) {
      EXPECT_TRUE(TakeMessages().isEmpty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.AlbumName, c.name);
    } else if (c.refusal == -2) {
      EXPECT_TRUE(TakeMessages().isEmpty());
      EXPECT_TRUE(dialog.isVisible());
    } else {
      // Takes the message as well as checking it, so the next case starts with none recorded.
      ExpectMessage(c.refusal);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(dialog.AlbumName.isEmpty());
    }
  }
  // Esc closes it, as Cancel does.
  TRenameAlbumDlg dialog(nullptr, *m_Catalogue, QStringLiteral("Holiday"));
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::keyClick(dialog.Name, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace NewDlg_test
