/*
 * Lets the user pick a backup of the catalogue, from a list or by a yes-or-no question, and leaves
 * the restoring to the caller. The list dialog adds one row for each backup it keeps in m_Backups,
 * so a row's number is also its index there; BtnRestoreClick depends on this to turn the selection
 * into m_Chosen. Sorting or removing rows on their own would break that match.
 */
#include "dialogs/RestoreDlg.h"

#include "platform/StringTable.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {

enum Column { TimeColumn, AlbumsColumn, PicturesColumn };

}  // namespace

QString BackupTimeShown(const BackupTime& time)
{
  return QString::fromStdString(BackupTimeText(time));
}

TRestoreDlg::TRestoreDlg(QWidget* owner, const std::vector<BackupInfo>& backups)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
  setWindowTitle(QStringLiteral("恢复相册文件"));
  setFixedSize(420, 312);

  HintLabel = PlacedLabel(this, "HintLabel", QString(), QRect(16, 12, 388, 20));
  BackupList = Placed(new QTreeWidget(this), "BackupList", QRect(16, 36, 388, 200));
  BackupList->setColumnCount(3);
  BackupList->setHeaderLabels({QStringLiteral("备份时间"), QStringLiteral("相册"), QStringLiteral("图片")});
  BackupList->setRootIsDecorated(false);
  BackupList->setUniformRowHeights(true);
  BackupList->setSelectionMode(QAbstractItemView::SingleSelection);
  BackupList->header()->setStretchLastSection(false);
  BackupList->header()->setSectionResizeMode(TimeColumn, QHeaderView::Stretch);
  BackupList->setColumnWidth(AlbumsColumn, 70);
  BackupList->setColumnWidth(PicturesColumn, 90);
  NoteLabel = PlacedLabel(this, "NoteLabel", QStringLiteral("恢复前，现在的相册文件会先另存起来。"),
                          QRect(16, 244, 388, 20));
  BtnRestore = Placed(new QPushButton(QStringLiteral("恢复"), this), "BtnRestore", QRect(248, 276, 75, 25));
  BtnCancel = Placed(new QPushButton(QStringLiteral("取消"), this), "BtnCancel", QRect(329, 276, 75, 25));
  BtnRestore->setDefault(true);

  for (const BackupInfo& backup : backups) {
    // An unsound backup gets neither a row nor a place in m_Backups: if the second of three is
    // unsound, rows 0 and 1 stand for the first and the third.
    if (!backup.check.Sound())
      continue;
    m_Backups.push_back(backup);
    auto* item = new QTreeWidgetItem(BackupList);
    item->setText(TimeColumn, BackupTimeShown(backup.time));
    item->setText(AlbumsColumn, QString::number(backup.check.albums));
    item->setText(PicturesColumn, QString::number(backup.check.pictures));
    item->setTextAlignment(AlbumsColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(PicturesColumn, Qt::AlignRight | Qt::AlignVCenter);
  }
  if (m_Backups.empty()) {
    HintLabel->setText(QStringLiteral("还没有备份。第一次修改相册之前会自动保存一个备份。"));
  } else {
    HintLabel->setText(QStringLiteral("选择要恢复的备份："));
    BackupList->setCurrentItem(BackupList->topLevelItem(0));
  }
  BackupList->setFocus();

  connect(BackupList, &QTreeWidget::itemSelectionChanged, this, &TRestoreDlg::BackupListClick);
  connect(BackupList, &QTreeWidget::itemDoubleClicked, this, &TRestoreDlg::BtnRestoreClick);
  connect(BtnRestore, &QPushButton::clicked, this, &TRestoreDlg::BtnRestoreClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The first row was made current before the signal was connected, so the button's state is set
  // by hand; with an empty list it ends up disabled.
  BackupListClick();
}

void TRestoreDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  m_Centring.Shown(*this);
}

void TRestoreDlg::BackupListClick()
{
  BtnRestore->setEnabled(!BackupList->selectedItems().isEmpty());
}

// Reached from the button and from a double click. m_Chosen is filled before accept, so the caller
// finds it as soon as the dialog closes; after a cancel it stays empty.
void TRestoreDlg::BtnRestoreClick()
{
  const QList<QTreeWidgetItem*> selected = BackupList->selectedItems();
  if (selected.isEmpty())
    return;
  m_Chosen = m_Backups.at(std::size_t(BackupList->indexOfTopLevelItem(selected.front())));
  accept();
}

// With no backup to offer, no question is asked and the answer is false. Otherwise the text says
// where the damaged file was kept or, failing that, why it could not be, and then makes the offer.
bool OfferRestore(QWidget* owner, const DamagedCatalogue& damaged)
{
  if (!damaged.offer)
    return false;
  QString text = Str(StrCatalogueDamaged) + QStringLiteral("\n\n");
  if (!damaged.keptAs.empty())
    text += Str(StrDamagedKeptAs).arg(QString::fromStdString(damaged.keptAs)) + QStringLiteral("\n\n");
  else if (!damaged.keepError.empty())
    text += QString::fromStdString(damaged.keepError) + QStringLiteral("\n\n");
  // Each arg fills the lowest-numbered place marker still left, so time, albums and pictures must
  // stay in this order.
  text += Str(StrOfferBackup)
            .arg(BackupTimeShown(damaged.offer->time))
            .arg(damaged.offer->check.albums)
            .arg(damaged.offer->check.pictures);
  QMessageBox box(QMessageBox::Question, Str(StrAppTitle), text, QMessageBox::Yes | QMessageBox::No,
                  owner ? owner : QApplication::activeWindow());
  box.button(QMessageBox::Yes)->setText(QStringLiteral("恢复备份"));
  box.button(QMessageBox::No)->setText(QStringLiteral("不恢复"));
  box.setDefaultButton(QMessageBox::Yes);
  // Esc counts as No, the box's only refusing button, and so gives false.
  return box.exec() == QMessageBox::Yes;
}
