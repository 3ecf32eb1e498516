// AudioUnit and AudioToolbox, bound at run time (see sharedlib.h): the calls
// an audio unit makes back into its host.
#pragma once

#include <cstdint>

#include "brumo/macos/sharedlib.h"

namespace brumo {

// Opaque types: only pointers to them pass into the frameworks, so none of their layouts has to
// match the system headers.
struct ComponentInstanceRecordOpaque;
struct AudioTimeStamp;
struct AudioBufferList;
struct AudioUnitEvent;
struct AUEventListenerOpaque;
using AudioUnit = ComponentInstanceRecordOpaque*;
using OSStatus = int32_t;
using AudioUnitPropertyID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitRenderActionFlags = uint32_t;
using AUEventListenerRef = AUEventListenerOpaque*;

using AudioUnitGetPropertyFn = OSStatus (*)(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                            AudioUnitElement element, void* outData, uint32_t* ioDataSize);
using AudioUnitRenderFn = OSStatus (*)(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                       const AudioTimeStamp* timeStamp, uint32_t outputBusNumber,
                                       uint32_t numberFrames, AudioBufferList* ioData);
using AUEventListenerNotifyFn = OSStatus (*)(AUEventListenerRef sendingListener, void* sendingObject,
                                             const AudioUnitEvent* event);

// Defined null in audio.cpp and set by the loaders below. Callers pass their arguments straight
// through to the framework.
extern AudioUnitGetPropertyFn AudioUnitGetProperty;
extern AudioUnitRenderFn AudioUnitRender;
extern AUEventListenerNotifyFn AUEventListenerNotify;

// Opens the AudioUnit framework and binds AudioUnitGetProperty and AudioUnitRender.
class DerelictAudioUnitLoader final : public SharedLibraryLoader {
public:
    DerelictAudioUnitLoader() noexcept;
    void loadSymbols() noexcept override;
};

// Opens the AudioToolbox framework and binds AUEventListenerNotify, the one audio pointer the
// AudioUnit loader leaves alone.
class DerelictAudioToolboxLoader final : public SharedLibraryLoader {
public:
    DerelictAudioToolboxLoader() noexcept;
    void loadSymbols() noexcept override;
};

}  // namespace brumo
