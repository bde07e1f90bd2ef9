// The album as the user shapes it in the main window: pictures moved by keys,
// several deleted at once, copied to another album, the album renamed, and
// every change of the run taken back and made again, in order.
#include "ShellTest.h"
#include "common/dialog_driver.h"
#include "common/wait_until.h"

#include "catalogue/AlbumOrder.h"
#include "dialogs/NewDlg.h"
#include "dialogs/SelAlbum.h"
#include "platform/Files.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "shell/Main.h"
#include "slideshow/ShowPic.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <string>
#include <vector>

namespace album_edits_test {

namespace {

// Runs a real main window on the base fixture's catalogue and drives it with keys, mouse clicks,
// menu actions and dialogs. The tests compare two orders: the rows the list shows, from ListNames,
// and the album as the catalogue holds it, from AlbumNames. The two differ when a picture's file
// is missing, as it keeps its entry in the album but gets no row. A test calls ShowAlbum once,
// before anything else, because Select and the comparisons work on the rows it fills in.
class AlbumEditsTest : public ShellTest {
protected:
  void SetUp() override
  {
    // m_Catalogue belongs to the base fixture, so the base set-up comes before the window that is
    // built on it.
    ShellTest::SetUp();
    m_Form = std::make_unique<TMainForm>(*m_Catalogue);
    m_Form->show();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("pictures"))));
  }
  void TearDown() override
  {
    // The window goes before the base fixture is torn down. Left to the destructor of m_Form, it
    // would outlive the set-up it was built on.
    m_Form.reset();
    ShellTest::TearDown();
  }

  std::string Write(const QString& name)
  {
    const QString file = Path(QStringLiteral("pictures/") + name);
    QImage image(24, 18, QImage::Format_RGB32);
    image.fill(qRgb(40, 90, 160));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(image.save(file, "PNG"));
    return ToCatalogue(file);
  }
  // Album "A" of pictures p0 ... p(n-1), and a missing one after p0 when asked.
  void ShowAlbum(int n, bool withMissing)
  {
    m_Catalogue->AddAlbum("A");
    for (int i = 0; i < n; ++i) {
      // With n = 5 and a missing picture, m_Shown gets p0 to p4 and m_Stored gets p0, gone, p1,
      // p2, p3, p4. No file is written for gone.png, which is what makes it missing.
      m_Shown.push_back(Write(QStringLiteral("p%1.png").arg(i)));
      m_Stored.push_back(m_Shown.back());
      if (i == 0 && withMissing)
        m_Stored.push_back(ToCatalogue(Path(QStringLiteral("pictures/gone.png"))));
    }
    ASSERT_TRUE(m_Catalogue->AppendPictures("A", m_Stored));
    m_Catalogue->SelectAlbum("A");
    m_Form->FillPictureList();
    ASSERT_TRUE(WaitForFill(*m_Form));
    // The missing picture is reported once during the fill. Taking that message here also empties
    // the store, so later checks count just what the test's own steps show.
    ASSERT_EQ(TakeMessages().size(), withMissing ? 1 : 0);
    ASSERT_EQ(m_Form->ListView->Count(), n);
  }
  // The list's names in row order.
  std::vector<std::string> ListNames() const
  {
    std::vector<std::string> names;
    for (int row = 0; row < m_Form->ListView->Count(); ++row)
      names.push_back(m_Form->ListView->Text(row).toStdString());
    return names;
  }
  // The album's names in the catalogue's order.
  static std::vector<std::string> AlbumNames(const char* album)
  {
    std::vector<std::string> names;
    for (const std::string& path : AlbumPictures(album))
      names.push_back(path.substr(path.find_last_of('/') + 1));
    return names;
  }
  // Makes exactly these rows the selection and the first of them the current row. The vector must
  // not be empty, because rows.front() is read.
  void Select(const std::vector<int>& rows)
  {
    m_Form->ListView->selectionModel()->clear();
    for (const int row : rows)
      m_Form->ListView->selectionModel()->select(m_Form->ListView->Model().index(row), QItemSelectionModel::Select);
    // NoUpdate moves the current row without touching the selection just made: Select({0, 2})
    // leaves both rows selected and row 0 current.
    m_Form->ListView->selectionModel()->setCurrentIndex(m_Form->ListView->Model().index(rows.front()),
                                                        QItemSelectionModel::NoUpdate);
  }
  std::vector<std::string> SelectedNames() const
  {
    std::vector<std::string> names;
    for (const int row : m_Form->ListView->SelectedRows())
      names.push_back(m_Form->ListView->Text(row).toStdString());
    return names;
  }
  // Counts the file syncs made while the action runs, which tells how many separate writes a
  // gesture costs.
  int SyncsOf(const std::function<void()>& action)
  {
    // A new recorder drops events recorded earlier, so the set-up's own writes are not counted.
    files::Recorder() = {.on = true};
    action();
    // The events are moved out first, because the next line replaces the recorder that holds them.
    const auto events = std::move(files::Recorder().events);
    files::Recorder() = {};
    return int(std::count_if(events.begin(), events.end(),
                             [](const files::FileEvent& e) { return e.kind == files::FileEvent::Kind::Sync; }));
  }

  std::unique_ptr<TMainForm> m_Form;
  // Catalogue paths of the pictures with a row, and of the whole album including the missing one.
  // Both keep the order ShowAlbum stored and do not follow later moves.
  std::vector<std::string> m_Shown, m_Stored;
};

