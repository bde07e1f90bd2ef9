/*
 * Keeps the listed pictures as rows in one vector and tells attached views of changes through Qt's
 * model signals. Append gives the rows rising keys, and m_RowOfKey leads from a key to its present
 * row, so a change that shifts rows has to renumber that map through IndexRows. Scattered removals
 * and Arrange are told as layout changes, which carry the persistent indexes over to the new rows.
 * A drag travels as keys, written by mimeData and read back by DraggedKeys.
 */
#include "shell/PictureModel.h"

#include "platform/Texts.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

const QString TPictureModel::RowsMimeType = QStringLiteral("application/x-fotavo-picture-rows");

TPictureModel::TPictureModel(const TImageList& cells, QObject* parent) : QAbstractListModel(parent), m_Cells(cells) {}

int TPictureModel::rowCount(const QModelIndex& parent) const
{
  // A flat list: the rows hang under the invalid root index, and a row has no children of its own.
  return parent.isValid() ? 0 : Count();
}

QVariant TPictureModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() >= Count())
    return {};
  const Row& row = m_Rows[std::size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole:
    return Text(index.row());
  case Qt::DecorationRole:
    return m_Cells.Icon(row.cell);
  case Qt::ToolTipRole:
    if (row.data.PictureInfo.empty())
      return {};
    return QString::fromStdString(row.data.PictureInfo);
  case PathRole:
    return FromCatalogue(row.data.PicturePath);
  case MetadataRole:
    return QVariant::fromValue(row.data.Metadata);
  default:
    return {};
  }
}

