// The main window: start-up, close, the settings, the enabling rules, the
// check marks of the Options submenus and the status line.
#include "ShellTest.h"
#include "common/dialog_driver.h"

#include "dialogs/SelAlbum.h"
#include "dialogs/SlideShowDlg.h"
#include "platform/MessageBoxes.h"
#include "platform/Settings.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace Main_test {

namespace {

// The check mark of a radio group as the user sees it when the submenu opens.
QAction* CheckedAfterOpening(QMenu* submenu, QActionGroup* group)
{
  // QMenu emits aboutToShow inside popup, and the form sets its mark at that moment, so the group
  // must be read after this call. Unlike exec, popup returns at once. The result is null when
  // nothing in the group is checked.
  submenu->popup(QPoint(0, 0));
  QAction* checked = group->checkedAction();
  submenu->hide();
  return checked;
}

}  // namespace

class MainFormTest : public ShellTest {};

TEST_F(MainFormTest, FirstStartCreatesCatalogueAndDefaults)
{
  TMainForm form(*m_Catalogue);
  form.show();

  // The catalogue file is on disk once the window has been made and shown, with no album added and
  // no close needed.
  EXPECT_EQ(QFile(Path("album.db")).size(), 2104);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo"));
  EXPECT_EQ(form.ListView->Count(), 0);
  EXPECT_FALSE(form.AlbumOpen);
  EXPECT_EQ(form.ListView->ImageList.Size(), QSize(92, 92));
  EXPECT_EQ(form.ListView->iconSize(), QSize(92, 92));

  // With no album open and no picture selected these commands have nothing to work on. The tool
  // buttons below are separate widgets with a state of their own, so they are checked apart from
  // the menu items.
  for (QAction* off : {form.AddPicture, form.DelPicture, form.SlideShow, form.FilePrintItem, form.FilePrintSetupItem}) {
    SCOPED_TRACE(off->text().toStdString());
    EXPECT_FALSE(off->isEnabled());
  }
  for (QToolButton* off : {form.tbAddPicture, form.tbDelPicture, form.tbPlay})
    EXPECT_FALSE(off->isEnabled()) << off->toolTip().toStdString();
  for (QAction* on :
       {form.FileNewItem, form.FileOpenItem, form.FileDelete, form.FileExitItem, form.UserManual, form.HelpAboutItem,
        form.second3, form.Second5, form.FullScreen, form.PictureSize, form.FitVisible}) {
    SCOPED_TRACE(on->text().toStdString());
    EXPECT_TRUE(on->isEnabled());
  }
  for (QToolButton* on : {form.tbNew, form.tbOpen, form.tbHelp})
    EXPECT_TRUE(on->isEnabled()) << on->toolTip().toStdString();

  // The two globals hold the settings while the program runs. On a first start the defaults, 3
  // seconds and mode 2, must be in the store too, before anything is chosen or closed.
  EXPECT_EQ(AutoPlayDelayTime, 3);
  EXPECT_EQ(ShowPictureType, 2);
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 3);
  EXPECT_EQ(Stored("ShowPictureType").toInt(), 2);
  EXPECT_EQ(CheckedAfterOpening(form.Interval, form.IntervalGroup), form.second3);
  EXPECT_EQ(CheckedAfterOpening(form.VisibleOption, form.VisibleOptionGroup), form.FitVisible);
}

TEST_F(MainFormTest, StoredSettingsAreUsedUnchangedAndWrittenBackAtClose)
{
  // Values that no menu item offers, such as 10, 7 and -4, are included on purpose: these two
  // settings are taken as stored, unlike the slide show's others, which Sound brings into range.
  const struct {
    int interval, mode;
  } cases[] = {{10, 7}, {5, 0}, {3, 1}, {-4, 2}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.interval << ", " << c.mode);
    FreshCatalogue();
    Store("AutoPlayDelayTime", c.interval);
    Store("ShowPictureType", c.mode);
    TMainForm form(*m_Catalogue);
    form.show();
    EXPECT_EQ(AutoPlayDelayTime, c.interval);
    EXPECT_EQ(ShowPictureType, c.mode);
    // Something else writes the store meanwhile; the close writes what the program holds.
    Store("AutoPlayDelayTime", 99);
    Store("ShowPictureType", 99);
    // The globals win over the store at close: the two 99s written behind the program's back are
    // replaced by the values read at start.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), c.interval);
    EXPECT_EQ(Stored("ShowPictureType").toInt(), c.mode);
  }
}

