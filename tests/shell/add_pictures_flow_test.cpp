// File › New and Edit › Add pictures from the main window: the dialog, the
// new-album dialog and the copy into an album's folder, down to the album in
// the catalogue and the main window's list.
#include "ShellTest.h"
#include "common/addpicdlg_fixture.h"
#include "common/copy_worker_watch.h"

#include "catalogue/Catalogue.h"
#include "dialogs/CopyProgress.h"
#include "platform/Exception.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QProgressBar>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace add_pictures_flow_test {

using namespace addpicdlg_fixture;

namespace {

using addpicdlg_fixture::Texts;

// The names the main window's list shows, in its order, once the fill has
// listed every picture.
QStringList Texts(const TPictureGrid* list)
{
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value. If the wait
  // runs out, the test is marked failed and the rows listed so far are returned.
  EXPECT_TRUE(WaitForFill(*list));
  QStringList texts;
  for (int row = 0; row < list->Count(); ++row)
    texts << list->Text(row);
  return texts;
}

// Waits, with a generous deadline, until the condition holds.
bool Eventually(const std::function<bool()>& condition)
{
  // Events are handled during the wait, so what the copy worker reports to the window can arrive
  // meanwhile. The wait ends as soon as the condition holds; the 20 seconds are spent only on a
  // failure.
  return QTest::qWaitFor(condition, 20000);
}

}  // namespace

