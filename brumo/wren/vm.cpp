// Taking objects of the scripting machine apart (see vm.h).
#include "brumo/wren/vm.h"

#include <cstdio>
#include <cstring>

#include "brumo/core/nogc.h"

namespace brumo {

// Linear strcmp scan; with duplicate names the lowest index wins, and an empty table gives -1.
int32_t wrenFindName(const WrenBuffer<char*>& table, const char* name) noexcept {
    for (int32_t i = 0; i < table.count; ++i)
        if (strcmp(table.data[i], name) == 0) return i;
    return -1;
}

void wrenFreeBlock(WrenVM* vm, void* memory) noexcept {
    // Size 0 makes the callback free the block; null is skipped, so buffers that were never
    // allocated can be passed without a check.
    if (memory != nullptr) vm->reallocateFn(memory, 0, vm->userData);
}

namespace {

// A class's finalizer sits in the method slot numbered by "<finalize>" in the machine's name
// table; nothing runs when that name is absent, when the class's method array is too short for the
// slot, or when the slot holds no foreign function.
void runFinalizer(WrenVM* vm, WrenForeign* foreign) noexcept {
    const int32_t symbol = wrenFindName(vm->methodNames, "<finalize>");
    if (symbol < 0) return;
    WrenClass* cls = foreign->obj.classObj;
    if (cls == nullptr || symbol >= cls->methods.count) return;
    const WrenMethod& method = cls->methods.data[symbol];
    if (method.kind != WrenMethodKind::foreign || method.target == nullptr) return;
    reinterpret_cast<WrenFinalizerFn>(method.target)(foreign->data());
}

}  // namespace

// Buffers are freed before the object, because the pointers to them live in the object block.
void wrenFreeObj(WrenVM* vm, WrenObj* object) noexcept {
    switch (WrenObjType(object->type)) {
    case WrenObjType::classObj:
        wrenFreeBlock(vm, reinterpret_cast<WrenClass*>(object)->methods.data);
        break;
    case WrenObjType::fiber: {
        WrenFiber* fiber = reinterpret_cast<WrenFiber*>(object);
        wrenFreeBlock(vm, fiber->frames);
        wrenFreeBlock(vm, fiber->stack);
        break;
    }
    case WrenObjType::fn: {
        WrenFn* fn = reinterpret_cast<WrenFn*>(object);
        wrenFreeBlock(vm, fn->constants.data);
        wrenFreeBlock(vm, fn->code.data);
        if (fn->debug != nullptr) {
            // Name and line table first, then the record that points to them.
            wrenFreeBlock(vm, fn->debug->name);
            wrenFreeBlock(vm, fn->debug->sourceLines.data);
            wrenFreeBlock(vm, fn->debug);
        }
        break;
    }
    case WrenObjType::foreign:
        // The finalizer sees the data while the object is still allocated; the data lives inside
        // the object block, so nothing else is freed here.
        runFinalizer(vm, reinterpret_cast<WrenForeign*>(object));
        break;
    case WrenObjType::list:
        wrenFreeBlock(vm, reinterpret_cast<WrenList*>(object)->elements.data);
        break;
    case WrenObjType::map:
        wrenFreeBlock(vm, reinterpret_cast<WrenMap*>(object)->entries);
        break;
    case WrenObjType::module: {
        WrenModule* module = reinterpret_cast<WrenModule*>(object);
        for (int32_t i = 0; i < module->variableNames.count; ++i) wrenFreeBlock(vm, module->variableNames.data[i]);
        wrenFreeBlock(vm, module->variableNames.data);
        wrenFreeBlock(vm, module->variables.data);
        break;
    }
    case WrenObjType::closure:
    case WrenObjType::instance:
    case WrenObjType::range:
    case WrenObjType::string:
    case WrenObjType::upvalue:
        break;  // everything they hold follows their header
    default:
        fprintf(stderr, "brumo: impossible script object type %d\n", int(object->type));
        fatalError();
    }
    wrenFreeBlock(vm, object);
}

}  // namespace brumo
