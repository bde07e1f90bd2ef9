// The transition engine: the sixteen effects step by step, driven without a
// timer and checked pixel for pixel, and the engine's starts and stops on the
// real timer, from both sides at once.
#include "transitions/Switchpic.h"

#include "platform/MMTimer.h"

#include "common/wait_until.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Switchpic_test {

using namespace std::chrono_literals;

void PrintTo(const QRect& rect, std::ostream* out)
{
  *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}

namespace {

// The new picture codes each pixel's place; the old one is a colour no
// place of our sizes can have.
constexpr QRgb OldPixel = 0xFFFFFFFF;
QRgb NewPixel(int x, int y)
{
  return 0xFF000000u | (uint32_t(x) << 12) | uint32_t(y);
}

QImage NewPicture(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      reinterpret_cast<QRgb*>(image.scanLine(y))[x] = NewPixel(x, y);
  return image;
}

QImage OldPicture(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(OldPixel);
  return image;
}

QRgb PixelAt(const QImage& image, int x, int y)
{
  return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

std::string Describe(QRgb pixel)
{
  if (pixel == OldPixel)
    return "old";
  return "new(" + std::to_string((pixel >> 12) & 0xFFF) + ", " + std::to_string(pixel & 0xFFF) + ")";
}

testing::AssertionResult SameImage(const QImage& got, const QImage& want)
{
  if (got.size() != want.size())
    return testing::AssertionFailure() << "sizes differ";
  int differing = 0;
  QPoint first;
  for (int y = 0; y < got.height(); ++y) {
    if (std::memcmp(got.constScanLine(y), want.constScanLine(y), size_t(got.width()) * 4) == 0)
      continue;
    for (int x = 0; x < got.width(); ++x) {
      if (PixelAt(got, x, y) == PixelAt(want, x, y))
        continue;
      if (differing++ == 0)
        first = QPoint(x, y);
    }
  }
  if (differing == 0)
    return testing::AssertionSuccess();
  // Streamed rather than added up: GCC 12 at -O3 takes "(" + std::string for
  // an overlapping copy (-Wrestrict).
  return testing::AssertionFailure() << differing << " pixels differ, first (" << first.x() << ", " << first.y()
                                     << ") is " << Describe(PixelAt(got, first.x(), first.y())) << ", expected "
                                     << Describe(PixelAt(want, first.x(), first.y()));
}

// The viewer's stand-in: a back image with the new picture, a surface with
// the old one, and a record of what the engine told it.
class FakeView : public TransitionView {
public:
  FakeView(int width, int height) : m_Source(NewPicture(width, height)), m_Destination(OldPicture(width, height)) {}

  QImage& TransitionSource() override { return m_Source; }
  QImage& TransitionDestination() override { return m_Destination; }
  std::mutex& SurfaceLock() override { return m_Lock; }
  void SurfaceChanged(const QRect& area) override
  {
    lastChange = area;  // under SurfaceLock, like every tick
    ++changes;
    if (onChanged)
      onChanged();
  }

  // What the viewer does with the engine's end.
  void Listen(TransitionEngine& engine)
  {
    QObject::connect(&engine, &TransitionEngine::TransitionEnded, [this] {
      if (QThread::currentThread() != QCoreApplication::instance()->thread())
        resumedOffUiThread = true;
      ++resumes;
    });
  }

  std::atomic<int> changes{0};
  QRect lastChange;
  std::function<void()> onChanged;  // runs inside a tick's SurfaceChanged
  std::atomic<int> resumes{0};
  std::atomic<bool> resumedOffUiThread{false};

private:
  QImage m_Source;
  QImage m_Destination;
  std::mutex m_Lock;
};

// A seed that makes the engine's pick, rand() & 15, come out as the slot.
unsigned SeedFor(int slot)
{
  for (unsigned seed = 1;; ++seed) {
    std::srand(seed);
    if ((std::rand() & 15) == slot)
      return seed;
  }
}

class EngineTest : public testing::Test {
protected:
  // A view and its engine, as a viewer makes them; replaces the last ones.
  FakeView& MakeView(int width, int height)
  {
    m_Engine.reset();
    m_View = std::make_unique<FakeView>(width, height);
    m_Engine = std::make_unique<TransitionEngine>(*m_View);
    m_View->Listen(*m_Engine);
    return *m_View;
  }

  TransitionEngine& Engine() { return *m_Engine; }

  void TearDown() override
  {
    if (m_Engine) {
      Engine().StopTransition();
      QCoreApplication::processEvents();
      EXPECT_FALSE(Engine().TransitionRunning());
    }
    m_Engine.reset();
    m_View.reset();
    mmtimer::Faults() = {};
    EXPECT_EQ(mmtimer::BegunPeriods(), 0);
    EXPECT_TRUE(WaitUntil([] { return mmtimer::EventCount() == 0; }));
  }

  // Starts as the viewer does, with the effect of the slot but with a timer
  // that cannot be set, so that the test makes the ticks.
  void StartWithoutTimer(int slot, int width, int height)
  {
    std::srand(SeedFor(slot));
    mmtimer::Faults().setEventFails = true;
    ASSERT_EQ(Engine().StartTransition(width, height), 0);
    ASSERT_TRUE(Engine().TransitionRunning());
    ASSERT_EQ(Engine().CurrentEffect(), TransitionEngine::TransitionEffects[size_t(slot)]);
  }

  // Starts on the real timer with the effect of the slot.
  void StartOnTimer(int slot, int width, int height)
  {
    std::srand(SeedFor(slot));
    const int32_t id = Engine().StartTransition(width, height);
    ASSERT_NE(id, 0);
    ASSERT_EQ(uint32_t(id), Engine().TimerId());
    ASSERT_TRUE(Engine().TransitionRunning());
    ASSERT_EQ(Engine().CurrentEffect(), TransitionEngine::TransitionEffects[size_t(slot)]);
  }

  void Tick() { Engine().TransitionTick(); }

  // Ticks until the effect stops the engine; returns the number of ticks.
  int RunToEnd()
  {
    int ticks = 0;
    while (Engine().TransitionRunning() && ticks < 100000) {
      Tick();
      ++ticks;
    }
    return ticks;
  }

  std::unique_ptr<FakeView> m_View;
  std::unique_ptr<TransitionEngine> m_Engine;
};

// ---------------------------------------------------------------- CopyRect

struct CopyCase {
  const char* what;
  int x, y, w, h, sx, sy;
  QRect written;
};

// A source 10 x 8 and a destination 12 x 6.
const CopyCase CopyCases[] = {
  {"inside both", 1, 1, 3, 2, 4, 5, QRect(1, 1, 3, 2)},
  {"left of the destination", -2, 0, 5, 2, 3, 0, QRect(0, 0, 3, 2)},
  {"left of the source", 4, 0, 5, 2, -3, 0, QRect(7, 0, 2, 2)},
  {"above both, by different amounts", 0, -1, 2, 4, 0, -3, QRect(0, 2, 2, 1)},
  {"past the destination's right edge", 10, 0, 5, 1, 0, 0, QRect(10, 0, 2, 1)},
  {"past the source's right edge", 0, 0, 5, 1, 8, 0, QRect(0, 0, 2, 1)},
  {"past both bottoms", 0, 4, 1, 5, 0, 6, QRect(0, 4, 1, 2)},
  {"the whole source onto the larger destination", 0, 0, 10, 8, 0, 0, QRect(0, 0, 10, 6)},
  {"no width", 0, 0, 0, 3, 0, 0, QRect()},
  {"negative height", 0, 0, 3, -3, 0, 0, QRect()},
  {"right of the destination", 12, 0, 3, 3, 0, 0, QRect()},
  {"wholly left", -20, 0, 5, 3, 0, 0, QRect()},
  {"source wholly below", 0, 0, 3, 3, 0, 8, QRect()},
  {"everything from the least int", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, QRect()},
  {"the largest size", 2, 3, INT_MAX, INT_MAX, 0, 0, QRect(2, 3, 10, 3)},
  {"the largest source place", 0, 0, 4, 4, INT_MAX, INT_MAX, QRect()},
};

TEST(CopyRectTest, CopiesWhatLiesInsideBothImagesAndNothingElse)
{
  const QImage source = NewPicture(10, 8);
  for (const CopyCase& c : CopyCases) {
    SCOPED_TRACE(c.what);
    QImage destination = OldPicture(12, 6);
    EXPECT_EQ(CopyRect(destination, c.x, c.y, c.w, c.h, source, c.sx, c.sy), c.written);
    // Each destination pixel on its own: inside the rectangle and fed from
    // a pixel inside the source, or left alone.
    for (int y = 0; y < destination.height(); ++y) {
      for (int x = 0; x < destination.width(); ++x) {
        const long long fromX = (long long)x - c.x + c.sx, fromY = (long long)y - c.y + c.sy;
        const bool copied = x >= (long long)c.x && x < (long long)c.x + c.w && y >= (long long)c.y &&
                            y < (long long)c.y + c.h && fromX >= 0 && fromX < source.width() && fromY >= 0 &&
                            fromY < source.height();
        const QRgb want = copied ? NewPixel(int(fromX), int(fromY)) : OldPixel;
        ASSERT_EQ(Describe(PixelAt(destination, x, y)), Describe(want)) << "at (" << x << ", " << y << ")";
      }
    }
  }
}

// ---------------------------------------------------- the effects, stepped

// What each effect copies at step n, written out again from the table of
// effects, and whether it stops there.
struct Copy {
  int x, y, w, h, sx, sy;
};
Copy At(int x, int y, int w, int h)
{
  return {x, y, w, h, x, y};
}

struct Step {
  std::vector<Copy> copies;
  bool stops = false;
};

Step ReferenceStep(int slot, int n, int W, int H)
{
  switch (slot) {
  case 0:
    return {{{0, 0, 4 * n, H, W - 4 * n, 0}}, 4 * n >= W};
  case 1:
    return {{{W - 4 * n, 0, 4 * n, H, 0, 0}}, 4 * n >= W};
  case 2:
    return {{{0, 0, W, 3 * n, 0, H - 3 * n}}, 3 * n >= H};
  case 3:
    return {{{0, H - 3 * n, W, 3 * n, 0, 0}}, 3 * n >= H};
  case 4:
    return {{At(W / 2 - 2 * n, 0, 2, H), At(W / 2 + 2 * n - 2, 0, 2, H)}, W / 2 - 2 * n <= 0};
  case 5:
    return {{At(W - 2 * n, 0, 2, H), At(2 * n - 2, 0, 2, H)}, W - 2 * n <= W / 2};
  case 6:
    return {{At(0, H / 2 - 2 * n, W, 2), At(0, H / 2 + 2 * n - 2, W, 2)}, H / 2 - 2 * n <= 0};
  case 7:
    return {{At(0, 2 * n - 2, W, 2), At(0, H - 2 * n, W, 2)}, 2 * n - 2 >= H / 2};
  case 8:
    return {{At(W - 4 * n, 0, 4, H)}, W - 4 * n <= 0};
  case 9:
    return {{At(4 * n - 4, 0, 4, H)}, 4 * n - 4 >= W};
  case 10:
    return {{At(0, 4 * n - 4, W, 4)}, 4 * n - 4 >= H};
  case 11:
    return {{At(0, H - 4 * n, W, 4)}, H - 4 * n <= 0};
  case 12:
  case 13: {
    Step step;
    if (n % 4 != 0)
      return step;
    const int k = n / 4;
    step.stops = k >= 50;
    for (int i = 0; i <= (slot == 12 ? W : H) / 50; ++i)
      step.copies.push_back(slot == 12 ? At(50 * i + k, 0, 1, H) : At(0, 50 * i + k, W, 1));
    return step;
  }
  case 14: {
    const int x = W / 2 - 2 * n, y = H / 2 - 6 * n / 4;
    return {{At(x, y, 4 * n, 3 * n)}, x <= 0 && y <= 0};
  }
  case 15: {
    const int b = W - 2 * n, u = H - 6 * n / 4;
    return {{At(2 * n - 2, 0, 2, H), At(b, 0, 2, H), At(0, (6 * n - 6) / 4, W, 2), At(0, u, W, 2)},
            b <= W / 2 && u <= H / 2};
  }
  }
  return {};
}

// Copies pixel by pixel, leaving out every pixel whose place in either image
// is outside it; returns the box around what was written.
QRect ApplyNaively(QImage& destination, const QImage& source, const Copy& c)
{
  QRect written;
  const long long x0 = std::max<long long>(0, c.x), x1 = std::min<long long>(destination.width(), (long long)c.x + c.w);
  const long long y0 = std::max<long long>(0, c.y),
                  y1 = std::min<long long>(destination.height(), (long long)c.y + c.h);
  for (long long y = y0; y < y1; ++y) {
    for (long long x = x0; x < x1; ++x) {
      const long long fromX = x - c.x + c.sx, fromY = y - c.y + c.sy;
      if (fromX < 0 || fromY < 0 || fromX >= source.width() || fromY >= source.height())
        continue;
      reinterpret_cast<QRgb*>(destination.scanLine(int(y)))[x] = PixelAt(source, int(fromX), int(fromY));
      written |= QRect(int(x), int(y), 1, 1);
    }
  }
  return written;
}

struct Size {
  int width, height;
};

class EffectTest : public EngineTest, public testing::WithParamInterface<int> {};

// Every step of every effect against the reference, at sizes whose halves
// and fiftieths do not come out even, so that truncation and clipping show.
TEST_P(EffectTest, EveryStepDrawsWhatTheTableSays)
{
  const int slot = GetParam();
  for (const Size size : {Size{203, 157}, Size{101, 77}, Size{64, 48}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    FakeView& view = MakeView(size.width, size.height);
    QImage reference = OldPicture(size.width, size.height);
    StartWithoutTimer(slot, size.width, size.height);
    for (int n = 1; Engine().TransitionRunning(); ++n) {
      ASSERT_LE(n, 1000) << "the effect does not end";
      SCOPED_TRACE("step " + std::to_string(n));
      const Step step = ReferenceStep(slot, n, size.width, size.height);
      QRect written;
      for (const Copy& c : step.copies)
        written |= ApplyNaively(reference, view.TransitionSource(), c);

      ASSERT_EQ(Engine().StepNumber(), n);
      view.lastChange = QRect();
      Tick();
      ASSERT_TRUE(SameImage(view.TransitionDestination(), reference));
      EXPECT_EQ(view.lastChange, written);
      EXPECT_EQ(Engine().TransitionRunning(), !step.stops);
      EXPECT_EQ(Engine().StepNumber(), n + 1);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view.resumes, 1);
    EXPECT_FALSE(view.resumedOffUiThread);
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, EffectTest, testing::Range(0, 16), [](const testing::TestParamInfo<int>& info) {
  return TransitionEngine::TransitionEffectNames[info.param];
});

// How many ticks each effect takes, and what it leaves of the old picture,
// at the two sizes of screen the slide show mostly meets.
struct EffectEnd {
  int ticks1024x768;
  int ticks800x600;
  enum Leftover { None, FirstColumn, FirstRow } leftover = None;
};

const EffectEnd EffectEnds[16] = {
  {256, 200},  // SlideFromLeft
  {256, 200},  // SlideFromRight
  {256, 200},  // SlideFromTop
  {256, 200},  // SlideFromBottom
  {256, 200},  // OpenFromVerticalCentre
  {256, 200},  // CloseToVerticalCentre
  {192, 150},  // OpenFromHorizontalCentre
  {193, 151},  // CloseToHorizontalCentre
  {256, 200},  // WipeFromRight
  {257, 201},  // WipeFromLeft
  {193, 151},  // WipeFromTop
  {192, 150},  // WipeFromBottom
  // The blinds start each slat one line in, at 50i + 1, and end at 50i + 50:
  // nothing ever draws the picture's first column (or row).
  {200, 200, EffectEnd::FirstColumn},  // VerticalBlinds
  {200, 200, EffectEnd::FirstRow},     // HorizontalBlinds
  {256, 200},                          // BoxOut
  {256, 200},                          // BoxIn
};

TEST_F(EngineTest, EachEffectEndsOnItsTickAndCoversThePicture)
{
  for (const Size size : {Size{1024, 768}, Size{800, 600}}) {
    for (int slot = 0; slot < 16; ++slot) {
      SCOPED_TRACE(std::string(TransitionEngine::TransitionEffectNames[slot]) + " at " + std::to_string(size.width) +
                   " x " + std::to_string(size.height));
      const EffectEnd& end = EffectEnds[slot];
      FakeView& view = MakeView(size.width, size.height);
      StartWithoutTimer(slot, size.width, size.height);

      const int ticks = RunToEnd();
      EXPECT_EQ(ticks, size.width == 1024 ? end.ticks1024x768 : end.ticks800x600);
      EXPECT_EQ(Engine().StepNumber(), ticks + 1);
      EXPECT_EQ(mmtimer::BegunPeriods(), 0);
      EXPECT_EQ(view.resumes, 0) << "a stop made by a tick posts";
      QCoreApplication::processEvents();
      EXPECT_EQ(view.resumes, 1);

      QImage expected = view.TransitionSource().copy();
      if (end.leftover == EffectEnd::FirstColumn)
        for (int y = 0; y < size.height; ++y)
          reinterpret_cast<QRgb*>(expected.scanLine(y))[0] = OldPixel;
      if (end.leftover == EffectEnd::FirstRow)
        std::fill_n(reinterpret_cast<QRgb*>(expected.scanLine(0)), size.width, OldPixel);
      EXPECT_TRUE(SameImage(view.TransitionDestination(), expected));
    }
  }
}

// First steps at 800 x 600 worked out by hand: a few pixels on either side
// of each edge the step draws, and how many pixels have changed in all.
struct Probe {
  int x, y;
  std::optional<std::array<int, 2>> from;  // the source pixel expected; none: the old picture
};
struct FirstSteps {
  int slot;
  int steps;
  int changedPixels;
  std::vector<Probe> probes;
};

std::array<int, 2> From(int x, int y)
{
  return {x, y};
}

TEST_F(EngineTest, FirstStepsAt800x600MatchTheirWorkedValues)
{
  const std::optional<std::array<int, 2>> old;
  const FirstSteps cases[] = {
    {0, 1, 4 * 600, {{0, 0, From(796, 0)}, {3, 599, From(799, 599)}, {4, 0, old}}},
    {0, 2, 8 * 600, {{0, 0, From(792, 0)}, {7, 5, From(799, 5)}, {8, 0, old}}},
    {1, 1, 4 * 600, {{796, 0, From(0, 0)}, {799, 599, From(3, 599)}, {795, 0, old}}},
    {2, 1, 800 * 3, {{0, 0, From(0, 597)}, {5, 2, From(5, 599)}, {0, 3, old}}},
    {3, 1, 800 * 3, {{0, 597, From(0, 0)}, {799, 599, From(799, 2)}, {0, 596, old}}},
    {4, 1, 4 * 600, {{397, 0, old}, {398, 0, From(398, 0)}, {401, 599, From(401, 599)}, {402, 0, old}}},
    {4, 2, 8 * 600, {{395, 0, old}, {396, 0, From(396, 0)}, {403, 0, From(403, 0)}, {404, 0, old}}},
    {5, 1, 4 * 600, {{1, 0, From(1, 0)}, {2, 0, old}, {797, 0, old}, {798, 9, From(798, 9)}}},
    {6, 1, 4 * 800, {{0, 297, old}, {0, 298, From(0, 298)}, {799, 301, From(799, 301)}, {0, 302, old}}},
    {7, 1, 4 * 800, {{0, 1, From(0, 1)}, {0, 2, old}, {0, 597, old}, {0, 598, From(0, 598)}}},
    {8, 1, 4 * 600, {{795, 0, old}, {796, 0, From(796, 0)}}},
    {9, 1, 4 * 600, {{3, 0, From(3, 0)}, {4, 0, old}}},
    {9, 2, 8 * 600, {{4, 0, From(4, 0)}, {7, 0, From(7, 0)}, {8, 0, old}}},
    {10, 1, 800 * 4, {{0, 3, From(0, 3)}, {0, 4, old}}},
    {11, 1, 800 * 4, {{0, 595, old}, {0, 596, From(0, 596)}}},
    // Nothing until the fourth step, then one column in each slat of 50.
    {12, 3, 0, {{1, 0, old}}},
    {12, 4, 16 * 600, {{0, 0, old}, {1, 0, From(1, 0)}, {2, 0, old}, {51, 9, From(51, 9)}, {751, 0, From(751, 0)}}},
    {12, 8, 32 * 600, {{2, 0, From(2, 0)}, {752, 0, From(752, 0)}, {3, 0, old}}},
    {13, 4, 12 * 800, {{0, 0, old}, {0, 1, From(0, 1)}, {0, 551, From(0, 551)}, {0, 2, old}}},
    // 800 / 2 - 2 = 398, 600 / 2 - 6 / 4 = 299, a 4 x 3 box.
    {14,
     1,
     12,
     {{397, 299, old}, {398, 299, From(398, 299)}, {401, 301, From(401, 301)}, {402, 301, old}, {398, 302, old}}},
    // Columns 0, 1, 798, 799 and rows 0, 1, 599 (its second row falls off).
    {15,
     1,
     4 * 600 + 3 * 800 - 12,
     {{400, 1, From(400, 1)}, {400, 2, old}, {400, 598, old}, {400, 599, From(400, 599)}}},
  };
  for (const FirstSteps& c : cases) {
    SCOPED_TRACE(std::string(TransitionEngine::TransitionEffectNames[c.slot]) + " after " + std::to_string(c.steps) +
                 " steps");
    FakeView& view = MakeView(800, 600);
    StartWithoutTimer(c.slot, 800, 600);
    for (int n = 0; n < c.steps; ++n)
      Tick();
    const QImage& surface = view.TransitionDestination();
    for (const Probe& probe : c.probes) {
      const QRgb want = probe.from ? NewPixel((*probe.from)[0], (*probe.from)[1]) : OldPixel;
      EXPECT_EQ(Describe(PixelAt(surface, probe.x, probe.y)), Describe(want))
        << "at (" << probe.x << ", " << probe.y << ")";
    }
    int changed = 0;
    for (int y = 0; y < surface.height(); ++y)
      for (int x = 0; x < surface.width(); ++x)
        changed += PixelAt(surface, x, y) != OldPixel;
    EXPECT_EQ(changed, c.changedPixels);
    Engine().StopTransition();
  }
}

// The blinds stop the engine first and still draw their last lines in the
// same tick, which is then counted like any other.
TEST_F(EngineTest, BlindsStopAndThenDrawTheirLastLines)
{
  FakeView& view = MakeView(800, 600);
  StartWithoutTimer(12, 800, 600);
  for (int n = 1; n < 200; ++n)
    Tick();
  ASSERT_TRUE(Engine().TransitionRunning());
  EXPECT_EQ(PixelAt(view.TransitionDestination(), 50, 0), OldPixel);
  view.lastChange = QRect();

  Tick();
  EXPECT_FALSE(Engine().TransitionRunning());
  EXPECT_EQ(Engine().StepNumber(), 201);
  for (int x = 50; x < 800; x += 50)
    EXPECT_EQ(Describe(PixelAt(view.TransitionDestination(), x, 599)), Describe(NewPixel(x, 599))) << "column " << x;
  EXPECT_EQ(view.lastChange, QRect(50, 0, 751 - 50, 600));
}

// ------------------------------------------------ starts, stops, threads

TEST_F(EngineTest, StopWhileNothingRunsNotifiesNobody)
{
  FakeView& view = MakeView(64, 48);
  Engine().StopTransition();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, 0);

  // Nor does a second stop after a transition has ended.
  StartWithoutTimer(0, 64, 48);
  RunToEnd();
  Engine().StopTransition();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, 1);
}

TEST_F(EngineTest, StopFromTheUiThreadNotifiesAtOnceAndEndsTheTicks)
{
  FakeView& view = MakeView(64, 48);
  StartWithoutTimer(0, 64, 48);
  Tick();
  Tick();
  const QImage surface = view.TransitionDestination().copy();

  Engine().StopTransition();
  EXPECT_FALSE(Engine().TransitionRunning());
  EXPECT_EQ(view.resumes, 1) << "called directly, not posted";
  EXPECT_EQ(mmtimer::BegunPeriods(), 0);
  // A tick the timer had already begun draws nothing.
  Tick();
  EXPECT_EQ(Engine().StepNumber(), 3);
  EXPECT_TRUE(SameImage(view.TransitionDestination(), surface));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, 1);
}

TEST_F(EngineTest, TimerCapsFailureIsReturnedAndNothingStarts)
{
  for (const mmtimer::MMRESULT error : {mmtimer::TIMERR_NOCANDO, mmtimer::MMSYSERR_INVALPARAM}) {
    SCOPED_TRACE(error);
    FakeView& view = MakeView(64, 48);
    mmtimer::Faults().devCapsError = error;
    EXPECT_EQ(Engine().StartTransition(64, 48), int32_t(error));
    EXPECT_FALSE(Engine().TransitionRunning());
    EXPECT_EQ(mmtimer::BegunPeriods(), 0);
    EXPECT_EQ(mmtimer::EventCount(), 0u);
    Engine().StopTransition();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.resumes, 0);
  }
}

