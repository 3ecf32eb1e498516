// The FL Studio binding's messages, parameters and names, through a stand-in
// host that records what reaches its slots: the dispatcher table, the three
// modes of ProcessParam on old and new hosts, GetName within its 256 bytes,
// the host command's calls, and the host's slot order read from the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/flp/flp_fixture.h"

namespace {

using namespace flp_testing;

using Calls = std::vector<std::vector<intptr_t>>;

TEST(FLDispatcher, EditorMessagesOpenCloseAndSizeTheEditor) {
    EditorLog editor;
    Plugin p(FLOptions{{}, &editor});
    char parent = 0;
    // Dispatcher 0 with a parent pointer opens the editor under that parent, with autodetected
    // graphics.
    EXPECT_EQ(p.plug->Dispatcher(0, 0, intptr_t(&parent)), 0);
    ASSERT_EQ(editor.calls, std::vector<std::string>{"openUI auto"});
    EXPECT_EQ(editor.parent, &parent);
    auto* graphics = static_cast<RecordingGraphics*>(p.client->graphics);
    // The handle the plug-in keeps is the fake window's address.
    EXPECT_EQ(p.plug->editorHandle, &graphics->window);

    // The same message with 0 closes the editor and clears the handle.
    EXPECT_EQ(p.plug->Dispatcher(0, 0, 0), 0);
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"openUI auto", "closeUI"}));
    EXPECT_EQ(p.plug->editorHandle, nullptr);

    // Size range: nearest valid sizes to 1 x 1 and 32768 x 32768; steps 1, 1.
    int32_t minMax[4] = {0, 0, 0, 0};
    int32_t steps[2] = {0, 0};
    EXPECT_EQ(p.plug->Dispatcher(5, intptr_t(minMax), intptr_t(steps)), 0);
    EXPECT_EQ(std::vector<int32_t>(minMax, minMax + 4), (std::vector<int32_t>{300, 200, 1800, 1200}));
    EXPECT_EQ(steps[0], 1);
    EXPECT_EQ(steps[1], 1);
    // Closing leaves the graphics object alive.
    EXPECT_EQ(editor.destroyed, 0);
}

TEST(FLDispatcher, WithoutAnEditorEditorMessagesDoNothing) {
    Plugin p;
    char parent = 0;
    char sentinel = 0;
    // A planted handle shows whether the messages touch editorHandle at all.
    p.plug->editorHandle = &sentinel;
    EXPECT_EQ(p.plug->Dispatcher(0, 0, intptr_t(&parent)), 0);
    EXPECT_EQ(p.plug->Dispatcher(0, 0, 0), 0);
    EXPECT_EQ(p.plug->editorHandle, &sentinel);
    EXPECT_EQ(p.client->graphics, nullptr);
    int32_t minMax[4] = {-1, -1, -1, -1};
    // Without an editor, the size message leaves the caller's array as it was.
    EXPECT_EQ(p.plug->Dispatcher(5, intptr_t(minMax), 0), 0);
    EXPECT_EQ(minMax[0], -1);
    // Cleared before teardown, so the plug-in is destroyed without the handle the test planted.
    p.plug->editorHandle = nullptr;
}

TEST(FLDispatcher, AnnouncesPresetsAndMIDIOut) {
    Plugin effect;
    // Message 1 sends the host one call with message 9 and value 2, the number of base presets.
    effect.plug->Dispatcher(1, 0, 0);
    EXPECT_EQ(effect.host.callsTo(1), (Calls{{9, 0, 2}}));
    // Every call carries the plug-in's host tag.
    for (const HostCall& c : effect.host.calls) EXPECT_EQ(c.tag, kHostTag);

    Options midi;
    midi.sendsMIDI = true;
    Plugin sender(FLOptions{midi});
    sender.plug->Dispatcher(1, 0, 0);
    // A MIDI-sending client adds one more call, with message 4.
    EXPECT_EQ(sender.host.callsTo(1), (Calls{{9, 0, 2}, {4, 0, 0}}));
}

