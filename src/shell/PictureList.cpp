// The main window's thumbnail list: filling it from the catalogue, the
// loaders' deliveries, the tool tips and Delete picture. Split from Main.cpp,
// whose window it belongs to.
#include "shell/Main.h"

#include "catalogue/Albumdb.h"
#include "display/winbmpex.h"
#include "platform/DataFolder.h"
#include "platform/Files.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>

TPictureItem::TPictureItem(std::uint64_t key, std::string path) : Key(key), Data{std::move(path), {}}
{
  const std::size_t slash = Data.PicturePath.find_last_of('/');
  setText(FromCatalogue(slash == std::string::npos ? Data.PicturePath : Data.PicturePath.substr(slash + 1)));
}

void TPictureItem::SetImageIndex(int index, const TImageList& images)
{
  m_ImageIndex = index;
  setIcon(images.Icon(index));
}

ThumbnailColours TMainForm::CellColours() const
{
  // The running style's colours for the button face and its 3-D edges.
  const QPalette system = QApplication::palette();
  return ThumbnailColours{system.color(QPalette::Button).rgb(), system.color(QPalette::Light).rgb(),
                          system.color(QPalette::Shadow).rgb(), system.color(QPalette::Dark).rgb()};
}

ListItemData* TMainForm::ItemData(QListWidgetItem* item)
{
  auto* picture = dynamic_cast<TPictureItem*>(item);
  return picture ? &picture->Data : nullptr;
}

void TMainForm::ListViewDeletion(QListWidgetItem* item)
{
  // The record goes with the item; its loader must not reach it afterwards.
  if (auto* picture = dynamic_cast<TPictureItem*>(item)) {
    DropCell(picture);
    m_ItemOf.erase(picture->Key);
    m_Window.erase(picture->Key);
    m_Loaders.Forget(picture->Key);
  }
}

void TMainForm::DropCell(TPictureItem* item)
{
  if (m_WithCell.erase(item->Key) == 0)
    return;
  ImageList.Release(item->ImageIndex());
  item->SetImageIndex(m_Placeholder, ImageList);
}

void TMainForm::DeleteListItem(QListWidgetItem* item)
{
  ListViewDeletion(item);
  delete item;
  // The rows after it move up: others come near the view.
  QMetaObject::invokeMethod(this, &TMainForm::ListViewScroll, Qt::QueuedConnection);
}

void TMainForm::ClearPictureList()
{
  for (int row = ListView->count() - 1; row >= 0; --row)
    ListViewDeletion(ListView->item(row));
  ListView->clear();
}

int TMainForm::AddPlaceholderThumbnail()
{
  QFile resource(QStringLiteral(":/BMP/1001"));
  if (!resource.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray bytes = resource.readAll();
  if (bytes.isEmpty())
    return 0;
  PLWinBmpEx picture;
  m_Decoder.DecodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()), picture);
  QImage cell;
  DrawThumbnailCell(cell, picture, CellColours());
  return ImageList.Add(cell);
}

void TMainForm::FillPictureList()
{
  ClearPictureList();
  ImageList.Clear();
  m_WithCell.clear();
  m_Window.clear();
  m_WindowKnown = false;
  // The items about to be listed are this album's, even if a failure ends
  // the fill part way.
  m_ShownAlbum = m_Catalogue.CurrentAlbumName();
  const int placeholder = AddPlaceholderThumbnail();
  m_Placeholder = placeholder;
  m_Loaders.SetColours(CellColours());
  // A scaled screen draws the cell from the larger thumbnail.
  m_Loaders.SetCache(ThumbnailCacheFolder(),
                     ListView->devicePixelRatioF() > 1 ? ThumbnailFlavour::Large : ThumbnailFlavour::Normal);
  // Until the list is laid out, the first screens stand for the view: their
  // loaders come first, in list order, and only they make cells, so that the
  // first screen is not queued behind cells nobody sees.
  const int firstScreens = FirstScreensItems();
  std::unordered_set<std::uint64_t> firstWindow;

  // The loaders go to the workers in one hand-over, not one by one: a large
  // album is listed in a fraction of the time. Those gathered so far go
  // before a message box, which lets them deliver while it is open, and
  // before a failure ends the fill.
  std::vector<TThumbnailLoaders::Job> jobs;
  const auto startGathered = [&] {
    if (jobs.empty())
      return;
    m_Window = firstWindow;
    m_WindowKnown = true;
    m_Loaders.SetWindow(firstWindow);
    m_Loaders.Start(std::move(jobs));
    jobs.clear();
  };
  // One listing per folder instead of a stat() per picture.
  files::ExistenceCheck existence;
  try {
    for (int i = 0; i < m_Catalogue.PictureCount(); ++i) {
      m_Catalogue.ReadNextPicture();
      std::string path = m_Catalogue.CurrentPicturePath();
      if (!existence.Exists(path)) {
        startGathered();
        ShowError(Str(StrCannotOpen) + FromCatalogue(path) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing), this);
        // The user may have changed the folders while the box was open.
        existence.Forget();
        continue;
      }
      const std::uint64_t key = ++m_NextKey;
      auto* item = new TPictureItem(key, path);
      item->SetImageIndex(placeholder, ImageList);
      ListView->addItem(item);
      m_ItemOf.emplace(key, item);
      if (ListView->count() <= firstScreens)
        firstWindow.insert(key);
      jobs.push_back({key, std::move(path)});
    }
  } catch (...) {
    startGathered();
    throw;
  }
  startGathered();

  // Once the list is laid out, only the items near the view keep cells.
  QMetaObject::invokeMethod(this, &TMainForm::ListViewScroll, Qt::QueuedConnection);
  AlbumOpen = true;
  UpdateCommandState();
  setWindowTitle(Str(StrProductName) + QStringLiteral(" - ") + FromCatalogue(m_Catalogue.CurrentAlbumName()));
}

