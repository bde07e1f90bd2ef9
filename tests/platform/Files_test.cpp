// The file layer's fault seam, as the tests of every other layer use it.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace
