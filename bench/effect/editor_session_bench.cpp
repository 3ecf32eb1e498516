// The editor as a tenant of a host's process: the built .clap loaded by our
// CLAP harness host (dlopen), its editor opened in a host window under a
// private Xvfb that this program starts and stops.
//
// Prints, one figure a line:
//   - RSS and thread count before any instance, with one instance, with its
//     editor open (first frame on screen), after closing it, with 16
//     instances' editors open, after destroying them;
//   - cold open (create to first frame on screen; the first open of a fresh
//     process, each run its own process) and warm reopen (closed, opened
//     again), medians of 10, at 1200 x 632 and 1800 x 948 (the larger size
//     is set right after show, as a host restoring a size does);
//   - process CPU (percent of one core) with the editor open minus closed,
//     while a real-time audio thread runs 512-frame blocks at 48 kHz, with a
//     swelling tone (meters moving) and with silence, at both sizes.
// Usage: editor_session_bench [--cold W H [PLUGIN.clap] | --cpu [PLUGIN.clap
// [SECONDS]] | --open [PLUGIN.clap]]
// (the --cold form is one run of the cold open, made by the main run in a
// fresh process; --cpu prints only the load and the CPU lines, of the
// plug-in built beside this program or of the .clap file given, each
// measured over SECONDS (5 by default); --open prints only the load and the
// cold open and warm reopen lines, of that plug-in; both to compare two
// builds in one session).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace clap_harness;
using velto_test::Xvfb;

namespace {

double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double processCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
long statusKb(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    const size_t n = strlen(key);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, key, n) == 0) kb = atol(line + n);
    if (f) fclose(f);
    return kb;
}
long rssKb() { return statusKb("VmRSS:"); }
int threads() {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    int n = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "Threads:", 8) == 0) n = atoi(line + 8);
    if (f) fclose(f);
    return n;
}
void report(const char* what) {
    printf("%-40s RSS %7.1f MB (anonymous %6.1f, files %6.1f)  threads %d\n", what, rssKb() / 1024.0,
           statusKb("RssAnon:") / 1024.0, statusKb("RssFile:") / 1024.0, threads());
}

const clap_plugin_gui_t* guiOf(const Instance& i) {
    return static_cast<const clap_plugin_gui_t*>(i.plugin->get_extension(i.plugin, CLAP_EXT_GUI));
}

struct Session {
    Display* display = nullptr;
    const PluginLibrary* library = nullptr;

    Window hostWindow(int w, int h) {
        const Window win = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(w), unsigned(h), 0,
                                               0, 0);
        XMapWindow(display, win);
        XSync(display, False);
        return win;
    }
    // A pixel of the editor's child at (x, y) that is not black.
    bool shows(Window parent, int x, int y) {
        Window root, par, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, parent, &root, &par, &kids, &n)) return false;
        const Window child = n == 1 ? kids[0] : 0;
        if (kids) XFree(kids);
        if (child == 0) return false;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, child, &a) || a.map_state != IsViewable || x >= a.width || y >= a.height)
            return false;
        XImage* img = XGetImage(display, child, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr) return false;
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return (p & 0xFFFFFF) != 0;
    }
    // create .. first frame on screen at w x h, in ms; -1 when it never shows.
    double open(Instance& i, Window parent, int w, int h) {
        const clap_plugin_gui_t* gui = guiOf(i);
        const double t0 = nowMs();
        gui->create(i.plugin, CLAP_WINDOW_API_X11, false);
        clap_window_t cw;
        cw.api = CLAP_WINDOW_API_X11;
        cw.x11 = parent;
        gui->set_parent(i.plugin, &cw);
        gui->show(i.plugin);
        if (w != 1200) gui->set_size(i.plugin, uint32_t(w), uint32_t(h));
        while (!shows(parent, w - 40, h - 60)) {
            if (nowMs() - t0 > 10000) return -1;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return nowMs() - t0;
    }
    void close(Instance& i) { guiOf(i)->destroy(i.plugin); }
};

