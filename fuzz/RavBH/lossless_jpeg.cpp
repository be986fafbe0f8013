// Fuzz target: DNG lossless-JPEG tile decoding.  The first four bytes choose
// the component count, the DNG rule, the width and the rows; the rest is the
// stream.
#include "RavBH/RavEJLossLessDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 65536)
        return 0;
    const int components = (data[0] & 1) ? 3 : 1;
    const bool dng = (data[0] & 2) != 0;
    const int width = 1 + ((data[1] | (data[2] << 8)) & 0x0FFF);
    const int rows = 1 + data[3];
    RavBHJMemorySource source(data + 4, size - 4);
    RavEJLossLessDecoder decoder;
    if (decoder.Decode(&source, components, components == 3 ? 48 : 17, width, rows, nullptr, dng) == 0) {
        std::vector<uint16_t> row(static_cast<size_t>(width) * components);
        for (int r = 0; r < rows; ++r)
            decoder.CopyRow(row.data(), r, 0, width);
        decoder.CopyRow(row.data(), rows, 0, width);
    }
    return 0;
}
