// The client's way back to the FL Studio host (see client.h).
#include <cstring>

#include "brumo/flp/client.h"

namespace brumo {

// Every message goes to the host's dispatcher with the tag given at construction first.
intptr_t FLHostCommand::dispatch(intptr_t message, intptr_t index, intptr_t value) {
    return flHost->Dispatcher(hostTag, message, index, value);
}

void FLHostCommand::paramAutomate(int32_t paramIndex, float normalized) {
    int32_t bits;
    // 0.5f is sent as 0x3F000000.
    memcpy(&bits, &normalized, sizeof bits);
    flHost->OnParamChanged(hostTag, paramIndex, bits);
}

bool FLHostCommand::notifyResized() {
    // Reports true whatever the host answers.
    dispatch(flHostMessage::editorResized, 0, 0);
    return true;
}

void FLHostCommand::setNumPresets(int32_t numPresets) {
    dispatch(flHostMessage::setNumPresets, 0, numPresets);
}

void FLHostCommand::wantsMIDIInput() {
    dispatch(flHostMessage::wantsMIDIInput, 0, 1);
}

void FLHostCommand::reportLatency(int32_t samples) {
    dispatch(flHostMessage::setLatency, 0, samples);
}

void FLHostCommand::disableIdleNotifications() {
    dispatch(flHostMessage::disableIdleNotifications, 0, 0);
}

void FLHostCommand::enableMIDIOut() {
    dispatch(flHostMessage::enableMIDIOut, 0, 0);
}

void FLHostCommand::sendMIDIMessage(uint32_t message) {
    flHost->MIDIOut(hostTag, intptr_t(message));
}

void FLHostCommand::getMixingTimeInTicks(double* first, double* second) {
    *first = __builtin_nan("");
    *second = __builtin_nan("");
    // Zeroed so a host that writes nothing yields 0 and 0, not stale values.
    mixingTimeBuffer[0] = 0.0;
    mixingTimeBuffer[1] = 0.0;
    // The buffer's address goes as the value; the host writes the two doubles there.
    dispatch(flHostMessage::getMixingTime, flHostMessage::mixingTimeInTicks, intptr_t(mixingTimeBuffer));
    *first = mixingTimeBuffer[0];
    *second = mixingTimeBuffer[1];
}

}  // namespace brumo
