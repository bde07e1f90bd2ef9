// The main window's album changes that the user shapes: renaming the album
// on show, moving and sorting its pictures, the list's context menu, and the
// undo stack that takes every album change of the run back and makes it
// again. Split from Main.cpp, whose window it belongs to.
#include "catalogue/AlbumOrder.h"
#include "catalogue/Albumdb.h"
#include "dialogs/NewDlg.h"
#include "dialogs/SelAlbum.h"
#include "platform/Exception.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"
#include "shell/AlbumUndo.h"
#include "shell/Main.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <utility>

// Makes the sorter and the list's context menu and wires both to the window. ListView must exist
// already, since its signals are connected here. The grid's own requests and the menu's entries
// share slots, so opening or removing a picture takes one path however it was asked for. Call it
// once: a second call would connect the grid's signals again and run each slot twice.
void TMainForm::CreateAlbumEditItems()
{
  Sorter = new TPictureSorter(this);
  connect(Sorter, &TPictureSorter::Sorted, this, &TMainForm::SortDone);

  connect(ListView, &TPictureGrid::MoveRequested, this, &TMainForm::ListViewMove);
  connect(ListView, &TPictureGrid::OpenRequested, this, &TMainForm::ListViewDblClick);
  connect(ListView, &TPictureGrid::DeleteRequested, this, &TMainForm::DelPictureClick);

  ListMenu = new QMenu(this);
  ListMenu->setObjectName(QStringLiteral("ListMenu"));
  ListViewItem = ListMenu->addAction(QStringLiteral("查看"));
  ListSlideShowItem = ListMenu->addAction(QStringLiteral("从此处放映幻灯片"));
  ListRemoveItem = ListMenu->addAction(QStringLiteral("从相册中移除"));
  ListCopyToAlbumItem = ListMenu->addAction(QStringLiteral("复制到其他相册..."));
  ListMenu->addSeparator();
  ListShowInFolderItem = ListMenu->addAction(QStringLiteral("在文件管理器中显示"));
  ListCopyPathItem = ListMenu->addAction(QStringLiteral("复制路径"));
  // With this policy Qt emits customContextMenuRequested instead of handling the menu itself;
  // without it ListViewContextMenu would not be called.
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView, &QWidget::customContextMenuRequested, this, &TMainForm::ListViewContextMenu);
  connect(ListViewItem, &QAction::triggered, this, &TMainForm::ListViewDblClick);
  connect(ListSlideShowItem, &QAction::triggered, this, &TMainForm::SlideShowFromHereClick);
  connect(ListRemoveItem, &QAction::triggered, this, &TMainForm::DelPictureClick);
  connect(ListCopyToAlbumItem, &QAction::triggered, this, &TMainForm::CopyToAlbumClick);
  connect(ListShowInFolderItem, &QAction::triggered, this, &TMainForm::ShowInFolderClick);
  connect(ListCopyPathItem, &QAction::triggered, this, &TMainForm::CopyPathClick);
}

// The stack takes ownership of the command and discards any undone commands above it.
// QUndoStack::push also calls the command's redo, although the callers here have made their change
// by then. The command keeps a pointer to m_UndoFailure, which ShowUndoFailure reads later.
void TMainForm::RecordChange(const QString& text, std::function<void()> undo, std::function<void()> redo)
{
  UndoStack->push(new TAlbumCommand(text, std::move(undo), std::move(redo), &m_UndoFailure));
}

// Call it after the change, with the list as it was before; the new list is read back from the
// catalogue. Both closures hold whole lists by value, so undoing restores the exact former order
// and does not depend on what is on show at that time.
void TMainForm::RecordPicturesChange(const QString& text, const std::string& album,
                                     const std::vector<std::string>& before)
{
  if (album.empty())
    return;
  std::vector<std::string> after = m_Catalogue.Pictures(album.c_str());
  // An unchanged list gets no command, which would otherwise be an undo step with no visible
  // effect.
  if (after == before)
    return;
  RecordChange(
    text, [this, album, before] { SetAlbumPictures(album, before, false); },
    [this, album, after = std::move(after)] { SetAlbumPictures(album, after, false); });
}

// Shared by the undo and redo closures and by SortDone. A refused write throws before the view is
// touched, so the list on screen is refreshed only after the catalogue has changed. Pass reorder
// only when the pictures stay the same and just their order differs.
void TMainForm::SetAlbumPictures(const std::string& album, const std::vector<std::string>& pictures, bool reorder)
{
  if (!m_Catalogue.SetPictures(album.c_str(), pictures))
    throw Exception(LoadStr(StrCannotOpen) + album);
  ShowAlbumChanged(album, reorder);
}