TEST(FLDispatcher, PresetMessageAppliesValuesAndStateButKeepsTheCurrentPreset) {
    Plugin p;
    // Message 9 applies preset 1's values and its state bytes {9, 8}.
    p.plug->Dispatcher(9, 1, 0);  // "Loud"
    const Preset* loud = p.client->presetBank->preset(1);
    for (int32_t i = 0; i < p.client->numParams(); ++i)
        EXPECT_NEAR(p.client->param(i)->getNormalized(), loud->normalizedValues[size_t(i)], 1e-6) << i;
    ASSERT_FALSE(p.client->loadedStates.empty());
    EXPECT_EQ(p.client->loadedStates.back(), (std::vector<uint8_t>{9, 8}));
    // The bank's current preset stays 0.
    EXPECT_EQ(p.client->presetBank->currentPreset, 0);

    const int loads = p.client->loadStateCalls;
    // Index 2 is past the last preset and -1 is negative, so neither loads any state.
    p.plug->Dispatcher(9, 2, 0);
    p.plug->Dispatcher(9, -1, 0);
    EXPECT_EQ(p.client->loadStateCalls, loads);
}

TEST(FLDispatcher, ParameterKindsCountsAndConstants) {
    Plugin p;
    // Enabled (bool), Boost (bool), Mode (enum), Steps (integer), then floats.
    const intptr_t expected[] = {1, 1, 1, 1, 0, 0, 0, 0};
    for (intptr_t i = 0; i < 8; ++i) EXPECT_EQ(p.plug->Dispatcher(26, i, 0), expected[i]) << i;
    // An index past the 8 parameters, or a negative one, answers 0.
    EXPECT_EQ(p.plug->Dispatcher(26, 8, 0), 0);
    EXPECT_EQ(p.plug->Dispatcher(26, -1, 0), 0);
    // Message 49 answers the parameter count times 8: 8 parameters give 64, and the effect test's
    // 23 give 184.
    EXPECT_EQ(p.plug->Dispatcher(49, 0, 0), 64);
    EXPECT_EQ(p.plug->Dispatcher(50, 0, 0), 1);
    EXPECT_EQ(p.plug->Dispatcher(77, 1, 2), 0);
    // None of these queries calls the host.
    EXPECT_TRUE(p.host.calls.empty());
}

TEST(FLHostCommand, CallsReachTheHostWithTheTag) {
    Plugin p;
    FLHostCommand* command = p.plug->hostCommand;
    EXPECT_EQ(p.client->hostCommand, command);
    command->beginParamEdit(4);
    command->paramAutomate(4, 0.25f);
    command->endParamEdit(4);
    // requestResize is refused, while notifyResized answers true.
    EXPECT_FALSE(command->requestResize(100, 100));
    EXPECT_TRUE(command->notifyResized());
    EXPECT_EQ(command->getDAW(), 7);
    EXPECT_EQ(command->getPluginFormat(), PluginFormat::flStudio);
    command->wantsMIDIInput();
    command->disableIdleNotifications();
    command->reportLatency(33);
    command->sendMIDIMessage(0x403C90);
    p.host.mixingTicks[0] = 96.0;
    p.host.mixingTicks[1] = 1.5;
    double first = 0, second = 0;
    command->getMixingTimeInTicks(&first, &second);
    EXPECT_EQ(first, 96.0);
    EXPECT_EQ(second, 1.5);

    // paramAutomate reaches slot 2 with the parameter index and the value's float bits.
    EXPECT_EQ(p.host.callsTo(2), (Calls{{4, bitsOf(0.25f), 0}}));
    // Slot 1 gets five calls in order. The last two are the latency of 33 and the mixing-time
    // request, which hands over the command's own buffer for the host to fill.
    EXPECT_EQ(p.host.callsTo(1),
              (Calls{{2, 0, 0}, {5, 0, 1}, {13, 0, 0}, {30, 0, 33}, {36, -2147483644, intptr_t(command->mixingTimeBuffer)}}));
    EXPECT_EQ(p.host.callsTo(10), (Calls{{0x403C90, 0, 0}}));
    for (const HostCall& c : p.host.calls) EXPECT_EQ(c.tag, kHostTag);
    // No call strays into the unused host slots.
    EXPECT_EQ(p.host.unusedCalls, 0);
}

// ---- ProcessParam ----------------------------------------------------------

struct ParamCase {
    // One ProcessParam call: host version, index, value and flags go in; the expected return and
    // the normalised value after come out.
    const char* what;
    int32_t hostVersion;
    int32_t index;
    int32_t value;
    int32_t flags;
    int32_t result;
    double normalizedAfter;  // NaN: unchanged
};

