// The main window's way back to a sound catalogue: opening it at start,
// where a catalogue that fails its check is kept aside and the newest sound
// backup offered, and File › 恢复相册文件..., which lists the backups and
// restores the one chosen. Split from Main.cpp, whose window it belongs to.
#include "catalogue/Albumdb.h"
#include "catalogue/Backups.h"
#include "catalogue/CatalogueRestore.h"
#include "dialogs/RestoreDlg.h"
#include "platform/MessageBoxes.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>

#include <exception>

namespace {

// How long the status line says which backup was put back.
constexpr int RestoredNoticeMs = 15000;

}  // namespace

void TMainForm::OpenCatalogueAtStart()
{
  try {
    m_Catalogue.OpenCatalogue();
    return;
  } catch (const CatalogueDamaged&) {
    // Below: the file is kept aside and a backup offered.
  } catch (const std::exception& error) {
    ShowException(error);
    return;
  }
  // Declined or not offered, the damaged file stays as it is and every
  // change is refused with the way back (File › 恢复相册文件...).
  const DamagedCatalogue damaged = KeepDamagedCatalogue(m_Catalogue);
  if (!damaged.offer) {
    ShowError(Str(StrCatalogueDamaged), this);
    return;
  }
  if (!OfferRestore(this, damaged))
    return;
  Guarded([&] {
    RestoreBackup(m_Catalogue, damaged.offer->path);
    ShowRestored(*damaged.offer);
  });
}

void TMainForm::FileRestoreClick()
{
  Guarded([&] {
    TRestoreDlg chooser(this, ListBackups(m_Catalogue.Folder(), CheckDepth::Outline));
    if (chooser.exec() != QDialog::Accepted || !chooser.Chosen())
      return;
    const BackupInfo chosen = *chooser.Chosen();
    RestoreBackup(m_Catalogue, chosen.path);
    ShowRestored(chosen);
  });
}

void TMainForm::ShowRestored(const BackupInfo& backup)
{
  // The changes of this run were made to the catalogue now replaced.
  UndoStack->clear();
  bool shownExists = false;
  m_Catalogue.ListAlbums([&](const char* name) {
    shownExists = shownExists || (!m_ShownAlbum.empty() && SameAlbumName(name, m_ShownAlbum));
  });
  if (shownExists) {
    m_Catalogue.SelectAlbum(m_ShownAlbum.c_str());
    FillPictureList();
  } else {
    ListView->ClearPictureList();
    m_ShownAlbum.clear();
    setWindowTitle(Str(StrProductName));
    AlbumOpen = false;
    UpdateCommandState();
    tbDelPicture->setEnabled(ItemSelected());
    RememberShownAlbum();
  }
  StatusLine->showMessage(
    Str(StrRestored).arg(BackupTimeShown(backup.time)).arg(backup.check.albums).arg(backup.check.pictures),
    RestoredNoticeMs);
}
