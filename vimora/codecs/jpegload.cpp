// JPEG decoder. Layout of this file:
//   constants and small helpers
//   memory blocks (one list per decode, freed together)
//   input: byte feed, markers, bit reader
//   Huffman tables
//   marker segments (DHT, DQT, SOF, SOS, DRI, APP0, APP1)
//   frame and scan set-up
//   entropy decoding: baseline, progressive
//   reconstruction: inverse DCT, 2x2 chroma expansion, colour conversion
//   the driving call
#include "vimora/codecs/jpegload.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vimora {

namespace {

// Zig-zag position -> natural position (row * 8 + column).
constexpr uint8_t kZag[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // Guard entries: corrupt runs are refused before they get here.
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int kInputBufferSize = 8192;
constexpr int kMaxBlocksPerMcu = 10;
constexpr int kMaxBlocksPerMcuRow = 8192;
constexpr int kMaxScans = 1024;  // progressive scans per image; real files use a few dozen

// Error codes kept in the decoder.
enum : int {
    errDhtTooManySymbols = -256,
    errDhtBadIndex = -255,
    errDhtBadLength = -254,
    errDqtBadLength = -253,
    errDqtBadIndex = -252,
    errSofPrecision = -251,
    errSofHeight = -250,
    errSofWidth = -249,
    errSofComponents = -248,
    errSofLength = -247,
    errSegmentLength = -246,
    errDriLength = -245,
    errSosBad = -244,
    errSosComponent = -243,
    errArithmetic = -241,
    errNoScan = -240,
    errNoSoi = -239,
    errFrameType = -238,
    errDqtShort = -237,
    errNoQuantTable = -235,
    errNoHuffTable = -234,
    errComponentCount = -232,
    errSampling = -231,
    errCorrupt = -230,
    errRestart = -229,
    errMcuRow = -228,
    errSpectral = -227,
    errApproximation = -226,
    errRead = -225,
    errMemory = -224,
};

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Signed 16-bit storage of a product, modulo 2^16.
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

struct MemBlock {
    MemBlock* next;
    size_t used, capacity;
    // bytes follow
};

struct HuffTable {
    bool defined = false;
    uint8_t counts[17];      // counts[l]: codes of length l (1..16)
    uint8_t symbols[256];
    int symbolCount = 0;
    // Decoding structure, built when a scan needs the table.
    bool built = false;
    uint16_t fast[512];      // next 9 bits -> (length << 8 | symbol), 0 when longer
    // next 9 bits -> a whole AC coefficient when its code and magnitude bits
    // fit: value << 8 | run << 4 | bits used; 0 otherwise (a value is never 0)
    int16_t fastAC[512];
    int32_t maxCode[18];     // largest code of each length, -1 when none
    int32_t valOffset[18];   // symbol index = code + valOffset[l]
};

struct Component {
    int id, h, v, quant;
    int blocksX, blocksY;     // blocks holding image samples
    int bufferX, bufferY;     // blocks of the coefficient buffer (whole MCUs)
    int dcTable, acTable;
    int dcPred;
    int16_t* coeffs;          // progressive: bufferX * bufferY blocks of 64
};

struct Decoder;
void reconstructMcu(Decoder& d, int mcuX);

struct Decoder {
    // memory
    MemBlock* blocks = nullptr;
    int error = 0;

    // input
    JpegReadProc read = nullptr;
    void* user = nullptr;
    bool eof = false;
    uint8_t in[kInputBufferSize + 128];
    int inLeft = 0, inPos = 0;
    uint8_t pushback[4];
    int pushbackCount = 0;
    bool toggle = false;
    int64_t paddingBytes = 0;  // bytes delivered past the end of the stream

    // bits (left-aligned in 64)
    uint64_t acc = 0;
    int accBits = 0;

    // frame
    int width = 0, height = 0, componentCount = 0;
    bool progressive = false;
    Component comps[4];
    int hmax = 1, vmax = 1;
    int kind = 0;  // 0 grey, 1: 1x1, 2: 2x1, 3: 1x2, 4: 2x2
    uint16_t quant[4][64];
    bool quantDefined[4] = {false, false, false, false};
    HuffTable huff[8];

    // scan
    int scanCount = 0;
    int scanComps[4];
    int spectralStart = 0, spectralEnd = 63, approxHigh = 0, approxLow = 0;
    int mcuWidth = 8, mcuHeight = 8, mcusX = 0, mcusY = 0;
    int blocksPerMcu = 0;
    int mcuOrder[kMaxBlocksPerMcu];  // component of each block of an MCU
    int restartInterval = 0, restartsLeft = 0, nextRestart = 0;
    int eobRun = 0;
    int scansSeen = 0;

    // reconstruction
    int16_t* mcuCoeffs = nullptr;   // blocksPerMcu blocks of 64
    uint8_t blockCount[kMaxBlocksPerMcu];
    uint8_t* samples = nullptr;     // one MCU row of sample blocks
    int samplesPerMcu = 0;          // sample blocks per MCU (12 for 2x2)
    uint8_t* lines[2] = {nullptr, nullptr};
    int mcuRowsDone = 0;            // MCU rows reconstructed
    int rowInMcu = 0;               // next line within the current MCU row
    int linesLeft = 0;
    int frameMcusX = 0, frameMcusY = 0;

    const struct Kernels* kernels = nullptr;  // transforms for this processor

    // density
    float densityX = -1.0f, densityY = -1.0f, aspect = -1.0f;
    bool ready = false;

    // ---- memory -------------------------------------------------------
    void setError(int code) {
        if (error) return;
        error = code;
        freeBlocks();
    }
    void freeBlocks() {
        while (blocks) {
            MemBlock* next = blocks->next;
            std::free(blocks);
            blocks = next;
        }
    }
    void* alloc(size_t n, bool zero) {
        if (error) return nullptr;
        n = n ? (n + 3) & ~size_t(3) : 4;
        MemBlock* b = blocks;
        for (; b; b = b->next)
            if (b->capacity - b->used >= n) break;
        if (!b) {
            size_t capacity = (n + 2047) & ~size_t(2047);
            if (capacity < 32512) capacity = 32512;
            b = static_cast<MemBlock*>(std::malloc(sizeof(MemBlock) + capacity));
            if (!b) {
                setError(errMemory);
                return nullptr;
            }
            b->next = blocks;
            b->used = 0;
            b->capacity = capacity;
            blocks = b;
        }
        // Blocks are 16-byte aligned by malloc; keep carved pieces 4-aligned.
        uint8_t* p = reinterpret_cast<uint8_t*>(b + 1) + b->used;
        b->used += n;
        if (zero) std::memset(p, 0, n);
        return p;
    }

    // ---- input --------------------------------------------------------
    void fillBuffer() {
        inPos = 0;
        inLeft = 0;
        while (!eof && inLeft < kInputBufferSize && !error) {
            int got = read(in + inLeft, kInputBufferSize - inLeft, &eof, user);
            if (got < 0) {
                setError(errRead);
                break;
            }
            if (got > kInputBufferSize - inLeft) got = kInputBufferSize - inLeft;
            if (got == 0 && !eof) break;  // a reader that stalls counts as ended
            inLeft += got;
        }
        if (inLeft == 0) eof = true;
        for (int i = 0; i < 128; i += 2) in[inLeft + i] = 0xFF, in[inLeft + i + 1] = 0xD9;
    }
    // Raw byte; past the end FF and D9 alternately.
    uint8_t getChar() {
        if (pushbackCount) return pushback[--pushbackCount];
        if (!inLeft) {
            if (!eof) fillBuffer();
            if (!inLeft) {
                toggle = !toggle;
                ++paddingBytes;
                return toggle ? 0xFF : 0xD9;
            }
        }
        --inLeft;
        return in[inPos++];
    }
    void unget(uint8_t c) {
        if (pushbackCount < 4) pushback[pushbackCount++] = c;
    }
    int get16() {
        int hi = getChar();
        return hi << 8 | getChar();
    }
    // Entropy-coded byte: FF 00 is a data FF; FF and a marker deliver FF and
    // leave the marker unread.
    uint8_t getOctet() {
        if (!pushbackCount && inLeft >= 2 && in[inPos] != 0xFF) {
            --inLeft;
            return in[inPos++];
        }
        uint8_t c = getChar();
        if (c != 0xFF) return c;
        uint8_t c2 = getChar();
        if (c2 == 0x00) return 0xFF;
        unget(c2);
        unget(0xFF);
        return 0xFF;
    }

    // ---- bits -----------------------------------------------------------
    void resetBits() {
        acc = 0;
        accBits = 0;
    }
    void fillBits() {
        while (accBits <= 56) {
            acc |= static_cast<uint64_t>(getOctet()) << (56 - accBits);
            accBits += 8;
        }
    }
    uint32_t getBits(int n) {  // n in 0..16
        if (n == 0) return 0;
        if (accBits < n) fillBits();
        uint32_t v = static_cast<uint32_t>(acc >> (64 - n));
        acc <<= n;
        accBits -= n;
        return v;
    }
    int getBit() { return static_cast<int>(getBits(1)); }
    int receiveExtend(int s) {  // T.81 EXTEND of s magnitude bits, s in 1..15
        int v = static_cast<int>(getBits(s));
        return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }
    // One Huffman symbol; -1 (and an error) for a code no table assigns.
    int decodeSymbol(const HuffTable& t) {
        if (accBits < 16) fillBits();
        uint16_t f = t.fast[acc >> 55];
        if (f) {
            int len = f >> 8;
            acc <<= len;
            accBits -= len;
            return f & 0xFF;
        }
        int32_t code = static_cast<int32_t>(acc >> 54);  // 10 bits
        for (int len = 10; len <= 16; ++len) {
            if (code <= t.maxCode[len]) {
                acc <<= len;
                accBits -= len;
                int index = code + t.valOffset[len];
                if (index < 0 || index >= t.symbolCount) break;
                return t.symbols[index];
            }
            code = static_cast<int32_t>(acc >> (63 - len));
        }
        setError(errCorrupt);
        return -1;
    }

    // ---- markers --------------------------------------------------------
    bool segmentLength(int* length) {
        *length = get16();
        if (*length < 2) {
            setError(errSegmentLength);
            return false;
        }
        return true;
    }
    void skipBytes(int n) {
        while (n-- > 0 && !error) getChar();
    }
    void readDHT();
    void readDQT();
    void readSOF();
    bool readSOS();
    void readDRI();
    void readAPP0();
    void readAPP1();
    int processMarkers();
    bool locateSOI();
    bool locateSOF();

    // ---- set-up ---------------------------------------------------------
    void initFrame();
    bool initScan();
    void calcMcuOrder();
    bool checkTables();
    void buildHuff(HuffTable& t);
    void startEntropy() {
        for (int i = 0; i < componentCount; ++i) comps[i].dcPred = 0;
        eobRun = 0;
        restartsLeft = restartInterval;
        nextRestart = 0;
        resetBits();
        fillBits();
    }
    bool processRestart();

    // ---- decoding -------------------------------------------------------
    void decodeBaselineBlock(int16_t* block, Component& c, int blockIndex);
    bool decodeNextRow();
    bool decodeProgressive();
    void decodeScan();
    void loadNextRow();
    void reconstructMcuRow();
    bool decode(const uint8_t** line);
};

// ---------------------------------------------------------------------------
// Huffman tables

void Decoder::buildHuff(HuffTable& t) {
    std::memset(t.fast, 0, sizeof t.fast);
    int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        t.valOffset[len] = k - code;
        if (t.counts[len]) {
            for (int i = 0; i < t.counts[len]; ++i, ++k, ++code) {
                if (len <= 9) {
                    int shift = 9 - len;
                    int first = code << shift;
                    int last = first + (1 << shift);
                    if (last > 512) break;  // over-full table: the rest is unreachable
                    for (int j = first; j < last; ++j) t.fast[j] = static_cast<uint16_t>(len << 8 | t.symbols[k]);
                }
            }
            t.maxCode[len] = code - 1;
        } else {
            t.maxCode[len] = -1;
        }
        code <<= 1;
    }
    t.maxCode[17] = INT32_MAX;
    for (int i = 0; i < 512; ++i) {
        t.fastAC[i] = 0;
        const int f = t.fast[i];
        if (!f) continue;
        const int len = f >> 8, symbol = f & 0xFF, run = symbol >> 4, size = symbol & 15;
        if (!size || len + size > 9) continue;
        const int bits = ((i << len) & 511) >> (9 - size);
        const int value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        t.fastAC[i] = static_cast<int16_t>(value * 256 + run * 16 + len + size);
    }
    t.built = true;
}

// ---------------------------------------------------------------------------
// Marker segments

void Decoder::readDHT() {
    int length = get16();
    if (length < 2) {
        setError(errDhtBadLength);
        return;
    }
    length -= 2;
    while (length > 0 && !error) {
        int index = getChar();
        uint8_t counts[17] = {0};
        int total = 0;
        for (int i = 1; i <= 16; ++i) total += counts[i] = getChar();
        if (total > 255) {
            setError(errDhtTooManySymbols);
            return;
        }
        int table = (index & 0x0F) + ((index & 0x10) ? 4 : 0);
        if ((index & 0x0F) > 3 || table >= 8 || (index & 0xE0)) {
            setError(errDhtBadIndex);
            return;
        }
        if (length < 17 + total) {
            setError(errDhtBadLength);
            return;
        }
        HuffTable& t = huff[table];
        std::memcpy(t.counts, counts, sizeof counts);
        for (int i = 0; i < total; ++i) t.symbols[i] = getChar();
        for (int i = total; i < 256; ++i) t.symbols[i] = 0;
        t.symbolCount = total;
        t.defined = true;
        t.built = false;
        length -= 17 + total;
    }
}

void Decoder::readDQT() {
    int length = get16();
    if (length < 2) {
        setError(errDqtBadLength);
        return;
    }
    length -= 2;
    while (length > 0 && !error) {
        int pq = getChar();
        int index = pq & 0x0F;
        if (index > 3) {
            setError(errDqtBadIndex);
            return;
        }
        const bool wide = (pq >> 4) != 0;
        if (length < (wide ? 129 : 65)) {
            setError(errDqtShort);
            return;
        }
        for (int i = 0; i < 64; ++i) quant[index][i] = static_cast<uint16_t>(wide ? get16() : getChar());
        quantDefined[index] = true;
        length -= wide ? 129 : 65;
    }
}

void Decoder::readSOF() {
    int length = get16();
    if (getChar() != 8) return setError(errSofPrecision);
    height = get16();
    width = get16();
    if (height < 1 || height > 16384) return setError(errSofHeight);
    if (width < 1 || width > 16384) return setError(errSofWidth);
    componentCount = getChar();
    if (componentCount > 4) return setError(errSofComponents);
    if (length != 8 + 3 * componentCount) return setError(errSofLength);
    for (int i = 0; i < componentCount; ++i) {
        Component& c = comps[i];
        c.id = getChar();
        int hv = getChar();
        c.h = hv >> 4;
        c.v = hv & 15;
        c.quant = getChar();
        for (int j = 0; j < i; ++j)
            if (comps[j].id == c.id) return setError(errSofComponents);  // ids must be unique
        if (c.quant > 3) return setError(errNoQuantTable);
    }
}

bool Decoder::readSOS() {
    int length = get16();
    int n = getChar();
    if (n < 1 || n > 4 || length != 6 + 2 * n || n > componentCount) {
        setError(errSosBad);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        int id = getChar(), tables = getChar();
        int found = -1;
        for (int c = 0; c < componentCount; ++c)
            if (comps[c].id == id) found = c;
        if (found < 0) {
            setError(errSosComponent);
            return false;
        }
        for (int j = 0; j < i; ++j)
            if (scanComps[j] == found) {
                setError(errSosComponent);
                return false;
            }
        scanComps[i] = found;
        comps[found].dcTable = (tables >> 4) & 15;
        comps[found].acTable = (tables & 15) + 4;
    }
    scanCount = n;
    spectralStart = getChar();
    spectralEnd = getChar();
    int a = getChar();
    approxHigh = a >> 4;
    approxLow = a & 15;
    if (!progressive) {
        spectralStart = 0;
        spectralEnd = 63;
        approxHigh = approxLow = 0;
    }
    return !error;
}

void Decoder::readDRI() {
    if (get16() != 4) return setError(errDriLength);
    restartInterval = get16();
}

void Decoder::readAPP0() {
    int length = get16();
    if (length <= 6) return setError(errSegmentLength);
    int left = length - 2;
    uint8_t id[5];
    if (length >= 14) {
        for (int i = 0; i < 5; ++i) id[i] = getChar();
        left -= 5;
        if (std::memcmp(id, "JFIF\0", 5) == 0) {
            get16();  // version
            int units = getChar();
            int x = get16(), y = get16();
            left -= 7;
            if (y != 0) aspect = static_cast<float>(x) / static_cast<float>(y);
            if (units == 1) {
                densityX = static_cast<float>(x);
                densityY = static_cast<float>(y);
            } else if (units == 2) {
                densityX = static_cast<float>(x * 100 / 39.37008);
                densityY = static_cast<float>(y * 100 / 39.37008);
            } else if (units == 0) {
                densityX = densityY = -1.0f;
            }
        }
    }
    skipBytes(left);
}

namespace {
// Bounds-checked reads inside an Exif payload.
struct ExifReader {
    const uint8_t* p;
    uint32_t size;
    bool little;
    bool has(uint32_t at, uint32_t n) const { return at <= size && n <= size - at; }
    uint32_t u16(uint32_t at) const { return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1]; }
    uint32_t u32(uint32_t at) const {
        return little ? p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24
                      : static_cast<uint32_t>(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
    }
    // A rational at the offset; false when it lies outside or divides by zero.
    bool rational(uint32_t at, double* out) const {
        if (!has(at, 8)) return false;
        uint32_t d = u32(at + 4);
        if (d == 0) return false;
        *out = static_cast<double>(u32(at)) / d;
        return true;
    }
};
}  // namespace

void Decoder::readAPP1() {
    int length = get16();
    if (length < 2) return setError(errSegmentLength);
    const int payloadSize = length - 2;
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(payloadSize ? payloadSize : 1));
    if (!payload) return setError(errMemory);
    for (int i = 0; i < payloadSize; ++i) payload[i] = getChar();
    if (payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
        ExifReader r{payload + 6, static_cast<uint32_t>(payloadSize - 6), false};
        bool ok = r.has(0, 8);
        if (ok && r.p[0] == 'I' && r.p[1] == 'I') r.little = true;
        else if (!(ok && r.p[0] == 'M' && r.p[1] == 'M')) ok = false;
        if (ok && r.u16(2) != 42) ok = false;
        if (!ok) {
            std::free(payload);
            return setError(errCorrupt);
        }
        uint32_t offset = r.u32(4);
        if (offset == 0) {
            densityX = densityY = 72.0f;
            aspect = 1.0f;
        } else {
            double x = 72, y = 72;
            int unit = 2;
            // A chain that loops or runs on is cut after 64 directories.
            for (int directories = 0; offset != 0 && directories < 64; ++directories) {
                if (offset >= r.size) {
                    std::free(payload);
                    return setError(errCorrupt);
                }
                if (!r.has(offset, 2)) break;
                uint32_t entries = r.u16(offset);
                uint32_t at = offset + 2;
                for (uint32_t e = 0; e < entries && r.has(at, 12); ++e, at += 12) {
                    uint32_t tag = r.u16(at);
                    if (tag == 282) r.rational(r.u32(at + 8), &x);
                    if (tag == 283) r.rational(r.u32(at + 8), &y);
                    if (tag == 296) unit = static_cast<int>(r.u16(at + 8));
                }
                if (!r.has(offset + 2, entries * 12 + 4)) break;
                offset = r.u32(offset + 2 + entries * 12);
            }
            if (unit == 2) {
                densityX = static_cast<float>(x);
                densityY = static_cast<float>(y);
                aspect = static_cast<float>(x / y);
            } else if (unit == 3) {
                densityX = static_cast<float>(x) * 100.0f / 39.37008f;
                densityY = static_cast<float>(y) * 100.0f / 39.37008f;
                aspect = static_cast<float>(x / y);
            }
        }
    }
    std::free(payload);
}