TEST(FLProcessParam, SetModesOnOldAndNewHosts) {
    const double same = __builtin_nan("");
    // Flags 0x21 set from a normalised integer, 0x20 lacks the set bit, 1 sets a plain value and 3
    // adds the get bit. Normalised values span 0..65536 below version 0x14000000 and 0..2^30 from
    // it on. So 32768 is 0.5 on an old host but 32768 / 2^30 on a new one.
    const ParamCase cases[] = {
        {"old host, 32768 is one half of Mix", 0x13FFFFFF, 4, 32768, 0x21, 32768, 0.5},
        {"new host, 2^29 is one half of Mix", 0x14000000, 4, 1 << 29, 0x21, 1 << 29, 0.5},
        {"new host, 32768 is tiny", 0x14000000, 4, 32768, 0x21, 32768, 32768.0 / 1073741824.0},
        {"bool from a normalised integer", 0x13000000, 1, 40000, 0x21, 1, 1.0},
        {"bool below one half", 0x13000000, 0, 30000, 0x21, 0, 0.0},
        {"integer rounds: 0.5 of 0..10", 0x13000000, 3, 32768, 0x21, 5, 0.5},
        {"integer clamps above 1", 0x13000000, 3, 70000, 0x21, 10, 1.0},
        {"enum from a normalised integer", 0x13000000, 2, 65536, 0x21, 2, 1.0},
        {"float bit pattern", 0x14000000, 4, bitsOf(75.0f), 1, bitsOf(75.0f), 0.75},
        {"plain integer", 0x14000000, 3, 7, 1, 7, 0.7},
        {"plain integer clamps", 0x14000000, 3, 99, 1, 99, 1.0},
        {"plain bool", 0x14000000, 0, 0, 1, 0, 0.0},
        {"normalised without the set flag changes nothing", 0x13000000, 4, 32768, 0x20, 32768, same},
        {"set and get: set only", 0x14000000, 3, 2, 3, 2, 0.2},
        {"index out of range", 0x14000000, 8, 1234, 1, 1234, same},
        {"negative index", 0x14000000, -1, 1234, 3, 1234, same},
    };
    // A normalised set of a stepped parameter returns its plain value, and other sets return the
    // value passed in. 40000 of 65536 is above half, so a bool gives 1. 32768 on Steps 0..10 gives
    // 5. 65536 on Mode gives its last choice, 2. A plain 7 on Steps is 0.7 normalised, and a plain
    // 99 is held at 1.0.
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin p({}, c.hostVersion);
        Parameter* param = p.client->param(c.index);
        const double before = param != nullptr ? param->getNormalized() : 0.0;
        EXPECT_EQ(p.plug->ProcessParam(c.index, c.value, c.flags), c.result);
        // Out-of-range indices have no parameter, so only the return value is checked.
        if (param == nullptr) continue;
        if (std::isnan(c.normalizedAfter))
            EXPECT_EQ(param->getNormalized(), before);
        else
            EXPECT_NEAR(param->getNormalized(), c.normalizedAfter, 1e-9);
    }
}

TEST(FLProcessParam, GetAnswersThePlainValue) {
    Plugin p;
    p.client->param(3)->setFromHost(0.3);  // Steps 3
    p.client->param(1)->setFromHost(1.0);  // Boost on
    // Flag 2 ignores the value passed and answers the plain value: integers and bools as integers,
    // floats as their bit pattern.
    EXPECT_EQ(p.plug->ProcessParam(3, -5, 2), 3);
    EXPECT_EQ(p.plug->ProcessParam(1, -5, 2), 1);
    EXPECT_EQ(p.plug->ProcessParam(0, -5, 2), 1);                   // Enabled by default
    EXPECT_EQ(p.plug->ProcessParam(2, -5, 2), 1);                   // Mode "Hard"
    EXPECT_EQ(floatOf(p.plug->ProcessParam(4, -5, 2)), 80.0f);      // Mix default
    EXPECT_EQ(floatOf(p.plug->ProcessParam(6, -5, 2)), -4.0f);      // Gain default, dB
    // With flag 0, the value passed comes back unchanged.
    EXPECT_EQ(p.plug->ProcessParam(4, -5, 0), -5);                  // neither flag
}

// ---- GetName ---------------------------------------------------------------

TEST(FLGetName, NamesValuesWithLabelsAndPresets) {
    Plugin p;
    char name[256];
    // Section 0 gives the name, section 1 the display text with the label appended, and section 6
    // a preset name.
    p.plug->GetName(0, 4, 0, name);
    EXPECT_STREQ(name, "Mix");
    p.plug->GetName(1, 6, 0, name);  // Gain at -4 dB: text then "dB", no blank
    char text[256];
    p.client->param(6)->toDisplayN(text, sizeof text);
    EXPECT_EQ(std::string(name), std::string(text) + "dB");
    EXPECT_EQ(std::string(name).substr(0, 2), "-4");
    p.plug->GetName(1, 3, 0, name);  // Steps has no label
    EXPECT_STREQ(name, "4");
    p.plug->GetName(6, 1, 0, name);
    EXPECT_STREQ(name, "Loud");

    // Out of range, or another section: nothing written.
    for (auto [section, index] : {std::pair{0, 8}, {1, -1}, {6, 2}, {2, 0}}) {
        // Filled with 0x55, so any write, even a lone terminator, shows in the first byte.
        memset(name, 0x55, sizeof name);
        p.plug->GetName(section, index, 0, name);
        EXPECT_EQ(name[0], 0x55) << section << " " << index;
    }
}

