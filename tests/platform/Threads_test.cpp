// Workers nobody joins: they run, they are counted while they run, the
// system's refusal reaches the caller, and the program's end does not wait
// for one that is stuck.
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace Threads_test {

using namespace std::chrono_literals;

namespace {

TEST(StartDetached, RunsTheBodyAndCountsItUntilItEnds)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    threads::StartDetached([&] {
      while (!release)
        std::this_thread::yield();
      ++ran;
    });
  EXPECT_EQ(threads::Running(), 3);
  EXPECT_FALSE(threads::WaitUntilNoneRunning(10ms));
  release = true;
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  EXPECT_EQ(ran, 3);
}

TEST(StartDetached, AnExceptionEndsOnlyItsThread)
{
  // Shared, so that a worker outliving a failed wait still has its flags.
  auto reached = std::make_shared<std::atomic<bool>>(false);
  threads::StartDetached([reached] {
    *reached = true;
    throw std::runtime_error("a worker's own failure");
  });
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  EXPECT_TRUE(*reached) << "the body ran up to its throw";
  EXPECT_EQ(threads::Running(), 0);

  // The process and the workers' book-keeping go on: the next worker runs.
  auto next = std::make_shared<std::atomic<bool>>(false);
  threads::StartDetached([next] { *next = true; });
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  EXPECT_TRUE(*next);
}

TEST(StartDetached, ARefusedThreadThrowsAndDropsTheBodyUnrun)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  threads::Faults().refusedStarts = 2;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    try {
      threads::StartDetached([held = std::move(held)] { ++*held; });
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EAGAIN);
    }
    EXPECT_TRUE(watch.expired()) << "the body is destroyed";
    EXPECT_EQ(threads::Running(), 0);
  }
  EXPECT_EQ(threads::Faults().refusedStarts, 0);
  std::atomic<bool> ran{false};
  threads::StartDetached([&] { ran = true; });
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  EXPECT_TRUE(ran);
}

// The program's end, in a child process: with a worker stuck for good it
// leaves at once with the code and its output flushed; with none it returns.
TEST(LeaveIfWorkersRemainDeathTest, LeavesAtOnceOnlyWhenAWorkerIsStuck)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto end = [](bool stuck) {
    // Should the end wait for the worker, this ends the child instead.
    ::alarm(30);
    if (stuck)
      threads::StartDetached([] {
        for (;;)
          ::pause();
      });
    // Buffered, so that only a flush brings it out.
    static char buffer[256];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::fprintf(stderr, "flushed before leaving");
    threads::LeaveIfWorkersRemain(3, 100ms);
    std::fflush(stderr);
    ::_exit(4);
  };
  EXPECT_EXIT(end(true), testing::ExitedWithCode(3), "flushed before leaving");
  EXPECT_EXIT(end(false), testing::ExitedWithCode(4), "flushed before leaving");
}

}  // namespace

}  // namespace Threads_test