// Drives pictures from the choosing dialog, through naming an album and copying, into the
// catalogue and the main window's list. The copying tests set faults, a watch or a hold first,
// then walk through the dialogs, and compare messages, catalogue, list and folder once these have
// closed. The worker can outlive the dialogs, so tests that inspect the folder for leftovers of a
// faulty, held or ordinary copy wait for its end first. One main window serves all turns of a
// loop, with an album and a folder of its own for each turn.
class AddPicturesFlowTest : public AddPicDlgFixture {
protected:
  // File › New with copying: chooses the names in the folder src, names the
  // album and its folder; whileCopying, when given, gets the progress window
  // once it shows, and what it leaves open is closed.
  void NewAlbumWithCopies(TMainForm& form, const QStringList& names, const QString& name, const QString& folder,
                          const std::function<void(TCopyProgress&)>& whileCopying = {})
  {
    EXPECT_TRUE(WhenShown<TAddPictureDlg>([&] { form.FileNewItem->trigger(); },
                                          [&](TAddPictureDlg& dialog) {
                                            dialog.DirectoryListBox->SetDirectory(Path(QStringLiteral("src")));
                                            Choose(dialog, names);
                                            // Each dialog opens from within the one before, so the
                                            // waits are nested the same way. The step is kept as a
                                            // function because it runs either directly or as the
                                            // trigger that brings up the progress window.
                                            const auto create = [&] {
                                              EXPECT_TRUE(WhenShown<TNewAlbumDlg>(
                                                [&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                                NameAlbum(name, folder)));
                                            };
                                            if (whileCopying)
                                              EXPECT_TRUE(WhenShown<TCopyProgress>(create, whileCopying));
                                            else
                                              create();
                                            EXPECT_FALSE(dialog.isVisible());
                                          }));
  }
};

TEST_F(AddPicturesFlowTest, FileNewMakesTheAlbumAndTheMainWindowShowsIt)
{
  TMainForm form(*m_Catalogue);
  form.show();
  const QString folder = Path(QStringLiteral("p"));
  for (const char* name : {"a.png", "b.png", "c.png"})
    Picture(QStringLiteral("p/") + QLatin1String(name));
  QDir::setCurrent(folder);
  // Set inside the callback and checked after it, so it stays false if the naming dialog did not
  // appear.
  bool named = false;
  ASSERT_TRUE(WhenShown<TAddPictureDlg>(
    [&] { form.FileNewItem->trigger(); },
    [&](TAddPictureDlg& dialog) {
      EXPECT_EQ(dialog.parentWidget(), &form);
      EXPECT_EQ(dialog.windowTitle(), Str(StrChoosePictures));
      dialog.DirectoryListBox->SetDirectory(folder);
      Choose(dialog, {"c.png", "a.png"});
      // Cancelling the name keeps the selection and makes nothing.
      EXPECT_TRUE(WhenShown<TNewAlbumDlg>([&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                          [](TNewAlbumDlg& namer) { namer.BtnCancel->click(); }));
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.SelectedList->count(), 2);
      named = WhenShown<TNewAlbumDlg>([&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                      NameAlbum(QStringLiteral("家")));
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }));
  EXPECT_TRUE(named);
  // The album follows the order of choosing, c before a, not the order by name. No folder was
  // given with the album's name, so the paths are those of the original files.
  EXPECT_EQ(AlbumPictures("家"),
            (std::vector<std::string>{ToCatalogue(folder + "/c.png"), ToCatalogue(folder + "/a.png")}));
  EXPECT_EQ(form.windowTitle(), Str(StrProductName) + QStringLiteral(" - 家"));
  EXPECT_EQ(Texts(form.ListView), (QStringList{"c.png", "a.png"}));
  EXPECT_TRUE(form.AddPicture->isEnabled());
}

TEST_F(AddPicturesFlowTest, AddPicturesExtendsTheOpenAlbumWithoutCopying)
{
  TMainForm form(*m_Catalogue);
  form.show();
  const QString folder = Path(QStringLiteral("p"));
  const QString first = Picture(QStringLiteral("p/a.png"));
  Picture(QStringLiteral("p/b.png"));
  Catalogue().AddAlbum("trip");
  Catalogue().AppendPicture(ToCatalogue(first).c_str());
  Catalogue().SelectAlbum("trip");
  form.FillPictureList();
  // The list has to be complete before the dialog opens, so that the later comparison shows b.png
  // added behind a.png and not a first fill still going on.
  ASSERT_TRUE(WaitForFill(form));
  QDir::setCurrent(folder);
  ASSERT_TRUE(WhenShown<TAddPictureDlg>([&] { form.AddPicture->trigger(); },
                                        [&](TAddPictureDlg& dialog) {
                                          EXPECT_EQ(dialog.windowTitle(),
                                                    Str(StrAddPicturesTo) + QStringLiteral("trip"));
                                          dialog.DirectoryListBox->SetDirectory(folder);
                                          Choose(dialog, {"b.png"});
                                          QTest::mouseClick(dialog.Create, Qt::LeftButton);
                                          EXPECT_FALSE(dialog.isVisible());
                                        }));
  // The new path points into the folder the picture was chosen from: adding to an open album
  // records the file where it lies.
  EXPECT_EQ(AlbumPictures("trip"), (std::vector<std::string>{ToCatalogue(first), ToCatalogue(folder + "/b.png")}));
  EXPECT_EQ(Texts(form.ListView), (QStringList{"a.png", "b.png"}));
}

TEST_F(AddPicturesFlowTest, CopiesNeverReplaceAFile)
{
  TMainForm form(*m_Catalogue);
  form.show();
  const QString album = Path(QStringLiteral("album"));
  // The width marks where a file came from: 10 and 20 for the two chosen x.png, 30 for the user's
  // own, 40 for own.png. The checks below can so tell which content ended up under which name.
  const QString one = Picture(QStringLiteral("one/x.png"), {10, 10}, Qt::red);
  Picture(QStringLiteral("two/x.png"), {20, 20}, Qt::blue);
  // Already in the album folder: the user's own file of the same name, and
  // a picture chosen from the album folder itself.
  Picture(QStringLiteral("album/x.png"), {30, 30}, Qt::green);
  Picture(QStringLiteral("album/own.png"), {40, 40}, Qt::yellow);
  // Read before any copying starts, to be compared byte for byte at the end; the width alone would
  // not show a file rewritten with the same picture.
  const QByteArray before = [&] {
    QFile kept(album + "/x.png");
    EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
    return kept.readAll();
  }();
  ASSERT_TRUE(WhenShown<TAddPictureDlg>([&] { form.FileNewItem->trigger(); },
                                        [&](TAddPictureDlg& dialog) {
                                          dialog.DirectoryListBox->SetDirectory(Path(QStringLiteral("one")));
                                          Choose(dialog, {"x.png"});
                                          dialog.DirectoryListBox->SetDirectory(Path(QStringLiteral("two")));
                                          Choose(dialog, {"x.png"});
                                          dialog.DirectoryListBox->SetDirectory(album);
                                          Choose(dialog, {"own.png"});
                                          EXPECT_TRUE(WhenShown<TNewAlbumDlg>(
                                            [&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                            NameAlbum(QStringLiteral("copies"), album)));
                                        }));
  const std::string prefix = ToCatalogue(album) + "/";
  // x.png is taken in the album folder, so the first copy becomes x (2).png and the second x
  // (3).png. own.png already lies in that folder and is recorded in place, without a numbered
  // copy.
  EXPECT_EQ(AlbumPictures("copies"),
            (std::vector<std::string>{prefix + "x (2).png", prefix + "x (3).png", prefix + "own.png"}));
  const struct {
    const char* name;
    int side;
  } files[] = {{"x.png", 30}, {"x (2).png", 10}, {"x (3).png", 20}, {"own.png", 40}};
  for (const auto& f : files)
    EXPECT_EQ(QImage(album + '/' + QLatin1String(f.name)).width(), f.side) << f.name;
  QFile kept(album + "/x.png");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), before);
  // Nothing else was left in the folder.
  EXPECT_EQ(QDir(album).entryList(QDir::Files | QDir::Hidden).size(), 4);
  EXPECT_TRUE(QFileInfo::exists(one));
  ASSERT_TRUE(WaitForFill(form));
  EXPECT_EQ(form.ListView->Count(), 3);
}

// The two ways a copy waits for its name: an unnamed file, or a hidden
// temporary file where the folder refuses unnamed ones.
struct Placement {
  // Used for the trace, as the album's name and as part of its folder's name, so the entries need
  // different names to keep the turns apart.
  const char* name;
  files::FileFaults faults;
};

// EOPNOTSUPP is what Linux reports when a file system cannot make unnamed files. Setting it as the
// error of creation sends the copy down the hidden file's way on whatever disk the tests run.
const Placement placements[] = {
  {"unnamed file", {}},
  {"hidden file", {.createError = EOPNOTSUPP}},
};

// The file names in a folder, hidden ones too.
QStringList FilesIn(const QString& folder)
{
  // Sorted by name, so the result can be compared with a sorted list; subfolders are left out.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray Bytes(const QString& path)
{
  QFile file(path);
  // A file that cannot be opened reads as empty, so equal bytes alone do not prove that a file
  // exists. The callers also check the names in the folder.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(AddPicturesFlowTest, CopiesAreRecordedEveryOneInTheOrderChosen)
{
  QStringList names;
  for (int i = 1; i <= 12; ++i) {
    // Prepending makes the order chosen p12, p11 down to p01, the reverse of the order by name.
    // Two digits keep p02 before p10 when the names are sorted further down.
    names.prepend(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')));
    // Widths from 11 to 22 make each file's content different, so copies swapped between names
    // would fail the comparison of bytes.
    Picture(QStringLiteral("src/") + names.front(), {10 + i, 10});
  }
  // One main window: it holds the catalogue open.
  TMainForm form(*m_Catalogue);
  form.show();
  for (const Placement& placement : placements) {
    SCOPED_TRACE(placement.name);
    const QString album = Path(QStringLiteral("album ") + QLatin1String(placement.name));
    // Set before the copy starts, and in each turn anew, so that the worker of this turn runs with
    // the faults of its own entry.
    NextCopyWorker().faults = placement.faults;
    const CopyWorkerWatch worker;
    NewAlbumWithCopies(form, names, QLatin1String(placement.name), album);
    EXPECT_TRUE(TakeMessages().isEmpty());
    std::vector<std::string> expected;
    for (const QString& name : names)
      expected.push_back(ToCatalogue(album + '/' + name));
    EXPECT_EQ(AlbumPictures(placement.name), expected);
    EXPECT_EQ(Texts(form.ListView), names);
    for (const QString& name : names)
      EXPECT_EQ(Bytes(album + '/' + name), Bytes(Path(QStringLiteral("src/")) + name)) << name.toStdString();
    QStringList sorted = names;
    sorted.sort();
    // The dialogs can close before the worker is through, so the folder is listed only after its
    // end, when a hidden file still in use can no longer appear.
    EXPECT_TRUE(Eventually([&] { return worker.Ended(); }));
    EXPECT_EQ(FilesIn(album), sorted);
  }
}

// A copy folder typed as a bare name is made in the home folder, and the
// album records the copies by their full paths, whichever folder the
// program ran in.
TEST_F(AddPicturesFlowTest, CopiesIntoAFolderTypedByNameAreRecordedByFullPath)
{
  const QStringList names{"a.png", "b.png"};
  for (const QString& name : names)
    Picture(QStringLiteral("src/") + name);
  const QString home = Path(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("elsewhere"))));
  // In place before the main window is built, and kept to the end of the test, so the bare name is
  // resolved with the home and the current folder set apart.
  const HomeAndCurrentFolder moved(home, Path(QStringLiteral("elsewhere")));
  TMainForm form(*m_Catalogue);
  form.show();
  const CopyWorkerWatch worker;
  NewAlbumWithCopies(form, names, QStringLiteral("trip"), QStringLiteral("trip"));
  EXPECT_TRUE(TakeMessages().isEmpty());
  EXPECT_EQ(AlbumPictures("trip"),
            (std::vector<std::string>{ToCatalogue(home + "/trip/a.png"), ToCatalogue(home + "/trip/b.png")}));
  EXPECT_TRUE(Eventually([&] { return worker.Ended(); }));
  EXPECT_EQ(FilesIn(home + QStringLiteral("/trip")), names);
  // The current folder and the folder the pictures came from are the two other places where a bare
  // "trip" could have ended up.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("elsewhere/trip"))));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("src/trip"))));
}

TEST_F(AddPicturesFlowTest, ACopyFailureKeepsWhatWasAddedAndSaysWhy)
{
  QStringList names;
  for (int i = 1; i <= 5; ++i) {
    names << QStringLiteral("p%1.png").arg(i);
    Picture(QStringLiteral("src/") + names.back());
  }
  // Each picture is smaller than one write.
  const struct {
    const char* name;
    // An unnamed file gets its name by a link and a hidden one by a rename, so failing at the
    // naming step takes a different fault for each way.
    files::FileFaults faults;
    // Index of the first picture that fails, counted from 0, and so also the number of copies
    // kept. With two writes allowed and one write a picture, p1 and p2 succeed and p3, index 2,
    // fails. The faults in opening and naming strike at the first picture and leave an empty
    // album.
    int failing;
    int error;
  } cases[] = {
    {"write, unnamed file", {.writesBeforeFailure = 2}, 2, ENOSPC},
    {"write, hidden file", {.writesBeforeFailure = 2, .createError = EOPNOTSUPP}, 2, ENOSPC},
    {"source", {.openError = EACCES}, 0, EACCES},
    {"naming, unnamed file", {.linkError = EPERM}, 0, EPERM},
    {"naming, hidden file", {.createError = EOPNOTSUPP, .renameError = EIO}, 0, EIO},
  };
  TMainForm form(*m_Catalogue);
  form.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString album = Path(QStringLiteral("album ") + QLatin1String(c.name));
    NextCopyWorker().faults = c.faults;
    const CopyWorkerWatch worker;
    NewAlbumWithCopies(form, names, QLatin1String(c.name), album);
    const QVector<ShownMessage> shown = TakeMessages();
    // Exactly one box: copying stops at the first failure, and the pictures after it are neither
    // tried nor reported.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, Str(StrAppTitle));
    // For the write faults this is the copy error's text, then p3.png, " : " and the system's
    // words for ENOSPC.
    EXPECT_EQ(shown[0].text, Str(StrCannotCopyFile) + names[c.failing] + QStringLiteral(" : ") +
                               QString::fromStdString(SystemErrorText(c.error)));
    EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown[0].buttons, QMessageBox::Ok);
    std::vector<std::string> expected;
    for (const QString& name : names.mid(0, c.failing))
      expected.push_back(ToCatalogue(album + '/' + name));
    EXPECT_EQ(AlbumPictures(c.name), expected);
    EXPECT_EQ(Texts(form.ListView), names.mid(0, c.failing));
    // The album stays made and open even when no picture got through, as in the cases that fail at
    // index 0.
    EXPECT_EQ(form.windowTitle(), Str(StrProductName) + QStringLiteral(" - ") + QLatin1String(c.name));
    // No half copy and no temporary file stay behind.
    EXPECT_TRUE(Eventually([&] { return worker.Ended(); }));
    EXPECT_EQ(FilesIn(album), names.mid(0, c.failing));
  }
}