// Answers the next marker for the caller (SOFn, SOI, EOI, SOS), or 0 after an
// error or a marker that cannot appear here.
int Decoder::processMarkers() {
    for (;;) {
        if (error) return 0;
        // Bytes up to FF are skipped; a stream that never has one again ends in
        // the FF D9 padding.
        uint8_t c;
        int guard = 0;
        do {
            c = getChar();
            if (++guard > (1 << 26) || paddingBytes > 65536) return 0;
        } while (c != 0xFF);
        do c = getChar();
        while (c == 0xFF && paddingBytes <= 65536);
        int length;
        switch (c) {
            case 0x00: continue;
            case 0x01:
            case 0xC8:
            case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7: return 0;
            case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
            case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            case 0xD8: case 0xD9: case 0xDA: return c;
            case 0xC4: readDHT(); break;
            case 0xCC: setError(errArithmetic); return 0;
            case 0xDB: readDQT(); break;
            case 0xDD: readDRI(); break;
            case 0xE0: readAPP0(); break;
            case 0xE1: readAPP1(); break;
            default:
                if (!segmentLength(&length)) return 0;
                skipBytes(length - 2);
                break;
        }
    }
}

bool Decoder::locateSOI() {
    uint8_t a = getChar(), b = getChar();
    if (a == 0xFF && b == 0xD8) return true;
    for (int i = 0; i < 4095; ++i) {
        a = b;
        b = getChar();
        if (a == 0xFF && b == 0xD9) break;
        if (a == 0xFF && b == 0xD8) {
            uint8_t next = getChar();
            if (next == 0xFF) {
                unget(next);
                return true;
            }
            b = next;
        }
    }
    setError(errNoSoi);
    return false;
}

