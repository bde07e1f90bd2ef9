#include "shell/Main.h"

#include "catalogue/Albumdb.h"
#include "dialogs/About.h"
#include "dialogs/SelAlbum.h"
#include "dialogs/SlideShowDlg.h"
#include "dialogs/addpicdlg.h"
#include "platform/Exception.h"
#include "platform/MessageBoxes.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "shell/Application.h"
#include "shell/Help.h"
#include "slideshow/ShowPic.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace {

const QString SettingsKey = QStringLiteral("SOFTWARE\\Fotavo");
const QString AutoPlayDelayTimeName = QStringLiteral("AutoPlayDelayTime");
const QString ShowPictureTypeName = QStringLiteral("ShowPictureType");
const QString ReopenAlbumName = QStringLiteral("ReopenAlbum");
const QString LastAlbumName = QStringLiteral("LastAlbum");
const QString GeometryName = QStringLiteral("MainWindowGeometry");
// How long the window stands still before its place is written.
constexpr int GeometryWriteDelayMs = 500;

// The tool-button pictures, in the order of tbImageList.
enum ToolPicture { PicNew, PicOpen, PicAddPicture, PicDelPicture, PicPlay, PicHelp };
const char* const ToolPictureFiles[] = {
  ":/toolbar/new.png",        ":/toolbar/open.png", ":/toolbar/addpicture.png",
  ":/toolbar/delpicture.png", ":/toolbar/play.png", ":/toolbar/help.png",
};

QAction* AddItem(QMenu* menu, const QString& caption, const QString& hint, const QKeySequence& key = {})
{
  QAction* item = menu->addAction(caption);
  item->setStatusTip(hint);
  item->setShortcut(key);
  return item;
}

QAction* AddRadioItem(QMenu* menu, QActionGroup* group, const QString& caption)
{
  QAction* item = menu->addAction(caption);
  item->setCheckable(true);
  group->addAction(item);
  return item;
}

// Reads a setting, storing the default first when it is absent.
int ReadOrWriteDefault(TRegistry& registry, const QString& name, int& setting, int fallback)
{
  if (registry.ValueExists(name))
    return setting = registry.ReadInteger(name);
  setting = fallback;
  registry.WriteInteger(name, fallback);
  return setting;
}

}  // namespace

TMainForm::TMainForm(AlbumDB& catalogue) : m_Catalogue(catalogue)
{
  setFont(ProgramFont());
  resize(460, 346);
  // The button-face colour behind everything the list does not cover.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);

  CreateMenus();
  CreateToolBar();
  // No menu of Qt's own for hiding the tool bar: the window has one layout.
  setContextMenuPolicy(Qt::NoContextMenu);

  ListView = new TPictureGrid(this);
  ListView->viewport()->installEventFilter(this);
  connect(ListView, &TPictureGrid::FillEnded, this, &TMainForm::PictureListFilled);
  connect(ListView, &TPictureGrid::FillFailed, this, &TMainForm::PictureListFailed);
  CreateAlbumEditItems();
  setCentralWidget(ListView);
  AcceptPictureDrops();

  StatusLine = new QStatusBar(this);
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setFixedHeight(19);
  setStatusBar(StatusLine);

  m_GeometryWrite = new QTimer(this);
  m_GeometryWrite->setSingleShot(true);
  m_GeometryWrite->setInterval(GeometryWriteDelayMs);
  connect(m_GeometryWrite, &QTimer::timeout, this, &TMainForm::WriteGeometry);

  FormCreate();
}