TEST_F(MainFormTest, ExitMenuClosesAndSaves)
{
  TMainForm form(*m_Catalogue);
  form.show();
  form.Second5->trigger();
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 5);
  // Choosing the item has already stored 5. Putting 3 back means that the 5 found at the end can
  // come only from the save made on exit.
  Store("AutoPlayDelayTime", 3);
  form.FileExitItem->trigger();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 5);
}

TEST_F(MainFormTest, DamagedCatalogueIsReportedAndTheWindowStillOpens)
{
  // Three ways for the header to be wrong. A changed last letter of the magic and a header cut to
  // ten bytes both count as damage, while a good magic with version 1 gets the message about the
  // version.
  const struct {
    const char* what;
    QByteArray bytes;
    int message;
  } cases[] = {
    {"bad magic", CatalogueBytes("albumdX", 0), StrCatalogueDamaged},
    {"newer version", CatalogueBytes("albumdb", 1), StrWrongVersion},
    {"truncated header", CatalogueBytes("albumdb", 0).left(10), StrCatalogueDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCatalogue();
    QFile file(Path("album.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.bytes);
    // Closing flushes the bytes, so the form made next reads the whole damaged file and not a part
    // still in the buffer.
    file.close();

    TMainForm form(*m_Catalogue);
    form.show();
    const QVector<ShownMessage> shown = TakeMessages();
    // Exactly one message: the failure must be neither silent nor reported again when the window
    // is shown.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, Str(StrAppTitle));
    EXPECT_EQ(shown[0].text, Str(c.message));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ListView->Count(), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Fotavo"));
    EXPECT_EQ(QFile(Path("album.db")).size(), c.bytes.size()) << "a damaged catalogue is left as it is";
  }
}

TEST_F(MainFormTest, IntervalSubmenuChecksByStoredValue)
{
  // The mark has just two places to go: 3 checks the three-second item, and any other value tried
  // here, 0 and -3 included, checks the five-second one. A stored 10 therefore shows as five
  // seconds while the program goes on using 10.
  const struct {
    int stored;
    bool expectFive;
  } cases[] = {{3, false}, {5, true}, {10, true}, {0, true}, {-3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored);
    FreshCatalogue();
    Store("AutoPlayDelayTime", c.stored);
    TMainForm form(*m_Catalogue);
    EXPECT_EQ(form.IntervalGroup->checkedAction(), nullptr) << "nothing checked before the submenu opens";
    EXPECT_EQ(CheckedAfterOpening(form.Interval, form.IntervalGroup), c.expectFive ? form.Second5 : form.second3);
  }
}

TEST_F(MainFormTest, DisplayModeSubmenuChecksByStoredValue)
{
  // 0, 1 and 2 each have an item. For 7 and -1 the opening submenu moves nothing, so the mark
  // stays on the actual-size item, where it was put when the window was made.
  const struct {
    int stored;
    const char* expected;  // the caption of the checked item
  } cases[] = {{0, "全屏"}, {1, "实际大小"}, {2, "适合可见"}, {7, "实际大小"}, {-1, "实际大小"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored);
    FreshCatalogue();
    Store("ShowPictureType", c.stored);
    TMainForm form(*m_Catalogue);
    // Before the submenu opens the mark is the same whatever is stored, so it must not be read as
    // the current setting.
    EXPECT_EQ(form.VisibleOptionGroup->checkedAction(), form.PictureSize) << "the mark as the window is made";
    QAction* checked = CheckedAfterOpening(form.VisibleOption, form.VisibleOptionGroup);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->text(), QString::fromUtf8(c.expected));
  }
}

TEST_F(MainFormTest, UnknownDisplayModeKeepsTheMarkItHad)
{
  Store("ShowPictureType", 7);
  TMainForm form(*m_Catalogue);
  // The global is set directly, with no menu item triggered, to show that the mark follows the
  // variable each time the submenu opens.
  ShowPictureType = 0;
  EXPECT_EQ(CheckedAfterOpening(form.VisibleOption, form.VisibleOptionGroup), form.FullScreen);
  ShowPictureType = 7;
  // An unknown mode leaves the last mark, full screen here, and does not return to the actual-size
  // item the window began with.
  EXPECT_EQ(CheckedAfterOpening(form.VisibleOption, form.VisibleOptionGroup), form.FullScreen);
}

TEST_F(MainFormTest, ChoosingASettingTakesEffectAndReachesTheStoreAtOnce)
{
  // Both settings are listed for every caption, because choosing one must leave the other at its
  // default: five seconds goes with mode 2, full screen with 3 seconds.
  const struct {
    const char* caption;
    int interval, mode;
  } cases[] = {
    {"3 秒", 3, 2}, {"5 秒", 5, 2}, {"全屏", 3, 0}, {"实际大小", 3, 1}, {"适合可见", 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    // Without this the choice stored by the case before would be read at start, and the expected
    // defaults for the other setting would not hold.
    QFile::remove(StoreFile());
    FreshCatalogue();
    TMainForm form(*m_Catalogue);
    form.show();
    // Choose the item with the mouse in its opened submenu.
    QMenu* submenu = nullptr;
    QAction* item = nullptr;
    // The caption alone tells which submenu an item belongs to. Both pointers are set together, so
    // the check for a null item below covers submenu as well.
    for (QMenu* menu : {form.Interval, form.VisibleOption})
      for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8(c.caption))
          submenu = menu, item = action;
    ASSERT_NE(item, nullptr);
    submenu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
    // actionGeometry is in the menu's own coordinates, which is what mouseClick expects. The menu
    // has to be on screen first, hence the wait above.
    QTest::mouseClick(submenu, Qt::LeftButton, {}, submenu->actionGeometry(item).center());
    EXPECT_EQ(AutoPlayDelayTime, c.interval);
    EXPECT_EQ(ShowPictureType, c.mode);
    // Stored before any close: a logout's SIGTERM does not lose it.
    EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), c.interval);
    EXPECT_EQ(Stored("ShowPictureType").toInt(), c.mode);
    // Opening the submenu again works the mark out afresh from the global, so this checks the way
    // back from the setting to the menu.
    EXPECT_EQ(CheckedAfterOpening(submenu, submenu == form.Interval ? form.IntervalGroup : form.VisibleOptionGroup),
              item);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), c.interval);
    EXPECT_EQ(Stored("ShowPictureType").toInt(), c.mode);
  }
}

