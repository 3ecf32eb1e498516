// CoreFoundation loader (see corefoundation.h).
#include "brumo/macos/corefoundation.h"

namespace brumo {

// All twenty pointers start null, and DerelictCoreFoundationLoader::loadSymbols is the only code
// here that sets them.
CFArrayCreateFn CFArrayCreate = nullptr;
CFArrayCreateMutableFn CFArrayCreateMutable = nullptr;
CFArrayAppendValueFn CFArrayAppendValue = nullptr;
CFAllocatorAllocateFn CFAllocatorAllocate = nullptr;
CFAllocatorDeallocateFn CFAllocatorDeallocate = nullptr;
CFBundleGetMainBundleFn CFBundleGetMainBundle = nullptr;
CFBundleCopyBundleURLFn CFBundleCopyBundleURL = nullptr;
CFBundleGetBundleWithIdentifierFn CFBundleGetBundleWithIdentifier = nullptr;
CFCopyDescriptionFn CFCopyDescription = nullptr;
CFDataCreateFn CFDataCreate = nullptr;
CFDataGetBytePtrFn CFDataGetBytePtr = nullptr;
CFDataGetLengthFn CFDataGetLength = nullptr;
CFEqualFn CFEqual = nullptr;
CFHashFn CFHash = nullptr;
CFNumberCreateFn CFNumberCreate = nullptr;
CFNumberGetValueFn CFNumberGetValue = nullptr;
CFRetainFn CFRetain = nullptr;
CFReleaseFn CFRelease = nullptr;
CFStringCompareFn CFStringCompare = nullptr;
CFStringGetLengthFn CFStringGetLength = nullptr;

// Fits the retain slot of CFArrayCallBacks: it ignores the allocator, and the array stores
// whatever CFRetain returns. It calls through the bound pointer, so it may run only after
// loadSymbols.
const void* myRetainCallBack(CFAllocatorRef, const void* value) noexcept {
    return CFRetain(value);
}

// Fits the release slot: each value the array lets go of gets exactly one CFRelease, which
// balances the retain above.
void myReleaseCallBack(CFAllocatorRef, const void* value) noexcept {
    CFRelease(value);
}

namespace {
// One candidate path; load fails if CoreFoundation does not open from it.
const char* const coreFoundationPaths[] = {
    "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
};
}  // namespace

// The element count comes from sizeof, so adding a path to the list needs no other change.
DerelictCoreFoundationLoader::DerelictCoreFoundationLoader() noexcept
    : SharedLibraryLoader(coreFoundationPaths, sizeof coreFoundationPaths / sizeof coreFoundationPaths[0]) {}

// Binds the twenty functions in declaration order. A missing one ends the process before any later
// one is looked up.
void DerelictCoreFoundationLoader::loadSymbols() noexcept {
    bindFunc(CFArrayCreate, "CFArrayCreate");
    bindFunc(CFArrayCreateMutable, "CFArrayCreateMutable");
    bindFunc(CFArrayAppendValue, "CFArrayAppendValue");
    bindFunc(CFAllocatorAllocate, "CFAllocatorAllocate");
    bindFunc(CFAllocatorDeallocate, "CFAllocatorDeallocate");
    bindFunc(CFBundleGetMainBundle, "CFBundleGetMainBundle");
    bindFunc(CFBundleCopyBundleURL, "CFBundleCopyBundleURL");
    bindFunc(CFBundleGetBundleWithIdentifier, "CFBundleGetBundleWithIdentifier");
    bindFunc(CFCopyDescription, "CFCopyDescription");
    bindFunc(CFDataCreate, "CFDataCreate");
    bindFunc(CFDataGetBytePtr, "CFDataGetBytePtr");
    bindFunc(CFDataGetLength, "CFDataGetLength");
    bindFunc(CFEqual, "CFEqual");
    bindFunc(CFHash, "CFHash");
    bindFunc(CFNumberCreate, "CFNumberCreate");
    bindFunc(CFNumberGetValue, "CFNumberGetValue");
    bindFunc(CFRetain, "CFRetain");
    bindFunc(CFRelease, "CFRelease");
    bindFunc(CFStringCompare, "CFStringCompare");
    bindFunc(CFStringGetLength, "CFStringGetLength");
}

}  // namespace brumo