void TMainForm::CreateMenus()
{
  MainMenu = menuBar();
  MainMenu->setObjectName(QStringLiteral("MainMenu"));

  File = MainMenu->addMenu(QStringLiteral("文件(&F)"));
  FileNewItem = AddItem(File, QStringLiteral("新建(&N)..."), QStringLiteral("创建一个新相册"), Qt::CTRL | Qt::Key_N);
  FileOpenItem =
    AddItem(File, QStringLiteral("打开(&O)..."), QStringLiteral("打开一个已存在的相册"), Qt::CTRL | Qt::Key_O);
  FileDelete = AddItem(File, QStringLiteral("删除..."), QStringLiteral("将打开的相册改名"));
  FileRenameItem = AddItem(File, QStringLiteral("重命名相册..."), QStringLiteral("给打开的相册换一个名字"), Qt::Key_F2);
  FileRestoreItem = AddItem(File, QStringLiteral("恢复相册文件..."), QStringLiteral("用自动保存的备份恢复相册文件"));
  File->addSeparator();
  FilePrintItem = AddItem(File, QStringLiteral("打印(&P)"), QString());
  FilePrintSetupItem = AddItem(File, QStringLiteral("页面设置..."), QStringLiteral("Change printer setup"));
  FilePrintItem->setEnabled(false);
  FilePrintSetupItem->setEnabled(false);
  File->addSeparator();
  FileExitItem = AddItem(File, QStringLiteral("退出(&X)"), QStringLiteral("退出程序"));

  Edit = MainMenu->addMenu(QStringLiteral("编辑(&E)"));
  UndoStack = new QUndoStack(this);
  // The items name the change they would take back or make again.
  EditUndo = UndoStack->createUndoAction(this, QStringLiteral("撤销"));
  EditUndo->setShortcut(Qt::CTRL | Qt::Key_Z);
  EditUndo->setStatusTip(QStringLiteral("撤销对相册的上一次修改"));
  EditRedo = UndoStack->createRedoAction(this, QStringLiteral("重做"));
  EditRedo->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
  EditRedo->setStatusTip(QStringLiteral("重做撤销了的修改"));
  Edit->addAction(EditUndo);
  Edit->addAction(EditRedo);
  Edit->addSeparator();
  AddPicture =
    AddItem(Edit, QStringLiteral("添加图片"), QStringLiteral("向已打开的影集中添加图片"), Qt::CTRL | Qt::Key_A);
  DelPicture = AddItem(Edit, QStringLiteral("删除图片"), QStringLiteral("删除选定的图片"), Qt::CTRL | Qt::Key_X);
  // The item's own key acts only inside its open menu, where it shows; the
  // window's key, which DelPictureClick checks against the selection, acts
  // everywhere else. Both window-wide, the two would clash and neither act.
  DelPicture->setShortcutContext(Qt::WidgetShortcut);
  m_DelPictureKey = new QShortcut(DelPicture->shortcut(), this);
  connect(m_DelPictureKey, &QShortcut::activated, this, &TMainForm::DelPictureClick);
  Edit->addSeparator();
  // Ctrl+A stays Add pictures; the list takes its own Ctrl+A only while no
  // window key claims it.
  EditSelectAll = AddItem(Edit, QStringLiteral("全选"), QStringLiteral("选定相册中的全部图片"));
  SortMenu = Edit->addMenu(QStringLiteral("排序"));
  SortMenu->menuAction()->setStatusTip(QStringLiteral("按所选的次序排列相册中的图片"));
  const QString sortNames[3] = {QStringLiteral("按拍摄日期"), QStringLiteral("按文件名"), QStringLiteral("按文件日期")};
  const PictureSortKey sortKeys[3] = {PictureSortKey::DateTaken, PictureSortKey::FileName, PictureSortKey::FileDate};
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 2; ++d) {
      const QString caption = sortNames[k] + (d == 0 ? QStringLiteral("升序") : QStringLiteral("降序"));
      SortItems[k][d] = AddItem(SortMenu, caption, caption + QStringLiteral("排列相册中的图片"));
      connect(SortItems[k][d], &QAction::triggered, this,
              [this, key = sortKeys[k], descending = d == 1] { SortClick(key, descending); });
    }

  Options = MainMenu->addMenu(QStringLiteral("选项(&O)"));
  SlideShow =
    AddItem(Options, QStringLiteral("以幻灯片形式播放"), QStringLiteral("以幻灯片形式播放这个影集"), Qt::Key_F5);
  SlideShowFromHere = AddItem(Options, QStringLiteral("从选定的图片开始播放"),
                              QStringLiteral("从选定的图片开始以幻灯片形式播放这个影集"), Qt::SHIFT | Qt::Key_F5);
  Options->addSeparator();
  Interval = Options->addMenu(QStringLiteral("自动播放间隔时间"));
  Interval->menuAction()->setStatusTip(QStringLiteral("自动播放间隔时间"));
  IntervalGroup = new QActionGroup(this);
  second3 = AddRadioItem(Interval, IntervalGroup, QStringLiteral("3 秒"));
  Second5 = AddRadioItem(Interval, IntervalGroup, QStringLiteral("5 秒"));
  VisibleOption = Options->addMenu(QStringLiteral("图片显示方式"));
  VisibleOption->menuAction()->setStatusTip(QStringLiteral("图片显示方式"));
  VisibleOptionGroup = new QActionGroup(this);
  FullScreen = AddRadioItem(VisibleOption, VisibleOptionGroup, QStringLiteral("全屏"));
  PictureSize = AddRadioItem(VisibleOption, VisibleOptionGroup, QStringLiteral("实际大小"));
  FitVisible = AddRadioItem(VisibleOption, VisibleOptionGroup, QStringLiteral("适合可见"));
  PagingTransitions =
    AddItem(Options, QStringLiteral("手动翻页时使用切换效果"), QStringLiteral("关闭后，手动翻页时立即显示下一张图片"));
  PagingTransitions->setCheckable(true);
  Options->addSeparator();
  SlideShowSettingsItem =
    AddItem(Options, QStringLiteral("幻灯片设置..."), QStringLiteral("设置幻灯片的间隔、切换效果、顺序和屏幕"));
  PictureSize->setChecked(true);
  Options->addSeparator();
  ReopenAlbum = AddItem(Options, Str(StrReopenAlbum), Str(StrReopenAlbumHint));
  ReopenAlbum->setCheckable(true);

  Help = MainMenu->addMenu(QStringLiteral("帮助(&H)"));
  UserManual = AddItem(Help, QStringLiteral("用户手册"), QStringLiteral("打开用户手册"), Qt::Key_F1);
  Help->addSeparator();
  HelpAboutItem = AddItem(Help, QStringLiteral("关于..."), QStringLiteral("显示程序信息，版本号和版权信息"));

  connect(FileNewItem, &QAction::triggered, this, &TMainForm::FileNew);
  connect(FileOpenItem, &QAction::triggered, this, &TMainForm::FileOpen);
  connect(FileDelete, &QAction::triggered, this, &TMainForm::FileDeleteClick);
  connect(FileRenameItem, &QAction::triggered, this, &TMainForm::FileRenameClick);
  connect(FileRestoreItem, &QAction::triggered, this, &TMainForm::FileRestoreClick);
  // The stack's own connection runs first; the message of a failed step
  // comes after it has returned.
  connect(EditUndo, &QAction::triggered, this, &TMainForm::EditUndoClick);
  connect(EditRedo, &QAction::triggered, this, &TMainForm::EditRedoClick);
  connect(EditSelectAll, &QAction::triggered, this, &TMainForm::EditSelectAllClick);
  connect(FileExitItem, &QAction::triggered, this, &TMainForm::FileExit);
  connect(Edit, &QMenu::aboutToShow, this, &TMainForm::EditClick);
  connect(AddPicture, &QAction::triggered, this, &TMainForm::AddPictureClick);
  connect(DelPicture, &QAction::triggered, this, &TMainForm::DelPictureClick);
  connect(SlideShow, &QAction::triggered, this, &TMainForm::SlideShowClick);
  connect(SlideShowFromHere, &QAction::triggered, this, &TMainForm::SlideShowFromHereClick);
  connect(Options, &QMenu::aboutToShow, this,
          [this] { PagingTransitions->setChecked(SlideShowOptions.pagingTransitions); });
  connect(PagingTransitions, &QAction::triggered, this, &TMainForm::PagingTransitionsClick);
  connect(SlideShowSettingsItem, &QAction::triggered, this, &TMainForm::SlideShowSettingsClick);
  connect(Interval, &QMenu::aboutToShow, this, &TMainForm::IntervalClick);
  connect(second3, &QAction::triggered, this, &TMainForm::second3Click);
  connect(Second5, &QAction::triggered, this, &TMainForm::Second5Click);
  connect(VisibleOption, &QMenu::aboutToShow, this, &TMainForm::VisibleOptionClick);
  connect(FullScreen, &QAction::triggered, this, &TMainForm::FullScreenClick);
  connect(PictureSize, &QAction::triggered, this, &TMainForm::PictureSizeClick);
  connect(FitVisible, &QAction::triggered, this, &TMainForm::FitVisibleClick);
  connect(ReopenAlbum, &QAction::triggered, this, &TMainForm::ReopenAlbumClick);
  connect(UserManual, &QAction::triggered, this, &TMainForm::UserManualClick);
  connect(HelpAboutItem, &QAction::triggered, this, &TMainForm::HelpAboutItemClick);
}