// The slide show's other settings live beside the two: read at start, each
// taken to the nearest sound value, written back at close.
TEST_F(MainFormTest, SlideShowSettingsAreKeptBesideTheTwo)
{
  // Most of these are out of range: 9 becomes None, 40 becomes 15, -2 becomes First and -3 becomes
  // -1. 0x30000 has no bit among the sixteen effects, so the set becomes full. They are stored
  // before the form is made because that is when they are read.
  Store("SlideShowTransitions", 9);
  Store("SlideShowTransition", 40);
  Store("SlideShowTransitionSet", 0x30000);
  Store("SlideShowShuffled", 1);
  Store("SlideShowAtEnd", 1);
  Store("SlideShowStart", -2);
  Store("SlideShowScreen", -3);
  Store("SlideShowDetails", 1);
  Store("PagingTransitions", 0);
  TMainForm form(*m_Catalogue);
  form.show();
  EXPECT_EQ(SlideShowOptions.transitions, TransitionChoice::None);
  EXPECT_EQ(SlideShowOptions.oneTransition, 15);
  EXPECT_EQ(SlideShowOptions.transitionSet, AllTransitions);
  EXPECT_TRUE(SlideShowOptions.shuffled);
  EXPECT_EQ(SlideShowOptions.atEnd, ShowEnd::StartAgain);
  EXPECT_EQ(SlideShowOptions.start, ShowStart::First);
  EXPECT_EQ(SlideShowOptions.screen, -1);
  EXPECT_TRUE(SlideShowOptions.showDetails);
  EXPECT_FALSE(SlideShowOptions.pagingTransitions);

  // The menu's item shows the setting and changes it.
  form.Options->popup(QPoint(0, 0));
  EXPECT_TRUE(form.PagingTransitions->isCheckable());
  EXPECT_FALSE(form.PagingTransitions->isChecked());
  form.Options->hide();
  // Triggering a checkable action flips it, so paging transitions go from the stored 0 to on.
  form.PagingTransitions->trigger();
  EXPECT_TRUE(SlideShowOptions.pagingTransitions);

  EXPECT_TRUE(form.close());
  // The close writes the corrected values, not the raw ones: 3 where 9 was stored, 0xFFFF where
  // 0x30000 was. PagingTransitions is 1 because of the menu item triggered above.
  const std::pair<const char*, int> stored[] = {
    {"AutoPlayDelayTime", 3},    {"SlideShowTransitions", 3},
    {"SlideShowTransition", 15}, {"SlideShowTransitionSet", 0xFFFF},
    {"SlideShowShuffled", 1},    {"SlideShowAtEnd", 1},
    {"SlideShowStart", 0},       {"SlideShowScreen", -1},
    {"SlideShowDetails", 1},     {"PagingTransitions", 1},
  };
  for (const auto& [name, value] : stored)
    EXPECT_EQ(Stored(QString::fromLatin1(name)).toInt(), value) << name;
}

