// One edit (a rating, keywords, a caption) saved to many pictures on a
// worker of its own, so that a window stays responsive while a thousand
// files are written, each one safely (WriteMetadata).
//
// The owner starts it, reads its progress when told, and may cancel it. The
// worker is never joined: cancelling, or destroying the BatchEdit, only asks
// it to stop; the picture being written then is finished (its file is
// either the old one or the new one), no later one is begun. Nothing is
// told after the BatchEdit is gone.
#pragma once

#include "metadata/MetadataWrite.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace metadata {

struct BatchFailure {
  std::string picture;
  std::string message;  // ready to show
};

struct BatchProgress {
  int done = 0;  // pictures tried, saved or failed
  int total = 0;
  bool finished = false;   // the worker has ended (all done, or cancelled)
  bool cancelled = false;  // ended early by Cancel
  std::vector<BatchFailure> failures;
};

class BatchEdit {
public:
  // Told on the worker after each picture and once at the end. It must only
  // hand the news on (a queued call to the window); it runs while the
  // BatchEdit's destructor would wait for it.
  using Notify = std::function<void()>;

  BatchEdit() = default;
  BatchEdit(const BatchEdit&) = delete;
  BatchEdit& operator=(const BatchEdit&) = delete;
  ~BatchEdit();

  // Starts the worker. Throws as threads::StartDetached does when the system
  // refuses a thread; nothing has been written then. A BatchEdit runs once.
  void Start(std::vector<std::string> pictures, MetadataEdit edit, WriteTarget target, Notify notify = {});
  void Cancel();
  BatchProgress Progress() const;

private:
  struct State;
  std::shared_ptr<State> m_State;
};

}  // namespace metadata
