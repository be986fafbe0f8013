// Pixel sink of 32-bit blue, green, red, 255 pixels in a caller's tiled
// image.  PutPixels writes a block through a sequential writer (shifted by an
// optional offset); PutStrip writes straight into the tiles, keeping the last
// tile locked between calls and splitting blocks at tile edges.  A tile that
// cannot be locked, or a sequential write that fails, is skipped: the rest is
// still written and the sink reports the failure.
#pragma once

#include "RavBH/RavBHJImageConverter.h"
#include "RavBH/RavBHJImageWriter.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"

class RavZTccb;

class RavBHJTccbWriter : public RavBHJImageWriter {
public:
    // Throws RavBHError (RavBHJXERR 4100) for a null frame or tiled image.
    // A tiled image whose pixels are not 4 bytes takes nothing (the sink is
    // failed from the start).
    RavBHJTccbWriter(RavBHJFrameHeader* frame, RavZTccb* tccb, const char* key = nullptr,
                     const RavZPoint* offset = nullptr);
    ~RavBHJTccbWriter() override;

    void PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override;
    void PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override;
    void SetMCUGrid(int32_t mcusPerRow, int32_t mcuRows, int32_t mcuWidthBlocks, int32_t mcuHeightBlocks) override;
    RavBHJSinkTarget Target() const override { return RavBHJSinkTarget::Tccb; }

    // Releases a held tile, widens the tiled image's valid rectangle by the
    // rectangle written and answers that rectangle (empty when none).
    RavZRect Finish();

    RavZTccb* Tccb() const { return m_tccb; }
    const RavZRect& Written() const { return m_written; }

    // The packed 16-bit form of the YCbCr conversion (used when the MMX flag
    // is set, which it never is: output must not depend on the processor):
    // whole groups of 8 pixels in saturating 16-bit arithmetic with high-half
    // products, the rest by the exact integer formula.  Writes blue, green,
    // red at out, pixels pixelBytes apart.
    static void ConvertRowPacked(const int32_t* y, const int32_t* cb, const int32_t* cr, int32_t count, uint8_t* out,
                                 int32_t pixelBytes);

private:
    void ConvertRow(const int32_t* const* planes, int64_t at, int32_t count, uint8_t* out) const;
    bool HoldTile(int32_t tx, int32_t ty);
    void ReleaseTile();
    void AddWritten(const RavZRect& r);

    RavZTccb* m_tccb;
    RavBHJImageConverter m_converter;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
    RavZTccbPixelBlock m_tile;
    int32_t m_heldX = -1;
    int32_t m_heldY = -1;
    bool m_holding = false;
    RavZRect m_written;
    bool m_anyWritten = false;
    bool m_mmx = false;
    RavZPoint m_offset;
};
