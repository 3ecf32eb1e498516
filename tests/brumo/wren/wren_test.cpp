// Taking the scripting machine apart: a machine made here, with one object
// of every type and every buffer each may own, all allocated through the
// machine's callback, must give every block back through that callback (and
// nothing twice, nothing it did not make); foreign objects run their class's
// "<finalize>" when it has one. Also the exported class descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/wren/describe.h"
#include "brumo/wren/vm.h"
#include "brumo/wren/wrensupport.h"

namespace {

using namespace brumo;

// The machine's callback: keeps every live block and reports strays.
struct Heap {
    // Each block the callback handed out and has not yet taken back, keyed by address with its
    // size; an empty map after teardown means every block was returned.
    std::map<void*, size_t> live;
    // Counts calls that passed a pointer the callback never handed out or had already taken back,
    // such as a second free of the same block.
    int strayFrees = 0;
};

// Follows the realloc contract the machine expects: null memory allocates, a zero size frees, and
// anything else resizes. The old address leaves the map first, so a resize that moves or keeps the
// block is recorded once, under its current address.
void* trackingReallocate(void* memory, size_t newSize, void* userData) {
    Heap* heap = static_cast<Heap*>(userData);
    // An unknown pointer is counted and not passed on to free or realloc, so a double free shows
    // up as a count instead of corrupting the process heap.
    if (memory != nullptr && heap->live.erase(memory) == 0) {
        ++heap->strayFrees;
        return nullptr;
    }
    if (newSize == 0) {
        free(memory);
        return nullptr;
    }
    // realloc with null memory acts as malloc, so first allocations and later growth both go
    // through this line.
    void* block = realloc(memory, newSize);
    heap->live[block] = newSize;
    return block;
}

// Builds objects the way the machine would: through its callback, linked
// into its object list.
class Machine {
public:
    // The machine struct itself comes from the callback, so teardown has to give that block back
    // too. Names are appended in order, which puts "init" at index 0 and "<finalize>" at index 1;
    // makeClass fills slot 1 with a finalizer.
    Machine() {
        vm = static_cast<WrenVM*>(trackingReallocate(nullptr, sizeof(WrenVM), &heap));
        *vm = WrenVM{trackingReallocate, &heap, nullptr, {}};
        addMethodName("init");
        addMethodName("<finalize>");
    }

    void* alloc(size_t size) { return trackingReallocate(nullptr, size, &heap); }

    // The copy, terminator included, is a tracked block, so the heap only ends empty if its owner
    // frees it through the callback.
    char* text(const char* s) {
        char* copy = static_cast<char*>(alloc(strlen(s) + 1));
        strcpy(copy, s);
        return copy;
    }

    // Zero-filled so that pointer buffers such as variable names start null; count and capacity
    // both equal the requested length.
    template <class T>
    WrenBuffer<T> buffer(int32_t count) {
        WrenBuffer<T> b;
        b.data = static_cast<T*>(alloc(sizeof(T) * size_t(count)));
        memset(static_cast<void*>(b.data), 0, sizeof(T) * size_t(count));
        b.count = b.capacity = count;
        return b;
    }

    void addMethodName(const char* name) {
        WrenBuffer<char*>& names = vm->methodNames;
        // Grows the array by one entry per call through the callback, so the old array block is
        // erased from the map and the new one recorded; capacity is kept equal to count.
        names.data = static_cast<char**>(trackingReallocate(names.data, sizeof(char*) * size_t(names.count + 1), &heap));
        names.data[names.count++] = text(name);
        names.capacity = names.count;
    }

    template <class T>
    T* object(WrenObjType type, size_t size = sizeof(T), WrenClass* cls = nullptr) {
        // The whole block is zeroed, including any trailing room for upvalues or fields asked for
        // through size, and the header is written at offset 0 of T.
        T* o = static_cast<T*>(alloc(size));
        memset(static_cast<void*>(o), 0, size);
        WrenObj* header = reinterpret_cast<WrenObj*>(o);
        header->type = int32_t(type);
        header->classObj = cls;
        // Pushes onto the head of the machine's object list, so the list runs from the newest
        // object to the oldest.
        header->next = vm->first;
        vm->first = header;
        return o;
    }

