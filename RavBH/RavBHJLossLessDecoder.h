// Lossless decoder of the JPEG library.
//
// Plain lossless JPEG (T.81 Annex H): one Huffman-coded interleaved scan of a
// lossless frame, decoded row by row into X x Nf interleaved 16-bit samples.
// Decoder types 0 (plain), 1, 2, 4, 6 and 9 (the makers' raw frames) decode
// alike; the caller checks the frame's size against its image.
//
// Types 7, 11 and 12 (reduced-size raw, "sRAW"): a frame of three
// components, a luma sampled H x V (H and V 1 or 2) and two chroma components
// sampled once per luma block.  Each component is predicted in its own
// sample grid as T.81 says; a row is then X pixels of three signed 16-bit
// colour samples: with Cb and Cr the chroma values minus 2^(P-1) of the
// block the pixel lies in, R = Y + 22970 Cr / 16384, G = Y - (5638 Cb +
// 11700 Cr) / 16384, B = Y + 29032 Cb / 16384 (integer division truncating
// toward zero), each clamped to -32768..32767.  The three types use the same
// rule.
//
// Whole images: DecodeRowsPacked decodes every row into a tiled image,
// filling vertical slices of the image left to right (SetSliceLayout: n - 1
// slices of width s, then the rest of the image width), each the full
// image height; the frame's samples run through one slice before the next
// begins.
//
// Maker Huffman mode: the raw rows of the maker's ".kvr" files.  Proposal of
// the row coding (the least format the raw input needs; the test encoder
// writes the same): a table of 13 (12-bit data) or 15 (14-bit data) code
// lengths gives a canonical code whose symbol i is the magnitude category i;
// rows are coded in pairs, row 2k whole then row 2k+1, each sample as its
// category code and that many magnitude bits (EXTEND), added modulo 2^16 to
// its prediction: the sample two to the left, else the one two rows up, else
// half the range.  Bits are read most significant first without stuffing or
// markers.  A sample outside 0 .. 2^bits - 1 is corrupt data (a damaged or
// desynchronised stream would otherwise wrap and go on), and so is a stream
// with a declared byte count whose last row ends more than a few padding
// bytes before that count; both fail the row.
#pragma once

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJByteSource.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJPEGDecoder.h"
#include "RavBH/RavBHJReadBitBuffer.h"
#include "RavBH/RavBHJReadRawBitBuffer.h"
#include "RavBH/RavBHJReadBuffer.h"
#include "RavBH/RavBHJStorageSource.h"

#include <cstdint>
#include <memory>
#include <vector>

class RavZProgress;
class RavZTccb;

// Maker Huffman table record.
struct RavBHJMakerHuffmanRecord {
    uint16_t header[6] = {};   // unused by the decoder
    int32_t kind = 1;          // 1: 12-bit data, 13 categories; 3: 14-bit data, 15 categories
    int32_t lengths[15] = {};  // code length (1..16) of category i
};

class RavBHJLossLessDecoder {
public:
    RavBHJLossLessDecoder();
    ~RavBHJLossLessDecoder();
    RavBHJLossLessDecoder(const RavBHJLossLessDecoder&) = delete;
    RavBHJLossLessDecoder& operator=(const RavBHJLossLessDecoder&) = delete;

