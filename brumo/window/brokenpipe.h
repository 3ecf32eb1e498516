// Writing to a socket whose peer is gone raises SIGPIPE, whose default action
// ends the process. The X connection is such a socket: when the X server goes
// away, the next request our window writes would end the host. A plug-in may
// neither end its host nor change the process's signal dispositions, so the
// signal is blocked on the threads that talk to the server instead:
// - our own threads block it for their whole life (a pending SIGPIPE of a
//   thread that ends is discarded with it);
// - a call made on a thread of the host's blocks it for the span of the call,
//   takes back a SIGPIPE the call raised, and restores the thread's mask.
#pragma once

#include <signal.h>

namespace brumo {

// For threads the window starts: SIGPIPE stays blocked on the calling thread.
void blockBrokenPipeOnThisThread() noexcept;

// For calls on threads that are not ours.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() noexcept;
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    sigset_t _previousMask;
    bool _wasPending = false;  // a SIGPIPE pending before the guard is not ours to take
};

}  // namespace brumo