TEST_F(EngineTest, TimerThatCannotBeSetLeavesARunningTransitionWithoutSteps)
{
  FakeView& view = MakeView(64, 48);
  mmtimer::Faults().setEventFails = true;
  EXPECT_EQ(Engine().StartTransition(64, 48), 0);
  EXPECT_TRUE(Engine().TransitionRunning());
  EXPECT_EQ(Engine().TimerId(), 0u);
  EXPECT_EQ(Engine().TimerPeriod(), 1u);
  EXPECT_EQ(mmtimer::BegunPeriods(), 1);
  EXPECT_EQ(mmtimer::EventCount(), 0u);
  QCoreApplication::processEvents();
  EXPECT_EQ(Engine().StepNumber(), 1);
  EXPECT_EQ(view.changes, 0);
  EXPECT_TRUE(SameImage(view.TransitionDestination(), OldPicture(64, 48)));

  Engine().StopTransition();
  EXPECT_FALSE(Engine().TransitionRunning());
  EXPECT_EQ(mmtimer::BegunPeriods(), 0);
  EXPECT_EQ(view.resumes, 1);
}

TEST_F(EngineTest, StartSetsTheStepsUpAndPicksTheEffectByRand)
{
  FakeView& view = MakeView(64, 48);
  for (int slot = 0; slot < 16; ++slot) {
    SCOPED_TRACE(TransitionEngine::TransitionEffectNames[slot]);
    std::srand(SeedFor(slot));
    mmtimer::Faults().setEventFails = true;
    EXPECT_EQ(Engine().StartTransition(640 + slot, 480 - slot), 0);
    EXPECT_EQ(Engine().CurrentEffect(), TransitionEngine::TransitionEffects[size_t(slot)]);
    EXPECT_EQ(Engine().EffectWidth(), 640 + slot);
    EXPECT_EQ(Engine().EffectHeight(), 480 - slot);
    EXPECT_EQ(Engine().StepNumber(), 1);
    EXPECT_EQ(Engine().TimerPeriod(), 1u);
    Engine().StopTransition();
  }
  EXPECT_EQ(view.resumes, 16);
}

