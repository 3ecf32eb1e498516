// Scripting support of the UI: one scripting machine, the texts it was
// handed, and the descriptions of the UI classes it may see.
//
// `WrenSupport` owns a machine made elsewhere (vm.h), owned copies of the
// texts given to the machine (module sources as (module name, source) pairs,
// foreign methods as (module, class, signature) triples) and the exported
// class descriptions. Its destruction takes everything apart: every object
// of the machine (with `wrenFreeObj`), the machine's method names, then the
// machine itself, all through the machine's reallocation callback; then the
// texts and the descriptions.
//
// Nothing in these deliverables makes one.
//
// Threads: the thread that owns the UI.
#pragma once

#include "brumo/core/vec.h"
#include "brumo/wren/describe.h"
#include "brumo/wren/vm.h"

namespace brumo {

class WrenSupport {
public:
    // Takes ownership of vm, which its own callback allocated (null: none).
    explicit WrenSupport(WrenVM* vm) noexcept : _vm(vm) {}
    ~WrenSupport();
    WrenSupport(const WrenSupport&) = delete;
    WrenSupport& operator=(const WrenSupport&) = delete;

    WrenVM* vm() noexcept { return _vm; }

    // Keep copies of the texts.
    void addModuleSource(const char* moduleName, const char* source) noexcept;
    void addForeignMethod(const char* moduleName, const char* className, const char* signature) noexcept;
    // Takes ownership (made with mallocNew).
    void addExportedClass(ScriptExportClass* exported) noexcept;

    size_t numModuleSources() const noexcept { return _moduleSources.length(); }
    size_t numForeignMethods() const noexcept { return _foreignMethods.length(); }
    const Vec<ScriptExportClass*>& exportedClasses() const noexcept { return _exportedClasses; }

private:
    struct TextPair {
        char* first;
        char* second;
    };
    struct TextTriple {
        char* first;
        char* second;
        char* third;
    };

    void freeMachine() noexcept;

    WrenVM* _vm;
    Vec<TextPair> _moduleSources;
    Vec<TextTriple> _foreignMethods;
    Vec<ScriptExportClass*> _exportedClasses;
};

}  // namespace brumo
