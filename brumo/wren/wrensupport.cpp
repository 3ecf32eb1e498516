// Scripting support of the UI (see wrensupport.h).
#include "brumo/wren/wrensupport.h"

#include <cstdlib>
#include <cstring>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {
// Heap copy including the terminating zero; the destructor releases each copy with free.
char* copyText(const char* text) noexcept {
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(mallocOrDie(n));
    memcpy(copy, text, n);
    return copy;
}
}  // namespace

// Each copied text is released with free, each description with destroyAndFree.
WrenSupport::~WrenSupport() {
    freeMachine();
    for (TextPair& p : _moduleSources) {
        free(p.first);
        free(p.second);
    }
    for (TextTriple& t : _foreignMethods) {
        free(t.first);
        free(t.second);
        free(t.third);
    }
    for (ScriptExportClass* c : _exportedClasses) destroyAndFree(c);
}

void WrenSupport::freeMachine() noexcept {
    if (_vm == nullptr) return;
    // Each object's next is read before wrenFreeObj releases the object, since that field lies in
    // the freed block.
    WrenObj* object = _vm->first;
    while (object != nullptr) {
        WrenObj* next = object->next;
        wrenFreeObj(_vm, object);
        object = next;
    }
    _vm->first = nullptr;
    // Each name is its own block, freed before the array of pointers.
    for (int32_t i = 0; i < _vm->methodNames.count; ++i) wrenFreeBlock(_vm, _vm->methodNames.data[i]);
    wrenFreeBlock(_vm, _vm->methodNames.data);
    // The callback is read before the block that holds it goes.
    WrenReallocateFn reallocate = _vm->reallocateFn;
    void* userData = _vm->userData;
    // The machine block itself is freed through its own callback; _vm is then nulled so a second
    // call returns at once.
    reallocate(_vm, 0, userData);
    _vm = nullptr;
}

void WrenSupport::addModuleSource(const char* moduleName, const char* source) noexcept {
    // Both texts are copied, so the caller's strings need not outlive this call.
    _moduleSources.append(TextPair{copyText(moduleName), copyText(source)});
}

void WrenSupport::addForeignMethod(const char* moduleName, const char* className, const char* signature) noexcept {
    _foreignMethods.append(TextTriple{copyText(moduleName), copyText(className), copyText(signature)});
}

void WrenSupport::addExportedClass(ScriptExportClass* exported) noexcept {
    _exportedClasses.append(exported);
}

}  // namespace brumo