TEST_F(EngineTest, EffectEndingOnTheTimerThreadResumesOnTheUiThread)
{
  FakeView& view = MakeView(40, 30);
  std::atomic<bool> changedOffUiThread{false};
  const std::thread::id uiThread = std::this_thread::get_id();
  view.onChanged = [&] { changedOffUiThread = std::this_thread::get_id() != uiThread; };
  StartOnTimer(0, 40, 30);

  ASSERT_TRUE(WaitUntil([&] { return view.resumes > 0; }));
  EXPECT_FALSE(view.resumedOffUiThread);
  EXPECT_TRUE(changedOffUiThread);
  EXPECT_FALSE(Engine().TransitionRunning());
  {
    std::lock_guard lock(view.SurfaceLock());
    EXPECT_EQ(Engine().StepNumber(), 11);
    EXPECT_TRUE(SameImage(view.TransitionDestination(), view.TransitionSource()));
  }
  EXPECT_EQ(mmtimer::BegunPeriods(), 0);
  ASSERT_TRUE(WaitUntil([] { return mmtimer::EventCount() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, 1);
}

// A tick that lingers inside its SurfaceChanged until the test has begun to
// stop the engine, and a while after, so that the stop surely meets a tick
// in flight.
struct LingeringTick {
  std::atomic<bool> reached{false};
  std::atomic<bool> done{false};

  void Linger(const std::function<bool()>& stopBegun)
  {
    reached = true;
    while (!stopBegun())
      std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    done = true;
  }
};

// The UI thread wins: its stop kills the timer, which waits for the tick.
TEST_F(EngineTest, StopFromTheUiThreadReturnsOnlyAfterTheTickInFlight)
{
  FakeView& view = MakeView(800, 60);
  LingeringTick tick;
  view.onChanged = [&] {
    if (view.changes == 3)
      tick.Linger([&] { return !Engine().TransitionRunning(); });
  };
  StartOnTimer(0, 800, 60);
  ASSERT_TRUE(WaitUntil([&] { return tick.reached.load(); }));
  Engine().StopTransition();

  EXPECT_TRUE(tick.done);
  EXPECT_EQ(view.resumes, 1);
  EXPECT_EQ(mmtimer::EventCount(), 0u);
  // Read without the lock: no tick can be running now (ThreadSanitizer
  // would see one), and none comes later.
  EXPECT_EQ(Engine().StepNumber(), 4);
  EXPECT_EQ(view.changes, 3);
}

// The finishing effect wins: the UI thread's stop comes second, does no
// second kill or notice, and still returns only after that last tick.
TEST_F(EngineTest, StopThatLosesToTheEffectStillWaitsForItsTick)
{
  FakeView& view = MakeView(40, 30);
  LingeringTick tick;
  std::atomic<bool> stopping{false};
  view.onChanged = [&] {
    if (!Engine().TransitionRunning())
      tick.Linger([&] { return stopping.load(); });
  };
  StartOnTimer(0, 40, 30);
  ASSERT_TRUE(WaitUntil([&] { return tick.reached.load(); }));
  stopping = true;
  Engine().StopTransition();

  EXPECT_TRUE(tick.done);
  EXPECT_EQ(Engine().StepNumber(), 11);
  EXPECT_TRUE(SameImage(view.TransitionDestination(), view.TransitionSource()));
  EXPECT_EQ(mmtimer::BegunPeriods(), 0);
  ASSERT_TRUE(WaitUntil([&] { return view.resumes > 0; }));
  EXPECT_FALSE(view.resumedOffUiThread);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, 1);
}

// Many transitions on the real timer, each stopped by the UI thread after a
// few ticks or near its end, so that some stops race the effect's own.
TEST_F(EngineTest, StartAndStopManyTimesOnTheRealTimer)
{
  constexpr int Cycles = 60;
  FakeView& view = MakeView(64, 48);
  for (int cycle = 0; cycle < Cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_FALSE(Engine().TransitionRunning());
    const int changesBefore = view.changes;
    ASSERT_NE(Engine().StartTransition(64, 48), 0);
    const int wanted = cycle % 2 ? 15 : cycle % 5;
    ASSERT_TRUE(WaitUntil([&] { return !Engine().TransitionRunning() || view.changes - changesBefore >= wanted; }));
    Engine().StopTransition();

    EXPECT_FALSE(Engine().TransitionRunning());
    EXPECT_EQ(mmtimer::BegunPeriods(), 0);
    // No tick runs: read the state without the lock.
    const int steps = Engine().StepNumber();
    const int changes = view.changes;
    EXPECT_GE(steps, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.changes, changes);
  }
  ASSERT_TRUE(WaitUntil([] { return mmtimer::EventCount() == 0; }));
  ASSERT_TRUE(WaitUntil([&] { return view.resumes >= Cycles; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, Cycles);
  EXPECT_FALSE(view.resumedOffUiThread);
}

// A notice queued by the last tick is dropped with an engine that has gone.
TEST_F(EngineTest, NoticeToAnEngineThatHasGoneIsDropped)
{
  FakeView& view = MakeView(40, 30);
  StartWithoutTimer(0, 40, 30);
  EXPECT_EQ(RunToEnd(), 10);
  EXPECT_EQ(view.resumes, 0) << "queued, not yet delivered";
  m_Engine.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.resumes, 0);
}

// However the viewer goes, its engine stops with it: the timer is killed,
// its period given back, no tick draws afterwards and nobody is told.
TEST_F(EngineTest, EngineDestroyedWhileRunningStopsItsTimer)
{
  FakeView& view = MakeView(800, 60);
  StartOnTimer(0, 800, 60);
  ASSERT_TRUE(WaitUntil([&] { return view.changes >= 2; }));
  m_Engine.reset();

  EXPECT_EQ(mmtimer::BegunPeriods(), 0);
  const int changes = view.changes;
  ASSERT_TRUE(WaitUntil([] { return mmtimer::EventCount() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.changes, changes);
  EXPECT_LT(changes, 200) << "stopped before the effect's end";
  EXPECT_EQ(view.resumes, 0);
}

// Two viewers, two engines: each counts its own steps on its own view.
TEST_F(EngineTest, EnginesKeepTheirStateApart)
{
  FakeView& first = MakeView(64, 48);
  StartWithoutTimer(0, 64, 48);
  FakeView second(40, 30);
  TransitionEngine other(second);
  second.Listen(other);
  std::srand(SeedFor(9));
  mmtimer::Faults().setEventFails = true;
  ASSERT_EQ(other.StartTransition(40, 30), 0);

  for (int n = 0; n < 3; ++n)
    Tick();
  other.TransitionTick();
  EXPECT_EQ(Engine().StepNumber(), 4);
  EXPECT_EQ(Engine().EffectWidth(), 64);
  EXPECT_EQ(Engine().CurrentEffect(), TransitionEngine::TransitionEffects[0]);
  EXPECT_EQ(other.StepNumber(), 2);
  EXPECT_EQ(other.EffectWidth(), 40);
  EXPECT_EQ(other.CurrentEffect(), TransitionEngine::TransitionEffects[9]);
  EXPECT_EQ(first.changes, 3);
  EXPECT_EQ(second.changes, 1);
  EXPECT_EQ(second.lastChange, QRect(0, 0, 4, 30)) << "WipeFromLeft's first step on its own view";

  other.StopTransition();
  EXPECT_TRUE(Engine().TransitionRunning());
  EXPECT_EQ(second.resumes, 1);
  EXPECT_EQ(first.resumes, 0);
}

}  // namespace

}  // namespace Switchpic_test
