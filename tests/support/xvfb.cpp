// Starting and stopping a private Xvfb for tests.
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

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
    // once it listens.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char screen[64];
    snprintf(screen, sizeof(screen), "%dx%dx%d", width, height, depth);
    char arg0[] = "Xvfb", a1[] = "-displayfd", a2[] = "3", a3[] = "-nolisten", a4[] = "tcp", a5[] = "-noreset",
         a6[] = "-screen", a7[] = "0";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, screen, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        snprintf(_error, sizeof(_error), "cannot start Xvfb (is the xvfb package installed?): %s", strerror(rc));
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
        snprintf(_error, sizeof(_error), "Xvfb did not report a display number within 20 s");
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
