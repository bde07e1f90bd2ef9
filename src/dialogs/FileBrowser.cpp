/*
 * Provides the drive, folder and file lists of a browser. The three widgets do not call one
 * another: the drive box and the folder list emit Changed, and their owner passes the folder on
 * through SetDirectory and FollowFolder. SetDirectory on the folder list emits Changed even when
 * code calls it, while FollowFolder and SelectNext block their widget's signals, so that following
 * a change does not set off another. The folder list keeps full paths in its items; the file list
 * keeps bare names and joins them to its folder when asked.
 */
#include "dialogs/FileBrowser.h"

#include "platform/Texts.h"

#include <QApplication>
#include <QDir>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>

namespace {

// Holds an item's full path, since its text is an indented name.
constexpr int PathRole = Qt::UserRole;

}  // namespace

QStringList MatchingFiles(const QString& folder, const QStringList& patterns)
{
  QDir dir(folder);
  // Without QDir::CaseSensitive the patterns match either case: a camera's
  // IMG_0001.JPG is a JPEG.
  dir.setNameFilters(patterns);
  dir.setFilter(QDir::Files);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  return dir.entryList();
}

bool MatchesMask(const QString& fileName, const QString& mask)
{
  // Empty parts are dropped, so "*.jpg;;*.png" gives two patterns. An empty mask matches no name
  // here, whereas MatchingFiles without patterns lists every file.
  return QDir::match(mask.split(QLatin1Char(';'), Qt::SkipEmptyParts), fileName);
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
  const QString home = QDir::homePath();
  addItem(QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon), home, home);
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Volumes that are not ready, such as an empty drive, are left out.
    if (!volume.isValid() || !volume.isReady())
      continue;
    const QString root = volume.rootPath();
    // The root alone is a bare "/": it gets a name.
    QString label = root;
    if (root == QStringLiteral("/"))
      label = Str(StrRootFolder) + QStringLiteral(" (/)");
    else if (volume.displayName() != root)
      label = root + QStringLiteral(" [") + volume.displayName() + ']';
    addItem(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon), label, root);
  }
  // activated comes only from the user's choice, not from setCurrentIndex, and comes again when
  // the same entry is chosen twice, which leads back to that root.
  connect(this, &QComboBox::activated, this, [this] { emit Changed(Drive()); });
}

QString TDriveComboBox::Drive() const
{
  return currentData().toString();
}

void TDriveComboBox::FollowFolder(const QString& folder)
{
  // The entry with the longest root that holds the folder.
  int best = -1;
  qsizetype bestLength = -1;
  for (int i = 0; i < count(); ++i) {
    const QString root = itemData(i).toString();
    // The added "/" keeps a volume at /media/a from claiming /media/ab.
    const bool holds = folder == root || root == QStringLiteral("/") || folder.startsWith(root + '/');
    // For /home/user/pics the entries "/", "/home" and "/home/user" all hold the folder, and the
    // last wins with 10 characters. On equal length the earlier entry stays, so the home entry
    // wins over a volume mounted there. When none holds it, best stays -1 and the box shows no
    // choice.
    if (holds && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  const QSignalBlocker quiet(this);
  setCurrentIndex(best);
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetDirectory(item->data(PathRole).toString()); });
}

void TDirectoryListBox::SetDirectory(const QString& folder)
{
  const QString absolute = QDir(folder).absolutePath();
  // A path that is no folder leaves the list and the current folder as they were and emits
  // nothing.
  if (!QFileInfo(absolute).isDir())
    return;
  m_Directory = absolute;
  QDir::setCurrent(absolute);

  clear();
  QStyle* style = QApplication::style();
  QStringList levels;
  // Climbs until cdUp fails at the root. Prepending turns the order round: /a/b gives "/", "/a",
  // "/a/b".
  for (QDir up(absolute);;) {
    levels.prepend(up.absolutePath());
    if (!up.cdUp())
      break;
  }
  const QString indent = QStringLiteral("  ");
  int depth = 0;
  for (const QString& level : levels) {
    // The root has no file name, so its whole path is shown.
    const QString name = depth == 0 ? level : QFileInfo(level).fileName();
    auto* item = new QListWidgetItem(style->standardIcon(QStyle::SP_DirOpenIcon), indent.repeated(depth) + name, this);
    item->setData(PathRole, level);
    ++depth;
  }
  // The last level is the folder itself, so its row is taken before the sub-folders are added
  // below it.
  const int current = count() - 1;
  for (const QFileInfo& sub :
       QDir(absolute).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item =
      new QListWidgetItem(style->standardIcon(QStyle::SP_DirClosedIcon), indent.repeated(depth) + sub.fileName(), this);
    item->setData(PathRole, sub.absoluteFilePath());
  }
  setCurrentRow(current);
  scrollToItem(item(current));
  // Emitted last, so that a listener finds the list and Directory() already up to date.
  emit Changed(m_Directory);
}

