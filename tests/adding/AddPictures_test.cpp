// The add-pictures commit without a window: what the album records, in
// place or as copies, what it leaves out, how a copy ends (done, failed,
// given up) and a catalogue that fails meanwhile.
#include "adding/AddPictures.h"

#include "adding/PictureCopy.h"
#include "catalogue/Albumdb.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"
#include "platform/Threads.h"

#include "common/copy_worker_watch.h"
#include "common/scratch_folder.h"
#include "common/wait_until.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace AddPictures_test {

namespace fs = std::filesystem;

class AddPicturesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    files::Faults() = {};
    NextCopyWorker() = {};
    m_Catalogue = std::make_unique<AlbumDB>((m_Folder.Path() / "data").string());
    fs::create_directory(m_Folder.Path() / "data");
    m_Catalogue->OpenCatalogue();
    m_Catalogue->AddAlbum("target");
    m_Catalogue->AppendPicture("/kept.jpg");
    // Another album current, as a failed add or a drop may leave it.
    m_Catalogue->AddAlbum("other");
  }
  void TearDown() override
  {
    files::Faults() = {};
    NextCopyWorker() = {};
    // Copies given up are left to end on their own; nothing of theirs may
    // outlive the folder.
    EXPECT_TRUE(WaitUntil([] { return threads::Running() == 0; }));
  }
  // Source files of a few bytes each, named as given, in src/.
  std::vector<std::string> Sources(const std::vector<std::string>& names) const
  {
    fs::create_directories(m_Folder.Path() / "src");
    std::vector<std::string> paths;
    for (const std::string& name : names)
      paths.push_back(m_Folder.Write("src/" + name, {'p', 'i', 'c', uint8_t(name.size())}).string());
    return paths;
  }
  std::string CopyFolder() const
  {
    fs::create_directories(m_Folder.Path() / "album");
    return (m_Folder.Path() / "album").string() + "/";
  }
  std::vector<std::string> FilesIn(const std::string& folder) const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The album's pictures, and that the album current before is current still.
  std::vector<std::string> Recorded()
  {
    EXPECT_STREQ(m_Catalogue->CurrentAlbumName(), "other");
    return m_Catalogue->Pictures("target");
  }

  ScratchFolder m_Folder;
  std::unique_ptr<AlbumDB> m_Catalogue;
};

TEST(NewChoices, LeavesOutEmptyPathsRepeatsAndThoseChosenLetterCaseAside)
{
  const struct {
    const char* what;
    QStringList chosen, paths, added;
  } cases[] = {
    {"nothing chosen", {}, {"/a.png", "/b.png"}, {"/a.png", "/b.png"}},
    {"in the order given", {}, {"/b.png", "/a.png"}, {"/b.png", "/a.png"}},
    {"chosen already", {"/a.png"}, {"/b.png", "/a.png"}, {"/b.png"}},
    {"another case", {"/dir/A.PNG"}, {"/dir/a.png", "/Dir/c.png"}, {"/Dir/c.png"}},
    {"twice in the paths", {}, {"/a.png", "/A.png", "/a.png"}, {"/a.png"}},
    {"empty paths", {}, {"", "/a.png", ""}, {"/a.png"}},
    {"letters beyond ASCII", {"/照片/Ä.png"}, {"/照片/ä.png", "/照片/Ä.png"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NewChoices(c.chosen, c.paths), c.added);
  }
}

TEST_F(AddPicturesTest, InPlaceTheSourcesGoIntoTheNamedAlbumLeavingOutThoseTooLong)
{
  const std::string longPath = "/" + std::string(AlbumPathMaxBytes, 'l');
  const std::string longest = "/" + std::string(AlbumPathMaxBytes - 1, 'k');
  const struct {
    const char* what;
    std::vector<std::string> sources, recorded, tooLong;
  } cases[] = {
    {"all", {"/a.jpg", "/b.jpg"}, {"/a.jpg", "/b.jpg"}, {}},
    {"one too long", {"/c.jpg", longPath, longest}, {"/c.jpg", longest}, {longPath}},
    {"all too long", {longPath}, {}, {longPath}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = Recorded();
    bool viewUsed = false;
    CopyView view;
    view.advance = [&](int) { viewUsed = true; };
    view.wait = [&] { viewUsed = true; };
    const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"TARGET", c.sources, ""}, view);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.recorded.begin(), c.recorded.end());
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(outcome.tooLong, c.tooLong);
    EXPECT_EQ(outcome.failed, -1);
    EXPECT_FALSE(viewUsed) << "nothing is copied, nothing to show";
  }
}

