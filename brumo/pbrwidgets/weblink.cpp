// The browser opener: address check, posix_spawnp, reaper thread.
#include "brumo/pbrwidgets/weblink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace brumo {

namespace {

// Bytes refused anywhere in an address (besides spaces, control bytes and
// non-ASCII bytes).
bool isSpecialToShells(char c) noexcept {
    return strchr("\"'`\\$;&|<>(){}^!", c) != nullptr;
}

bool hasPrefixIgnoringCase(const char* text, size_t length, const char* prefix) noexcept {
    const size_t n = strlen(prefix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

constexpr int kReaperPollMs = 20;

}  // namespace

bool isOpenableWebAddress(const char* address, size_t length) noexcept {
    if (address == nullptr || length > kMaxWebAddressLength) return false;
    size_t schemeLength;
    if (hasPrefixIgnoringCase(address, length, "https://"))
        schemeLength = 8;
    else if (hasPrefixIgnoringCase(address, length, "http://"))
        schemeLength = 7;
    else
        return false;
    // A host must follow the scheme.
    if (length == schemeLength || address[schemeLength] == '/') return false;
    for (size_t i = schemeLength; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c <= ' ' || c >= 127 || isSpecialToShells(char(c))) return false;
    }
    return true;
}

WebAddressOpener::~WebAddressOpener() {
    _stop.store(true, std::memory_order_release);
    _reaper.join();
    if (_pidfd >= 0) close(_pidfd);
}

void WebAddressOpener::setStarter(ProgramStarter starter, void* user) noexcept {
    _starter = starter;
    _starterUser = user;
}

bool WebAddressOpener::open(const char* address, size_t length) noexcept {
    if (!isOpenableWebAddress(address, length)) return false;
    // The address, zero-terminated, as the program's one argument.
    char argument[kMaxWebAddressLength + 1];
    memcpy(argument, address, length);
    argument[length] = 0;
    char program[] = "xdg-open";
    char* const argv[] = {program, argument, nullptr};
    if (_starter != nullptr) return _starter(_starterUser, argv);
    return startProgram(argv);
}

bool WebAddressOpener::isWaitingForProgram() const noexcept {
    return !_reaperDone.load(std::memory_order_acquire);
}

bool WebAddressOpener::startProgram(char* const* argv) noexcept {
    if (!_reaperDone.load(std::memory_order_acquire)) return false;  // the last one still runs
    _reaper.join();                                                  // ended: join it before a new one starts
    if (_pidfd >= 0) {
        close(_pidfd);
        _pidfd = -1;
    }

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attr) != 0) return false;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return false;
    }
    // The host may block or catch signals; the program starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    bool ok = posix_spawnattr_setsigmask(&attr, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
              posix_spawnattr_setflags(
                  &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID) == 0 &&
              posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = -1;
    if (ok) ok = posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (!ok) return false;

    _pid = pid;
    // A pidfd names this very process even if someone else reaps it and its
    // number is reused; without one (old kernels) the number has to do.
    _pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    _stop.store(false, std::memory_order_relaxed);
    _reaperDone.store(false, std::memory_order_release);
    _reaper.start(&WebAddressOpener::reaperEntry, this);
    return true;
}

void WebAddressOpener::reaperEntry(void* self) noexcept {
    static_cast<WebAddressOpener*>(self)->reap();
}

void WebAddressOpener::reap() noexcept {
    while (!_stop.load(std::memory_order_acquire)) {
        if (_pidfd >= 0) {
            pollfd p{_pidfd, POLLIN, 0};
            const int ready = poll(&p, 1, kReaperPollMs);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            siginfo_t info;
            memset(&info, 0, sizeof info);
            // Answers at once now; an error means someone else reaped it.
            waitid(idtype_t(P_PIDFD), id_t(_pidfd), &info, WEXITED | WNOHANG);
            break;
        }
        int status = 0;
        const pid_t r = waitpid(_pid, &status, WNOHANG);
        if (r != 0) break;  // reaped, or not ours any more
        poll(nullptr, 0, kReaperPollMs);
    }
    _reaperDone.store(true, std::memory_order_release);
}

}  // namespace brumo
