// The one background decode: who is told and on which thread, what travels
// with the picture (its error, its file's stamp, the head stage's findings),
// and the waits that must end.
#include "display/DecodeJob.h"
#include "display/plexcept.h"
#include "platform/Threads.h"

#include "common/stalled_open.h"
#include "common/wait_until.h"
#include "jpeg_fixture.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace DecodeJob_test {

using namespace std::chrono_literals;

namespace {

class DecodeJobTest : public testing::Test {
protected:
  // A flat JPEG whose red channel is shade: the shade tells files apart.
  std::string Jpeg(const std::string& name, uint8_t shade, int width = 320, int height = 240)
  {
    return Write(name, EncodeJpeg(width, height, {}, [shade](int, int, uint8_t* rgb) {
                   rgb[0] = shade;
                   rgb[1] = 40;
                   rgb[2] = 90;
                 }));
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    const std::string path = m_Folder.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // Counts the notices, and checks that each comes on the context's thread.
  std::function<void()> Counter()
  {
    return [this] {
      EXPECT_EQ(QThread::currentThread(), m_Context.thread());
      ++m_Told;
    };
  }

  // Delivers whatever notices are posted by now.
  static void DeliverPosted() { QCoreApplication::sendPostedEvents(); }

  static std::string MessageOf(const std::exception_ptr& error)
  {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  QTemporaryDir m_Folder;
  QObject m_Context;
  int m_Told = 0;
};

}  // namespace

TEST_F(DecodeJobTest, TellsItsContextAndHandsThePictureAndItsStampOverOnce)
{
  const std::string file = Jpeg("a.jpg", 200, 1600, 1200);
  const DecodeRequest request{file, PLReduceWish{{100, 100}, 2}};
  DecodeJob job(&m_Context, Counter());
  job.Request(request);
  ASSERT_TRUE(WaitUntil([&] { return m_Told == 1; }));
  EXPECT_TRUE(job.Done(request));
  EXPECT_FALSE(job.TakeIfDone(DecodeRequest{file, PLReduceWish{{100, 100}, 3}})) << "another size";
  std::optional<DecodedPicture> result = job.TakeIfDone(request);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->error);
  ASSERT_TRUE(result->bitmap);
  EXPECT_EQ(result->full, (PLSize{1600, 1200}));
  EXPECT_EQ(result->bitmap->GetSize(), (PLSize{200, 150}));
  EXPECT_GT(result->bitmap->GetPixel(5, 5).r, 190);
  EXPECT_EQ(result->facts.stamp, files::Stamp::Of(file));
  EXPECT_FALSE(job.TakeIfDone(request)) << "handed over once";
  EXPECT_FALSE(job.Wants(request));
}

TEST_F(DecodeJobTest, TheDecodesErrorTravelsToWhoeverTakesIt)
{
  const std::vector<uint8_t> whole =
    EncodeJpeg(64, 64, {}, [](int, int, uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = 9; });
  struct Case {
    const char* what;
    std::string path;
    bool stamped;
  };
  const Case cases[] = {
    {"cut short", Write("cut.jpg", {whole.begin(), whole.begin() + 40}), true},
    {"not a picture", Write("notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'}), true},
    {"missing", m_Folder.filePath(QStringLiteral("gone.jpg")).toStdString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string own;
    try {
      PLBmp bitmap;
      PLAnyPicDecoder::DecodeFile(c.path, bitmap);
    } catch (const PLTextException& error) {
      own = error.what();
    }
    ASSERT_FALSE(own.empty());

    DecodeJob job;
    job.Request(DecodeRequest{c.path, std::nullopt});
    const std::optional<DecodedPicture> result = job.WaitFor(DecodeRequest{c.path, std::nullopt}, 30s);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(MessageOf(result->error), own);
    EXPECT_FALSE(result->bitmap);
    EXPECT_EQ(result->facts.stamp.has_value(), c.stamped);
  }
}

// A wait for a read that hangs ends at its deadline and leaves the request
// standing; once the read returns, the picture comes.
TEST_F(DecodeJobTest, AWaitEndsAtItsDeadline)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const std::string file = Jpeg("stalled.jpg", 120);
  const DecodeRequest request{file, std::nullopt};
  StalledOpen stall(file);
  DecodeJob job;
  job.Request(request);
  ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; }));
  EXPECT_FALSE(job.WaitFor(DecodeRequest{Jpeg("other.jpg", 30), std::nullopt}, 60s)) << "not asked for";
  EXPECT_FALSE(job.WaitFor(request, 20ms));
  EXPECT_TRUE(job.Wants(request));
  EXPECT_FALSE(job.Done(request));
  stall.Lift();
  const std::optional<DecodedPicture> result = job.WaitFor(request, 60s);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->bitmap);
  EXPECT_GT(result->bitmap->GetPixel(5, 5).r, 110);
  EXPECT_FALSE(stall.LiftedByDeadline());
}

