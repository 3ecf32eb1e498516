#include "lv2_test_support.h"

#include <unistd.h>

#include <cstdlib>

#include "brumo/core/nogc.h"
#include "effect/main.h"

void ClientDeleter::operator()(brumo::Client* c) const { brumo::destroyAndFree(c); }

brumo::Client* makeEffectClient() { return brumo::Client::create<velto::VeltoTubeClient>(); }

void renderWithEffectClient(const std::vector<float>& left, const std::vector<float>& right,
                            double sampleRate, int block, std::vector<float>& outL,
                            std::vector<float>& outR) {
  brumo::Client* client = makeEffectClient();
  client->resetFromHost(sampleRate, block, 2, 2);
  outL.assign(left.size(), 0.0f);
  outR.assign(right.size(), 0.0f);
  brumo::TimeInfo time;
  time.hostIsPlaying = true;
  for (size_t at = 0; at < left.size(); at += size_t(block)) {
    const int n = int(std::min(size_t(block), left.size() - at));
    std::vector<float> inL(left.begin() + long(at), left.begin() + long(at) + n);
    std::vector<float> inR(right.begin() + long(at), right.begin() + long(at) + n);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {&outL[at], &outR[at]};
    client->processAudioFromHost(ins, 2, outs, 2, n, time, false);
    time.timeInSamples += n;
  }
  brumo::destroyAndFree(client);
}

std::string testTempDir(const std::string& name) {
  const std::string dir = std::string(VELTO_TEST_TMP) + "/" + name + "-" + std::to_string(getpid());
  const std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) abort();
  return dir;
}
