#include "adding/AddPictures.h"

#include "adding/PictureCopy.h"
#include "catalogue/Albumdb.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <exception>
#include <set>
#include <utility>

namespace {

AdditionOutcome RecordInPlace(AlbumDB& catalogue, const PictureAddition& addition)
{
  AdditionOutcome outcome;
  const std::vector<std::string> held = catalogue.Pictures(addition.album.c_str());
  std::set<std::string> taken(held.begin(), held.end());
  std::vector<std::string> paths;
  for (const std::string& source : addition.sources) {
    if (!taken.insert(source).second)
      ++outcome.alreadyInAlbum;
    else if (source.size() > AlbumPathMaxBytes)
      outcome.tooLong.push_back(source);
    else
      paths.push_back(source);
  }
  if (!paths.empty())
    catalogue.AppendPictures(addition.album.c_str(), paths);
  return outcome;
}

AdditionOutcome CopyAndRecord(AlbumDB& catalogue, const PictureAddition& addition, const CopyView& view)
{
  AdditionOutcome outcome;
  QEventLoop loop;
  const auto advance = [&](int done) {
    if (view.advance)
      view.advance(done);
  };
  // Ends the wait, once; nothing is waiting any more after it.
  bool waiting = false;
  const auto finish = [&] {
    if (!std::exchange(waiting, false))
      return;
    if (view.finish)
      view.finish();
    else
      loop.quit();
  };
  advance(0);
  PictureCopier copier(addition.sources, addition.copyFolder, AlbumPathMaxBytes);

  std::vector<std::string> made;
  std::exception_ptr catalogueError;
  QTimer recordSoon;
  recordSoon.setSingleShot(true);
  recordSoon.setInterval(RecordCopiesWithinMs);
  const auto record = [&] {
    recordSoon.stop();
    if (made.empty() || catalogueError)
      return;
    try {
      catalogue.AppendPictures(addition.album.c_str(), made);
      made.clear();
    } catch (...) {
      // Thrown once the copy has stopped; nothing more is recorded.
      catalogueError = std::current_exception();
      copier.Cancel();
      finish();
    }
  };
  QObject::connect(&recordSoon, &QTimer::timeout, &copier, record);

  QObject::connect(&copier, &PictureCopier::Copied, &copier, [&](int index, const PictureCopy& copy) {
    switch (copy.outcome) {
    case CopyOutcome::Copied:
    case CopyOutcome::AlreadyThere:
      made.push_back(copy.destination);
      ++outcome.copied;
      break;
    case CopyOutcome::TooLong:
      outcome.tooLong.push_back(copy.destination);
      break;
    case CopyOutcome::Failed:
      outcome.failed = index;
      outcome.error = copy.error;
      break;
    case CopyOutcome::Dropped:
      break;
    }
    advance(index + 1);
    if (made.size() >= RecordCopiesAtOnce)
      record();
    else if (!made.empty() && !recordSoon.isActive())
      recordSoon.start();
  });
  QObject::connect(&copier, &PictureCopier::Finished, &copier, finish);

  copier.Start();
  waiting = true;
  if (view.wait)
    view.wait();
  else
    loop.exec();
  // Still waiting: nobody called finish, the user gave up.
  outcome.cancelled = std::exchange(waiting, false);
  copier.Cancel();
  record();
  if (catalogueError)
    std::rethrow_exception(catalogueError);
  return outcome;
}

}  // namespace

QStringList NewChoices(const QStringList& chosen, const QStringList& paths)
{
  // Folded once, so that adding a folder of thousands stays quick.
  QSet<QString> taken;
  for (const QString& path : chosen)
    taken.insert(path.toCaseFolded());
  QStringList added;
  for (const QString& path : paths) {
    if (path.isEmpty() || taken.contains(path.toCaseFolded()))
      continue;
    taken.insert(path.toCaseFolded());
    added << path;
  }
  return added;
}

AdditionOutcome AddPicturesToAlbum(AlbumDB& catalogue, const PictureAddition& addition, const CopyView& view)
{
  if (addition.copyFolder.empty())
    return RecordInPlace(catalogue, addition);
  return CopyAndRecord(catalogue, addition, view);
}
