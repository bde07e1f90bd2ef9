// The thumbnail loaders of the main window's list: one TLoadImageThread per
// listed picture, run by a bounded set of worker threads (one per core),
// the items in view first.
//
// A loader's life, and what happens when its item goes:
// - queued: made on the UI thread (LoadingCount goes up) and waiting for a
//   worker. Its item gone (refill, picture or album deleted), it is taken off
//   the queue at once on the UI thread: no decoding, and its share of
//   LoadingCount ends right there.
// - running: a worker decodes, shrinks and draws the cell. Nothing it does
//   touches the item or its ListItemData; it works on its own copy of the
//   path. Its item gone meanwhile, it finishes and its result is dropped.
// - delivered: on the UI thread, LoadingCount goes down (a failure counts as
//   finished too) and, when the item still stands, Delivered reports the cell
//   and the info text, or Broken why the picture cannot be shown. A result is matched to its item by key, never by row,
//   so a thumbnail cannot land at another item.
// Loaders go through the desktop's shared thumbnail cache: a picture whose
// thumbnail is there is not decoded. One whose thumbnail is not, and whose
// file carries a camera's EXIF preview, first delivers a cell drawn from the
// preview (an info text that is empty: the picture is not decoded yet), and
// is decoded after the other items near the view have had theirs; its
// decode then delivers the sharp cell, which alone goes to the cache. Only the items near the view keep a
// cell, so a loader makes one only when its item is near the view as the
// worker takes it up (or before the view is first known); the others give
// the info text alone, and Delivered carries a null cell.
// A loader also reads the picture's metadata (metadata/PhotoMetadata), on its
// worker at its first step, when it was started to; what was read is told
// once, by MetadataRead, right before the loader's first delivery (the
// preview's cell or its own). A picture whose metadata cannot be read gets
// an empty PhotoMetadata: it was read, and says nothing.
// A loader that cannot run (no worker thread, no memory) fails at once: its
// item keeps the placeholder and LoadingCount is as if it had finished.
// Destroying TThumbnailLoaders waits for nothing: queued loaders are dropped,
// running ones finish on their workers, which own the queue they share and
// throw the results away, and every loader's share of LoadingCount ends
// there. Nothing reaches the destroyed object afterwards. LoadingCount is
// each TThumbnailLoaders' own: the list that owns them shows its hourglass
// by it.
#pragma once

#include "display/Thumbnail.h"
#include "shell/SharedMetadata.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// One picture's loader.
class TLoadImageThread {
public:
  TLoadImageThread(std::uint64_t key, DecodeRequest request, bool readMetadata)
    : Key(key), Request(std::move(request)), ReadsMetadata(readMetadata)
  {
  }

  // Decodes (or reads from the cache) and renders on a worker thread. What
  // it throws is kept in Error, for the item to say why it shows no picture.
  void Execute(const ThumbnailColours& colours, const ThumbnailCache& cache, ThumbnailFlavour flavour, bool wantCell);
  // Reads the picture's metadata into Metadata, on the worker, the first
  // time it is called for a loader that reads it; never throws.
  void ReadMetadataOnce();

  const std::uint64_t Key;
  const DecodeRequest Request;
  const bool ReadsMetadata;
  // Set by the worker's first step, before the loader's first result is
  // handed over; null when not read.
  metadata::SharedMetadata Metadata;
  // UI thread only: MetadataRead has told it.
  bool MetadataTold = false;
  // Set by Execute, read on the UI thread after the delivery is posted.
  QImage Cell;
  std::string Info;
  std::exception_ptr Error;
  // Workers only, under the queue's lock: its preview has been looked for,
  // and where in the finished list its cell went.
  bool PreviewTried = false;
  // Workers only: ReadMetadataOnce has run.
  bool MetadataTried = false;
  std::size_t PreviewAt = SIZE_MAX;
};

