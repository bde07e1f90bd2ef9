// The album chooser: the user picks one album of the catalogue, to open it
// or to delete it. It returns the name; the main window acts on it.
#pragma once

#include <QDialog>

#include <string>

class AlbumDB;
class QLabel;
class QListWidget;
class QPushButton;

class TSelectAlbumFrm : public QDialog {
  Q_OBJECT
public:
  // Lists the albums of the catalogue; it changes nothing in it.
  TSelectAlbumFrm(QWidget* owner, AlbumDB& catalogue, bool forDelete);

  const bool ForDelete;
  // The chosen album's name as the catalogue stores it, set when OK is
  // accepted; empty before.
  std::string SelectedAlbum;

  QListWidget* ListBox;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
  QLabel* labelWarring;

public slots:
  void FormCreate();
  void ListBoxClick();
  void ListBoxDblClick();
  void BtnOKClick();
  void BtnCancelClick();

protected:
  // Neither Enter nor Esc closes the chooser: only its buttons do.
  void keyPressEvent(QKeyEvent* event) override;

private:
  AlbumDB& m_Catalogue;
};
