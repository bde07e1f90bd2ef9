// The fuzz targets' main where libFuzzer is not linked: runs the target once
// over each file given, and over every file in each folder given (sorted,
// so that runs are alike), so that any compiler reproduces a finding and
// ctest replays the saved ones. A crash, a sanitizer's report or an escaping
// exception ends the run; a file that cannot be read fails it.
//   <target> FILE-OR-FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

bool Replay(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::printf("%s\n", file.c_str());
  std::fflush(stdout);
  // A copy of exactly the file's size, so that a read one byte past the
  // end reaches AddressSanitizer's red zone as it would under libFuzzer.
  // An empty input still comes at a valid address, as libFuzzer gives it.
  static const uint8_t nothing = 0;
  const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(exact.empty() ? &nothing : exact.data(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  int replayed = 0;
  bool failed = false;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code error;
    if (fs::is_directory(arg, error)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file())
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        failed |= !Replay(file);
        ++replayed;
      }
    } else {
      failed |= !Replay(arg);
      ++replayed;
    }
  }
  std::printf("%d inputs replayed\n", replayed);
  if (replayed == 0)
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
  return replayed > 0 && !failed ? 0 : 1;
}