QToolButton* TMainForm::AddToolButton(const QString& hint, int image)
{
  auto* button = new QToolButton(ToolBar1);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setIcon(tbImageList.Image(image));
  button->setToolTip(hint);
  button->setStatusTip(hint);
  ToolBar1->addWidget(button);
  return button;
}

void TMainForm::CreateToolBar()
{
  tbImageList.SetSize(16, 16);
  for (const char* file : ToolPictureFiles)
    tbImageList.Add(QImage(QString::fromLatin1(file)));

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setFixedHeight(25);
  addToolBar(Qt::TopToolBarArea, ToolBar1);

  tbNew = AddToolButton(QStringLiteral("创建一个新相册"), PicNew);
  tbOpen = AddToolButton(QStringLiteral("打开一个已存在的相册"), PicOpen);
  ToolBar1->addSeparator();
  tbAddPicture = AddToolButton(QStringLiteral("添加图片"), PicAddPicture);
  tbDelPicture = AddToolButton(QStringLiteral("删除图片"), PicDelPicture);
  ToolBar1->addSeparator();
  tbPlay = AddToolButton(QStringLiteral("以幻灯片的形式播放"), PicPlay);
  ToolBar1->addSeparator();
  tbHelp = AddToolButton(QStringLiteral("打开用户手册"), PicHelp);

  // A tool button only runs its menu item's handler.
  connect(tbNew, &QToolButton::clicked, this, &TMainForm::FileNew);
  connect(tbOpen, &QToolButton::clicked, this, &TMainForm::FileOpen);
  connect(tbAddPicture, &QToolButton::clicked, this, &TMainForm::AddPictureClick);
  connect(tbDelPicture, &QToolButton::clicked, this, &TMainForm::DelPictureClick);
  connect(tbPlay, &QToolButton::clicked, this, &TMainForm::tbPlayClick);
  connect(tbHelp, &QToolButton::clicked, this, &TMainForm::UserManualClick);
}

