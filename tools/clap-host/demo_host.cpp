// A minimal CLAP host for the demo: loads a .clap file, shows its
// description and parameters, runs a test tone through it under a few
// settings and prints the levels that come out.
//
// usage: clap_demo_host PATH/TO/veltotube-demo.clap

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "harness.h"

using namespace clap_harness;

namespace {

// Peak in dBFS over samples from index `from`; silence gives -infinity. A 0.25 sine peaks at 20
// log10(0.25) ≈ -12.0 dB.
double peakDb(const std::vector<float>& x, size_t from) {
    float peak = 0;
    for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak > 0 ? 20.0 * std::log10(peak) : -INFINITY;
}

// Harmonics above the fundamental, in dB relative to it (single-bin DFT).
double harmonicsDb(const std::vector<float>& x, size_t from, double hz, double rate) {
    // Power at one frequency by correlating with a cosine and a sine; over 24000 samples at 48 kHz
    // a 220 Hz tone makes exactly 110 cycles, and its harmonics also make whole cycles, so each
    // bin picks up little from the others.
    auto power = [&](double f) {
        double re = 0, im = 0;
        for (size_t i = from; i < x.size(); ++i) {
            const double phase = 2.0 * M_PI * f * static_cast<double>(i) / rate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return re * re + im * im;
    };
    const double fundamental = power(hz);
    double rest = 0;
    // Sums the powers of harmonics 2 to 7; 10 log10 because these are powers, not amplitudes.
    for (int h = 2; h <= 7; ++h) rest += power(hz * h);
    return 10.0 * std::log10(rest / fundamental);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 for bad usage and 1 for load or run failures.
    if (argc != 2) {
        fprintf(stderr, "usage: %s PLUGIN.clap\n", argv[0]);
        return 2;
    }
    PluginLibrary library(argv[1]);
    if (!library.ok()) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], library.error().c_str());
        return 1;
    }
    const clap_plugin_factory_t* factory = library.pluginFactory();
    // Only the factory's first descriptor is used.
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    printf("%s %s by %s (%s)\n", d->name, d->version, d->vendor, d->id);
    printf("features:");
    // The features array ends with a null pointer.
    for (const char* const* f = d->features; *f; ++f) printf(" %s", *f);
    printf("\n");

    FakeHost host("velto demo host");
    Instance instance(library, host, d->id);
    // init is reached only if create succeeded, because || stops at the first true.
    if (!instance.created() || !instance.init()) {
        fprintf(stderr, "cannot create an instance\n");
        return 1;
    }
    const clap_plugin_t* p = instance.plugin;
    const uint32_t count = instance.params->count(p);
    printf("%u parameters:\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info;
        instance.params->get_info(p, i, &info);
        double v = 0;
        instance.params->get_value(p, i, &v);
        char text[64];
        // Labels longer than 63 characters are cut to fit the 64-byte buffer.
        instance.params->value_to_text(p, i, v, text, sizeof text);
        printf("  %2u %-16s %s\n", i, info.name, text);
    }

    const double rate = 48000.0, hz = 220.0;
    const uint32_t block = 256;
    if (!instance.activate(rate, block)) return 1;

    // Settings are sent as the host sends automation: plain whole numbers for
    // switches and menus, normalised values for the float parameters.
    auto normalized = [&](clap_id id, const char* text) {
        double v = 0;
        instance.params->text_to_value(p, id, text, &v);
        return v;
    };
    struct Setting {
        const char* what;
        std::vector<std::pair<clap_id, double>> values;
    };
    // All rows run on the same instance, so earlier rows' settings stay in effect; that is why the
    // last row switches ids 7 and 15 back to 0.
    const Setting settings[] = {
        {"defaults", {}},
        {"input +12 dB, AIR_x8", {{1, normalized(1, "12")}, {2, 3}}},
        {"badtrip on, 100%", {{7, 1}, {8, normalized(8, "100")}}},
        {"low-pass 800 Hz", {{15, 1}, {17, normalized(17, "800")}}},
        {"mix 0% (dry)", {{7, 0}, {15, 0}, {21, normalized(21, "0")}}},
    };
    // One second of audio at 48 kHz.
    const size_t total = 48000;
    printf("\n%.0f Hz tone peaking at -12 dBFS, %u-frame blocks:\n", hz, block);
    printf("  %-24s %10s %10s %10s %12s\n", "setting", "in RMS", "out RMS", "out peak", "harmonics");
    for (const Setting& s : settings) {
        InputEvents events;
        for (auto [id, v] : s.values) events.add(paramValueEvent(id, v));
        auto input = sine(total, hz, rate, 0.25f);
        std::vector<std::vector<float>> output(2, std::vector<float>(total));
        for (size_t done = 0; done < total; done += block) {
            // 48000 / 256 = 187.5, so the last block is 128 frames.
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, total - done));
            float* in[2] = {input[0].data() + done, input[1].data() + done};
            float* out[2] = {output[0].data() + done, output[1].data() + done};
            // Parameter events go only with the first block, at time 0.
            const clap_input_events_t* e = done == 0 ? events.clap() : nullptr;
            if (instance.process(in, out, n, e) != CLAP_PROCESS_CONTINUE) {
                fprintf(stderr, "process failed\n");
                return 1;
            }
        }
        // From sample 24000 on, the second half is measured, after the plugin has had half a
        // second to respond.
        const size_t from = total / 2;  // after the settings have settled
        printf("  %-24s %7.1f dB %7.1f dB %7.1f dB %9.1f dB\n", s.what, rmsDb(input[0], from),
               rmsDb(output[0], from), peakDb(output[0], from), harmonicsDb(output[0], from, hz, rate));
    }

    MemoryOStream saved;
    instance.state->save(p, saved.clap());
    printf("\nstate: %zu bytes saved\n", saved.data.size());
    // CLAP requires stopping processing before deactivating.
    instance.plugin->stop_processing(p);
    instance.plugin->deactivate(p);
    return 0;
}