bool Decoder::locateSOF() {
    if (!locateSOI()) return false;
    int marker = processMarkers();
    switch (marker) {
        case 0xC0:
        case 0xC1: readSOF(); break;
        case 0xC2:
            progressive = true;
            readSOF();
            break;
        case 0xC9: setError(errArithmetic); break;
        default: setError(errFrameType); break;
    }
    return !error;
}

// ---------------------------------------------------------------------------
// Frame and scan set-up

void Decoder::initFrame() {
    if (componentCount == 1) {
        if (comps[0].h != 1 || comps[0].v != 1) return setError(errSampling);
        kind = 0;
        mcuWidth = mcuHeight = 8;
        blocksPerMcu = 1;
        samplesPerMcu = 1;
    } else if (componentCount == 3) {
        if (comps[1].h != 1 || comps[1].v != 1 || comps[2].h != 1 || comps[2].v != 1) return setError(errSampling);
        const int h = comps[0].h, v = comps[0].v;
        if (h == 1 && v == 1) kind = 1, mcuWidth = 8, mcuHeight = 8, blocksPerMcu = 3;
        else if (h == 2 && v == 1) kind = 2, mcuWidth = 16, mcuHeight = 8, blocksPerMcu = 4;
        else if (h == 1 && v == 2) kind = 3, mcuWidth = 8, mcuHeight = 16, blocksPerMcu = 4;
        else if (h == 2 && v == 2) kind = 4, mcuWidth = 16, mcuHeight = 16, blocksPerMcu = 6;
        else return setError(errSampling);
        samplesPerMcu = kind == 4 ? 12 : blocksPerMcu;
    } else {
        return setError(errComponentCount);
    }
    hmax = vmax = 1;
    for (int i = 0; i < componentCount; ++i) {
        if (comps[i].h > hmax) hmax = comps[i].h;
        if (comps[i].v > vmax) vmax = comps[i].v;
    }
    frameMcusX = (width + mcuWidth - 1) / mcuWidth;
    frameMcusY = (height + mcuHeight - 1) / mcuHeight;
    if (static_cast<int64_t>(blocksPerMcu) * frameMcusX > kMaxBlocksPerMcuRow) return setError(errMcuRow);
    for (int i = 0; i < componentCount; ++i) {
        Component& c = comps[i];
        c.blocksX = ((width * c.h + hmax - 1) / hmax + 7) / 8;
        c.blocksY = ((height * c.v + vmax - 1) / vmax + 7) / 8;
        c.bufferX = c.h * frameMcusX;
        c.bufferY = c.v * frameMcusY;
        c.coeffs = nullptr;
    }
    mcuCoeffs = static_cast<int16_t*>(alloc(kMaxBlocksPerMcu * 64 * sizeof(int16_t), true));
    samples = static_cast<uint8_t*>(alloc(static_cast<size_t>(samplesPerMcu) * frameMcusX * 64, true));
    const size_t lineBytes = static_cast<size_t>((width + 15) & ~15) * (componentCount == 1 ? 1 : 4);
    lines[0] = static_cast<uint8_t*>(alloc(lineBytes, true));
    if (kind == 3) lines[1] = static_cast<uint8_t*>(alloc(lineBytes, true));
    linesLeft = height;
    rowInMcu = mcuHeight;  // no MCU row reconstructed yet
    for (int i = 0; i < kMaxBlocksPerMcu; ++i) blockCount[i] = 64;
}

