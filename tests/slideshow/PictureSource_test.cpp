// The viewer's pictures without a window: the quick decode and the sharp one
// after it, the read-ahead used as it is, a picture awaited from the worker
// while its file stalls, the sharp decode held back for the next one's
// quick read-ahead, and an awaited picture that fails.
#include "slideshow/PictureSource.h"

#include "platform/Exception.h"

#include "common/stalled_open.h"
#include "common/wait_until.h"
#include "display/jpeg_fixture.h"
#include "platform/Settings.h"
#include "platform/Threads.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace PictureSource_test {

using namespace std::chrono_literals;
using State = PictureSource::State;

namespace {

constexpr QSize Screen(400, 300);

class PictureSourceTest : public testing::Test {
protected:
  // 1600 x 1200 JPEGs of one shade each: a quick decode is 200 x 150, the
  // sharp one for the screen 400 x 300.
  std::vector<std::string> Photos(int count)
  {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
      paths.push_back(Write("p" + std::to_string(i) + ".jpg",
                            EncodeJpeg(1600, 1200, {}, [shade = uint8_t(60 * i + 20)](int, int, uint8_t* rgb) {
                              rgb[0] = shade;
                              rgb[1] = 100;
                              rgb[2] = 50;
                            })));
    return paths;
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    const std::string path = m_Folder.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  static std::unique_ptr<PictureSource> Source(std::vector<std::string> pictures)
  {
    auto source = std::make_unique<PictureSource>(std::move(pictures), int(PictureDisplayMode::FitVisible));
    source->SetScreen(Screen);
    return source;
  }

  // The shade of the picture drawn: which file it came from.
  static int Shade(PictureSource& source)
  {
    PLBmp& bitmap = source.Picture();
    return bitmap.GetPixel(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2).r;
  }

  QTemporaryDir m_Folder;
};

}  // namespace

TEST_F(PictureSourceTest, QuickAtOnceThenSharpThenTheNextReadAhead)
{
  const std::vector<std::string> photos = Photos(3);
  auto source = Source(photos);
  QSignalSpy ready(source.get(), &PictureSource::PictureReady);
  source->Show(0, false);
  EXPECT_TRUE(source->HasPicture());
  EXPECT_EQ(source->Full(), (PLSize{1600, 1200}));
  EXPECT_EQ(source->Picture().GetSize(), (PLSize{200, 150})) << "the quick decode";
  EXPECT_EQ(source->CurrentState(), State::AwaitingSharp);
  EXPECT_FALSE(source->Sharp());
  ASSERT_TRUE(source->Facts().stamp);
  EXPECT_EQ(source->Facts().stamp, files::Stamp::Of(photos[0]));

  ASSERT_TRUE(WaitUntil([&] { return source->Sharp(); }));
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(source->Picture().GetSize(), (PLSize{400, 300})) << "the sharp decode";
  EXPECT_NEAR(Shade(*source), 20, 6);
  EXPECT_EQ(source->Facts().stamp, files::Stamp::Of(photos[0])) << "the facts came with it too";

  // Once sharp, the next one is read ahead sharp and shown as it is.
  ASSERT_TRUE(WaitUntil([&] { return source->NextReadAhead(); }));
  source->Show(1, true);
  EXPECT_TRUE(source->Sharp());
  EXPECT_EQ(source->CurrentState(), State::Idle);
  EXPECT_EQ(source->Picture().GetSize(), (PLSize{400, 300}));
  EXPECT_NEAR(Shade(*source), 80, 6);
  EXPECT_EQ(source->Facts().stamp, files::Stamp::Of(photos[1]));

  // Past the end: nothing to show, nothing read.
  source->Show(3, true);
  EXPECT_FALSE(source->HasPicture());
  EXPECT_FALSE(source->CurrentPath());
  EXPECT_EQ(source->CurrentState(), State::Idle);
}

// Paging onto a picture nobody read ahead never opens its file here: the
// picture is awaited from the worker, whose open may hang, and comes when
// the open returns. Meanwhile the next one's quick read-ahead waits too.
TEST_F(PictureSourceTest, PagingOntoAStalledPictureAwaitsItFromTheWorker)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const std::vector<std::string> photos = Photos(3);
  auto source = Source(photos);
  QSignalSpy ready(source.get(), &PictureSource::PictureReady);
  StalledOpen stall(photos[2], 20s);
  source->Show(2, true);
  EXPECT_EQ(source->CurrentState(), State::AwaitingQuick);
  EXPECT_FALSE(source->HasPicture());
  ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; })) << "the worker opens it";
  source->QuickAheadNext();
  EXPECT_EQ(source->CurrentState(), State::AwaitingQuick) << "the picture shown comes first";
  EXPECT_EQ(ready.count(), 0);
  stall.Lift();
  ASSERT_TRUE(WaitUntil([&] { return source->Sharp(); }));
  EXPECT_GE(ready.count(), 2) << "quick, then sharp";
  EXPECT_EQ(source->Picture().GetSize(), (PLSize{400, 300}));
  EXPECT_NEAR(Shade(*source), 140, 6);
  EXPECT_EQ(source->Facts().stamp, files::Stamp::Of(photos[2]));
  EXPECT_FALSE(stall.LiftedByDeadline());
}