void TDirectoryListBox::keyboardSearch(const QString& search)
{
  // An empty search forgets the letters typed so far and moves nothing.
  if (search.isEmpty()) {
    m_Typed.clear();
    return;
  }
  // Letters typed close together make one name; a pause starts another.
  const bool goesOn = m_SinceTyped.isValid() && m_SinceTyped.elapsed() < QApplication::keyboardInputInterval();
  m_SinceTyped.start();
  m_Typed = goesOn ? m_Typed + search : search;
  // A name begun already may still be the current folder's; a first letter
  // looks past it, so that pressing it again steps through the folders.
  const int first = currentRow() + (m_Typed.size() == search.size() ? 1 : 0);
  // The remainder wraps past the last row to the top, so each row is tried once. For a first
  // letter the current row comes last and is kept when no other matches.
  for (int step = 0; step < count(); ++step) {
    const int row = (first + step) % count();
    // The root's file name is empty, so typing never lands on it.
    const QString name = QFileInfo(item(row)->data(PathRole).toString()).fileName();
    if (name.startsWith(m_Typed, Qt::CaseInsensitive)) {
      setCurrentRow(row);
      scrollToItem(item(row));
      return;
    }
  }
}

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent)
{
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TFileListBox::SetMask(const QString& mask)
{
  m_Patterns = mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  Fill();
}

void TFileListBox::SetDirectory(const QString& folder)
{
  m_Directory = folder;
  Fill();
}

void TFileListBox::Fill()
{
  clear();
  // Mask and folder may be set in either order; the list stays empty until there is a folder.
  if (m_Directory.isEmpty())
    return;
  addItems(MatchingFiles(m_Directory, m_Patterns));
}

int TFileListBox::FileRow() const
{
  // The current item need not be selected: Ctrl and a click can deselect it and leave it current.
  if (const QListWidgetItem* current = currentItem(); current && current->isSelected())
    return currentRow();
  for (int row = 0; row < count(); ++row)
    if (item(row)->isSelected())
      return row;
  return -1;
}

QString TFileListBox::FileName() const
{
  return FileAt(FileRow());
}

QStringList TFileListBox::FileNames() const
{
  // selectedItems() lists them in the order they were selected.
  QStringList paths;
  const QDir folder(m_Directory);
  for (int row = 0; row < count(); ++row)
    if (item(row)->isSelected())
      paths << folder.filePath(item(row)->text());
  return paths;
}

QString TFileListBox::FileAt(int row) const
{
  // item() gives null for a row outside the list, so the -1 of FileRow becomes an empty path.
  const QListWidgetItem* entry = item(row);
  return entry ? QDir(m_Directory).filePath(entry->text()) : QString();
}

void TFileListBox::SelectNext()
{
  const QSignalBlocker quiet(this);
  int last = currentRow();
  // Looks from the end for the last selected row. With rows 1 and 3 of five selected, row 4
  // becomes the only one; from row 4, next is 5 and nothing is selected.
  for (int row = count() - 1; row >= 0; --row)
    if (item(row)->isSelected()) {
      last = row;
      break;
    }
  const int next = last + 1;
  if (next < count()) {
    setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
  } else {
    clearSelection();
    // Without a current item currentRow() is -1, so the next call starts again at row 0.
    setCurrentItem(nullptr);
  }
}
