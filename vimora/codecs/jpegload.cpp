// JPEG decoder. Layout of this file:
//   constants and small helpers
//   memory blocks (one list per decode, freed together)
//   input: byte feed, markers, bit reader
//   Huffman tables
//   marker segments (DHT, DQT, SOF, SOS, DRI, APP0, APP1)
//   frame and scan set-up
//   entropy decoding: baseline, progressive
//   rows: MCU reconstruction, progressive row loading, line production
//   the driving call
// The transforms and colour conversion live in jpegload_idct.cpp.
#include "vimora/codecs/jpegload.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vimora/codecs/jpegload_idct.h"
#include "vimora/memory.h"

namespace vimora {

namespace {

// Zig-zag position -> natural position (row * 8 + column).
constexpr uint8_t g_ZAG[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // Guard entries: corrupt runs are refused before they get here.
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Bytes asked of the reader per refill; the in array holds 128 more so that prep_in_buffer can
// append its FF D9 padding even after a full buffer.
constexpr int kInputBufferSize = 8192;
// Bound on blocks in one interleaved MCU: mcuOrder, blockCount and the mcuCoeffs allocation are
// sized by it, and calc_mcu_block_order stops filling at this count.
constexpr int kMaxBlocksPerMcu = 10;
// init_frame refuses a frame whose blocks per MCU times MCUs across exceed this, which bounds the
// one-row sample buffer.
constexpr int kMaxBlocksPerMcuRow = 8192;
// init_scan counts every scan started against this bound and answers errCorrupt beyond it.
constexpr int kMaxScans = 1024;  // progressive scans per image; real files use a few dozen

// Error codes kept in the decoder.
enum : int {
    // All codes are negative, so any nonzero error means failure; setError keeps only the first
    // one set.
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
    errArguments = -223,
};

// One code-to-text pair; jpegErrorReason searches linearly, so the order of entries does not
// matter.
struct ErrorReason {
    int code;
    const char* text;
};
// Every code of the enum above has one entry here.
constexpr ErrorReason kErrorReasons[] = {
    {errDhtTooManySymbols, "Huffman table with more than 255 symbols"},
    {errDhtBadIndex, "Huffman table with a bad class or index"},
    {errDhtBadLength, "Huffman table segment of a wrong length"},
    {errDqtBadLength, "quantisation table segment of a wrong length"},
    {errDqtBadIndex, "quantisation table with a bad index or precision"},
    {errSofPrecision, "sample precision other than 8 bits"},
    {errSofHeight, "image height of 0 or above 16384"},
    {errSofWidth, "image width of 0 or above 16384"},
    {errSofComponents, "more than 4 components, or two with the same id"},
    {errSofLength, "frame header of a wrong length"},
    {errSegmentLength, "segment of a wrong length"},
    {errDriLength, "restart interval segment of a wrong length"},
    {errSosBad, "bad scan header"},
    {errSosComponent, "scan names a component the frame does not have"},
    {errArithmetic, "arithmetic coding is not supported"},
    {errNoScan, "no scan to decode"},
    {errNoSoi, "no start-of-image marker"},
    {errFrameType, "frame type not supported (lossless, hierarchical or 12-bit)"},
    {errDqtShort, "quantisation table cut short"},
    {errNoQuantTable, "component uses a quantisation table that is not defined"},
    {errNoHuffTable, "scan uses a Huffman table that is not defined"},
    {errComponentCount, "number of components other than 1 or 3"},
    {errSampling, "chroma sampling not supported"},
    {errCorrupt, "corrupt entropy-coded data"},
    {errRestart, "restart marker missing or out of order"},
    {errMcuRow, "too many blocks in a row of MCUs"},
    {errSpectral, "bad spectral selection in a progressive scan"},
    {errApproximation, "bad successive approximation in a progressive scan"},
    {errRead, "the stream reported a read error"},
    {errMemory, "out of memory"},
    {errArguments, "bad arguments"},
};


// Signed 16-bit storage of a product, modulo 2^16.
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Header of one arena block: capacity bytes follow it, the first used of them already handed out
// by alloc; blocks are linked from jpeg_decoder::blocks and released together by freeBlocks.
struct mem_block {
    mem_block* next;
    size_t used, capacity;
    // bytes follow
};

// One Huffman table as a DHT segment gives it (counts and symbols in file order), plus the lookup
// structures buildHuffTable derives from them.
struct huff_tables {
    bool defined = false;
    // Index 0 stays 0: readDHT copies from a zeroed local array and fills only 1..16.
    uint8_t counts[17];      // counts[l]: codes of length l (1..16)
    // Symbols in order of increasing code; readDHT zeroes the entries past symbolCount.
    uint8_t symbols[256];
    int symbolCount = 0;
    // Decoding structure, built when a scan needs the table.
    bool built = false;
    uint16_t fast[512];      // next 9 bits -> (length << 8 | symbol), 0 when longer
    // next 9 bits -> a whole AC coefficient when its code and magnitude bits
    // fit: value << 8 | run << 4 | bits used; 0 otherwise (a value is never 0)
    int16_t fastAC[512];
    // With counts[2] = 1 and counts[3] = 2 the codes are 00, 010 and 011, so maxCode[2] is 0,
    // maxCode[3] is 3 and maxCode[1] is -1.
    int32_t maxCode[18];     // largest code of each length, -1 when none
    int32_t valOffset[18];   // symbol index = code + valOffset[l]
};

// Per-component frame data: id, sampling factors h and v and quantisation table index come from
// SOF, the two table selectors from the latest SOS.
struct Component {
    int id, h, v, quant;
    // Width 100 with h 1 and hmax 2 gives 50 chroma samples, so 7 blocks; luma with h 2 gets 13.
    int blocksX, blocksY;     // blocks holding image samples
    int bufferX, bufferY;     // blocks of the coefficient buffer (whole MCUs)
    int dcTable, acTable;
    // Running DC value; reset to 0 at each scan start and each restart, and updated in unsigned
    // arithmetic so a huge difference wraps.
    int dcPred;
    // Allocated zeroed at the first progressive scan; stays null for a sequential frame.
    int16_t* coeffs;          // progressive: bufferX * bufferY blocks of 64
};

struct jpeg_decoder;
// transformMcu is a free function defined after the decoder but called from decode_next_row, so it
// is declared here.
void transformMcu(jpeg_decoder& d, int mcuX);

// The whole decode state, one per call of decompress_jpeg_image_from_stream. Its steps run in a
// fixed order: locate_sof_marker, init_frame, then init_scan for a sequential frame or
// init_progressive for a progressive one, then decode once per output line.
struct jpeg_decoder {
    // memory
    mem_block* blocks = nullptr;
    // The first error code; once set, alloc answers null, the decoding loops stop and the arena is
    // already gone.
    int error = 0;

    // input
    JpegReadProc read = nullptr;
    void* user = nullptr;
    bool eof = false;
    // After the data prep_in_buffer writes FF D9 pairs into the 128 extra bytes, so get_octet's
    // fast path can look at in[inPos] without passing the array.
    uint8_t in[kInputBufferSize + 128];
    // inPos is the next byte to hand out, inLeft the count of unread data bytes, padding not
    // included.
    int inLeft = 0, inPos = 0;
    // Bytes put back by unget, handed out last in first out; a fifth is dropped.
    uint8_t pushback[4];
    int pushbackCount = 0;
    // Flips on each byte read past the end, so those bytes alternate FF and D9, a run of
    // end-of-image markers.
    bool toggle = false;
    int64_t paddingBytes = 0;  // bytes delivered past the end of the stream

    // bits (left-aligned in 64)
    uint64_t acc = 0;
    // Number of valid bits at the top of acc; after fillBits it is above 56, so a 16-bit read
    // always fits.
    int accBits = 0;

    // frame
    int width = 0, height = 0, componentCount = 0;
    // Set only for an SOF2 frame (marker C2) by locate_sof_marker.
    bool progressive = false;
    // Frame components in SOF order; scans and MCU orders refer to them by index.
    Component comps[4];
    // Largest sampling factors over the frame's components, set by init_frame and used to size
    // blocks and MCU grids.
    int hmax = 1, vmax = 1;
    int kind = 0;  // 0 grey, 1: 1x1, 2: 2x1, 3: 1x2, 4: 2x2
    // Entries stay in the file's zig-zag order: coefficient k in zig-zag order is multiplied by
    // quant[t][k] and then stored at g_ZAG[k].
    uint16_t quant[4][64];
    bool quantDefined[4] = {false, false, false, false};
    // Entries 0..3 hold DC tables and 4..7 AC tables: readDHT adds 4 for class 1 and
    // read_sos_marker adds 4 to the AC selector.
    huff_tables huff[8];

    // scan
    int scanCount = 0;
    // Frame component indices of the current scan, in scan order; scanCount of them are valid.
    int scanComps[4];
    // Band and approximation bits of the current scan; read_sos_marker forces 0..63 and no
    // approximation for sequential frames.
    int spectralStart = 0, spectralEnd = 63, approxHigh = 0, approxLow = 0;
    // mcusX and mcusY count the current scan's MCUs, which for a single-component scan are that
    // component's blocks.
    int mcuWidth = 8, mcuHeight = 8, mcusX = 0, mcusY = 0;
    // init_frame sets the frame's value, calc_mcu_block_order the current scan's, which is 1 for a
    // single-component scan.
    int blocksPerMcu = 0;
    int mcuOrder[kMaxBlocksPerMcu];  // component of each block of an MCU
    // restartsLeft counts MCUs until a marker is due; nextRestart is the low digit 0..7 of the
    // marker expected next.
    int restartInterval = 0, restartsLeft = 0, nextRestart = 0;
    // Blocks of a progressive AC scan that still fall in an end-of-band run.
    int eobRun = 0;
    // Scans started in this image, checked against kMaxScans.
    int scansSeen = 0;

    // reconstruction
    int16_t* mcuCoeffs = nullptr;   // blocksPerMcu blocks of 64
    // For each block of the MCU, one past its last nonzero coefficient in zig-zag order; the
    // transform receives it as a bound on its work.
    uint8_t blockCount[kMaxBlocksPerMcu];
    // MCU mx owns samplesPerMcu * 64 bytes starting at mx times that size.
    uint8_t* samples = nullptr;     // one MCU row of sample blocks
    int samplesPerMcu = 0;          // sample blocks per MCU (12 for 2x2)
    // Output line storage; the second line exists only for the 1x2 layout, which makes two lines
    // per chroma row.
    uint8_t* lines[2] = {nullptr, nullptr};
    int mcuRowsDone = 0;            // MCU rows reconstructed
    int rowInMcu = 0;               // next line within the current MCU row
    // Lines still to hand out; decode answers false once it reaches zero.
    int linesLeft = 0;
    // MCU grid of the whole frame, fixed by init_frame; unlike mcusX and mcusY it does not change
    // from scan to scan.
    int frameMcusX = 0, frameMcusY = 0;

    // Points at the set jpegPickKernels answers; transformMcu and the 2x2 line path call through
    // it.
    const JpegKernels* kernels = nullptr;  // transforms for this processor

    // density
    float densityX = -1.0f, densityY = -1.0f, aspect = -1.0f;
    // Set once frame and scan set-up ended without error; decode refuses to run before.
    bool ready = false;

    // ---- memory -------------------------------------------------------
    void setError(int code) {
        // Only the first error is kept; later calls change nothing.
        if (error) return;
        error = code;
        // Releasing the arena here leaves every pointer alloc gave out dangling, so code must test
        // error before touching those buffers.
        freeBlocks();
    }
    void freeBlocks() {
        while (blocks) {
            mem_block* next = blocks->next;
            freeMemory(blocks);
            blocks = next;
        }
    }
    void* alloc(size_t n, bool zero) {
        // After an error nothing is carved: the arena was freed by setError.
        if (error) return nullptr;
        // Sizes round up to a multiple of 4 and 0 becomes 4: a request of 10 bytes takes 12.
        n = n ? (n + 3) & ~size_t(3) : 4;
        mem_block* b = blocks;
        // First fit over the list, newest block first.
        for (; b; b = b->next)
            if (b->capacity - b->used >= n) break;
        if (!b) {
            // A new block holds at least 32512 bytes, else the request rounded up to a multiple of
            // 2048: 100000 bytes gets a 100352-byte block.
            size_t capacity = (n + 2047) & ~size_t(2047);
            if (capacity < 32512) capacity = 32512;
            b = static_cast<mem_block*>(allocateMemory(sizeof(mem_block) + capacity));
            if (!b) {
                setError(errMemory);
                return nullptr;
            }
            // New blocks go to the front, so the next search tries them first.
            b->next = blocks;
            b->used = 0;
            b->capacity = capacity;
            blocks = b;
        }
        // Blocks are 16-byte aligned; keep carved pieces 4-aligned.
        uint8_t* p = reinterpret_cast<uint8_t*>(b + 1) + b->used;
        b->used += n;
        if (zero) std::memset(p, 0, n);
        return p;
    }

    // ---- input --------------------------------------------------------
    void prep_in_buffer() {
        // Refills restart at in[0]; getChar only refills once inLeft is 0, so nothing unread is
        // lost.
        inPos = 0;
        inLeft = 0;
        // Reads repeat because a reader may deliver less than asked; they stop at a full buffer, a
        // reported end or an error.
        while (!eof && inLeft < kInputBufferSize && !error) {
            int got = read(in + inLeft, kInputBufferSize - inLeft, &eof, user);
            if (got < 0) {
                setError(errRead);
                break;
            }
            // Counts are clamped so inLeft never grows past kInputBufferSize.
            if (got > kInputBufferSize - inLeft) got = kInputBufferSize - inLeft;
            if (got == 0 && !eof) break;  // a reader that stalls counts as ended
            inLeft += got;
        }
        // An empty refill marks the end, so later getChar calls go straight to padding without
        // calling read again.
        if (inLeft == 0) eof = true;
        // 64 FF D9 pairs after the data, read only through get_octet's look at in[inPos].
        for (int i = 0; i < 128; i += 2) in[inLeft + i] = 0xFF, in[inLeft + i + 1] = 0xD9;
    }
    // Raw byte; past the end FF and D9 alternately.
    uint8_t getChar() {
        // Put-back bytes come before buffered ones.
        if (pushbackCount) return pushback[--pushbackCount];
        if (!inLeft) {
            if (!eof) prep_in_buffer();
            if (!inLeft) {
                // Past the end: no more reads, but a steady marker stream and a count that the
                // marker loops use to give up.
                toggle = !toggle;
                ++paddingBytes;
                return toggle ? 0xFF : 0xD9;
            }
        }
        --inLeft;
        return in[inPos++];
    }
    // get_octet and locate_soi_marker use this to leave a marker for the next reader.
    void unget(uint8_t c) {
        if (pushbackCount < 4) pushback[pushbackCount++] = c;
    }
    // Big-endian 16 bits as segment fields are stored; the high byte is read in its own statement
    // so the two reads cannot swap order.
    int get16() {
        int hi = getChar();
        return hi << 8 | getChar();
    }
    // Entropy-coded byte: FF 00 is a data FF; FF and a marker deliver FF and
    // leave the marker unread.
    uint8_t get_octet() {
        // Fast path: no pushback pending, at least two data bytes unread, and the next one is not
        // FF.
        if (!pushbackCount && inLeft >= 2 && in[inPos] != 0xFF) {
            --inLeft;
            return in[inPos++];
        }
        uint8_t c = getChar();
        if (c != 0xFF) return c;
        uint8_t c2 = getChar();
        if (c2 == 0x00) return 0xFF;
        // Pushed in reverse so getChar returns FF first and the marker byte after it; each later
        // call meets the same pair again, feeding the bit reader 1-bits while the marker stays for
        // process_restart or process_markers.
        unget(c2);
        unget(0xFF);
        return 0xFF;
    }

    // ---- bits -----------------------------------------------------------
    void resetBits() {
        acc = 0;
        accBits = 0;
    }
    // Each byte enters just below the bits held: with accBits 50 it is shifted left by 6, and the
    // loop stops at 58.
    void fillBits() {
        while (accBits <= 56) {
            acc |= static_cast<uint64_t>(get_octet()) << (56 - accBits);
            accBits += 8;
        }
    }
    // Takes the top n bits of acc as an unsigned value and removes them.
    uint32_t get_bits(int n) {  // n in 0..16
        if (n == 0) return 0;
        if (accBits < n) fillBits();
        uint32_t v = static_cast<uint32_t>(acc >> (64 - n));
        acc <<= n;
        accBits -= n;
        return v;
    }
    int getBit() { return static_cast<int>(get_bits(1)); }
    // With s 3, bits 010 (2) are below 4, so the value is 2 - 8 + 1 = -5; bits 101 stay 5.
    int receiveExtend(int s) {  // T.81 EXTEND of s magnitude bits, s in 1..15
        int v = static_cast<int>(get_bits(s));
        return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }
    // One Huffman symbol; -1 (and an error) for a code no table assigns.
    int huff_decode(const huff_tables& t) {
        // 16 bits are enough for the longest code, so neither path reads past acc's valid bits.
        if (accBits < 16) fillBits();
        // The top 9 bits index the fast table; a zero entry means the code is longer than 9 bits.
        uint16_t f = t.fast[acc >> 55];
        if (f) {
            int len = f >> 8;
            acc <<= len;
            accBits -= len;
            return f & 0xFF;
        }
        // Slow path: code starts as the top 10 bits and gains one bit per length, compared with
        // that length's largest code.
        int32_t code = static_cast<int32_t>(acc >> 54);  // 10 bits
        for (int len = 10; len <= 16; ++len) {
            if (code <= t.maxCode[len]) {
                acc <<= len;
                accBits -= len;
                int index = code + t.valOffset[len];
                // An index outside the defined symbols, which an over-full table can give, ends in
                // the corrupt-data error below.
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
        // The length counts its own two bytes, so less than 2 is impossible.
        if (*length < 2) {
            setError(errSegmentLength);
            return false;
        }
        return true;
    }
    // Stops early once an error is set, as getChar alone would keep returning padding.
    void skipBytes(int n) {
        while (n-- > 0 && !error) getChar();
    }
    // Each segment reader runs after process_markers consumed the marker, reads its own length and
    // sets an error on a bad field.
    void readDHT();
    void readDQT();
    void readSOF();
    bool read_sos_marker();
    void readDRI();
    void readAPP0();
    void readAPP1();
    int process_markers();
    bool locate_soi_marker();
    bool locate_sof_marker();

    // ---- set-up ---------------------------------------------------------
    void init_frame();
    bool init_scan();
    void calc_mcu_block_order();
    bool check_huff_tables();
    void buildHuffTable(huff_tables& t);
    // Common start of every scan: DC predictors, EOB run and restart count reset, and the bit
    // reader primed.
    void startEntropy() {
        for (int i = 0; i < componentCount; ++i) comps[i].dcPred = 0;
        eobRun = 0;
        restartsLeft = restartInterval;
        nextRestart = 0;
        resetBits();
        fillBits();
    }
    bool process_restart();

    // ---- decoding -------------------------------------------------------
    void decodeBaselineBlock(int16_t* block, Component& c, int blockIndex);
    bool decode_next_row();
    bool init_progressive();
    void decode_scan();
    bool decode_block_dc_first(int16_t* block, Component& c);
    bool decode_block_dc_refine(int16_t* block);
    bool decode_block_ac_first(int16_t* block, Component& c);
    bool decode_block_ac_refine(int16_t* block, Component& c);
    void loadNextRow();
    void reconstructMcuRow();
    bool decode(const uint8_t** line);
};

// ---------------------------------------------------------------------------
// Huffman tables

void jpeg_decoder::buildHuffTable(huff_tables& t) {
    // Codes are assigned canonically: consecutive within a length, doubled between lengths.
    std::memset(t.fast, 0, sizeof t.fast);
    int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        // valOffset turns a code into a symbol index: with codes 00, 010 and 011, valOffset[3] is
        // 1 - 2 = -1, so code 010 (2) gives index 1.
        t.valOffset[len] = k - code;
        if (t.counts[len]) {
            for (int i = 0; i < t.counts[len]; ++i, ++k, ++code) {
                if (len <= 9) {
                    int shift = 9 - len;
                    // A len-bit code fills every 9-bit index that starts with it: the 2-bit code
                    // 01 fills 128..255.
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
        // The first code of the next length is the current code shifted left once.
        code <<= 1;
    }
    t.maxCode[17] = INT32_MAX;
    // Second pass: where a run/size symbol and its magnitude bits both fit in the 9 peeked bits,
    // one lookup yields the whole coefficient.
    for (int i = 0; i < 512; ++i) {
        t.fastAC[i] = 0;
        const int f = t.fast[i];
        if (!f) continue;
        const int len = f >> 8, symbol = f & 0xFF, run = symbol >> 4, size = symbol & 15;
        if (!size || len + size > 9) continue;
        // The size bits that follow the len code bits inside the 9-bit index i.
        const int bits = ((i << len) & 511) >> (9 - size);
        // Same extension as receiveExtend: size 2 with bits 01 gives 1 - 4 + 1 = -2.
        const int value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        // Value -2, run 1, code length 3 and size 2 pack to -512 + 16 + 5 = -491; the decoder
        // reads 5 bits used, run 1 and value -2 back out.
        t.fastAC[i] = static_cast<int16_t>(value * 256 + run * 16 + len + size);
    }
    t.built = true;
}

// ---------------------------------------------------------------------------
// Marker segments

void jpeg_decoder::readDHT() {
    // Several tables may share one segment; length counts down as each is read.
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
        // Sixteen counts, one per code length, follow the index byte.
        for (int i = 1; i <= 16; ++i) total += counts[i] = getChar();
        if (total > 255) {
            setError(errDhtTooManySymbols);
            return;
        }
        // The low nibble is the table number and bit 4 the class; AC tables land at 4..7.
        int table = (index & 0x0F) + ((index & 0x10) ? 4 : 0);
        if ((index & 0x0F) > 3 || table >= 8 || (index & 0xE0)) {
            setError(errDhtBadIndex);
            return;
        }
        // 17 bytes are the index byte plus the sixteen counts.
        if (length < 17 + total) {
            setError(errDhtBadLength);
            return;
        }
        huff_tables& t = huff[table];
        std::memcpy(t.counts, counts, sizeof counts);
        for (int i = 0; i < total; ++i) t.symbols[i] = getChar();
        for (int i = total; i < 256; ++i) t.symbols[i] = 0;
        t.symbolCount = total;
        t.defined = true;
        // Rebuilt by check_huff_tables at the next scan, so a DHT between progressive scans takes
        // effect there.
        t.built = false;
        length -= 17 + total;
    }
}

void jpeg_decoder::readDQT() {
    int length = get16();
    if (length < 2) {
        setError(errDqtBadLength);
        return;
    }
    length -= 2;
    while (length > 0 && !error) {
        // High nibble precision, low nibble table index.
        int pq = getChar();
        int index = pq & 0x0F;
        if (index > 3) {
            setError(errDqtBadIndex);
            return;
        }
        const bool wide = (pq >> 4) != 0;
        // 65 is one byte plus 64 one-byte entries; 129 one byte plus 64 two-byte entries.
        if (length < (wide ? 129 : 65)) {
            setError(errDqtShort);
            return;
        }
        // Kept in file order, which is zig-zag order.
        for (int i = 0; i < 64; ++i) quant[index][i] = static_cast<uint16_t>(wide ? get16() : getChar());
        quantDefined[index] = true;
        length -= wide ? 129 : 65;
    }
}

void jpeg_decoder::readSOF() {
    int length = get16();
    // Returning setError's void result ends the method at the first bad field.
    if (getChar() != 8) return setError(errSofPrecision);
    height = get16();
    width = get16();
    if (height < 1 || height > 16384) return setError(errSofHeight);
    if (width < 1 || width > 16384) return setError(errSofWidth);
    componentCount = getChar();
    if (componentCount > 4) return setError(errSofComponents);
    // 8 counts length, precision, height, width and count bytes, then 3 per component: three
    // components need 17.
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
        // A table index beyond 0..3 can never be defined, so it fails here rather than at the
        // scan.
        if (c.quant > 3) return setError(errNoQuantTable);
    }
}

// Reads an SOS header into scanComps and the named components' table selectors; answers false on
// error.
bool jpeg_decoder::read_sos_marker() {
    int length = get16();
    int n = getChar();
    // The length must match n exactly: 3 components need 12.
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
        // DC selector kept as is and checked against 0..3 in check_huff_tables; AC selector moved
        // into 4..7.
        comps[found].dcTable = (tables >> 4) & 15;
        comps[found].acTable = (tables & 15) + 4;
    }
    scanCount = n;
    spectralStart = getChar();
    spectralEnd = getChar();
    int a = getChar();
    approxHigh = a >> 4;
    approxLow = a & 15;
    // A sequential scan always covers all 64 coefficients at full precision, whatever the header
    // says.
    if (!progressive) {
        spectralStart = 0;
        spectralEnd = 63;
        approxHigh = approxLow = 0;
    }
    return !error;
}

void jpeg_decoder::readDRI() {
    // The DRI segment is always 4 bytes long; an interval of 0 means no restart markers.
    if (get16() != 4) return setError(errDriLength);
    restartInterval = get16();
}

void jpeg_decoder::readAPP0() {
    int length = get16();
    if (length <= 6) return setError(errSegmentLength);
    int left = length - 2;
    uint8_t id[5];
    // 14 is the length field, the 5-byte identifier, version, units and two 2-byte densities;
    // shorter segments are skipped unread.
    if (length >= 14) {
        for (int i = 0; i < 5; ++i) id[i] = getChar();
        left -= 5;
        if (std::memcmp(id, "JFIF\0", 5) == 0) {
            get16();  // version
            int units = getChar();
            int x = get16(), y = get16();
            left -= 7;
            // The aspect comes from the density ratio even when units is 0.
            if (y != 0) aspect = static_cast<float>(x) / static_cast<float>(y);
            if (units == 1) {
                densityX = static_cast<float>(x);
                densityY = static_cast<float>(y);
            } else if (units == 2) {
                // Units 2 count per centimetre; 100 / 39.37008 is 2.54, so 118 becomes about 299.7
                // per inch.
                densityX = static_cast<float>(x * 100 / 39.37008);
                densityY = static_cast<float>(y * 100 / 39.37008);
            } else if (units == 0) {
                densityX = densityY = -1.0f;
            }
        }
    }
    // left holds the payload bytes not yet read, whatever was parsed.
    skipBytes(left);
}

namespace {
// Bounds-checked reads inside an Exif payload.
struct ExifReader {
    // p starts after the 6-byte Exif header; size counts its bytes, little selects byte order.
    const uint8_t* p;
    uint32_t size;
    bool little;
    // Written as n <= size - at so at + n cannot overflow.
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

void jpeg_decoder::readAPP1() {
    int length = get16();
    if (length < 2) return setError(errSegmentLength);
    const int payloadSize = length - 2;
    // Allocates at least 1 byte so an empty payload still gets a pointer to free.
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(payloadSize ? payloadSize : 1));
    if (!payload) return setError(errMemory);
    // The whole segment is consumed even when it is not Exif.
    for (int i = 0; i < payloadSize; ++i) payload[i] = getChar();
    if (payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
        // Header check: byte order mark II or MM, the number 42, then the first directory's
        // offset.
        ExifReader r{payload + 6, static_cast<uint32_t>(payloadSize - 6), false};
        bool ok = r.has(0, 8);
        if (ok && r.p[0] == 'I' && r.p[1] == 'I') r.little = true;
        else if (!(ok && r.p[0] == 'M' && r.p[1] == 'M')) ok = false;
        if (ok && r.u16(2) != 42) ok = false;
        // A malformed Exif header fails the whole decode with errCorrupt.
        if (!ok) {
            std::free(payload);
            return setError(errCorrupt);
        }
        uint32_t offset = r.u32(4);
        // No directory: 72 by 72 and aspect 1.
        if (offset == 0) {
            densityX = densityY = 72.0f;
            aspect = 1.0f;
        } else {
            // Values used when the tags are absent: 72 by 72 with unit 2.
            double x = 72, y = 72;
            int unit = 2;
            // A chain that loops or runs on is cut after 64 directories.
            for (int directories = 0; offset != 0 && directories < 64; ++directories) {
                // A directory offset at or past the payload's end fails the decode; one with fewer
                // than 2 bytes left ends the walk instead.
                if (offset >= r.size) {
                    std::free(payload);
                    return setError(errCorrupt);
                }
                if (!r.has(offset, 2)) break;
                uint32_t entries = r.u16(offset);
                uint32_t at = offset + 2;
                // 12-byte entries with the tag at 0 and the value or its offset at 8; a directory
                // cut short stops at its last whole entry.
                for (uint32_t e = 0; e < entries && r.has(at, 12); ++e, at += 12) {
                    uint32_t tag = r.u16(at);
                    // Tags 282 and 283 point at rationals elsewhere in the payload; one out of
                    // range or with a zero denominator leaves the default.
                    if (tag == 282) r.rational(r.u32(at + 8), &x);
                    if (tag == 283) r.rational(r.u32(at + 8), &y);
                    // The unit is read as a 16-bit value from the entry's value field.
                    if (tag == 296) unit = static_cast<int>(r.u16(at + 8));
                }
                // Four bytes after the entries give the next directory's offset; the walk ends
                // when they are missing.
                if (!r.has(offset + 2, entries * 12 + 4)) break;
                offset = r.u32(offset + 2 + entries * 12);
            }
            // Unit 2 is kept as read and unit 3 scaled by 2.54; any other unit leaves densities
            // and aspect as APP0 or the defaults set them.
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
int jpeg_decoder::process_markers() {
    // Segments are handled in place; only markers the caller must act on end the loop.
    for (;;) {
        if (error) return 0;
        // Bytes up to FF are skipped; a stream that never has one again ends in
        // the FF D9 padding.
        uint8_t c;
        // At most 2^26 bytes are skipped looking for FF, and none once padding passes 65536 bytes.
        int guard = 0;
        do {
            c = getChar();
            if (++guard > (1 << 26) || paddingBytes > 65536) return 0;
        } while (c != 0xFF);
        // Fill FF bytes before a marker are skipped.
        do c = getChar();
        while (c == 0xFF && paddingBytes <= 65536);
        int length;
        switch (c) {
            // FF 00 is stuffed data, not a marker: search again.
            case 0x00: continue;
            case 0x01:
            case 0xC8:
            // Restart markers, 01 and C8 cannot appear here: 0 with no error, and the caller sets
            // its own code.
            case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7: return 0;
            case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
            case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            // Frame headers, SOI, EOI and SOS go back to the caller.
            case 0xD8: case 0xD9: case 0xDA: return c;
            case 0xC4: readDHT(); break;
            // CC carries arithmetic-coding conditioning, which this decoder refuses.
            case 0xCC: setError(errArithmetic); return 0;
            case 0xDB: readDQT(); break;
            case 0xDD: readDRI(); break;
            case 0xE0: readAPP0(); break;
            case 0xE1: readAPP1(); break;
            default:
                // Any other marker is taken as a segment with a length and skipped whole.
                if (!segmentLength(&length)) return 0;
                skipBytes(length - 2);
                break;
        }
    }
}

// Succeeds at once when the stream starts with FF D8, otherwise searches the next 4095 bytes,
// accepting FF D8 only when an FF follows.
bool jpeg_decoder::locate_soi_marker() {
    uint8_t a = getChar(), b = getChar();
    if (a == 0xFF && b == 0xD8) return true;
    for (int i = 0; i < 4095; ++i) {
        a = b;
        b = getChar();
        // FF D9 ends the search with errNoSoi.
        if (a == 0xFF && b == 0xD9) break;
        if (a == 0xFF && b == 0xD8) {
            uint8_t next = getChar();
            if (next == 0xFF) {
                // The FF goes back so process_markers sees the marker it starts.
                unget(next);
                return true;
            }
            // A non-FF after FF D8 is treated like any other byte.
            b = next;
        }
    }
    setError(errNoSoi);
    return false;
}

// Tables and other segments before the frame header are read by process_markers on the way.
bool jpeg_decoder::locate_sof_marker() {
    if (!locate_soi_marker()) return false;
    int marker = process_markers();
    switch (marker) {
        case 0xC0:
        // C0 and C1 both decode sequentially; readSOF still demands 8-bit precision.
        case 0xC1: readSOF(); break;
        case 0xC2:
            progressive = true;
            readSOF();
            break;
        case 0xC9: setError(errArithmetic); break;
        // Any other frame type, or a marker that is no frame header, fails here.
        default: setError(errFrameType); break;
    }
    return !error;
}

// ---------------------------------------------------------------------------
// Frame and scan set-up

void jpeg_decoder::init_frame() {
    // Only grey with 1x1 sampling or three components are accepted.
    if (componentCount == 1) {
        if (comps[0].h != 1 || comps[0].v != 1) return setError(errSampling);
        kind = 0;
        mcuWidth = mcuHeight = 8;
        blocksPerMcu = 1;
        samplesPerMcu = 1;
    } else if (componentCount == 3) {
        // Both chroma components must be 1x1; only luma may be subsampled.
        if (comps[1].h != 1 || comps[1].v != 1 || comps[2].h != 1 || comps[2].v != 1) return setError(errSampling);
        const int h = comps[0].h, v = comps[0].v;
        if (h == 1 && v == 1) kind = 1, mcuWidth = 8, mcuHeight = 8, blocksPerMcu = 3;
        else if (h == 2 && v == 1) kind = 2, mcuWidth = 16, mcuHeight = 8, blocksPerMcu = 4;
        else if (h == 1 && v == 2) kind = 3, mcuWidth = 8, mcuHeight = 16, blocksPerMcu = 4;
        else if (h == 2 && v == 2) kind = 4, mcuWidth = 16, mcuHeight = 16, blocksPerMcu = 6;
        else return setError(errSampling);
        // 2x2 keeps 12 sample blocks per MCU, four luma plus each chroma block expanded to four
        // quadrants; other layouts keep one per coded block.
        samplesPerMcu = kind == 4 ? 12 : blocksPerMcu;
    } else {
        return setError(errComponentCount);
    }
    hmax = vmax = 1;
    for (int i = 0; i < componentCount; ++i) {
        if (comps[i].h > hmax) hmax = comps[i].h;
        if (comps[i].v > vmax) vmax = comps[i].v;
    }
    // Width 100 with 16-wide MCUs gives 7 MCUs across.
    frameMcusX = (width + mcuWidth - 1) / mcuWidth;
    frameMcusY = (height + mcuHeight - 1) / mcuHeight;
    if (static_cast<int64_t>(blocksPerMcu) * frameMcusX > kMaxBlocksPerMcuRow) return setError(errMcuRow);
    for (int i = 0; i < componentCount; ++i) {
        Component& c = comps[i];
        // Blocks that cover real samples: width 100, h 1, hmax 2 gives 50 samples and 7 blocks,
        // while bufferX below is 7 too but luma gets 13 and 14.
        c.blocksX = ((width * c.h + hmax - 1) / hmax + 7) / 8;
        c.blocksY = ((height * c.v + vmax - 1) / vmax + 7) / 8;
        c.bufferX = c.h * frameMcusX;
        c.bufferY = c.v * frameMcusY;
        c.coeffs = nullptr;
    }
    // Sized for the largest MCU, not this frame's.
    mcuCoeffs = static_cast<int16_t*>(alloc(kMaxBlocksPerMcu * 64 * sizeof(int16_t), true));
    samples = static_cast<uint8_t*>(alloc(static_cast<size_t>(samplesPerMcu) * frameMcusX * 64, true));
    // Lines are written in whole MCUs, so the width rounds up to 16; colour pixels take 4 bytes as
    // jpegConvertPixel writes them, grey 1.
    const size_t lineBytes = static_cast<size_t>((width + 15) & ~15) * (componentCount == 1 ? 1 : 4);
    lines[0] = static_cast<uint8_t*>(alloc(lineBytes, true));
    if (kind == 3) lines[1] = static_cast<uint8_t*>(alloc(lineBytes, true));
    linesLeft = height;
    // Equal to mcuHeight so the first decode call fetches an MCU row.
    rowInMcu = mcuHeight;  // no MCU row reconstructed yet
    // Full 64 until a block's decode records fewer.
    for (int i = 0; i < kMaxBlocksPerMcu; ++i) blockCount[i] = 64;
}

void jpeg_decoder::calc_mcu_block_order() {
    // A single-component scan is not interleaved: each MCU is one block and the grid is that
    // component's blocks.
    if (scanCount == 1) {
        const Component& c = comps[scanComps[0]];
        mcusX = c.blocksX;
        mcusY = c.blocksY;
        blocksPerMcu = 1;
        mcuOrder[0] = scanComps[0];
        return;
    }
    // Interleaved grid: width 100 gives 13 blocks across and, with hmax 2, 7 MCUs.
    mcusX = ((width + 7) / 8 + hmax - 1) / hmax;
    mcusY = ((height + 7) / 8 + vmax - 1) / vmax;
    int n = 0;
    for (int i = 0; i < scanCount; ++i) {
        const Component& c = comps[scanComps[i]];
        // Each component adds its h*v blocks in turn: 2x2 luma with two chroma gives order 0, 0,
        // 0, 0, 1, 2.
        for (int b = 0; b < c.h * c.v && n < kMaxBlocksPerMcu; ++b) mcuOrder[n++] = scanComps[i];
    }
    blocksPerMcu = n;
}

bool jpeg_decoder::check_huff_tables() {
    for (int i = 0; i < 8; ++i)
        if (huff[i].defined && !huff[i].built) buildHuffTable(huff[i]);
    for (int i = 0; i < scanCount; ++i) {
        const Component& c = comps[scanComps[i]];
        // A DC table is needed when the scan includes coefficient 0, an AC table when it reaches
        // past it.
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
bool jpeg_decoder::init_scan() {
    // EOI ends the scans without an error; any other marker than SOS is an error.
    int marker = process_markers();
    if (marker == 0xD9) return false;
    if (marker != 0xDA) {
        setError(errNoScan);
        return false;
    }
    if (++scansSeen > kMaxScans) {
        setError(errCorrupt);
        return false;
    }
    if (!read_sos_marker()) return false;
    calc_mcu_block_order();
    if (!check_huff_tables()) return false;
    startEntropy();
    return true;
}

// Expects the next restart marker in sequence; bits still in acc are dropped first.
bool jpeg_decoder::process_restart() {
    resetBits();
    int i = 0;
    uint8_t c = 0;
    // At most 1536 bytes are skipped looking for FF.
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
    // Markers cycle D0..D7: after D7 comes D0 again.
    if (c != 0xD0 + nextRestart) {
        setError(errRestart);
        return false;
    }
    for (int k = 0; k < componentCount; ++k) comps[k].dcPred = 0;
    eobRun = 0;
    restartsLeft = restartInterval;
    nextRestart = (nextRestart + 1) & 7;
    // The reader is refilled from the data after the marker.
    fillBits();
    return true;
}

// ---------------------------------------------------------------------------
// Entropy decoding

void jpeg_decoder::decodeBaselineBlock(int16_t* block, Component& c, int blockIndex) {
    // Sequential block: cleared, DC then AC decoded and dequantised on the way, with q indexed in
    // zig-zag order.
    std::memset(block, 0, 64 * sizeof(int16_t));
    const uint16_t* q = quant[c.quant];
    int s = huff_decode(huff[c.dcTable]);
    // huff_decode has already set errCorrupt.
    if (s < 0) return;
    if (s > 15) return setError(errCorrupt);
    int diff = s ? receiveExtend(s) : 0;
    c.dcPred = static_cast<int32_t>(static_cast<uint32_t>(c.dcPred) + static_cast<uint32_t>(diff));
    // The predictor's low 16 bits times the table entry, kept modulo 2^16.
    block[0] = wrap16(static_cast<int64_t>(static_cast<int16_t>(c.dcPred)) * q[0]);
    int last = 0;
    const huff_tables& ac = huff[c.acTable];
    for (int k = 1; k < 64;) {
        if (accBits < 16) fillBits();
        // A nonzero entry already holds run, value and bits used, so huff_decode and receiveExtend
        // are skipped.
        const int fast = ac.fastAC[acc >> 55];
        if (fast) {  // code and magnitude in one lookup
            const int used = fast & 15;
            acc <<= used;
            accBits -= used;
            k += (fast >> 4) & 15;
            if (k > 63) return setError(errCorrupt);
            block[g_ZAG[k]] = wrap16(static_cast<int64_t>(fast >> 8) * q[k]);
            last = k;
            ++k;
            continue;
        }
        // Symbols the fast table cannot combine go the long way.
        int rs = huff_decode(ac);
        if (rs < 0) return;
        int r = rs >> 4, size = rs & 15;
        if (size) {
            k += r;
            if (k > 63) return setError(errCorrupt);
            block[g_ZAG[k]] = wrap16(static_cast<int64_t>(receiveExtend(size)) * q[k]);
            last = k;
            ++k;
        } else if (r == 15) {
            // A run of 16 zeros at k above 48 would pass the last coefficient.
            if (k > 48) return setError(errCorrupt);
            k += 16;
        } else {
            // End of block: the rest stays zero.
            break;
        }
    }
    // A block with only DC gets 1 here, letting the transform skip its work on the rest.
    blockCount[blockIndex] = static_cast<uint8_t>(last + 1);
}

// One MCU row of a sequential frame: each MCU is decoded into mcuCoeffs and transformed into
// samples before the next one overwrites mcuCoeffs.
bool jpeg_decoder::decode_next_row() {
    for (int mx = 0; mx < frameMcusX; ++mx) {
        if (restartInterval) {
            // restartsLeft 0 means a marker is due before this MCU.
            if (restartsLeft == 0 && !process_restart()) return false;
            --restartsLeft;
        }
        for (int b = 0; b < blocksPerMcu; ++b) {
            decodeBaselineBlock(mcuCoeffs + b * 64, comps[mcuOrder[b]], b);
            if (error) return false;
        }
        // Reconstruct this MCU straight into the row's sample blocks.
        transformMcu(*this, mx);
    }
    return !error;
}

// Progressive block decoders (T.81 G.1.2.1 and G.1.2.2); coefficients stay
// unquantised in the component's buffer. Each answers false after an error.
bool jpeg_decoder::decode_block_dc_first(int16_t* block, Component& c) {
    const int s = huff_decode(huff[c.dcTable]);
    if (s < 0) return false;
    if (s > 15) {
        setError(errCorrupt);
        return false;
    }
    const int diff = s ? receiveExtend(s) : 0;
    c.dcPred = static_cast<int32_t>(static_cast<uint32_t>(c.dcPred) + static_cast<uint32_t>(diff));
    // The predictor shifted by approxLow: 5 with approxLow 1 stores 10.
    block[0] = wrap16(static_cast<int64_t>(static_cast<uint32_t>(c.dcPred) << approxLow));
    return true;
}

bool jpeg_decoder::decode_block_dc_refine(int16_t* block) {
    // One bit per block, ORed in at bit approxLow.
    if (getBit()) block[0] = static_cast<int16_t>(block[0] | (1 << approxLow));
    return !error;
}

bool jpeg_decoder::decode_block_ac_first(int16_t* block, Component& c) {
    if (eobRun > 0) {  // inside an end-of-band run: the block stays zero
        --eobRun;
        return true;
    }
    const huff_tables& t = huff[c.acTable];
    for (int k = spectralStart; k <= spectralEnd; ++k) {
        const int rs = huff_decode(t);
        if (rs < 0) return false;
        const int r = rs >> 4, s = rs & 15;
        if (s) {
            k += r;
            if (k > 63) {
                setError(errCorrupt);
                return false;
            }
            // Stored unquantised, scaled by 1 << approxLow; loadNextRowFromBuffers dequantises
            // later.
            block[g_ZAG[k]] = wrap16(static_cast<int64_t>(receiveExtend(s)) * (1 << approxLow));
        } else if (r == 15) {
            // With the loop's own step, 16 zero coefficients are skipped.
            k += 15;
        } else {
            // r 2 with extra bits 3 gives 3 + 3 = 6 following blocks left zero.
            eobRun = (1 << r) - 1;  // this block ends the first band of the run
            if (r) eobRun += static_cast<int>(get_bits(r));
            break;
        }
    }
    return !error;
}

bool jpeg_decoder::decode_block_ac_refine(int16_t* block, Component& c) {
    const huff_tables& t = huff[c.acTable];
    // p1 and m1 are the bit being refined, added to positive and negative coefficients
    // respectively.
    const int p1 = 1 << approxLow, m1 = -1 * (1 << approxLow);
    auto refine = [&](int16_t* coef) {
        // A set correction bit moves a nonzero coefficient one step of p1 away from zero, unless
        // that bit is already set.
        if (getBit() && (*coef & p1) == 0) *coef = wrap16(*coef >= 0 ? *coef + p1 : *coef + m1);
    };
    int k = spectralStart;
    if (eobRun <= 0) {
        for (; k <= spectralEnd; ++k) {
            const int rs = huff_decode(t);
            if (rs < 0) return false;
            int r = rs >> 4;
            const int s = rs & 15;
            int value = 0;
            if (s) {
                // A new coefficient in a refinement scan always has magnitude 1; any other size is
                // corrupt.
                if (s != 1) {
                    setError(errCorrupt);
                    return false;
                }
                // The next bit gives the new coefficient's sign.
                value = getBit() ? p1 : m1;
            } else if (r != 15) {
                // Unlike the first-pass count, this includes the current block, which the code
                // below refines and counts down.
                eobRun = 1 << r;  // counts this block
                if (r) eobRun += static_cast<int>(get_bits(r));
                break;
            }
            // Skip r zero coefficients, refining the non-zero ones met.
            for (; k <= spectralEnd; ++k) {
                int16_t* coef = block + g_ZAG[k];
                if (*coef != 0) {
                    refine(coef);
                } else {
                    // The new coefficient goes to the zero position reached after r zeros were
                    // passed.
                    if (r == 0) break;
                    --r;
                }
            }
            if (value && k <= spectralEnd) block[g_ZAG[k]] = static_cast<int16_t>(value);
        }
    }
    // Blocks in an end-of-band run only refine their nonzero coefficients, from k to the band's
    // end.
    if (eobRun > 0) {  // the rest of the band only refines
        for (; k <= spectralEnd; ++k)
            if (block[g_ZAG[k]] != 0) refine(block + g_ZAG[k]);
        --eobRun;
    }
    return !error;
}

// One progressive scan, every block in MCU order, restarts included.
void jpeg_decoder::decode_scan() {
    // The scan's kind follows from its parameters: DC or AC band, first pass or refinement.
    const bool dc = spectralStart == 0, first = approxHigh == 0;
    for (int my = 0; my < mcusY && !error; ++my) {
        for (int mx = 0; mx < mcusX && !error; ++mx) {
            if (restartInterval) {
                if (restartsLeft == 0 && !process_restart()) return;
                --restartsLeft;
            }
            for (int b = 0; b < blocksPerMcu; ++b) {
                Component& c = comps[mcuOrder[b]];
                int bx = mx, by = my;
                if (scanCount > 1) {  // interleaved: h x v blocks of this component, raster order
                    int firstOfComponent = 0;
                    while (mcuOrder[firstOfComponent] != mcuOrder[b]) ++firstOfComponent;
                    // Position among the component's h*v blocks: luma 2x2 with i 3 at MCU (1, 0)
                    // gives block (3, 1).
                    const int i = b - firstOfComponent;
                    bx = mx * c.h + i % c.h;
                    by = my * c.v + i / c.h;
                }
                // Rows of the component buffer are bufferX blocks long.
                int16_t* block = c.coeffs + (static_cast<size_t>(by) * c.bufferX + bx) * 64;
                const bool ok = dc ? (first ? decode_block_dc_first(block, c) : decode_block_dc_refine(block))
                                   : (first ? decode_block_ac_first(block, c) : decode_block_ac_refine(block, c));
                if (!ok) return;
            }
        }
    }
}

// Decodes every scan of a progressive frame into the coefficient buffers; pixels are made later,
// row by row, by loadNextRow.
bool jpeg_decoder::init_progressive() {
    int64_t frameBlocks = 0;
    // Blocks that hold image samples, the base of the work bound below.
    for (int i = 0; i < componentCount; ++i) frameBlocks += static_cast<int64_t>(comps[i].blocksX) * comps[i].blocksY;
    int64_t visited = 0;
    while (init_scan()) {
        // A DC scan holds only coefficient 0, an AC scan only one component, and every band stays
        // within 0..63.
        if (spectralStart > spectralEnd || spectralEnd > 63 || (spectralStart > 0 && scanCount != 1) ||
            (spectralStart == 0 && spectralEnd != 0)) {
            setError(errSpectral);
            return false;
        }
        // A refinement scan must lower the approximation bit by exactly one.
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
        // A 100 by 100 grey frame has 169 blocks, so at most 64 * 169 + 65536 = 76352 block
        // visits.
        if (visited > 64 * frameBlocks + 65536) {
            setError(errCorrupt);
            return false;
        }
        // Zeroed because blocks in an end-of-band run or covered by no scan must read as zero.
        if (!comps[0].coeffs) {  // the coefficient buffers, once a first scan is there
            for (int i = 0; i < componentCount; ++i) {
                Component& c = comps[i];
                const size_t n = static_cast<size_t>(c.bufferX) * c.bufferY * 64 * sizeof(int16_t);
                c.coeffs = static_cast<int16_t*>(alloc(n, true));
                if (error) return false;
            }
        }
        decode_scan();
        if (error) return false;
        // Leftover bits of the scan are dropped before the next marker search.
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
    calc_mcu_block_order();
    return true;
}

// Reconstructs the MCU at mcuX of the current row from mcuCoeffs into the
// sample blocks.
void transformMcu(jpeg_decoder& d, int mcuX) {
    // Start of MCU mcuX's sample blocks in the row.
    uint8_t* base = d.samples + static_cast<size_t>(mcuX) * d.samplesPerMcu * 64;
    if (d.kind == 4) {
        for (int b = 0; b < 4; ++b) d.kernels->block(d.mcuCoeffs + b * 64, base + b * 64, 8, d.blockCount[b]);
        for (int chroma = 0; chroma < 2; ++chroma) {
            const int16_t* c = d.mcuCoeffs + (4 + chroma) * 64;
            // Cb quadrants fill sample blocks 4..7 and Cr 8..11.
            uint8_t* out = base + (4 + chroma * 4) * 64;
            if (d.blockCount[4 + chroma] <= 1) {  // DC only: four flat quadrants of that DC
                for (int q = 0; q < 4; ++q) d.kernels->block(c, out + q * 64, 8, 1);
                continue;
            }
            d.kernels->chromaQuadrants(c, out);
        }
        return;
    }
    // Other layouts: one sample block per coded block, in MCU order.
    for (int b = 0; b < d.blocksPerMcu; ++b) d.kernels->block(d.mcuCoeffs + b * 64, base + b * 64, 8, d.blockCount[b]);
}

// Progressive: loads the next MCU row from the coefficient buffers.
void loadNextRowFromBuffers(jpeg_decoder& d) {
    // The row to load is the next one not yet produced.
    const int my = d.mcuRowsDone;
    for (int mx = 0; mx < d.frameMcusX; ++mx) {
        int b = 0;
        for (int ci = 0; ci < d.componentCount; ++ci) {
            const Component& c = d.comps[ci];
            // Blocks are copied in the order calc_mcu_block_order lays out: each component's v
            // rows of h blocks.
            for (int by = 0; by < c.v; ++by) {
                for (int bx = 0; bx < c.h; ++bx, ++b) {
                    const int16_t* src =
                        c.coeffs + (static_cast<size_t>(my * c.v + by) * c.bufferX + mx * c.h + bx) * 64;
                    int16_t* dst = d.mcuCoeffs + b * 64;
                    const uint16_t* q = d.quant[c.quant];
                    int count = 1;
                    // Finds the last nonzero coefficient in zig-zag order; an all-zero block keeps
                    // count 1, so its DC is still transformed.
                    for (int k = 63; k > 0; --k)
                        if (src[g_ZAG[k]]) {
                            count = k + 1;
                            break;
                        }
                    std::memset(dst, 0, 64 * sizeof(int16_t));
                    for (int k = 0; k < count; ++k) {
                        int16_t v = src[g_ZAG[k]];
                        // Dequantised with the zig-zag table and wrapped to 16 bits, as in the
                        // sequential path.
                        if (v) dst[g_ZAG[k]] = wrap16(static_cast<int64_t>(v) * q[k]);
                    }
                    d.blockCount[b] = static_cast<uint8_t>(count);
                }
            }
        }
        transformMcu(d, mx);
    }
}

}  // namespace

// Progressive rows come only from the coefficient buffers, which init_progressive has filled
// completely.
void jpeg_decoder::loadNextRow() { loadNextRowFromBuffers(*this); }

// Produces the next line into lines[], answering a pointer to it.
bool jpeg_decoder::decode(const uint8_t** line) {
    // No line after an error, before set-up has succeeded, or past the last line.
    if (error || !ready || linesLeft <= 0) return false;
    // A new MCU row is needed: progressive frames load it from the buffers, sequential ones decode
    // it from the stream.
    if (rowInMcu >= mcuHeight) {
        if (progressive) loadNextRow();
        else if (!decode_next_row()) return false;
        if (error) return false;
        ++mcuRowsDone;
        rowInMcu = 0;
    }
    const int r = rowInMcu;
    // Bytes of sample blocks per MCU in the row.
    const size_t mcuStride = static_cast<size_t>(samplesPerMcu) * 64;
    uint8_t* out = lines[0];
    switch (kind) {
        case 0:
            // Grey: row r of each MCU's single block, 8 bytes.
            for (int mx = 0; mx < frameMcusX; ++mx) std::memcpy(out + mx * 8, samples + mx * mcuStride + r * 8, 8);
            break;
        case 1:
            for (int mx = 0; mx < frameMcusX; ++mx) {
                const uint8_t* s = samples + mx * mcuStride + r * 8;
                // Y, Cb and Cr blocks sit at offsets 0, 64 and 128.
                for (int x = 0; x < 8; ++x) jpegConvertPixel(s[x], s[64 + x], s[128 + x], out + (mx * 8 + x) * 4);
            }
            break;
        case 2:
            for (int mx = 0; mx < frameMcusX; ++mx) {
                const uint8_t* s = samples + mx * mcuStride;
                for (int x = 0; x < 16; ++x) {
                    // Two luma blocks lie side by side, x >> 3 picks one, and each chroma sample
                    // serves two neighbouring pixels through x / 2.
                    int y = s[(x >> 3) * 64 + r * 8 + (x & 7)];
                    jpegConvertPixel(y, s[128 + r * 8 + x / 2], s[192 + r * 8 + x / 2], out + (mx * 16 + x) * 4);
                }
            }
            break;
        case 3:
            // One chroma row serves two lines, so both are made at an even r into lines[0] and
            // lines[1], and the odd call only hands out lines[1]; mcuHeight 16 keeps each pair
            // inside an MCU row.
            if ((r & 1) == 0) {
                for (int half = 0; half < 2; ++half) {
                    uint8_t* o = lines[half];
                    const int row = r + half;
                    for (int mx = 0; mx < frameMcusX; ++mx) {
                        const uint8_t* s = samples + mx * mcuStride;
                        const uint8_t* ys = s + (row >> 3) * 64 + (row & 7) * 8;
                        const uint8_t* cb = s + 128 + (row / 2) * 8;
                        const uint8_t* cr = s + 192 + (row / 2) * 8;
                        for (int x = 0; x < 8; ++x) jpegConvertPixel(ys[x], cb[x], cr[x], o + (mx * 8 + x) * 4);
                    }
                }
            } else {
                out = lines[1];
            }
            break;
        default:  // 2x2, expanded: every pixel has its own Y, Cb and Cr
            // Row r of the expanded 2x2 samples becomes one line through the chosen kernels.
            kernels->expandedLine(samples, frameMcusX, r, out);
            break;
    }
    ++rowInMcu;
    --linesLeft;
    *line = out;
    return true;
}

// ---------------------------------------------------------------------------
// The driving call

JpegView decompress_jpeg_image_from_stream(JpegReadProc read, void* user, int* width, int* height,
                                           int* fileComponents, float* pixelAspectRatio, float* dpi,
                                           int requested, int* errorCode) {
    // The default view is what every failure returns.
    JpegView none;
    int ignored;
    if (!errorCode) errorCode = &ignored;
    *errorCode = 0;
    *width = *height = *fileComponents = 0;
    *pixelAspectRatio = *dpi = -1.0f;
    // requested is the output's bytes per pixel: 1, 3 or 4, or -1 for the file's own component
    // count.
    if (!read || !(requested == -1 || requested == 1 || requested == 3 || requested == 4)) {
        *errorCode = errArguments;
        return none;
    }

    // Built with placement new in malloc'd memory, so at the end it is released with free after
    // freeBlocks.
    jpeg_decoder* d = static_cast<jpeg_decoder*>(std::malloc(sizeof(jpeg_decoder)));
    if (!d) {
        *errorCode = errMemory;
        return none;
    }
    new (d) jpeg_decoder();
    d->read = read;
    d->user = user;
    d->kernels = &jpegPickKernels();
    // The input is primed before the marker search starts.
    d->prep_in_buffer();

    uint8_t* pixels = nullptr;
    if (d->locate_sof_marker()) {
        *width = d->width;
        *height = d->height;
        *fileComponents = d->componentCount;
        // -1 takes the file's count, 1 or 3 after init_frame's check.
        if (requested == -1) requested = d->componentCount;
        d->init_frame();
        if (!d->error) {
            if (d->progressive) {
                d->init_progressive();
            } else {
                // Only the first scan is set up here; decode_next_row reads its data as lines are
                // asked for.
                if (!d->init_scan() && !d->error) d->setError(errNoScan);
                // A sequential frame decodes from its first scan, which must
                // hold every component in frame order.
                if (!d->error && d->scanCount != d->componentCount) d->setError(errSosBad);
                // decode_next_row uses mcuOrder as the frame's layout, so the scan must name every
                // component in frame order.
                for (int i = 0; !d->error && i < d->scanCount; ++i)
                    if (d->scanComps[i] != i) d->setError(errSosBad);
            }
        }
        d->ready = !d->error;
    }
    // Width 100 with three bytes requested gives 300 bytes per row.
    const size_t rowBytes = static_cast<size_t>(d->width) * (requested > 0 ? requested : 1);
    // The request is never 0 bytes.
    if (d->ready) pixels = static_cast<uint8_t*>(allocateMemory(rowBytes * d->height > 0 ? rowBytes * d->height : 1));
    bool ok = pixels != nullptr;
    const bool grey = d->componentCount == 1;
    for (int y = 0; ok && y < d->height; ++y) {
        const uint8_t* line = nullptr;
        // A line that fails discards the whole image.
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
            // Colour lines hold 4 bytes per pixel; 3 requested drops the fourth, 1 takes weights
            // 19595, 38470 and 7471, which sum to 65536 with rounding, so white 255, 255, 255
            // stays 255.
            if (requested == 4) std::memcpy(o, line, static_cast<size_t>(w) * 4);
            else if (requested == 3)
                for (int x = 0; x < w; ++x) o[3 * x] = line[4 * x], o[3 * x + 1] = line[4 * x + 1], o[3 * x + 2] = line[4 * x + 2];
            else
                for (int x = 0; x < w; ++x)
                    o[x] = static_cast<uint8_t>((line[4 * x] * 19595 + line[4 * x + 1] * 38470 + line[4 * x + 2] * 7471 + 32768) >> 16);
        }
    }
    // An error raised while making the last lines still fails the call.
    if (ok && d->error) ok = false;
    JpegView view;
    if (ok) {
        view.data = pixels;
        // The caller gets the pixels together with their length and releases them with freeMemory.
        view.length = rowBytes * d->height;
        *pixelAspectRatio = d->aspect;
        *dpi = d->densityY;
    } else {
        // Without a pixel buffer or after a failure nothing is returned, and the partial buffer
        // goes.
        freeMemory(pixels);
        // Without a code of its own, a failure is the pixel buffer's.
        *errorCode = d->error ? d->error : errMemory;
    }
    // The arena is released here, as setError does on error; both leave the list empty.
    d->freeBlocks();
    std::free(d);
    return view;
}

// 0 means no error and gives null; a code missing from the table gives "unknown error".
const char* jpegErrorReason(int errorCode) {
    if (errorCode == 0) return nullptr;
    for (const ErrorReason& r : kErrorReasons)
        if (r.code == errorCode) return r.text;
    return "unknown error";
}

}  // namespace vimora
