// State stream of the FL Studio plug-in object (see client.h):
//
//   "BFL0" | size, 32-bit little-endian | size bytes of the state chunk
//
// The stream comes from the host (a project file): a restore reads the size
// word's bytes in bounded pieces and stops at the first short read, so a
// size word larger than what the stream holds makes it allocate no more
// than the stream gave, read nothing past its end and change nothing.
#include <cstring>

#include "brumo/client/preset.h"
#include "brumo/core/fpcontrol.h"
#include "brumo/flp/client.h"

namespace brumo {

namespace {

constexpr uint8_t kMagic[4] = {'B', 'F', 'L', '0'};
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kReadPiece = 65536;

}  // namespace

void FLPCLient::SaveRestoreState(IStream* stream, int32_t save) {
    FPEnvironmentGuard guard;
    if (stream == nullptr) return;
    if (save != 0)
        saveState(stream);
    else
        restoreState(stream);
}

void FLPCLient::saveState(IStream* stream) {
    stateBuffer.clear();
    stateBuffer.append(kMagic, 4);
    const uint8_t placeholder[4] = {0, 0, 0, 0};
    stateBuffer.append(placeholder, 4);
    client->presetBank->writeStateChunk(stateBuffer);
    const uint32_t size = uint32_t(stateBuffer.length() - kHeaderSize);
    for (int i = 0; i < 4; ++i) stateBuffer[4 + size_t(i)] = uint8_t(size >> (8 * i));
    uint32_t written = 0;
    stream->Write(stateBuffer.ptr(), uint32_t(stateBuffer.length()), &written);  // the result is not examined
}

void FLPCLient::restoreState(IStream* stream) {
    uint8_t header[kHeaderSize];
    uint32_t got = 0;
    if (stream->Read(header, kHeaderSize, &got) < 0 || got != kHeaderSize) return;
    if (memcmp(header, kMagic, 4) != 0) return;
    const uint32_t size = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                          uint32_t(header[7]) << 24;

    stateBuffer.clear();
    uint32_t have = 0;
    while (have < size) {
        const uint32_t want = size - have < kReadPiece ? size - have : kReadPiece;
        stateBuffer.setLength(size_t(have) + want);
        got = 0;
        if (stream->Read(stateBuffer.ptr() + have, want, &got) < 0 || got != want) return;
        have += want;
    }
    bool error = false;
    client->presetBank->loadStateChunk(stateBuffer.ptr(), size, &error);  // the flag is not examined
}

}  // namespace brumo