void TMainForm::FormCreate()
{
  // Hints reach the status line through event(), which routes them to ShowHint.
  // Qt paints every widget through a back buffer, so the list needs no
  // switch to keep the thumbnail updates from flickering.
  ListView->ImageList.SetSize(ThumbnailCellSize, ThumbnailCellSize);
  ListView->setIconSize(ListView->ImageList.Size());
  // One cell per item, whatever its name, so that the thumbnails stand in
  // columns; a long name wraps to a second line and is cut after that.
  const int line = ListView->fontMetrics().height();
  ListView->setGridSize(QSize(ThumbnailCellSize + 12, ThumbnailCellSize + 2 * line + 8));
  ListView->setWordWrap(true);
  ListView->setTextElideMode(Qt::ElideRight);
  // A settings store that cannot be read or written must not cost the user
  // the window: the error is shown and start-up goes on.
  try {
    LoadSettings();
  } catch (const std::exception& error) {
    ShowException(error);
  }
  UpdateCommandState();
  OpenCatalogueAtStart();
  setWindowTitle(Str(StrProductName));
  ReopenLastAlbum();
  std::srand(unsigned(std::time(nullptr)));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
  FormClose(event);
}

void TMainForm::FormClose(QCloseEvent* event)
{
  try {
    SaveSettings();
    event->accept();
  } catch (const std::exception& error) {
    ShowException(error);
    event->ignore();
  }
}

void TMainForm::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  m_Centring.Shown(*this);
}

void TMainForm::LoadSettings()
{
  TRegistry registry;
  registry.OpenKey(SettingsKey, true);
  ReadOrWriteDefault(registry, AutoPlayDelayTimeName, AutoPlayDelayTime, 3);
  ReadOrWriteDefault(registry, ShowPictureTypeName, ShowPictureType, int(PictureDisplayMode::FitVisible));
  // Off and the window centred at its first size until the user changes
  // them: the first start stays as it always was.
  ReopenAlbumAtStart = registry.ValueExists(ReopenAlbumName) && registry.ReadInteger(ReopenAlbumName) != 0;
  ReopenAlbum->setChecked(ReopenAlbumAtStart != 0);
  if (registry.ValueExists(GeometryName) &&
      restoreGeometry(QByteArray::fromBase64(registry.ReadString(GeometryName).toLatin1())))
    m_Centring.Skip();
  // Absent ones keep their defaults.
  StoredSlideShow stored;
  for (const StoredSlideShowName& value : StoredSlideShowNames)
    if (registry.ValueExists(QLatin1String(value.name)))
      stored.*value.value = registry.ReadInteger(QLatin1String(value.name));
  SlideShowOptions = Sound(stored);
}

