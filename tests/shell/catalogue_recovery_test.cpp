// The main window's way back to a sound catalogue: a damaged album.db met
// at start is kept aside and the newest sound backup offered, restored by
// the default button or declined; File › 恢复相册文件... lists the backups
// and restores the one chosen.
#include "ShellTest.h"
#include "common/catalogue_fixture.h"
#include "common/dialog_driver.h"

#include "catalogue/Backups.h"
#include "dialogs/RestoreDlg.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUndoStack>

namespace catalogue_recovery_test {

using namespace catalogue_fixture;

namespace {

// The two backups the fixture puts on the shelf, a day apart. The newer one is shown to the user
// as 2024-05-02 18:30:05.
const BackupTime OlderTime{2024, 5, 1, 9, 0, 0};
const BackupTime NewerTime{2024, 5, 2, 18, 30, 5};

// Gives each test a folder with three real pictures and two sound backups whose contents differ,
// then lets the test put its own album.db there, damaged or sound. Results are checked at two
// levels: the bytes of the files on disk, and the albums m_Catalogue reads from them.
class CatalogueRecoveryTest : public ShellTest {
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      QImage picture(8, 8, QImage::Format_RGB32);
      picture.fill(Qt::darkGreen);
      ASSERT_TRUE(picture.save(Path(QString::fromLatin1(name))));
    }
    // The contents differ so that a test can tell which backup came back: Trip has one picture in
    // the older and two in the newer, and Home exists in the newer alone.
    older = {{"Trip", {Picture("c.png")}}};
    newer = {{"Trip", {Picture("a.png"), Picture("b.png")}}, {"Home", {}}};
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("backups"))));
    // The catalogues are made in a folder of their own and just their bytes are kept, so album.db
    // in the test's folder is not touched.
    TempFolder scratch;
    olderBytes = MakeCatalogue(scratch.Path(), older);
    newerBytes = MakeCatalogue(scratch.Path(), newer);
    // Both files are written moments apart, so the dates the tests expect have to come from the
    // names made here.
    WriteFile(Shelf() + BackupFileName(OlderTime), olderBytes);
    WriteFile(Shelf() + BackupFileName(NewerTime), newerBytes);
  }

  std::string Picture(const char* name) const { return Path(QString::fromLatin1(name)).toStdString(); }
  std::string Shelf() const { return Path(QStringLiteral("backups/")).toStdString(); }
  std::string Db() const { return Path(QStringLiteral("album.db")).toStdString(); }
  // Searches by pattern because the ending of the name is not known beforehand. The result is full
  // paths, ready for ReadFile.
  std::vector<std::string> KeptAside() const
  {
    std::vector<std::string> names;
    for (const QString& name : QDir(m_Dir.path()).entryList({QStringLiteral("album.db.damaged-*")}, QDir::Files))
      names.push_back(Path(name).toStdString());
    return names;
  }
  Bytes Damaged()
  {
    Bytes bytes = LivedInCatalogue();
    // One value in Beta's block is overwritten and the other bytes stay as they were. The result
    // is returned so that a test can compare files with it byte for byte.
    PutLe32(bytes, BlockOf(bytes, "Beta") + 512, 100000);
    WriteFile(Db(), bytes);
    return bytes;
  }

  std::vector<Album> older, newer;
  Bytes olderBytes, newerBytes;
};

}  // namespace

TEST_F(CatalogueRecoveryTest, ADamagedCatalogueAtStartIsKeptAsideAndTheNewestSoundBackupPutBackByDefault)
{
  // The file has to be on disk before the window is made, because the damage is met at start.
  const Bytes damaged = Damaged();
  TMainForm form(*m_Catalogue);
  form.show();

  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  const std::vector<std::string> kept = KeptAside();
  ASSERT_EQ(kept.size(), 1u);
  // The two counts are those of the newer backup: two albums, Trip and Home, and two pictures,
  // a.png and b.png.
  EXPECT_EQ(shown[0].text, Str(StrCatalogueDamaged) + "\n\n" +
                             Str(StrDamagedKeptAs).arg(QString::fromStdString(kept[0])) + "\n\n" +
                             Str(StrOfferBackup).arg("2024-05-02 18:30:05").arg(2).arg(2));
  EXPECT_EQ(shown[0].icon, QMessageBox::Question);
  EXPECT_EQ(shown[0].buttonTexts.value(QMessageBox::Yes), QStringLiteral("恢复备份"));

  EXPECT_EQ(ReadFile(kept[0]), damaged);
  EXPECT_EQ(ReadFile(Db()), newerBytes);
  EXPECT_EQ(ContentsOf(*m_Catalogue), newer);
  EXPECT_EQ(form.StatusLine->currentMessage(), Str(StrRestored).arg("2024-05-02 18:30:05").arg(2).arg(2));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo"));
  // The catalogue put back takes changes.
  m_Catalogue->AddAlbum("After");
  // Read from the file and not from m_Catalogue, to show that the change reached the disk. The
  // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ContentsOfFile(ReadFile(Db())).back(), (Album{"After", {}}));
}