    // A class whose method slots follow the machine's names; slot 1 is
    // "<finalize>" (set only when finalizer is given).
    WrenClass* makeClass(WrenFinalizerFn finalizer) {
        WrenClass* cls = object<WrenClass>(WrenObjType::classObj);
        // One slot without a finalizer and two with one; a class without a finalizer has no slot
        // at the "<finalize>" index at all.
        cls->methods = buffer<WrenMethod>(finalizer != nullptr ? 2 : 1);
        cls->methods.data[0] = {WrenMethodKind::primitive, nullptr};
        if (finalizer != nullptr) cls->methods.data[1] = {WrenMethodKind::foreign, reinterpret_cast<void*>(finalizer)};
        return cls;
    }

    WrenForeign* makeForeign(WrenClass* cls, int value) {
        // The block holds everything up to dataOffset plus one int of payload; recordFinalize
        // reads that int back from the data pointer.
        WrenForeign* f = object<WrenForeign>(WrenObjType::foreign, WrenForeign::dataOffset() + sizeof(int), cls);
        memcpy(f->data(), &value, sizeof value);
        return f;
    }

    Heap heap;
    WrenVM* vm;
};

// Values of the foreign objects whose finalizers ran, in call order; it is global because the
// finalizer receives only the data pointer.
std::vector<int> finalized;
void recordFinalize(void* data) {
    int value;
    memcpy(&value, data, sizeof value);
    finalized.push_back(value);
}

// Builds one object of every type, with each buffer it may own, and then lets WrenSupport's
// destructor tear the machine down.
TEST(WrenSupport, DestructionGivesEveryBlockBackThroughTheCallback) {
    finalized.clear();
    Machine m;
    WrenClass* withFinalizer = m.makeClass(recordFinalize);
    WrenClass* plain = m.makeClass(nullptr);
    // Closure block with room for three trailing pointers past the struct.
    m.object<WrenClosure>(WrenObjType::closure, sizeof(WrenClosure) + 3 * sizeof(void*));
    WrenFiber* fiber = m.object<WrenFiber>(WrenObjType::fiber);
    // The fiber keeps only the data pointers of its stack and frames, not WrenBuffer records.
    fiber->stack = m.buffer<WrenValue>(64).data;
    fiber->frames = m.buffer<WrenCallFrame>(4).data;
    WrenFn* fn = m.object<WrenFn>(WrenObjType::fn);
    fn->code = m.buffer<uint8_t>(40);
    fn->constants = m.buffer<WrenValue>(5);
    fn->debug = static_cast<WrenFnDebug*>(m.alloc(sizeof(WrenFnDebug)));
    fn->debug->name = m.text("draw(_)");
    fn->debug->sourceLines = m.buffer<int32_t>(40);
    WrenFn* bare = m.object<WrenFn>(WrenObjType::fn);  // no buffers, no debug record
    (void)bare;
    m.makeForeign(withFinalizer, 42);
    m.makeForeign(plain, 7);  // its class has no "<finalize>" slot
    m.object<WrenInstance>(WrenObjType::instance, sizeof(WrenInstance) + 2 * sizeof(WrenValue));
    m.object<WrenList>(WrenObjType::list)->elements = m.buffer<WrenValue>(9);
    WrenMap* map = m.object<WrenMap>(WrenObjType::map);
    // Map entries are a bare pointer, with the capacity held in the map itself.
    map->entries = m.buffer<WrenMapEntry>(16).data;
    map->capacity = 16;
    WrenModule* module = m.object<WrenModule>(WrenObjType::module);
    module->variables = m.buffer<WrenValue>(2);
    module->variableNames = m.buffer<char*>(2);
    module->variableNames.data[0] = m.text("UIKnob");
    module->variableNames.data[1] = m.text("UISlider");
    // Range, string and upvalue get only a type tag and a block size here; their payloads stay
    // zero.
    m.object<WrenObj>(WrenObjType::range, 32);
    m.object<WrenObj>(WrenObjType::string, 48);
    m.object<WrenObj>(WrenObjType::upvalue, 40);
    // Guards against a setup with too few blocks for an empty map at the end to prove anything.
    ASSERT_GT(m.heap.live.size(), 30u);

    {
        WrenSupport support(m.vm);
        // Before it is destroyed, the support object also holds a module source, a foreign method
        // and an exported class description.
        support.addModuleSource("ui", "class UI {}");
        support.addForeignMethod("ui", "UIKnob", "value=(_)");
        static const ScriptClassInfo knobInfo = {"brumo.pbrwidgets.knob.UIKnob"};
        support.addExportedClass(mallocNew<ScriptExportClass>(&knobInfo, "UIKnob"));
        EXPECT_EQ(support.numModuleSources(), 1u);
        EXPECT_EQ(support.numForeignMethods(), 1u);
    }
    // Checked after the scope, so the support destructor is what must have freed every block; on
    // failure the number of blocks left is printed.
    EXPECT_TRUE(m.heap.live.empty()) << m.heap.live.size() << " blocks never given back";
    EXPECT_EQ(m.heap.strayFrees, 0);
    // Only the class of the object holding 42 had a finalizer slot; the object holding 7 is freed
    // without a call.
    EXPECT_EQ(finalized, std::vector<int>{42});
}

// The class holds a foreign method in slot 0, but the machine's only name is "init", so no slot
// index names "<finalize>" and nothing may run.
TEST(WrenSupport, NoFinalizerRunsWhenTheMachineHasNoSuchMethodName) {
    finalized.clear();
    Heap heap;
    WrenVM* vm = static_cast<WrenVM*>(trackingReallocate(nullptr, sizeof(WrenVM), &heap));
    *vm = WrenVM{trackingReallocate, &heap, nullptr, {}};
    // One name only, so the class's slot 0 is not "<finalize>".
    char* name = static_cast<char*>(trackingReallocate(nullptr, 5, &heap));
    strcpy(name, "init");
    vm->methodNames.data = static_cast<char**>(trackingReallocate(nullptr, sizeof(char*), &heap));
    vm->methodNames.data[0] = name;
    vm->methodNames.count = vm->methodNames.capacity = 1;
    WrenClass* cls = static_cast<WrenClass*>(trackingReallocate(nullptr, sizeof(WrenClass), &heap));
    memset(static_cast<void*>(cls), 0, sizeof *cls);
    cls->obj.type = int32_t(WrenObjType::classObj);
    cls->methods.data = static_cast<WrenMethod*>(trackingReallocate(nullptr, sizeof(WrenMethod), &heap));
    cls->methods.data[0] = {WrenMethodKind::foreign, reinterpret_cast<void*>(recordFinalize)};
    cls->methods.count = cls->methods.capacity = 1;
    WrenForeign* foreign =
        static_cast<WrenForeign*>(trackingReallocate(nullptr, WrenForeign::dataOffset() + sizeof(int), &heap));
    // Header of type foreign, with the bool false, pointing at cls and ending the list.
    foreign->obj = WrenObj{int32_t(WrenObjType::foreign), false, cls, nullptr};
    cls->obj.next = &foreign->obj;
    // The list holds the class and then the foreign object.
    vm->first = &cls->obj;

    { WrenSupport support(vm); }
    EXPECT_TRUE(finalized.empty());
    EXPECT_TRUE(heap.live.empty());
    EXPECT_EQ(heap.strayFrees, 0);
}

// Type 12 is outside the listed object types; the machine here lives on the stack, and only the
// object block comes from the callback.
void freeObjectOfType12() {
    Heap heap;
    WrenVM vm{trackingReallocate, &heap, nullptr, {}};
    WrenObj* object = static_cast<WrenObj*>(trackingReallocate(nullptr, sizeof(WrenObj), &heap));
    *object = WrenObj{12, false, nullptr, nullptr};
    wrenFreeObj(&vm, object);
}

TEST(WrenFreeObjDeath, AnImpossibleTypeEndsTheProcess) {
    // The threadsafe style runs the death test in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expects the process to die with this message in its output.
    EXPECT_DEATH(freeObjectOfType12(), "impossible script object type 12");
}

TEST(ScriptExportClass, KeepsItsNameItsRecordAndNumbersItsProperties) {
    static const ScriptClassInfo info = {"brumo.pbrwidgets.slider.UISlider"};
    char name[] = "UISlider";
    ScriptExportClass exported(&info, name);
    // Changing the source array after construction must not change the stored name.
    name[0] = 'X';  // the description keeps its own copy
    EXPECT_STREQ(exported.wrenClassNameZ(), "UISlider");
    EXPECT_EQ(exported.concreteClassInfo(), &info);
    EXPECT_STREQ(exported.fullClassName(), "brumo.pbrwidgets.slider.UISlider");

    // The given indices 99, -1 and 0 are replaced by the positions in the list, 0, 1 and 2.
    exported.addProperty({"litTrailDiffuse", ScriptPropertyType::rgba, 16, 99});
    exported.addProperty({"trailWidth", ScriptPropertyType::float32, 24, -1});
    exported.addProperty({"shadowHeight", ScriptPropertyType::float32, 28, 0});
    ASSERT_EQ(exported.properties().length(), 3u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(exported.properties()[size_t(i)].index, i);
    EXPECT_STREQ(exported.properties()[1].identifier, "trailWidth");
    EXPECT_EQ(exported.properties()[1].offset, 24u);
}

}  // namespace
