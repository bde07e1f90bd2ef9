// The main window's thumbnail list: filling it from the catalogue, the
// loaders' deliveries, the tool tips and Delete picture. Split from Main.cpp,
// whose window it belongs to.
#include "shell/Main.h"

#include "catalogue/Albumdb.h"
#include "display/winbmpex.h"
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
  setIcon(QIcon(images.Image(index)));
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
    m_ItemOf.erase(picture->Key);
    m_Loaders.Forget(picture->Key);
  }
}

void TMainForm::DeleteListItem(QListWidgetItem* item)
{
  ListViewDeletion(item);
  delete item;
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
  ImageList.Clear();
  ClearPictureList();
  // The items about to be listed are this album's, even if a failure ends
  // the fill part way.
  m_ShownAlbum = m_Catalogue.CurrentAlbumName();
  const int placeholder = AddPlaceholderThumbnail();
  m_Loaders.SetColours(CellColours());

  for (int i = 0; i < m_Catalogue.PictureCount(); ++i) {
    m_Catalogue.ReadNextPicture();
    std::string path = m_Catalogue.CurrentPicturePath();
    if (!files::Exists(path)) {
      ShowError(Str(StrCannotOpen) + FromCatalogue(path) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing), this);
      continue;
    }
    const std::uint64_t key = ++m_NextKey;
    auto* item = new TPictureItem(key, path);
    item->SetImageIndex(placeholder, ImageList);
    ListView->addItem(item);
    m_ItemOf.emplace(key, item);
    m_Loaders.Start(key, std::move(path));
  }

  AlbumOpen = true;
  UpdateCommandState();
  setWindowTitle(Str(StrProductName) + QStringLiteral(" - ") + FromCatalogue(m_Catalogue.CurrentAlbumName()));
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
  std::vector<std::uint64_t> inView;
  for (int row = first; row < count; ++row) {
    const QRect rect = ListView->visualItemRect(ListView->item(row));
    if (rect.top() > view.bottom())
      break;
    if (auto* picture = dynamic_cast<TPictureItem*>(ListView->item(row)))
      inView.push_back(picture->Key);
  }
  m_Loaders.MoveAhead(inView);
}

void TMainForm::LoaderDelivered(std::uint64_t key, const QImage& cell, const QString& info)
{
  const auto item = m_ItemOf.find(key);
  if (item == m_ItemOf.end())
    return;
  item->second->SetImageIndex(ImageList.Add(cell), ImageList);
  item->second->Data.PictureInfo = info.toStdString();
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
    SelectShownAlbum();
    const ListItemData* data = ItemData(item);
    if (data && !m_Catalogue.DeletePicture(data->PicturePath.c_str())) {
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