void Decoder::calcMcuOrder() {
    if (scanCount == 1) {
        const Component& c = comps[scanComps[0]];
        mcusX = c.blocksX;
        mcusY = c.blocksY;
        blocksPerMcu = 1;
        mcuOrder[0] = scanComps[0];
        return;
    }
    mcusX = ((width + 7) / 8 + hmax - 1) / hmax;
    mcusY = ((height + 7) / 8 + vmax - 1) / vmax;
    int n = 0;
    for (int i = 0; i < scanCount; ++i) {
        const Component& c = comps[scanComps[i]];
        for (int b = 0; b < c.h * c.v && n < kMaxBlocksPerMcu; ++b) mcuOrder[n++] = scanComps[i];
    }
    blocksPerMcu = n;
}

bool Decoder::checkTables() {
    for (int i = 0; i < 8; ++i)
        if (huff[i].defined && !huff[i].built) buildHuff(huff[i]);
    for (int i = 0; i < scanCount; ++i) {
        const Component& c = comps[scanComps[i]];
        if (spectralStart == 0 && (c.dcTable > 3 || !huff[c.dcTable].defined)) {
            setError(errNoHuffTable);
            return false;
        }
        if (spectralEnd > 0 && (c.acTable > 7 || !huff[c.acTable].defined)) {
            setError(errNoHuffTable);
            return false;
        }
        if (!quantDefined[c.quant]) {
            setError(errNoQuantTable);
            return false;
        }
    }
    return true;
}

// Sets up the next scan; false at EOI or on error.
bool Decoder::initScan() {
    int marker = processMarkers();
    if (marker == 0xD9) return false;
    if (marker != 0xDA) {
        setError(errNoScan);
        return false;
    }
    if (++scansSeen > kMaxScans) {
        setError(errCorrupt);
        return false;
    }
    if (!readSOS()) return false;
    calcMcuOrder();
    if (!checkTables()) return false;
    startEntropy();
    return true;
}

bool Decoder::processRestart() {
    resetBits();
    int i = 0;
    uint8_t c = 0;
    for (; i < 1536; ++i) {
        c = getChar();
        if (c == 0xFF) break;
    }
    if (i == 1536) {
        setError(errRestart);
        return false;
    }
    do c = getChar();
    while (c == 0xFF && paddingBytes <= 65536);
    if (c != 0xD0 + nextRestart) {
        setError(errRestart);
        return false;
    }
    for (int k = 0; k < componentCount; ++k) comps[k].dcPred = 0;
    eobRun = 0;
    restartsLeft = restartInterval;
    nextRestart = (nextRestart + 1) & 7;
    fillBits();
    return true;
}

// ---------------------------------------------------------------------------
// Entropy decoding

void Decoder::decodeBaselineBlock(int16_t* block, Component& c, int blockIndex) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    const uint16_t* q = quant[c.quant];
    int s = decodeSymbol(huff[c.dcTable]);
    if (s < 0) return;
    if (s > 15) return setError(errCorrupt);
    int diff = s ? receiveExtend(s) : 0;
    c.dcPred = static_cast<int32_t>(static_cast<uint32_t>(c.dcPred) + static_cast<uint32_t>(diff));
    block[0] = wrap16(static_cast<int64_t>(static_cast<int16_t>(c.dcPred)) * q[0]);
    int last = 0;
    const HuffTable& ac = huff[c.acTable];
    for (int k = 1; k < 64;) {
        if (accBits < 16) fillBits();
        const int fast = ac.fastAC[acc >> 55];
        if (fast) {  // code and magnitude in one lookup
            const int used = fast & 15;
            acc <<= used;
            accBits -= used;
            k += (fast >> 4) & 15;
            if (k > 63) return setError(errCorrupt);
            block[kZag[k]] = wrap16(static_cast<int64_t>(fast >> 8) * q[k]);
            last = k;
            ++k;
            continue;
        }
        int rs = decodeSymbol(ac);
        if (rs < 0) return;
        int r = rs >> 4, size = rs & 15;
        if (size) {
            k += r;
            if (k > 63) return setError(errCorrupt);
            block[kZag[k]] = wrap16(static_cast<int64_t>(receiveExtend(size)) * q[k]);
            last = k;
            ++k;
        } else if (r == 15) {
            if (k > 48) return setError(errCorrupt);
            k += 16;
        } else {
            break;
        }
    }
    blockCount[blockIndex] = static_cast<uint8_t>(last + 1);
}