Qt::ItemFlags TPictureModel::flags(const QModelIndex& index) const
{
  const Qt::ItemFlags flags = QAbstractListModel::flags(index);
  return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList TPictureModel::mimeTypes() const
{
  return {RowsMimeType};
}

// Writes the keys as 64-bit values one after another, with no count in front; DraggedKeys reads
// until the bytes end. Keys rather than row numbers, so that rows moved during the drag are still
// found through RowOf.
QMimeData* TPictureModel::mimeData(const QModelIndexList& indexes) const
{
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  for (const QModelIndex& index : indexes)
    if (index.isValid() && index.row() < Count())
      out << quint64(Key(index.row()));
  auto* data = new QMimeData;
  data->setData(RowsMimeType, bytes);
  return data;
}

std::vector<std::uint64_t> TPictureModel::DraggedKeys(const QMimeData* data)
{
  std::vector<std::uint64_t> keys;
  if (!data || !data->hasFormat(RowsMimeType))
    return keys;
  QDataStream in(data->data(RowsMimeType));
  while (!in.atEnd()) {
    quint64 key = 0;
    in >> key;
    // A tail shorter than a key ends the reading, and the keys before it stand: 20 bytes give two
    // keys of 8 bytes, and the last 4 are dropped.
    if (in.status() != QDataStream::Ok)
      break;
    keys.push_back(key);
  }
  return keys;
}

// The row must lie in 0 to Count() - 1; it is not checked here. A path without a slash is its own
// name.
QString TPictureModel::Text(int row) const
{
  const std::string& path = m_Rows[std::size_t(row)].data.PicturePath;
  const std::size_t slash = path.find_last_of('/');
  return FromCatalogue(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::uint64_t TPictureModel::Append(const std::vector<std::string>& paths, int cell)
{
  // Keys start at 1 and go up by one per row: two paths on a new model get 1 and 2, and 1 is
  // returned. With no paths this is the key the next row will get, which no row has yet.
  const std::uint64_t first = m_NextKey + 1;
  if (paths.empty())
    return first;
  // Reserved before the view hears of the rows, so that a failure leaves
  // model and view as they were.
  m_Rows.reserve(m_Rows.size() + paths.size());
  m_RowOfKey.reserve(m_Rows.size() + paths.size());
  // Both ends are inclusive: 3 paths added to 10 rows are rows 10 to 12.
  beginInsertRows({}, Count(), Count() + int(paths.size()) - 1);
  for (const std::string& path : paths) {
    m_Rows.push_back(Row{++m_NextKey, ListItemData{path, {}, false, nullptr}, cell});
    m_RowOfKey.emplace(m_NextKey, Count() - 1);
  }
  endInsertRows();
  return first;
}

// m_NextKey runs on, so a key from before the reset is not given again and RowOf answers -1 for
// it.
void TPictureModel::Clear()
{
  beginResetModel();
  m_Rows.clear();
  m_Rows.shrink_to_fit();
  m_RowOfKey.clear();
  endResetModel();
}

// Overwrites the entries from this row to the end, but erases none: the keys of removed rows have
// to be taken out by the caller. Rows before it must still stand where the map says.
void TPictureModel::IndexRows(std::size_t from)
{
  for (std::size_t row = from; row < m_Rows.size(); ++row)
    m_RowOfKey[m_Rows[row].key] = int(row);
}

void TPictureModel::RemoveRow(int row)
{
  RemoveRows({row});
}

void TPictureModel::RemoveRows(std::vector<int> rows)
{
  // Sorted, without duplicates or rows out of range, the list can be tested for a single run below
  // and walked in step with m_Rows.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int row) { return row < 0 || row >= Count(); }), rows.end());
  if (rows.empty())
    return;
  // Rows 3, 4, 5 span 5 - 3 + 1 = 3, which is their number, so they are one run; 3 and 5 span 3
  // but are two.
  if (rows.back() - rows.front() + 1 == int(rows.size())) {
    // One run: the view hears of exactly these rows going.
    beginRemoveRows({}, rows.front(), rows.back());
    for (const int row : rows)
      m_RowOfKey.erase(m_Rows[std::size_t(row)].key);
    m_Rows.erase(m_Rows.begin() + rows.front(), m_Rows.begin() + rows.back() + 1);
    endRemoveRows();
    IndexRows(std::size_t(rows.front()));
    return;
  }
  // Many runs, as a selection of scattered pictures leaves: one change of
  // the layout, as a filter's proxy makes, rather than a removal per run
  // that the view and the selection work through each time.
  emit layoutAboutToBeChanged();
  // The new row of each old one, -1 for a row that goes. Removing 1 and 3 of five rows gives 0,
  // -1, 1, -1, 2.
  std::vector<int> newRowOf(m_Rows.size(), -1);
  std::vector<Row> kept;
  kept.reserve(m_Rows.size() - rows.size());
  std::size_t next = 0;
  for (std::size_t row = 0; row < m_Rows.size(); ++row) {
    if (next < rows.size() && rows[next] == int(row)) {
      ++next;
      m_RowOfKey.erase(m_Rows[row].key);
      continue;
    }
    newRowOf[row] = int(kept.size());
    kept.push_back(std::move(m_Rows[row]));
  }
  m_Rows = std::move(kept);
  IndexRows(std::size_t(rows.front()));
  // Qt pairs the two lists by position, so a removed row gets an invalid index in its place rather
  // than being left out.
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& index : persistent) {
    const int row =
      index.isValid() && std::size_t(index.row()) < newRowOf.size() ? newRowOf[std::size_t(index.row())] : -1;
    moved.append(row < 0 ? QModelIndex() : this->index(row));
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged();
}

// order[i] is the old row that comes to stand at row i, and newRowOf is its inverse: order 2, 0, 1
// gives newRowOf 1, 2, 0.
void TPictureModel::Arrange(const std::vector<int>& order)
{
  if (order.size() != m_Rows.size())
    return;
  std::vector<Row> arranged;
  arranged.reserve(m_Rows.size());
  std::vector<int> newRowOf(m_Rows.size(), -1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int old = order[i];
    // With the sizes equal, no row out of range and none twice, order is a full permutation. This
    // is settled before the first signal and the first move, so a refused order changes nothing.
    if (old < 0 || old >= Count() || newRowOf[std::size_t(old)] >= 0)
      return;
    newRowOf[std::size_t(old)] = int(i);
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  for (const int old : order)
    arranged.push_back(std::move(m_Rows[std::size_t(old)]));
  m_Rows = std::move(arranged);
  IndexRows(0);
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& index : persistent)
    moved.append(index.isValid() && index.row() < Count() ? this->index(newRowOf[std::size_t(index.row())])
                                                          : QModelIndex());
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TPictureModel::RowOf(std::uint64_t key) const
{
  const auto found = m_RowOfKey.find(key);
  return found == m_RowOfKey.end() ? -1 : found->second;
}

void TPictureModel::SetCell(int row, int cell)
{
  m_Rows[std::size_t(row)].cell = cell;
  const QModelIndex changed = index(row);
  // Naming the role lets a view see that only the icon changed.
  emit dataChanged(changed, changed, {Qt::DecorationRole});
}

void TPictureModel::SetMetadata(int row, metadata::SharedMetadata data)
{
  m_Rows[std::size_t(row)].data.Metadata = std::move(data);
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {MetadataRole});
}

void TPictureModel::SetMetadata(const std::unordered_map<std::string, metadata::SharedMetadata>& byPath)
{
  if (byPath.empty())
    return;
  // One notice per run of changed rows, not per row.
  int runFirst = -1;
  // end is the row after the run: when rows 2 to 4 match and 5 does not, endRun(5) reports 2 to 4.
  // Without an open run it sends nothing.
  const auto endRun = [&](int end) {
    if (runFirst >= 0)
      emit dataChanged(index(runFirst), index(end - 1), {MetadataRole});
    runFirst = -1;
  };
  for (int row = 0; row < Count(); ++row) {
    ListItemData& data = m_Rows[std::size_t(row)].data;
    const auto found = byPath.find(data.PicturePath);
    if (found == byPath.end()) {
      endRun(row);
      continue;
    }
    data.Metadata = found->second;
    if (runFirst < 0)
      runFirst = row;
  }
  // A run that reaches the last row has no unmatched row after it to close it.
  endRun(Count());
}

std::vector<std::string> TPictureModel::Paths() const
{
  std::vector<std::string> paths;
  paths.reserve(m_Rows.size());
  for (const Row& row : m_Rows)
    paths.push_back(row.data.PicturePath);
  return paths;
}
