// Timed FIFO: level samples from the audio thread to an editor meter.
//
// The producer (audio thread) pushes every sample of a block and the FIFO
// keeps one in every `divider`; the consumer (editor thread) copies the
// oldest samples it holds and then discards as many as correspond to the
// time that has passed (1 % faster than real time), so the display follows
// the audio without the two threads ever waiting for each other. Both
// sides only try the lock: a busy producer drops its samples, a busy
// consumer reads nothing this time. A full FIFO keeps the newest samples.
//
// size and divider are powers of two. A FIFO without a buffer (size 0, or
// an allocation that failed) drops every push and reads nothing. The
// position counters wrap modulo 2^32, which the masks make harmless.
//
// Threads: one producer (pushSamples, audio thread: allocates nothing,
// never blocks), one consumer (readOldestDataAndDropSome). initialize and
// destruction belong to the owner, while neither side runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/core/sync.h"

namespace brumo {

template <class T>
class TimedFIFO {
public:
    TimedFIFO() = default;
    TimedFIFO(const TimedFIFO&) = delete;
    TimedFIFO& operator=(const TimedFIFO&) = delete;
    ~TimedFIFO() {
        _mutex.destroy();
        free(_buffer);
    }

    // Owner, before use or to change the size; empties the FIFO.
    void initialize(int32_t size, int32_t divider) noexcept {
        if (size < 0 || (size & (size - 1)) != 0) fatalError();  // size must be a power of two (or 0)
        if (divider < 1 || (divider & (divider - 1)) != 0) fatalError();  // divider must be a power of two
        _indexMask = uint32_t(size) - 1;
        _subsamplingMask = uint32_t(divider) - 1;
        _invDivider = 1.0f / float(divider);
        _count = 0;
        _readIndex = 0;
        _subsamplingCounter = 0;
        if (size == 0) {
            free(_buffer);
            _buffer = nullptr;
            _capacity = 0;
        } else {
            T* grown = static_cast<T*>(realloc(_buffer, sizeof(T) * size_t(size)));
            if (grown == nullptr) {
                free(_buffer);  // keep running without a meter
                _buffer = nullptr;
                _capacity = 0;
            } else {
                _buffer = grown;
                _capacity = uint64_t(size);
            }
        }
        _mutex.destroy();
        _mutex.lazyThreadSafeInitialization();
        _timeAccumulated = 0.0f;
        _dropRemainder = 0.0f;
    }

    // Producer (audio thread): keeps every divider-th sample; drops the
    // whole block when the consumer holds the lock.
    void pushSamples(const T* samples, int32_t n, float sampleRate) noexcept {
        _sampleRate.exchange(sampleRate);
        if (_capacity == 0) return;
        if (!_mutex.tryLock()) return;
        for (int32_t i = 0; i < n; ++i) {
            ++_subsamplingCounter;
            if ((_subsamplingCounter & _subsamplingMask) != 0) continue;
            _buffer[(_readIndex + _count) & _indexMask] = samples[i];
            if (_count < _capacity)
                ++_count;
            else
                ++_readIndex;  // full: the oldest sample was overwritten
        }
        _mutex.unlock();
    }

    // Consumer: copies the oldest min(stored, destLength) samples into dest
    // and returns how many; then drops the samples that dt seconds (since
    // the previous call) correspond to, keeping at least min(keepAtLeast,
    // copied - 1) stored. Returns 0 when the producer holds the lock; the
    // time is then carried to the next call.
    int32_t readOldestDataAndDropSome(T* dest, int32_t destLength, double dt, int32_t keepAtLeast) noexcept {
        _timeAccumulated = static_cast<float>(_timeAccumulated + dt * 1.01);
        if (_capacity == 0 || destLength <= 0) return 0;
        if (!_mutex.tryLock()) return 0;
        const uint32_t n = _count < uint32_t(destLength) ? _count : uint32_t(destLength);
        if (n == 0) {
            _mutex.unlock();
            return 0;
        }
        uint32_t keep = keepAtLeast < 0 ? 0 : uint32_t(keepAtLeast);
        if (keep > n - 1) keep = n - 1;
        for (uint32_t k = 0; k < n; ++k) dest[k] = _buffer[(_readIndex + k) & _indexMask];

        float drop = _sampleRate.load() * _timeAccumulated * _invDivider + _dropRemainder;
        const float most = float(_count - keep);
        if (!(drop >= 0.0f)) drop = 0.0f;  // also a NaN sample rate or time
        if (drop > most) drop = most;
        const uint32_t d = static_cast<uint32_t>(drop);
        _dropRemainder = drop - float(d);
        _timeAccumulated = 0.0f;
        _count -= d;
        _readIndex += d;
        _mutex.unlock();
        return int32_t(n);
    }

    uint64_t capacity() const noexcept { return _capacity; }

private:
    friend struct TimedFIFOTestAccess;

    uint64_t _capacity = 0;
    T* _buffer = nullptr;
    uint32_t _count = 0;
    uint32_t _readIndex = 0;           // only grows; wraps modulo 2^32
    uint32_t _subsamplingCounter = 0;  // samples offered; wraps modulo 2^32
    std::atomic<float> _sampleRate{0.0f};
    uint32_t _indexMask = 0;
    uint32_t _subsamplingMask = 0;
    float _invDivider = 1.0f;
    UncheckedMutex _mutex;
    float _timeAccumulated = 0.0f;  // consumer only
    float _dropRemainder = 0.0f;    // consumer only
};

}  // namespace brumo
