// Fuzz target for the state chunk reader: any byte string is fed to
// PresetBank::loadStateChunk of the test client. Beyond the sanitizers'
// checks it pins that every parameter stays finite and normalised inside
// [0, 1], that the current preset stays inside the bank, and that the state
// left behind survives a write and a read unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "brumo/client/test_client.h"

using namespace brumo;
using namespace testing_client;

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TestClient* c = makeTestClient();
    bool error = false;
    c->presetBank->loadStateChunk(data, size, &error);

    check(c->presetBank->currentPreset >= 0 && c->presetBank->currentPreset < c->presetBank->numPresets());
    for (int32_t i = 0; i < c->numParams(); ++i) {
        const double n = c->param(i)->getNormalized();
        check(std::isfinite(n) && n >= 0.0 && n <= 1.0);
    }

    // Whatever was applied must read back the same from our own chunk.
    Vec<uint8_t> saved;
    c->presetBank->writeStateChunk(saved);
    TestClient* d = makeTestClient();
    bool error2 = true;
    d->presetBank->loadStateChunk(saved.ptr(), saved.length(), &error2);
    check(!error2);
    check(d->presetBank->currentPreset == c->presetBank->currentPreset);
    for (int32_t i = 0; i < c->numParams(); ++i)
        check(std::fabs(d->param(i)->getNormalized() - c->param(i)->getNormalized()) < 1e-6);

    destroyAndFree(d);
    destroyAndFree(c);
    return 0;
}
