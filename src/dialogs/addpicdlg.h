// The add-pictures dialog: the user browses the disk, previews picture
// files, gathers a list of them and adds the list to a new album (named in
// the new-album dialog) or to the album that is open. Its commit is
// AddPicturesToAlbum's (adding/AddPictures.h), which drops call too; the main
// window only refills its list when told to.
#pragma once

#include "adding/AddPictures.h"
#include "dialogs/Placement.h"

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class AlbumDB;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TImageEx;

class TAddPictureDlg : public QDialog {
  Q_OBJECT
public:
  // The pictures go into this catalogue, which outlives the dialog.
  TAddPictureDlg(QWidget* owner, AlbumDB& catalogue);

  // The patterns of the file list: every format the program can show.
  static const QString FileMask;
  // The catalogue's limit for a picture's path, in bytes.
  static constexpr std::size_t MaxPathBytes = AlbumPathMaxBytes;

  // The pictures among dropped files and folders, as the file list would
  // offer them: files that match the mask, and the matching files directly
  // inside each folder, sorted by name. Paths that are neither are left out.
  static QStringList PicturesOf(const QStringList& paths);
  // Tells the user what an addition left out: the copy that failed, the
  // paths too long for the catalogue.
  static void ShowLeftOut(const PictureAddition& addition, const AdditionOutcome& outcome, QWidget* parent);

  // Empty: a new album. Otherwise the current album, to be extended.
  void SetTargetAlbum(const std::string& name);
  std::string TargetAlbum;

  QLabel* Label2;
  TDriveComboBox* DriveComboBox;
  TDirectoryListBox* DirectoryListBox;
  TFileListBox* FileListBox;
  QPushButton* Select;
  QLabel* Label3;
  QListWidget* SelectedList;
  QPushButton* Remove;
  QPushButton* Clear;
  QLabel* FileName;
  QFrame* Panel1;
  TImageEx* PrevImage;
  QLabel* PicInfo;
  QLabel* PathLabel;
  // A folder or a picture typed or pasted here, then Enter, is shown in the
  // browser.
  QLineEdit* PathEdit;
  QPushButton* Cancel;
  QPushButton* Create;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QFrame* Bevel3;
  QFrame* Bevel4;
  QFrame* Bevel5;
  QFrame* Bevel6;

signals:
  // The album the pictures went into is now the catalogue's current album:
  // the main window lists it.
  void AlbumMadeCurrent();

public:
  // Adds the files to the chosen ones in their order, leaving out those
  // already chosen (letter case aside), as Select does.
  void AddFiles(const QStringList& paths);
  // The chosen pictures' full paths, in the list's order; the list shows
  // their names, each with its path as its tip.
  QStringList ChosenPaths() const;
  QString ChosenPath(int row) const;

public slots:
  void FormCreate();
  void FormShow();
  void DirectoryListBoxChange();
  void FileListBoxChange();
  void FileListBoxDblClick();
  void SelectClick();
  void SelectedListClick();
  void RemoveClick();
  void ClearClick();
  void PrevImageDblClick();
  void PrevImagePictureChange();
  void CancelClick();
  void CreateClick();
  void PathEditReturn();

protected:
  void showEvent(QShowEvent* event) override;
  // Esc asks as Cancel does; Enter does nothing.
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  // Lays the controls out for the dialog's size: the lists and the preview
  // take what it has beyond its first size.
  void Relayout();
  // Loads a file into the preview; a file it cannot show is reported and
  // the dialog goes on.
  void Preview(const QString& path, const QString& next = QString());
  // The commit, with a progress window while copies are made.
  AdditionOutcome Commit(const PictureAddition& addition);
  // True when nothing is chosen, or the user agrees to give the choice up.
  bool MayLeave();
  // The folders the chosen pictures lie in, each once.
  QStringList ChosenFolders() const;
  AlbumDB& m_Catalogue;
  CentredOnFirstShow m_Centring;
  // The file last loaded into the preview (also when it could not be
  // shown, so that one click reports it once); empty once it is cleared.
  QString m_ShownPath;
  // The file list's row last previewed: stepping down prefetches the row
  // below, stepping up the one above.
  int m_PreviewedRow = -1;
};
