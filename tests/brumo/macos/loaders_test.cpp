// The macOS library loaders against a stand-in library built with the
// tests: every listed function bound, in the listed order, to the library's
// own function; a missing one (or no library at all) ends the process with
// the function's name. dlsym is wrapped (-Wl,--wrap=dlsym) to see the order.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "brumo/macos/audio.h"
#include "brumo/macos/cocoa.h"
#include "brumo/macos/coregraphics.h"
#include "brumo/macos/corefoundation.h"
#include "brumo/macos/coreservices.h"

// Every name passed to dlsym in this process, in call order; loadFake clears it right after
// loadFrom so a check sees only the lookups that loadSymbols made.
std::vector<std::string> boundNames;

extern "C" void* __real_dlsym(void* handle, const char* name);
// The linker's wrap option sends each call to dlsym here, and __real_dlsym reaches the real one;
// the name is recorded before forwarding, so a lookup that fails still shows in the list.
extern "C" void* __wrap_dlsym(void* handle, const char* name) {
    boundNames.push_back(name);
    return __real_dlsym(handle, name);
}

namespace {

using namespace brumo;

using NameFn = const char* (*)();

template <class F>
std::string nameFrom(F pointer) {
    return pointer == nullptr ? std::string("(null)") : std::string(reinterpret_cast<NameFn>(reinterpret_cast<void*>(pointer))());
}

struct Case {
    const char* library;
    std::vector<std::string> expected;
    std::vector<std::string> (*bind)();  // loads and returns what each pointer answers, in list order
};

// Clearing boundNames between loadFrom and loadSymbols leaves only the binding lookups in it;
// dlerror adds the loader's failure text to the message when loadFrom fails.
template <class Loader>
void loadFake(Loader& loader) {
    ASSERT_TRUE(loader.loadFrom(FAKE_MACOS_LIBRARY)) << dlerror();
    boundNames.clear();
    loader.loadSymbols();
}

// Each block checks two things per loader: the dlsym order, and that every global pointer now
// answers with its own name, which proves the binding went to the matching export.
TEST(MacLoaders, EveryListedFunctionIsBoundInOrderToTheLibrarysOwn) {
    {
        DerelictCoreGraphicsLoader loader;
        loadFake(loader);
        const std::vector<std::string> expected = {"CGContextDrawImage", "CGImageCreate", "CGImageRelease",
                                                   "CGDataProviderCreateWithData", "CGDataProviderRelease"};
        EXPECT_EQ(boundNames, expected);
        EXPECT_EQ((std::vector<std::string>{nameFrom(CGContextDrawImage), nameFrom(CGImageCreate),
                                            nameFrom(CGImageRelease), nameFrom(CGDataProviderCreateWithData),
                                            nameFrom(CGDataProviderRelease)}),
                  expected);
    }
    {
        DerelictCocoaLoader loader;
        loadFake(loader);
        const std::vector<std::string> expected = {
            "objc_allocateClassPair", "objc_registerClassPair", "objc_disposeClassPair", "class_addIvar",
            "class_addMethod", "object_getInstanceVariable", "object_setInstanceVariable", "objc_getClass",
            "objc_lookUpClass", "objc_msgSend", "objc_msgSendSuper", "objc_msgSend_stret", "sel_registerName",
            "objc_getProtocol", "class_addProtocol", "NSLog", "NSAllocateMemoryPages", "NSDeallocateMemoryPages",
            "NSApplicationLoad"};
        EXPECT_EQ(boundNames, expected);
        EXPECT_EQ(
            (std::vector<std::string>{
                nameFrom(objc_allocateClassPair), nameFrom(objc_registerClassPair), nameFrom(objc_disposeClassPair),
                nameFrom(class_addIvar), nameFrom(class_addMethod), nameFrom(object_getInstanceVariable),
                nameFrom(object_setInstanceVariable), nameFrom(objc_getClass), nameFrom(objc_lookUpClass),
                nameFrom(objc_msgSend), nameFrom(objc_msgSendSuper), nameFrom(objc_msgSend_stret),
                nameFrom(sel_registerName), nameFrom(objc_getProtocol), nameFrom(class_addProtocol), nameFrom(NSLog),
                nameFrom(NSAllocateMemoryPages), nameFrom(NSDeallocateMemoryPages), nameFrom(NSApplicationLoad)}),
            expected);
    }
    {
        DerelictCoreServicesLoader loader;
        loadFake(loader);
        const std::vector<std::string> expected = {"GetComponentInfo", "GetComponentInstanceStorage",
                                                   "SetComponentInstanceStorage"};
        EXPECT_EQ(boundNames, expected);
        EXPECT_EQ((std::vector<std::string>{nameFrom(GetComponentInfo), nameFrom(GetComponentInstanceStorage),
                                            nameFrom(SetComponentInstanceStorage)}),
                  expected);
    }
    {
        DerelictCoreFoundationLoader loader;
        loadFake(loader);
        const std::vector<std::string> expected = {
            "CFArrayCreate", "CFArrayCreateMutable", "CFArrayAppendValue", "CFAllocatorAllocate",
            "CFAllocatorDeallocate", "CFBundleGetMainBundle", "CFBundleCopyBundleURL",
            "CFBundleGetBundleWithIdentifier", "CFCopyDescription", "CFDataCreate", "CFDataGetBytePtr",
            "CFDataGetLength", "CFEqual", "CFHash", "CFNumberCreate", "CFNumberGetValue", "CFRetain", "CFRelease",
            "CFStringCompare", "CFStringGetLength"};
        EXPECT_EQ(boundNames, expected);
        EXPECT_EQ((std::vector<std::string>{
                      nameFrom(CFArrayCreate), nameFrom(CFArrayCreateMutable), nameFrom(CFArrayAppendValue),
                      nameFrom(CFAllocatorAllocate), nameFrom(CFAllocatorDeallocate), nameFrom(CFBundleGetMainBundle),
                      nameFrom(CFBundleCopyBundleURL), nameFrom(CFBundleGetBundleWithIdentifier),
                      nameFrom(CFCopyDescription), nameFrom(CFDataCreate), nameFrom(CFDataGetBytePtr),
                      nameFrom(CFDataGetLength), nameFrom(CFEqual), nameFrom(CFHash), nameFrom(CFNumberCreate),
                      nameFrom(CFNumberGetValue), nameFrom(CFRetain), nameFrom(CFRelease), nameFrom(CFStringCompare),
                      nameFrom(CFStringGetLength)}),
                  expected);
    }
    {
        DerelictAudioUnitLoader unit;
        loadFake(unit);
        EXPECT_EQ(boundNames, (std::vector<std::string>{"AudioUnitGetProperty", "AudioUnitRender"}));
        EXPECT_EQ(nameFrom(AudioUnitGetProperty), "AudioUnitGetProperty");
        EXPECT_EQ(nameFrom(AudioUnitRender), "AudioUnitRender");
        DerelictAudioToolboxLoader toolbox;
        loadFake(toolbox);
        EXPECT_EQ(boundNames, (std::vector<std::string>{"AUEventListenerNotify"}));
        EXPECT_EQ(nameFrom(AUEventListenerNotify), "AUEventListenerNotify");
    }
}

// The Cocoa loader knows a single library name, an absolute framework path that is absent on this
// machine, so load returns false and isLoaded stays false.
TEST(MacLoaders, TheSystemFrameworksAreNotFoundHere) {
    DerelictCocoaLoader loader;
    EXPECT_FALSE(loader.load());
    EXPECT_FALSE(loader.isLoaded());
    ASSERT_EQ(loader.numLibraryNames(), 1u);
    EXPECT_STREQ(loader.libraryNames()[0], "/System/Library/Frameworks/Cocoa.framework/Cocoa");
}

TEST(MacLoadersDeath, AMissingFunctionEndsTheProcessNamingIt) {
    // With this style each death statement runs in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The incomplete build lacks CGImageRelease, so loadSymbols has to end the process naming it;
    // if loadFrom fails instead, the block returns normally and the expectation fails.
    EXPECT_DEATH(
        {
            DerelictCoreGraphicsLoader loader;
            if (loader.loadFrom(FAKE_MACOS_LIBRARY_INCOMPLETE)) loader.loadSymbols();
        },
        "missing macOS function CGImageRelease");
    // loadSymbols with no library loaded ends the process, naming the function it was about to
    // bind.
    EXPECT_DEATH(
        {
            DerelictAudioToolboxLoader loader;
            loader.loadSymbols();
        },
        "no macOS library loaded to bind AUEventListenerNotify");
}

// The array callbacks hand their value to CFRetain and CFRelease.
std::vector<std::pair<std::string, const void*>> cfCalls;
// Returns its argument as a retain does, so the callback's return value can be compared with the
// pointer passed in.
CFTypeRef recordRetain(CFTypeRef object) {
    cfCalls.push_back({"retain", object});
    return object;
}
void recordRelease(CFTypeRef object) {
    cfCalls.push_back({"release", object});
}

// CFRetain and CFRelease are global pointers: the test points them at recorders, expects exactly
// one retain and then one release of the same address, and sets them back to null for later tests.
TEST(MacLoaders, ArrayCallbacksRetainAndReleaseTheirValue) {
    CFRetain = recordRetain;
    CFRelease = recordRelease;
    int value = 0;
    // The retain callback must give back the very value it was handed.
    EXPECT_EQ(myRetainCallBack(nullptr, &value), &value);
    myReleaseCallBack(nullptr, &value);
    EXPECT_EQ(cfCalls, (std::vector<std::pair<std::string, const void*>>{{"retain", &value}, {"release", &value}}));
    CFRetain = nullptr;
    CFRelease = nullptr;
}

}  // namespace
