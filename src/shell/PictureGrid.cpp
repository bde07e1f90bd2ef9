#include "shell/PictureGrid.h"

#include "display/winbmpex.h"
#include "platform/DataFolder.h"
#include "platform/Exception.h"
#include "platform/MessageBoxes.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TPictureGrid::TPictureGrid(QWidget* parent)
  : QListView(parent), m_Model(ImageList),
    m_Fill(
      [this](std::vector<std::string> found) {
        // Listed from the event loop: nothing may be thrown back into it. A
        // list that cannot grow stops at what it holds.
        if (!Guarded([&] { Append(std::move(found)); })) {
          m_Fill.Cancel();
          UpdateCursor();
        }
      },
      [this](std::vector<std::string> missing) { Guarded([&] { EndFill(std::move(missing)); }); },
      [this](std::exception_ptr failure) {
        UpdateCursor();
        emit FillFailed(failure);
      })
{
  setObjectName(QStringLiteral("ListView"));
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setWrapping(true);
  // Every cell takes the same place, so that a large album is laid out
  // without measuring each name, and a batch at a time, so that the first
  // screen shows while the rest is placed.
  setUniformItemSizes(true);
  setLayoutMode(QListView::Batched);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Click, Ctrl-click, Shift-click and the rubber band; the drag of a
  // selection moves it within the list.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionRectVisible(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setDropIndicatorShown(false);
  setFrameShape(QFrame::NoFrame);
  // There is no workspace colour outside Windows; Dark is what Qt's own
  // workspace (QMdiArea) is painted with.
  QPalette workspace = palette();
  workspace.setColor(QPalette::Base, workspace.color(QPalette::Dark));
  setPalette(workspace);
  setModel(&m_Model);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TPictureGrid::ListViewScroll);
  connect(&m_Loaders, &TThumbnailLoaders::Delivered, this, &TPictureGrid::LoaderDelivered);
  connect(&m_Loaders, &TThumbnailLoaders::MetadataRead, this, &TPictureGrid::LoaderMetadata);
  connect(&m_Loaders, &TThumbnailLoaders::Broken, this, &TPictureGrid::LoaderBroken);
  connect(&m_Loaders, &TThumbnailLoaders::LoadingCountChanged, this, &TPictureGrid::UpdateCursor);
}

int TPictureGrid::SelectedRow() const
{
  const QModelIndex current = selectionModel()->currentIndex();
  if (current.isValid() && selectionModel()->isSelected(current))
    return current.row();
  const std::vector<int> rows = SelectedRows();
  return rows.empty() ? -1 : rows.front();
}

std::vector<int> TPictureGrid::SelectedRows() const
{
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

int TPictureGrid::DropPlaceAt(const QPoint& point) const
{
  // The nearest item in view, and the side of it the point is on.
  const auto [first, end] = RowsInView();
  int best = -1;
  long long bestDistance = 0;
  for (int row = first; row < end; ++row) {
    const QPoint centre = ItemRect(row).center();
    const long long dx = point.x() - centre.x(), dy = point.y() - centre.y();
    const long long distance = dx * dx + dy * dy;
    if (best < 0 || distance < bestDistance) {
      best = row;
      bestDistance = distance;
    }
  }
  if (best < 0)
    return Count();
  const QRect rect = ItemRect(best);
  // Below the last line, or right of the last item: the end.
  if (best == Count() - 1 && (point.y() > rect.bottom() || point.x() > rect.center().x()))
    return Count();
  return point.x() < rect.center().x() ? best : best + 1;
}

void TPictureGrid::keyPressEvent(QKeyEvent* event)
{
  const bool move = event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
  const std::vector<int> rows = move ? SelectedRows() : std::vector<int>{};
  if (move && !rows.empty()) {
    switch (event->key()) {
    case Qt::Key_Left:
      emit MoveRequested(rows, std::max(0, rows.front() - 1));
      return;
    case Qt::Key_Right:
      emit MoveRequested(rows, std::min(Count(), rows.back() + 2));
      return;
    case Qt::Key_Home:
      emit MoveRequested(rows, 0);
      return;
    case Qt::Key_End:
      emit MoveRequested(rows, Count());
      return;
    default:
      break;
    }
  }
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit OpenRequested();
      return;
    case Qt::Key_Delete:
      emit DeleteRequested();
      return;
    default:
      break;
    }
  }
  QListView::keyPressEvent(event);
}

