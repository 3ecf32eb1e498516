/*
 * Helpers that run the effect's client directly in process and create per-process scratch folders
 * for the LV2 tests. renderWithEffectClient drives one client the way a host would: it resets the
 * client, feeds it stereo blocks, advances the time, and frees the client at the end. testTempDir
 * records each folder it creates in a lazily allocated list, and an exit handler deletes every
 * folder in that list.
 */
#include "lv2_test_support.h"

#include <unistd.h>

#include <cstdlib>

#include "brumo/core/nogc.h"
#include "effect/main.h"

void ClientDeleter::operator()(brumo::Client* c) const {
    brumo::destroyAndFree(c);
}

brumo::Client* makeEffectClient() {
    return brumo::Client::create<velto::VeltoTubeClient>();
}

void renderWithEffectClient(const std::vector<float>& left, const std::vector<float>& right,
                            double sampleRate, int maxBlock, const std::vector<uint32_t>& blocks,
                            std::vector<float>& outL, std::vector<float>& outR) {
    brumo::Client* client = makeEffectClient();
    // Holds the largest block size the client has been reset for. With maxBlock 1000 and blocks
    // {512, 2048}, the second block is longer than 1000, so it triggers a second reset at 2048.
    int prepared = maxBlock;
    client->resetFromHost(sampleRate, prepared, 2, 2);
    outL.assign(left.size(), 0.0f);
    outR.assign(right.size(), 0.0f);
    brumo::TimeInfo time;
    time.hostIsPlaying = true;
    size_t at = 0;
    for (size_t b = 0; at < left.size(); ++b) {
        // Block sizes repeat in a cycle. The final block is trimmed to the frames left, so with
        // 48000 frames and blocks {1000} there are exactly 48 full blocks.
        const int n = int(std::min(size_t(blocks[b % blocks.size()]), left.size() - at));
        if (n > prepared) {
            prepared = n;
            client->resetFromHost(sampleRate, prepared, 2, 2);
        }
        // The client takes non-const input pointers, so each block is copied out of the const
        // source vectors.
        std::vector<float> inL(left.begin() + long(at), left.begin() + long(at) + n);
        std::vector<float> inR(right.begin() + long(at), right.begin() + long(at) + n);
        float* ins[2] = {inL.data(), inR.data()};
        // Output is written straight into outL and outR at the current offset, which is why both
        // were sized and zeroed first.
        float* outs[2] = {&outL[at], &outR[at]};
        client->processAudioFromHost(ins, 2, outs, 2, n, time, false);
        // Advances host time by the block length, so the client sees one continuous timeline.
        time.timeInSamples += n;
        at += size_t(n);
    }
    brumo::destroyAndFree(client);
}

namespace {

// Allocated on first use and never deleted, so the exit handler can still read it during process
// exit.
std::vector<std::string>* tempDirs = nullptr;

void removeTempDirs() {
    for (const std::string& dir : *tempDirs) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

std::string testTempDir(const std::string& name) {
    // The process id in the name keeps concurrent test processes from sharing a folder.
    const std::string dir = std::string(VELTO_TEST_TMP) + "/" + name + "-" + std::to_string(getpid());
    // Clearing the folder first removes anything left there by an earlier process with the same
    // id.
    const std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) abort();
    // The exit handler is registered only once, when the list is first created.
    if (tempDirs == nullptr) {
        tempDirs = new std::vector<std::string>;
        atexit(removeTempDirs);
    }
    tempDirs->push_back(dir);
    return dir;
}
