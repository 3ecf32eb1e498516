// Preloaded into a host (LD_PRELOAD) by the host tests: makes the host's UI
// thread busy on demand, as a host's is on a loaded machine. After SIGUSR1
// the process's main thread, at its next wait for events (poll, which the
// Gtk main loop calls), sleeps three seconds first; nothing else changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t busyAsked = 0;

static void onBusy(int signo) {
    (void)signo;
    busyAsked = 1;
}

__attribute__((constructor)) static void installBusySignal(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onBusy;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, NULL);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static int (*realPoll)(struct pollfd*, nfds_t, int) = NULL;
    if (realPoll == NULL) realPoll = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    if (busyAsked && gettid() == getpid()) {
        busyAsked = 0;
        struct timespec busy = {3, 0};
        while (nanosleep(&busy, &busy) != 0) {
        }
    }
    return realPoll(fds, count, timeout);
}