    // Opens the stream at the source's position as the given decoder type
    // (0, 1, 2, 4, 6, 9 plain; 7, 11, 12 reduced-size; any other answers
    // false).  dngRule: a category-16 difference is followed by 16 magnitude
    // bits (else it is 32768 with no bits).
    bool OpenAsType(RavBHJByteSource* source, int32_t type, bool dngRule);
    bool OpenAsType(RavZStorage* storage, int32_t type, bool dngRule);
    // Opens the maker's Huffman rows at the source's position; a byte limit
    // of 0 or more bounds the data read and is where the last row must end.
    bool BeginMakerHuffman(RavBHJByteSource* source, int32_t width, int32_t height,
                           const RavBHJMakerHuffmanRecord& record);
    bool BeginMakerHuffman(RavBHJByteSource* source, int32_t width, int32_t height,
                           const RavBHJMakerHuffmanRecord& record, int64_t byteLimit);
    bool BeginMakerHuffman(RavZStorage* storage, int32_t width, int32_t height, const RavBHJMakerHuffmanRecord& record,
                           int64_t byteLimit = -1);
    // Stand-ins for two makers' Huffman codings whose code construction the
    // engine does not have yet (the row-by-row stream of Olympus files, and
    // the X3F form with its code table and start value): both refuse every
    // stream (false) and leave the decoder closed.
    bool OpenWithCache_stub(RavZStorage* storage, int32_t width, int32_t height);
    bool OpenFromRecord_stub(RavZStorage* storage, int32_t width, int32_t height, const uint16_t* codes,
                             int32_t codeCount, int32_t startValue);
    // Decodes the next row; with a line, samples first .. first + count - 1 of
    // the row go there (count -1: to the end of the row).  False when not
    // open, past the last row, for columns outside the row, or on bad data
    // (the decoder then stays failed).
    bool DecodeRows(uint16_t* line, int32_t firstColumn, int32_t count);
    void Close();
    // The slice layout of DecodeRowsPacked: count slices, all but the last
    // width samples (pixels for reduced-size frames) wide.  Kept across
    // opens; the default is one slice of the whole width.
    void SetSliceLayout(int32_t count, int32_t width);
    // Decodes every row (none may have been decoded yet) into tccb, whose
    // pixels are 2 bytes (plain) or 6 (reduced-size).  imageWidth: the
    // width the slices fill (-1: the frame's row width); the frame's samples
    // must make whole image rows.  False for a bad layout (count below 1,
    // or above 1 with width below 1 or (count - 1) x width not below the
    // image width), a coding error, a failed write or a cancel through
    // progress (polled every row; a progress not yet begun reports the
    // rows).
    bool DecodeRowsPacked(RavZTccb* tccb, RavZProgress* progress, int32_t imageWidth = -1);
    // After every row of a lossless frame: reads the marker that ends its
    // data; false when none follows.  end receives the source position
    // after the marker.
    bool ReadEndMarker(int32_t* marker, int64_t* end);
    // Limits for the streams opened from now on (the process default when
    // never set): a larger image fails its open before anything is allocated.
    void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }
    // Plain lossless frames opened from now on: a reconstructed sample
    // outside the frame's precision (0 .. 2^(P - Pt) - 1, below 16 bits) is
    // corrupt data and fails its row, as a damaged or desynchronised stream
    // would otherwise go on with wrapped samples.  Off unless set.
    void SetSampleRangeCheck(bool on) { m_rangeCheck = on; }
    // After the last row of a plain lossless frame: whether the coded data
    // end in the byte the last row ends in, but for at most paddingBytes
    // further bytes before the marker that ends them.  A stream that decoded
    // its rows from the wrong bits ends elsewhere.
    bool DataEndsAtLastRow(int64_t paddingBytes);

    bool IsOpen() const { return m_mode != Mode::Closed; }
    int32_t Type() const { return m_type; }
    // Whether the open frame decodes to three colour samples per pixel.
    bool IsReducedSize() const { return m_mode == Mode::ReducedSize; }
    static bool IsReducedSizeType(int32_t type) { return type == 7 || type == 11 || type == 12; }
    bool IsMakerMode() const { return m_mode == Mode::Maker; }
    int32_t Width() const { return m_width; }            // samples per component row (X)
    int32_t Height() const { return m_height; }          // rows (Y)
    int32_t Components() const { return m_components; }  // Nf
    int32_t Precision() const { return m_precision; }
    int32_t SamplesPerRow() const { return m_rowSamples; }
    int32_t RowsDecoded() const { return m_row; }
    // Bytes left in the data after the headers (lossless) or at the start.
    int64_t BytesLeftAtStart() const { return m_bytesAtStart; }

private:
    enum class Mode { Closed, Lossless, Maker, ReducedSize };

    void CloseKeepingSource();
    void DecodeLosslessRow();
    template <int Predictor>
    void DecodeLosslessRowT();
    void DecodeMakerPair();
    void DecodeReducedSizeBlockRow();
    void ConvertReducedSizeRow(int32_t luma);
    void ProcessRestart();

    std::unique_ptr<RavBHJStorageSource> m_ownedSource;  // adapter of a storage given to an Open
    Mode m_mode = Mode::Closed;
    int32_t m_type = -1;
    int32_t m_sliceCount = 1;
    int32_t m_sliceWidth = 0;
    bool m_failed = false;
    bool m_dngRule = false;
    bool m_rangeCheck = false;
    int32_t m_sampleBits = 16;  // the range a sample must lie in, checked below 16
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_components = 0;
    int32_t m_precision = 0;
    int32_t m_rowSamples = 0;
    int32_t m_row = 0;
    int64_t m_bytesAtStart = 0;
    RavZDecodeLimits m_limits = RavZDecodeLimits::Default();

    // Lossless JPEG
    std::unique_ptr<RavBHJPEGDecoder> m_headers;  // marker parser, owns the byte reader
    std::unique_ptr<RavBHJReadBitBuffer> m_bits;
    int32_t m_predictor = 1;
    int32_t m_pointTransform = 0;
    int32_t m_restartInterval = 0;
    int32_t m_restartLeft = 0;
    int32_t m_expectedRestart = 0;
    bool m_firstLine = true;
    int32_t m_scanOrder[4] = {};
    const RavBHJHuffmanTable* m_tables[4] = {};
    std::vector<uint16_t> m_prev;  // previous row, point-transformed values
    std::vector<uint16_t> m_cur;

    // Reduced-size frames: luma sampling, the luma rows of the current block
    // row and the one above, chroma rows, the converted row.
    int32_t m_lumaH = 1;
    int32_t m_lumaV = 1;
    std::vector<uint16_t> m_lumaRows;
    std::vector<uint16_t> m_lumaAbove;
    std::vector<uint16_t> m_chroma[2];
    std::vector<uint16_t> m_chromaAbove[2];
    std::vector<uint16_t> m_rgb;

    // Maker mode
    std::unique_ptr<RavBHJReadBuffer> m_rawBuffer;
    RavBHJReadRawBitBuffer m_raw;
    RavBHJHuffmanTable m_makerTable;
    int32_t m_makerBits = 12;
    bool m_makerEndDeclared = false;  // a byte limit was given: the rows end there
    std::vector<uint16_t> m_pair;  // two rows
};
