// Pixel sink of the JPEG decoders: receives decoded sample planes (quarter
// units, one plane per component) block by block and turns them into pixels
// of a destination, or keeps finished rows for the caller to pull.
//
// A put names the block's place in the image (x, y), its width (samples per
// plane row, also the plane row stride) and its row count; every sink clips
// the block to its image.  A sink remembers when a block could not be
// written (a failed allocation or tile lock): the rest is still written and
// the decoder then reports the decode as failed.
#pragma once

#include "RavBH/RavBHJFrameHeader.h"

#include <cstdint>
#include <memory>
#include <string>

class RavZDIB;
class RavZTccb;

// What a sink writes into; the decoder picks its path by it.
enum class RavBHJSinkTarget {
    Rows,        // 24-bit rows the caller pulls
    YCbCr16,     // 16-bit Y, Cb, Cr rows the caller pulls
    DIB,         // a caller's DIB, written whole
    Tccb,        // a caller's tiled image of 32-bit pixels, written whole
};

class RavBHJImageWriter {
public:
    // Output size of a frame: the reduced size when the decoder wrote one,
    // else the frame size.
    static int32_t OutputWidth(const RavBHJFrameHeader& f) { return f.outputWidth > 0 ? f.outputWidth : f.width; }
    static int32_t OutputHeight(const RavBHJFrameHeader& f)
    {
        return f.outputHeight > 0 ? f.outputHeight : f.height;
    }

    explicit RavBHJImageWriter(const char* key = nullptr);
    virtual ~RavBHJImageWriter();
    RavBHJImageWriter(const RavBHJImageWriter&) = delete;
    RavBHJImageWriter& operator=(const RavBHJImageWriter&) = delete;

    virtual void PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) = 0;
    virtual void PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes)
    {
        PutPixels(x, y, width, rows, planes);
    }
    // A 16 x 8 MCU of 4:2:2 samples: left and right Y blocks, then Cb and Cr
    // (64 samples each, row order).
    virtual void PutMCU422(int32_t /*x*/, int32_t /*y*/, const int32_t* /*samples*/) {}
    virtual bool AcceptsMCU422() const { return false; }
    // True when finished rows are kept for the caller to pull (each put then
    // restarts the rows at the first one).
    virtual bool KeepsRows() const { return false; }
    // Copies the next kept row to destination (or skips it when null).
    virtual bool GetLine(void* /*destination*/) { return false; }
    virtual bool HasLine() const { return false; }
    virtual void SetMCUGrid(int32_t mcusPerRow, int32_t mcuRows, int32_t mcuWidthBlocks, int32_t mcuHeightBlocks);
    virtual RavBHJSinkTarget Target() const = 0;

    // Size of the image the sink writes.
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t ColourCode() const { return m_colourCode; }
    // A block could not be written.
    bool Failed() const { return m_failed; }
    void ClearFailed() { m_failed = false; }

    int32_t McusPerRow() const { return m_mcusPerRow; }
    int32_t McuRows() const { return m_mcuRows; }
    int32_t McuWidth() const { return m_mcuWidth; }
    int32_t McuHeight() const { return m_mcuHeight; }
    bool HasKey() const { return m_hasKey; }
    const std::string& Key() const { return m_key; }
    const int32_t* PlacementTable() const { return m_placement.get(); }

protected:
    // Clips a block to the image: false when nothing of it is inside.
    bool Clip(int32_t x, int32_t y, int32_t width, int32_t rows, int32_t& columns, int32_t& clippedRows) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_colourCode = 0;
    bool m_failed = false;
    int32_t m_mcusPerRow = -1;
    int32_t m_mcuRows = -1;
    int32_t m_mcuWidth = -1;
    int32_t m_mcuHeight = -1;
    std::unique_ptr<int32_t[]> m_placement;
    bool m_hasKey = false;
    std::string m_key;
};
