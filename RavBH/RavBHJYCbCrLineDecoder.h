// Fast baseline decoder: decodes one interleaved scan of a baseline frame
// (three-component YCbCr with luma factors 2x1, 1x2, 2x2 or 1x1 and chroma
// 1x1, or one grey component) straight into 24-bit or 32-bit pixels,
// optionally reduced by 2, 4 or 8 each way.  Blocks are decoded only as far
// as the reduced inverse DCT reads them (region 8, 6, 4 or 2; DC only at 8),
// and one table-driven kernel per sampling mode, scale and target converts
// an MCU.
//
// Line mode (BeginLines, ReadLine): the caller pulls lines; each new MCU row
// is decoded into a ring of lines.  Image mode (BeginImage, DecodeImage): the
// whole scan goes into a caller's DIB (reshaped top-down to the padded width)
// or tiled image (tiles must hold whole MCUs), with progress.
//
// Damaged data: errors are caught per MCU; restart markers re-synchronise
// the decode (re-aligning when a marker comes early or late), and the row or
// image is reported failed while the rest is still decoded.  A marker other
// than RSTn, or the end of the data, ends the operation at once.
#pragma once

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJProgressCallback.h"
#include "RavBH/RavBHJReadBitBuffer.h"
#include "RavBH/RavBHJReadBuffer.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"

#include <cstdint>
#include <vector>

class RavZDIB;
class RavZTccb;
class RavZTccbSequential;
struct RavBHJYCbCrTables;

// Common state of the fast decoder: tables, bit reader, target, blocks.
class RavBHJYCbCr422Decoder {
public:
    RavBHJYCbCr422Decoder();
    virtual ~RavBHJYCbCr422Decoder();
    RavBHJYCbCr422Decoder(const RavBHJYCbCr422Decoder&) = delete;
    RavBHJYCbCr422Decoder& operator=(const RavBHJYCbCr422Decoder&) = delete;

    // Address of output line `line` of the target DIB.
    virtual uint8_t* GetLineAddress(int32_t line);
    // Sampling mode of a frame and scan: 0 (luma 2x1), 1 (1x2), 2 (2x2),
    // 3 (1x1), 10 (grey), or -1 when the fast path cannot decode it (not
    // baseline, other factors, other colour code unless anyColour, a
    // component missing from the scan, an undefined table).
    static int32_t ModeOf(const RavBHJFrameHeader& frame, const RavBHJScanHeader& scan,
                          const RavBHJHuffmanTable* dcTables, const RavBHJHuffmanTable* acTables, bool anyColour);

    int32_t Mode() const { return m_mode; }
    int32_t OutWidth() const { return m_outWidth; }
    int32_t OutHeight() const { return m_outHeight; }
    int32_t PaddedWidth() const { return m_paddedWidth; }
    int32_t PaddedHeight() const { return m_paddedHeight; }
    int32_t McuOutWidth() const { return m_mcuOutWidth; }
    int32_t McuOutHeight() const { return m_mcuOutHeight; }
    const RavZRect& WrittenRect() const { return m_written; }
    // A tile lock or tile write failed (the rest was written).
    bool TileFailed() const { return m_tileFailed; }
    void SetProgress(RavBHJProgressCallback* progress) { m_progress = progress; }

    // Releases the target (tile, line writer) and answers the written
    // rectangle.
    RavZRect Close();

protected:
    bool Setup(RavBHJReadBuffer* source, const RavBHJScanHeader& scan, RavBHJFrameHeader& frame,
               const RavBHJHuffmanTable* dcTables, const RavBHJHuffmanTable* acTables, int32_t region, int32_t scale,
               bool anyColour);
    bool SelectConverter(bool tile);
    bool SizeDcRows();

    // Row work.
    void DecodeMcu();
    bool DecodeRow(int32_t outRow, int64_t& index, bool& ok);
    void IntervalEnd(int64_t& index);
    void HandleError(const RavBHError& e, int64_t& index, bool& ok);
    void ResetRestart();
    void ResetPredictors();
    void UpdateWrittenRect(int32_t x, int32_t y);

    // Kernels (one per mode and scale, two targets).
    template <int Mode, int Scale, bool Tile>
    void ConvertMcu(int32_t column, int32_t row);
    template <int Mode, bool Tile>
    void ConvertDc(int32_t column, int32_t row);
    uint8_t* TileAddress(int32_t x0, int32_t y0);