// The copy is held right before the fourth picture takes its name: the
// album already holds the three copies made, Cancel ends the dialog at once
// though the copy in hand is stuck, and that copy never appears.
TEST_F(AddPicturesFlowTest, CancelKeepsExactlyTheCopiesMadeWithoutWaitingForTheOneInHand)
{
  QStringList names;
  for (int i = 1; i <= 8; ++i) {
    names << QStringLiteral("p%1.png").arg(i);
    Picture(QStringLiteral("src/") + names.back());
  }
  // The three finished copies are p1 to p3, and the hold takes effect on p4. The same number gives
  // the expected list, the bar's value and the count in the message.
  const int made = 3;
  // One main window: it holds the catalogue open.
  TMainForm form(*m_Catalogue);
  form.show();
  for (const Placement& placement : placements) {
    SCOPED_TRACE(placement.name);
    const QString album = Path(QStringLiteral("album ") + QLatin1String(placement.name));
    std::vector<std::string> expected;
    for (const QString& name : names.mid(0, made))
      expected.push_back(ToCatalogue(album + '/' + name));
    NextCopyWorker().faults = placement.faults;
    // Has to exist before the copy starts, and is kept past the dialog's end so the worker stays
    // stuck while the checks below run.
    HeldCopy held(made);
    NewAlbumWithCopies(form, names, QLatin1String(placement.name), album, [&](TCopyProgress& progress) {
      EXPECT_NE(qobject_cast<TAddPictureDlg*>(progress.parentWidget()), nullptr);
      EXPECT_EQ(progress.windowModality(), Qt::WindowModal);
      EXPECT_EQ(progress.BtnCancel->text(), QStringLiteral("取消"));
      ASSERT_TRUE(Eventually([&] { return held.Reached(); }));
      // The worker reaching its hold and the window hearing of the third copy are separate events,
      // so each is waited for. The bar counts finished copies, 3, while the text beside it names
      // the one in hand, 4 of 8.
      ASSERT_TRUE(Eventually([&] { return progress.Bar->value() == made; }));
      EXPECT_EQ(progress.Count->text(), QStringLiteral("正在复制图片 4 / 8"));
      EXPECT_EQ(progress.FileName->text(), QStringLiteral("p4.png"));
      // Recorded while the copy goes on: a program killed now keeps them.
      EXPECT_TRUE(Eventually([&] { return AlbumPictures(placement.name) == expected; }));
      QTest::mouseClick(progress.BtnCancel, Qt::LeftButton);
    });
    // The user is told what the album holds: the copies made, of how many.
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    // The message is filled with 3 and 8: the copies made and the pictures chosen.
    EXPECT_EQ(shown[0].text, Str(StrCopyCancelled).arg(made).arg(names.size()));
    EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
    // Checked before the release, since after it the worker is free to end and the check would say
    // nothing.
    EXPECT_FALSE(held.WorkerEnded()) << "the copy in hand is let go of, not waited for";
    EXPECT_EQ(AlbumPictures(placement.name), expected);
    EXPECT_EQ(Texts(form.ListView), names.mid(0, made));
    held.Release();
    EXPECT_TRUE(Eventually([&] { return held.WorkerEnded(); }));
    // The worker has now gone on past its hold and ended, and still neither p4.png nor a temporary
    // file is in the folder. The catalogue is compared once more for the same reason: the late end
    // must not add a picture.
    EXPECT_EQ(FilesIn(album), names.mid(0, made));
    EXPECT_EQ(AlbumPictures(placement.name), expected);
  }
}

