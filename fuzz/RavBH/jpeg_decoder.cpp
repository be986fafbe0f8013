// Fuzz target: the JPEG decoder core on hostile bytes: open, decode every
// scan into a recording coefficient writer, the reduced-size open and the
// size helper.
#include "RavBH/RavBHJPEGDecoder.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavBH/RavBHJpegTools.h"
#include "support/recording_coef_writer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)  // keeps the recorded image store small
        return 0;
    RavBHJMemorySource source(data, size);
    {
        rav_test::RecordingJpegDecoder decoder;
        if (decoder.Open(&source))
            decoder.DecodeAllScans();
    }
    source.SetPosition(0);
    {
        RavBHJpegReadStorage reader;
        if (reader.Open(&source, 8)) {
            RavBHJImageInfo info;
            reader.ReadHeader(info);
            reader.DecodeAllScans();
            reader.Rewind();
        }
    }
    source.SetPosition(0);
    int32_t w, h;
    RavBHJpegTools::GetJpegSize(&source, &w, &h);
    return 0;
}
