// The main window, the album browser: menus, tool bar, the thumbnail list and
// the status line. Every user command starts here. It loads the two user
// settings when it is created and saves them when it closes.
#pragma once

#include "dialogs/Placement.h"
#include "shell/ImageList.h"
#include "shell/PictureGrid.h"

#include <QMainWindow>

#include <cstdint>
#include <string>
#include <vector>

class AlbumDB;
class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QShortcut;
class QStatusBar;
class QToolBar;
class QToolButton;
class THelpForm;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  // Shows and changes this catalogue, which outlives the window, and hands it
  // to the dialogs it opens.
  explicit TMainForm(AlbumDB& catalogue);

  // Applies the enabling rules of Add picture, Delete picture and Slide show
  // in full, to menu items and tool buttons alike.
  void UpdateCommandState();
  void LoadSettings();
  void SaveSettings();

  // Rebuilds the thumbnail list from the catalogue's current album; the
  // caller has just run SelectAlbum. The album is open on return; its
  // pictures are listed over the next turns of the event loop
  // (ListView->Filling()), and a box tells of each one missing once the
  // list is complete.
  void FillPictureList();

  // Files and folders dropped on the list: their pictures go into the album
  // on show through the add-pictures commit, or, with none on show, File ›
  // New opens with them already chosen.
  void AddDroppedPictures(const QStringList& paths);

  // True once an album has been listed; never false again.
  bool AlbumOpen = false;

  // Components, by their form names.
  QMenuBar* MainMenu;
  QMenu* File;
  QAction* FileNewItem;
  QAction* FileOpenItem;
  QAction* FileDelete;
  QAction* FilePrintItem;
  QAction* FilePrintSetupItem;
  QAction* FileExitItem;
  QMenu* Edit;
  QAction* AddPicture;
  QAction* DelPicture;
  QMenu* Options;
  QAction* SlideShow;
  QAction* SlideShowFromHere;
  QMenu* Interval;
  QActionGroup* IntervalGroup;
  QAction* second3;
  QAction* Second5;
  QMenu* VisibleOption;
  QActionGroup* VisibleOptionGroup;
  QAction* FullScreen;
  QAction* PictureSize;
  QAction* FitVisible;
  QAction* PagingTransitions;
  QAction* SlideShowSettingsItem;
  QMenu* Help;
  QAction* UserManual;
  QAction* HelpAboutItem;

  QToolBar* ToolBar1;
  QToolButton* tbNew;
  QToolButton* tbOpen;
  QToolButton* tbAddPicture;
  QToolButton* tbDelPicture;
  QToolButton* tbPlay;
  QToolButton* tbHelp;
  TImageList tbImageList;

  // The thumbnail list, which holds the items, their cells and loaders.
  TPictureGrid* ListView;
  QStatusBar* StatusLine;

  // The user manual's window, made the first time the manual is opened.
  THelpForm* HelpForm = nullptr;

public slots:
  void FormCreate();
  void ShowHint(const QString& hint);
  void EditClick();
  void ListViewClick();
  void ListViewDblClick();
  void FileNew();
  void FileOpen();
  void FileDeleteClick();
  void FileExit();
  void AddPictureClick();
  void DelPictureClick();
  void SlideShowClick();
  // The slide show from the selected picture (the first when none is).
  void SlideShowFromHereClick();
  void tbPlayClick();
  void IntervalClick();
  void second3Click();
  void Second5Click();
  void VisibleOptionClick();
  void FullScreenClick();
  void PictureSizeClick();
  void FitVisibleClick();
  void PagingTransitionsClick();
  void SlideShowSettingsClick();
  void UserManualClick();
  void HelpAboutItemClick();
  // The add-pictures dialog has made its album current: list it.
  void ListAddedAlbum();
  void ListViewInfoTip(int row, QString& infoTip);

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void FormClose(QCloseEvent* event);
  // Lets the list take files dropped from a file manager.
  void AcceptPictureDrops();
  void CreateMenus();
  void CreateToolBar();
  QToolButton* AddToolButton(const QString& hint, int image);
  bool ItemSelected() const;
  // Leaves no item selected and none current, so that the keyboard does not
  // bring a selection back either.
  void ClearListSelection();
  // Opens the full-screen viewer at that picture of the list and returns
  // when it has been closed.
  void ShowFullScreen(int startIndex, bool autoPlay);
  // The list's fill has ended: a box for each picture not found.
  void PictureListFilled(const std::vector<std::string>& missing);

  AlbumDB& m_Catalogue;
  CentredOnFirstShow m_Centring;
  // Ctrl+X for Delete picture while the menu is closed: the menu item's
  // enabled state follows the selection only when the menu opens.
  QShortcut* m_DelPictureKey = nullptr;
  // The album the list was last filled from; empty when none is on show.
  std::string m_ShownAlbum;
  // Fills begun: a fill's boxes stop when another begins.
  std::uint64_t m_FillsBegun = 0;
};
