/*
 * Blocks SIGPIPE either for a thread's whole life or, through BrokenPipeGuard, for one scope. On
 * exit, the guard takes back a SIGPIPE the scope raised and then restores the saved mask; errno is
 * preserved around both.
 */
#include "brumo/window/brokenpipe.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace brumo {

namespace {

sigset_t brokenPipeSet() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool brokenPipePending() noexcept {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

void blockBrokenPipeOnThisThread() noexcept {
    const sigset_t set = brokenPipeSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

BrokenPipeGuard::BrokenPipeGuard() noexcept {
    const int savedErrno = errno;
    const sigset_t set = brokenPipeSet();
    sigemptyset(&_previousMask);
    pthread_sigmask(SIG_BLOCK, &set, &_previousMask);
    _wasPending = brokenPipePending();
    errno = savedErrno;
}

BrokenPipeGuard::~BrokenPipeGuard() {
    const int savedErrno = errno;
    // The mask must not be restored while a SIGPIPE raised inside the guard
    // is pending: it would be delivered at once.
    if (!_wasPending && sigismember(&_previousMask, SIGPIPE) != 1 && brokenPipePending()) {
        const sigset_t set = brokenPipeSet();
        const timespec noWait{0, 0};
        // The zero timeout takes the pending signal without waiting; the call is retried only when
        // interrupted.
        while (sigtimedwait(&set, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
    errno = savedErrno;
}

}  // namespace brumo
