// Runs the installed bundle in Debian's own LV2 tools: lv2ls and lv2info
// list it and its ports, lv2file processes a signal made by sox (the output
// must match the effect's own client), and the manifest passes serdi and
// sord_validate against the schemas of lv2-dev.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lv2_test_support.h"

namespace {

// status is the command's exit code, or -1 if popen failed or the command did not exit normally.
struct Result {
    int status;
    std::string out;
};

// Runs a shell command, capturing standard output (standard error is
// appended when `withErrors`).
Result sh(const std::string& command, bool withErrors = false) {
    // The redirection is appended to the end of the string, so it applies to the last command in
    // it.
    const std::string full = command + (withErrors ? " 2>&1" : "");
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The bundle installed by the project's install script into a scratch home.
struct Installed {
    std::string home, lv2Path, uri;
};

// Installs the bundle once per process into a scratch HOME; later calls reuse the result. Inside
// the lambda EXPECT_EQ is used, because gtest ASSERT macros only work in functions that return
// void.
const Installed& installed() {
    static Installed* inst = [] {
        auto* i = new Installed;
        i->home = testTempDir("home");
        i->lv2Path = i->home + "/.lv2";
        const Result r = sh(
            "HOME='" + i->home + "' " VELTO_SOURCE_DIR "/scripts/install-lv2 '" + VELTO_LV2_BUNDLE "'", true);
        EXPECT_EQ(r.status, 0) << r.out;
        const Result ls = sh("LV2_PATH='" + i->lv2Path + "' lv2ls");
        std::istringstream lines(ls.out);
        // The plug-in URI is the first line lv2ls prints. It is empty if nothing was listed.
        std::getline(lines, i->uri);
        return i;
    }();
    return *inst;
}

#ifndef VELTO_HOST_PRELOAD
// Defaults to empty, so env() adds nothing when no preload is configured.
#define VELTO_HOST_PRELOAD ""
#endif

std::string env() {
    // Callers append the tool name directly after this string, so a non-empty preload must end
    // with a space.
    return "LV2_PATH='" + installed().lv2Path + "' " VELTO_HOST_PRELOAD;
}

std::vector<float> readRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Trailing bytes that do not fill a whole float are dropped. A missing file gives an empty
    // vector.
    std::vector<float> v(bytes.size() / sizeof(float));
    memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

double rmsDb(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    // The 1e-30 term keeps the logarithm finite for silence, giving a floor of -300 dB.
    return 10 * std::log10(sum / double(x.size()) + 1e-30);
}

TEST(Lv2Tools, LilvListsThePluginAndItsPorts) {
    const Result ls = sh(env() + "lv2ls");
    ASSERT_EQ(ls.status, 0);
    EXPECT_EQ(ls.out, installed().uri + "\n");  // exactly one plug-in
    EXPECT_TRUE(std::regex_search(installed().uri, std::regex("^[a-z]+://[^ #?]+/564C5444#stereo$")))
        << installed().uri;

    const Result info = sh(env() + "lv2info '" + installed().uri + "'", true);
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Name:              Velto-Tube-Demo"), std::string::npos) << info.out;
    // Latency is port 27: there are 23 parameters (29 ports minus the 6 fixed ones), then two
    // inputs at 23 and 24, then two outputs at 25 and 26.
    EXPECT_NE(info.out.find("Has latency:       yes, reported by port 27"), std::string::npos);
    EXPECT_NE(info.out.find("Presets: \n\t         Default\n"), std::string::npos);
    // One UI, the X11 editor, in the plug-in's own library.
    const std::string base = installed().uri.substr(0, installed().uri.rfind('#'));
    EXPECT_NE(info.out.find("\tUIs:\n\t\t" + base + "#ui\n"
                            "\t\t\tClass:  http://lv2plug.in/ns/extensions/ui#X11UI\n"
                            "\t\t\tBinary: file://" + installed().lv2Path + "/veltotube-demo.lv2/libveltotube-demo.so\n"),
              std::string::npos)
        << info.out;

    // Every port, in order, with the names a host shows.
    std::unique_ptr<brumo::Client, ClientDeleter> client(makeEffectClient());
    std::vector<std::string> names;
    // The expected order is every parameter first, then the fixed audio, latency and event ports.
    for (int p = 0; p < client->numParams(); ++p) names.push_back(client->param(p)->name());
    for (const char* n : {"Input23", "Input24", "Output0", "Output1", "Latency", "Events Input"})
        names.push_back(n);
    ASSERT_EQ(names.size(), 29u);
    // The lazy [\s\S]*? can cross newlines but stops at the first Name line after each Port
    // header.
    std::regex portRe("\\n\\tPort (\\d+):[\\s\\S]*?\\n\\t\\tName:\\s+([^\\n]*)");
    size_t count = 0;
    for (std::sregex_iterator it(info.out.begin(), info.out.end(), portRe), end; it != end; ++it) {
        const size_t index = std::stoul((*it)[1]);
        // Ports must appear numbered consecutively from 0.
        ASSERT_EQ(index, count);
        EXPECT_EQ((*it)[2].str(), names[index]);
        ++count;
    }
    EXPECT_EQ(count, 29u);
    // Control inputs range over [0, 1] with their normalised default.
    for (int p = 0; p < client->numParams(); ++p) {
        std::ostringstream want;
        want << "\tPort " << p << ":";
        const size_t at = info.out.find(want.str());
        ASSERT_NE(at, std::string::npos);
        // A port's block ends at the next blank line. If there is no blank line, find returns npos
        // and the block runs to the end of the output.
        const std::string block = info.out.substr(at, info.out.find("\n\n", at) - at);
        EXPECT_NE(block.find("Minimum:     0.000000"), std::string::npos) << block;
        EXPECT_NE(block.find("Maximum:     1.000000"), std::string::npos) << block;
        char def[64];
        // %f prints six decimals, matching lv2info's format, so a default of 0.5 becomes
        // "0.500000".
        snprintf(def, sizeof def, "Default:     %f", client->param(p)->getNormalizedDefault());
        EXPECT_NE(block.find(def), std::string::npos) << block;
    }
}

TEST(Lv2Tools, Lv2fileProcessesASoxSignalLikeTheEffect) {
    const std::string dir = testTempDir("lv2file");
    const std::string in = dir + "/in.wav", out = dir + "/out.wav";
    // One second of a 440 Hz sine at -12 dBFS on both channels, 48 kHz float.
    Result r =
        sh("sox -n -r 48000 -c 2 -e floating-point -b 32 '" + in + "' synth 1 sine 440 gain -12", true);
    ASSERT_EQ(r.status, 0) << r.out;
    // lv2file runs with 1000-frame blocks, which the reference at 252 repeats with maxBlock 1000
    // and blocks {1000}.
    r = sh(env() + "lv2file -b 1000 -i '" + in + "' -o '" + out + "' '" + installed().uri + "'", true);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(sh("sox '" + in + "' -t f32 '" + dir + "/in.raw'").status, 0);
    ASSERT_EQ(sh("sox '" + out + "' -t f32 '" + dir + "/out.raw'").status, 0);
    const std::vector<float> inter = readRaw(dir + "/in.raw"), outInter = readRaw(dir + "/out.raw");
    // 96000 is 48000 frames times 2 interleaved channels.
    ASSERT_EQ(inter.size(), 96000u);
    ASSERT_EQ(outInter.size(), inter.size());

    std::vector<float> left, right, inL, refL, refR;
    // Splits the interleaved samples into separate left and right channels for the in-process
    // client.
    for (size_t i = 0; i < inter.size(); i += 2) {
        left.push_back(inter[i]);
        right.push_back(inter[i + 1]);
    }
    renderWithEffectClient(left, right, 48000.0, 1000, {1000}, refL, refR);
    std::vector<float> outL, ref;
    double maxDiff = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(outInter[2 * i]) && std::isfinite(outInter[2 * i + 1])) << i;
        // A single maximum covers both channels, so one tolerance checks them together.
        maxDiff = std::max({maxDiff, std::fabs(double(outInter[2 * i]) - refL[i]),
                            std::fabs(double(outInter[2 * i + 1]) - refR[i])});
        outL.push_back(outInter[2 * i]);
    }
    printf("lv2file: input %.2f dB RMS, output %.2f dB RMS, effect client %.2f dB RMS\n", rmsDb(left),
           rmsDb(outL), rmsDb(refL));
    EXPECT_LT(maxDiff, 1e-5);
    EXPECT_NEAR(rmsDb(outL), rmsDb(refL), 0.01);
    EXPECT_GT(rmsDb(outL), -60.0);  // the effect really produced sound
}

