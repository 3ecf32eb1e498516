/* A stereo LV2 plug-in that copies its inputs to its outputs and does
 * nothing else: the benchmark of the effect under a real LV2 host runs it
 * like the effect, so the host's own cost (file reading and writing, port
 * handling, format conversion) can be subtracted. Not part of the product. */
#include <lv2/core/lv2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    const float* in[2];
    float* out[2];
} Null;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features) {
    (void)d;
    (void)rate;
    (void)path;
    (void)features;
    return calloc(1, sizeof(Null));
}

static void connect_port(LV2_Handle h, uint32_t port, void* data) {
    Null* n = (Null*)h;
    if (port < 2)
        n->in[port] = (const float*)data;
    else if (port < 4)
        n->out[port - 2] = (float*)data;
}

static void run(LV2_Handle h, uint32_t frames) {
    Null* n = (Null*)h;
    for (int c = 0; c < 2; ++c)
        if (n->in[c] != n->out[c]) memmove(n->out[c], n->in[c], sizeof(float) * frames);
}

static void cleanup(LV2_Handle h) {
    free(h);
}

static const LV2_Descriptor descriptor = {"https://norvika.example/velto-tube-demo/bench/null",
                                          instantiate, connect_port, NULL, run, NULL, cleanup, NULL};

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : NULL;
}