void TPictureGrid::startDrag(Qt::DropActions)
{
  const std::vector<int> rows = SelectedRows();
  if (rows.empty())
    return;
  QModelIndexList indexes;
  for (const int row : rows)
    indexes.append(m_Model.index(row));
  auto* drag = new QDrag(this);
  drag->setMimeData(m_Model.mimeData(indexes));
  const int shown = rows.front();
  drag->setPixmap(ImageList.Icon(ImageIndex(shown)).pixmap(iconSize() / 2));
  drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TPictureGrid::dragEnterEvent(QDragEnterEvent* event)
{
  dragMoveEvent(event);
}

void TPictureGrid::dragMoveEvent(QDragMoveEvent* event)
{
  // Only our own rows are taken here; files from outside go to the window.
  if (event->source() != this || !event->mimeData()->hasFormat(TPictureModel::RowsMimeType)) {
    event->ignore();
    return;
  }
  const QPoint point = event->position().toPoint();
  // Near the top or bottom edge the list scrolls, so that any place can be reached.
  const int edge = gridSize().height() / 3;
  if (point.y() < edge)
    verticalScrollBar()->setValue(verticalScrollBar()->value() - verticalScrollBar()->singleStep());
  else if (point.y() > viewport()->height() - edge)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + verticalScrollBar()->singleStep());
  const int place = DropPlaceAt(point);
  if (place != m_DropBefore) {
    m_DropBefore = place;
    viewport()->update();
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TPictureGrid::dragLeaveEvent(QDragLeaveEvent* event)
{
  m_DropBefore = -1;
  viewport()->update();
  event->accept();
}

void TPictureGrid::dropEvent(QDropEvent* event)
{
  m_DropBefore = -1;
  viewport()->update();
  if (event->source() != this) {
    event->ignore();
    return;
  }
  std::vector<int> rows;
  for (const std::uint64_t key : TPictureModel::DraggedKeys(event->mimeData())) {
    const int row = m_Model.RowOf(key);
    if (row >= 0)
      rows.push_back(row);
  }
  const int before = DropPlaceAt(event->position().toPoint());
  // Accepted as a copy, so that nothing of Qt's removes the dragged rows:
  // the window moves them.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (!rows.empty())
    emit MoveRequested(rows, before);
}

void TPictureGrid::paintEvent(QPaintEvent* event)
{
  QListView::paintEvent(event);
  if (m_DropBefore < 0 || Count() == 0)
    return;
  // A bar in the gap before the item the rows would go before, or after the
  // last item.
  const bool atEnd = m_DropBefore >= Count();
  const QRect item = ItemRect(atEnd ? Count() - 1 : m_DropBefore);
  const int spacing = std::max(2, (gridSize().width() - item.width()) / 2);
  const int x = atEnd ? item.right() + spacing : item.left() - spacing;
  QPainter painter(viewport());
  painter.fillRect(QRect(x - 1, item.top(), 3, item.height()), palette().color(QPalette::Highlight));
}

void TPictureGrid::SetCurrentRow(int row)
{
  selectionModel()->setCurrentIndex(m_Model.index(row), QItemSelectionModel::ClearAndSelect);
}

QRect TPictureGrid::ItemRect(int row) const
{
  return visualRect(m_Model.index(row));
}

int TPictureGrid::RowAt(const QPoint& point) const
{
  const QModelIndex index = indexAt(point);
  return index.isValid() ? index.row() : -1;
}

std::pair<int, int> TPictureGrid::RowsInView() const
{
  // Items stand in grid places, left to right and line by line, so the
  // first line's items give the columns and the first item where the lines
  // begin; no item beyond them needs to be laid out yet.
  const int count = Count();
  if (count == 0)
    return {0, 0};
  const QRect origin = ItemRect(0);
  if (!origin.isValid())
    return {0, 0};
  int columns = 1;
  QRect next;
  for (; columns < count; ++columns) {
    next = ItemRect(columns);
    if (!next.isValid() || next.top() != origin.top())
      break;
  }
  const int lineHeight =
    columns < count && next.isValid() && next.top() > origin.top() ? next.top() - origin.top() : gridSize().height();
  const QRect view = viewport()->rect();
  if (view.bottom() < origin.top())
    return {0, 0};
  const int firstLine = std::max(0, (view.top() - origin.top()) / std::max(1, lineHeight));
  const int lastLine = (view.bottom() - origin.top()) / std::max(1, lineHeight);
  const long long first = std::min<long long>(count, (long long)firstLine * columns);
  const long long end = std::min<long long>(count, ((long long)lastLine + 1) * columns);
  return {int(first), int(end)};
}

ThumbnailColours TPictureGrid::CellColours() const
{
  // The running style's colours for the button face and its 3-D edges.
  const QPalette system = QApplication::palette();
  return ThumbnailColours{system.color(QPalette::Button).rgb(), system.color(QPalette::Light).rgb(),
                          system.color(QPalette::Shadow).rgb(), system.color(QPalette::Dark).rgb()};
}

int TPictureGrid::AddPlaceholderThumbnail()
{
  QFile resource(QStringLiteral(":/BMP/1001"));
  if (!resource.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray bytes = resource.readAll();
  if (bytes.isEmpty())
    return 0;
  PLWinBmpEx picture;
  PLAnyPicDecoder::DecodeMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                                picture);
  QImage cell;
  DrawThumbnailCell(cell, picture, CellColours());
  return ImageList.Add(cell);
}

int TPictureGrid::AddBrokenThumbnail()
{
  // The placeholder with a red cross on a white disc: a picture that is
  // there but cannot be shown, unlike one still loading.
  QImage cell = ImageList.Image(m_Placeholder).toImage().convertToFormat(QImage::Format_RGB32);
  if (cell.isNull())
    return m_Placeholder;
  QPainter painter(&cell);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(cell.width() - 34, cell.height() - 34, 26, 26);
  painter.setPen(QPen(QColor(160, 0, 0), 2));
  painter.setBrush(Qt::white);
  painter.drawEllipse(disc);
  painter.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
  const QRectF cross = disc.adjusted(8, 8, -8, -8);
  painter.drawLine(cross.topLeft(), cross.bottomRight());
  painter.drawLine(cross.topRight(), cross.bottomLeft());
  painter.end();
  return ImageList.Add(cell);
}

QString TPictureGrid::BrokenReason(std::exception_ptr error)
{
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(UserMessage(e));
  } catch (...) {
  }
  return {};
}

void TPictureGrid::LoaderBroken(std::uint64_t key, std::exception_ptr reason)
{
  const int row = m_Model.RowOf(key);
  if (row < 0)
    return;
  DropCell(key);
  // Made with the first picture that needs it.
  if (m_BrokenCell < 0)
    m_BrokenCell = AddBrokenThumbnail();
  m_Model.SetBroken(row, BrokenReason(reason).toStdString());
  m_Model.SetCell(row, m_BrokenCell);
}

void TPictureGrid::DropCell(std::uint64_t key)
{
  if (m_WithCell.erase(key) == 0)
    return;
  const int row = m_Model.RowOf(key);
  if (row < 0)
    return;
  ImageList.Release(m_Model.Cell(row));
  m_Model.SetCell(row, m_Placeholder);
}

void TPictureGrid::ClearPictureList()
{
  // The records go with the rows; no loader may reach them afterwards, nor
  // the rest of a fill.
  m_Fill.Cancel();
  m_Loaders.ForgetAll();
  for (const std::uint64_t key : m_WithCell) {
    const int row = m_Model.RowOf(key);
    if (row >= 0)
      ImageList.Release(m_Model.Cell(row));
  }
  m_WithCell.clear();
  m_Window.clear();
  m_Model.Clear();
  UpdateCursor();
}

void TPictureGrid::DeleteListItem(int row)
{
  DeleteListItems({row});
}

void TPictureGrid::DeleteListItems(const std::vector<int>& rows)
{
  for (const int row : rows) {
    if (row < 0 || row >= Count())
      continue;
    const std::uint64_t key = m_Model.Key(row);
    DropCell(key);
    m_Window.erase(key);
    m_Loaders.Forget(key);
  }
  m_Model.RemoveRows(rows);
  // The rows after them move up: others come near the view.
  QMetaObject::invokeMethod(this, &TPictureGrid::ListViewScroll, Qt::QueuedConnection);
}

void TPictureGrid::Fill(std::vector<std::string> paths)
{
  BeginFill();
  m_Fill.Start(std::move(paths));
  UpdateCursor();
}

void TPictureGrid::Fill(TPictureFill::ReadFunction read)
{
  BeginFill();
  m_Fill.Start(std::move(read));
  UpdateCursor();
}

void TPictureGrid::BeginFill()
{
  ClearPictureList();
  ImageList.Clear();
  m_WindowKnown = false;
  m_Placeholder = AddPlaceholderThumbnail();
  m_BrokenCell = -1;
  m_Loaders.SetColours(CellColours());
  // A scaled screen draws the cell from the larger thumbnail.
  m_Loaders.SetCache(ThumbnailCacheFolder(),
                     devicePixelRatioF() > 1 ? ThumbnailFlavour::Large : ThumbnailFlavour::Normal);
  // Until the list is laid out, the first screens stand for the view: their
  // loaders come first, in list order, and only they make cells, so that the
  // first screen is not queued behind cells nobody sees.
  m_FirstScreens = FirstScreensItems();
}

void TPictureGrid::Append(std::vector<std::string> paths)
{
  if (paths.empty())
    return;
  const int firstRow = Count();
  const std::uint64_t firstKey = m_Model.Append(paths, m_Placeholder);
  std::vector<TThumbnailLoaders::Job> jobs;
  jobs.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::uint64_t key = firstKey + i;
    if (firstRow + int(i) < m_FirstScreens)
      m_Window.insert(key);
    jobs.push_back({key, std::move(paths[i])});
  }
  m_WindowKnown = true;
  m_Loaders.SetWindow(m_Window);
  m_Loaders.Start(std::move(jobs));
}

