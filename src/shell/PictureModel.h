// The thumbnail list's items as a list model: one row per listed picture,
// known by a key given once when the row is appended, so that a loader's
// result finds its row again, or finds it gone, however the rows have been
// moved since. A row is plain data (its
// record and the index of the cell it shows in a TImageList); the view asks
// only for the rows it paints, so a large album costs no widget per item.
#pragma once

#include "shell/ImageList.h"
#include "shell/SharedMetadata.h"

#include <QAbstractListModel>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The record on each item of the thumbnail list.
struct ListItemData {
  std::string PicturePath;  // as the catalogue stores it
  std::string PictureInfo;  // "640 x 480 x 32 b ", empty until the thumbnail arrives
  // The picture cannot be shown; PictureInfo says why.
  bool Broken = false;
  // What the picture and its sidecar say (caption, rating, keywords ...):
  // null until the item's loader has read it, then replaced whole, never
  // changed in place, by the loader or after an edit (SetMetadata).
  metadata::SharedMetadata Metadata;
};

class TPictureModel : public QAbstractListModel {
  Q_OBJECT
public:
  // The picture's path as the catalogue stores it, as text.
  static constexpr int PathRole = Qt::UserRole;
  // The picture's metadata, a metadata::SharedMetadata (null until read);
  // dataChanged names this role when it arrives or changes.
  static constexpr int MetadataRole = Qt::UserRole + 1;
  // The drag of rows within the list: their keys, which nothing outside the
  // program reads.
  static const QString RowsMimeType;

  // Shows the cells of this image list, which outlives the model.
  explicit TPictureModel(const TImageList& cells, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  // The file's name, its cell, its info text as the tip and its path.
  QVariant data(const QModelIndex& index, int role) const override;
  // Rows may be dragged, to be moved within the list.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  // The keys a drag of this model's rows carries; empty for any other drag.
  static std::vector<std::uint64_t> DraggedKeys(const QMimeData* data);

  int Count() const { return int(m_Rows.size()); }
  // Appends a row per path, each showing the cell at that index; returns
  // the key of the first, the others following it one by one.
  std::uint64_t Append(const std::vector<std::string>& paths, int cell);
  // Every row goes.
  void Clear();
  void RemoveRow(int row);
  // These rows go, in as few steps as they stand in runs.
  void RemoveRows(std::vector<int> rows);
  // The rows stand in this order: order lists every present row once, as
  // MovedOrder gives it. Selections and the current item follow their rows.
  void Arrange(const std::vector<int>& order);

  std::uint64_t Key(int row) const { return m_Rows[std::size_t(row)].key; }
  // The row of the item known by key; -1 once it has gone.
  int RowOf(std::uint64_t key) const;
  const ListItemData& Data(int row) const { return m_Rows[std::size_t(row)].data; }
  // The file's name, as the item is captioned.
  QString Text(int row) const;
  int Cell(int row) const { return m_Rows[std::size_t(row)].cell; }
  void SetCell(int row, int cell);
  // Nothing shows the info text but the tip, which asks when it opens.
  void SetInfo(int row, std::string info) { m_Rows[std::size_t(row)].data.PictureInfo = std::move(info); }
  void SetBroken(int row, std::string reason)
  {
    ListItemData& data = m_Rows[std::size_t(row)].data;
    data.PictureInfo = std::move(reason);
    data.Broken = true;
  }
  // The row's metadata, read or written anew: the view repaints it.
  void SetMetadata(int row, metadata::SharedMetadata data);
  // The same for every row that shows one of these pictures (paths as the
  // catalogue stores them), as an edit of many pictures tells what it wrote.
  void SetMetadata(const std::unordered_map<std::string, metadata::SharedMetadata>& byPath);
  const metadata::SharedMetadata& Metadata(int row) const { return m_Rows[std::size_t(row)].data.Metadata; }
  // The paths in row order.
  std::vector<std::string> Paths() const;

private:
  struct Row {
    std::uint64_t key;
    ListItemData data;
    int cell;
  };

  void IndexRows(std::size_t from);

  const TImageList& m_Cells;
  std::vector<Row> m_Rows;
  // Each key's row, so that a key finds its row after a move too.
  std::unordered_map<std::uint64_t, int> m_RowOfKey;
  std::uint64_t m_NextKey = 0;
};
