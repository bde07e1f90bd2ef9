// The main window's thumbnail list as the window drives it: filling it from
// the catalogue, the tool tips and Delete picture. Split from Main.cpp,
// whose window it belongs to; the list itself is TPictureGrid.
#include "shell/Main.h"

#include "catalogue/Albumdb.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"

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
  const int selected = ListView->SelectedRow();
  if (selected < 0)
    return;
  // Known by key across the question, whose event loop may deliver.
  const std::uint64_t key = ListView->Model().Key(selected);
  if (!Confirm(Str(StrConfirmDropAlbum) + ListView->Text(selected) + QStringLiteral(" ?"), this))
    return;
  Guarded([&] {
    const int row = ListView->Model().RowOf(key);
    if (row < 0)
      return;
    // From the album on show, whatever a failed add has left current.
    const std::string path = ListView->Data(row).PicturePath;
    if (!m_Catalogue.DeletePicture(m_ShownAlbum.c_str(), path.c_str())) {
      // The album no longer holds it: the list keeps the item, which names
      // the picture, and the user is told.
      ShowError(Str(StrCannotOpen) + FromCatalogue(path), this);
      return;
    }
    ListView->DeleteListItem(row);
    // Qt moves the selection to a neighbour; a second Delete picture must
    // not find one to delete.
    ClearListSelection();
    ListView->viewport()->update();
  });
}