TEST_F(AlbumEditsTest, KeysMoveTheSelectionAndTheAlbumFollowsAroundAMissingPicture)
{
  ShowAlbum(5, true);
  // The cases build on one another: the rows of each refer to the list the case before it left.
  // The second case picks rows 0 and 2 of p2 p3 p0 p1 p4, so it is p2 and p0 that go to the end.
  // In the album the missing picture keeps its place at index 1 throughout, and the others fill
  // the places around it in list order.
  const struct {
    const char* what;
    std::vector<int> rows;
    int key;
    std::vector<std::string> list, album;
    // Left out, it means that the gesture changes the order and is written. The last case sets it
    // to false.
    bool moves = true;
  } cases[] = {
    {"two to the start",
     {2, 3},
     Qt::Key_Home,
     {"p2.png", "p3.png", "p0.png", "p1.png", "p4.png"},
     {"p2.png", "gone.png", "p3.png", "p0.png", "p1.png", "p4.png"}},
    {"scattered ones to the end",
     {0, 2},
     Qt::Key_End,
     {"p3.png", "p1.png", "p4.png", "p2.png", "p0.png"},
     {"p3.png", "gone.png", "p1.png", "p4.png", "p2.png", "p0.png"}},
    {"one place back",
     {3},
     Qt::Key_Left,
     {"p3.png", "p1.png", "p2.png", "p4.png", "p0.png"},
     {"p3.png", "gone.png", "p1.png", "p2.png", "p4.png", "p0.png"}},
    {"one place on",
     {0, 1},
     Qt::Key_Right,
     {"p2.png", "p3.png", "p1.png", "p4.png", "p0.png"},
     {"p2.png", "gone.png", "p3.png", "p1.png", "p4.png", "p0.png"}},
    {"at the start, back stays",
     {0},
     Qt::Key_Left,
     {"p2.png", "p3.png", "p1.png", "p4.png", "p0.png"},
     {"p2.png", "gone.png", "p3.png", "p1.png", "p4.png", "p0.png"},
     false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.rows);
    const std::vector<std::string> selected = SelectedNames();
    const int syncs =
      SyncsOf([&] { QTest::keyClick(m_Form->ListView, Qt::Key(c.key), Qt::ControlModifier | Qt::ShiftModifier); });
    EXPECT_EQ(ListNames(), c.list);
    EXPECT_EQ(AlbumNames("A"), c.album);
    // Compared by name, not by row: in the first case the selection goes from rows 2 and 3 to rows
    // 0 and 1 but still holds p2 and p3.
    EXPECT_EQ(SelectedNames(), selected) << "the moved pictures stay selected";
    // Two syncs are what one change costs, however many pictures it moves. A gesture that changes
    // nothing must not write at all.
    EXPECT_EQ(syncs, c.moves ? 2 : 0) << "one change per gesture";
    // The viewer and the slide show take the list's order.
    std::vector<std::string> viewed;
    for (const std::string& path : m_Form->ListView->Model().Paths())
      viewed.push_back(path.substr(path.find_last_of('/') + 1));
    EXPECT_EQ(viewed, c.list);
  }
  EXPECT_TRUE(TakeMessages().isEmpty());
}

