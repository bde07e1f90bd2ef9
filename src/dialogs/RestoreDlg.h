// Bringing the catalogue back from a backup. TRestoreDlg lists the backups
// it is handed, newest first, each with the date and time it was taken and
// the albums and pictures it holds, the newest chosen; it returns the
// choice, and the main window restores it. OfferRestore is the question a
// start asks when album.db failed its check.
#pragma once

#include "catalogue/Backups.h"
#include "catalogue/CatalogueRestore.h"
#include "dialogs/Placement.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

class TRestoreDlg : public QDialog {
  Q_OBJECT
public:
  // Lists the backups that pass the check of the depth they were checked to.
  TRestoreDlg(QWidget* owner, const std::vector<BackupInfo>& backups);

  // The backup chosen, once 恢复 is pressed.
  const std::optional<BackupInfo>& Chosen() const { return m_Chosen; }

  QLabel* HintLabel;
  QTreeWidget* BackupList;
  QLabel* NoteLabel;
  QPushButton* BtnRestore;
  QPushButton* BtnCancel;

public slots:
  void BackupListClick();
  void BtnRestoreClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::vector<BackupInfo> m_Backups;  // in the list's order
  std::optional<BackupInfo> m_Chosen;
  CentredOnFirstShow m_Centring;
};

// The backup's date and time as the user reads it: "2024-05-01 14:30:12".
QString BackupTimeShown(const BackupTime& time);

// Says that album.db is damaged, with the damaged-catalogue message first,
// where its bytes are kept, and offers the newest sound backup by its date
// and what it holds: true when the user takes it (the default button).
bool OfferRestore(QWidget* owner, const DamagedCatalogue& damaged);
