// Profiler interface of the toolkit.
//
// A profiler records named instants and begin/end spans for later
// inspection. These builds never set one: `NullProfiler` is the stand-in that
// takes every call and records nothing, so code that reports to a profiler
// needs no null checks when one is wanted.
//
// Threads: a profiler is used by the thread that owns it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brumo {

// Bytes a profiler hands out; owned by the profiler, valid until its next call.
struct ProfilerBytes {
    const uint8_t* data = nullptr;
    size_t length = 0;
};

class IProfiler {
public:
    virtual ~IProfiler() = default;
    // Each returns the profiler itself, so calls chain.
    virtual IProfiler* category(const char* name) = 0;
    virtual IProfiler* instant(const char* name) = 0;
    virtual IProfiler* begin(const char* name) = 0;
    virtual IProfiler* end() = 0;
    virtual ProfilerBytes toBytes() = 0;
};

class NullProfiler final : public IProfiler {
public:
    IProfiler* category(const char*) override { return this; }
    IProfiler* instant(const char*) override { return this; }
    IProfiler* begin(const char*) override { return this; }
    IProfiler* end() override { return this; }
    ProfilerBytes toBytes() override { return {}; }
};

}  // namespace brumo