bool Decoder::decodeNextRow() {
    for (int mx = 0; mx < frameMcusX; ++mx) {
        if (restartInterval) {
            if (restartsLeft == 0 && !processRestart()) return false;
            --restartsLeft;
        }
        for (int b = 0; b < blocksPerMcu; ++b) {
            decodeBaselineBlock(mcuCoeffs + b * 64, comps[mcuOrder[b]], b);
            if (error) return false;
        }
        // Reconstruct this MCU straight into the row's sample blocks.
        reconstructMcu(*this, mx);
    }
    return !error;
}

// Progressive scans: every block goes into its component's coefficient
// buffer, unquantised.
void Decoder::decodeScan() {
    const int al = approxLow;
    const int ss = spectralStart, se = spectralEnd;
    const bool dcFirst = ss == 0 && approxHigh == 0, dcRefine = ss == 0 && approxHigh != 0;
    const bool acFirst = ss != 0 && approxHigh == 0;
    for (int my = 0; my < mcusY && !error; ++my) {
        for (int mx = 0; mx < mcusX && !error; ++mx) {
            if (restartInterval) {
                if (restartsLeft == 0 && !processRestart()) return;
                --restartsLeft;
            }
            for (int b = 0; b < blocksPerMcu && !error; ++b) {
                Component& c = comps[mcuOrder[b]];
                int bx, by;
                if (scanCount == 1) {
                    bx = mx, by = my;
                } else {
                    int first = 0;
                    while (mcuOrder[first] != mcuOrder[b]) ++first;
                    int i = b - first;
                    bx = mx * c.h + i % c.h;
                    by = my * c.v + i / c.h;
                }
                int16_t* block = c.coeffs + (static_cast<size_t>(by) * c.bufferX + bx) * 64;
                if (dcFirst) {
                    int s = decodeSymbol(huff[c.dcTable]);
                    if (s < 0) return;
                    if (s > 15) return setError(errCorrupt);
                    int diff = s ? receiveExtend(s) : 0;
                    c.dcPred = static_cast<int32_t>(static_cast<uint32_t>(c.dcPred) + static_cast<uint32_t>(diff));
                    block[0] = wrap16(static_cast<int64_t>(static_cast<uint32_t>(c.dcPred) << al));
                } else if (dcRefine) {
                    if (getBit()) block[0] = static_cast<int16_t>(block[0] | (1 << al));
                } else if (acFirst) {
                    if (eobRun > 0) {
                        --eobRun;
                        continue;
                    }
                    const HuffTable& t = huff[c.acTable];
                    for (int k = ss; k <= se; ++k) {
                        int rs = decodeSymbol(t);
                        if (rs < 0) return;
                        int r = rs >> 4, s = rs & 15;
                        if (s) {
                            k += r;
                            if (k > 63) return setError(errCorrupt);
                            block[kZag[k]] = wrap16(static_cast<int64_t>(receiveExtend(s)) * (1 << al));
                        } else if (r == 15) {
                            k += 15;
                        } else {
                            eobRun = (1 << r) - 1;
                            if (r) eobRun += static_cast<int>(getBits(r));
                            break;
                        }
                    }
                } else {  // AC refinement
                    const HuffTable& t = huff[c.acTable];
                    const int p1 = 1 << al, m1 = -1 * (1 << al);
                    int k = ss;
                    if (eobRun <= 0) {
                        for (; k <= se; ++k) {
                            int rs = decodeSymbol(t);
                            if (rs < 0) return;
                            int r = rs >> 4, s = rs & 15;
                            int value = 0;
                            if (s) {
                                if (s != 1) return setError(errCorrupt);
                                value = getBit() ? p1 : m1;
                            } else if (r != 15) {
                                eobRun = 1 << r;
                                if (r) eobRun += static_cast<int>(getBits(r));
                                break;
                            }
                            // Skip r zero coefficients, refining the non-zero ones met.
                            for (; k <= se; ++k) {
                                int16_t* coef = block + kZag[k];
                                if (*coef != 0) {
                                    if (getBit() && (*coef & p1) == 0)
                                        *coef = wrap16(*coef >= 0 ? *coef + p1 : *coef + m1);
                                } else {
                                    if (r == 0) break;
                                    --r;
                                }
                            }
                            if (value && k <= se) block[kZag[k]] = static_cast<int16_t>(value);
                        }
                    }
                    if (eobRun > 0) {
                        for (; k <= se; ++k) {
                            int16_t* coef = block + kZag[k];
                            if (*coef != 0 && getBit() && (*coef & p1) == 0)
                                *coef = wrap16(*coef >= 0 ? *coef + p1 : *coef + m1);
                        }
                        --eobRun;
                    }
                }
            }
        }
    }
}

bool Decoder::decodeProgressive() {
    for (int i = 0; i < componentCount; ++i) {
        Component& c = comps[i];
        size_t n = static_cast<size_t>(c.bufferX) * c.bufferY * 64 * sizeof(int16_t);
        c.coeffs = static_cast<int16_t*>(alloc(n, true));
        if (error) return false;
    }
    int64_t frameBlocks = 0;
    for (int i = 0; i < componentCount; ++i) frameBlocks += static_cast<int64_t>(comps[i].blocksX) * comps[i].blocksY;
    int64_t visited = 0;
    while (initScan()) {
        if (spectralStart > spectralEnd || spectralEnd > 63 || (spectralStart > 0 && scanCount != 1) ||
            (spectralStart == 0 && spectralEnd != 0)) {
            setError(errSpectral);
            return false;
        }
        if (approxHigh != 0 && approxHigh != approxLow + 1) {
            setError(errApproximation);
            return false;
        }
        if (approxLow > 13) {  // shifts beyond 16-bit coefficients
            setError(errApproximation);
            return false;
        }
        // Bounded work: no sane progressive script visits a block 64 times.
        visited += static_cast<int64_t>(mcusX) * mcusY * blocksPerMcu;
        if (visited > 64 * frameBlocks + 65536) {
            setError(errCorrupt);
            return false;
        }
        decodeScan();
        if (error) return false;
        resetBits();
    }
    if (error) return false;
    if (scansSeen == 0) {  // a frame without any image data is no picture
        setError(errNoScan);
        return false;
    }
    // Rows are now produced from the coefficient buffers in frame MCU order.
    scanCount = componentCount;
    for (int i = 0; i < componentCount; ++i) scanComps[i] = i;
    calcMcuOrder();
    return true;
}

// ---------------------------------------------------------------------------
// Reconstruction

constexpr uint32_t kFix0298 = 2446, kFix0390 = 3196, kFix0541 = 4433, kFix0765 = 6270, kFix0899 = 7373,
              kFix1175 = 9633, kFix1501 = 12299, kFix1847 = 15137, kFix1961 = 16069, kFix2053 = 16819,
              kFix2562 = 20995, kFix3072 = 25172;