TEST_F(AlbumEditsTest, DeletingSeveralAsksOnceWithHowManyWritesOnceAndUndoBringsThemBack)
{
  ShowAlbum(5, false);
  const QRect first = m_Form->ListView->ItemRect(1);
  QTest::mouseClick(m_Form->ListView->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  // Row 4 is added before row 2, so the check below also shows that the selection is read in row
  // order and not in the order of the clicks.
  QTest::mouseClick(m_Form->ListView->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    m_Form->ListView->ItemRect(4).center());
  QTest::mouseClick(m_Form->ListView->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    m_Form->ListView->ItemRect(2).center());
  ASSERT_EQ(SelectedNames(), (std::vector<std::string>{"p1.png", "p2.png", "p4.png"}));
  const int syncs = SyncsOf([&] { QTest::keyClick(m_Form->ListView, Qt::Key_Delete); });
  QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, Str(StrConfirmDropAlbum) + QStringLiteral("选定的 3 张图片 ?"));
  // The same count as for a single move, so the three deletions go out as one change.
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"p0.png", "p3.png"}));
  EXPECT_EQ(AlbumNames("A"), (std::vector<std::string>{"p0.png", "p3.png"}));
  EXPECT_EQ(m_Form->EditUndo->text(), QStringLiteral("撤销 删除图片"));

  m_Form->EditUndo->trigger();
  // Read before the wait: the undo has to be in the catalogue by the time trigger returns, while
  // the list is compared after its refill.
  EXPECT_EQ(AlbumNames("A"), (std::vector<std::string>{"p0.png", "p1.png", "p2.png", "p3.png", "p4.png"}));
  ASSERT_TRUE(WaitForFill(*m_Form));
  EXPECT_EQ(ListNames(), AlbumNames("A"));
  EXPECT_EQ(m_Form->EditRedo->text(), QStringLiteral("重做 删除图片"));
  m_Form->EditRedo->trigger();
  ASSERT_TRUE(WaitForFill(*m_Form));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"p0.png", "p3.png"}));

  // One picture is asked about by its name, as before.
  Select({1});
  // Row 1 of the remaining p0 and p3 is p3.
  m_Form->DelPictureClick();
  shown = TakeMessages();
  // This covers everything since the first deletion, so it also shows that neither the undo nor
  // the redo asked a question.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, Str(StrConfirmDropAlbum) + QStringLiteral("p3.png ?"));
  EXPECT_EQ(AlbumNames("A"), std::vector<std::string>{"p0.png"});
}