// Does nothing when another album, or none, is on show, so an undo may change an album in the
// background without switching the view to it.
void TMainForm::ShowAlbumChanged(const std::string& album, bool reorder)
{
  if (m_ShownAlbum.empty() || !SameAlbumName(m_ShownAlbum, album))
    return;
  Guarded([&] {
    // Rearranging needs all items in the list; while it is still filling, the album is loaded
    // afresh instead.
    if (reorder && !ListView->Filling()) {
      // The items keep their cells and their selection; they only move.
      ListView->Model().Arrange(RowsInAlbumOrder(ListView->Model().Paths(), m_Catalogue.Pictures(album.c_str())));
      ListView->ListViewScroll();
      return;
    }
    ShowAlbum(album);
  });
}

void TMainForm::ShowAlbum(const std::string& album)
{
  m_Catalogue.SelectAlbum(album.c_str());
  FillPictureList();
}

// Empties the window when the album on show is the one deleted. The shown name and AlbumOpen are
// cleared before the commands are updated and the shown album is remembered, so that both steps
// work from the new state.
void TMainForm::AlbumDropped(const std::string& album)
{
  // Another album's deletion leaves the one being browsed on show.
  if (!AlbumOpen || m_ShownAlbum.empty() || !SameAlbumName(m_ShownAlbum, album))
    return;
  ListView->ClearPictureList();
  m_ShownAlbum.clear();
  setWindowTitle(Str(StrProductName));
  // Nothing is on show: nothing to add to or to play, and nothing left to
  // delete.
  AlbumOpen = false;
  UpdateCommandState();
  tbDelPicture->setEnabled(ItemSelected());
  RememberShownAlbum();
}

void TMainForm::ShowUndoFailure()
{
  if (m_UndoFailure.empty())
    return;
  // The message is taken out before it is shown, so one failure is reported once and a later call
  // finds nothing left.
  const std::string message = std::exchange(m_UndoFailure, std::string());
  ShowException(Exception(message));
}

void TMainForm::EditUndoClick()
{
  ShowUndoFailure();
}

void TMainForm::EditRedoClick()
{
  ShowUndoFailure();
}

void TMainForm::EditSelectAllClick()
{
  ListView->selectAll();
  ListViewClick();
}

void TMainForm::FileRenameClick()
{
  Guarded([&] {
    if (m_ShownAlbum.empty())
      return;
    TRenameAlbumDlg renamer(this, m_Catalogue, FromCatalogue(m_ShownAlbum));
    if (renamer.exec() != QDialog::Accepted)
      return;
    // A copy is needed: the rename below assigns to m_ShownAlbum, and the undo closure still needs
    // the old name.
    const std::string from = m_ShownAlbum;
    const std::string to = ToCatalogue(renamer.AlbumName);
    // Serves the first rename, its undo and its redo. The title and shown name follow only if the
    // renamed album is on show at that moment, as the user may have opened another one before
    // undoing.
    const auto rename = [this](const std::string& name, const std::string& newName) {
      if (!m_Catalogue.RenameAlbum(name.c_str(), newName.c_str()))
        throw Exception(LoadStr(StrCannotOpen) + name);
      if (!m_ShownAlbum.empty() && SameAlbumName(m_ShownAlbum, name)) {
        m_ShownAlbum = newName;
        setWindowTitle(Str(StrProductName) + QStringLiteral(" - ") + FromCatalogue(newName));
      }
    };
    rename(from, to);
    RecordChange(
      QStringLiteral("重命名相册"), [rename, from, to] { rename(to, from); }, [rename, from, to] { rename(from, to); });
  });
}

// Moves the given rows to another place in the album on show. The new order is worked out from the
// rows on screen, applied to the catalogue's list, then to the view, and recorded last, so a step
// that was refused never reaches the undo stack.
void TMainForm::ListViewMove(const std::vector<int>& rows, int before)
{
  Guarded([&] {
    if (m_ShownAlbum.empty() || rows.empty() || ListView->Filling())
      return;
    const std::vector<int> order = MovedOrder(ListView->Count(), rows, before);
    // A drop that leaves each row where it was writes nothing and records nothing.
    bool moved = false;
    for (std::size_t i = 0; i < order.size() && !moved; ++i)
      moved = order[i] != int(i);
    if (!moved)
      return;
    const std::vector<std::string> shown = ListView->Model().Paths();
    std::vector<std::string> shownAfter;
    shownAfter.reserve(shown.size());
    // order lists old rows by new place: with {2, 0, 1}, the shown a, b, c become c, a, b.
    for (const int row : order)
      shownAfter.push_back(shown[std::size_t(row)]);
    const std::string album = m_ShownAlbum;
    const std::vector<std::string> stored = m_Catalogue.Pictures(album.c_str());
    // The catalogue's own list is reordered, not replaced by the paths on screen; the untouched
    // copy in stored serves the undo.
    const std::vector<std::string> after = InShownOrder(stored, shownAfter);
    // The catalogue first: a refused write leaves the list as the album is.
    if (!m_Catalogue.SetPictures(album.c_str(), after))
      return;
    ListView->Model().Arrange(order);
    ListView->scrollTo(ListView->currentIndex());
    ListView->ListViewScroll();
    RecordChange(
      QStringLiteral("移动图片"), [this, album, stored] { SetAlbumPictures(album, stored, true); },
      [this, album, after] { SetAlbumPictures(album, after, true); });
  });
}