// Copies are recorded by their paths in the folder, in the order chosen,
// with or without a view; the view follows every one and is finished once.
TEST_F(AddPicturesTest, CopiesAreRecordedInOrderAndTheViewFollowsThem)
{
  const std::vector<std::string> names{"c.png", "a.png", "b.png"};
  for (bool withView : {true, false}) {
    SCOPED_TRACE(withView ? "with a view" : "without one");
    fs::remove_all(m_Folder.Path() / "album");
    const std::string folder = CopyFolder();
    const std::vector<std::string> before = Recorded();
    std::vector<int> advanced;
    int finished = 0;
    CopyView view;
    if (withView) {
      QEventLoop loop;
      view.advance = [&](int done) { advanced.push_back(done); };
      view.wait = [&] { loop.exec(); };
      view.finish = [&] {
        ++finished;
        loop.quit();
      };
      const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"target", Sources(names), folder}, view);
      EXPECT_TRUE(outcome.tooLong.empty());
      EXPECT_EQ(outcome.failed, -1);
    } else {
      const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"target", Sources(names), folder});
      EXPECT_EQ(outcome.failed, -1);
    }
    std::vector<std::string> expected = before;
    for (const std::string& name : names)
      expected.push_back(folder + name);
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    if (withView) {
      EXPECT_EQ(advanced, (std::vector<int>{0, 1, 2, 3}));
      EXPECT_EQ(finished, 1);
    }
  }
}

// A copy that fails ends the copying: what was copied before is recorded,
// the failure is named by its source and errno, nothing half made stays.
TEST_F(AddPicturesTest, ACopyFailureEndsTheCopyingAndSaysWhichAndWhy)
{
  const struct {
    const char* what;
    files::FileFaults faults;
    int failed;
    int error;
  } cases[] = {
    {"the first source cannot be opened", {.openError = EACCES}, 0, EACCES},
    {"the third copy cannot be written", {.writesBeforeFailure = 2}, 2, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_Folder.Path() / "album");
    const std::string folder = CopyFolder();
    const std::vector<std::string> before = Recorded();
    NextCopyWorker().faults = c.faults;
    const std::vector<std::string> names{"p1.png", "p2.png", "p3.png", "p4.png"};
    const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"target", Sources(names), folder});
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(outcome.error, c.error);
    std::vector<std::string> expected = before;
    std::vector<std::string> made;
    for (int i = 0; i < c.failed; ++i) {
      expected.push_back(folder + names[std::size_t(i)]);
      made.push_back(names[std::size_t(i)]);
    }
    EXPECT_EQ(Recorded(), expected);
    EXPECT_TRUE(WaitUntil([] { return threads::Running() == 0; }));
    EXPECT_EQ(FilesIn(folder), made);
  }
}

// The user gives up while the fourth copy is stuck in hand: the three made
// are recorded, the call returns without waiting for the one in hand, whose
// worker goes on alone and leaves nothing behind.
TEST_F(AddPicturesTest, GivingUpRecordsTheCopiesMadeWithoutWaitingForTheOneInHand)
{
  const std::vector<std::string> names{"p1.png", "p2.png", "p3.png", "p4.png", "p5.png"};
  const std::string folder = CopyFolder();
  const std::vector<std::string> sources = Sources(names);
  HeldCopy held(3);
  CopyView view;
  int shown = 0;
  view.advance = [&](int done) { shown = done; };
  // The user gives up once the copy is stuck and the three made are shown.
  view.wait = [&] { EXPECT_TRUE(WaitUntil([&] { return held.Reached() && shown == 3; })); };
  view.finish = [] { ADD_FAILURE() << "the copy cannot finish while one is held"; };
  const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"target", sources, folder}, view);
  EXPECT_EQ(outcome.failed, -1);
  // What the box after it tells: three of the five, and the album holds them.
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.copied, 3);
  // The recorder leaves once it has recorded them; the worker in hand stays.
  EXPECT_TRUE(WaitUntil([] { return threads::Running() == 1; })) << "the worker in hand is let go of, not waited for";
  EXPECT_EQ(Recorded(),
            (std::vector<std::string>{"/kept.jpg", folder + "p1.png", folder + "p2.png", folder + "p3.png"}));
  held.Release();
  EXPECT_TRUE(WaitUntil([] { return threads::Running() == 0; }));
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"p1.png", "p2.png", "p3.png"}));
}

