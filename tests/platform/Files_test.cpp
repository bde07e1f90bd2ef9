// The file layer's fault seam, as the tests of every other layer use it.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Files_test {

namespace fs = std::filesystem;

namespace {

class FileFaultsTest : public testing::Test {
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "fotavo-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_Folder = pattern;
    m_File = (m_Folder / "a.bin").string();
    std::ofstream(m_File) << "abc";
  }
  void TearDown() override
  {
    files::Faults() = {};
    fs::remove_all(m_Folder);
  }

  fs::path m_Folder;
  std::string m_File;
};

TEST_F(FileFaultsTest, OpenFaultFiresOnceWithItsError)
{
  files::Faults().openError = EACCES;
  errno = 0;
  EXPECT_FALSE(files::OpenExisting(m_File, false).IsOpen());
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(files::OpenExisting(m_File, false).IsOpen());
}

TEST_F(FileFaultsTest, WriteFaultCountsSuccessfulWritesFirst)
{
  files::Handle file = files::OpenExisting(m_File, true);
  ASSERT_TRUE(file.IsOpen());
  files::Faults().writesBeforeFailure = 2;
  EXPECT_TRUE(files::WriteAt(file, "x", 1, 0));
  EXPECT_TRUE(files::WriteAt(file, "y", 1, 1));
  errno = 0;
  EXPECT_FALSE(files::WriteAt(file, "z", 1, 2));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(files::WriteAt(file, "z", 1, 2));
}

// A read fails as a disk error would, after the reads it lets through; what
// the file holds is read again once it has fired.
TEST_F(FileFaultsTest, ReadFaultCountsSuccessfulReadsFirst)
{
  files::Handle file = files::OpenExisting(m_File, false);
  ASSERT_TRUE(file.IsOpen());
  for (const int error : {0, EACCES}) {
    SCOPED_TRACE(error);
    files::Faults().readsBeforeFailure = 1;
    files::Faults().readError = error;
    char c = 0;
    EXPECT_EQ(files::ReadAt(file, &c, 1, 0), 1);
    errno = 0;
    EXPECT_EQ(files::ReadAt(file, &c, 1, 1), -1);
    EXPECT_EQ(errno, error == 0 ? EIO : error);
    EXPECT_EQ(files::ReadAt(file, &c, 1, 1), 1);
    EXPECT_EQ(c, 'b');
  }
}

// A worker thread decoding meanwhile must neither fire nor swallow a fault
// that a test armed for its own next call.
TEST_F(FileFaultsTest, FaultsBelongToTheThreadThatArmedThem)
{
  files::Faults().openError = EACCES;
  files::Faults().writesBeforeFailure = 0;
  bool workerOpened = false;
  bool workerWrote = false;
  std::thread worker([&] {
    files::Handle file = files::OpenExisting(m_File, true);
    workerOpened = file.IsOpen();
    workerWrote = workerOpened && files::WriteAt(file, "w", 1, 0);
  });
  worker.join();
  EXPECT_TRUE(workerOpened);
  EXPECT_TRUE(workerWrote);
  EXPECT_EQ(files::Faults().openError, EACCES);
  EXPECT_EQ(files::Faults().writesBeforeFailure, 0);
  EXPECT_FALSE(files::OpenExisting(m_File, false).IsOpen());
}

// Two threads each arm and use their own faults at the same time.
TEST_F(FileFaultsTest, ThreadsArmFaultsSideBySide)
{
  constexpr int Rounds = 200;
  auto arming = [&](int error, int* fired) {
    for (int i = 0; i < Rounds; ++i) {
      files::Faults().openError = error;
      errno = 0;
      if (!files::OpenExisting(m_File, false).IsOpen() && errno == error)
        ++*fired;
      if (!files::OpenExisting(m_File, false).IsOpen())
        return;  // a fault left armed would show here
    }
  };
  int firedA = 0;
  int firedB = 0;
  std::thread a(arming, EACCES, &firedA);
  std::thread b(arming, EPERM, &firedB);
  a.join();
  b.join();
  EXPECT_EQ(firedA, Rounds);
  EXPECT_EQ(firedB, Rounds);
}

