// Starting and stopping a private Xvfb for tests.
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velto_test {

namespace {

double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Waits up to `seconds` for the child to end; true when it was reaped.
bool waitForExit(pid_t pid, double seconds) {
    const double end = monotonicSeconds() + seconds;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (monotonicSeconds() > end) return false;
        usleep(10000);
    }
}

}  // namespace

bool Xvfb::start(int width, int height, int depth) {
    stop();
    _error[0] = 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        snprintf(_error, sizeof(_error), "pipe: %s", strerror(errno));
        return false;
    }
    // The server writes its display number, then a newline, to descriptor 3
    // once it listens. It gets SIGTERM should this thread end without
    // stopping it (a crashed test leaves no server behind).
    char screen[64];
    snprintf(screen, sizeof(screen), "%dx%dx%d", width, height, depth);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen, nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3);  // the copy is not closed on exec
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", const_cast<char* const*>(argv));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        snprintf(_error, sizeof(_error), "fork: %s", strerror(errno));
        return false;
    }
    _pid = pid;

    char text[32] = {};
    size_t length = 0;
    const double end = monotonicSeconds() + 20.0;
    while (length + 1 < sizeof(text) && memchr(text, '\n', length) == nullptr) {
        const double left = end - monotonicSeconds();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left * 1000) + 1) <= 0) break;
        const ssize_t n = read(fds[0], text + length, sizeof(text) - 1 - length);
        if (n <= 0) break;  // the server ended before it listened
        length += size_t(n);
    }
    close(fds[0]);
    if (memchr(text, '\n', length) == nullptr) {
        snprintf(_error, sizeof(_error),
                 "Xvfb did not report a display number within 20 s (is the xvfb package installed?)");
        stop();
        return false;
    }
    _displayNumber = atoi(text);
    snprintf(_displayName, sizeof(_displayName), ":%d", _displayNumber);
    return true;
}

void Xvfb::stop() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    if (!waitForExit(_pid, 5.0)) {
        kill(_pid, SIGKILL);
        waitForExit(_pid, 5.0);
    }
    _pid = -1;
    _displayNumber = -1;
    _displayName[0] = 0;
}

void Xvfb::exportDisplay() const { setenv("DISPLAY", _displayName, 1); }

}  // namespace velto_test