class TThumbnailLoaders : public QObject {
  Q_OBJECT
public:
  explicit TThumbnailLoaders(QObject* parent = nullptr);
  ~TThumbnailLoaders() override;

  // The colours of the cells made from now on.
  void SetColours(const ThumbnailColours& colours);
  // The cache the loaders started from now on use (its folder read by the
  // caller, on the UI thread) and the size of thumbnail they take from it.
  void SetCache(std::string folder, ThumbnailFlavour flavour);
  // The items whose cells are kept: loaders make cells for these only.
  void SetWindow(std::unordered_set<std::uint64_t> keys);
  // Queues a loader for the item known by key, behind those already waiting;
  // it reads the picture's metadata too when readMetadata is set.
  void Start(std::uint64_t key, std::string path, bool readMetadata = true);
  // The same for many items at once, in this order: one hand-over to the
  // workers and one change of LoadingCount for the lot, as a large album
  // needs.
  struct Job {
    std::uint64_t key;
    std::string path;
    bool readMetadata = true;
  };
  void Start(std::vector<Job> jobs);
  // Loaders made and not yet finished; UI thread only.
  int LoadingCount() const { return m_Outstanding; }
  // True while the item's loader is waiting or running.
  bool Pending(std::uint64_t key) const { return m_Wanted.count(key) > 0; }
  // Moves the waiting loaders of these items, in this order, ahead of all
  // others: the items in view are loaded first.
  void MoveAhead(const std::vector<std::uint64_t>& keys);
  // The item is gone: a waiting loader is dropped, a running one's result
  // will be.
  void Forget(std::uint64_t key);
  // Every item is gone (a refill): the same for all of them at once.
  void ForgetAll();

signals:
  // The picture's metadata, read by the item's loader, for an item that
  // still stands; comes before the loader's first Delivered or Broken.
  void MetadataRead(std::uint64_t key, const metadata::SharedMetadata& data);
  // A thumbnail for an item that still stands; the cell is null when its
  // item was away from the view as it was made. A cell from the file's
  // preview comes with an empty info text, and its loader is still pending.
  void Delivered(std::uint64_t key, const QImage& cell, const QString& info);
  // The item's picture cannot be shown, for this reason (its loader's
  // exception); its loader has finished.
  void Broken(std::uint64_t key, std::exception_ptr reason);
  // LoadingCount has changed; the list's cursor follows it.
  void LoadingCountChanged(int count);
  // Sent by a worker, under the queue's lock, when results wait: connected
  // to DeliverFinished on the owner's thread, so that only Qt's own queued
  // call crosses threads, never an object a worker made.
  void ResultsWaiting();

private slots:
  // Runs on the UI thread whenever a worker has finished loaders.
  void DeliverFinished();

private:
  struct Queue;
  static void WorkerLoop(Queue& queue);
  bool StartWorkers();
  // Adds loaders to LoadingCount.
  void Count(int loaders);
  // Room in the finished list for every loader counted: a worker handing
  // one over never allocates. False when there is no memory for it.
  bool ReserveDone();
  // Queues the loader; false when there is no memory for it.
  bool Enqueue(std::uint64_t key, std::string path, bool readMetadata);
  // Wakes the workers, starting them first if need be; false when none runs.
  bool Launch();
  void Finished(int loaders);
  std::shared_ptr<TLoadImageThread> TakeWaiting(std::uint64_t key);

  // Shared with the workers, who keep it after this object is gone.
  std::shared_ptr<Queue> m_Queue;
  int m_Workers = 0;
  const int m_Cores;
  // UI thread only: the items whose loaders are running or waiting.
  std::unordered_set<std::uint64_t> m_Wanted;
  // Loaders started and not yet finished.
  int m_Outstanding = 0;
  // The flavour of the cache the loaders take their thumbnails from.
  ThumbnailFlavour m_Flavour = ThumbnailFlavour::Normal;
  // Results left over by a delivery's turn: delivered on the next.
  QTimer m_MoreResults;
};
