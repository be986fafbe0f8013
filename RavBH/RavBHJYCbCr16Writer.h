// Pixel sink of 16-bit Y, Cb, Cr rows that the caller pulls: per pixel the
// low 16 bits of Y + 512, Cb and Cr in quarter units (Y 0 .. 1020 over the
// 8-bit range).  For YCbCr frames only: any other colour code leaves the sink
// failed, writing nothing.
#pragma once

#include "RavBH/RavBHJImageWriter.h"
#include "RavBH/RavBHJRowStrip.h"

class RavBHJYCbCr16Writer : public RavBHJImageWriter {
public:
    explicit RavBHJYCbCr16Writer(RavBHJFrameHeader& frame);

    void PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override
    {
        PutStrip(x, y, width, rows, planes);
    }
    void PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override;
    bool KeepsRows() const override { return true; }
    bool GetLine(void* destination) override { return m_strip.GetLine(destination, int64_t{m_width} * 6); }
    bool HasLine() const override { return m_strip.HasLine(); }
    RavBHJSinkTarget Target() const override { return RavBHJSinkTarget::YCbCr16; }

private:
    RavBHJRowStrip m_strip;
};