// One 8-point pass of the integer transform. Arithmetic wraps modulo 2^32
// (defined for any input); for every input a real file can produce the
// values stay far inside 32 bits. The even part takes x0 << 13.
struct Idct8 {
    uint32_t o[8];
    inline void run(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t x4, uint32_t x5, uint32_t x6,
                    uint32_t x7) {
        const uint32_t z1 = (x2 + x6) * kFix0541;
        const uint32_t tmp2 = z1 - x6 * kFix1847;
        const uint32_t tmp3 = z1 + x2 * kFix0765;
        const uint32_t tmp0 = (x0 + x4) << 13;
        const uint32_t tmp1 = (x0 - x4) << 13;
        const uint32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

        uint32_t t0 = x7, t1 = x5, t2 = x3, t3 = x1;
        uint32_t a1 = t0 + t3, a2 = t1 + t2, a3 = t0 + t2, a4 = t1 + t3;
        const uint32_t z5 = (a3 + a4) * kFix1175;
        t0 *= kFix0298;
        t1 *= kFix2053;
        t2 *= kFix3072;
        t3 *= kFix1501;
        a1 *= 0u - kFix0899;
        a2 *= 0u - kFix2562;
        a3 = a3 * (0u - kFix1961) + z5;
        a4 = a4 * (0u - kFix0390) + z5;
        t0 += a1 + a3;
        t1 += a2 + a4;
        t2 += a2 + a3;
        t3 += a1 + a4;
        o[0] = tmp10 + t3;
        o[7] = tmp10 - t3;
        o[1] = tmp11 + t2;
        o[6] = tmp11 - t2;
        o[2] = tmp12 + t1;
        o[5] = tmp12 - t1;
        o[3] = tmp13 + t0;
        o[4] = tmp13 - t0;
    }
};

inline int32_t shiftRight(uint32_t v, int bits) { return static_cast<int32_t>(v) >> bits; }

