// Test helpers for parameters: a client that owns nothing but the
// parameters handed to it, a host command that records what it is told, and
// a listener that counts its calls.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "brumo/client/client.h"
#include "brumo/client/params.h"

namespace paramtest {

using namespace brumo;

struct RecordingHost : IHostCommand {
    std::vector<std::string> calls;
    void beginParamEdit(int32_t i) override { calls.push_back("begin " + std::to_string(i)); }
    void paramAutomate(int32_t i, float n) override {
        calls.push_back("automate " + std::to_string(i) + " " + std::to_string(n));
    }
    void endParamEdit(int32_t i) override { calls.push_back("end " + std::to_string(i)); }
    bool requestResize(int32_t, int32_t) override { return false; }
    bool notifyResized() override { return false; }
    DAW getDAW() override { return dawUnknown; }
    PluginFormat getPluginFormat() override { return PluginFormat::lv2; }
};

// A client with no parameters of its own: tests attach theirs with
// setClient, so that the edit calls reach `host`.
class BareClient : public Client {
public:
    void reset(double, int32_t, int32_t, int32_t) override {}
    void processAudio(const float* const*, int32_t, float**, int32_t, int32_t, TimeInfo) override {}
    PluginInfo buildPluginInfo() override { return PluginInfo{}; }
    void buildLegalIO(Vec<LegalIO>& ios) override { ios.append(LegalIO{2, 2}); }
    void buildParameters(Vec<Parameter*>&) override {}
    void buildPresets(Vec<Preset*>&) override {}
};

struct CountingListener : IParameterListener {
    std::atomic<int> changed{0}, beginEdit{0}, endEdit{0}, beginHover{0}, endHover{0};
    void onParameterChanged(Parameter*) override { changed.fetch_add(1, std::memory_order_relaxed); }
    void onBeginParameterEdit(Parameter*) override { beginEdit.fetch_add(1, std::memory_order_relaxed); }
    void onEndParameterEdit(Parameter*) override { endEdit.fetch_add(1, std::memory_order_relaxed); }
    void onBeginParameterHover(Parameter*) override { beginHover.fetch_add(1, std::memory_order_relaxed); }
    void onEndParameterHover(Parameter*) override { endHover.fetch_add(1, std::memory_order_relaxed); }
};

}  // namespace paramtest
