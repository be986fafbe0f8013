// Per-component decoder of one Huffman-coded DCT scan: turns the scan's data
// into 8x8 blocks of quantised coefficients (natural order), sequential or
// progressive.
#pragma once

#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJReadBitBuffer.h"

#include <cstdint>

// Zigzag position to natural position; 16 extra entries of 63 keep a run
// that overshoots the band inside the block.
extern const int32_t kRavBHJZigzag[80];

// EXTEND of T.81 for categories 0..16: the value of s magnitude bits.
inline int32_t RavBHJExtend(uint32_t bits, int s)
{
    return s == 0 ? 0 : (bits < (1u << (s - 1)) ? static_cast<int32_t>(bits) - static_cast<int32_t>((1u << s) - 1)
                                                : static_cast<int32_t>(bits));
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

    void DecodeSequential(int16_t* block);
    void DecodeSequentialDCOnly(int16_t* block);
    void DecodeDCFirst(int16_t* block);
    void DecodeDCRefine(int16_t* block);
    void DecodeACFirst(int16_t* block);
    void DecodeACRefine(int16_t* block);

    RavBHJReadBitBuffer* bitReader = nullptr;
    const RavBHJScanHeader* scan = nullptr;
    const RavBHJHuffmanTable* acTable = nullptr;
    const RavBHJHuffmanTable* dcTable = nullptr;
    int16_t dcPredictor = 0;
    int32_t eobRun = 0;
    void (RavBHJHuffmanDecoder::*decodeBlock)(int16_t*) = &RavBHJHuffmanDecoder::DecodeSequential;

    // The next DC difference; with combined, magnitude bits that the code's
    // lookahead already holds are taken from it.
    int32_t DecodeDCDifference(bool combined);
};