TEST(FLGetName, LongTextsStayWithin256Bytes) {
    FLOptions options;
    options.longTexts = true;
    Plugin p(options);
    // The 64 spare bytes, filled with 0x55, catch any write past the 256 allowed.
    char buffer[256 + 64];
    for (auto [section, index] : {std::pair{0, 8}, {1, 8}, {6, 2}}) {
        memset(buffer, 0x55, sizeof buffer);
        p.plug->GetName(section, index, 0, buffer);
        for (size_t i = 256; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x55) << section << " wrote byte " << i;
        const size_t length = strnlen(buffer, 256);
        // The text must end within the first 256 bytes.
        ASSERT_LT(length, 256u) << section;
        if (section != 1) {
            // Parameter and preset names are cut to 255 characters plus the terminator.
            EXPECT_EQ(std::string(buffer), longName.substr(0, 255));
        }
    }
    // Value "0.50" and a 250-character label: 254 characters, more than
    // 253, so the label is left out.
    p.plug->GetName(1, 8, 0, buffer);
    EXPECT_STREQ(buffer, "0.50");
}

// ---- The host's view: slots by number --------------------------------------

template <class F>
F slot(void* object, int index) {
    // The first word of the object points at its table of function pointers, and entry index is
    // returned as F.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<F>(table[index]);
}

TEST(FLSlots, TheHostReachesTheOperationsInItsSlotOrder) {
    Plugin p;
    TFruityPlug* plug = p.plug;
    using DispatcherSlot = intptr_t (*)(TFruityPlug*, intptr_t, intptr_t, intptr_t);
    using GetNameSlot = void (*)(TFruityPlug*, int32_t, int32_t, int32_t, char*);
    using ProcessParamSlot = int32_t (*)(TFruityPlug*, int32_t, int32_t, int32_t);
    using TriggerSlot = TVoiceHandle (*)(TFruityPlug*, TVoiceParams*, intptr_t);
    using DestroySlot = void (*)(TFruityPlug*);
    // Slot 1 is the dispatcher: message 49 answers 64, as it does through the member call.
    EXPECT_EQ(slot<DispatcherSlot>(plug, 1)(plug, 49, 0, 0), 64);
    char name[256];
    // Slot 4 is GetName, slot 6 ProcessParam (a plain set of Steps to 6) and slot 9 TriggerVoice
    // (first handle 1).
    slot<GetNameSlot>(plug, 4)(plug, 0, 5, 0, name);
    EXPECT_STREQ(name, "Cutoff");
    EXPECT_EQ(slot<ProcessParamSlot>(plug, 6)(plug, 3, 6, 1), 6);
    TVoiceParams voice{{0, 0.5f, 6000, 0, 0}, {}};
    EXPECT_EQ(slot<TriggerSlot>(plug, 9)(plug, &voice, 1), 1);

    // The host object's tenth slot is its MIDI output.
    using MIDIOutSlot = void (*)(TFruityPlugHost*, intptr_t, intptr_t);
    // Entry 9 of the host's table records a slot-10 call, matching HostCall's 1-based numbering.
    slot<MIDIOutSlot>(static_cast<TFruityPlugHost*>(&p.host), 9)(&p.host, 1, 2);
    EXPECT_EQ(p.host.callsTo(10), (Calls{{2, 0, 0}}));

    // Slot 0 takes the object apart (no leak under the sanitizers).
    slot<DestroySlot>(plug, 0)(plug);
    // Cleared so the fixture's destructor does not destroy the plug-in a second time.
    p.plug = nullptr;
}

TEST(FLSlots, TheHostVersionIsTheFirstFieldAfterTheTable) {
    FakeHost host(0x12345678);
    int32_t version;
    // Reads an int32 one pointer size past the start of the object, right after the table pointer.
    memcpy(&version, reinterpret_cast<const char*>(static_cast<TFruityPlugHost*>(&host)) + sizeof(void*),
           sizeof version);
    EXPECT_EQ(version, 0x12345678);
}

}  // namespace