void TMainForm::SaveSettings()
{
  TRegistry registry;
  registry.OpenKey(SettingsKey, true);
  registry.WriteInteger(AutoPlayDelayTimeName, AutoPlayDelayTime);
  registry.WriteInteger(ShowPictureTypeName, ShowPictureType);
  WriteSlideShowSettings(registry);
  if (m_GeometryWrite->isActive()) {
    m_GeometryWrite->stop();
    registry.WriteString(GeometryName, QString::fromLatin1(saveGeometry().toBase64()));
  }
}

void TMainForm::WriteSetting(const QString& name, int value)
{
  Guarded([&] {
    TRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.WriteInteger(name, value);
  });
}

void TMainForm::WriteSetting(const QString& name, const QString& value)
{
  Guarded([&] {
    TRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.WriteString(name, value);
  });
}

void TMainForm::WriteGeometry()
{
  // Written on its own after every move: a store that cannot be written is
  // told by the settings the user chooses and at the close, not by a box
  // after each move.
  try {
    TRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.WriteString(GeometryName, QString::fromLatin1(saveGeometry().toBase64()));
  } catch (const std::exception&) {
  }
}

void TMainForm::moveEvent(QMoveEvent* event)
{
  QMainWindow::moveEvent(event);
  if (isVisible())
    m_GeometryWrite->start();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
  QMainWindow::resizeEvent(event);
  if (isVisible())
    m_GeometryWrite->start();
}

void TMainForm::changeEvent(QEvent* event)
{
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isVisible())
    m_GeometryWrite->start();
}

void TMainForm::RememberShownAlbum()
{
  WriteSetting(LastAlbumName, FromCatalogue(m_ShownAlbum));
}

void TMainForm::ReopenLastAlbum()
{
  if (!ReopenAlbumAtStart)
    return;
  Guarded([&] {
    TRegistry registry;
    if (!registry.OpenKey(SettingsKey, false) || !registry.ValueExists(LastAlbumName))
      return;
    const std::string album = ToCatalogue(registry.ReadString(LastAlbumName));
    // An album deleted meanwhile is not looked for.
    bool exists = false;
    m_Catalogue.ListAlbums(
      [&](const char* name) { exists = exists || (!album.empty() && SameAlbumName(name, album)); });
    if (!exists)
      return;
    m_Catalogue.SelectAlbum(album.c_str());
    FillPictureList();
  });
}

void TMainForm::ReopenAlbumClick()
{
  ReopenAlbumAtStart = ReopenAlbum->isChecked() ? 1 : 0;
  WriteSetting(ReopenAlbumName, ReopenAlbumAtStart);
}

bool TMainForm::ItemSelected() const
{
  return ListView->SelectedRow() >= 0;
}

void TMainForm::ClearListSelection()
{
  ListView->selectionModel()->clear();
}

void TMainForm::UpdateCommandState()
{
  AddPicture->setEnabled(AlbumOpen);
  tbAddPicture->setEnabled(AlbumOpen);
  const bool selected = ItemSelected();
  DelPicture->setEnabled(selected);
  tbDelPicture->setEnabled(selected);
  SlideShow->setEnabled(AlbumOpen);
  SlideShowFromHere->setEnabled(AlbumOpen);
  tbPlay->setEnabled(AlbumOpen);
  const bool shown = !m_ShownAlbum.empty();
  FileRenameItem->setEnabled(shown);
  SortMenu->setEnabled(shown);
  EditSelectAll->setEnabled(shown);
}

