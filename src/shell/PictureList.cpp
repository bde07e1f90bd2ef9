// The main window's thumbnail list as the window drives it: filling it from
// the catalogue, the tool tips and Delete picture. Split from Main.cpp,
// whose window it belongs to; the list itself is TPictureGrid.
#include "shell/Main.h"

#include "catalogue/Albumdb.h"
#include "platform/Files.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"

void TMainForm::FillPictureList()
{
  ListView->BeginFill();
  // The items about to be listed are this album's, even if a failure ends
  // the fill part way.
  m_ShownAlbum = m_Catalogue.CurrentAlbumName();

  // The pictures go to the list, and their loaders to the workers, in one
  // hand-over, not one by one: a large album is listed in a fraction of the
  // time. Those gathered so far go before a message box, which lets them
  // deliver while it is open, and before a failure ends the fill.
  std::vector<std::string> gathered;
  const auto listGathered = [&] {
    ListView->Append(std::move(gathered));
    gathered.clear();
  };
  // One listing per folder instead of a stat() per picture.
  files::ExistenceCheck existence;
  try {
    // The album's block in one read, not a read per picture.
    std::vector<std::string> pictures = m_Catalogue.Pictures(m_ShownAlbum.c_str());
    gathered.reserve(pictures.size());
    for (std::string& path : pictures) {
      if (!existence.Exists(path)) {
        listGathered();
        ShowError(Str(StrCannotOpen) + FromCatalogue(path) + QStringLiteral(", ") + Str(StrFileDamagedOrMissing), this);
        // The user may have changed the folders while the box was open.
        existence.Forget();
        continue;
      }
      gathered.push_back(std::move(path));
    }
  } catch (...) {
    listGathered();
    throw;
  }
  listGathered();
  ListView->EndFill();

  AlbumOpen = true;
  UpdateCommandState();
  setWindowTitle(Str(StrProductName) + QStringLiteral(" - ") + FromCatalogue(m_Catalogue.CurrentAlbumName()));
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
