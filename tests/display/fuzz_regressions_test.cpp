// Every input the fuzzer once found trouble with is kept in
// tests/data/fuzz-regressions and replayed here: each must either decode or
// fail with PLTextException, under the sanitizers too.
#include "display/frames/FrameSource.h"
#include "display/planydec.h"
#include "display/plexcept.h"
#include "display/plfilter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fuzz_regressions_test {

namespace fs = std::filesystem;

TEST(FuzzRegressions, EverySavedInputDecodesOrFailsCleanly)
{
  const fs::path folder = fs::path(FOTAVO_TEST_DATA) / "fuzz-regressions";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  int replayed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file())
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PLBmp bmp;
    try {
      PLAnyPicDecoder::DecodeMemory(bytes.data(), bytes.size(), bmp);
      EXPECT_GT(bmp.GetWidth(), 0);
      EXPECT_GT(bmp.GetHeight(), 0);
      PLFilterResizeBilinear(7, 5).Apply(bmp);
    } catch (const PLTextException& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
    // The thumbnails' reduced decode reads the same bytes another way.
    PLBmp reduced;
    try {
      const PLSize full = PLAnyPicDecoder::DecodeMemory(bytes.data(), bytes.size(), reduced, PLReduceWish{{80, 80}, 2});
      EXPECT_LE(reduced.GetWidth(), full.width);
      EXPECT_LE(reduced.GetHeight(), full.height);
    } catch (const PLTextException& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no saved inputs in " << folder;
}

// The same inputs as animations: opened, and two loops of every frame
// played (a bounded number), or refused cleanly.
TEST(FuzzRegressions, EverySavedInputPlaysOrFailsCleanly)
{
  const fs::path folder = fs::path(FOTAVO_TEST_DATA) / "fuzz-regressions";
  int animations = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file())
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      const std::unique_ptr<FrameSource> source = OpenFrames(std::move(bytes));
      if (!source)
        continue;
      ++animations;
      PLBmp frame;
      int delay = 0, frames = 0;
      for (int loop = 0; loop < 2; ++loop) {
        while (frames < 300 && source->Next(frame, delay)) {
          ++frames;
          EXPECT_EQ(frame.GetSize(), source->Canvas());
        }
        source->Rewind();
      }
    } catch (const PLTextException& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
  }
  // The saved animations are among them.
  EXPECT_GE(animations, 3);
}

}  // namespace fuzz_regressions_test
