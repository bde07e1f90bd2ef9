// The new-album dialog: the user names a new album and chooses whether its
// pictures are copied into a folder of their own. It creates nothing in the
// catalogue; the add-pictures dialog reads its results and does the work.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class AlbumDB;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TNewAlbumDlg : public QDialog {
  Q_OBJECT
public:
  // The catalogue gives the names already taken; the dialog changes nothing
  // in it.
  TNewAlbumDlg(QWidget* owner, AlbumDB& catalogue);

  // Results, read once the dialog has closed with Accepted.
  QString AlbumName;
  // Whether the album takes copies of its pictures into AlbumFolder: follows
  // the check box.
  bool CopyIntoAlbumFolder = false;
  // Set only when copying was chosen: absolute and clean, without a
  // trailing "/".
  QString AlbumFolder;

  // The folder a typed path names. A relative one, or one that starts with
  // "~/", is taken in the home folder: the album records its pictures by
  // absolute paths, which must not depend on the folder the program ran in.
  static QString AbsoluteFolder(const QString& typed);
  // Where an album's copies go unless the user says otherwise: a folder
  // named after the album in the user's Pictures folder, never the folder
  // the pictures come from, into which nothing would be copied.
  static QString DefaultFolder(const QString& albumName);

  // The one rule for a name the user gives an album: StrNameInUse when one
  // of taken is the same name (SameAlbumName), StrNameTooLong when the
  // catalogue cannot hold it; -1 when it may be used.
  static int NameRefusal(const QStringList& taken, const QString& name);

  // Makes sure the folder exists, creating it when only its last level is
  // missing. Throws Exception with string 4 for a path that cannot name a
  // folder (empty, a NUL, too long) and string 5 when it cannot be made.
  static void EnsureFolder(const QString& folder);

  QLabel* Label1;
  QListWidget* ListBox;
  QLabel* Label2;
  QLineEdit* Name;
  QLabel* Label3;
  QLineEdit* Location;
  QPushButton* Browse;
  QCheckBox* checkboxCopyFile;
  QPushButton* BtnCancel;
  QPushButton* BtnOK;

public slots:
  void FormCreate();
  void NameChange();
  void checkboxCopyFileClick();
  void BrowseClick();
  void BtnOKClick();
  void BtnCancelClick();

private:
  AlbumDB& m_Catalogue;
  // The user has typed or chosen a folder: it no longer follows the name.
  bool m_LocationChosen = false;
};

// The rename dialog: a new name for an album, refused by the new-album
// dialog's rules and with its messages. It changes nothing in the
// catalogue; the main window renames.
class TRenameAlbumDlg : public QDialog {
  Q_OBJECT
public:
  // The catalogue gives the names already taken; album is the name now.
  TRenameAlbumDlg(QWidget* owner, AlbumDB& catalogue, const QString& album);

  // The new name, read once the dialog has closed with Accepted.
  QString AlbumName;

  QLabel* Label1;
  QLineEdit* Name;
  QPushButton* BtnCancel;
  QPushButton* BtnOK;

public slots:
  void NameChange();
  void BtnOKClick();

private:
  QString m_Album;
  // Every other album's name.
  QStringList m_Taken;
};
