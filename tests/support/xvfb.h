// A private X server for tests that need a real window system.
//
// `Xvfb` starts Debian's Xvfb (package xvfb) as a child process on a display
// number nobody uses (the server picks the first free one itself and reports
// it through -displayfd, so parallel tests never collide) and stops it by its
// process id. The server keeps running when its last client disconnects
// (-noreset), listens on no TCP port, and has the XTEST extension for
// driving the mouse and keyboard (libXtst).
//
// Usage, in a test:
//     Xvfb server;
//     ASSERT_TRUE(server.start(800, 600, 24)) << server.error();
//     server.exportDisplay();            // XOpenDisplay(nullptr) now finds it
//     Display* d = XOpenDisplay(server.displayName());
//     ...
//     XCloseDisplay(d);
//     server.stop();                     // or let the destructor do it
//
// The server is told to end (SIGTERM) when the thread that started it ends,
// so a test that crashes leaves no server behind.
//
// Threads: one object is used by one thread, the one that lives as long as
// the server should (the test's main thread).
#pragma once

#include <sys/types.h>

namespace velto_test {

class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts a server with one screen of width x height at `depth` bits per
    // pixel (24 gives the usual TrueColor visual; 16 or 8 give others) and
    // waits until it accepts connections (at most 20 s). False, with the
    // reason in error(), when it cannot; nothing is left running then.
    bool start(int width = 1024, int height = 768, int depth = 24);

    // Terminates the server (SIGTERM, then SIGKILL after 5 s) and reaps it.
    // Nothing when it is not running.
    void stop();

    bool running() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    int displayNumber() const { return _displayNumber; }
    // ":N", valid while running.
    const char* displayName() const { return _displayName; }
    const char* error() const { return _error; }

    // Sets DISPLAY to this server for the whole process.
    void exportDisplay() const;

private:
    pid_t _pid = -1;
    int _displayNumber = -1;
    char _displayName[16] = {};
    char _error[256] = {};
};

}  // namespace velto_test