TEST_F(MainFormTest, TheSettingsDialogChangesTheSlideShowAtOnce)
{
  TMainForm form(*m_Catalogue);
  form.show();
  EXPECT_EQ(form.SlideShowSettingsItem->text(), QStringLiteral("幻灯片设置..."));
  // WhenShown takes what opens the dialog and what to do once it is up. The changes made inside
  // count when OK is clicked, without a restart or a close of the main window.
  ASSERT_TRUE(WhenShown<TSlideShowDlg>([&] { form.SlideShowSettingsItem->trigger(); },
                                       [&](TSlideShowDlg& dialog) {
                                         EXPECT_EQ(dialog.IntervalBox->value(), 3);
                                         dialog.IntervalBox->setValue(8);
                                         dialog.ShuffledOrder->setChecked(true);
                                         dialog.BtnOK->click();
                                       }));
  EXPECT_EQ(AutoPlayDelayTime, 8);
  EXPECT_TRUE(SlideShowOptions.shuffled);
  // The interval menu's items still set it, and the dialog shows theirs.
  form.Second5->trigger();
  ASSERT_TRUE(WhenShown<TSlideShowDlg>([&] { form.SlideShowSettingsItem->trigger(); },
                                       [&](TSlideShowDlg& dialog) {
                                         EXPECT_EQ(dialog.IntervalBox->value(), 5);
                                         // Two controls are changed before Cancel, one for the
                                         // interval and one for the order, to show that neither
                                         // gets through: the interval stays 5 and the show stays
                                         // shuffled.
                                         dialog.IntervalBox->setValue(20);
                                         dialog.AlbumOrder->setChecked(true);
                                         dialog.BtnCancel->click();
                                       }));
  EXPECT_EQ(AutoPlayDelayTime, 5);
  EXPECT_TRUE(SlideShowOptions.shuffled);
  EXPECT_TRUE(form.close());
  EXPECT_EQ(Stored("AutoPlayDelayTime").toInt(), 5);
  EXPECT_EQ(Stored("SlideShowShuffled").toInt(), 1);
}

TEST_F(MainFormTest, StatusLineShowsTheHintOfTheHighlightedMenuItem)
{
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The items under Options include two submenus. A submenu is highlighted through its menuAction,
  // so that is the action that must carry the hint.
  const struct {
    QMenu* menu;
    QAction* item;
    const char* hint;
  } cases[] = {
    {form.File, form.FileNewItem, "创建一个新相册"},
    {form.File, form.FileOpenItem, "打开一个已存在的相册"},
    {form.File, form.FileDelete, "将打开的相册改名"},
    {form.File, form.FilePrintItem, ""},
    {form.File, form.FilePrintSetupItem, "Change printer setup"},
    {form.File, form.FileExitItem, "退出程序"},
    {form.Edit, form.AddPicture, "向已打开的影集中添加图片"},
    {form.Edit, form.DelPicture, "删除选定的图片"},
    {form.Options, form.SlideShow, "以幻灯片形式播放这个影集"},
    {form.Options, form.Interval->menuAction(), "自动播放间隔时间"},
    {form.Options, form.VisibleOption->menuAction(), "图片显示方式"},
    {form.Help, form.UserManual, "打开用户手册"},
    {form.Help, form.HelpAboutItem, "显示程序信息，版本号和版权信息"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item->text().toStdString());
    // A known text is put in the line first. The print item has an empty hint, and without this an
    // untouched line would pass for one that had been cleared.
    form.StatusLine->showMessage(QStringLiteral("before"));
    // Making the menu bar's action active opens its menu, and making the item active then
    // highlights it as the pointer or the arrow keys would. The wait between them matters, since
    // the item is to be highlighted in a menu already on show.
    form.MainMenu->setActiveAction(c.menu->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.menu));
    c.menu->setActiveAction(c.item);
    EXPECT_EQ(form.StatusLine->currentMessage(), QString::fromUtf8(c.hint));
    // Closed before the next case, which may use the same menu and has to see it open anew.
    c.menu->hide();
  }
}

