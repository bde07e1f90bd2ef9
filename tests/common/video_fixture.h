// Videos for the tests, made by Debian's ffmpeg (tools/deps.sh installs it)
// from its own test sources: a few frames of a few hundred pixels, made
// once per test program and shared by its tests.
#pragma once

#include "common/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace video_fixture {

namespace fs = std::filesystem;

// Runs ffmpeg quietly with these arguments and the output file last; true
// when it made the file.
inline bool MakeVideo(const fs::path& output, const std::string& arguments)
{
  const std::string command =
    "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + output.string() + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0 && fs::exists(output);
}

// A solid colour for so many seconds, at 5 frames a second.
inline std::string Colour(const std::string& colour, double seconds, const std::string& size = "64x48")
{
  return "color=c=" + colour + ":s=" + size + ":r=5:d=" + std::to_string(seconds);
}

// The colours one after the other as one H.264 video, keyframes every
// keyint frames.
inline bool MakeColourRun(const fs::path& output, const std::vector<std::string>& parts, int keyint)
{
  std::string inputs, labels;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    inputs += " -f lavfi -i " + parts[i];
    labels += "[" + std::to_string(i) + ":v]";
  }
  return MakeVideo(output, inputs + " -filter_complex '" + labels + "concat=n=" + std::to_string(parts.size()) +
                             ":v=1:a=0' -c:v libx264 -pix_fmt yuv420p -g " + std::to_string(keyint) + " -keyint_min " +
                             std::to_string(keyint) + " -sc_threshold 0");
}

inline std::vector<std::uint8_t> ReadAll(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
  std::ofstream(file, std::ios::binary)
    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Sets the first track's matrix of an MP4 or QuickTime file to a quarter
// turn clockwise, as a phone held upright records; false when the file has
// no track header.
inline bool TurnQuarterClockwise(const fs::path& file)
{
  std::vector<std::uint8_t> bytes = ReadAll(file);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t type = text.find("tkhd");
  if (type == std::string::npos || type < 4 || type + 100 > bytes.size())
    return false;
  const std::size_t start = type - 4;
  const std::size_t matrix = start + (bytes[type + 4] == 0 ? 48 : 60);
  const std::uint32_t values[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[matrix + std::size_t(i) * 4 + std::size_t(b)] = std::uint8_t(values[i] >> (24 - 8 * b));
  WriteAll(file, bytes);
  return true;
}

// The tests' videos by name, each made the first time it is asked for and
// kept, in a folder of their own, to the end of the test program.
class Videos {
public:
  static Videos& Get()
  {
    static Videos videos;
    return videos;
  }

  // The video's path, once made; empty when ffmpeg could not make it.
  fs::path operator[](const std::string& name)
  {
    const std::lock_guard lock(m_Lock);
    auto made = m_Made.find(name);
    if (made == m_Made.end()) {
      const auto recipe = m_Recipes.find(name);
      const fs::path path = m_Folder.Path() / name;
      made = m_Made.emplace(name, recipe != m_Recipes.end() && recipe->second(path) ? path : fs::path()).first;
    }
    return made->second;
  }

private:
  Videos() : m_Folder("fotavo-videos")
  {
    const std::string source = "-f lavfi -i testsrc2=s=64x48:r=10:d=2";
    const std::string sound = " -f lavfi -i sine=f=440:d=2 -shortest";
    const auto ffmpeg = [this](const std::string& name, const std::string& arguments) {
      m_Recipes[name] = [arguments](const fs::path& path) { return MakeVideo(path, arguments); };
    };
    ffmpeg("h264.mp4",
           source + sound + " -c:v libx264 -pix_fmt yuv420p -c:a aac -metadata creation_time=2024-05-01T10:20:30Z");
    ffmpeg("hevc.mov", source + " -c:v libx265 -x265-params log-level=none -pix_fmt yuv420p -tag:v hvc1");
    ffmpeg("vp9.webm", source + sound + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus");
    ffmpeg("vp8.mkv", source + " -c:v libvpx -deadline realtime -cpu-used 8");
    ffmpeg("av1.mkv", source + " -c:v libaom-av1 -cpu-used 8 -usage realtime -b:v 50k");
    ffmpeg("mpeg4.avi", source + sound + " -c:v mpeg4 -c:a mp3");
    ffmpeg("h264.3gp", "-f lavfi -i testsrc2=s=176x144:r=10:d=2 -c:v libx264 -pix_fmt yuv420p");
    ffmpeg("h264.m4v", source + " -c:v libx264 -pix_fmt yuv420p -f ipod");
    // Shown twice as wide as stored.
    ffmpeg("wide.mp4", source + " -vf setsar=2 -c:v libx264 -pix_fmt yuv420p");
    // Red on the left, blue on the right, turned a quarter as a phone held
    // upright records.
    m_Recipes["turned.mov"] = [](const fs::path& path) {
      return MakeVideo(path, "-f lavfi -i color=c=red:s=32x48:r=5:d=1 -f lavfi -i color=c=blue:s=32x48:r=5:d=1 "
                             "-filter_complex '[0:v][1:v]hstack' -c:v libx264 -pix_fmt yuv444p") &&
             TurnQuarterClockwise(path);
    };
    // A phone's local time beside the UTC time.
    ffmpeg("apple-date.mov", source + " -c:v libx264 -pix_fmt yuv420p -movflags use_metadata_tags "
                                      "-metadata com.apple.quicktime.creationdate=2023-07-14T21:05:09+0200 "
                                      "-metadata creation_time=2023-07-14T19:05:09Z");
    const auto run = [this](const std::string& name, std::vector<std::string> parts, int keyint) {
      m_Recipes[name] = [parts, keyint](const fs::path& path) { return MakeColourRun(path, parts, keyint); };
    };
    // Ten seconds: a tenth of the way in is the second second.
    run("tenth.mp4", {Colour("red", 1), Colour("lime", 1), Colour("blue", 8)}, 5);
    // Black for the first seconds; keyframes every second, or only the first.
    run("fade.mp4", {Colour("black", 3), Colour("red", 7)}, 5);
    run("fade-one-key.mp4", {Colour("black", 2), Colour("red", 8)}, 1000);
    run("all-black.mp4", {Colour("black", 3)}, 5);
    // The index before the data, as phones write it.
    ffmpeg("faststart.mp4", source + " -c:v libx264 -pix_fmt yuv420p -movflags +faststart");
  }

  std::mutex m_Lock;
  ScratchFolder m_Folder;
  std::map<std::string, std::function<bool(const fs::path&)>> m_Recipes;
  std::map<std::string, fs::path> m_Made;
};

}  // namespace video_fixture

// Fails the test when ffmpeg could not make the video.
#define REQUIRE_VIDEO(name) ASSERT_FALSE(::video_fixture::Videos::Get()[name].empty()) << "ffmpeg cannot make " << name
