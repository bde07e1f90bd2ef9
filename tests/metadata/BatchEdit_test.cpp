// Many pictures edited on a worker: progress, cancelling, failures, and
// reads from several threads at once.
#include "metadata/BatchEdit.h"

#include "common/scratch_folder.h"
#include "common/wait_until.h"
#include "metadata/PhotoMetadata.h"
#include "metadata_fixture.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace BatchEdit_test {

using namespace metadata_fixture;
using metadata::BatchEdit;
using metadata::MetadataEdit;
using metadata::WriteTarget;

// The pictures are identical and come back in the order of their numbers, which the cancel test
// relies on to tell saved from unsaved.
std::vector<std::string> Pictures(const ScratchFolder& folder, int count)
{
  const Bytes jpeg = Jpeg(8, 8);
  std::vector<std::string> pictures;
  for (int i = 0; i < count; ++i)
    pictures.push_back(folder.Write("p" + std::to_string(i) + ".jpg", jpeg).string());
  return pictures;
}

// Sets the rating alone; fields left unset in an edit are not touched by the write.
MetadataEdit Rating(int stars)
{
  MetadataEdit edit;
  edit.rating = stars;
  return edit;
}

TEST(BatchEditTest, SavesEveryPictureAndTells)
{
  ScratchFolder folder;
  const auto pictures = Pictures(folder, 30);
  // Atomic because the worker counts while the test thread reads, and declared before the batch so
  // that it outlives it.
  std::atomic<int> told = 0;
  BatchEdit batch;
  batch.Start(pictures, Rating(4), WriteTarget::Sidecar, [&] { ++told; });
  ASSERT_TRUE(WaitUntil([&] { return batch.Progress().finished; }));
  const metadata::BatchProgress progress = batch.Progress();
  EXPECT_EQ(progress.done, 30);
  EXPECT_EQ(progress.total, 30);
  EXPECT_FALSE(progress.cancelled);
  EXPECT_TRUE(progress.failures.empty());
  // One call more than there are pictures: 30 + 1.
  EXPECT_EQ(told, 31);
  for (const std::string& picture : pictures)
    EXPECT_EQ(metadata::ReadMetadata(picture).rating, 4) << picture;
}

TEST(BatchEditTest, CancelStopsBeforeTheNextPicture)
{
  ScratchFolder folder;
  const auto pictures = Pictures(folder, 10);
  BatchEdit batch;
  batch.Start(pictures, Rating(2), WriteTarget::Sidecar, [&] {
    // Runs inside the batch's own callback, so Progress and Cancel must be callable from there
    // without deadlock. The picture just saved is already counted: cancelling at 3 leaves indexes
    // 0 to 2 written and 3 to 9 untouched.
    if (batch.Progress().done == 3)
      batch.Cancel();
  });
  ASSERT_TRUE(WaitUntil([&] { return batch.Progress().finished; }));
  EXPECT_EQ(batch.Progress().done, 3);
  EXPECT_TRUE(batch.Progress().cancelled);
  for (std::size_t i = 0; i < pictures.size(); ++i)
    EXPECT_EQ(metadata::ReadMetadata(pictures[i]).rating, i < 3 ? std::optional<int>(2) : std::nullopt) << i;
}

TEST(BatchEditTest, FailuresAreListedAndTheRestSaved)
{
  ScratchFolder folder;
  auto pictures = Pictures(folder, 4);
  const std::string missing = (folder.Path() / "gone.jpg").string();
  // The order becomes p0, p1, gone, p2, p3, scan, so good pictures follow the first failure and
  // show that it does not end the batch.
  pictures.insert(pictures.begin() + 2, missing);
  const std::string bmp = folder.Write("scan.bmp", Bmp()).string();
  pictures.push_back(bmp);
  BatchEdit batch;
  batch.Start(pictures, Rating(5), WriteTarget::Picture);
  ASSERT_TRUE(WaitUntil([&] { return batch.Progress().finished; }));
  const metadata::BatchProgress progress = batch.Progress();
  // Failed pictures count as done too: 4 saved and 2 failed.
  EXPECT_EQ(progress.done, 6);
  ASSERT_EQ(progress.failures.size(), 2u);
  // Failures are listed in the order the pictures were given.
  EXPECT_EQ(progress.failures[0].picture, missing);
  EXPECT_NE(progress.failures[0].message.find(missing), std::string::npos);
  EXPECT_EQ(progress.failures[1].picture, bmp);
  for (const std::string& picture : pictures) {
    if (picture != missing && picture != bmp) {
      EXPECT_EQ(metadata::ReadMetadata(picture).rating, 5) << picture;
    }
  }
}

TEST(BatchEditTest, NothingToldOnceGone)
{
  ScratchFolder folder;
  const auto pictures = Pictures(folder, 20);
  // Shared with the callback by value, so a call that came too late would still find a live
  // counter and be seen as a wrong count.
  auto told = std::make_shared<std::atomic<int>>(0);
  int toldAtEnd = 0;
  {
    BatchEdit batch;
    batch.Start(pictures, Rating(1), WriteTarget::Sidecar, [told] { ++*told; });
    // Waits for the first call, so that the batch is destroyed after its work has begun.
    ASSERT_TRUE(WaitUntil([&] { return *told >= 1; }));
  }
  toldAtEnd = *told;
  // The worker may outlast the batch. Only when no thread is left is it certain that no further
  // call can come.
  ASSERT_TRUE(threads::WaitUntilNoneRunning(std::chrono::seconds(30)));
  EXPECT_EQ(*told, toldAtEnd);
  // A full run over 20 pictures would make 21 calls; fewer means that destroying the batch cut it
  // short.
  EXPECT_LT(toldAtEnd, 21);
}

TEST(BatchEditTest, RefusedThreadWritesNothing)
{
  ScratchFolder folder;
  const auto pictures = Pictures(folder, 2);
  BatchEdit batch;
  threads::Faults().refusedStarts = 1;
  EXPECT_THROW(batch.Start(pictures, Rating(3), WriteTarget::Sidecar), std::system_error);
  // The faults are shared state and would otherwise reach later tests.
  threads::Faults() = {};
  EXPECT_FALSE(std::filesystem::exists(pictures[0] + ".xmp"));
  EXPECT_EQ(batch.Progress().done, 0);
}

// Readers on several threads at once, the first of them setting Exiv2's
// XMP toolkit up, all read the same.
TEST(ConcurrentReadTest, ThreadsReadAlike)
{
  ScratchFolder folder;
  const auto picture = folder.Write("photo.jpg", Jpeg());
  SetInPicture(picture, {{"Xmp.dc.subject", "a"}, {"Xmp.dc.subject", "b"}, {"Exif.Image.Make", "Canon"}});
  // The rating comes from the sidecar, the keywords and camera from the picture, so each read has
  // to combine two files.
  WriteSidecar(picture.string() + ".xmp", {{"Xmp.xmp.Rating", "4"}});
  std::atomic<int> agreed = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        const metadata::PhotoMetadata meta = metadata::ReadMetadata(picture.string());
        if (meta.rating == 4 && meta.keywords == std::vector<std::string>{"a", "b"} && meta.camera == "Canon")
          ++agreed;
      }
    });
  for (std::thread& reader : readers)
    reader.join();
  // 4 threads with 25 reads each; one differing read is enough to miss 100.
  EXPECT_EQ(agreed, 100);
}

}  // namespace BatchEdit_test