TEST_F(MainFormTest, StatusLineAndTooltipShowTheHintOfTheToolButtonUnderThePointer)
{
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const struct {
    QToolButton* button;
    const char* hint;
  } cases[] = {
    {form.tbNew, "创建一个新相册"},  {form.tbOpen, "打开一个已存在的相册"}, {form.tbAddPicture, "添加图片"},
    {form.tbDelPicture, "删除图片"}, {form.tbPlay, "以幻灯片的形式播放"},   {form.tbHelp, "打开用户手册"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.hint));
    // Moving the pointer onto the button makes Qt send the enter event that sets the line. The
    // later move to the list sends the leave event that empties it.
    QTest::mouseMove(c.button);
    EXPECT_EQ(form.StatusLine->currentMessage(), QString::fromUtf8(c.hint));
    QTest::mouseMove(form.ListView);
    EXPECT_EQ(form.StatusLine->currentMessage(), QString()) << "leaving the button clears the line";
  }
}

TEST_F(MainFormTest, SelectionDrivesDeletePictureThroughClickAndEditMenu)
{
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The rows go straight into the model with a placeholder image, so no album is opened and
  // neither file has to exist. AlbumOpen stays false, which matters for the add command below.
  form.ListView->Model().Append({"a.jpg", "b.jpg"}, form.ListView->PlaceholderCell());
  // An icon view puts its layout off until it is needed. Forcing it now gives the new rows their
  // places, so that ItemRect has a real rectangle to return.
  form.ListView->doItemsLayout();
  const QPoint onItem = form.ListView->ItemRect(1).center();

  // The click goes to the viewport, the child widget that receives an item view's mouse events and
  // whose coordinates the item rectangles use.
  QTest::mouseClick(form.ListView->viewport(), Qt::LeftButton, {}, onItem);
  EXPECT_EQ(form.ListView->SelectedRow(), 1);
  EXPECT_TRUE(form.tbDelPicture->isEnabled()) << "a click sets the tool button";
  EXPECT_FALSE(form.DelPicture->isEnabled()) << "the menu item waits for its menu";
  // Opening the Edit menu is what brings its items up to date. Deleting becomes possible because a
  // row is selected, while adding stays off because no album is open.
  form.MainMenu->setActiveAction(form.Edit->menuAction());
  EXPECT_TRUE(form.DelPicture->isEnabled());
  EXPECT_FALSE(form.AddPicture->isEnabled());
  form.Edit->hide();

  // A selection lost without a click leaves the states as they were.
  form.ListView->clearSelection();
  EXPECT_TRUE(form.tbDelPicture->isEnabled());
  // The states are not tied to the selection itself. Code that changes the selection or AlbumOpen
  // without a click has to call this, after which the button and the menu item agree again.
  form.UpdateCommandState();
  EXPECT_FALSE(form.tbDelPicture->isEnabled());
  EXPECT_FALSE(form.DelPicture->isEnabled());

  // Just the flag is set, with no album behind it: the commands that need an album go by
  // AlbumOpen.
  form.AlbumOpen = true;
  form.UpdateCommandState();
  for (QAction* on : {form.AddPicture, form.SlideShow})
    EXPECT_TRUE(on->isEnabled()) << on->text().toStdString();
  EXPECT_TRUE(form.tbAddPicture->isEnabled());
  EXPECT_TRUE(form.tbPlay->isEnabled());
}

