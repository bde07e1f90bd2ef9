// The main window, the album browser: menus, tool bar, the thumbnail list and
// the status line. Every user command starts here. It loads the user's
// settings when it is created and writes each one when it changes: the
// window's place and size, the album on show, the menu's choices.
#pragma once

#include "dialogs/Placement.h"
#include "shell/ImageList.h"
#include "shell/PictureGrid.h"
#include "shell/PictureSort.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AlbumDB;
struct BackupInfo;
class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QShortcut;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QUndoStack;
class THelpForm;

class TRegistry;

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

  // A second start handed its command line over: the window comes to the
  // front and shows the pictures full screen, unless a dialog is open,
  // which then comes to the front alone.
  void OpenHandedOver(const std::vector<std::string>& pictures);

  // Files and folders dropped on the list: their pictures go into the album
  // on show through the add-pictures commit, or, with none on show, File ›
  // New opens with them already chosen.
  void AddDroppedPictures(const QStringList& paths);

  // True while an album is listed: from its listing until it is deleted.
  bool AlbumOpen = false;

  // Components, by their form names.
  QMenuBar* MainMenu;
  QMenu* File;
  QAction* FileNewItem;
  QAction* FileOpenItem;
  QAction* FileDelete;
  QAction* FileRenameItem;
  QAction* FileRestoreItem;
  QAction* FilePrintItem;
  QAction* FilePrintSetupItem;
  QAction* FileExitItem;
  QMenu* Edit;
  QAction* EditUndo;
  QAction* EditRedo;
  QAction* AddPicture;
  QAction* DelPicture;
  QAction* EditSelectAll;
  QMenu* SortMenu;
  // Date taken, file name, file date; each ascending, then descending.
  QAction* SortItems[3][2];
  // The list's context menu and its items.
  QMenu* ListMenu;
  QAction* ListViewItem;
  QAction* ListSlideShowItem;
  QAction* ListRemoveItem;
  QAction* ListCopyToAlbumItem;
  QAction* ListShowInFolderItem;
  QAction* ListCopyPathItem;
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
  QAction* ReopenAlbum;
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

  // Every album change of this run, to be taken back and made again.
  QUndoStack* UndoStack;
  // Reads the keys of a sort off the UI thread.
  TPictureSorter* Sorter;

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
  void ReopenAlbumClick();
  void PagingTransitionsClick();
  void SlideShowSettingsClick();
  // The slide show's settings, written as soon as they change.
  void WriteSlideShowSettings();
  void WriteSlideShowSettings(TRegistry& registry);
  void UserManualClick();
  void HelpAboutItemClick();
  // The add-pictures dialog has made its album current: list it.
  void ListAddedAlbum();
  void ListViewInfoTip(int row, QString& infoTip);
  void FileRenameClick();
  // Lists the catalogue's backups and puts the one chosen in its place.
  void FileRestoreClick();
  void EditUndoClick();
  void EditRedoClick();
  void EditSelectAllClick();
  // Sorts the album on show; the keys are read on a worker and the order
  // changes when they are in.
  void SortClick(PictureSortKey key, bool descending);
  // Moves these rows of the list, and the album's pictures with them, to
  // stand before the row `before`.
  void ListViewMove(const std::vector<int>& rows, int before);
  void ListViewContextMenu(const QPoint& point);
  void CopyToAlbumClick();
  void ShowInFolderClick();
  void CopyPathClick();

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // Writes one setting at once, so that a logout's SIGTERM loses nothing;
  // a store that cannot be written is shown and the window goes on.
  void WriteSetting(const QString& name, int value);
  void WriteSetting(const QString& name, const QString& value);
  // The window's place, size and maximised state, as restoreGeometry reads them.
  void WriteGeometry();
  // The album on show, for the next start.
  void RememberShownAlbum();
  // At start, when the user asked for it: the album on show at the end.
  void ReopenLastAlbum();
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
  // The fill could not read the album: shown, or read again when the
  // catalogue changed under the read.
  void PictureListFailed(std::exception_ptr failure);
  void CreateAlbumEditItems();
  // Opens the catalogue; one that fails its check is kept aside and the
  // newest sound backup offered in its place.
  void OpenCatalogueAtStart();
  // A backup has been put in the catalogue's place: the window shows it.
  void ShowRestored(const BackupInfo& backup);
  // Puts a change already made on the undo stack, with the steps that take
  // it back and make it again.
  void RecordChange(const QString& text, std::function<void()> undo, std::function<void()> redo);
  // Records the change of the album's pictures from before to what the
  // catalogue now holds, when there is one.
  void RecordPicturesChange(const QString& text, const std::string& album, const std::vector<std::string>& before);
  // The album's pictures are these, as one change, and the list follows.
  // A reorder keeps the list's items and moves them; any other change lists
  // the album again. Throws when the catalogue refuses.
  void SetAlbumPictures(const std::string& album, const std::vector<std::string>& pictures, bool reorder);
  // The list shows the album again, as the catalogue now holds it, when it
  // is the album on show.
  void ShowAlbumChanged(const std::string& album, bool reorder);
  // The album was dropped: the list empties when it was on show.
  void AlbumDropped(const std::string& album);
  // The album is listed anew, from the catalogue.
  void ShowAlbum(const std::string& album);
  // A sort's order is in; it is taken when the album has not changed since.
  void SortDone(const std::vector<std::string>& sorted);
  // Shows the message an undo or redo left.
  void ShowUndoFailure();

  AlbumDB& m_Catalogue;
  CentredOnFirstShow m_Centring;
  // Ctrl+X for Delete picture while the menu is closed: the menu item's
  // enabled state follows the selection only when the menu opens.
  QShortcut* m_DelPictureKey = nullptr;
  // The album the list was last filled from; empty when none is on show.
  std::string m_ShownAlbum;
  // Fills begun: a fill's boxes stop when another begins.
  std::uint64_t m_FillsBegun = 0;
  // A move or a resize is written once the window has stood still a moment.
  QTimer* m_GeometryWrite = nullptr;
  // What an undo or redo that failed left to say.
  std::string m_UndoFailure;
  // The sort under way: its album, as it stood when the sort began, and its
  // name in the menu.
  std::string m_SortAlbum;
  std::vector<std::string> m_SortBefore;
};
