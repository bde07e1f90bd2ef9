// The main window's thumbnail list: a QListView in icon mode over a
// TPictureModel, with the thumbnail loaders that fill its cells. Only the
// items near the view keep a cell of their own (the image list holds those
// and the placeholder); the others show the placeholder and get their cell
// again, from the cache, when they come near. Its cursor is the hourglass
// while it fills or any of its loaders is unfinished. UI thread only.
#pragma once

#include "display/Thumbnail.h"
#include "display/planydec.h"
#include "shell/ImageList.h"
#include "shell/LoadImage.h"
#include "shell/PictureFill.h"
#include "shell/PictureModel.h"

#include <QListView>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class TPictureGrid : public QListView {
  Q_OBJECT
public:
  explicit TPictureGrid(QWidget* parent = nullptr);

  // The cells shown: the placeholder at PlaceholderCell() and those of the
  // items near the view.
  TImageList ImageList;

  TPictureModel& Model() { return m_Model; }
  const TPictureModel& Model() const { return m_Model; }
  int Count() const { return m_Model.Count(); }
  QString Text(int row) const { return m_Model.Text(row); }
  const ListItemData& Data(int row) const { return m_Model.Data(row); }
  // The index in ImageList of the cell the row shows.
  int ImageIndex(int row) const { return m_Model.Cell(row); }
  int PlaceholderCell() const { return m_Placeholder; }
  // The cell of a picture that cannot be shown; -1 until one is.
  int BrokenCell() const { return m_BrokenCell; }
  // Loaders made and not yet finished.
  int LoadingCount() const { return m_Loaders.LoadingCount(); }

  // The selected row (the current one when it is selected, else the first);
  // -1 when none is.
  int SelectedRow() const;
  // Every selected row, in list order.
  std::vector<int> SelectedRows() const;
  // Makes the row current and the only one selected.
  void SetCurrentRow(int row);
  QRect ItemRect(int row) const;
  // The row under the point of the viewport; -1 when none is.
  int RowAt(const QPoint& point) const;
  // The rows whose grid places the viewport shows, as [first, end).
  std::pair<int, int> RowsInView() const;

  // Empties the list and lists the pictures of a new album that exist, in
  // album order, a batch per turn of the event loop (TPictureFill); then
  // FillEnded names those not found. A fill still running is dropped.
  void Fill(std::vector<std::string> paths);
  // The same with the paths read on the fill's worker, as a large album's
  // are; when the read fails, FillFailed says why and nothing is listed.
  void Fill(TPictureFill::ReadFunction read);
  // From Fill until FillEnded, or until the list is cleared.
  bool Filling() const { return m_Fill.Running(); }
  // Every item goes, and its loader with it; a fill still running stops.
  void ClearPictureList();
  // The item goes, and its loader with it.
  void DeleteListItem(int row);
  // These items go, and their loaders with them.
  void DeleteListItems(const std::vector<int>& rows);

  // Where a drag of rows would land now: the row it would go before (Count()
  // for the end); -1 while no such drag is over the list.
  int DropPlace() const { return m_DropBefore; }
  // The row a drag let go at this point of the viewport lands before.
  int DropPlaceAt(const QPoint& point) const;

signals:
  // The fill has listed every picture found; these were not, in album order.
  void FillEnded(const std::vector<std::string>& missing);
  // The fill's read of the album failed, with this exception.
  void FillFailed(std::exception_ptr failure);
  // The user moves these rows to stand before the row `before` (Count(): at
  // the end), by dragging them or by Ctrl+Shift with an arrow, Home or End.
  void MoveRequested(const std::vector<int>& rows, int before);
  // Enter on the list: view the selected picture.
  void OpenRequested();
  // The Delete key on the list.
  void DeleteRequested();

public slots:
  // The view has moved or changed size: the items near it keep or get their
  // cells, in view first, and the rest let theirs go.
  void ListViewScroll();
  void LoaderDelivered(std::uint64_t key, const QImage& cell, const QString& info);
  // The item's metadata, as its loader read it, goes into the model, unless
  // an edit has put newer there meanwhile.
  void LoaderMetadata(std::uint64_t key, const metadata::SharedMetadata& data);
  // The item shows the broken cell, and why as its info text.
  void LoaderBroken(std::uint64_t key, std::exception_ptr reason);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // The fill's steps: the list emptied, pictures listed after those listed
  // (their loaders handed to the workers in one go), the fill complete.
  void BeginFill();
  void Append(std::vector<std::string> paths);
  void EndFill(std::vector<std::string> missing);
  void UpdateCursor();
  ThumbnailColours CellColours() const;
  int AddPlaceholderThumbnail();
  int AddBrokenThumbnail();
  static QString BrokenReason(std::exception_ptr error);
  // The item no longer keeps its cell: it shows the placeholder again.
  void DropCell(std::uint64_t key);
  // How many items the view of a freshly filled list and its margin hold,
  // before the list has been laid out.
  int FirstScreensItems() const;

  TPictureModel m_Model;
  TThumbnailLoaders m_Loaders;
  TPictureFill m_Fill;
  int m_Placeholder = 0;
  int m_BrokenCell = -1;
  // The items near the view, whose cells are kept (the first screens until
  // the list has been laid out after a fill), and the items that hold a cell.
  std::unordered_set<std::uint64_t> m_Window;
  bool m_WindowKnown = false;
  std::unordered_set<std::uint64_t> m_WithCell;
  // During a fill: how many of the first items stand for the view.
  int m_FirstScreens = 0;
  // The drop marker's place while rows are dragged over the list; -1: none.
  int m_DropBefore = -1;
};
