// The backups' list and the question a start asks of a damaged catalogue.
#include "common/window_test.h"

#include "dialogs/RestoreDlg.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace RestoreDlg_test {

namespace {

// Drives TRestoreDlg and OfferRestore with backup records made up in memory, so no test needs a
// backup file on disk. The dialog tests share one constant list and refer to its entries by index.
// The dialog leaves out entries with a fault, so a row in the window and an index in the list can
// differ: row 2 is entry 3. The last test calls OfferRestore four times on one record, changing it
// between calls, and then reads the boxes that were shown in the order they came.
BackupInfo Backup(BackupTime time, int albums, int pictures, CatalogueFault fault = CatalogueFault::None)
{
  BackupInfo backup;
  backup.path = "/data/backups/" + BackupFileName(time);
  backup.time = time;
  backup.check.fault = fault;
  backup.check.albums = albums;
  backup.check.pictures = pictures;
  return backup;
}

// The entries stand newest first, and the tests count on that order and on entry 2 being the only
// one with a fault. Adding or moving an entry shifts the rows expected below.
const std::vector<BackupInfo> Backups = {
  Backup({2024, 5, 31, 14, 30, 12}, 3, 1200),
  Backup({2024, 5, 31, 9, 5, 0}, 3, 1180),
  Backup({2024, 5, 30, 22, 0, 0}, 0, 0, CatalogueFault::EntryCountOutside),
  Backup({2024, 5, 2, 8, 0, 1, 2}, 2, 7),
};

// The row must exist: topLevelItem gives null for one out of range, and the item is used at once.
// Callers check the count first.
QStringList Row(const QTreeWidget* list, int row)
{
  const QTreeWidgetItem* item = list->topLevelItem(row);
  return {item->text(0), item->text(1), item->text(2)};
}

}  // namespace

class RestoreDlgTest : public WindowTest {};

TEST_F(RestoreDlgTest, ListsTheSoundBackupsNewestFirstAndChoosesTheNewest)
{
  TRestoreDlg dialog(nullptr, Backups);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("恢复相册文件"));
  EXPECT_EQ(dialog.HintLabel->text(), QStringLiteral("选择要恢复的备份："));
  // Four backups go in and three rows come out, since entry 2 has a fault. It is an ASSERT because
  // the rows are read by number next.
  ASSERT_EQ(dialog.BackupList->topLevelItemCount(), 3) << "a damaged backup is not offered";
  EXPECT_EQ(dialog.BackupList->headerItem()->text(0), QStringLiteral("备份时间"));
  EXPECT_EQ(dialog.BackupList->headerItem()->text(1), QStringLiteral("相册"));
  EXPECT_EQ(dialog.BackupList->headerItem()->text(2), QStringLiteral("图片"));
  EXPECT_EQ(Row(dialog.BackupList, 0), (QStringList{"2024-05-31 14:30:12", "3", "1200"}));
  EXPECT_EQ(Row(dialog.BackupList, 1), (QStringList{"2024-05-31 09:05:00", "3", "1180"}));
  EXPECT_EQ(Row(dialog.BackupList, 2), (QStringList{"2024-05-02 08:00:01", "2", "7"}));
  EXPECT_TRUE(dialog.BackupList->topLevelItem(0)->isSelected());
  EXPECT_TRUE(dialog.BtnRestore->isDefault());
  EXPECT_TRUE(dialog.BtnRestore->isEnabled());
  EXPECT_EQ(dialog.NoteLabel->text(), QStringLiteral("恢复前，现在的相册文件会先另存起来。"));
  // Everything drawn within the window.
  for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(dialog.rect().contains(control->geometry())) << control->objectName().toStdString();
  // Saving a pixmap does not create missing folders, so the folder is made first.
  QDir().mkpath(FOTAVO_RENDER_DIR);
  dialog.grab().save(QStringLiteral(FOTAVO_RENDER_DIR "/restoredlg.png"));

  // Enter takes the newest.
  QTest::keyClick(dialog.BackupList, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Stops the test here when nothing was chosen, because the next line looks into the result.
  ASSERT_TRUE(dialog.Chosen());
  EXPECT_EQ(dialog.Chosen()->path, Backups[0].path);
}