int TMainForm::FirstScreensItems() const
{
  // Every cell takes one grid place, left to right, so the view of a list
  // scrolled to the top holds at most the first columns x lines of them (a
  // column lost to the scroll bar only leaves fewer).
  const QSize grid = ListView->gridSize();
  const QSize view = ListView->viewport()->size();
  const int columns = std::max(1, view.width() / std::max(1, grid.width()));
  const int lines = view.height() / std::max(1, grid.height()) + 1;
  // The view and the two screens below it that ListViewScroll keeps.
  return 3 * columns * lines;
}

void TMainForm::ListViewInfoTip(QListWidgetItem* item, QString& infoTip)
{
  if (const ListItemData* data = ItemData(item))
    infoTip = QString::fromStdString(data->PictureInfo);
}

void TMainForm::ListViewScroll()
{
  // Items come into view in list order, so those in view are one run of rows:
  // find its first by bisection, then take items until the view ends.
  const QRect view = ListView->viewport()->rect();
  const int count = ListView->count();
  int first = 0;
  int last = count;
  while (first < last) {
    const int middle = first + (last - first) / 2;
    if (ListView->visualItemRect(ListView->item(middle)).bottom() < view.top())
      first = middle + 1;
    else
      last = middle;
  }
  int end = first;
  while (end < count && ListView->visualItemRect(ListView->item(end)).top() <= view.bottom())
    ++end;

  // Two screens either side keep their cells, so that scrolling at any
  // usual pace finds them made; the rest let theirs go.
  const int margin = 2 * std::max(end - first, 1);
  const int windowFirst = std::max(0, first - margin);
  const int windowEnd = std::min(count, end + margin);
  std::vector<std::uint64_t> order;
  std::unordered_set<std::uint64_t> window;
  // In view first, then outwards from it.
  const auto take = [&](int row) {
    if (auto* picture = dynamic_cast<TPictureItem*>(ListView->item(row)))
      order.push_back(picture->Key);
  };
  for (int row = first; row < end; ++row)
    take(row);
  for (int step = 1; first - step >= windowFirst || end - 1 + step < windowEnd; ++step) {
    if (end - 1 + step < windowEnd)
      take(end - 1 + step);
    if (first - step >= windowFirst)
      take(first - step);
  }
  window.insert(order.begin(), order.end());

  std::vector<std::uint64_t> leaving;
  for (const std::uint64_t key : m_WithCell)
    if (window.count(key) == 0)
      leaving.push_back(key);
  for (const std::uint64_t key : leaving)
    DropCell(m_ItemOf.at(key));
  m_Window = window;
  m_WindowKnown = true;
  m_Loaders.SetWindow(std::move(window));
  // Pictures already thumbnailed come back from the cache.
  for (const std::uint64_t key : order) {
    TPictureItem* item = m_ItemOf.at(key);
    if (m_WithCell.count(key) == 0 && !item->Data.PictureInfo.empty() && !m_Loaders.Pending(key))
      m_Loaders.Start(key, item->Data.PicturePath);
  }
  m_Loaders.MoveAhead(order);
}

void TMainForm::LoaderDelivered(std::uint64_t key, const QImage& cell, const QString& info)
{
  const auto found = m_ItemOf.find(key);
  if (found == m_ItemOf.end())
    return;
  TPictureItem* item = found->second;
  item->Data.PictureInfo = info.toStdString();
  const bool near = !m_WindowKnown || m_Window.count(key) > 0;
  if (!near)
    return;  // away from the view: its cell is made again when it comes near
  if (cell.isNull()) {
    // It came near after its loader had started: fetch the cell now.
    m_Loaders.Start(key, item->Data.PicturePath);
    m_Loaders.MoveAhead({key});
    return;
  }
  DropCell(item);
  item->SetImageIndex(ImageList.Add(cell), ImageList);
  m_WithCell.insert(key);
}

void TMainForm::LoadingCountChanged(int count)
{
  if (count > 0)
    ListView->setCursor(Qt::WaitCursor);
  else
    ListView->setCursor(Qt::ArrowCursor);
}

void TMainForm::DelPictureClick()
{
  const QList<QListWidgetItem*> selected = ListView->selectedItems();
  if (selected.isEmpty())
    return;
  QListWidgetItem* item = selected.first();
  if (!Confirm(Str(StrConfirmDropAlbum) + item->text() + QStringLiteral(" ?"), this))
    return;
  Guarded([&] {
    // From the album on show, whatever a failed add has left current.
    const ListItemData* data = ItemData(item);
    if (data && !m_Catalogue.DeletePicture(m_ShownAlbum.c_str(), data->PicturePath.c_str())) {
      // The album no longer holds it: the list keeps the item, which names
      // the picture, and the user is told.
      ShowError(Str(StrCannotOpen) + FromCatalogue(data->PicturePath), this);
      return;
    }
    DeleteListItem(item);
    // Qt moves the selection to a neighbour; a second Delete picture must
    // not find one to delete.
    ClearListSelection();
    ListView->viewport()->update();
  });
}