TEST(Lv2Tools, DemoShowsTheDynamicsPluginAndItsLevels) {
    // The demo runs the hosts on the bundle as built, without a sanitizer
    // runtime to preload into them.
    if (std::string(VELTO_HOST_PRELOAD) != "") GTEST_SKIP() << "the demo runs the shipped build only";
    const std::string home = testTempDir("demo-home");
    std::string build = VELTO_LV2_BUNDLE;
    // The build folder is the parent of the bundle path.
    build = build.substr(0, build.rfind('/'));
    const Result r = sh("HOME='" + home + "' " VELTO_SOURCE_DIR "/scripts/demo-lv2 '" + build + "'", true);
    ASSERT_EQ(r.status, 0) << r.out;
    // lilv names the class only when the LV2 schemas are on its path.
    EXPECT_NE(r.out.find("Class:             Dynamics Plugin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("... 29 ports\n"), std::string::npos) << r.out;
    const std::regex level(": +peak +-?[0-9]+\\.[0-9]{2} dB, RMS +-?[0-9]+\\.[0-9]{2} dB\\n");
    for (const char* what : {"\ninput:", "\noutput, factory settings:", "\noutput, +7 dB drive, -6 dB out:"}) {
        const size_t at = r.out.find(what);
        ASSERT_NE(at, std::string::npos) << what << "\n" << r.out;
        // The substring starts at the colon that ends `what`, and match_continuous makes the level
        // pattern, which also begins with a colon, match right there.
        const std::string rest = r.out.substr(at + strlen(what) - 1);
        EXPECT_TRUE(std::regex_search(rest, level, std::regex_constants::match_continuous)) << rest;
    }
}

TEST(Lv2Tools, ManifestPassesSerdiAndSordValidate) {
    const std::string manifest = installed().lv2Path + "/veltotube-demo.lv2/manifest.ttl";
    // Because of the redirection order, stderr goes to the pipe and stdout is discarded, so out
    // holds only serdi's diagnostics.
    Result r = sh("serdi -i turtle -o ntriples '" + manifest + "' 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << r.out;
    // Every schema lv2-dev ships, then the manifest.
    r = sh("sord_validate $(dpkg -L lv2-dev | grep '\\.ttl$' | grep -v -e '/usr/share/' -e '/include/') '" +
               manifest + "'",
           true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
    // Checks sord_validate's summary line in addition to the absence of error lines.
    EXPECT_NE(r.out.find("Found 0 errors"), std::string::npos) << r.out;
}

}  // namespace
