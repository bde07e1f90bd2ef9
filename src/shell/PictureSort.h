// Sorting an album: the key of each picture read from its file (the date it
// was taken, its file's time) on a worker, never on the UI thread, since a
// folder may sit on a slow or stalled mount; the names compared as people
// read them (IMG_2 before IMG_10, Chinese names by their pinyin).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class PictureSortKey {
  DateTaken,  // EXIF DateTimeOriginal; the file's time when it has none
  FileName,   // the name after the last '/', in natural order
  FileDate,   // the file's modification time
};

// The paths in the key's order, ascending or descending; pictures of equal
// keys keep their order, and a file that cannot be read sorts as the
// earliest time. Reads the files for the two dates: call it on a worker.
std::vector<std::string> SortedPictures(std::vector<std::string> paths, PictureSortKey key, bool descending);

// Runs SortedPictures on workers of their own, one per sort, and tells of
// each result through Sorted, on the sorter's thread. A sorter that goes
// first lets its workers finish unheard; nobody waits for them.
class TPictureSorter : public QObject {
  Q_OBJECT
public:
  explicit TPictureSorter(QObject* parent = nullptr);
  ~TPictureSorter() override;

  // Throws, with a ready message, when no worker can be started.
  void Start(std::vector<std::string> paths, PictureSortKey key, bool descending);
  // Sorts started and not yet told of.
  int Running() const { return m_Running; }

signals:
  // Sent by a worker, under the shared lock, when an order is sorted:
  // connected to Deliver on the sorter's thread, so that only Qt's own
  // queued call crosses threads, never an object the worker made.
  void SortedWaiting();
  void Sorted(const std::vector<std::string>& sorted);

private:
  struct Shared;
  // Tells of the orders the workers have sorted so far.
  void Deliver();

  std::shared_ptr<Shared> m_Shared;
  int m_Running = 0;
};
