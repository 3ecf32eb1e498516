// The effect behind the FL Studio binding: its parameter count and kinds as
// the host asks for them, a gain's name text, and one render.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/flp/flp_fixture.h"
#include "effect/main.h"

namespace {

using namespace flp_testing;
using namespace velto;

TEST(FLEffect, CountsKindsNamesAndRendersTheEffect) {
    FakeHost host(0x14000000);
    VeltoTubeClient* client = Client::create<VeltoTubeClient>();
    FLPCLient* plug = mallocNew<FLPCLient>(client, &host, kHostTag);

    EXPECT_EQ(plug->Dispatcher(49, 0, 0), 184);  // 23 parameters
    EXPECT_EQ(plug->Dispatcher(26, paramPresets, 0), 1);     // an enumeration
    EXPECT_EQ(plug->Dispatcher(26, paramInputGain, 0), 0);   // a gain

    char name[256];
    plug->GetName(1, paramInputGain, 0, name);  // -4 dB by default
    EXPECT_EQ(std::string(name), "-4.0dB");

    // A loud sine in, something finite and non-silent out.
    std::vector<float> source(2 * 256), destination(2 * 256, 0.0f);
    for (size_t i = 0; i < 256; ++i) source[2 * i] = source[2 * i + 1] = 0.5f * std::sin(0.05f * float(i));
    plug->Eff_Render(reinterpret_cast<PWAV32FS>(source.data()), reinterpret_cast<PWAV32FS>(destination.data()), 256);
    float peak = 0.0f;
    for (float v : destination) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f);
    plug->DestroyObject();
}

}  // namespace
