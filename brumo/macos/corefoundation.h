// CoreFoundation, bound at run time (see sharedlib.h): arrays, allocators,
// bundles, data, numbers and strings as the macOS plug-in formats use them,
// and the retain and release callbacks of the arrays they make.
#pragma once

#include <cstdint>

#include "brumo/macos/sharedlib.h"

namespace brumo {

using CFTypeRef = const void*;
using CFIndex = long;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;
using CFNumberType = CFIndex;
using CFComparisonResult = CFIndex;
using CFStringCompareFlags = CFOptionFlags;
using Boolean = unsigned char;
// These opaque types are reached only through the Ref aliases below. const on an alias separates
// read-only references such as CFArrayRef from CFMutableArrayRef, which CFArrayAppendValue needs.
struct CFAllocatorOpaque;
struct CFArrayOpaque;
struct CFBundleOpaque;
struct CFURLOpaque;
struct CFStringOpaque;
struct CFDataOpaque;
struct CFNumberOpaque;
using CFAllocatorRef = const CFAllocatorOpaque*;
using CFArrayRef = const CFArrayOpaque*;
using CFMutableArrayRef = CFArrayOpaque*;
using CFBundleRef = CFBundleOpaque*;
using CFURLRef = const CFURLOpaque*;
using CFStringRef = const CFStringOpaque*;
using CFDataRef = const CFDataOpaque*;
using CFNumberRef = const CFNumberOpaque*;

// Passed by pointer to CFArrayCreate and CFArrayCreateMutable, so the field order and types must
// match CoreFoundation's own structure exactly.
struct CFArrayCallBacks {
    // Passed through unchanged to CoreFoundation; nothing in this header chooses its value.
    CFIndex version;
    // Runs when a value enters the array, and the pointer it returns is what the array keeps.
    // myRetainCallBack fits this slot.
    const void* (*retain)(CFAllocatorRef allocator, const void* value);
    // Runs when a value leaves the array or the array is freed. myReleaseCallBack fits it, undoing
    // one retain.
    void (*release)(CFAllocatorRef allocator, const void* value);
    // No helper here fills copyDescription or equal; a caller that builds the structure supplies
    // them itself.
    CFStringRef (*copyDescription)(const void* value);
    Boolean (*equal)(const void* value1, const void* value2);
};

using CFArrayCreateFn = CFArrayRef (*)(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                                       const CFArrayCallBacks* callBacks);
using CFArrayCreateMutableFn = CFMutableArrayRef (*)(CFAllocatorRef allocator, CFIndex capacity,
                                                     const CFArrayCallBacks* callBacks);
using CFArrayAppendValueFn = void (*)(CFMutableArrayRef array, const void* value);
using CFAllocatorAllocateFn = void* (*)(CFAllocatorRef allocator, CFIndex size, CFOptionFlags hint);
using CFAllocatorDeallocateFn = void (*)(CFAllocatorRef allocator, void* pointer);
using CFBundleGetMainBundleFn = CFBundleRef (*)();
using CFBundleCopyBundleURLFn = CFURLRef (*)(CFBundleRef bundle);
using CFBundleGetBundleWithIdentifierFn = CFBundleRef (*)(CFStringRef bundleID);
using CFCopyDescriptionFn = CFStringRef (*)(CFTypeRef object);
using CFDataCreateFn = CFDataRef (*)(CFAllocatorRef allocator, const uint8_t* bytes, CFIndex length);
using CFDataGetBytePtrFn = const uint8_t* (*)(CFDataRef data);
using CFDataGetLengthFn = CFIndex (*)(CFDataRef data);
using CFEqualFn = Boolean (*)(CFTypeRef a, CFTypeRef b);
using CFHashFn = CFHashCode (*)(CFTypeRef object);
using CFNumberCreateFn = CFNumberRef (*)(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
using CFNumberGetValueFn = Boolean (*)(CFNumberRef number, CFNumberType type, void* valuePtr);
using CFRetainFn = CFTypeRef (*)(CFTypeRef object);
using CFReleaseFn = void (*)(CFTypeRef object);
using CFStringCompareFn = CFComparisonResult (*)(CFStringRef a, CFStringRef b, CFStringCompareFlags flags);
using CFStringGetLengthFn = CFIndex (*)(CFStringRef string);

// Defined null in corefoundation.cpp. Each one is set by DerelictCoreFoundationLoader::loadSymbols
// and must not be called before that.
extern CFArrayCreateFn CFArrayCreate;
extern CFArrayCreateMutableFn CFArrayCreateMutable;
extern CFArrayAppendValueFn CFArrayAppendValue;
extern CFAllocatorAllocateFn CFAllocatorAllocate;
extern CFAllocatorDeallocateFn CFAllocatorDeallocate;
extern CFBundleGetMainBundleFn CFBundleGetMainBundle;
extern CFBundleCopyBundleURLFn CFBundleCopyBundleURL;
extern CFBundleGetBundleWithIdentifierFn CFBundleGetBundleWithIdentifier;
extern CFCopyDescriptionFn CFCopyDescription;
extern CFDataCreateFn CFDataCreate;
extern CFDataGetBytePtrFn CFDataGetBytePtr;
extern CFDataGetLengthFn CFDataGetLength;
extern CFEqualFn CFEqual;
extern CFHashFn CFHash;
extern CFNumberCreateFn CFNumberCreate;
extern CFNumberGetValueFn CFNumberGetValue;
extern CFRetainFn CFRetain;
extern CFReleaseFn CFRelease;
extern CFStringCompareFn CFStringCompare;
extern CFStringGetLengthFn CFStringGetLength;

// Array callbacks: pass the value to CFRetain and CFRelease.
const void* myRetainCallBack(CFAllocatorRef allocator, const void* value) noexcept;
// Both callbacks call through the bound CFRetain and CFRelease pointers. An array that uses them
// may be created, changed or released only after the loader has bound those pointers.
void myReleaseCallBack(CFAllocatorRef allocator, const void* value) noexcept;

// Opens CoreFoundation from its single candidate path and binds the twenty functions declared
// above.
class DerelictCoreFoundationLoader final : public SharedLibraryLoader {
public:
    DerelictCoreFoundationLoader() noexcept;
    void loadSymbols() noexcept override;
};

}  // namespace brumo