    void DecodeBlockRegion(int16_t* block, int32_t component);

    // Source and bit reader.
    RavBHJReadBuffer* m_source = nullptr;
    RavBHJReadBitBuffer m_bits{nullptr};
    RavBHJHuffmanDecoder m_huff[3];
    RavBHJScanHeader m_scan;
    const RavBHJFrameHeader* m_frame = nullptr;
    bool m_ended = false;  // the operation ended (marker or end of data)

    // Target.
    RavZDIB* m_dib = nullptr;
    RavZTccb* m_tccb = nullptr;
    RavBHJProgressCallback* m_progress = nullptr;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
    RavZTccbPixelBlock m_tile;
    int32_t m_lockedX = -1;
    int32_t m_lockedY = -1;
    bool m_tileFailed = false;
    RavZTccbSequential* m_lineWriter = nullptr;
    std::vector<uint8_t> m_pixelRow[2];
    int32_t m_lineStride = 0;

    // Geometry.
    int32_t m_mode = -1;
    int32_t m_scale = 1;
    int32_t m_region = 8;
    int32_t m_outWidth = -1;
    int32_t m_outHeight = -1;
    int32_t m_paddedWidth = -1;
    int32_t m_paddedHeight = -1;
    int32_t m_mcuOutWidth = -1;
    int32_t m_mcuOutHeight = -1;
    int32_t m_blocks = 0;          // blocks per MCU
    int32_t m_component[6] = {};   // component of each block
    RavZRect m_written;
    bool m_anyWritten = false;
    int32_t m_lastDcLine = -1;

    // Restart state.
    int32_t m_interval = 0;
    int64_t m_total = 0;
    int64_t m_restartEnd = 0;
    int64_t m_restartCount = 0;
    int64_t m_restartBase = 0;

    // Blocks and tables.
    int32_t m_scaled[3][64] = {};
    int32_t m_dcQuant[3] = {};
    alignas(16) int16_t m_coef[6][64] = {};
    alignas(16) int16_t m_pixels[6][64] = {};
    std::vector<int16_t> m_dcRow[6];
    const RavBHJYCbCrTables* m_tables = nullptr;
    void (*m_idct)(const int32_t*, const int16_t*, int16_t*) = nullptr;
    void (RavBHJYCbCr422Decoder::*m_convert)(int32_t, int32_t) = nullptr;
};

class RavBHJYCbCrLineDecoder : public RavBHJYCbCr422Decoder {
public:
    RavBHJYCbCrLineDecoder();
    ~RavBHJYCbCrLineDecoder() override;

    uint8_t* GetLineAddress(int32_t line) override;

    // Line mode: region 0, 2, 4, 6 or 8; scale 1, 2, 4 or 8 (region 0 forces
    // scale 8 and scale 8 forces region 0).  False when the frame does not
    // fit the fast path or the ring cannot be had.
    bool BeginLines(RavBHJReadBuffer* source, const RavBHJScanHeader& scan, RavBHJFrameHeader& frame,
                    const RavBHJHuffmanTable* dcTables, const RavBHJHuffmanTable* acTables, int32_t region,
                    int32_t scale, bool anyColour = false);
    // Image mode into a DIB or a tiled image (exactly one given).
    bool BeginImage(RavBHJReadBuffer* source, const RavBHJScanHeader& scan, RavBHJFrameHeader& frame,
                    const RavBHJHuffmanTable* dcTables, const RavBHJHuffmanTable* acTables, int32_t region,
                    RavZDIB* dib, RavZTccb* tccb, int32_t scale, RavBHJProgressCallback* progress,
                    bool anyColour = false);
    // The next output line (copied to destination when given: 3 x output
    // width bytes), or null after the last MCU row or for a failed MCU row.
    uint8_t* ReadLine(void* destination);
    // Decodes the whole scan into the target, then closes it; false when any
    // MCU failed, a tile could not be written or the progress stopped it.
    bool DecodeImage();

    int32_t LineBytes() const { return m_lineBytes; }

private:
    uint8_t* NextLine();

    std::vector<uint8_t> m_ring;
    int32_t m_ringLines = 0;
    int32_t m_ringMask = 0;
    int32_t m_lineBytes = 0;
    int32_t m_nextLine = 0;
    bool m_firstCall = false;
    bool m_lineMode = false;
    int32_t m_mcuRowsDone = 0;
    int64_t m_mcuIndex = 0;
};
