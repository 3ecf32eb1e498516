// Opening a macOS library and binding its functions (see sharedlib.h).
#include "brumo/macos/sharedlib.h"

#include <dlfcn.h>

#include <cstdio>

#include "brumo/core/nogc.h"

namespace brumo {

// Keeps a pointer to the caller's array, not a copy, so the list must outlive the loader.
SharedLibraryLoader::SharedLibraryLoader(const char* const* names, size_t numNames) noexcept
    : names(names), numNames(numNames) {}

SharedLibraryLoader::~SharedLibraryLoader() {
    unload();
}

// Stops at the first path that opens. If a library is already open the loop never runs and the
// result is true; with no candidates the result is false.
bool SharedLibraryLoader::load() noexcept {
    for (size_t i = 0; i < numNames && handle == nullptr; ++i) loadFrom(names[i]);
    return handle != nullptr;
}

// Because the old library is closed first, a failed path leaves the loader with no library, even
// if one was open before.
bool SharedLibraryLoader::loadFrom(const char* path) noexcept {
    unload();
    // RTLD_NOW resolves the library's references when it opens; RTLD_LOCAL keeps its symbols out
    // of later global lookups.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr;
}

void SharedLibraryLoader::unload() noexcept {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
}

void* SharedLibraryLoader::findFunctionOrDie(const char* name) noexcept {
    // A null handle would make dlsym search the whole process (RTLD_DEFAULT).
    if (handle == nullptr) {
        fprintf(stderr, "brumo: no macOS library loaded to bind %s from\n", name);
        fatalError();
    }
    void* function = dlsym(handle, name);
    if (function == nullptr) {
        fprintf(stderr, "brumo: missing macOS function %s\n", name);
        fatalError();
    }
    return function;
}

}  // namespace brumo
