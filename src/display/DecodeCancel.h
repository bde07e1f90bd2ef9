// Giving up a decode half-way. A viewer stepping through camera photos with
// a held key wants each picture only until the next key: a worker decoding
// for it points its thread at a flag, and the JPEG decoder, the one slow
// enough to matter, looks at it between lines and between scans and fails
// with "Decoding cancelled." once it is set. Other formats decode to the
// end. The flag must outlive the decodes on the thread that watches it.
#pragma once

#include <atomic>

namespace decodecancel {

inline thread_local const std::atomic<bool>* Watched = nullptr;

// The flag the decodes on this thread obey from now on; nullptr for none.
inline void Watch(const std::atomic<bool>* flag)
{
  Watched = flag;
}
inline bool Requested()
{
  return Watched && Watched->load(std::memory_order_relaxed);
}

}  // namespace decodecancel
