// The macOS object runtime and the few Foundation and AppKit functions,
// bound at run time (see sharedlib.h).
//
// Messages are sent through objc_msgSend and its super and structure-return
// forms; they are bound as untyped entry points and cast at each call to
// the signature of the message (see `objcSend` in cocoawindow.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/macos/sharedlib.h"

namespace brumo {

struct objc_object;
struct objc_class;
struct objc_selector;
struct objc_ivar;
struct objc_protocol;
using id = objc_object*;
using Class = objc_class*;
using SEL = objc_selector*;
using Ivar = objc_ivar*;
using Protocol = objc_protocol;
using IMP = void (*)();
using BOOL = signed char;  // x86-64 macOS
using NSUInteger = unsigned long;
struct NSSize {
    double width, height;
};

using objc_allocateClassPairFn = Class (*)(Class superclass, const char* name, size_t extraBytes);
using objc_registerClassPairFn = void (*)(Class cls);
using objc_disposeClassPairFn = void (*)(Class cls);
using class_addIvarFn = BOOL (*)(Class cls, const char* name, size_t size, uint8_t alignment, const char* types);
using class_addMethodFn = BOOL (*)(Class cls, SEL name, IMP imp, const char* types);
using object_getInstanceVariableFn = Ivar (*)(id obj, const char* name, void** outValue);
using object_setInstanceVariableFn = Ivar (*)(id obj, const char* name, void* value);
using objc_getClassFn = Class (*)(const char* name);
using objc_lookUpClassFn = Class (*)(const char* name);
using objc_msgSendFn = void (*)();  // cast to the message's signature at each call
using sel_registerNameFn = SEL (*)(const char* name);
using objc_getProtocolFn = Protocol* (*)(const char* name);
using class_addProtocolFn = BOOL (*)(Class cls, Protocol* protocol);
using NSLogFn = void (*)(id format, ...);
using NSAllocateMemoryPagesFn = void* (*)(NSUInteger bytes);
using NSDeallocateMemoryPagesFn = void (*)(void* pointer, NSUInteger bytes);
using NSApplicationLoadFn = BOOL (*)();

extern objc_allocateClassPairFn objc_allocateClassPair;
extern objc_registerClassPairFn objc_registerClassPair;
extern objc_disposeClassPairFn objc_disposeClassPair;
extern class_addIvarFn class_addIvar;
extern class_addMethodFn class_addMethod;
extern object_getInstanceVariableFn object_getInstanceVariable;
extern object_setInstanceVariableFn object_setInstanceVariable;
extern objc_getClassFn objc_getClass;
extern objc_lookUpClassFn objc_lookUpClass;
extern objc_msgSendFn objc_msgSend;
extern objc_msgSendFn objc_msgSendSuper;
extern objc_msgSendFn objc_msgSend_stret;
extern sel_registerNameFn sel_registerName;
extern objc_getProtocolFn objc_getProtocol;
extern class_addProtocolFn class_addProtocol;
extern NSLogFn NSLog;
extern NSAllocateMemoryPagesFn NSAllocateMemoryPages;
extern NSDeallocateMemoryPagesFn NSDeallocateMemoryPages;
extern NSApplicationLoadFn NSApplicationLoad;

class DerelictCocoaLoader final : public SharedLibraryLoader {
public:
    DerelictCocoaLoader() noexcept;
    void loadSymbols() noexcept override;
};

}  // namespace brumo