TEST_F(CatalogueRecoveryTest, DecliningLeavesTheDamagedFileAloneUntilABackupIsChosenFromTheMenu)
{
  const Bytes damaged = Damaged();
  // Set before the window is made, since the question comes up while it starts.
  m_Boxes->AnswerWith(QMessageBox::No);
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_EQ(TakeMessages().size(), 1);
  EXPECT_EQ(ReadFile(Db()), damaged);
  // The copy is made whatever the answer is; declining merely leaves album.db as it was.
  ASSERT_EQ(KeptAside().size(), 1u);
  EXPECT_EQ(form.ListView->Count(), 0);
  try {
    m_Catalogue->AddAlbum("x");
    // Reached if AddAlbum does not throw, which would mean that the damaged catalogue had accepted
    // a change.
    ADD_FAILURE() << "a change was made to a damaged catalogue";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), LoadStr(StrChangesRefusedDamaged));
  }
  EXPECT_EQ(ReadFile(Db()), damaged);

  // The menu offers both backups; the older one is chosen.
  ASSERT_TRUE(WhenShown<TRestoreDlg>([&] { form.FileRestoreItem->trigger(); },
                                     [&](TRestoreDlg& dialog) {
                                       ASSERT_EQ(dialog.BackupList->topLevelItemCount(), 2);
                                       EXPECT_EQ(dialog.BackupList->topLevelItem(0)->text(0),
                                                 QStringLiteral("2024-05-02 18:30:05"));
                                       // The newest backup is listed first, so item 1 is the older
                                       // one.
                                       dialog.BackupList->setCurrentItem(dialog.BackupList->topLevelItem(1));
                                       dialog.BtnRestore->click();
                                     }));
  EXPECT_TRUE(TakeMessages().isEmpty());
  EXPECT_EQ(ReadFile(Db()), olderBytes);
  EXPECT_EQ(ContentsOf(*m_Catalogue), older);
  ASSERT_EQ(KeptAside().size(), 1u) << "kept aside once";
  EXPECT_EQ(ReadFile(KeptAside()[0]), damaged);
  // Still the two from the set-up, whereas replacing a sound catalogue adds one, as the next test
  // shows.
  EXPECT_EQ(ListBackups(m_Dir.path().toStdString(), CheckDepth::Whole).size(), 2u)
    << "a damaged catalogue does not become a backup";
}

TEST_F(CatalogueRecoveryTest, RestoringFromTheMenuKeepsTheCatalogueReplacedAndShowsTheOnePutBack)
{
  const Bytes before = MakeCatalogue(m_Dir.path().toStdString(), {{"Trip", {Picture("a.png")}}, {"Only here", {}}});
  // Taken after the new album.db is in place and before the window is built on m_Catalogue.
  FreshCatalogue();
  TMainForm form(*m_Catalogue);
  form.show();
  m_Catalogue->SelectAlbum("Trip");
  form.FillPictureList();
  ASSERT_TRUE(WaitForFill(form));
  ASSERT_EQ(form.ListView->Count(), 1);
  // A command that does nothing is enough, as all that matters is that the stack is not empty
  // before the restore.
  form.UndoStack->push(new QUndoCommand(QStringLiteral("a change of this run")));

  // The album on show is in the backup: it is listed again as the backup holds it.
  ASSERT_TRUE(WhenShown<TRestoreDlg>([&] { form.FileRestoreItem->trigger(); },
                                     [&](TRestoreDlg& dialog) { dialog.BtnRestore->click(); }));
  // No backup was picked in the dialog, so the restore button took the newest by default.
  EXPECT_EQ(ReadFile(Db()), newerBytes);
  ASSERT_TRUE(WaitForFill(form));
  EXPECT_EQ(form.ListView->Count(), 2);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo - Trip"));
  EXPECT_EQ(form.UndoStack->count(), 0) << "its changes were made to the catalogue replaced";
  const std::vector<BackupInfo> backups = ListBackups(m_Dir.path().toStdString(), CheckDepth::Whole);
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(ReadFile(backups[0].path), before) << "the catalogue replaced is the newest backup";

  // An album on show that the backup lacks leaves the list empty.
  m_Catalogue->SelectAlbum("Home");
  // Home is in the catalogue just restored but not in the older backup, which holds Trip alone.
  form.FillPictureList();
  ASSERT_TRUE(WaitForFill(form));
  ASSERT_TRUE(WhenShown<TRestoreDlg>([&] { form.FileRestoreItem->trigger(); },
                                     [&](TRestoreDlg& dialog) {
                                       // The oldest backup is last. Its index is worked out from
                                       // the count because the list has grown since the set-up.
                                       const int last = dialog.BackupList->topLevelItemCount() - 1;
                                       dialog.BackupList->setCurrentItem(dialog.BackupList->topLevelItem(last));
                                       dialog.BtnRestore->click();
                                     }));
  EXPECT_EQ(ContentsOf(*m_Catalogue), older);
  EXPECT_EQ(form.ListView->Count(), 0);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo"));
  EXPECT_FALSE(form.AlbumOpen);
  EXPECT_TRUE(TakeMessages().isEmpty());
}

}  // namespace catalogue_recovery_test