bool TMainForm::event(QEvent* event)
{
  if (event->type() == QEvent::StatusTip) {
    ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::ShowHint(const QString& hint)
{
  StatusLine->showMessage(hint);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == ListView->viewport()) {
    // The list's click and double-click are those of the whole list, items
    // or not, and come after the selection has followed the mouse.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      // A press on empty space deselects at once: Qt's list would only do
      // it on the release, after the click has been handled, and leaves the
      // current item for the keyboard to select again. A double-click there
      // is a press too.
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int row = ListView->RowAt(mouse->position().toPoint());
      // Ctrl and Shift keep the selection for the rubber band to add to.
      const bool adding = mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
      if (row < 0 && !adding) {
        ClearListSelection();
      } else if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
        // Only the left button's double-click on a picture views it, and
        // views that picture even if no press has selected it first.
        ListView->SetCurrentRow(row);
        ListViewDblClick();
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      ListViewClick();
    } else if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      QString tip;
      const int row = ListView->RowAt(help->pos());
      if (row >= 0)
        ListViewInfoTip(row, tip);
      if (tip.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), tip, ListView->viewport());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::EditClick()
{
  AddPicture->setEnabled(AlbumOpen);
  DelPicture->setEnabled(ItemSelected());
  const bool shown = !m_ShownAlbum.empty();
  SortMenu->setEnabled(shown && Sorter->Running() == 0);
  EditSelectAll->setEnabled(shown);
}

void TMainForm::ListViewClick()
{
  tbDelPicture->setEnabled(ItemSelected());
}

void TMainForm::FileExit()
{
  close();
}

void TMainForm::SlideShowClick()
{
  tbPlayClick();
}

void TMainForm::ListViewDblClick()
{
  const int row = ListView->SelectedRow();
  if (row < 0)
    return;
  Guarded([&] { ShowFullScreen(row, false); });
}

void TMainForm::tbPlayClick()
{
  const int start = SlideShowOptions.start == ShowStart::Selected ? std::max(ListView->SelectedRow(), 0) : 0;
  Guarded([&] { ShowFullScreen(start, true); });
}

void TMainForm::SlideShowFromHereClick()
{
  const int start = std::max(ListView->SelectedRow(), 0);
  Guarded([&] { ShowFullScreen(start, true); });
}

void TMainForm::ShowFullScreen(int startIndex, bool autoPlay)
{
  // The viewer gets the pictures as the list has them, in its order.
  TFullScr viewer(ListView->Model().Paths(), startIndex, autoPlay, AutoPlayDelayTime, ShowPictureType, SlideShowOptions,
                  this);
  viewer.exec();
}

void TMainForm::PagingTransitionsClick()
{
  SlideShowOptions.pagingTransitions = PagingTransitions->isChecked();
  WriteSlideShowSettings();
}

void TMainForm::SlideShowSettingsClick()
{
  TSlideShowDlg settings(this, AutoPlayDelayTime, SlideShowOptions);
  if (settings.exec() != QDialog::Accepted)
    return;
  AutoPlayDelayTime = settings.ChosenDelayTime();
  SlideShowOptions = settings.ChosenSettings();
  WriteSetting(AutoPlayDelayTimeName, AutoPlayDelayTime);
  WriteSlideShowSettings();
}

void TMainForm::WriteSlideShowSettings()
{
  Guarded([&] {
    TRegistry registry;
    registry.OpenKey(SettingsKey, true);
    WriteSlideShowSettings(registry);
  });
}

void TMainForm::WriteSlideShowSettings(TRegistry& registry)
{
  const StoredSlideShow stored = ToStored(SlideShowOptions);
  for (const StoredSlideShowName& value : StoredSlideShowNames)
    registry.WriteInteger(QLatin1String(value.name), stored.*value.value);
}

void TMainForm::IntervalClick()
{
  (AutoPlayDelayTime == 3 ? second3 : Second5)->setChecked(true);
}

void TMainForm::second3Click()
{
  AutoPlayDelayTime = 3;
  WriteSetting(AutoPlayDelayTimeName, AutoPlayDelayTime);
}

void TMainForm::Second5Click()
{
  AutoPlayDelayTime = 5;
  WriteSetting(AutoPlayDelayTimeName, AutoPlayDelayTime);
}

void TMainForm::VisibleOptionClick()
{
  switch (ShowPictureType) {
  case int(PictureDisplayMode::FullScreen):
    FullScreen->setChecked(true);
    break;
  case int(PictureDisplayMode::PictureSize):
    PictureSize->setChecked(true);
    break;
  case int(PictureDisplayMode::FitVisible):
    FitVisible->setChecked(true);
    break;
  default:
    break;  // an unknown mode leaves the marks as they are
  }
}

void TMainForm::FullScreenClick()
{
  ShowPictureType = int(PictureDisplayMode::FullScreen);
  WriteSetting(ShowPictureTypeName, ShowPictureType);
}

void TMainForm::PictureSizeClick()
{
  ShowPictureType = int(PictureDisplayMode::PictureSize);
  WriteSetting(ShowPictureTypeName, ShowPictureType);
}

void TMainForm::FitVisibleClick()
{
  ShowPictureType = int(PictureDisplayMode::FitVisible);
  WriteSetting(ShowPictureTypeName, ShowPictureType);
}

void TMainForm::UserManualClick()
{
  Guarded([&] {
    // Without a manual there is nothing to show and nothing to say.
    const QString page = FindUserManual();
    if (page.isEmpty())
      return;
    if (!HelpForm)
      HelpForm = new THelpForm(this);
    HelpForm->ShowPage(page);
  });
}

void TMainForm::ListAddedAlbum()
{
  // Told from inside the dialog's own handler: a failure here is shown here.
  Guarded([&] { FillPictureList(); });
  RememberShownAlbum();
}

void TMainForm::FileNew()
{
  Guarded([&] {
    TAddPictureDlg adder(this, m_Catalogue);
    adder.SetTargetAlbum(std::string());
    connect(&adder, &TAddPictureDlg::AlbumMadeCurrent, this, &TMainForm::ListAddedAlbum);
    adder.exec();
  });
}

void TMainForm::AddPictureClick()
{
  Guarded([&] {
    // The pictures go into the album the list shows, even when a failed add
    // has left its new album current in the catalogue.
    const std::string album = m_ShownAlbum;
    const std::vector<std::string> before = m_Catalogue.Pictures(album.c_str());
    TAddPictureDlg adder(this, m_Catalogue);
    adder.SetTargetAlbum(m_ShownAlbum);
    connect(&adder, &TAddPictureDlg::AlbumMadeCurrent, this, &TMainForm::ListAddedAlbum);
    adder.exec();
    RecordPicturesChange(QStringLiteral("添加图片"), album, before);
  });
}

void TMainForm::FileOpen()
{
  Guarded([&] {
    TSelectAlbumFrm chooser(this, m_Catalogue, false);
    if (chooser.exec() != QDialog::Accepted)
      return;
    try {
      m_Catalogue.SelectAlbum(chooser.SelectedAlbum.c_str());
    } catch (const std::exception& error) {
      ShowException(error);
    }
    FillPictureList();
    RememberShownAlbum();
  });
}

void TMainForm::FileDeleteClick()
{
  Guarded([&] {
    TSelectAlbumFrm chooser(this, m_Catalogue, true);
    if (chooser.exec() != QDialog::Accepted)
      return;
    const std::string name = chooser.SelectedAlbum;
    if (!Confirm(Str(StrConfirmDropAlbum) + FromCatalogue(name) + QStringLiteral(" ?\n\n") + Str(StrDropWarning), this))
      return;
    // Kept for the undo, which brings the album back whole.
    const std::vector<std::string> pictures = m_Catalogue.Pictures(name.c_str());
    m_Catalogue.DropAlbum(name.c_str());
    AlbumDropped(name);
    RecordChange(
      QStringLiteral("删除相册"),
      [this, name, pictures] {
        bool taken = false;
        m_Catalogue.ListAlbums([&](const char* other) { taken = taken || SameAlbumName(other, name); });
        if (taken)
          RaiseMessage(StrNameInUse);
        m_Catalogue.AddAlbum(name.c_str(), pictures);
        // Back on show when nothing else is.
        if (m_ShownAlbum.empty())
          ShowAlbum(name);
      },
      [this, name] {
        m_Catalogue.DropAlbum(name.c_str());
        AlbumDropped(name);
      });
  });
}

void TMainForm::OpenHandedOver(const std::vector<std::string>& pictures)
{
  if (isMinimized())
    showNormal();
  QWidget* front = QApplication::activeModalWidget();
  if (!front)
    front = this;
  front->raise();
  front->activateWindow();
  if (pictures.empty() || front != this)
    return;
  Guarded([&] {
    TFullScr viewer(pictures, 0, false, AutoPlayDelayTime, ShowPictureType, this);
    viewer.exec();
  });
}

void TMainForm::HelpAboutItemClick()
{
  Guarded([&] {
    TAboutDlg about(this);
    about.exec();
  });
}
