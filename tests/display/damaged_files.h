// The one check every decoder test makes of damaged and cut files: the
// decoder refuses each with PLTextException of the one code that names what
// is wrong, and a message that starts with the format's name. A file that
// decodes, or fails with another code or another exception, fails the test.
#pragma once

#include "display/decoders/Decoders.h"
#include "display/planydec.h"
#include "display/plbmp.h"
#include "display/plexcept.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct DamagedFile {
  std::string name;
  std::vector<uint8_t> bytes;
  int code;
};

// Runs a decoder for the whole picture: a decoder of the common signature
// (through a pointer it has no default for the wish) or any callable that
// takes the bytes and the bitmap.
template <typename Decode>
void DecodeWhole(Decode&& decode, const std::vector<uint8_t>& bytes, PLBmp& bmp)
{
  if constexpr (std::is_invocable_v<Decode&, const uint8_t*, std::size_t, PLBmp&>)
    decode(bytes.data(), bytes.size(), bmp);
  else
    decode(bytes.data(), bytes.size(), bmp, std::optional<PLReduceWish>());
}

// The message of a bitmap too large to be had is the bitmap's own, the same
// for every format.
inline constexpr const char* BitmapOutOfMemory = "Out of memory creating bitmap.";

// format: the name the messages start with ("BMP" makes "BMP: ..."); empty
// to check only that there is a message.
template <typename Decode>
::testing::AssertionResult FailsWithCode(Decode&& decode, const std::vector<uint8_t>& bytes, int code,
                                         const std::string& format = {})
{
  PLBmp bmp;
  try {
    DecodeWhole(decode, bytes, bmp);
  } catch (const PLTextException& e) {
    const std::string message = e.what();
    if (e.GetCode() != code)
      return ::testing::AssertionFailure() << "code " << e.GetCode() << " (" << message << "), expected " << code;
    if (message.empty())
      return ::testing::AssertionFailure() << "exception without a message";
    const bool named = format.empty() || message.rfind(format + ": ", 0) == 0 ||
                       (code == PL_ERRNO_MEMORY && message == BitmapOutOfMemory);
    if (!named)
      return ::testing::AssertionFailure()
             << "message \"" << message << "\" does not start with \"" << format << ": \"";
    return ::testing::AssertionSuccess() << message;
  }
  return ::testing::AssertionFailure() << "decoded a " << bmp.GetWidth() << " x " << bmp.GetHeight() << " x "
                                       << bmp.GetBitsPerPixel() << " bitmap instead of failing with code " << code;
}

// Every file in turn, each named in the failure it causes.
template <typename Decode>
void ExpectEachRefused(Decode&& decode, const std::vector<DamagedFile>& files, const std::string& format = {})
{
  ASSERT_FALSE(files.empty());
  for (const DamagedFile& file : files) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(FailsWithCode(decode, file.bytes, file.code, format));
  }
}

// The decoder as the thumbnails call it, for the damage its reduced decode
// must refuse as the whole one does.
inline auto ReducedForThumbnail(PLDecodeFunction* decode)
{
  return [decode](const uint8_t* data, std::size_t size, PLBmp& bmp) {
    decode(data, size, bmp, PLReduceWish{{80, 80}, 2});
  };
}
