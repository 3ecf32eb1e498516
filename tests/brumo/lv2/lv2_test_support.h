// Helpers shared by the LV2 tests: the effect's client run in process (the
// reference an LV2 host's output is compared with) and scratch folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brumo/client/client.h"
#include "brumo/client/params.h"

struct ClientDeleter {
    void operator()(brumo::Client* c) const;
};

// A new effect client, built as the LV2 library builds it.
brumo::Client* makeEffectClient();

// Processes a stereo signal through the effect's client in host blocks of
// the given sizes (cycled), as a host with that maximum block length drives
// an instance: reset for `maxBlock` frames first, and again for a block
// longer than any before.
void renderWithEffectClient(const std::vector<float>& left, const std::vector<float>& right,
                            double sampleRate, int maxBlock, const std::vector<uint32_t>& blocks,
                            std::vector<float>& outL, std::vector<float>& outR);

// An empty folder for this test process, below the build tree; removed
// when the process exits.
std::string testTempDir(const std::string& name);
