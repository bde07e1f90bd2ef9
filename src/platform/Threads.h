// Worker threads that nobody joins. A worker that may be stuck in a read or
// busy with a huge picture must never hold up the window that started it:
// its owner lets go of it, and the worker, holding what it works on, ends
// by itself whenever it can.
//
// The program entry asks Running() at the end: a worker still running then
// must not meet the static objects being destroyed, so the process leaves
// without destroying them.
//
// Tests reach the path where the system refuses a thread through
// ThreadFaults, armed on the thread that starts workers, like files::Faults:
//
//   threads::Faults().refusedStarts = 1;  // the next StartDetached throws
//   threads::Faults() = {};               // disarm what did not fire
#pragma once

#include <chrono>
#include <functional>

namespace threads {

struct ThreadFaults {
  int refusedStarts = 0;  // the next n StartDetached on this thread fail
  int startError = 11;    // with this errno (EAGAIN, as when threads run out)
};
// This thread's faults.
ThreadFaults& Faults();

// Runs body on a new thread of its own, which nobody joins. Throws
// std::system_error when the system refuses a thread and std::bad_alloc when
// memory runs out; body has then not run and is destroyed. An exception that
// escapes body ends only that thread. Everything body holds is destroyed on
// its thread before it stops counting as running.
void StartDetached(std::function<void()> body);

// Threads started by StartDetached that have not yet finished their body.
int Running();
// Waits at most timeout for Running() to reach 0; true when it did.
bool WaitUntilNoneRunning(std::chrono::milliseconds timeout);

// The end of the program, once its windows are gone: returns when every
// worker has ended within the grace time; otherwise flushes the C streams and
// ends the process at once with the code (std::quick_exit), so that the
// static objects a worker may still use are never destroyed under it.
void LeaveIfWorkersRemain(int code, std::chrono::milliseconds grace);

}  // namespace threads
