// A write to a pipe (or socket) whose reader is gone must fail with EPIPE
// and not end the process, on the window's own threads and inside a guarded
// call on anyone's thread; the thread's signal state is left as found.
#include "brumo/window/brokenpipe.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <thread>

namespace brumo {
namespace {

// Writes one byte to a pipe whose read end is closed; returns errno.
int writeToBrokenPipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    close(fds[0]);
    const char byte = 0;
    errno = 0;
    const ssize_t written = write(fds[1], &byte, 1);
    const int error = errno;
    close(fds[1]);
    EXPECT_EQ(written, -1);
    return error;
}

bool pipeBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool pipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

void takePendingPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec noWait{0, 0};
    sigtimedwait(&set, nullptr, &noWait);
}

TEST(BrokenPipe, AGuardedCallSurvivesAndLeavesTheThreadAsItWas) {
    // Run on a fresh thread with SIGPIPE deliverable, as on a host's thread.
    std::thread([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        for (int round = 0; round < 2; ++round) {  // twice: nothing is left behind by the first
            {
                BrokenPipeGuard guard;
                EXPECT_TRUE(pipeBlocked());
                EXPECT_EQ(writeToBrokenPipe(), EPIPE);
                errno = EPIPE;
            }
            EXPECT_EQ(errno, EPIPE) << "the guard keeps errno for the caller";
            EXPECT_FALSE(pipeBlocked());
            EXPECT_FALSE(pipePending());
        }
        {
            BrokenPipeGuard outer;
            {
                BrokenPipeGuard inner;
                EXPECT_EQ(writeToBrokenPipe(), EPIPE);
            }
            EXPECT_TRUE(pipeBlocked()) << "an inner guard restores the outer guard's mask";
        }
        EXPECT_FALSE(pipeBlocked());
        EXPECT_FALSE(pipePending());
    }).join();
}

TEST(BrokenPipe, AGuardLeavesASignalPendingFromBeforeIt) {
    std::thread([] {
        // The thread already blocks SIGPIPE and one is pending: the guard
        // does not take what it did not raise, nor unblock.
        blockBrokenPipeOnThisThread();
        EXPECT_EQ(writeToBrokenPipe(), EPIPE);
        ASSERT_TRUE(pipePending());
        {
            BrokenPipeGuard guard;
            EXPECT_EQ(writeToBrokenPipe(), EPIPE);
        }
        EXPECT_TRUE(pipeBlocked());
        EXPECT_TRUE(pipePending());
        takePendingPipe();
    }).join();
}

TEST(BrokenPipe, TheWindowsOwnThreadsKeepItBlocked) {
    std::thread([] {
        blockBrokenPipeOnThisThread();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(writeToBrokenPipe(), EPIPE);
        EXPECT_TRUE(pipeBlocked());
    }).join();  // its pending SIGPIPE ends with it
}

}  // namespace
}  // namespace brumo
