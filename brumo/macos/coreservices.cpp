// CoreServices loader (see coreservices.h).
#include "brumo/macos/coreservices.h"

namespace brumo {

// Null until loadSymbols binds them from CoreServices.
GetComponentInfoFn GetComponentInfo = nullptr;
GetComponentInstanceStorageFn GetComponentInstanceStorage = nullptr;
SetComponentInstanceStorageFn SetComponentInstanceStorage = nullptr;

namespace {
// A single candidate path, with no fallback if it does not open.
const char* const coreServicesPaths[] = {
    "/System/Library/Frameworks/CoreServices.framework/CoreServices",
};
}  // namespace

// The count comes from sizeof of the path list.
DerelictCoreServicesLoader::DerelictCoreServicesLoader() noexcept
    : SharedLibraryLoader(coreServicesPaths, sizeof coreServicesPaths / sizeof coreServicesPaths[0]) {}

// Binds the three Component Manager functions in order; a missing one ends the process.
void DerelictCoreServicesLoader::loadSymbols() noexcept {
    bindFunc(GetComponentInfo, "GetComponentInfo");
    bindFunc(GetComponentInstanceStorage, "GetComponentInstanceStorage");
    bindFunc(SetComponentInstanceStorage, "SetComponentInstanceStorage");
}

}  // namespace brumo