// Rows first (each row along the horizontal frequencies), then columns.
// Half: only the top-left 4 x 4 coefficients may be non-zero, so rows 4-7
// and the upper column inputs are zero (the same results as the full form).
template <bool Half>
__attribute__((always_inline)) inline void idctTransform(const int16_t* in, uint8_t* outp, int stride) {
    alignas(32) uint32_t ws[64];
    constexpr int rows = Half ? 4 : 8;
    Idct8 t;
    for (int r = 0; r < rows; ++r) {
        const int16_t* p = in + r * 8;
        uint32_t* w = ws + r * 8;
        const bool acZero = Half ? (p[1] | p[2] | p[3]) == 0 : (p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) == 0;
        if (acZero) {
            const uint32_t dc = static_cast<uint32_t>(static_cast<int32_t>(p[0])) << 2;  // (dc << 13 + 1024) >> 11
            for (int c = 0; c < 8; ++c) w[c] = dc;
            continue;
        }
        if (Half)
            t.run(uint32_t(int32_t(p[0])), uint32_t(int32_t(p[1])), uint32_t(int32_t(p[2])), uint32_t(int32_t(p[3])), 0, 0, 0, 0);
        else
            t.run(uint32_t(int32_t(p[0])), uint32_t(int32_t(p[1])), uint32_t(int32_t(p[2])), uint32_t(int32_t(p[3])),
                  uint32_t(int32_t(p[4])), uint32_t(int32_t(p[5])), uint32_t(int32_t(p[6])), uint32_t(int32_t(p[7])));
        for (int c = 0; c < 8; ++c) w[c] = static_cast<uint32_t>(shiftRight(t.o[c] + 1024, 11));
    }
    // Columns, all eight at once (element-wise, so the compiler vectorises).
    alignas(32) int32_t out[64];
    constexpr uint32_t kRound = (128u << 18) + (1u << 17);
    for (int c = 0; c < 8; ++c) {
        const uint32_t x0 = ws[c], x1 = ws[8 + c], x2 = ws[16 + c], x3 = ws[24 + c];
        const uint32_t x4 = Half ? 0 : ws[32 + c], x5 = Half ? 0 : ws[40 + c], x6 = Half ? 0 : ws[48 + c],
                       x7 = Half ? 0 : ws[56 + c];
        const uint32_t z1 = (x2 + x6) * kFix0541;
        const uint32_t tmp2 = z1 - x6 * kFix1847;
        const uint32_t tmp3 = z1 + x2 * kFix0765;
        const uint32_t tmp0 = ((x0 + x4) << 13) + kRound;
        const uint32_t tmp1 = ((x0 - x4) << 13) + kRound;
        const uint32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        const uint32_t a1 = (x7 + x1) * (0u - kFix0899), a2 = (x5 + x3) * (0u - kFix2562);
        const uint32_t z5 = (x7 + x3 + x5 + x1) * kFix1175;
        const uint32_t a3 = (x7 + x3) * (0u - kFix1961) + z5, a4 = (x5 + x1) * (0u - kFix0390) + z5;
        const uint32_t t0 = x7 * kFix0298 + a1 + a3, t1 = x5 * kFix2053 + a2 + a4;
        const uint32_t t2 = x3 * kFix3072 + a2 + a3, t3 = x1 * kFix1501 + a1 + a4;
        out[0 * 8 + c] = shiftRight(tmp10 + t3, 18);
        out[7 * 8 + c] = shiftRight(tmp10 - t3, 18);
        out[1 * 8 + c] = shiftRight(tmp11 + t2, 18);
        out[6 * 8 + c] = shiftRight(tmp11 - t2, 18);
        out[2 * 8 + c] = shiftRight(tmp12 + t1, 18);
        out[5 * 8 + c] = shiftRight(tmp12 - t1, 18);
        out[3 * 8 + c] = shiftRight(tmp13 + t0, 18);
        out[4 * 8 + c] = shiftRight(tmp13 - t0, 18);
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int32_t v = out[r * 8 + c];
            outp[r * stride + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// The transforms and the 2x2 line conversion exist twice: a baseline build
// and an AVX2 build (same arithmetic, wider vectors). Each decode picks one
// set from the processor's cpuid answer; nothing runs when the library loads.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VIMORA_AVX2 1
#define VIMORA_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VIMORA_AVX2 0
#endif

void idctHalf(const int16_t* in, uint8_t* outp, int stride) { idctTransform<true>(in, outp, stride); }
void idctFull(const int16_t* in, uint8_t* outp, int stride) { idctTransform<false>(in, outp, stride); }
#if VIMORA_AVX2
VIMORA_TARGET_AVX2 void idctHalfAvx2(const int16_t* in, uint8_t* outp, int stride) {
    idctTransform<true>(in, outp, stride);
}
VIMORA_TARGET_AVX2 void idctFullAvx2(const int16_t* in, uint8_t* outp, int stride) {
    idctTransform<false>(in, outp, stride);
}
#endif

// count: coefficients up to the last non-zero one in zig-zag order; the
// first ten zig-zag positions all lie in the top-left 4 x 4.
template <void (*Half)(const int16_t*, uint8_t*, int), void (*Full)(const int16_t*, uint8_t*, int)>
void idctBlockWith(const int16_t* in, uint8_t* outp, int stride, int count) {
    if (count <= 1) {
        int v = (in[0] + 4) >> 3;
        v = v < -128 ? -128 : v > 127 ? 127 : v;
        const uint8_t flat = static_cast<uint8_t>(v + 128);
        for (int y = 0; y < 8; ++y) std::memset(outp + y * stride, flat, 8);
        return;
    }
    if (count <= 10)
        Half(in, outp, stride);
    else
        Full(in, outp, stride);
}

// One dimension of the 2x chroma expansion (units of 1/1024).
constexpr int kUpsample[4][4] = {{928, -325, 218, -184}, {426, 810, -360, 284}, {-75, 526, 787, -383}, {23, -99, 502, 887}};

// 32 bits suffice for any 16-bit input: |sum| <= 1655 * 2^15 * 1.3 < 2^27.
inline int32_t oddPart(int m, int32_t c1, int32_t c3, int32_t c5, int32_t c7) {
    return (kUpsample[m][0] * c1 + kUpsample[m][1] * c3 + kUpsample[m][2] * c5 + kUpsample[m][3] * c7 + 512) >> 10;
}

// A chroma block C (natural order) -> four quadrant blocks (TL, TR, BL, BR),
// each with coefficients only in its top-left 4x4; only that corner is
// written, and only that corner is read by the half transform.
void expandChroma(const int16_t* c, int16_t quadrants[4][64]) {
    int32_t he[8][4], ho[8][4];  // horizontal even / odd parts per row
    for (int v = 0; v < 8; ++v) {
        const int16_t* row = c + v * 8;
        for (int m = 0; m < 4; ++m) {
            he[v][m] = row[2 * m];
            ho[v][m] = oddPart(m, row[1], row[3], row[5], row[7]);
        }
    }
    for (int m = 0; m < 4; ++m) {
        for (int n = 0; n < 4; ++n) {
            const int32_t vee = he[2 * n][m], veo = ho[2 * n][m];
            const int32_t voe = oddPart(n, he[1][m], he[3][m], he[5][m], he[7][m]);
            const int32_t voo = oddPart(n, ho[1][m], ho[3][m], ho[5][m], ho[7][m]);
            const int32_t topE = vee + voe, topO = veo + voo;
            const int32_t sn = (n & 1) ? -1 : 1, sm = (m & 1) ? -1 : 1;
            const int32_t botE = sn * (vee - voe), botO = sn * (veo - voo);
            quadrants[0][n * 8 + m] = wrap16(topE + topO);
            quadrants[1][n * 8 + m] = wrap16(sm * (topE - topO));
            quadrants[2][n * 8 + m] = wrap16(botE + botO);
            quadrants[3][n * 8 + m] = wrap16(sm * (botE - botO));
        }
    }
}

struct ColourTables {
    int32_t crr[256], cbb[256], crg[256], cbg[256];
};

constexpr ColourTables makeColourTables() {
    ColourTables t{};
    for (int k = 0; k < 256; ++k) {
        int x = k - 128;
        t.crr[k] = (91881 * x + 32768) >> 16;
        t.cbb[k] = (116130 * x + 32768) >> 16;
        t.crg[k] = -46802 * x;
        t.cbg[k] = -22554 * x + 32768;
    }
    return t;
}

// Cr to red, Cb to blue, Cr to green, Cb to green (JFIF in 16.16 fixed point).
constexpr ColourTables kColour = makeColourTables();

inline void convertPixel(int y, int cb, int cr, uint8_t* out) {
    const ColourTables& t = kColour;
    out[0] = clampByte(y + t.crr[cr]);
    out[1] = clampByte(y + ((t.crg[cr] + t.cbg[cb]) >> 16));
    out[2] = clampByte(y + t.cbb[cb]);
    out[3] = 255;
}

// Eight pixels of the expanded route, computed with the table formulas in
// arithmetic form so that the compiler can vectorise it (same results).
__attribute__((always_inline)) inline void convertRow8(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs, uint8_t* out) {
    uint32_t px[8];
    for (int i = 0; i < 8; ++i) {
        const int32_t y = ys[i], cb = cbs[i] - 128, cr = crs[i] - 128;
        int32_t r = y + ((91881 * cr + 32768) >> 16);
        int32_t g = y + ((-46802 * cr + -22554 * cb + 32768) >> 16);
        int32_t b = y + ((116130 * cb + 32768) >> 16);
        r = r < 0 ? 0 : r > 255 ? 255 : r;
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        b = b < 0 ? 0 : b > 255 ? 255 : b;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        px[i] = static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 | 0xFFu;
#else
        px[i] = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
#endif
    }
    std::memcpy(out, px, sizeof px);  // R, G, B, 255 per pixel
}

// One line of a 2x2 frame from the expanded sample blocks (12 per MCU).
__attribute__((always_inline)) inline void convertExpandedLineImpl(const uint8_t* samples, int mcus, int r,
                                                                    uint8_t* out) {
    const int qy = (r >> 3) * 2, ry = (r & 7) * 8;
    for (int mx = 0; mx < mcus; ++mx) {
        const uint8_t* s = samples + static_cast<size_t>(mx) * 12 * 64;
        for (int half = 0; half < 2; ++half) {
            const int off = (qy + half) * 64 + ry;
            convertRow8(s + off, s + 256 + off, s + 512 + off, out + (mx * 16 + half * 8) * 4);
        }
    }
}
void convertExpandedLine(const uint8_t* samples, int mcus, int r, uint8_t* out) {
    convertExpandedLineImpl(samples, mcus, r, out);
}
#if VIMORA_AVX2
VIMORA_TARGET_AVX2 void convertExpandedLineAvx2(const uint8_t* samples, int mcus, int r, uint8_t* out) {
    convertExpandedLineImpl(samples, mcus, r, out);
}
#endif

struct Kernels {
    void (*block)(const int16_t* in, uint8_t* out, int stride, int count);
    void (*half)(const int16_t* in, uint8_t* out, int stride);
    void (*expandedLine)(const uint8_t* samples, int mcus, int r, uint8_t* out);
};
constexpr Kernels kBaselineKernels = {idctBlockWith<idctHalf, idctFull>, idctHalf, convertExpandedLine};
#if VIMORA_AVX2
constexpr Kernels kAvx2Kernels = {idctBlockWith<idctHalfAvx2, idctFullAvx2>, idctHalfAvx2, convertExpandedLineAvx2};
#endif

// AVX2 present and its registers enabled by the system.
bool processorHasAvx2() {
#if VIMORA_AVX2
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & (1u << 27)) || !(c & (1u << 28))) return false;  // OSXSAVE, AVX
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;  // XMM and YMM state saved by the system
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

const Kernels& pickKernels() {
#if VIMORA_AVX2
    if (processorHasAvx2()) return kAvx2Kernels;
#endif
    return kBaselineKernels;
}

// Reconstructs the MCU at mcuX of the current row from mcuCoeffs into the
// sample blocks.
void reconstructMcu(Decoder& d, int mcuX) {
    uint8_t* base = d.samples + static_cast<size_t>(mcuX) * d.samplesPerMcu * 64;
    if (d.kind == 4) {
        for (int b = 0; b < 4; ++b) d.kernels->block(d.mcuCoeffs + b * 64, base + b * 64, 8, d.blockCount[b]);
        int16_t quadrants[4][64];
        for (int chroma = 0; chroma < 2; ++chroma) {
            expandChroma(d.mcuCoeffs + (4 + chroma) * 64, quadrants);
            for (int q = 0; q < 4; ++q) d.kernels->half(quadrants[q], base + (4 + chroma * 4 + q) * 64, 8);
        }
        return;
    }
    for (int b = 0; b < d.blocksPerMcu; ++b) d.kernels->block(d.mcuCoeffs + b * 64, base + b * 64, 8, d.blockCount[b]);
}

// Progressive: loads the next MCU row from the coefficient buffers.
void loadNextRowImpl(Decoder& d) {
    const int my = d.mcuRowsDone;
    for (int mx = 0; mx < d.frameMcusX; ++mx) {
        int b = 0;
        for (int ci = 0; ci < d.componentCount; ++ci) {
            const Component& c = d.comps[ci];
            for (int by = 0; by < c.v; ++by) {
                for (int bx = 0; bx < c.h; ++bx, ++b) {
                    const int16_t* src =
                        c.coeffs + (static_cast<size_t>(my * c.v + by) * c.bufferX + mx * c.h + bx) * 64;
                    int16_t* dst = d.mcuCoeffs + b * 64;
                    const uint16_t* q = d.quant[c.quant];
                    int count = 1;
                    for (int k = 63; k > 0; --k)
                        if (src[kZag[k]]) {
                            count = k + 1;
                            break;
                        }
                    std::memset(dst, 0, 64 * sizeof(int16_t));
                    for (int k = 0; k < count; ++k) {
                        int16_t v = src[kZag[k]];
                        if (v) dst[kZag[k]] = wrap16(static_cast<int64_t>(v) * q[k]);
                    }
                    d.blockCount[b] = static_cast<uint8_t>(count);
                }
            }
        }
        reconstructMcu(d, mx);
    }
}

}  // namespace

void Decoder::loadNextRow() { loadNextRowImpl(*this); }

// Produces the next line into lines[], answering a pointer to it.
bool Decoder::decode(const uint8_t** line) {
    if (error || !ready || linesLeft <= 0) return false;
    if (rowInMcu >= mcuHeight) {
        if (progressive) loadNextRow();
        else if (!decodeNextRow()) return false;
        if (error) return false;
        ++mcuRowsDone;
        rowInMcu = 0;
    }
    const int r = rowInMcu;
    const size_t mcuStride = static_cast<size_t>(samplesPerMcu) * 64;
    uint8_t* out = lines[0];
    switch (kind) {
        case 0:
            for (int mx = 0; mx < frameMcusX; ++mx) std::memcpy(out + mx * 8, samples + mx * mcuStride + r * 8, 8);
            break;
        case 1:
            for (int mx = 0; mx < frameMcusX; ++mx) {
                const uint8_t* s = samples + mx * mcuStride + r * 8;
                for (int x = 0; x < 8; ++x) convertPixel(s[x], s[64 + x], s[128 + x], out + (mx * 8 + x) * 4);
            }
            break;
        case 2:
            for (int mx = 0; mx < frameMcusX; ++mx) {
                const uint8_t* s = samples + mx * mcuStride;
                for (int x = 0; x < 16; ++x) {
                    int y = s[(x >> 3) * 64 + r * 8 + (x & 7)];
                    convertPixel(y, s[128 + r * 8 + x / 2], s[192 + r * 8 + x / 2], out + (mx * 16 + x) * 4);
                }
            }
            break;
        case 3:
            if ((r & 1) == 0) {
                for (int half = 0; half < 2; ++half) {
                    uint8_t* o = lines[half];
                    const int row = r + half;
                    for (int mx = 0; mx < frameMcusX; ++mx) {
                        const uint8_t* s = samples + mx * mcuStride;
                        const uint8_t* ys = s + (row >> 3) * 64 + (row & 7) * 8;
                        const uint8_t* cb = s + 128 + (row / 2) * 8;
                        const uint8_t* cr = s + 192 + (row / 2) * 8;
                        for (int x = 0; x < 8; ++x) convertPixel(ys[x], cb[x], cr[x], o + (mx * 8 + x) * 4);
                    }
                }
            } else {
                out = lines[1];
            }
            break;
        default:  // 2x2, expanded: every pixel has its own Y, Cb and Cr
            kernels->expandedLine(samples, frameMcusX, r, out);
            break;
    }
    ++rowInMcu;
    --linesLeft;
    *line = out;
    return true;
}

void jpegInverseDCT(const int16_t* coefficients, uint8_t* samples, int stride) {
    idctFull(coefficients, samples, stride);
}

void jpegYCbCrToRGBA8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgba) {
    convertRow8(y, cb, cr, rgba);
}