// Another program writes a file under the name the copy was about to take:
// the copy takes the next name, and that file stays as it was written.
TEST_F(AddPicturesFlowTest, AFileThatTakesTheNameMeanwhileIsNeverReplaced)
{
  const QString source = Picture(QStringLiteral("src/x.png"), {30, 20});
  // One main window: it holds the catalogue open.
  TMainForm form(*m_Catalogue);
  form.show();
  for (const Placement& placement : placements) {
    SCOPED_TRACE(placement.name);
    const QString album = Path(QStringLiteral("album ") + QLatin1String(placement.name));
    NextCopyWorker().faults = placement.faults;
    // Shared with the hook, which keeps its own hold on the list, so the list lives as long as
    // either of them does.
    auto tries = std::make_shared<std::vector<std::string>>();
    const CopyWorkerWatch worker([tries](int, const std::string& path) {
      // Only the first try is disturbed. The file is made just before the copy takes that name,
      // after the name was found free; writing on the later tries too would push the copy on to x
      // (3).png and beyond.
      if (tries->empty()) {
        // The x in the mode creates the file only if none is there, so the name was still free at
        // this moment.
        std::FILE* file = std::fopen(path.c_str(), "wx");
        std::fputs("written meanwhile", file);
        std::fclose(file);
      }
      tries->push_back(path);
    });
    NewAlbumWithCopies(form, {"x.png"}, QLatin1String(placement.name), album);
    const std::string prefix = ToCatalogue(album) + "/";
    // Two tries in this order show that the copy met the new file at x.png and moved on to the
    // next number.
    EXPECT_EQ(*tries, (std::vector<std::string>{prefix + "x.png", prefix + "x (2).png"}));
    EXPECT_EQ(AlbumPictures(placement.name), std::vector<std::string>{prefix + "x (2).png"});
    EXPECT_EQ(Bytes(album + QStringLiteral("/x.png")), QByteArray("written meanwhile"));
    EXPECT_EQ(Bytes(album + QStringLiteral("/x (2).png")), Bytes(source));
    EXPECT_TRUE(Eventually([&] { return worker.Ended(); }));
    // A space sorts before a dot, so x (2).png comes first.
    EXPECT_EQ(FilesIn(album), (QStringList{"x (2).png", "x.png"}));
  }
}

