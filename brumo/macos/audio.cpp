// AudioUnit and AudioToolbox loaders (see audio.h).
#include "brumo/macos/audio.h"

namespace brumo {

// Each pointer is null until the loader for its framework runs loadSymbols, and it must not be
// called before then.
AudioUnitGetPropertyFn AudioUnitGetProperty = nullptr;
AudioUnitRenderFn AudioUnitRender = nullptr;
AUEventListenerNotifyFn AUEventListenerNotify = nullptr;

namespace {
// Each framework has one candidate path. load tries the list in order and keeps the first one that
// opens.
const char* const audioUnitPaths[] = {
    "/System/Library/Frameworks/AudioUnit.framework/AudioUnit",
};
const char* const audioToolboxPaths[] = {
    "/System/Library/Frameworks/AudioToolbox.framework/AudioToolbox",
};
}  // namespace

DerelictAudioUnitLoader::DerelictAudioUnitLoader() noexcept
    : SharedLibraryLoader(audioUnitPaths, sizeof audioUnitPaths / sizeof audioUnitPaths[0]) {}

// AUEventListenerNotify comes from AudioToolbox, so all three audio pointers are set only after
// both loaders have run.
void DerelictAudioUnitLoader::loadSymbols() noexcept {
    bindFunc(AudioUnitGetProperty, "AudioUnitGetProperty");
    bindFunc(AudioUnitRender, "AudioUnitRender");
}

DerelictAudioToolboxLoader::DerelictAudioToolboxLoader() noexcept
    : SharedLibraryLoader(audioToolboxPaths, sizeof audioToolboxPaths / sizeof audioToolboxPaths[0]) {}

void DerelictAudioToolboxLoader::loadSymbols() noexcept {
    bindFunc(AUEventListenerNotify, "AUEventListenerNotify");
}

}  // namespace brumo