// The catalogue cannot be written while the second copy is stuck in hand:
// the first copy's recording fails, the copying stops without waiting for the
// one in hand, the view is finished once, and the catalogue's message comes
// out.
TEST_F(AddPicturesTest, ACatalogueThatCannotBeWrittenEndsTheCopyingWithItsMessage)
{
  const std::string folder = CopyFolder();
  const std::vector<std::string> names{"p1.png", "p2.png"};
  const std::vector<std::string> sources = Sources(names);
  const std::vector<std::string> before = Recorded();
  HeldCopy held(1);
  QEventLoop loop;
  int finished = 0;
  CopyView view;
  view.wait = [&] { loop.exec(); };
  view.finish = [&] {
    ++finished;
    loop.quit();
  };
  files::Faults().writesBeforeFailure = 0;
  std::string message;
  try {
    AddPicturesToAlbum(*m_Catalogue, {"target", sources, folder}, view);
  } catch (const Exception& e) {
    message = e.what();
  }
  files::Faults() = {};
  EXPECT_EQ(message.substr(0, LoadStr(StrWriteFailed).size()), LoadStr(StrWriteFailed));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Recorded(), before);
}

// A picture the album holds already is not recorded again, whether it comes
// alone, among new ones or twice in one go; the outcome counts them for the
// box that follows. A copy that runs to its end is not one given up.
TEST_F(AddPicturesTest, PicturesTheAlbumHoldsAlreadyAreSkippedAndCounted)
{
  const struct {
    const char* what;
    std::vector<std::string> sources;
    std::vector<std::string> added;
    int already;
  } cases[] = {
    {"one held", {"/kept.jpg"}, {}, 1},
    {"among new ones", {"/a.jpg", "/kept.jpg", "/b.jpg"}, {"/a.jpg", "/b.jpg"}, 1},
    {"another letter case is another file", {"/KEPT.jpg"}, {"/KEPT.jpg"}, 0},
    {"twice in one go", {"/c.jpg", "/c.jpg"}, {"/c.jpg"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = Recorded();
    const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"target", c.sources, ""});
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(outcome.alreadyInAlbum, c.already);
    EXPECT_FALSE(outcome.cancelled);
  }
  const std::string folder = CopyFolder();
  const AdditionOutcome copied = AddPicturesToAlbum(*m_Catalogue, {"target", Sources({"n1.png", "n2.png"}), folder});
  EXPECT_FALSE(copied.cancelled);
  EXPECT_EQ(copied.copied, 2);
}

// The catalogue's writes and syncs wait long while copies fill the disk: the
// thread that runs the event loop and the view makes none of them while a
// copy runs, yet every copy is recorded, in order, by the time the call
// returns, also when the user gives up.
TEST_F(AddPicturesTest, TheCataloguesWritesDuringACopyNeverHoldUpTheEventLoop)
{
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i)
    names.push_back("p" + std::to_string(1000 + i) + ".png");
  for (const bool givenUp : {false, true}) {
    SCOPED_TRACE(givenUp ? "given up" : "to the end");
    const std::string folder = (m_Folder.Path() / (givenUp ? "up" : "end")).string() + "/";
    fs::create_directories(folder);
    const std::vector<std::string> sources = Sources(names);
    const std::vector<std::string> before = Recorded();
    std::unique_ptr<HeldCopy> held;
    if (givenUp)
      held = std::make_unique<HeldCopy>(100);
    CopyView view;
    int shown = 0;
    view.advance = [&](int done) { shown = done; };
    QEventLoop loop;
    if (givenUp)
      view.wait = [&] { EXPECT_TRUE(WaitUntil([&] { return held->Reached() && shown == 100; })); };
    else
      view.wait = [&] { loop.exec(); };
    view.finish = [&] { loop.quit(); };
    files::Recorder() = {};
    files::Recorder().on = true;
    const AdditionOutcome outcome = AddPicturesToAlbum(*m_Catalogue, {"target", sources, folder}, view);
    const files::FileRecorder onThisThread = std::exchange(files::Recorder(), {});
    for (const files::FileEvent& event : onThisThread.events)
      EXPECT_NE(event.kind, files::FileEvent::Kind::Sync) << "a sync on the event loop's thread: " << event.path;
    std::vector<std::string> expected = before;
    for (std::size_t i = 0; i < (givenUp ? 100u : names.size()); ++i)
      expected.push_back(folder + names[i]);
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(outcome.copied, givenUp ? 100 : int(names.size()));
    EXPECT_EQ(outcome.cancelled, givenUp);
    if (held)
      held->Release();
    EXPECT_TRUE(WaitUntil([] { return threads::Running() == 0; }));
  }
}

}  // namespace AddPictures_test