// Only the wanted decode tells: not one superseded while its read hung,
// nor one whose job is gone.
TEST_F(DecodeJobTest, NobodyIsToldOfADecodeNoLongerWanted)
{
  ASSERT_TRUE(threads::WaitUntilNoneRunning(30s));
  const std::string stalled = Jpeg("stalled.jpg", 60);
  const std::string next = Jpeg("next.jpg", 230);
  {
    StalledOpen stall(stalled);
    DecodeJob job(&m_Context, Counter());
    job.Request(DecodeRequest{stalled, std::nullopt});
    ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; }));
    job.Request(DecodeRequest{next, std::nullopt});
    EXPECT_FALSE(job.Wants(DecodeRequest{stalled, std::nullopt}));
    stall.Lift();
    ASSERT_TRUE(WaitUntil([&] { return job.Done(DecodeRequest{next, std::nullopt}); }));
    DeliverPosted();
    EXPECT_EQ(m_Told, 1) << "told of the superseded decode";
    const std::optional<DecodedPicture> result = job.TakeIfDone(DecodeRequest{next, std::nullopt});
    ASSERT_TRUE(result && result->bitmap);
    EXPECT_GT(result->bitmap->GetPixel(5, 5).r, 220) << "the newest request's picture";
  }
  m_Told = 0;
  {
    StalledOpen stall(stalled);
    auto job = std::make_unique<DecodeJob>(&m_Context, Counter());
    job->Request(DecodeRequest{stalled, std::nullopt});
    ASSERT_TRUE(WaitUntil([] { return files::OpensStalled() == 1; }));
    job.reset();
    stall.Lift();
    ASSERT_TRUE(threads::WaitUntilNoneRunning(60s));
    DeliverPosted();
    EXPECT_EQ(m_Told, 0) << "told after the job was gone";
  }
}

// The head stage runs on the worker first: what it finds is a stand-in,
// told before the picture, or the picture itself; its facts travel on.
TEST_F(DecodeJobTest, TheHeadStageGivesAStandInOrThePicture)
{
  const std::string file = Jpeg("a.jpg", 180, 640, 480);
  for (const bool makesPicture : {false, true}) {
    SCOPED_TRACE(makesPicture ? "the head makes the picture" : "the head gives a stand-in");
    m_Told = 0;
    QThread* stageThread = nullptr;
    DecodeJob job(&m_Context, Counter(),
                  [&](const DecodeRequest& request, DecodedPicture& result, DecodeStandIn& standIn) {
                    stageThread = QThread::currentThread();
                    result.facts.make = "Cam";
                    if (makesPicture) {
                      result.bitmap->Create(4, 3, 32);
                      result.full = PLSize{8, 6};
                      return true;
                    }
                    standIn.full = PLSize{7, 5};
                    EXPECT_EQ(request.path, file);
                    return false;
                  });
    const DecodeRequest request{file, std::nullopt};
    job.Request(request);
    ASSERT_TRUE(WaitUntil([&] { return job.Done(request) && m_Told == (makesPicture ? 1 : 2); }));
    EXPECT_NE(stageThread, QThread::currentThread());
    const std::optional<DecodeStandIn> standIn = job.TakeStandIn(request);
    EXPECT_EQ(standIn.has_value(), !makesPicture);
    if (standIn) {
      EXPECT_EQ(standIn->full, (PLSize{7, 5}));
      EXPECT_FALSE(standIn->preview);
      EXPECT_EQ(standIn->facts.stamp, files::Stamp::Of(file));
      EXPECT_FALSE(job.TakeStandIn(request)) << "taken once";
    }
    const std::optional<DecodedPicture> result = job.TakeIfDone(request);
    ASSERT_TRUE(result && result->bitmap);
    EXPECT_EQ(result->facts.make, "Cam");
    EXPECT_EQ(result->full, makesPicture ? PLSize(8, 6) : PLSize(640, 480));
    EXPECT_EQ(result->bitmap->GetSize(), makesPicture ? PLSize(4, 3) : PLSize(640, 480));
  }
}

// No thread for the worker: the request is forgotten and the caller decodes.
TEST_F(DecodeJobTest, WithoutAWorkerTheRequestIsForgotten)
{
  const std::string file = Jpeg("a.jpg", 90);
  const DecodeRequest request{file, std::nullopt};
  DecodeJob job;
  threads::Faults().refusedStarts = 1;
  job.Request(request);
  threads::Faults() = {};
  EXPECT_FALSE(job.Wants(request));
  EXPECT_FALSE(job.WaitFor(request, 60s));
  job.Request(request);
  EXPECT_TRUE(job.WaitFor(request, 60s));
}

}  // namespace DecodeJob_test
