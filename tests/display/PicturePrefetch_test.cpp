// The one-ahead decode: what it hands over, what it refuses to, and its
// worker's life beside the owner's thread.
#include "display/PicturePrefetch.h"
#include "display/plexcept.h"
#include "platform/Threads.h"

#include "common/refused_new.h"
#include "common/stalled_open.h"
#include "common/wait_until.h"
#include "jpeg_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace PicturePrefetch_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PicturePrefetchTest : public ::testing::Test {
protected:
  // A 320 x 240 JPEG of one flat colour; shade tells the files apart.
  fs::path WriteJpeg(const std::string& name, uint8_t shade, int width = 320, int height = 240)
  {
    const auto bytes = EncodeJpeg(width, height, {}, [shade](int, int, uint8_t* rgb) {
      rgb[0] = shade;
      rgb[1] = uint8_t(255 - shade);
      rgb[2] = 90;
    });
    return WriteFile(name, bytes);
  }

  fs::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    const fs::path path = fs::path(m_Folder.path().toStdString()) / name;
    std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  static bool SamePixels(const PLBmp& a, const PLBmp& b)
  {
    if (a.GetSize() != b.GetSize() || a.GetBitsPerPixel() != b.GetBitsPerPixel())
      return false;
    for (int y = 0; y < a.GetHeight(); ++y)
      if (std::memcmp(a.GetLine(y), b.GetLine(y), std::size_t(a.GetBytesPerLine())) != 0)
        return false;
    return true;
  }

  QTemporaryDir m_Folder;
};

TEST_F(PicturePrefetchTest, HandsOverWhatTheCallersOwnDecodeWouldGive)
{
  const fs::path file = WriteJpeg("a.jpg", 200, 1600, 1200);
  const PLReduceWish wish{{100, 100}, 2};
  for (const std::optional<PLReduceWish>& asked : {std::optional<PLReduceWish>{}, std::optional{wish}}) {
    PicturePrefetch prefetch;
    prefetch.Request(file, asked);
    PLBmp taken;
    const std::optional<PLSize> full = prefetch.Take(file, taken, asked);
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (PLSize{1600, 1200}));

    PLBmp own;
    if (asked)
      PLAnyPicDecoder::DecodeFile(file, own, *asked);
    else
      PLAnyPicDecoder::DecodeFile(file, own);
    EXPECT_EQ(taken.GetSize(), asked ? PLSize(200, 150) : PLSize(1600, 1200));
    EXPECT_TRUE(SamePixels(taken, own));
    // Handed over once: the next ask decodes again.
    EXPECT_FALSE(prefetch.Take(file, taken, asked));
  }
}

TEST_F(PicturePrefetchTest, OnlyTheNewestRequestForTheSameFileAndWishIsHandedOver)
{
  const fs::path a = WriteJpeg("a.jpg", 10);
  const fs::path b = WriteJpeg("b.jpg", 240);
  const PLReduceWish wish{{80, 80}, 2};
  PicturePrefetch prefetch;
  PLBmp bitmap;

  prefetch.Request(a, wish);
  prefetch.Request(b, wish);
  EXPECT_FALSE(prefetch.Take(a, bitmap, wish)) << "superseded";
  EXPECT_FALSE(prefetch.Take(b, bitmap, PLReduceWish{{80, 80}, 3})) << "another reduction";
  EXPECT_FALSE(prefetch.Take(b, bitmap)) << "whole instead of reduced";
  ASSERT_TRUE(prefetch.Take(b, bitmap, wish)) << "the misses above must not have dropped it";
  EXPECT_GT(bitmap.GetPixel(10, 10).r, 200);

  prefetch.Request(a, wish);
  prefetch.Drop();
  EXPECT_FALSE(prefetch.Take(a, bitmap, wish));
  EXPECT_GT(bitmap.GetPixel(10, 10).r, 200) << "a miss leaves the caller's bitmap alone";
}

TEST_F(PicturePrefetchTest, AFailedDecodeIsThrownAsTheCallersOwnWouldBe)
{
  const std::vector<uint8_t> whole =
    EncodeJpeg(64, 64, {}, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 9; });
  const fs::path cut = WriteFile("cut.jpg", {whole.begin(), whole.begin() + 40});
  const fs::path text = WriteFile("notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});

  for (const fs::path& file : {cut, text}) {
    std::string own;
    try {
      PLBmp bitmap;
      PLAnyPicDecoder::DecodeFile(file, bitmap);
    } catch (const PLTextException& error) {
      own = error.what();
    }
    ASSERT_FALSE(own.empty()) << file;

    PicturePrefetch prefetch;
    prefetch.Request(file);
    PLBmp bitmap;
    try {
      prefetch.Take(file, bitmap);
      ADD_FAILURE() << "no error for " << file;
    } catch (const PLTextException& error) {
      EXPECT_EQ(std::string(error.what()), own);
    }
  }
}