// With VELTO_SMAPS set: every mapping with more than 300 kB resident.
void printLargeMappings() {
    if (getenv("VELTO_SMAPS") == nullptr) return;
    char cmd[128];
    snprintf(cmd, sizeof cmd, "awk '/^[0-9a-f]+-/{m=$0} /^Rss:/{if ($2>300) print $2\" kB \" m}' /proc/%d/smaps",
             int(getpid()));
    if (system(cmd) != 0) printf("  (no smaps)\n");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The audio thread: 512-frame blocks at 48 kHz in real time, a tone or silence.
// The tone's level swells and falls (between about -27 and -6 dB, 0.7 times
// a second) so that the meters light and darken lamps all the time, as with
// music; a steady tone would leave the lit lamps as they are.
struct Audio {
    std::atomic<bool> stop{false};
    std::atomic<bool> tone{true};
    std::thread thread;
    void start(Instance& i) {
        thread = std::thread([this, &i] {
            const uint32_t n = 512;
            std::vector<float> l(n), r(n), ol(n), orr(n);
            float* in[2] = {l.data(), r.data()};
            float* out[2] = {ol.data(), orr.data()};
            double phase = 0, swell = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                const bool t = tone.load();
                for (uint32_t k = 0; k < n; ++k) {
                    const double level = 0.5 * (0.52 + 0.48 * std::sin(swell));
                    const float s = t ? float(level * std::sin(phase)) : 0.0f;
                    phase += 2 * M_PI * 440.0 / 48000.0;
                    swell += 2 * M_PI * 0.7 / 48000.0;
                    l[k] = r[k] = s;
                }
                i.process(in, out, n);
                next += std::chrono::microseconds(n * 1000000ll / 48000);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void end() {
        stop = true;
        thread.join();
    }
};

double cpuPercentOver(double seconds) {
    const double c0 = processCpuMs(), t0 = nowMs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 100.0 * (processCpuMs() - c0) / (nowMs() - t0);
}

int coldRun(int w, int h, const char* path) {
    Xvfb server;  // its own display for each fresh process
    if (!server.start(1900, 1000, 24)) return 2;
    server.exportDisplay();
    Session s;
    s.display = XOpenDisplay(server.displayName());
    auto* library = new PluginLibrary(path);
    FakeHost host;
    host.offerGui = true;
    Instance i(*library, host);
    i.init();
    const Window parent = s.hostWindow(w, h);
    const double ms = s.open(i, parent, w, h);
    s.close(i);
    printf("%.2f\n", ms);
    XCloseDisplay(s.display);
    server.stop();
    return ms < 0 ? 1 : 0;
}

// The CPU lines: editor open minus closed, tone then silence, at both sizes.
void measureCpu(Session& s, Instance& inst, Window parent, double seconds = 5.0) {
    Audio audio;
    audio.start(inst);
    for (auto [w, h] : {std::pair{1200, 632}, std::pair{1800, 948}}) {
        for (bool tone : {true, false}) {
            audio.tone = tone;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double closed = cpuPercentOver(seconds);
            s.open(inst, parent, w, h);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double open = cpuPercentOver(seconds);
            s.close(inst);
            printf("CPU %dx%d %-8s closed %5.2f %%  open %5.2f %%  editor adds %5.2f %% of one core\n", w, h,
                   tone ? "tone" : "silence", closed, open, open - closed);
        }
    }
    audio.end();
}

void printLoad() {
    FILE* up = popen("uptime", "r");
    char line[256];
    if (up && fgets(line, sizeof line, up)) printf("load: %s", line);
    if (up) pclose(up);
}

void warmReopen(Session& s, Instance& inst, Window parent) {
    for (auto [w, h] : {std::pair{1200, 632}, std::pair{1800, 948}}) {
        std::vector<double> warm;
        for (int k = 0; k < 10; ++k) {
            warm.push_back(s.open(inst, parent, w, h));
            s.close(inst);
        }
        printf("warm reopen %dx%d median of 10: %.1f ms\n", w, h, median(warm));
    }
}

// A private Xvfb with the plug-in file loaded (kept loaded, as hosts do):
// body(session, library). 1 when the server does not start.
template <class Body>
int withServer(const char* path, Body body) {
    Xvfb server;
    if (!server.start(1900, 1000, 24)) {
        fprintf(stderr, "no Xvfb: %s\n", server.error());
        return 1;
    }
    server.exportDisplay();
    Session s;
    s.display = XOpenDisplay(server.displayName());
    const PluginLibrary* library = new PluginLibrary(path);
    s.library = library;
    body(s, *library);
    XCloseDisplay(s.display);
    server.stop();
    return 0;
}

// One instance, activated for 512-frame blocks at 48 kHz, of a host that
// offers the editor: body(instance); destroyed after it.
template <class Body>
void withInstance(const PluginLibrary& library, Body body) {
    FakeHost host;
    host.offerGui = true;
    auto inst = std::make_unique<Instance>(library, host);
    inst->init();
    inst->activate(48000.0, 512);
    body(*inst);
}

// --cpu: the CPU lines alone, of the given plug-in file.
int cpuRun(const char* path, double seconds) {
    printLoad();
    return withServer(path, [&](Session& s, const PluginLibrary& library) {
        withInstance(library, [&](Instance& inst) { measureCpu(s, inst, s.hostWindow(1800, 948), seconds); });
    });
}

double coldOpen(int w, int h, const char* path);

// --open: the cold open and warm reopen lines alone, of the given plug-in
// file.
int openRun(const char* path) {
    printLoad();
    printf("cold open 1200x632 median of 10: %.1f ms\n", coldOpen(1200, 632, path));
    printf("cold open 1800x948 median of 10: %.1f ms\n", coldOpen(1800, 948, path));
    return withServer(path, [&](Session& s, const PluginLibrary& library) {
        withInstance(library, [&](Instance& inst) {
            const Window parent = s.hostWindow(1800, 948);
            s.open(inst, parent, 1200, 632);  // the first open, as the main run's
            s.close(inst);
            warmReopen(s, inst, parent);
        });
    });
}

// Each run its own process (this program with --cold), started without a
// shell, its figure read from its output.
double coldOpen(int w, int h, const char* path) {
    std::vector<double> runs;
    const std::string width = std::to_string(w), height = std::to_string(h);
    for (int k = 0; k < 10; ++k) {
        int fds[2];
        if (pipe(fds) != 0) break;
        const pid_t child = fork();
        if (child == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl("/proc/self/exe", "editor_session_bench", "--cold", width.c_str(), height.c_str(), path,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        FILE* p = child > 0 ? fdopen(fds[0], "r") : nullptr;
        double ms = -1;
        if (p && fscanf(p, "%lf", &ms) == 1) runs.push_back(ms);
        if (p)
            fclose(p);
        else
            close(fds[0]);
        if (child > 0) waitpid(child, nullptr, 0);
    }
    return median(runs);
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "--cold") == 0)
        return coldRun(atoi(argv[2]), atoi(argv[3]), argc == 5 ? argv[4] : VELTO_CLAP_PATH);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && strcmp(argv[1], "--cpu") == 0) {
        const double seconds = argc >= 4 ? atof(argv[3]) : 5.0;
        return cpuRun(argc >= 3 ? argv[2] : VELTO_CLAP_PATH, seconds > 0.0 ? seconds : 5.0);
    }
    if (argc >= 2 && strcmp(argv[1], "--open") == 0) return openRun(argc >= 3 ? argv[2] : VELTO_CLAP_PATH);
    printLoad();
    if (getenv("VELTO_SKIP_COLD") == nullptr)
        printf("cold open 1200x632 median of 10: %.1f ms\n", coldOpen(1200, 632, VELTO_CLAP_PATH));
    if (getenv("VELTO_SKIP_COLD") == nullptr)
        printf("cold open 1800x948 median of 10: %.1f ms\n", coldOpen(1800, 948, VELTO_CLAP_PATH));

    return withServer(VELTO_CLAP_PATH, [&](Session& s, const PluginLibrary& library) {
        report("before any instance");
        withInstance(library, [&](Instance& inst) {
            report("one instance, no editor");
            const Window parent = s.hostWindow(1800, 948);
            s.open(inst, parent, 1200, 632);
            report("editor open 1200x632");
            s.close(inst);
            report("editor closed");
            printLargeMappings();
            s.open(inst, parent, 1800, 948);
            report("editor open 1800x948");
            s.close(inst);
            report("editor closed");
            printLargeMappings();

            warmReopen(s, inst, parent);

            if (getenv("VELTO_SKIP_CPU") == nullptr) measureCpu(s, inst, parent);
        });
        report("instance destroyed");
        {
            const long before = rssKb();
            std::vector<std::unique_ptr<FakeHost>> hosts;
            std::vector<std::unique_ptr<Instance>> instances;
            std::vector<Window> parents;
            for (int k = 0; k < 16; ++k) {
                hosts.push_back(std::make_unique<FakeHost>());
                hosts.back()->offerGui = true;
                instances.push_back(std::make_unique<Instance>(library, *hosts.back()));
                instances.back()->init();
            }
            const long made = rssKb();
            long first = 0;
            for (int k = 0; k < 16; ++k) {
                parents.push_back(s.hostWindow(1200, 632));
                s.open(*instances[size_t(k)], parents.back(), 1200, 632);
                if (k == 0) first = rssKb();
            }
            report("16 instances, editors open 1200x632");
            if (getenv("VELTO_SMAPS") != nullptr) {
                // Resident memory by kind: the C allocator's thread heaps (64 MB
                // aligned anonymous mappings), other anonymous mappings, files.
                FILE* f = fopen("/proc/self/smaps", "r");
                char line[512];
                double kb[3] = {0, 0, 0};
                int kind = 2;
                while (f && fgets(line, sizeof line, f)) {
                    unsigned long long start = 0, end = 0;
                    char path[256] = "";
                    if (sscanf(line, "%llx-%llx %*s %*s %*s %*s %255s", &start, &end, path) >= 2 &&
                        strchr(line, '-') && line[0] != 'R') {
                        kind = path[0] == '/' || path[0] == '[' ? 2 : (start % (64ull << 20) == 0 ? 0 : 1);
                    } else if (strncmp(line, "Rss:", 4) == 0) {
                        kb[kind] += atof(line + 4);
                    }
                }
                if (f) fclose(f);
                printf("  malloc thread heaps %.1f MB, other anonymous %.1f MB, files and named %.1f MB\n",
                       kb[0] / 1024, kb[1] / 1024, kb[2] / 1024);
            }
            printf("  first editor +%.1f MB, each further +%.1f MB on average\n", (first - made) / 1024.0,
                   (rssKb() - first) / 1024.0 / 15.0);
            for (auto& i : instances) s.close(*i);
            instances.clear();
            report("16 instances destroyed");
            printf("  %.1f MB above before they were made\n", (rssKb() - before) / 1024.0);
        }
    });
}
