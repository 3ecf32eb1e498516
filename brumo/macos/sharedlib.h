// Run-time loading of the macOS system libraries.
//
// The macOS window and the macOS plug-in formats call the system frameworks
// through process-wide function pointers that a loader fills with dlopen and
// dlsym, so that nothing here links against a framework and the code
// compiles (and is carried, unused) on Linux. `SharedLibraryLoader` opens one
// library from a list of candidate paths; each derived loader binds its
// library's functions, in the order of its list, in `loadSymbols`. A function
// that the opened library lacks ends the process, with a line on standard
// error naming it: code built against these pointers cannot run without them.
//
// Nothing in these deliverables constructs a loader.
//
// Threads: load and loadSymbols on one thread, before any pointer is used;
// the pointers are then read from any thread.
#pragma once

#include <cstddef>

namespace brumo {

class SharedLibraryLoader {
public:
    virtual ~SharedLibraryLoader();
    SharedLibraryLoader(const SharedLibraryLoader&) = delete;
    SharedLibraryLoader& operator=(const SharedLibraryLoader&) = delete;

    // Opens the first candidate path that opens; false when none does.
    bool load() noexcept;
    // Opens this file instead of the candidates; false when it does not open.
    bool loadFrom(const char* path) noexcept;
    bool isLoaded() const noexcept { return handle != nullptr; }
    // Closes the library (the bound pointers keep their values).
    void unload() noexcept;

    // Binds every function of the library's list, in order; a missing
    // function, or no library loaded, ends the process.
    virtual void loadSymbols() noexcept = 0;

    const char* const* libraryNames() const noexcept { return names; }
    size_t numLibraryNames() const noexcept { return numNames; }

protected:
    // names: candidate paths, static text.
    SharedLibraryLoader(const char* const* names, size_t numNames) noexcept;

    // The function called name in the opened library; ends the process
    // when it is missing.
    void* findFunctionOrDie(const char* name) noexcept;

    template <class F>
    void bindFunc(F& pointer, const char* name) noexcept {
        pointer = reinterpret_cast<F>(findFunctionOrDie(name));
    }

private:
    void* handle = nullptr;
    const char* const* names;
    size_t numNames;
};

}  // namespace brumo
