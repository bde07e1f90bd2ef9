// Sorting an album's pictures: names as people read them, the date a photo
// was taken (its file's time when it has none) and the file's time, each
// both ways, with ties kept in album order; the keys read on a worker.
#include "shell/PictureSort.h"

#include "common/scratch_folder.h"
#include "common/wait_until.h"
#include "platform/Threads.h"

#include <QByteArray>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>

namespace PictureSort_test {

namespace {

// A JPEG's first segments: SOI and an EXIF APP1 whose EXIF IFD holds
// DateTimeOriginal. The decoders never see it; the sort reads the head only.
QByteArray JpegTakenAt(const char* taken)
{
  QByteArray tiff("II", 2);
  const auto u16 = [&](unsigned v) { tiff.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
  const auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(42);
  u32(8);
  // IFD0: the link to the EXIF IFD, which follows it.
  const unsigned exifIfd = 8 + 2 + 12 + 4;
  u16(1);
  u16(0x8769);
  u16(4);
  u32(1);
  u32(exifIfd);
  u32(0);
  // The EXIF IFD: DateTimeOriginal, its 20 bytes after the IFD.
  const unsigned text = exifIfd + 2 + 12 + 4;
  u16(1);
  u16(0x9003);
  u16(2);
  u32(20);
  u32(text);
  u32(0);
  tiff.append(taken, 19).append('\0');
  const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
  const int length = int(app1.size()) + 2;
  return QByteArray("\xFF\xD8\xFF\xE1", 4).append(char(length >> 8)).append(char(length & 0xFF)) + app1 +
         QByteArray("\xFF\xD9", 2);
}

class PictureSortTest : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const QByteArray& bytes, std::time_t modified)
  {
    const std::string path = (m_Folder.Path() / name).string();
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const struct timeval times[2] = {{modified, 0}, {modified, 0}};
    EXPECT_EQ(::utimes(path.c_str(), times), 0);
    return path;
  }
  static std::time_t Local(int year, int month, int day, int hour)
  {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  }

  ScratchFolder m_Folder;
};

std::vector<std::string> Names(const std::vector<std::string>& paths)
{
  std::vector<std::string> names;
  for (const std::string& path : paths)
    names.push_back(path.substr(path.find_last_of('/') + 1));
  return names;
}

TEST_F(PictureSortTest, NamesSortAsPeopleReadThemBothWays)
{
  // No file is read for names: these need not exist.
  const std::vector<std::string> paths = {"/p/IMG_10.jpg", "/q/img_2.jpg", "/p/IMG_1.jpg", "/p/广州.jpg",
                                          "/p/北京.jpg",   "/p/上海.jpg",  "/p/a.jpg"};
  // The Chinese locale's rule puts Han names before Latin ones.
  const std::vector<std::string> ascending = {"北京.jpg",  "广州.jpg",  "上海.jpg",  "a.jpg",
                                              "IMG_1.jpg", "img_2.jpg", "IMG_10.jpg"};
  EXPECT_EQ(Names(SortedPictures(paths, PictureSortKey::FileName, false)), ascending);
  std::vector<std::string> descending = ascending;
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(Names(SortedPictures(paths, PictureSortKey::FileName, true)), descending);
}

TEST_F(PictureSortTest, DatesTakenComeFromExifAndElseFromTheFilesTime)
{
  const std::time_t early = Local(2019, 5, 1, 12);
  const std::time_t late = Local(2023, 8, 9, 12);
  const std::vector<std::string> paths = {
    Write("b.jpg", JpegTakenAt("2021:03:04 10:00:00"), late),  // taken between, written late
    Write("a.png", QByteArray("not a photo"), Local(2020, 1, 1, 12)),
    Write("c.jpg", JpegTakenAt("2018:12:31 23:59:59"), late),
    Write("d.jpg", JpegTakenAt("2021:03:04 10:00:00"), early),                  // ties with b.jpg
    Write("e.jpg", JpegTakenAt("0000:00:00 00:00:00"), Local(2022, 6, 1, 12)),  // a camera without a clock
    (m_Folder.Path() / "gone.jpg").string(),
  };
  EXPECT_EQ(Names(SortedPictures(paths, PictureSortKey::DateTaken, false)),
            (std::vector<std::string>{"gone.jpg", "c.jpg", "a.png", "b.jpg", "d.jpg", "e.jpg"}));
  EXPECT_EQ(Names(SortedPictures(paths, PictureSortKey::DateTaken, true)),
            (std::vector<std::string>{"e.jpg", "b.jpg", "d.jpg", "a.png", "c.jpg", "gone.jpg"}));
  EXPECT_EQ(Names(SortedPictures(paths, PictureSortKey::FileDate, false)),
            (std::vector<std::string>{"gone.jpg", "d.jpg", "a.png", "e.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(PictureSortTest, TheSorterTellsOnItsOwnThreadAndNotAfterItHasGone)
{
  const std::vector<std::string> paths = {"/p/IMG_10.jpg", "/p/IMG_9.jpg"};
  {
    TPictureSorter sorter;
    std::vector<std::vector<std::string>> told;
    QObject::connect(&sorter, &TPictureSorter::Sorted, [&](const std::vector<std::string>& sorted) {
      EXPECT_EQ(QThread::currentThread(), sorter.thread());
      told.push_back(sorted);
    });
    sorter.Start(paths, PictureSortKey::FileName, false);
    EXPECT_EQ(sorter.Running(), 1);
    ASSERT_TRUE(WaitUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0], (std::vector<std::string>{"/p/IMG_9.jpg", "/p/IMG_10.jpg"}));
    EXPECT_EQ(sorter.Running(), 0);
    // A sorter that goes while its worker reads hears nothing afterwards.
    sorter.Start(paths, PictureSortKey::FileName, true);
  }
  EXPECT_TRUE(threads::WaitUntilNoneRunning(std::chrono::seconds(30)));
  QCoreApplication::processEvents();
}

TEST_F(PictureSortTest, NoWorkerMeansNoSortAndAReadyMessage)
{
  TPictureSorter sorter;
  threads::Faults().refusedStarts = 1;
  EXPECT_THROW(sorter.Start({"/p/a.jpg"}, PictureSortKey::FileName, false), std::exception);
  threads::Faults() = {};
  EXPECT_EQ(sorter.Running(), 0);
}

}  // namespace

}  // namespace PictureSort_test