TEST_F(AlbumEditsTest, UndoAndRedoTakeBackEveryChangeInOrderAndNameIt)
{
  ShowAlbum(3, false);
  m_Catalogue->AddAlbum("B");
  // No such file is written. B serves as the target of the copy, and its entries are read from the
  // catalogue.
  ASSERT_TRUE(m_Catalogue->AppendPictures("B", {"/elsewhere/b.png"}));

  EXPECT_EQ(m_Form->FileRenameItem->shortcut(), QKeySequence(Qt::Key_F2));
  // A move, a deletion, copies into B, a rename and the album's deletion.
  Select({2});
  // Row 2 goes first, turning p0 p1 p2 into p2 p0 p1. Deleting row 1 then removes p0, and the two
  // rows left, p2 and p1, are copied behind b.png in B.
  QTest::keyClick(m_Form->ListView, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  Select({1});
  m_Form->DelPictureClick();
  Select({0, 1});
  EXPECT_TRUE(WhenShown<TSelectAlbumFrm>([&] { m_Form->ListCopyToAlbumItem->trigger(); },
                                         [](TSelectAlbumFrm& chooser) {
                                           EXPECT_EQ(chooser.windowTitle(), Str(StrCopyToAlbum));
                                           const auto found =
                                             chooser.ListBox->findItems(QStringLiteral("B"), Qt::MatchExactly);
                                           // Leaves the callback when B is not listed, before
                                           // front() would be called on an empty list.
                                           ASSERT_EQ(found.size(), 1);
                                           chooser.ListBox->setCurrentItem(found.front());
                                           chooser.BtnOKClick();
                                         }));
  EXPECT_TRUE(WhenShown<TRenameAlbumDlg>([&] { m_Form->FileRenameItem->trigger(); },
                                         [](TRenameAlbumDlg& renamer) {
                                           EXPECT_EQ(renamer.Name->text(), QStringLiteral("A"));
                                           renamer.Name->setText(QStringLiteral("旅行"));
                                           QTest::mouseClick(renamer.BtnOK, Qt::LeftButton);
                                         }));
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - 旅行"));
  EXPECT_TRUE(WhenShown<TSelectAlbumFrm>([&] { m_Form->FileDelete->trigger(); },
                                         [](TSelectAlbumFrm& chooser) {
                                           const auto found =
                                             chooser.ListBox->findItems(QStringLiteral("旅行"), Qt::MatchExactly);
                                           ASSERT_EQ(found.size(), 1);
                                           chooser.ListBox->setCurrentItem(found.front());
                                           chooser.BtnOKClick();
                                         }));
  // They come from deleting the picture and deleting the album. Taking them now lets the check at
  // the end show that undo and redo ask nothing.
  ASSERT_EQ(TakeMessages().size(), 2);  // the two questions
  EXPECT_EQ(m_Form->ListView->Count(), 0);

  // What is expected after a given number of changes: states[i] holds after change i, and undoText
  // names that change as the next to be undone. The first of names is the album compared with
  // shown. An empty shown or inB means that the list is not compared.
  struct State {
    const char* undoText;
    std::vector<std::string> names;
    std::vector<std::string> shown, inB;
  };
  const State states[] = {
    {"撤销", {"A", "B"}, {}, {}},  // before anything: A = p0 p1 p2, B = b
    {"撤销 移动图片", {"A", "B"}, {"p2.png", "p0.png", "p1.png"}, {"b.png"}},
    {"撤销 删除图片", {"A", "B"}, {"p2.png", "p1.png"}, {"b.png"}},
    {"撤销 复制到相册", {"A", "B"}, {"p2.png", "p1.png"}, {"b.png", "p2.png", "p1.png"}},
    {"撤销 重命名相册", {"旅行", "B"}, {"p2.png", "p1.png"}, {"b.png", "p2.png", "p1.png"}},
    {"撤销 删除相册", {"B"}, {}, {"b.png", "p2.png", "p1.png"}},
  };
  const auto check = [&](const State& state) {
    SCOPED_TRACE(state.undoText);
    EXPECT_EQ(m_Form->EditUndo->text(), QString::fromUtf8(state.undoText));
    std::vector<std::string> names;
    m_Catalogue->ListAlbums([&](const char* name) { names.emplace_back(name); });
    // Both sides are sorted because the order in which albums are listed is not under test here.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = state.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // After the album's deletion names[0] is B, and shown is empty, so B is not compared with the
    // wrong list. Its pictures are checked through inB below.
    if (!state.shown.empty()) {
      EXPECT_EQ(AlbumNames(state.names[0].c_str()), state.shown);
    }
    if (!state.inB.empty()) {
      EXPECT_EQ(AlbumNames("B"), state.inB);
    }
  };
  // Deleting the album went last; its undo brings it back on show.
  for (int i = 5; i > 0; --i) {
    // The state is checked before it is undone, so i = 5 looks at the deleted album first and the
    // undo then leads to states[4]. The redo loop below goes the other way and checks after each
    // step.
    check(states[i]);
    m_Form->EditUndo->trigger();
    ASSERT_TRUE(WaitForFill(*m_Form));
  }
  check(State{"撤销", {"A", "B"}, {"p0.png", "p1.png", "p2.png"}, {"b.png"}});
  EXPECT_FALSE(m_Form->EditUndo->isEnabled());
  EXPECT_EQ(m_Form->windowTitle(), QStringLiteral("Fotavo - A"));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
  for (int i = 1; i <= 5; ++i) {
    m_Form->EditRedo->trigger();
    ASSERT_TRUE(WaitForFill(*m_Form));
    check(states[i]);
  }
  EXPECT_TRUE(TakeMessages().isEmpty());
}

TEST_F(AlbumEditsTest, AnUndoTheCatalogueRefusesSaysWhyAndDropsTheChange)
{
  ShowAlbum(2, false);
  Select({1});
  QTest::keyClick(m_Form->ListView, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(AlbumNames("A"), (std::vector<std::string>{"p1.png", "p0.png"}));
  // Zero makes the very next write fail, so the undo cannot reach the catalogue.
  files::Faults().writesBeforeFailure = 0;
  m_Form->EditUndo->trigger();
  // Writing works again from here on, so what follows looks at the outcome of that one failure.
  files::Faults() = {};
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].text.startsWith(Str(StrWriteFailed))) << shown[0].text.toStdString();
  EXPECT_EQ(AlbumNames("A"), (std::vector<std::string>{"p1.png", "p0.png"}));
  EXPECT_EQ(ListNames(), AlbumNames("A"));
  // The refused change is in neither direction of the history: it can be neither tried again nor
  // redone, and the moved order stays.
  EXPECT_FALSE(m_Form->EditUndo->isEnabled());
  EXPECT_FALSE(m_Form->EditRedo->isEnabled());
}

