// Pixel sink of 24-bit blue, green, red pixels: straight into a caller's DIB,
// or, without a DIB, into kept rows that the caller pulls one by one.
#pragma once

#include "RavBH/RavBHJImageConverter.h"
#include "RavBH/RavBHJImageWriter.h"
#include "RavBH/RavBHJRowStrip.h"

class RavZDIB;

class RavBHJDIBWriter : public RavBHJImageWriter {
public:
    // The frame's colour code is derived here when still 0.
    RavBHJDIBWriter(RavBHJFrameHeader& frame, RavZDIB* dib = nullptr);

    // With a DIB: rows y.. of the DIB (clipped to the DIB too; a DIB that is
    // not 24-bit takes nothing).  Without: PutStrip.
    void PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override;
    // Into the kept rows (y only clips); with a DIB, as PutPixels.
    void PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override;
    void PutMCU422(int32_t x, int32_t y, const int32_t* samples) override;
    bool AcceptsMCU422() const override { return m_colourCode == 1 && !m_dib; }
    bool KeepsRows() const override { return !m_dib; }
    bool GetLine(void* destination) override { return m_strip.GetLine(destination, int64_t{m_width} * 3); }
    bool HasLine() const override { return m_strip.HasLine(); }
    RavBHJSinkTarget Target() const override { return m_dib ? RavBHJSinkTarget::DIB : RavBHJSinkTarget::Rows; }

    RavZDIB* DIB() const { return m_dib; }
    // Bytes of one kept row: ((width + 15) / 16) x 48 + 4.
    int64_t StripRowBytes() const { return (int64_t{m_width} + 15) / 16 * 48 + 4; }

private:
    RavBHJImageConverter m_converter;
    RavBHJRowStrip m_strip;
    RavZDIB* m_dib;
};