void TPictureGrid::EndFill(std::vector<std::string> missing)
{
  QMetaObject::invokeMethod(this, &TPictureGrid::ListViewScroll, Qt::QueuedConnection);
  UpdateCursor();
  emit FillEnded(missing);
}

int TPictureGrid::FirstScreensItems() const
{
  // Every cell takes one grid place, left to right, so the view of a list
  // scrolled to the top holds at most the first columns x lines of them (a
  // column lost to the scroll bar only leaves fewer).
  const QSize grid = gridSize();
  const QSize view = viewport()->size();
  const int columns = std::max(1, view.width() / std::max(1, grid.width()));
  const int lines = view.height() / std::max(1, grid.height()) + 1;
  // The view and the two screens below it that ListViewScroll keeps.
  return 3 * columns * lines;
}

void TPictureGrid::resizeEvent(QResizeEvent* event)
{
  QListView::resizeEvent(event);
  // A larger view brings more items near it; once laid out, see which.
  QMetaObject::invokeMethod(this, &TPictureGrid::ListViewScroll, Qt::QueuedConnection);
}

void TPictureGrid::ListViewScroll()
{
  const auto [first, end] = RowsInView();
  const int count = Count();
  // Two screens either side keep their cells, so that scrolling at any
  // usual pace finds them made; the rest let theirs go.
  const int margin = 2 * std::max(end - first, 1);
  const int windowFirst = std::max(0, first - margin);
  const int windowEnd = std::min(count, end + margin);
  std::vector<std::uint64_t> order;
  order.reserve(std::size_t(windowEnd - windowFirst));
  // In view first, then outwards from it.
  for (int row = first; row < end; ++row)
    order.push_back(m_Model.Key(row));
  for (int step = 1; first - step >= windowFirst || end - 1 + step < windowEnd; ++step) {
    if (end - 1 + step < windowEnd)
      order.push_back(m_Model.Key(end - 1 + step));
    if (first - step >= windowFirst)
      order.push_back(m_Model.Key(first - step));
  }
  std::unordered_set<std::uint64_t> window(order.begin(), order.end());

  std::vector<std::uint64_t> leaving;
  for (const std::uint64_t key : m_WithCell)
    if (window.count(key) == 0)
      leaving.push_back(key);
  for (const std::uint64_t key : leaving)
    DropCell(key);
  m_Window = window;
  m_WindowKnown = true;
  m_Loaders.SetWindow(std::move(window));
  // Pictures already thumbnailed come back from the cache.
  for (const std::uint64_t key : order) {
    const int row = m_Model.RowOf(key);
    const ListItemData& data = m_Model.Data(row);
    if (m_WithCell.count(key) == 0 && !data.PictureInfo.empty() && !data.Broken && !m_Loaders.Pending(key))
      m_Loaders.Start(key, data.PicturePath, !data.Metadata);
  }
  m_Loaders.MoveAhead(order);
}

