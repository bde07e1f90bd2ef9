#include "shell/PictureModel.h"

#include "platform/Texts.h"

#include <algorithm>

TPictureModel::TPictureModel(const TImageList& cells, QObject* parent) : QAbstractListModel(parent), m_Cells(cells) {}

int TPictureModel::rowCount(const QModelIndex& parent) const
{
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
  default:
    return {};
  }
}

QString TPictureModel::Text(int row) const
{
  const std::string& path = m_Rows[std::size_t(row)].data.PicturePath;
  const std::size_t slash = path.find_last_of('/');
  return FromCatalogue(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::uint64_t TPictureModel::Append(const std::vector<std::string>& paths, int cell)
{
  const std::uint64_t first = m_NextKey + 1;
  if (paths.empty())
    return first;
  // Reserved before the view hears of the rows, so that a failure leaves
  // model and view as they were.
  m_Rows.reserve(m_Rows.size() + paths.size());
  beginInsertRows({}, Count(), Count() + int(paths.size()) - 1);
  for (const std::string& path : paths)
    m_Rows.push_back(Row{++m_NextKey, ListItemData{path, {}}, cell});
  endInsertRows();
  return first;
}

void TPictureModel::Clear()
{
  beginResetModel();
  m_Rows.clear();
  m_Rows.shrink_to_fit();
  endResetModel();
}

void TPictureModel::RemoveRow(int row)
{
  beginRemoveRows({}, row, row);
  m_Rows.erase(m_Rows.begin() + row);
  endRemoveRows();
}

int TPictureModel::RowOf(std::uint64_t key) const
{
  // Keys rise with the rows, and removing a row keeps that order.
  const auto found =
    std::lower_bound(m_Rows.begin(), m_Rows.end(), key, [](const Row& row, std::uint64_t k) { return row.key < k; });
  if (found == m_Rows.end() || found->key != key)
    return -1;
  return int(found - m_Rows.begin());
}

void TPictureModel::SetCell(int row, int cell)
{
  m_Rows[std::size_t(row)].cell = cell;
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {Qt::DecorationRole});
}

std::vector<std::string> TPictureModel::Paths() const
{
  std::vector<std::string> paths;
  paths.reserve(m_Rows.size());
  for (const Row& row : m_Rows)
    paths.push_back(row.data.PicturePath);
  return paths;
}
