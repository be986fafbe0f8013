// Per-component decoder of one Huffman-coded DCT scan: turns the scan's data
// into 8x8 blocks of quantised coefficients (natural order), sequential or
// progressive.
#pragma once

#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJReadBitBuffer.h"

#include <cstdint>
#include <cstring>

// Zigzag position to natural position; 16 extra entries of 63 keep a run
// that overshoots the band inside the block.
inline constexpr int32_t kRavBHJZigzag[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};

// The nonzero coefficients of a block (natural order) as a mask in zigzag
// order: bit k is set when block[kRavBHJZigzag[k]] is not 0.  The vector
// variant (simd true) gives the same mask as the plain loop.
uint64_t RavBHJZigzagNonzero(const int16_t* block, bool simd);

// Clears one block of 64 coefficients.  A copy of a zero block compiles to a
// few wide stores, where a memset of unknown alignment becomes a string
// instruction whose start-up costs more than the clearing.
inline void RavBHJClearBlock(int16_t* block)
{
    struct Block {
        int16_t c[64];
    };
    static constexpr Block kZero{};
    std::memcpy(block, &kZero, sizeof kZero);
}

class RavBHJHuffmanDecoder {
public:
    RavBHJHuffmanDecoder() = default;
    virtual ~RavBHJHuffmanDecoder() = default;

    // Binds the decoder to a scan and chooses the block decoder; both tables
    // must be built (the AC table is not used by DC scans and may be null).
    void Begin(RavBHJReadBitBuffer* bitReader, const RavBHJScanHeader* scan, const RavBHJHuffmanTable* dcTable,
               const RavBHJHuffmanTable* acTable, bool dcOnly);
    // Clears the DC predictor and the end-of-band run (scan start, restart).
    void Restart()
    {
        dcPredictor = 0;
        eobRun = 0;
    }
    void DecodeBlock(int16_t* block) { (this->*decodeBlock)(block); }

    // Sequential block: through the tables' short lookahead with the bits in
    // registers while the data runs plain; the plain path below at markers,
    // stuffed bytes near the window's end and the end of the data.
    void DecodeSequential(int16_t* block);
    void DecodeSequentialPlain(int16_t* block);
    void DecodeSequentialDCOnly(int16_t* block);
    void DecodeDCFirst(int16_t* block);
    void DecodeDCRefine(int16_t* block);
    void DecodeACFirst(int16_t* block);
    void DecodeACRefine(int16_t* block);
    // The same, finding a run's end with the bit-deposit instruction.
    void DecodeACRefineDeposit(int16_t* block);

    RavBHJReadBitBuffer* bitReader = nullptr;
    const RavBHJScanHeader* scan = nullptr;
    const RavBHJHuffmanTable* acTable = nullptr;
    const RavBHJHuffmanTable* dcTable = nullptr;
    int16_t dcPredictor = 0;
    int32_t eobRun = 0;
    void (RavBHJHuffmanDecoder::*decodeBlock)(int16_t*) = &RavBHJHuffmanDecoder::DecodeSequential;
    // The scan's band Ss..Se as zigzag bits, and whether the vector kernels
    // run (both set by Begin).
    uint64_t band = 0;
    bool simd = false;

    // The next DC difference; with combined, magnitude bits that the code's
    // lookahead already holds are taken from it.
    int32_t DecodeDCDifference(bool combined);

private:
    // For the hot loops holding the reader's bits in locals: makes sure 32
    // or more are held (any code with its magnitude bits), from the window's
    // plain bytes or else the reader's own fill.  False when the plain path
    // must go on (a marker or the end of the data met; the bits are then
    // back in the reader).
    __attribute__((always_inline)) static inline bool Hold32(RavBHJReadBitBuffer& br, uint64_t& bits, int& count);
    // The AC coefficients of a sequential block from zigzag position k on.
    void DecodeACPlain(int16_t* block, int k);
    template <bool kDeposit>
    void RefineAC(int16_t* block);
};
