// The macOS window against a stand-in object runtime that records every
// message sent: what destruction sends (or does not), and the calls'
// selectors, receivers and arguments. The real runtime and AppKit are not
// here; what they do with the messages is not tested.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "brumo/macos/cocoa.h"
#include "brumo/window/cocoawindow.h"

namespace {

using namespace brumo;

// objc_msgSend is a single entry point called through a pointer of each
// message's own signature. The stand-in takes the registers every message
// here can use on x86-64 (self, selector, four integer and two float
// arguments) and returns in both rax and xmm0, so it stands in for the
// pointer-, void- and double-returning forms alike.
struct SendResult {
    void* object;
    double number;
};

struct Sent {
    void* receiver;
    std::string selector;
    uintptr_t args[4];
    double floats[2];
};

std::vector<Sent> sent;
std::set<std::string> selectorNames;

// Stand-ins for the objects the runtime would hand back.
char applicationObject, nsApplicationClass, nsDateClass, nsStringClass, distantFutureObject, modeObject,
    eventObject, contentViewObject;

SEL fakeRegisterName(const char* name) {
    // The selector is the interned name.
    return reinterpret_cast<SEL>(const_cast<char*>(selectorNames.insert(name).first->c_str()));
}

Class fakeGetClass(const char* name) {
    if (strcmp(name, "NSApplication") == 0) return reinterpret_cast<Class>(&nsApplicationClass);
    if (strcmp(name, "NSDate") == 0) return reinterpret_cast<Class>(&nsDateClass);
    if (strcmp(name, "NSString") == 0) return reinterpret_cast<Class>(&nsStringClass);
    return nullptr;
}

double nowSeconds = 0.0;

SendResult fakeSend(void* self, SEL op, uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, double f0,
                    double f1) {
    const std::string name = reinterpret_cast<const char*>(op);
    sent.push_back({self, name, {a0, a1, a2, a3}, {f0, f1}});
    if (name == "sharedApplication") return {&applicationObject, 0};
    if (name == "distantFuture") return {&distantFutureObject, 0};
    if (name == "stringWithUTF8String:") return {&modeObject, 0};
    if (name == "nextEventMatchingMask:untilDate:inMode:dequeue:") return {&eventObject, 0};
    if (name == "contentView") return {&contentViewObject, 0};
    if (name == "timeIntervalSinceReferenceDate") return {nullptr, nowSeconds};
    return {nullptr, 0};
}

class CocoaWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        sent.clear();
        objc_msgSend = reinterpret_cast<objc_msgSendFn>(fakeSend);
        sel_registerName = fakeRegisterName;
        objc_getClass = fakeGetClass;
    }
    void TearDown() override {
        objc_msgSend = nullptr;
        sel_registerName = nullptr;
        objc_getClass = nullptr;
    }
    std::vector<std::string> selectors() const {
        std::vector<std::string> out;
        for (const Sent& s : sent) out.push_back(s.selector);
        return out;
    }
    char view = 0, window = 0, timer = 0;
    id viewId() { return reinterpret_cast<id>(&view); }
    id windowId() { return reinterpret_cast<id>(&window); }
    id timerId() { return reinterpret_cast<id>(&timer); }
};

TEST_F(CocoaWindowTest, DestructionInvalidatesTheTimerThenRemovesAndReleasesTheView) {
    auto* w = new CocoaWindow(viewId(), nullptr, timerId(), false);
    EXPECT_FALSE(w->terminated());
    delete w;
    ASSERT_EQ(selectors(), (std::vector<std::string>{"invalidate", "removeFromSuperview", "release"}));
    EXPECT_EQ(sent[0].receiver, &timer);
    EXPECT_EQ(sent[1].receiver, &view);
    EXPECT_EQ(sent[2].receiver, &view);
}

TEST_F(CocoaWindowTest, DestructionWithoutTimerOrAfterTheViewsOwnReleaseSendsLess) {
    delete new CocoaWindow(viewId(), nullptr, nullptr, false);
    EXPECT_EQ(selectors(), (std::vector<std::string>{"removeFromSuperview", "release"}));

    sent.clear();
    auto* w = new CocoaWindow(viewId(), nullptr, timerId(), false);
    w->markViewReleased();
    delete w;
    EXPECT_TRUE(sent.empty());
}

TEST_F(CocoaWindowTest, CallsSendTheirMessagesWithTheirArguments) {
    CocoaWindow child(viewId(), nullptr, nullptr, false);
    EXPECT_EQ(child.systemHandle(), &view);
    EXPECT_TRUE(sent.empty());

    EXPECT_TRUE(child.requestResize(640, 360, false));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, "setFrameSize:");
    EXPECT_EQ(sent[0].receiver, &view);
    EXPECT_EQ(sent[0].floats[0], 640.0);
    EXPECT_EQ(sent[0].floats[1], 360.0);

    // Milliseconds since the reference date, truncated to 32 bits.
    sent.clear();
    nowSeconds = 787654321.5;
    EXPECT_EQ(child.getTimeMs(), uint32_t(uint64_t(787654321500.0)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, "timeIntervalSinceReferenceDate");
    EXPECT_EQ(sent[0].receiver, &nsDateClass);
    nowSeconds = -1.0;
    EXPECT_EQ(child.getTimeMs(), 0u);

    CocoaWindow standalone(viewId(), windowId(), nullptr, true);
    sent.clear();
    EXPECT_EQ(standalone.systemHandle(), &contentViewObject);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].selector, "contentView");
    EXPECT_EQ(sent[0].receiver, &window);
}

TEST_F(CocoaWindowTest, StandaloneWaitFetchesAnyEventAndSendsItToTheApplication) {
    CocoaWindow standalone(viewId(), windowId(), nullptr, true);
    standalone.waitEventAndDispatch();
    ASSERT_EQ(selectors(), (std::vector<std::string>{"sharedApplication", "distantFuture", "stringWithUTF8String:",
                                                     "nextEventMatchingMask:untilDate:inMode:dequeue:",
                                                     "sendEvent:"}));
    EXPECT_EQ(sent[0].receiver, &nsApplicationClass);
    EXPECT_STREQ(reinterpret_cast<const char*>(sent[2].args[0]), "kCFRunLoopDefaultMode");
    const Sent& next = sent[3];
    EXPECT_EQ(next.receiver, &applicationObject);
    EXPECT_EQ(next.args[0], ~uintptr_t(0));  // every kind of event
    EXPECT_EQ(next.args[1], uintptr_t(&distantFutureObject));
    EXPECT_EQ(next.args[2], uintptr_t(&modeObject));
    EXPECT_EQ(next.args[3] & 0xFF, 1u);  // dequeue
    EXPECT_EQ(sent[4].receiver, &applicationObject);
    EXPECT_EQ(sent[4].args[0], uintptr_t(&eventObject));
}

TEST_F(CocoaWindowTest, WaitingOnAChildViewEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CocoaWindow child(viewId(), nullptr, nullptr, false);
            child.waitEventAndDispatch();
        },
        "waitEventAndDispatch needs a standalone window");
}

}  // namespace
