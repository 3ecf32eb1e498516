// Descriptions of the UI classes that scripts may see.
//
// A `ScriptExportClass` names one exported class for the scripting machine:
// its script-side class name, its run-time class record (which carries the
// full, module-qualified name of the C++ class) and its properties, each
// numbered by its place in the list.
//
// Threads: built and read by the thread that owns the scripting support.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"

namespace brumo {

// Run-time record of a class: static data, one per exported class.
struct ScriptClassInfo {
    const char* fullName;  // module-qualified, e.g. "brumo.pbrwidgets.knob.UIKnob"
};

enum class ScriptPropertyType : int32_t {
    boolean = 0,
    int32 = 1,
    float32 = 2,
    rgba = 3,
};

struct ScriptPropertyDesc {
    const char* identifier;  // static text
    ScriptPropertyType type;
    size_t offset;  // of the field in the object
    int32_t index;  // place in the class's property list, set by addProperty
};

class ScriptExportClass {
public:
    // Copies the script-side name; the class record is static data.
    ScriptExportClass(const ScriptClassInfo* classInfo, const char* wrenClassName) noexcept;
    ~ScriptExportClass();
    ScriptExportClass(const ScriptExportClass&) = delete;
    ScriptExportClass& operator=(const ScriptExportClass&) = delete;

    const Vec<ScriptPropertyDesc>& properties() const noexcept { return _properties; }
    const char* wrenClassNameZ() const noexcept { return _wrenClassNameZ; }
    const ScriptClassInfo* concreteClassInfo() const noexcept { return _concreteClassInfo; }
    const char* fullClassName() const noexcept { return _concreteClassInfo->fullName; }

    // Appends desc with its index set to the number of properties before it.
    void addProperty(ScriptPropertyDesc desc) noexcept;

private:
    char* _wrenClassNameZ;  // owned
    const ScriptClassInfo* _concreteClassInfo;
    Vec<ScriptPropertyDesc> _properties;
};

}  // namespace brumo