// A look-up tells "not there" apart from "cannot tell": only the first may
// lead a caller to make a new file.
TEST_F(FileFaultsTest, LookUpTellsMissingFromUnreachable)
{
  fs::create_symlink("/nonexistent-drive/x", m_Folder / "dangling");
  struct Case {
    const char* what;
    std::string path;
    int fault;
    int expected;
  };
  const Case cases[] = {
    {"a file", m_File, 0, 0},
    {"a link to nothing", (m_Folder / "dangling").string(), 0, 0},
    {"nothing", (m_Folder / "missing").string(), 0, ENOENT},
    {"below a file", m_File + "/x", 0, ENOTDIR},
    {"refused", (m_Folder / "missing").string(), EACCES, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files::Faults().lookupError = c.fault;
    EXPECT_EQ(files::LookUp(c.path), c.expected);
    EXPECT_EQ(files::Faults().lookupError, 0);
  }
}

TEST_F(FileFaultsTest, CreateNewNeverReplacesAFile)
{
  errno = 0;
  EXPECT_FALSE(files::CreateNew(m_File).IsOpen());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(fs::file_size(m_File), 3u);
  const std::string a = files::UniqueSibling(m_File);
  const std::string b = files::UniqueSibling(m_File);
  EXPECT_NE(a, b);
  EXPECT_TRUE(files::CreateNew(a).IsOpen());
}

// The recorder sees what changed the disk, in order, on its own thread only.
TEST_F(FileFaultsTest, RecorderListsTheCallsThatChangeTheDisk)
{
  using Kind = files::FileEvent::Kind;
  const std::string other = (m_Folder / "b.bin").string();
  files::Recorder() = {.on = true};
  {
    files::Handle file = files::CreateNew(other);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(files::WriteAt(file, "xyz", 3, 5));
    ASSERT_TRUE(files::Sync(file));
    std::thread([&] { files::WriteAt(file, "w", 1, 0); }).join();
    files::Handle existing = files::OpenExisting(m_File, false);
    std::vector<char> buffer(3);
    files::ReadAt(existing, buffer.data(), 3, 0);
    files::ReadAt(existing, buffer.data(), 3, 2);  // one byte left
  }
  ASSERT_TRUE(files::Rename(other, other + ".2"));
  ASSERT_TRUE(files::Link(m_File, other));
  ASSERT_TRUE(files::Remove(other));
  ASSERT_TRUE(files::SyncFolder(m_Folder.string()));
  const std::vector<files::FileEvent> events = std::move(files::Recorder().events);
  const int reads = files::Recorder().reads;
  const std::uint64_t bytesRead = files::Recorder().bytesRead;
  files::Recorder() = {};

  std::vector<Kind> kinds;
  for (const files::FileEvent& e : events)
    kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Create, Kind::Write, Kind::Sync, Kind::Open, Kind::Rename, Kind::Link,
                                      Kind::Remove, Kind::SyncFolder}));
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].path, other);
  EXPECT_EQ(events[1].fd, events[0].fd);
  EXPECT_EQ(events[1].offset, 5u);
  EXPECT_EQ(events[1].bytes, "xyz");
  EXPECT_EQ(events[2].fd, events[0].fd);
  EXPECT_EQ(events[4].newPath, other + ".2");
  EXPECT_EQ(events[5].path, m_File);
  // Reads change nothing on the disk: only counted, with what they gave.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(bytesRead, 4u);

  files::Handle file = files::OpenExisting(m_File, true);
  files::WriteAt(file, "q", 1, 0);
  EXPECT_TRUE(files::Recorder().events.empty());  // off again
}

}  // namespace

TEST_F(FileFaultsTest, ExistenceCheckAnswersAsStatDoesFromOneListingPerFolder)
{
  fs::create_directory(m_Folder / "sub");
  std::ofstream(m_Folder / "sub" / "b.bin") << "b";
  std::ofstream(m_Folder / "goes.bin") << "g";
  fs::create_symlink("/nonexistent-drive/x", m_Folder / "dangling");
  fs::create_symlink(m_File, m_Folder / "to-file");
  fs::create_symlink(m_Folder / "sub", m_Folder / "to-folder");
  fs::create_symlink(m_Folder / "goes.bin", m_Folder / "to-gone");
  const std::string folder = m_Folder.string();
  struct Case {
    const char* what;
    std::string path;
    bool exists;
  };
  // Asked in this order of one check: the first path lists the folder.
  const Case cases[] = {
    {"a file", m_File, true},
    {"a link to nothing", folder + "/dangling", false},
    {"a link to a file", folder + "/to-file", true},
    {"a link to a folder", folder + "/to-folder", true},
    {"a folder", folder + "/sub", true},
    {"nothing", folder + "/missing", false},
    {"in another folder", folder + "/sub/b.bin", true},
    {"nothing there", folder + "/sub/missing", false},
    {"back in the first folder", folder + "/goes.bin", true},
    {"below a file", m_File + "/x", false},
    {"in a missing folder", folder + "/none/a.bin", false},
    {"the folder itself", folder + "/.", true},
    {"no folder part", "fotavo-no-such-file", false},
  };
  files::ExistenceCheck check;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check.Exists(c.path), c.exists);
    EXPECT_EQ(files::Exists(c.path), c.exists);
  }

  // Made or broken after the listing: stat() is asked for what the
  // listing lacks and for every link.
  std::ofstream(m_Folder / "new.bin") << "n";
  fs::remove(m_Folder / "goes.bin");
  EXPECT_TRUE(check.Exists(folder + "/new.bin"));
  EXPECT_FALSE(check.Exists(folder + "/to-gone"));
  // A plain name is taken from the listing until it is dropped.
  fs::remove(m_File);
  check.Forget();
  EXPECT_FALSE(check.Exists(m_File));
  EXPECT_TRUE(check.Exists(folder + "/new.bin"));
}

// A stamp tells the same file untouched from one rewritten, replaced under
// its name (even by one of the same size and time) or gone.
TEST_F(FileFaultsTest, AStampChangesWithTheFileBehindTheName)
{
  const auto stampNow = [&] { return files::Stamp::Of(m_File); };
  const std::optional<files::Stamp> before = stampNow();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 3u);
  EXPECT_EQ(stampNow(), before) << "untouched";

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
    {"rewritten longer", [&] { std::ofstream(m_File) << "abcdef"; }},
    {"a new time", [&] { fs::last_write_time(m_File, fs::last_write_time(m_File) - std::chrono::hours(1)); }},
    {"replaced by a file of the same size and time",
     [&] {
       const std::string other = (m_Folder / "other.bin").string();
       std::ofstream(other) << "xyz";
       fs::last_write_time(other, fs::last_write_time(m_File));
       fs::rename(other, m_File);
     }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<files::Stamp> was = stampNow();
    c.change();
    const std::optional<files::Stamp> now = stampNow();
    ASSERT_TRUE(now);
    EXPECT_NE(now, was);
  }
  fs::remove(m_File);
  EXPECT_FALSE(stampNow()) << "gone";
}

}  // namespace Files_test
