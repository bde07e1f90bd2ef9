// The album chooser: the user picks one album of the catalogue, to open it
// or to delete it. It returns the name; the main window acts on it. The
// albums stand in name order, each with its number of pictures and, once a
// worker has found it in the thumbnail cache, a small cover: its first
// picture's thumbnail. Typing selects by name; Esc closes it.
#pragma once

#include <QDialog>
#include <QImage>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

  // The item's number of pictures, as shown beside its name.
  static constexpr int PictureCountRole = Qt::UserRole + 1;
  // Covers asked for and not yet in.
  int CoversPending() const { return m_CoversPending; }

  QListWidget* ListBox;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
  QLabel* labelWarring;

  ~TSelectAlbumFrm() override;

public slots:
  void FormCreate();
  void ListBoxClick();
  void ListBoxDblClick();
  void BtnOKClick();
  void BtnCancelClick();

signals:
  // Sent by the covers' worker, under the share's lock, when it has found
  // one: connected to TakeCovers on the chooser's thread, so that only Qt's
  // own queued call crosses threads, never an object the worker made.
  void CoversWaiting();

protected:
  // Enter does not close the chooser; Esc closes it as Cancel does.
  void keyPressEvent(QKeyEvent* event) override;

private:
  struct CoverShare;
  // Finds the covers of these first pictures on a worker.
  void LoadCovers(std::vector<std::pair<int, std::string>> firstPictures);
  // Shows the covers the worker has found so far.
  void TakeCovers();
  void CoverFound(int row, const QImage& cover);

  AlbumDB& m_Catalogue;
  std::shared_ptr<CoverShare> m_Covers;
  int m_CoversPending = 0;
};
