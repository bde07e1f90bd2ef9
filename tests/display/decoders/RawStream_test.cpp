// LibRaw's parsers read through RawStream as they would through LibRaw's
// own memory stream: the same script of seeks, reads and scans gives the
// same answers, positions and bytes from LibRaw_buffer_datastream, from
// RawStream over the bytes in memory, and from RawStream over a file, whose
// blocks the script reads across, into and past.
#include "common/scratch_folder.h"
#include "display/ByteSource.h"
#include "display/decoders/RawStream.h"
#include "display/plexcept.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <libraw/libraw.h>

namespace RawStream_test {

namespace {

constexpr std::size_t Block = RawStream::BlockSize;

// Bytes of every value, with two numbers as text where the script scans.
std::vector<uint8_t> Content()
{
  std::vector<uint8_t> bytes(3 * Block + 1000);
  uint32_t state = 7;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 24);
  }
  const char numbers[] = "12345 -6.5x";
  std::memcpy(&bytes[Block - 3], numbers, sizeof numbers);  // across the first block's end
  const char line[] = "a line\nnext";
  std::memcpy(&bytes[100], line, sizeof line - 1);
  return bytes;
}

struct Step {
  const char* name;
  enum { Seek, Read, GetChar, ScanInt, ScanFloat, GetLine } what;
  int64_t offset = 0;  // Seek: the offset; Read: the item size; GetLine: the room
  int whence = SEEK_SET;
  std::size_t count = 0;  // Read: the items
};

const int64_t Size = int64_t(3 * Block + 1000);
const Step Script[] = {
  {"read the header", Step::Read, 1, 0, 8},
  {"read shorts", Step::Read, 2, 0, 3},
  {"get a char", Step::GetChar},
  {"seek into the second block", Step::Seek, int64_t(Block) + 10},
  {"read across into the third", Step::Read, 4, 0, Block / 4},
  {"seek back a little", Step::Seek, -20, SEEK_CUR},
  {"get a char after it", Step::GetChar},
  {"seek to the numbers", Step::Seek, int64_t(Block) - 3},
  {"scan the integer", Step::ScanInt},
  {"scan the float after a space", Step::Seek, 1, SEEK_CUR},
  {"scan it", Step::ScanFloat},
  {"scan no number", Step::ScanInt},
  {"seek before the start", Step::Seek, -5},
  {"read a block and more at once", Step::Read, 1, 0, Block + 7},
  {"seek back before the start", Step::Seek, -int64_t(3 * Block), SEEK_CUR},
  {"seek past the end", Step::Seek, Size + 100},
  {"read at the end", Step::Read, 1, 0, 4},
  {"get a char at the end", Step::GetChar},
  {"seek from the end", Step::Seek, -10, SEEK_END},
  {"read items past the end", Step::Read, 4, 0, 8},
  {"seek far from the end", Step::Seek, -Size - 10, SEEK_END},
  {"seek ahead past the end", Step::Seek, Size * 2, SEEK_CUR},
  {"seek to the line", Step::Seek, 100},
  {"get the line", Step::GetLine, 32},
  {"get the next", Step::GetChar},
  {"read nothing", Step::Read, 0, 0, 5},
};

// What one step gave: its result and the bytes it read, then the position.
std::string Take(LibRaw_abstract_datastream& s, const Step& step)
{
  std::string out;
  switch (step.what) {
  case Step::Seek:
    out = std::to_string(s.seek(step.offset, step.whence));
    break;
  case Step::Read: {
    std::vector<char> buffer(std::size_t(step.offset) * step.count + 1, '?');
    const int items = s.read(buffer.data(), std::size_t(step.offset), step.count);
    out =
      std::to_string(items) + " " + std::to_string(std::hash<std::string>()(std::string(buffer.data(), buffer.size())));
    break;
  }
  case Step::GetChar:
    out = std::to_string(s.get_char());
    break;
  case Step::ScanInt: {
    int value = 0;
    const int result = s.scanf_one("%d", &value);
    out = std::to_string(result) + " " + std::to_string(value);
    break;
  }
  case Step::ScanFloat: {
    float value = 0;
    const int result = s.scanf_one("%f", &value);
    out = std::to_string(result) + " " + std::to_string(value);
    break;
  }
  case Step::GetLine: {
    std::vector<char> line(std::size_t(step.offset), 0);
    out = s.gets(line.data(), int(line.size())) ? std::string(line.data()) : "(none)";
    break;
  }
  }
  return out + " at " + std::to_string(s.tell()) + (s.eof() ? " eof" : "");
}

}  // namespace

TEST(RawStream, ReadsAsLibRawsOwnMemoryStream)
{
  std::vector<uint8_t> bytes = Content();
  // LibRaw's stream scans past the buffer it is given: a 0 stops it.
  bytes.push_back(0);
  const std::size_t size = bytes.size() - 1;
  ScratchFolder folder;
  const std::filesystem::path path = folder.Write("raw.bin", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
  const files::Handle file = files::OpenForReading(path.string());
  ASSERT_TRUE(file.IsOpen());

  LibRaw_buffer_datastream reference(bytes.data(), size);
  MemoryBytes memory(bytes.data(), size);
  RawStream fromMemory(memory);
  FileBytes onDisk(file, size, path);
  RawStream fromFile(onDisk);
  EXPECT_EQ(fromMemory.size(), reference.size());
  EXPECT_EQ(fromFile.size(), reference.size());
  for (const Step& step : Script) {
    SCOPED_TRACE(step.name);
    const std::string want = Take(reference, step);
    EXPECT_EQ(Take(fromMemory, step), want);
    EXPECT_EQ(Take(fromFile, step), want);
  }
  EXPECT_FALSE(onDisk.Failed());
}

// A read of the file that fails reads as the end of the data, and the
// source keeps the failure for the decoder to report.
TEST(RawStream, AFailedReadEndsTheDataAndStays)
{
  const std::vector<uint8_t> bytes = Content();
  ScratchFolder folder;
  const std::filesystem::path path = folder.Write("raw.bin", bytes);
  const files::Handle file = files::OpenForReading(path.string());
  ASSERT_TRUE(file.IsOpen());
  FileBytes onDisk(file, bytes.size(), path);
  RawStream stream(onDisk);
  std::vector<uint8_t> buffer(2 * Block);
  EXPECT_EQ(stream.read(buffer.data(), 1, 10), 10);
  EXPECT_FALSE(onDisk.Failed());
  // Away from the block at hand: a small read, which reads a block, and a
  // large one, made straight into the buffer.
  struct Case {
    std::size_t at, n;
  };
  for (const Case c : {Case{Block + 100, 10}, Case{50, 2 * Block}}) {
    SCOPED_TRACE(c.n);
    stream.seek(int64_t(c.at), SEEK_SET);
    files::Faults().readsBeforeFailure = 0;
    EXPECT_EQ(stream.read(buffer.data(), 1, c.n), 0);
    files::Faults() = {};
    EXPECT_TRUE(onDisk.Failed());
    EXPECT_EQ(stream.tell(), int64_t(c.at));
    EXPECT_EQ(stream.get_char(), bytes[c.at]) << "the next read goes on";
  }
  const int error = [&] {
    try {
      onDisk.ThrowIfFailed();
    } catch (const PLTextException& e) {
      return e.GetCode();
    }
    return 0;
  }();
  EXPECT_EQ(error, PL_ERRINTERNAL);
  EXPECT_TRUE(onDisk.Failed()) << "the failure stays";
}

}  // namespace RawStream_test