void jpegYCbCrToRGB(int y, int cb, int cr, uint8_t* rgb) {
    uint8_t px[4];
    convertPixel(y & 255, cb & 255, cr & 255, px);
    std::memcpy(rgb, px, 3);
}

// ---------------------------------------------------------------------------
// The driving call

JpegView decompress_jpeg_image_from_stream(JpegReadProc read, void* user, int* width, int* height,
                                           int* fileComponents, float* pixelAspectRatio, float* dpi,
                                           int requested) {
    JpegView none;
    *width = *height = *fileComponents = 0;
    *pixelAspectRatio = *dpi = -1.0f;
    if (!read || !(requested == -1 || requested == 1 || requested == 3 || requested == 4)) return none;

    Decoder* d = static_cast<Decoder*>(std::malloc(sizeof(Decoder)));
    if (!d) return none;
    new (d) Decoder();
    d->read = read;
    d->user = user;
    d->kernels = &pickKernels();
    d->fillBuffer();

    uint8_t* pixels = nullptr;
    if (d->locateSOF()) {
        *width = d->width;
        *height = d->height;
        *fileComponents = d->componentCount;
        if (requested == -1) requested = d->componentCount;
        d->initFrame();
        if (!d->error) {
            if (d->progressive) {
                d->decodeProgressive();
            } else {
                if (!d->initScan() && !d->error) d->setError(errNoScan);
                // A sequential frame decodes from its first scan, which must
                // hold every component in frame order.
                if (!d->error && d->scanCount != d->componentCount) d->setError(errSosBad);
                for (int i = 0; !d->error && i < d->scanCount; ++i)
                    if (d->scanComps[i] != i) d->setError(errSosBad);
            }
        }
        d->ready = !d->error;
    }
    const size_t rowBytes = static_cast<size_t>(d->width) * (requested > 0 ? requested : 1);
    if (d->ready) pixels = static_cast<uint8_t*>(std::malloc(rowBytes * d->height > 0 ? rowBytes * d->height : 1));
    bool ok = pixels != nullptr;
    const bool grey = d->componentCount == 1;
    for (int y = 0; ok && y < d->height; ++y) {
        const uint8_t* line = nullptr;
        if (!d->decode(&line)) {
            ok = false;
            break;
        }
        uint8_t* o = pixels + rowBytes * y;
        const int w = d->width;
        if (grey) {
            if (requested == 1) std::memcpy(o, line, w);
            else if (requested == 3)
                for (int x = 0; x < w; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = line[x];
            else
                for (int x = 0; x < w; ++x) o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = line[x], o[4 * x + 3] = 255;
        } else {
            if (requested == 4) std::memcpy(o, line, static_cast<size_t>(w) * 4);
            else if (requested == 3)
                for (int x = 0; x < w; ++x) o[3 * x] = line[4 * x], o[3 * x + 1] = line[4 * x + 1], o[3 * x + 2] = line[4 * x + 2];
            else
                for (int x = 0; x < w; ++x)
                    o[x] = static_cast<uint8_t>((line[4 * x] * 19595 + line[4 * x + 1] * 38470 + line[4 * x + 2] * 7471 + 32768) >> 16);
        }
    }
    if (ok && d->error) ok = false;
    JpegView view;
    if (ok) {
        view.data = pixels;
        view.length = rowBytes * d->height;
        *pixelAspectRatio = d->aspect;
        *dpi = d->densityY;
    } else {
        std::free(pixels);
    }
    d->freeBlocks();
    std::free(d);
    return view;
}

}  // namespace vimora
