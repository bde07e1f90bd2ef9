// The main window's thumbnail list as the window drives it: filling it from
// the catalogue, the tool tips and Delete picture. Split from Main.cpp,
// whose window it belongs to; the list itself is TPictureGrid.
#include "shell/Main.h"

#include "catalogue/AlbumOrder.h"
#include "catalogue/Albumdb.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"

#include <unordered_map>

void TMainForm::FillPictureList()
{
  // Emptied first, so that a failure to read the album leaves no other
  // album's items.
  ListView->ClearPictureList();
  ++m_FillsBegun;
  // The items about to be listed are this album's.
  m_ShownAlbum = m_Catalogue.CurrentAlbumName();
  // The album's block in one read, not a read per picture, and on the
  // fill's worker: a large album's takes longer than a frame.
  auto read = std::make_shared<AlbumPictureRead>(m_Catalogue.BeginPictureRead(m_ShownAlbum.c_str()));

  AlbumOpen = true;
  UpdateCommandState();
  setWindowTitle(Str(StrProductName) + QStringLiteral(" - ") + FromCatalogue(m_Catalogue.CurrentAlbumName()));
  // The pictures found are listed as the grid's fill finds them; those
  // missing are told of once it has ended (PictureListFilled).
  ListView->Fill([read] { return AlbumDB::ReadPictures(*read); });
}

void TMainForm::PictureListFailed(std::exception_ptr failure)
{
  try {
    std::rethrow_exception(failure);
  } catch (const CatalogueChanged&) {
    // Changed while the fill read it: read as it stands now.
    Guarded([&] { FillPictureList(); });
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void TMainForm::PictureListFilled(const std::vector<std::string>& missing)
{
  // Each box runs the event loop, which may begin another fill: the boxes
  // of an album no longer on show stop there.
  const std::vector<std::string> told = missing;
  const std::uint64_t fill = m_FillsBegun;
  for (const std::string& path : told) {
    if (m_FillsBegun != fill)
      return;
    ShowError(Str(StrCannotOpen) + FromCatalogue(path) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing), this);
  }
}

void TMainForm::ListViewInfoTip(int row, QString& infoTip)
{
  if (row >= 0 && row < ListView->Count())
    infoTip = QString::fromStdString(ListView->Data(row).PictureInfo);
}

void TMainForm::DelPictureClick()
{
  const std::vector<int> selected = ListView->SelectedRows();
  if (selected.empty())
    return;
  // Known by key across the question, whose event loop may deliver.
  std::vector<std::uint64_t> keys;
  for (const int row : selected)
    keys.push_back(ListView->Model().Key(row));
  const QString what =
    selected.size() == 1 ? ListView->Text(selected.front()) : Str(StrSeveralPictures).arg(qsizetype(selected.size()));
  if (!Confirm(Str(StrConfirmDropAlbum) + what + QStringLiteral(" ?"), this))
    return;
  Guarded([&] {
    // From the album on show, whatever a failed add has left current.
    const std::string album = m_ShownAlbum;
    const std::vector<std::string> before = m_Catalogue.Pictures(album.c_str());
    std::unordered_map<std::string, int> held;
    for (const std::string& path : before)
      ++held[path];
    std::vector<int> rows;
    std::vector<std::string> paths;
    std::vector<std::string> notHeld;
    for (const std::uint64_t key : keys) {
      const int row = ListView->Model().RowOf(key);
      if (row < 0)
        continue;
      const std::string& path = ListView->Data(row).PicturePath;
      const auto found = held.find(path);
      if (found == held.end() || found->second == 0) {
        // The album no longer holds it: the list keeps the item, which
        // names the picture, and the user is told.
        notHeld.push_back(path);
        continue;
      }
      --found->second;
      rows.push_back(row);
      paths.push_back(path);
    }
    const std::vector<std::string> remaining = Without(before, paths);
    // Every picture in one change of the album, however many there are.
    if (!rows.empty() && m_Catalogue.SetPictures(album.c_str(), remaining)) {
      // Emptied first: a selection of many rows would otherwise be worked
      // out again at every run of rows removed.
      ClearListSelection();
      ListView->DeleteListItems(rows);
      RecordChange(
        QStringLiteral("删除图片"), [this, album, before] { SetAlbumPictures(album, before, false); },
        [this, album, remaining] { SetAlbumPictures(album, remaining, false); });
    }
    // Qt moves the selection to a neighbour; a second Delete picture must
    // not find one to delete.
    ClearListSelection();
    ListView->viewport()->update();
    for (const std::string& path : notHeld)
      ShowError(Str(StrCannotOpen) + FromCatalogue(path), this);
  });
}
