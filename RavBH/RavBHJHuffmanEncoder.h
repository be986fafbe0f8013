// Entropy coding of the JPEG encoder: Huffman code tables, optimal tables
// from symbol statistics, and the coding procedures of sequential and
// progressive scans (DC first and refinement, AC first and refinement).
//
// Each procedure is written once as a template over its output: the
// encoder's output emits (code, length) pairs from a precomputed table into
// a bit writer, the collector's output counts the same symbols, so the
// statistics pass sees exactly the symbols the coding pass emits.
#pragma once

#include "RavBH/RavBHJWriteBuffer.h"

#include <cstdint>
#include <memory>

// Content of one Huffman table as the encoder keeps it.
struct RavBHJEncodeHuffmanTable {
    uint8_t counts[16] = {};
    uint8_t values[256] = {};
    int32_t valueCount = 0;
};

// (code, length) of every symbol: entries 0..255 DC symbols, 256..511 AC
// symbols; length 0 marks a symbol without a code.
struct RavBHJCodeTable {
    uint32_t code[512];
    uint8_t length[512];
};

// Scan record: spectral band, successive approximation and the component
// selector (-1 all components of the frame, else one component index).
struct RavBHJScanRecord {
    int32_t Ss = 0;
    int32_t Se = 63;
    int32_t Ah = 0;
    int32_t Al = 0;
    int32_t component = -1;
};

// Canonical codes of the tables (either may be null).  False when a table
// names more than 256 values or over-fills its code space; what was built
// stays.
bool RavBHJBuildCodeTables(const RavBHJEncodeHuffmanTable* dc, const RavBHJEncodeHuffmanTable* ac,
                           RavBHJCodeTable* out);
// The table of the given symbol frequencies (257 entries; the last, the
// reserved symbol, is set to 1 here), lengths limited to 16.  False when a
// code would need more than 32 bits before limiting.
bool RavBHJBuildOptimalTable(const int64_t* frequencies, RavBHJEncodeHuffmanTable* table);
// As above, halving the frequencies (non-zero ones stay at least 1) until
// the table can be built.
void RavBHJBuildFittedTable(const int64_t* frequencies, RavBHJEncodeHuffmanTable* table);

// Coding state of one component in a scan.
struct RavBHJCodingState {
    int32_t lastDC = 0;
    int32_t eobRun = 0;
    int32_t corrCount = 0;  // correction bits buffered with the EOB run
};

enum class RavBHJCodingProcedure { Sequential, DCFirst, DCRefine, ACFirst, ACRefine };
RavBHJCodingProcedure RavBHJSelectProcedure(const RavBHJScanRecord& scan);

class RavBHJHuffmanEncoder {
public:
    static constexpr int32_t kCorrectionBits = 1000;

    // eobLimit: the longest EOB run (32767, or 1 for tables without EOBn
    // codes).  False when the correction buffer cannot be had.
    bool Setup(RavBHJBitWriter* writer, const RavBHJCodeTable* table, const RavBHJScanRecord& scan,
               int32_t eobLimit);
    void SetWriter(RavBHJBitWriter* writer) { m_writer = writer; }
    void EncodeBlock(const int16_t* block);
    // One difference with the DC table (category 16 carries no bits).
    void EncodeValue(int32_t value);
    // Emits a pending EOB run and its correction bits.
    void FlushEOBRun();
    // Whether a symbol without a code was met.
    bool MissingCode() const { return m_missing; }

    RavBHJCodingState state;

private:
    RavBHJBitWriter* m_writer = nullptr;
    const RavBHJCodeTable* m_table = nullptr;
    RavBHJScanRecord m_scan;
    RavBHJCodingProcedure m_procedure = RavBHJCodingProcedure::Sequential;
    int32_t m_eobLimit = 32767;
    bool m_missing = false;
    std::unique_ptr<uint8_t[]> m_corr;
};

// Symbol counts of one Huffman table number over the components that use it.
class RavBHJHuffmanCollector {
public:
    void Setup(const RavBHJScanRecord& scan, int32_t eobLimit);
    void CountBlock(RavBHJCodingState& state, const int16_t* block);
    void FlushEOBRun(RavBHJCodingState& state);

    int64_t dc[257] = {};
    int64_t ac[257] = {};

private:
    RavBHJScanRecord m_scan;
    RavBHJCodingProcedure m_procedure = RavBHJCodingProcedure::Sequential;
    int32_t m_eobLimit = 32767;
};