// Starts a sort whose result arrives in SortDone. The album's name and its list at the start are
// kept in m_SortAlbum and m_SortBefore; refusing a second sort while one runs keeps that pair
// matched to the result that comes back.
void TMainForm::SortClick(PictureSortKey key, bool descending)
{
  Guarded([&] {
    if (m_ShownAlbum.empty() || Sorter->Running() > 0)
      return;
    m_SortAlbum = m_ShownAlbum;
    m_SortBefore = m_Catalogue.Pictures(m_SortAlbum.c_str());
    Sorter->Start(m_SortBefore, key, descending);
    ListView->setCursor(Qt::BusyCursor);
  });
}

// Finishes what SortClick began, possibly after the user has moved on to another album: the result
// goes to the album the sort started from, and the view changes only if that album is on show.
void TMainForm::SortDone(const std::vector<std::string>& sorted)
{
  ListView->unsetCursor();
  Guarded([&] {
    // Both members are emptied at once, so an early return below leaves no stale sort behind.
    const std::string album = std::exchange(m_SortAlbum, std::string());
    const std::vector<std::string> before = std::exchange(m_SortBefore, {});
    // Taken only when the album still stands as it did when the sort began.
    if (album.empty() || m_Catalogue.Pictures(album.c_str()) != before || sorted == before)
      return;
    SetAlbumPictures(album, sorted, true);
    RecordChange(
      QStringLiteral("排序"), [this, album, before] { SetAlbumPictures(album, before, true); },
      [this, album, sorted] { SetAlbumPictures(album, sorted, true); });
  });
}

void TMainForm::ListViewContextMenu(const QPoint& point)
{
  const int row = ListView->RowAt(point);
  if (row < 0)
    return;
  // A right click outside the selection selects the picture under it alone.
  if (!ListView->selectionModel()->isSelected(ListView->Model().index(row)))
    ListView->SetCurrentRow(row);
  ListViewClick();
  // Viewing and showing in the folder act on a single picture, so they are off for a larger
  // selection; the other entries are left as they are.
  const bool one = ListView->SelectedRows().size() == 1;
  ListViewItem->setEnabled(one);
  ListShowInFolderItem->setEnabled(one);
  ListMenu->popup(ListView->viewport()->mapToGlobal(point));
}

// Appends the selected pictures to an album the user picks. The paths are collected before the
// dialog opens, and the target's list is read before the append so that RecordPicturesChange can
// compare and undo.
void TMainForm::CopyToAlbumClick()
{
  Guarded([&] {
    std::vector<std::string> paths;
    for (const int row : ListView->SelectedRows())
      paths.push_back(ListView->Data(row).PicturePath);
    if (paths.empty())
      return;
    TSelectAlbumFrm chooser(this, m_Catalogue, false);
    chooser.setWindowTitle(Str(StrCopyToAlbum));
    if (chooser.exec() != QDialog::Accepted)
      return;
    const std::string target = chooser.SelectedAlbum;
    const std::vector<std::string> before = m_Catalogue.Pictures(target.c_str());
    // A picture the album holds already is not recorded twice, as the
    // add-pictures dialog does not.
    std::vector<std::string> added;
    // Each path is checked against the album and against those already accepted: selecting a, b, a
    // for an album holding b adds only a.
    for (const std::string& path : paths) {
      const auto same = [&](const std::string& other) { return SameAlbumName(other, path); };
      if (std::none_of(before.begin(), before.end(), same) && std::none_of(added.begin(), added.end(), same))
        added.push_back(path);
    }
    // With nothing new to add or a failed append, neither the view nor the undo stack changes.
    if (added.empty() || !m_Catalogue.AppendPictures(target.c_str(), added))
      return;
    ShowAlbumChanged(target, false);
    RecordPicturesChange(QStringLiteral("复制到相册"), target, before);
  });
}

void TMainForm::ShowInFolderClick()
{
  const int row = ListView->SelectedRow();
  if (row < 0)
    return;
  // The desktop's own handler of folders opens the one holding the picture.
  const QString folder = QFileInfo(FromCatalogue(ListView->Data(row).PicturePath)).absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TMainForm::CopyPathClick()
{
  QStringList paths;
  for (const int row : ListView->SelectedRows())
    paths << FromCatalogue(ListView->Data(row).PicturePath);
  // An empty selection leaves the clipboard's present content alone; several paths are put one to
  // a line.
  if (!paths.isEmpty())
    QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}
