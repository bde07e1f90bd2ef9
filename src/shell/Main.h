// The main window, the album browser: menus, tool bar, the thumbnail list and
// the status line. Every user command starts here. It loads the two user
// settings when it is created and saves them when it closes.
#pragma once

#include "dialogs/Placement.h"
#include "display/planydec.h"
#include "shell/ImageList.h"
#include "shell/LoadImage.h"

#include <QListWidgetItem>
#include <QMainWindow>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

class AlbumDB;
class QAction;
class QActionGroup;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QShortcut;
class QStatusBar;
class QToolBar;
class QToolButton;
class THelpForm;

// An item of the thumbnail list: it owns its record, which goes with it.
class TPictureItem : public QListWidgetItem {
public:
  TPictureItem(std::uint64_t key, std::string path);

  // Points the item at an image of the list it is shown from.
  void SetImageIndex(int index, const TImageList& images);
  int ImageIndex() const { return m_ImageIndex; }

  const std::uint64_t Key;  // how its loader finds it again
  ListItemData Data;

private:
  int m_ImageIndex = -1;
};

class TMainForm;
// The one main window while it exists.
extern TMainForm* MainForm;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  // Shows and changes this catalogue, which outlives the window, and hands it
  // to the dialogs it opens.
  explicit TMainForm(AlbumDB& catalogue);
  ~TMainForm() override;

  // Applies the enabling rules of Add picture, Delete picture and Slide show
  // in full, to menu items and tool buttons alike.
  void UpdateCommandState();
  void LoadSettings();
  void SaveSettings();

  // Rebuilds the thumbnail list from the catalogue's current album; the
  // caller has just run SelectAlbum.
  void FillPictureList();
  int AddPlaceholderThumbnail();
  // The record of a list item; null for an item of another kind.
  static ListItemData* ItemData(QListWidgetItem* item);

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
  QMenu* Interval;
  QActionGroup* IntervalGroup;
  QAction* second3;
  QAction* Second5;
  QMenu* VisibleOption;
  QActionGroup* VisibleOptionGroup;
  QAction* FullScreen;
  QAction* PictureSize;
  QAction* FitVisible;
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

  QListWidget* ListView;
  TImageList ImageList;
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
  void tbPlayClick();
  void IntervalClick();
  void second3Click();
  void Second5Click();
  void VisibleOptionClick();
  void FullScreenClick();
  void PictureSizeClick();
  void FitVisibleClick();
  void UserManualClick();
  void HelpAboutItemClick();
  void ListViewDeletion(QListWidgetItem* item);
  // The add-pictures dialog has made its album current: list it.
  void ListAddedAlbum();
  void ListViewInfoTip(QListWidgetItem* item, QString& infoTip);
  void ListViewScroll();
  void LoaderDelivered(std::uint64_t key, const QImage& cell, const QString& info);
  void LoadingCountChanged(int count);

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
  // Deletes list items the one way that also ends their loaders.
  void DeleteListItem(QListWidgetItem* item);
  void ClearPictureList();
  ThumbnailColours CellColours() const;
  // The item no longer keeps its cell: it shows the placeholder again.
  void DropCell(TPictureItem* item);
  // How many items the view of a freshly filled list and its margin hold,
  // before the list has been laid out.
  int FirstScreensItems() const;

  AlbumDB& m_Catalogue;
  CentredOnFirstShow m_Centring;
  // Ctrl+X for Delete picture while the menu is closed: the menu item's
  // enabled state follows the selection only when the menu opens.
  QShortcut* m_DelPictureKey = nullptr;
  // Decodes the placeholder; the loaders have decoders of their own.
  PLAnyPicDecoder m_Decoder;
  TThumbnailLoaders m_Loaders;
  std::unordered_map<std::uint64_t, TPictureItem*> m_ItemOf;
  std::uint64_t m_NextKey = 0;
  int m_Placeholder = 0;
  // The items near the view, whose cells are kept (the first screens until
  // the list has been laid out after a fill), and the items that hold a cell.
  std::unordered_set<std::uint64_t> m_Window;
  bool m_WindowKnown = false;
  std::unordered_set<std::uint64_t> m_WithCell;
  // The album the list was last filled from; empty when none is on show.
  std::string m_ShownAlbum;
};
