// Opening a web address in the user's browser: what the link widgets (a
// clickable label, the logo) do when they are clicked.
//
// Only "http://" and "https://" addresses (scheme in any case) with a host
// are opened, at most kMaxWebAddressLength bytes long, and only when every
// byte after the scheme is printable ASCII other than those a shell or a
// terminal reads specially: space, control bytes, bytes above 126, quotes,
// backslash and $ ` ; & | < > ( ) { } ^ !. Such addresses are plain words
// for whatever handles them next.
//
// An accepted address is handed to `xdg-open` as the one argument of its
// argument vector {"xdg-open", address}, never through a shell. The program
// is started with posix_spawnp (PATH lookup, the host's environment), with
// default signal dispositions, an empty signal mask, a session of its own,
// stdin from /dev/null and none of the host's other file descriptors.
//
// The caller never waits for the program. A reaper thread of the opener
// waits for it (through a pidfd where the kernel has them, so it can never
// reap anybody else's child) and ends when it has reaped it. The opener's
// destructor stops and joins that thread; the wait checks its stop flag
// every 20 ms, so destruction never hangs on the program. A program still
// running at that moment is no longer waited for (it stays a zombie until
// the host exits or reaps it). One program at a time per opener: while the
// previous one still runs, `open` refuses. No signal handler is installed:
// SIGCHLD stays the host's.
//
// Tests replace the starting of the program (`setStarter`) and see the
// argument vector without anything being started.
//
// Threads: `open`, `setStarter` and the destructor on one thread at a time
// (the editor's event thread, or whoever owns the widget); the reaper is
// private to the opener.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>

#include "brumo/core/thread.h"

namespace brumo {

constexpr size_t kMaxWebAddressLength = 2000;

// Where the link widgets go when their owner names no address.
constexpr const char* kDefaultWebAddress = "https://norvika.example/";

// True when `open` would start the browser for address[0 .. length).
bool isOpenableWebAddress(const char* address, size_t length) noexcept;

// Starts the program argv[0] (looked up in PATH) with the null-terminated
// argument vector argv, without waiting for it; answers whether it started.
using ProgramStarter = bool (*)(void* user, char* const* argv);

class WebAddressOpener {
public:
    WebAddressOpener() noexcept = default;
    // Stops and joins the reaper.
    ~WebAddressOpener();
    WebAddressOpener(const WebAddressOpener&) = delete;
    WebAddressOpener& operator=(const WebAddressOpener&) = delete;

    // Every later `open` calls starter(user, argv) instead of starting a
    // program; a null starter goes back to starting programs.
    void setStarter(ProgramStarter starter, void* user) noexcept;

    // Checks the address, then starts {"xdg-open", address}. False when the
    // address is refused, when the previous program still runs, or when the
    // program could not be started.
    bool open(const char* address, size_t length) noexcept;

    // What `open` does without a starter: starts argv[0] (looked up in
    // PATH) with argv as described above and hands it to the reaper. False
    // when the previous program still runs or the start failed.
    bool startProgram(char* const* argv) noexcept;

    // True while a started program has not been reaped yet.
    bool isWaitingForProgram() const noexcept;

private:
    static void reaperEntry(void* self) noexcept;
    void reap() noexcept;

    ProgramStarter _starter = nullptr;
    void* _starterUser = nullptr;
    Thread _reaper;
    std::atomic<bool> _reaperDone{true};
    std::atomic<bool> _stop{false};
    pid_t _pid = -1;
    int _pidfd = -1;
};

}  // namespace brumo