TEST_F(AlbumEditsTest, TheContextMenuCopiesPathsAndEnterViewsTheSelectedPicture)
{
  ShowAlbum(3, false);
  Select({0, 2});
  m_Form->ListCopyPathItem->trigger();
  // One path to a line, with no line break after the last. m_Shown can be indexed by row because
  // no picture is missing and nothing has been moved.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            FromCatalogue(m_Shown[0]) + QLatin1Char('\n') + FromCatalogue(m_Shown[2]));

  Select({1});
  // No row has the index -1, so a viewer that never opened cannot pass for one showing a picture.
  int viewed = -1;
  EXPECT_TRUE(WhenShown<TFullScr>([&] { QTest::keyClick(m_Form->ListView, Qt::Key_Return); },
                                  [&](TFullScr& viewer) { viewed = viewer.CurrentIndex; }));
  EXPECT_EQ(viewed, 1);
}

TEST_F(AlbumEditsTest, SortingIsOneUndoableReorderTakenWhenTheKeysAreIn)
{
  ShowAlbum(3, true);
  // Unlike a move by keys, a sort gives the missing picture a new place: last with direction 1,
  // first with direction 0.
  const struct {
    int key, direction;
    std::vector<std::string> list, album;
  } sorts[] = {
    {1, 1, {"p2.png", "p1.png", "p0.png"}, {"p2.png", "p1.png", "p0.png", "gone.png"}},
    {1, 0, {"p0.png", "p1.png", "p2.png"}, {"gone.png", "p0.png", "p1.png", "p2.png"}},
  };
  for (const auto& sort : sorts) {
    SCOPED_TRACE(sort.direction);
    Select({0});
    const std::vector<std::string> selected = SelectedNames();
    m_Form->SortItems[sort.key][sort.direction]->trigger();
    // The new order may arrive after trigger has returned, so the catalogue is polled until it
    // holds the expected album.
    ASSERT_TRUE(WaitUntil([&] { return AlbumNames("A") == sort.album; }));
    EXPECT_EQ(ListNames(), sort.list);
    // In both rounds the picture selected in row 0 ends in row 2 and stays selected: p0 the first
    // time, p2 the second.
    EXPECT_EQ(SelectedNames(), selected);
    EXPECT_EQ(m_Form->EditUndo->text(), QStringLiteral("撤销 排序"));
  }
  // One undo per sort. The first returns to the result of the first sort, with gone.png last, and
  // the second to the original album, with gone.png back after p0.
  m_Form->EditUndo->trigger();
  EXPECT_EQ(AlbumNames("A"), (std::vector<std::string>{"p2.png", "p1.png", "p0.png", "gone.png"}));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"p2.png", "p1.png", "p0.png"}));
  m_Form->EditUndo->trigger();
  EXPECT_EQ(AlbumNames("A"), (std::vector<std::string>{"p0.png", "gone.png", "p1.png", "p2.png"}));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
  EXPECT_TRUE(TakeMessages().isEmpty());
}

}  // namespace

}  // namespace album_edits_test
