// Descriptions of exported UI classes (see describe.h).
#include "brumo/wren/describe.h"

#include <cstdlib>
#include <cstring>

namespace brumo {

namespace {
// Heap copy including the terminating zero, so the destructor's free releases the script-side
// name.
char* copyText(const char* text) noexcept {
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(mallocOrDie(n));
    memcpy(copy, text, n);
    return copy;
}
}  // namespace

ScriptExportClass::ScriptExportClass(const ScriptClassInfo* classInfo, const char* wrenClassName) noexcept
    : _wrenClassNameZ(copyText(wrenClassName)), _concreteClassInfo(classInfo) {}

ScriptExportClass::~ScriptExportClass() {
    free(_wrenClassNameZ);
}

void ScriptExportClass::addProperty(ScriptPropertyDesc desc) noexcept {
    // The count before appending, so properties are numbered 0, 1, 2 in order of addition; any
    // index the caller set is overwritten.
    desc.index = int32_t(_properties.length());
    _properties.append(desc);
}

}  // namespace brumo
