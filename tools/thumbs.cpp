// thumbs [--threads N] [--out DIR] [--cache] FILE...
// Makes the picture list's thumbnail of every file, as the album's loaders
// do, on N worker threads, and reports how fast and in how much memory: the
// headless measure of the thumbnail path. Prints one line per file, in the
// order given, then a summary. Exit status: 0 when every file made a
// thumbnail, 1 when one did not, 2 for a wrong command line. With --cache
// it goes through the desktop's shared thumbnail cache, as the list does.
#include "display/Thumbnail.h"
#include "display/plexcept.h"
#include "platform/DataFolder.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

// Typical button colours of a light desktop theme; a headless tool has no
// style to ask.
constexpr ThumbnailColours Colours{0xfff0f0f0, 0xffffffff, 0xff696969, 0xffa0a0a0};

void PrintUsage(std::FILE* to)
{
  std::fprintf(to, "usage: thumbs [--threads N] [--out DIR] [--cache] FILE...\n"
                   "Makes the 92 x 92 thumbnail cell of every FILE on N threads (default: one per core)\n"
                   "and prints 'FILE: INFO' or 'FILE: error: MESSAGE' per file, in the order given, then\n"
                   "the count, the time, pictures per second and the peak resident memory.\n"
                   "  --out DIR    also write each cell as DIR/<file name>.png\n"
                   "  --cache      use and fill the shared thumbnail cache ($XDG_CACHE_HOME/thumbnails,\n"
                   "               by default ~/.cache/thumbnails)\n"
                   "The cells are drawn in fixed button colours: face #f0f0f0, highlight #ffffff,\n"
                   "dark shadow #696969, shadow #a0a0a0.\n");
}

int Usage()
{
  PrintUsage(stderr);
  return 2;
}

struct Outcome {
  bool made = false;
  std::string text;  // the info text or the error message
};

Outcome MakeOne(const std::filesystem::path& file, const std::filesystem::path& outDir, const ThumbnailCache* cache)
{
  Outcome outcome;
  try {
    const Thumbnail thumbnail = cache ? MakeThumbnail(file.string(), Colours, *cache, ThumbnailFlavour::Normal, true)
                                      : MakeThumbnail(file, Colours);
    outcome.text = thumbnail.info;
    if (!outDir.empty()) {
      const std::filesystem::path png = outDir / (file.filename().string() + ".png");
      if (!thumbnail.cell.save(QString::fromStdString(png.string()), "PNG")) {
        outcome.text = "cannot write " + png.string();
        return outcome;
      }
    }
    outcome.made = true;
  } catch (const PLTextException& e) {
    outcome.text = e.what();
  } catch (const std::exception& e) {
    outcome.text = e.what();  // a folder or a name the file system refuses
  }
  return outcome;
}

double PeakRssMiB()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kibibytes on Linux
}

}  // namespace

int main(int argc, char** argv)
{
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::filesystem::path outDir;
  bool useCache = false;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--threads") == 0) {
      char* end = nullptr;
      const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      if (end == nullptr || *end != '\0' || n < 1 || n > 1024)
        return Usage();
      threads = unsigned(n);
      ++i;
    } else if (std::strcmp(argv[i], "--cache") == 0) {
      useCache = true;
    } else if (std::strcmp(argv[i], "--out") == 0) {
      if (i + 1 >= argc)
        return Usage();
      outDir = argv[++i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      files.insert(files.end(), argv + i + 1, argv + argc);
      break;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty())
    return Usage();
  if (!outDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) {
      std::fprintf(stderr, "thumbs: cannot make %s: %s\n", outDir.c_str(), error.message().c_str());
      return 2;
    }
  }

  const ThumbnailCache cache(ThumbnailCacheFolder());
  const ThumbnailCache* cacheUsed = useCache ? &cache : nullptr;
  std::vector<Outcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    const auto count = std::min<std::size_t>(threads, files.size());
    for (std::size_t w = 0; w < count; ++w)
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < files.size(); i = next++)
          outcomes[i] = MakeOne(files[i], outDir, cacheUsed);
      });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  bool allMade = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Outcome& o = outcomes[i];
    std::printf("%s: %s%s\n", files[i].c_str(), o.made ? "" : "error: ", o.text.c_str());
    allMade &= o.made;
  }
  std::printf("%zu pictures in %.2f s, %.1f pictures/s, peak RSS %.0f MiB\n", files.size(), seconds,
              seconds > 0 ? double(files.size()) / seconds : 0.0, PeakRssMiB());
  return allMade ? 0 : 1;
}
