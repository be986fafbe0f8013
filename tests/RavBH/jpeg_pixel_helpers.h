// Decoding helpers of the JPEG pixel tests: our decoder through each kind of
// sink, into plain 24-bit rows for comparison with libjpeg.
#pragma once

#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJTccbWriter.h"
#include "RavBH/RavBHJYCbCr16Writer.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/tccb/RavZTccb.h"

#include <cstdint>
#include <vector>

namespace rav_test {

// A helper that gives up before the sink is attached returns this as it starts: ok false, sizes
// zero, no pixels. Rows in bgr are packed without padding, so row y starts at y * width * 3.
struct Decoded {
    bool ok = false;
    bool fast = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // width x height x 3
};

// Rows pulled through a DIB writer without a DIB.
inline Decoded DecodeRows(const std::vector<uint8_t>& file, int reduction)
{
    Decoded d;
    RavBHJMemorySource src(file.data(), file.size());
    RavBHJpegReadStorage dec;
    if (!dec.Open(&src, reduction))
        return d;
    RavBHJFrameHeader header;
    dec.ReadHeader(header);
    RavBHJDIBWriter sink(header);
    if (!dec.AttachSink(&sink))
        return d;
    d.fast = dec.UsesFastPath();
    d.width = header.outputWidth;
    d.height = header.outputHeight;
    // The cast makes the whole product size_t, so a large image does not overflow int.
    d.bgr.assign(size_t(d.width) * d.height * 3, 0);
    d.ok = true;
    // A failed row clears ok for good, but the &= still calls ReadNextRow for the rows after it.
    for (int y = 0; y < d.height; ++y)
        d.ok &= dec.ReadNextRow(d.bgr.data() + size_t(y) * d.width * 3);
    // A full row of scratch memory, so that a decoder which did deliver one row too many would
    // write here and not past the end of bgr.
    std::vector<uint8_t> spare(size_t(d.width) * 3 + 16);
    d.ok &= !dec.ReadNextRow(spare.data());  // no row past the last
    return d;
}

// The whole image into a DIB.
inline Decoded DecodeDib(const std::vector<uint8_t>& file, int reduction)
{
    Decoded d;
    RavBHJMemorySource src(file.data(), file.size());
    RavBHJpegReadStorage dec;
    if (!dec.Open(&src, reduction))
        return d;
    RavBHJFrameHeader header;
    dec.ReadHeader(header);
    RavZDIB dib;
    RavBHJDIBWriter sink(header, &dib);
    if (!dec.AttachSink(&sink))
        return d;
    d.fast = dec.UsesFastPath();
    d.ok = dec.DecodeImage();
    d.width = header.outputWidth;
    d.height = header.outputHeight;
    d.bgr.assign(size_t(d.width) * d.height * 3, 0);
    // A larger DIB is accepted; a smaller one, or another bit depth, would make the row copies
    // below read wrong memory.
    if (dib.GetAbsHeight() < d.height || dib.GetWidth() < d.width || dib.GetBitCount() != 24) {
        d.ok = false;
        return d;
    }
    // Each row is fetched by its own pointer, so padding in the DIB never reaches bgr: at width 5,
    // 15 bytes go to offsets 0, 15, 30.
    for (int y = 0; y < d.height; ++y)
        std::copy_n(dib.GetLinePointer(y), size_t(d.width) * 3, d.bgr.data() + size_t(y) * d.width * 3);
    return d;
}

// The whole image into a tiled image of 4-byte pixels.
inline Decoded DecodeTccb(const std::vector<uint8_t>& file, int reduction, RavZTccb* tccb)
{
    Decoded d;
    RavBHJMemorySource src(file.data(), file.size());
    RavBHJpegReadStorage dec;
    if (!dec.Open(&src, reduction))
        return d;
    RavBHJFrameHeader header;
    dec.ReadHeader(header);
    {
        RavBHJTccbWriter sink(&header, tccb);
        if (!dec.AttachSink(&sink))
            return d;
        d.fast = dec.UsesFastPath();
        d.ok = dec.DecodeImage();
        // Finish comes before Failed, so an error raised while finishing counts too.
        sink.Finish();
        d.ok &= !sink.Failed();
    }
    d.width = header.outputWidth;
    d.height = header.outputHeight;
    d.bgr.assign(size_t(d.width) * d.height * 3, 0);
    uint8_t px[4];
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            tccb->GetPixel(x, y, px);
            // One pixel whose fourth byte is not 255 fails the whole decode.
            d.ok &= px[3] == 255;
            std::copy_n(px, 3, d.bgr.data() + (size_t(y) * d.width + x) * 3);
        }
    return d;
}

}  // namespace rav_test