// With a key held, the next key needs the next one's quick decode first: the
// sharp decode of the picture shown waits for it, then goes.
TEST_F(PictureSourceTest, TheSharpDecodeWaitsForTheNextOnesQuickReadAhead)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const std::vector<std::string> photos = Photos(2);
  auto source = Source(photos);
  StalledOpen stall(photos[1], 20s);
  source->Show(0, false);
  ASSERT_EQ(source->CurrentState(), State::AwaitingSharp);
  source->QuickAheadNext();
  EXPECT_EQ(source->CurrentState(), State::SharpHeldBack);
  ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; }));
  EXPECT_EQ(source->Picture().GetSize(), (PLSize{200, 150})) << "still the quick one";
  stall.Lift();
  ASSERT_TRUE(WaitUntil([&] { return source->Sharp(); }));
  EXPECT_EQ(source->Picture().GetSize(), (PLSize{400, 300}));
  EXPECT_NEAR(Shade(*source), 20, 6);
  EXPECT_FALSE(stall.LiftedByDeadline());
}

// An awaited picture that cannot be decoded is told with the worker's own
// message, naming the file; nothing is left to draw.
TEST_F(PictureSourceTest, AnAwaitedPictureThatFailsIsTold)
{
  const std::string broken = Write("broken.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  std::string own;
  try {
    PLBmp bitmap;
    PLAnyPicDecoder::DecodeFile(broken, bitmap);
  } catch (const std::exception& error) {
    // The user's text for the failure; the decoder's English is for logs.
    own = UserMessage(error);
    EXPECT_NE(own, std::string(error.what()));
  }
  ASSERT_FALSE(own.empty());
  auto source = Source({broken});
  QSignalSpy failed(source.get(), &PictureSource::PictureFailed);
  source->Show(0, true);
  EXPECT_EQ(source->CurrentState(), State::AwaitingQuick);
  ASSERT_TRUE(WaitUntil([&] { return failed.count() == 1; }));
  const QString message = failed.front().front().toString();
  EXPECT_TRUE(message.contains(QString::fromStdString(broken))) << message.toStdString();
  EXPECT_TRUE(message.contains(QString::fromLocal8Bit(own.c_str()))) << message.toStdString();
  EXPECT_FALSE(source->HasPicture());
  EXPECT_EQ(source->CurrentState(), State::Idle);
  // Not paging, the same failure is thrown here.
  EXPECT_THROW(source->Show(0, false), std::exception);
}

}  // namespace PictureSource_test