TEST_F(AddPicturesFlowTest, PathsTooLongForTheCatalogueAreLeftOutAndNamed)
{
  TMainForm form(*m_Catalogue);
  form.show();
  // 300 bytes in all, in folders of legal length.
  const QString deep = QStringLiteral("d/") + QString(120, 'a') + '/' + QString(120, 'b');
  const QString longFile = Picture(deep + QStringLiteral("/long.png"));
  const QString shortFile = Picture(QStringLiteral("d/short.png"));
  // The total depends on where the test folder lies, so the test first makes sure the path really
  // is over the limit.
  ASSERT_GT(ToCatalogue(longFile).size(), TAddPictureDlg::MaxPathBytes);
  ASSERT_TRUE(WhenShown<TAddPictureDlg>([&] { form.FileNewItem->trigger(); },
                                        [&](TAddPictureDlg& dialog) {
                                          dialog.DirectoryListBox->SetDirectory(Path(deep));
                                          Choose(dialog, {"long.png"});
                                          dialog.DirectoryListBox->SetDirectory(Path(QStringLiteral("d")));
                                          Choose(dialog, {"short.png"});
                                          EXPECT_TRUE(WhenShown<TNewAlbumDlg>(
                                            [&] { QTest::mouseClick(dialog.Create, Qt::LeftButton); },
                                            NameAlbum(QStringLiteral("long"))));
                                        }));
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  // The box gives the full path of the picture left out, and a single box appears although the
  // other picture is accepted.
  EXPECT_EQ(shown[0].text, Str(StrPathTooLong) + '\n' + longFile);
  EXPECT_EQ(AlbumPictures("long"), std::vector<std::string>{ToCatalogue(shortFile)});
}