TEST_F(MainFormTest, WindowLooksAsLaidOut)
{
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.size(), QSize(460, 346));
  EXPECT_EQ(form.ToolBar1->height(), 25);
  EXPECT_EQ(form.StatusLine->height(), 19);
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_EQ(form.font().families().value(0), QStringLiteral("宋体"));
  EXPECT_EQ(form.ListView->viewMode(), QListView::IconMode);
  // A large album is laid out without measuring each item, a batch at a time.
  EXPECT_TRUE(form.ListView->uniformItemSizes());
  EXPECT_EQ(form.ListView->layoutMode(), QListView::Batched);
  // A cell is the 92-pixel thumbnail plus 12 pixels, so the grid is 104 wide. It has to change
  // along with the image size.
  EXPECT_EQ(form.ListView->gridSize().width(), 92 + 12);
  // Click, Ctrl-click, Shift-click and the rubber band.
  EXPECT_EQ(form.ListView->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(form.ListView->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(form.windowIcon().isNull());
  const QRect screen = form.screen()->availableGeometry();
  // One pixel of leeway, as QRect rounds its centre down to a whole pixel: a span of 460 starting
  // at 0 has its centre at 229. The frame is measured, not the client area, so the title bar
  // counts towards the centring.
  EXPECT_LE(std::abs(form.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form.frameGeometry().center().y() - screen.center().y()), 1);
  for (QToolButton* button : {form.tbNew, form.tbOpen, form.tbAddPicture, form.tbDelPicture, form.tbPlay, form.tbHelp})
    EXPECT_FALSE(button->icon().isNull());
  // Shortcuts are compared as key sequences, not as text, so the check does not depend on how a
  // key's name is written in the current language.
  const struct {
    QAction* item;
    QKeySequence key;
  } keys[] = {{form.FileNewItem, QKeySequence(Qt::CTRL | Qt::Key_N)},
              {form.FileOpenItem, QKeySequence(Qt::CTRL | Qt::Key_O)},
              {form.AddPicture, QKeySequence(Qt::CTRL | Qt::Key_A)},
              {form.DelPicture, QKeySequence(Qt::CTRL | Qt::Key_X)},
              {form.SlideShow, QKeySequence(Qt::Key_F5)},
              {form.UserManual, QKeySequence(Qt::Key_F1)},
              {form.FileRenameItem, QKeySequence(Qt::Key_F2)},
              {form.EditUndo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
              {form.EditRedo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}};
  for (const auto& k : keys)
    EXPECT_EQ(k.item->shortcut(), k.key) << k.item->text().toStdString();
}

// Qt's own words, in the program's boxes, the file chooser and the edit
// boxes' menus, are in the program's language whatever the locale.
TEST_F(MainFormTest, QtsOwnTextsAreChinese)
{
  TMainForm form(*m_Catalogue);
  form.show();
  // The message boxes are recorded during the tests, so Confirm and ShowError come back without a
  // click and their button captions can be read afterwards. The yes and no captions carry an
  // access key, the OK caption has none.
  EXPECT_TRUE(Confirm(QStringLiteral("删除?"), &form));
  ShowError(QStringLiteral("错误"), &form);
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].buttonTexts.value(QMessageBox::Yes), QStringLiteral("是(&Y)"));
  EXPECT_EQ(shown[0].buttonTexts.value(QMessageBox::No), QStringLiteral("否(&N)"));
  EXPECT_EQ(shown[1].buttonTexts.value(QMessageBox::Ok), QStringLiteral("确定"));

  QFileDialog chooser(&form);
  // The platform's own file dialog would have no Qt widgets inside it, and findChild would then
  // have no button box to find.
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::Directory);
  auto* buttons = chooser.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

  QLineEdit edit;
  // createStandardContextMenu hands the menu over to the caller, so it is owned here and deleted
  // at the end of the test.
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList captions;
  for (const QAction* action : menu->actions())
    captions << action->text();
  // The text holds the caption, a tab and the shortcut, and contains compares whole strings, so
  // all three parts must match.
  EXPECT_TRUE(captions.contains(QStringLiteral("剪切(&T)\tCtrl+X"))) << captions.join(u'|').toStdString();
  EXPECT_TRUE(captions.contains(QStringLiteral("全选\tCtrl+A"))) << captions.join(u'|').toStdString();
}