TEST_F(PicturePrefetchTest, AFileMissingOrReplacedSinceItsDecodeIsNotHandedOver)
{
  PicturePrefetch prefetch;
  PLBmp bitmap;

  // Missing when asked for, there when taken: decoding it is the caller's.
  const fs::path late = fs::path(m_Folder.path().toStdString()) / "late.jpg";
  prefetch.Request(late);
  // Wait for the failed decode by asking for a file that is there.
  const fs::path other = WriteJpeg("other.jpg", 50);
  prefetch.Request(other);
  ASSERT_TRUE(prefetch.Take(other, bitmap));
  prefetch.Request(late);
  WriteJpeg("late.jpg", 220);
  // Either the worker saw no file (not handed over) or the new one.
  if (prefetch.Take(late, bitmap)) {
    EXPECT_GT(bitmap.GetPixel(5, 5).r, 200);
  }

  // Replaced by another picture after its decode: never the old one.
  for (int round = 0; round < 5; ++round) {
    const fs::path file = WriteJpeg("turn.jpg", 30);
    prefetch.Request(file);
    fs::remove(file);
    WriteJpeg("turn.jpg", 230, 160, 120);
    const std::optional<PLSize> full = prefetch.Take(file, bitmap);
    if (full) {
      EXPECT_EQ(*full, (PLSize{160, 120}));
      EXPECT_GT(bitmap.GetPixel(5, 5).r, 200);
    }
  }
}

// Requests faster than the worker decodes, a take in between, then the
// owner going away with a decode still running.
TEST_F(PicturePrefetchTest, ManyRequestsAndAnEndWhileDecoding)
{
  std::vector<fs::path> files;
  for (int i = 0; i < 6; ++i)
    files.push_back(WriteJpeg("f" + std::to_string(i) + ".jpg", uint8_t(40 * i), 1200, 900));
  for (int round = 0; round < 20; ++round) {
    PicturePrefetch prefetch;
    for (const fs::path& file : files)
      prefetch.Request(file);
    PLBmp bitmap;
    const std::size_t index = std::size_t(round) % files.size();
    const fs::path& last = files[index];
    prefetch.Request(last);
    ASSERT_TRUE(prefetch.Take(last, bitmap));
    EXPECT_EQ(bitmap.GetSize(), (PLSize{1200, 900}));
    // Of one size, the files differ only in their shade: this one's.
    const PLPixel32 pixel = bitmap.GetPixel(600, 450);
    EXPECT_NEAR(pixel.r, 40 * int(index), 4) << last;
    EXPECT_NEAR(pixel.g, 255 - 40 * int(index), 4) << last;
    prefetch.Request(files.front());
  }
}

// The owner goes (the viewer or the dialog closing) while the one decode
// ahead hangs in a read that may never end: nothing waits for it.
TEST_F(PicturePrefetchTest, TheOwnerGoesWithoutWaitingForADecodeStuckInItsRead)
{
  const fs::path file = WriteJpeg("on-a-stalled-mount.jpg", 120);
  const fs::path other = WriteJpeg("other.jpg", 200);
  for (const bool dropFirst : {false, true}) {
    SCOPED_TRACE(dropFirst ? "dropped, then gone" : "gone");
    ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
    StalledOpen stall(file.string());
    auto prefetch = std::make_unique<PicturePrefetch>();
    prefetch->Request(file);
    ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() != 0; })) << "the worker never reached the read";
    ASSERT_EQ(files::OpensStalled(), 1) << "the worker never reached the read";
    // A miss for anything else is told at once.
    PLBmp bitmap;
    EXPECT_FALSE(prefetch->Take(other, bitmap));
    if (dropFirst)
      prefetch->Drop();
    prefetch.reset();
    EXPECT_FALSE(stall.LiftedByDeadline()) << "the owner waited for the stalled read";
    EXPECT_EQ(threads::Running(), 1) << "the worker is left to finish on its own";
    stall.Lift();
    EXPECT_TRUE(threads::WaitUntilNoneRunning(60s)) << "the worker ends once its read does";
  }
}

// No thread to decode ahead, or no memory to ask for it: the caller decodes
// by itself, and the next request tries again.
TEST_F(PicturePrefetchTest, WhenNoWorkerCanStartTheCallerDecodesItself)
{
  const fs::path file = WriteJpeg("a.jpg", 180);
  PicturePrefetch prefetch;
  PLBmp bitmap;
  threads::Faults().refusedStarts = 1;
  prefetch.Request(file);
  EXPECT_EQ(threads::Faults().refusedStarts, 0);
  EXPECT_FALSE(prefetch.Take(file, bitmap)) << "nothing to wait for";
  prefetch.Request(file);
  ASSERT_TRUE(prefetch.Take(file, bitmap));
  EXPECT_GT(bitmap.GetPixel(5, 5).r, 150);
}

TEST_F(PicturePrefetchTest, ARefusedAllocationInARequestIsAMissNotAFailure)
{
  if (!CanRefuseNew)
    GTEST_SKIP() << "no refusals under the thread checker";
  const fs::path first = WriteJpeg("first.jpg", 60);
  const fs::path second = WriteJpeg("second.jpg", 220);
  // Each allocation of a first request (the worker's start) and of a later
  // one refused in turn, until a request needs no more.
  for (const bool later : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (later ? "later" : "first") << " request, allocation " << n);
      PicturePrefetch prefetch;
      PLBmp bitmap;
      if (later) {
        prefetch.Request(first);
        ASSERT_TRUE(prefetch.Take(first, bitmap));
      }
      refuseNew = n;
      EXPECT_NO_THROW(prefetch.Request(second));
      const bool refused = refuseNew == 0;
      refuseNew = 0;
      const std::optional<PLSize> full = prefetch.Take(second, bitmap);
      if (full) {
        EXPECT_EQ(*full, (PLSize{320, 240}));
        EXPECT_GT(bitmap.GetPixel(5, 5).r, 200);
      }
      if (!refused) {
        EXPECT_TRUE(full);
        break;
      }
      ASSERT_LT(n, 1000);
    }
  }
}

}  // namespace

}  // namespace PicturePrefetch_test
