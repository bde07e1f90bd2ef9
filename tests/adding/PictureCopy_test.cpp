// The copy worker seen from its copier's thread: a copier that goes while
// its worker still reports, and the worker counted among the program's.
#include "adding/PictureCopy.h"

#include "platform/Threads.h"

#include "common/copy_worker_watch.h"
#include "common/scratch_folder.h"
#include "common/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PictureCopy_test {

namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PictureCopierTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    NextCopyWorker() = {};
    fs::create_directory(m_Folder.Path() / "album");
    for (const char* name : {"p1.png", "p2.png", "p3.png"})
      m_Sources.push_back(m_Folder.Write(name, {'p', 'i', 'c'}).string());
  }
  void TearDown() override
  {
    NextCopyWorker() = {};
    EXPECT_TRUE(WaitUntil([] { return threads::Running() == 0; }));
  }
  std::string Album() const { return (m_Folder.Path() / "album").string() + "/"; }

  ScratchFolder m_Folder;
  std::vector<std::string> m_Sources;
};

// The copier goes (without Cancel) while the second copy is held in hand and
// the first one's report waits in the event queue: that report is dropped
// with the copier it was bound to, the copy in hand never takes its name, and
// the worker, counted as running until then, ends on its own.
TEST_F(PictureCopierTest, ACopierThatGoesTakesItsQueuedReportsWithIt)
{
  HeldCopy held(1);
  int reported = 0;
  auto copier = std::make_unique<PictureCopier>(m_Sources, Album(), 259);
  QObject::connect(copier.get(), &PictureCopier::Copied, [&](int, const PictureCopy&) { ++reported; });
  copier->Start();
  held.AwaitReached();
  EXPECT_EQ(threads::Running(), 1);
  copier.reset();
  // Whatever the worker posted before now finds no copier.
  QCoreApplication::sendPostedEvents();
  held.Release();
  EXPECT_TRUE(WaitUntil([&] { return held.WorkerEnded(); }));
  EXPECT_TRUE(WaitUntil([] { return threads::Running() == 0; }));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(reported, 0);
  // The first copy was made and reported before the copier went: it stays.
  EXPECT_EQ(FilesIn(m_Folder.Path() / "album"), std::vector<std::string>{"p1.png"});
}

}  // namespace PictureCopy_test
