// CoreServices, bound at run time (see sharedlib.h): the Component Manager
// calls of the macOS component plug-in format.
#pragma once

#include <cstdint>

#include "brumo/macos/sharedlib.h"

namespace brumo {

// Opaque records: Component and ComponentInstance are pointers that the Component Manager hands
// out and takes back.
struct ComponentRecordOpaque;
struct ComponentInstanceOpaque;
using Component = ComponentRecordOpaque*;
using ComponentInstance = ComponentInstanceOpaque*;
using Handle = char**;
using OSErr = int16_t;
using OSType = uint32_t;

// GetComponentInfo fills this through a pointer, so the five fields keep the framework's order and
// 32-bit widths.
struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

using GetComponentInfoFn = OSErr (*)(Component component, ComponentDescription* description, Handle name,
                                     Handle info, Handle icon);
using GetComponentInstanceStorageFn = Handle (*)(ComponentInstance instance);
using SetComponentInstanceStorageFn = void (*)(ComponentInstance instance, Handle storage);

// Defined null in coreservices.cpp. The instance storage pair reads and replaces the Handle stored
// on a component instance.
extern GetComponentInfoFn GetComponentInfo;
extern GetComponentInstanceStorageFn GetComponentInstanceStorage;
extern SetComponentInstanceStorageFn SetComponentInstanceStorage;

// Opens CoreServices and binds these three functions.
class DerelictCoreServicesLoader final : public SharedLibraryLoader {
public:
    DerelictCoreServicesLoader() noexcept;
    void loadSymbols() noexcept override;
};

}  // namespace brumo