// A folder of 500 photos into the open album takes three actions: open the
// folder, Ctrl+A, 加入到相册 (and 完成 to commit), and they arrive by name.
TEST_F(AddPicturesFlowTest, AFolderOfFiveHundredInThreeActions)
{
  TMainForm form(*m_Catalogue);
  form.show();
  const QString folder = Path(QStringLiteral("camera"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QImage tiny(4, 3, QImage::Format_RGB32);
  tiny.fill(Qt::gray);
  QByteArray bytes;
  {
    // The picture is encoded once in memory and the same bytes are written 500 times, which spares
    // encoding each file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(tiny.save(&buffer, "PNG"));
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= 500; ++i) {
    // Four digits, IMG_0001.PNG to IMG_0500.PNG, make the order by name the same as the order of
    // the numbers, which the expected list follows. The capital extension checks that such files
    // are listed as pictures too.
    const QString file = folder + QStringLiteral("/IMG_%1.PNG").arg(i, 4, 10, QLatin1Char('0'));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    expected.push_back(ToCatalogue(file));
  }
  Catalogue().AddAlbum("camera");
  Catalogue().SelectAlbum("camera");
  // The album is still empty, but it has to be the one on show before pictures are added to it.
  form.FillPictureList();
  ASSERT_TRUE(WaitForFill(form));
  ASSERT_TRUE(WhenShown<TAddPictureDlg>([&] { form.AddPicture->trigger(); },
                                        [&](TAddPictureDlg& dialog) {
                                          dialog.DirectoryListBox->SetDirectory(folder);
                                          // Ctrl+A selects in the list that has the focus, so the
                                          // file list gets it before the key is sent.
                                          dialog.FileListBox->setFocus();
                                          QTest::keyClick(dialog.FileListBox, Qt::Key_A, Qt::ControlModifier);
                                          QTest::mouseClick(dialog.Select, Qt::LeftButton);
                                          EXPECT_EQ(dialog.SelectedList->count(), 500);
                                          QTest::mouseClick(dialog.Create, Qt::LeftButton);
                                          EXPECT_FALSE(dialog.isVisible());
                                        }));
  EXPECT_EQ(AlbumPictures("camera"), expected);
  // 500 names are listed over several turns of the event loop, so the count is read only when the
  // fill is done.
  ASSERT_TRUE(WaitForFill(form));
  EXPECT_EQ(form.ListView->Count(), 500);
}

}  // namespace add_pictures_flow_test