void TPictureGrid::LoaderDelivered(std::uint64_t key, const QImage& cell, const QString& info)
{
  // Matched by key: the result of an item that has gone is dropped.
  const int row = m_Model.RowOf(key);
  if (row < 0)
    return;
  // A cell from the file's preview comes before the picture is decoded.
  if (!info.isEmpty())
    m_Model.SetInfo(row, info.toStdString());
  const bool near = !m_WindowKnown || m_Window.count(key) > 0;
  if (!near)
    return;  // away from the view: its cell is made again when it comes near
  if (cell.isNull()) {
    // It came near after its loader had started: fetch the cell now.
    m_Loaders.Start(key, m_Model.Data(row).PicturePath, !m_Model.Metadata(row));
    m_Loaders.MoveAhead({key});
    return;
  }
  DropCell(key);
  m_Model.SetCell(row, ImageList.Add(cell));
  m_WithCell.insert(key);
}

void TPictureGrid::LoaderMetadata(std::uint64_t key, const metadata::SharedMetadata& data)
{
  const int row = m_Model.RowOf(key);
  // What an edit set meanwhile is newer than what the loader read before it.
  if (row >= 0 && !m_Model.Metadata(row))
    m_Model.SetMetadata(row, data);
}

void TPictureGrid::UpdateCursor()
{
  setCursor(Filling() || LoadingCount() > 0 ? Qt::WaitCursor : Qt::ArrowCursor);
}
