// Cocoa and object runtime loader (see cocoa.h).
#include "brumo/macos/cocoa.h"

namespace brumo {

// Every pointer starts null and only DerelictCocoaLoader::loadSymbols sets it. After unload the
// pointers keep addresses inside the closed library, so none may be called then.
objc_allocateClassPairFn objc_allocateClassPair = nullptr;
objc_registerClassPairFn objc_registerClassPair = nullptr;
objc_disposeClassPairFn objc_disposeClassPair = nullptr;
class_addIvarFn class_addIvar = nullptr;
class_addMethodFn class_addMethod = nullptr;
object_getInstanceVariableFn object_getInstanceVariable = nullptr;
object_setInstanceVariableFn object_setInstanceVariable = nullptr;
objc_getClassFn objc_getClass = nullptr;
objc_lookUpClassFn objc_lookUpClass = nullptr;
// These three share the untyped objc_msgSendFn. Each call site must cast to the exact argument and
// return types of its message, because calling through the wrong function type is undefined
// behaviour.
objc_msgSendFn objc_msgSend = nullptr;
objc_msgSendFn objc_msgSendSuper = nullptr;
objc_msgSendFn objc_msgSend_stret = nullptr;
sel_registerNameFn sel_registerName = nullptr;
objc_getProtocolFn objc_getProtocol = nullptr;
class_addProtocolFn class_addProtocol = nullptr;
// NSLog takes an object as its format, not C text, followed by C variadic arguments.
NSLogFn NSLog = nullptr;
NSAllocateMemoryPagesFn NSAllocateMemoryPages = nullptr;
NSDeallocateMemoryPagesFn NSDeallocateMemoryPages = nullptr;
NSApplicationLoadFn NSApplicationLoad = nullptr;

namespace {
// The Cocoa umbrella framework; dlsym on it also finds the object runtime
// and Foundation, which it links.
const char* const cocoaPaths[] = {
    "/System/Library/Frameworks/Cocoa.framework/Cocoa",
};
}  // namespace

// There is only one candidate path, so load returns false when the Cocoa framework does not open.
DerelictCocoaLoader::DerelictCocoaLoader() noexcept
    : SharedLibraryLoader(cocoaPaths, sizeof cocoaPaths / sizeof cocoaPaths[0]) {}

// Binds nineteen functions in this order. The first missing one ends the process, so returning
// from here means all nineteen are set.
void DerelictCocoaLoader::loadSymbols() noexcept {
    bindFunc(objc_allocateClassPair, "objc_allocateClassPair");
    bindFunc(objc_registerClassPair, "objc_registerClassPair");
    bindFunc(objc_disposeClassPair, "objc_disposeClassPair");
    bindFunc(class_addIvar, "class_addIvar");
    bindFunc(class_addMethod, "class_addMethod");
    bindFunc(object_getInstanceVariable, "object_getInstanceVariable");
    bindFunc(object_setInstanceVariable, "object_setInstanceVariable");
    bindFunc(objc_getClass, "objc_getClass");
    bindFunc(objc_lookUpClass, "objc_lookUpClass");
    bindFunc(objc_msgSend, "objc_msgSend");
    bindFunc(objc_msgSendSuper, "objc_msgSendSuper");
    bindFunc(objc_msgSend_stret, "objc_msgSend_stret");
    bindFunc(sel_registerName, "sel_registerName");
    bindFunc(objc_getProtocol, "objc_getProtocol");
    bindFunc(class_addProtocol, "class_addProtocol");
    bindFunc(NSLog, "NSLog");
    bindFunc(NSAllocateMemoryPages, "NSAllocateMemoryPages");
    bindFunc(NSDeallocateMemoryPages, "NSDeallocateMemoryPages");
    bindFunc(NSApplicationLoad, "NSApplicationLoad");
}

}  // namespace brumo