// The window's size and place: the first start as it always was, then as
// the user left it, written once the window stands still, without a close.
TEST_F(MainFormTest, TheWindowComesBackWhereTheUserLeftIt)
{
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // Declared outside the blocks because it outlives the first window. The blocks make sure that
  // each window is gone before the next one reads the store.
  QRect left;
  {
    TMainForm form(*m_Catalogue);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.size(), QSize(460, 346));
    EXPECT_FALSE(Stored("MainWindowGeometry").isValid()) << "nothing to remember before the user moves it";
    // Placed relative to the available area, so it stays clear of panels wherever that area
    // begins, and given a size other than the default 460 by 346.
    form.setGeometry(QRect(available.topLeft() + QPoint(40, 30), QSize(700, 520)));
    // Read back instead of reusing the rectangle asked for, since the window system may have
    // adjusted it.
    left = form.geometry();
    // The write comes some time after the move, hence the wait. The window is still open here, so
    // the value cannot have come from a save at close.
    EXPECT_TRUE(WaitUntil([&] { return Stored("MainWindowGeometry").isValid(); }));
  }
  {
    TMainForm form(*m_Catalogue);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.geometry(), left);
    // Closed straight after being maximized, so this time the close itself has to see that the
    // state is kept.
    form.showMaximized();
    EXPECT_TRUE(form.close());
  }
  TMainForm form(*m_Catalogue);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(form.isMaximized());
}

// The album on show opens again at start only once the user turns that on
// in the Options menu, and not once it is deleted.
TEST_F(MainFormTest, TheAlbumOnShowReopensAtStartWhenTheUserTurnedItOn)
{
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(Path(QStringLiteral("a.png"))));
  // The catalogue is filled in order: it is opened first, and a picture goes into the album added
  // last. The picture must therefore be appended before the second album is made, or the count of
  // 1 at the end would fail.
  m_Catalogue->OpenCatalogue();
  m_Catalogue->AddAlbum("假期");
  m_Catalogue->AppendPicture(ToCatalogue(Path(QStringLiteral("a.png"))).c_str());
  m_Catalogue->AddAlbum("other");
  // Stands for a new run of the program on the same files: a fresh catalogue object, a new window,
  // and a wait until any reopened album has filled the list. The window refers to the catalogue,
  // so callers let the previous one go before they start again.
  const auto start = [&] {
    FreshCatalogue();
    auto form = std::make_unique<TMainForm>(*m_Catalogue);
    form->show();
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda has
    // to return the form.
    EXPECT_TRUE(WaitForFill(*form));
    // Empties the record of messages, so that one shown at this start is not taken for one from a
    // later step.
    TakeMessages();
    return form;
  };
  {
    auto form = start();
    EXPECT_FALSE(form->ReopenAlbum->isChecked());
    ASSERT_TRUE(WhenShown<TSelectAlbumFrm>([&] { form->FileOpenItem->trigger(); },
                                           [&](TSelectAlbumFrm& chooser) {
                                             const auto found =
                                               chooser.ListBox->findItems(QStringLiteral("假期"), Qt::MatchExactly);
                                             ASSERT_EQ(found.size(), 1);
                                             // The item's rectangle is in viewport coordinates, so
                                             // the clicks below go to the viewport as well. The
                                             // single click selects the album and the double click
                                             // opens it, closing the chooser.
                                             const QPoint at = chooser.ListBox->visualItemRect(found.first()).center();
                                             QTest::mouseClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, at);
                                             QTest::mouseDClick(chooser.ListBox->viewport(), Qt::LeftButton, {}, at);
                                           }));
    ASSERT_TRUE(WaitForFill(*form));
    // The name is remembered even while reopening is off, so turning the option on later works
    // without choosing the album again.
    EXPECT_EQ(Stored("LastAlbum").toString(), QStringLiteral("假期"));
  }
  // Not asked for: a start stays as it always was.
  EXPECT_FALSE(start()->AlbumOpen);
  {
    auto form = start();
    // The option is stored as soon as it is triggered. No album is open in this run, and the name
    // remembered from the first one must stay in the store.
    form->ReopenAlbum->trigger();
    EXPECT_EQ(Stored("ReopenAlbum").toInt(), 1);
  }
  {
    auto form = start();
    EXPECT_TRUE(form->ReopenAlbum->isChecked());
    EXPECT_TRUE(form->AlbumOpen);
    // The title and the single picture show that the right album was reopened and loaded, not
    // merely that the flag was set.
    EXPECT_EQ(form->windowTitle(), Str(StrProductName) + QStringLiteral(" - 假期"));
    EXPECT_EQ(form->ListView->Count(), 1);
  }
  // The option is still on, so the start that follows does look for an album. With the album
  // dropped from the catalogue it has to come up with none open.
  m_Catalogue->DropAlbum("假期");
  EXPECT_FALSE(start()->AlbumOpen);
}

}  // namespace Main_test