TEST_F(RestoreDlgTest, GivesTheBackupChosenOrNoneWhenCancelled)
{
  {
    TRestoreDlg dialog(nullptr, Backups);
    dialog.show();
    // Row 2 stands for Backups[3], the damaged Backups[2] having no row. A choice taken by row
    // number alone would give the wrong backup here.
    dialog.BackupList->setCurrentItem(dialog.BackupList->topLevelItem(2));
    dialog.BtnRestore->click();
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->path, Backups[3].path);
    EXPECT_EQ(dialog.Chosen()->time, Backups[3].time);
  }
  {
    TRestoreDlg dialog(nullptr, Backups);
    dialog.show();
    // The mouse positions below come from the laid-out list, so the window has to be on screen
    // before they are asked for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRect row = dialog.BackupList->visualItemRect(dialog.BackupList->topLevelItem(1));
    // A double click comes after the first click's press and release.
    QTest::mouseClick(dialog.BackupList->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(dialog.BackupList->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->path, Backups[1].path);
  }
  {
    TRestoreDlg dialog(nullptr, Backups);
    dialog.show();
    dialog.BtnCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.Chosen());
  }
}

TEST_F(RestoreDlgTest, WithoutBackupsItSaysSoAndCannotRestore)
{
  // The one backup handed in is damaged, so the list ends up empty and the dialog must behave as
  // if there were none at all.
  TRestoreDlg dialog(nullptr, {Backups[2]});
  dialog.show();
  EXPECT_EQ(dialog.BackupList->topLevelItemCount(), 0);
  EXPECT_EQ(dialog.HintLabel->text(), QStringLiteral("还没有备份。第一次修改相册之前会自动保存一个备份。"));
  EXPECT_FALSE(dialog.BtnRestore->isEnabled());
  // Qt ignores click() on a disabled button, so nothing is chosen and the window stays open.
  dialog.BtnRestore->click();
  EXPECT_FALSE(dialog.Chosen());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(RestoreDlgTest, TheOfferSaysWhatIsDamagedWhereItIsKeptAndWhatTheBackupHolds)
{
  DamagedCatalogue damaged;
  damaged.keptAs = "/data/album.db.damaged-2024-05-31-150000";
  damaged.offer = Backups[0];
  // No answer has been set yet, so the box gives its default, which here must be Yes.
  EXPECT_TRUE(OfferRestore(nullptr, damaged)) << "restoring is the default";
  // This answer stays in force for the calls after it: the third one also comes out false,
  // although Yes is the default.
  m_Boxes->AnswerWith(QMessageBox::No);
  EXPECT_FALSE(OfferRestore(nullptr, damaged));
  // With no kept copy to name, the error text takes the place of the line about where the file was
  // kept.
  damaged.keptAs.clear();
  damaged.keepError = "另存损坏的相册文件失败：磁盘空间已满";
  EXPECT_FALSE(OfferRestore(nullptr, damaged));
  damaged.offer.reset();
  EXPECT_FALSE(OfferRestore(nullptr, damaged)) << "nothing to offer: no question";

  const QVector<ShownMessage> shown = TakeMessages();
  // Four calls but three boxes: the last call had no backup to offer and returned false without
  // asking.
  ASSERT_EQ(shown.size(), 3);
  // The arguments fill the time, the albums and the pictures of Backups[0], in that order. The
  // first and third boxes both end with this text.
  const QString offer = Str(StrOfferBackup).arg("2024-05-31 14:30:12").arg(3).arg(1200);
  EXPECT_EQ(shown[0].text, Str(StrCatalogueDamaged) + "\n\n" +
                             Str(StrDamagedKeptAs).arg("/data/album.db.damaged-2024-05-31-150000") + "\n\n" + offer);
  EXPECT_EQ(shown[0].title, Str(StrAppTitle));
  EXPECT_EQ(shown[0].icon, QMessageBox::Question);
  EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(shown[0].buttonTexts.value(QMessageBox::Yes), QStringLiteral("恢复备份"));
  EXPECT_EQ(shown[0].buttonTexts.value(QMessageBox::No), QStringLiteral("不恢复"));
  EXPECT_EQ(shown[1].text, shown[0].text);
  EXPECT_EQ(shown[2].text, Str(StrCatalogueDamaged) + "\n\n" + QStringLiteral("另存损坏的相册文件失败：磁盘空间已满") +
                             "\n\n" + offer);
}

}  // namespace RestoreDlg_test
