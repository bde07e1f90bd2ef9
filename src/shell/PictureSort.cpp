/*
 * Orders picture paths by date taken, file date or name, and runs such sorts on detached workers.
 * SortedPictures reads one key per path first and then sorts indexes by those keys, so comparisons
 * touch no file. A worker leaves its result in the Shared block under its lock and emits
 * SortedWaiting; the queued Deliver then takes the results on the sorter's thread and emits Sorted
 * for each. The workers hold Shared jointly with the sorter, which clears owner when it is
 * destroyed.
 */
#include "shell/PictureSort.h"

#include "display/ThumbnailCache.h"
#include "display/decoders/Exif.h"
#include "platform/Texts.h"
#include "platform/Threads.h"

#include <QCollator>
#include <QLocale>
#include <QMetaObject>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <numeric>

namespace {

std::string FileNameOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A time in EXIF's own form, "YYYY:MM:DD HH:MM:SS" in local time, so that
// a file's time compares with a camera's date as text.
std::string ExifFormOf(std::int64_t seconds)
{
  const std::time_t time = std::time_t(seconds);
  std::tm local{};
  // localtime_r fills our own tm, where localtime would share one buffer between sorts running at
  // once.
  if (!localtime_r(&time, &local))
    return {};
  char text[32];
  return std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

std::string DateTakenOf(const std::string& path)
{
  const std::vector<uint8_t> exif = JpegExifSegment(path);
  if (!exif.empty()) {
    std::string taken = ExifDetails(exif.data(), exif.size()).dateTimeOriginal;
    // Cameras without a clock write blanks or zeros; those say nothing.
    if (taken.size() >= 19 && taken.compare(0, 4, "0000") != 0 && taken[0] != ' ')
      return taken.substr(0, 19);
  }
  const std::optional<files::Stamp> stamp = files::Stamp::Of(path);
  // Without a stamp the key is empty, which sorts before any date as text.
  return stamp ? ExifFormOf(ThumbnailMTime(*stamp)) : std::string();
}

}  // namespace

std::vector<std::string> SortedPictures(std::vector<std::string> paths, PictureSortKey key, bool descending)
{
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  // Descending swaps the arguments instead of reversing the result, so that pictures of equal keys
  // keep their given order both ways.
  const auto sortBy = [&](const auto& keys, const auto& less) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return descending ? less(keys[b], keys[a]) : less(keys[a], keys[b]);
    });
  };
  switch (key) {
  case PictureSortKey::DateTaken: {
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths)
      keys.push_back(DateTakenOf(path));
    sortBy(keys, std::less<>());
    break;
  }
  case PictureSortKey::FileDate: {
    std::vector<std::int64_t> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths) {
      const std::optional<files::Stamp> stamp = files::Stamp::Of(path);
      keys.push_back(stamp ? stamp->modifiedNs : INT64_MIN);
    }
    sortBy(keys, std::less<>());
    break;
  }
  case PictureSortKey::FileName: {
    // Pinyin order for Chinese names, digits by their value; the sort keys
    // are made once per name rather than at every comparison.
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths)
      keys.push_back(collator.sortKey(FromCatalogue(FileNameOf(path))));
    sortBy(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    break;
  }
  }
  std::vector<std::string> sorted;
  sorted.reserve(paths.size());
  // Each index stands in order once, so each path is moved from once.
  for (const std::size_t k : order)
    sorted.push_back(std::move(paths[k]));
  return sorted;
}

// The hand-over between the workers and the sorter goes through lock: the
// orders sorted wait in sorted until the sorter takes them.
struct TPictureSorter::Shared {
  std::mutex lock;
  // Null once the sorter is gone; read and written under lock.
  TPictureSorter* owner = nullptr;
  std::vector<std::vector<std::string>> sorted;
};

TPictureSorter::TPictureSorter(QObject* parent) : QObject(parent), m_Shared(std::make_shared<Shared>())
{
  // Queued, since the worker emits while it holds the lock that Deliver takes: Deliver runs later,
  // from the event loop.
  connect(this, &TPictureSorter::SortedWaiting, this, &TPictureSorter::Deliver, Qt::QueuedConnection);
  m_Shared->owner = this;
}

TPictureSorter::~TPictureSorter()
{
  // Waits for a worker that is just handing over, so the owner cannot go in the middle of its
  // emit; later workers find null and drop their result.
  std::lock_guard lock(m_Shared->lock);
  m_Shared->owner = nullptr;
}

void TPictureSorter::Start(std::vector<std::string> paths, PictureSortKey key, bool descending)
{
  auto given = std::make_shared<std::vector<std::string>>(std::move(paths));
  // Captures the shared block and not this, as the worker may outlive the sorter.
  threads::StartDetached([shared = m_Shared, given, key, descending] {
    std::vector<std::string> sorted = SortedPictures(std::move(*given), key, descending);
    std::lock_guard lock(shared->lock);
    if (!shared->owner)
      return;
    shared->sorted.push_back(std::move(sorted));
    emit shared->owner->SortedWaiting();
  });
  // Counted after the start, so that a start that throws leaves the count as it was.
  ++m_Running;
}

void TPictureSorter::Deliver()
{
  std::vector<std::vector<std::string>> sorted;
  {
    std::lock_guard lock(m_Shared->lock);
    // Taken out under the lock, told after it, so that slots do not hold up the workers. When two
    // sorts finish before the first Deliver, that one tells of both and the second finds nothing.
    sorted.swap(m_Shared->sorted);
  }
  for (const std::vector<std::string>& order : sorted) {
    // Lowered before the signal, so that a slot asking Running() no longer counts this sort.
    --m_Running;
    emit Sorted(order);
  }
}
