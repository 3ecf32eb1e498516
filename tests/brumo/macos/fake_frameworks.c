/* A stand-in for the macOS libraries: exports every function the loaders
   bind, each returning its own name. Built twice, once without
   CGImageRelease, to see a missing function end the process. */
#define F(name) \
    __attribute__((visibility("default"))) const char* name(void) { return #name; }

F(CGContextDrawImage)
F(CGImageCreate)
#ifndef WITHOUT_CGIMAGERELEASE
F(CGImageRelease)
#endif
F(CGDataProviderCreateWithData)
F(CGDataProviderRelease)

F(objc_allocateClassPair)
F(objc_registerClassPair)
F(objc_disposeClassPair)
F(class_addIvar)
F(class_addMethod)
F(object_getInstanceVariable)
F(object_setInstanceVariable)
F(objc_getClass)
F(objc_lookUpClass)
F(objc_msgSend)
F(objc_msgSendSuper)
F(objc_msgSend_stret)
F(sel_registerName)
F(objc_getProtocol)
F(class_addProtocol)
F(NSLog)
F(NSAllocateMemoryPages)
F(NSDeallocateMemoryPages)
F(NSApplicationLoad)

F(GetComponentInfo)
F(GetComponentInstanceStorage)
F(SetComponentInstanceStorage)

F(CFArrayCreate)
F(CFArrayCreateMutable)
F(CFArrayAppendValue)
F(CFAllocatorAllocate)
F(CFAllocatorDeallocate)
F(CFBundleGetMainBundle)
F(CFBundleCopyBundleURL)
F(CFBundleGetBundleWithIdentifier)
F(CFCopyDescription)
F(CFDataCreate)
F(CFDataGetBytePtr)
F(CFDataGetLength)
F(CFEqual)
F(CFHash)
F(CFNumberCreate)
F(CFNumberGetValue)
F(CFRetain)
F(CFRelease)
F(CFStringCompare)
F(CFStringGetLength)

F(AudioUnitGetProperty)
F(AudioUnitRender)
F(AUEventListenerNotify)
