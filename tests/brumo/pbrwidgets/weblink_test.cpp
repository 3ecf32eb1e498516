// The browser opener: which addresses it accepts and the argument vector it
// would run for them (nothing is started: a recording starter stands in),
// and, with harmless real programs, that it never waits for the program,
// reaps it, and runs one at a time.
#include "brumo/pbrwidgets/weblink.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "start_recorder.h"

using namespace brumo;
using pbrtest::Recorder;

namespace {

bool openWith(Recorder& r, const std::string& address) {
    WebAddressOpener opener;
    opener.setStarter(&Recorder::start, &r);
    return opener.open(address.data(), address.size());
}

// Waits up to five seconds for the reaper to finish.
bool reaped(const WebAddressOpener& opener) {
    for (int i = 0; i < 500 && opener.isWaitingForProgram(); ++i) poll(nullptr, 0, 10);
    return !opener.isWaitingForProgram();
}

}  // namespace

TEST(WebLink, GoodAddressesRunXdgOpenWithTheAddressAsOneArgument) {
    const char* good[] = {
        "https://norvika.example/",
        "http://norvika.example",
        "HTTPS://Norvika.Example/Velto?x=1#top",
        "https://norvika.example/a%20b/c-d_e.f~g/*[]:@,+=",
        "https://[::1]:8080/",
    };
    for (const char* address : good) {
        Recorder r;
        EXPECT_TRUE(openWith(r, address)) << address;
        ASSERT_EQ(r.runs.size(), 1u) << address;
        EXPECT_EQ(r.runs[0], (std::vector<std::string>{"xdg-open", address})) << address;
    }
    // Only the given length counts: a longer buffer is not read on.
    Recorder r;
    WebAddressOpener opener;
    opener.setStarter(&Recorder::start, &r);
    const char text[] = "https://norvika.example/; rm -rf ~";
    EXPECT_TRUE(opener.open(text, 24));
    EXPECT_EQ(r.runs.at(0).at(1), "https://norvika.example/");
}

TEST(WebLink, RefusesOtherSchemesShellCharactersAndOddBytes) {
    std::vector<std::string> refused = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://norvika.example/",
        "xdg-open",
        "",
        "https://",
        "https:///path",
        "http:/norvika.example",
        " https://norvika.example/",
        "-https://norvika.example/",
        "https://norvika.example/a b",
        "https://norvika.example/;reboot",
        "https://norvika.example/$(reboot)",
        "https://norvika.example/`reboot`",
        "https://norvika.example/a|b",
        "https://norvika.example/a&b",
        "https://norvika.example/a>b",
        "https://norvika.example/a<b",
        "https://norvika.example/'x'",
        "https://norvika.example/\"x\"",
        "https://norvika.example/a\\b",
        "https://norvika.example/{a,b}",
        "https://norvika.example/!!",
        "https://norvika.example/\nreboot",
        "https://norvika.example/\t",
        "https://norvika.example/\x7f",
        "https://norvika.example/caf\xc3\xa9",
        std::string("https://norvika.example/\0x", 26),
        "https://norvika.example/" + std::string(kMaxWebAddressLength, 'a'),
    };
    // And one row per byte a shell reads specially, alone inside an
    // otherwise good address.
    for (char c : std::string("\"'`\\$;&|<>(){}^!"))
        refused.push_back(std::string("https://norvika.example/a") + c + "b");
    for (const std::string& address : refused) {
        Recorder r;
        EXPECT_FALSE(openWith(r, address)) << address;
        EXPECT_TRUE(r.runs.empty()) << address;
    }
    EXPECT_FALSE(isOpenableWebAddress(nullptr, 0));
    const std::string longest = "https://a.example/" + std::string(kMaxWebAddressLength - 18, 'a');
    EXPECT_TRUE(isOpenableWebAddress(longest.data(), longest.size()));
}

TEST(WebLink, RealProgramIsReapedWithoutWaitingAndOneRunsAtATime) {
    {
        WebAddressOpener opener;
        char p[] = "true";
        char* const argv[] = {p, nullptr};
        ASSERT_TRUE(opener.startProgram(argv));
        EXPECT_TRUE(reaped(opener));
        // Nothing is left to reap: no zombie, no other child.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);

        char missing[] = "velto-no-such-program";
        char* const none[] = {missing, nullptr};
        EXPECT_FALSE(opener.startProgram(none));
        EXPECT_FALSE(opener.isWaitingForProgram());
    }
    // A program that runs on: a second start is refused, and destroying the
    // opener does not wait for it.
    {
        WebAddressOpener opener;
        char p[] = "sleep", a[] = "1";
        char* const argv[] = {p, a, nullptr};
        ASSERT_TRUE(opener.startProgram(argv));
        EXPECT_TRUE(opener.isWaitingForProgram());
        EXPECT_FALSE(opener.startProgram(argv));
    }
    // The sleep outlived its opener; this test reaps it itself.
    int status = 0;
    EXPECT_GT(waitpid(-1, &status, 0), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
