// The scripting machine's object model, as far as this toolkit keeps it.
//
// UI scripts run on a small Wren machine. Of the machine, these builds hold
// only what is needed to take one apart: its records and `wrenFreeObj`. A
// machine (`WrenVM`) has one reallocation callback through which every block
// it owns is made, grown and freed, the list of all its objects (linked
// through `next`) and the table of method names, whose index of a name is
// that method's slot in every class's method array.
//
// Object types 0 to 11. Which buffers an object owns (each made through the
// callback, freed by `wrenFreeObj` through it too):
//   0 class     its method array
//   1 closure   nothing (its upvalue pointers follow the header)
//   2 fiber     its value stack and its call frames
//   3 fn        its byte code, its constants and its debug record (the
//               record, its name and its line table)
//   4 foreign   nothing (its data follows the header); before it goes, its
//               class's "<finalize>" method, when it has one, is called with
//               the data
//   5 instance  nothing (its fields follow the header)
//   6 list      its element array
//   7 map       its entry array
//   8 module    its variables, and its variable names with their array
//   9 range, 10 string, 11 upvalue: nothing
// Any other type is impossible and ends the process.
//
// Threads: a machine belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brumo {

// (memory, newSize, userData) -> memory. newSize 0 frees memory and returns
// null; memory null allocates.
using WrenReallocateFn = void* (*)(void* memory, size_t newSize, void* userData);
// Called with a foreign object's data just before the object is freed.
using WrenFinalizerFn = void (*)(void* data);

using WrenValue = uint64_t;

enum class WrenObjType : int32_t {
    classObj = 0,
    closure = 1,
    fiber = 2,
    fn = 3,
    foreign = 4,
    instance = 5,
    list = 6,
    map = 7,
    module = 8,
    range = 9,
    string = 10,
    upvalue = 11,
};

// A buffer owned by an object or by the machine.
template <class T>
struct WrenBuffer {
    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

struct WrenClass;

// Header of every object.
struct WrenObj {
    int32_t type;  // a WrenObjType
    bool isDark;
    WrenClass* classObj;
    WrenObj* next;  // next object of the machine
};

enum class WrenMethodKind : int32_t {
    none = 0,       // the class has no method in this slot
    primitive = 1,  // built into the machine
    foreign = 2,    // a C function; for "<finalize>" a WrenFinalizerFn
    block = 3,      // a closure of the script
};

struct WrenMethod {
    WrenMethodKind kind;
    void* target;  // the function or closure, per kind
};

struct WrenClass {
    WrenObj obj;
    WrenClass* superclass;
    int32_t numFields;
    WrenBuffer<WrenMethod> methods;  // indexed by method name (WrenVM.methodNames)
    WrenObj* name;
};

struct WrenClosure {
    WrenObj obj;
    WrenObj* fn;
    // upvalue pointers follow
};

struct WrenCallFrame {
    const uint8_t* ip;
    WrenObj* closure;
    WrenValue* stackStart;
};

struct WrenFiber {
    WrenObj obj;
    WrenValue* stack;
    WrenValue* stackTop;
    int32_t stackCapacity;
    WrenCallFrame* frames;
    int32_t numFrames;
    int32_t frameCapacity;
    WrenObj* caller;
};

struct WrenFnDebug {
    char* name;                   // owned
    WrenBuffer<int32_t> sourceLines;  // line of each byte of code
};

struct WrenFn {
    WrenObj obj;
    WrenBuffer<uint8_t> code;
    WrenBuffer<WrenValue> constants;
    WrenObj* module;
    int32_t maxSlots;
    int32_t numUpvalues;
    int32_t arity;
    WrenFnDebug* debug;  // owned
};

struct WrenForeign {
    WrenObj obj;
    // the foreign data follows, 16-byte aligned
    void* data() noexcept { return reinterpret_cast<unsigned char*>(this) + dataOffset(); }
    static constexpr size_t dataOffset() noexcept { return (sizeof(WrenObj) + 15) & ~size_t(15); }
};

struct WrenInstance {
    WrenObj obj;
    // fields follow
};

struct WrenList {
    WrenObj obj;
    WrenBuffer<WrenValue> elements;
};

struct WrenMapEntry {
    WrenValue key;
    WrenValue value;
};

struct WrenMap {
    WrenObj obj;
    uint32_t capacity;
    uint32_t count;
    WrenMapEntry* entries;  // capacity entries
};

struct WrenModule {
    WrenObj obj;
    WrenBuffer<WrenValue> variables;
    WrenBuffer<char*> variableNames;  // each name owned
    WrenObj* name;
};

struct WrenVM {
    WrenReallocateFn reallocateFn;
    void* userData;
    WrenObj* first;                  // every object of the machine
    WrenBuffer<char*> methodNames;   // each name owned
};

// Index of name in a name table, or -1.
int32_t wrenFindName(const WrenBuffer<char*>& table, const char* name) noexcept;

// Frees one object (what it owns, then the object) through the machine's
// callback; a foreign object's finalizer runs first. Does not unlink it
// from the machine's list.
void wrenFreeObj(WrenVM* vm, WrenObj* object) noexcept;

// Frees a block through the machine's callback.
void wrenFreeBlock(WrenVM* vm, void* memory) noexcept;

}  // namespace brumo
