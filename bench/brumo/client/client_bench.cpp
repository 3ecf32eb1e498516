// Cost of Client::processAudioFromHost around an empty processAudio: the
// block splitting, pointer and transport bookkeeping alone, for host blocks
// of 1, 512, 513 and 4096 frames (chunk limit 512, stereo).
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/brumo/client/test_client.h"

using namespace brumo;
using namespace testing_client;

static void BM_processAudioFromHost(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    Options options;
    options.record = false;  // processAudio returns at once
    TestClient* client = makeTestClient(options);
    client->resetFromHost(48000, frames, 2, 2);

    std::vector<float> in(2 * size_t(frames)), out(2 * size_t(frames));
    float* const inBase[2] = {in.data(), in.data() + frames};
    float* const outBase[2] = {out.data(), out.data() + frames};
    float* inputs[2];
    float* outputs[2];
    TimeInfo timeInfo;
    for (auto _ : state) {
        // The call advances the pointers it is handed, as a binding's are.
        inputs[0] = inBase[0];
        inputs[1] = inBase[1];
        outputs[0] = outBase[0];
        outputs[1] = outBase[1];
        client->processAudioFromHost(inputs, 2, outputs, 2, frames, timeInfo);
        benchmark::DoNotOptimize(outputs[0]);
        timeInfo.timeInSamples += frames;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    destroyAndFree(client);
}
BENCHMARK(BM_processAudioFromHost)->Arg(1)->Arg(512)->Arg(513)->Arg(4096);

BENCHMARK_MAIN();
