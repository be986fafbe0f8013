// Fuzz target: the maker's Huffman-coded raw rows.  The first bytes give the
// table record and the size; the rest is the coded data, decoded row by row.
#include "RavBH/RavBHJLossLessDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 20 || size > 65536)
        return 0;
    RavBHJMakerHuffmanRecord record;
    record.kind = (data[0] & 1) ? 3 : 1;
    for (int i = 0; i < 15; ++i)
        record.lengths[i] = data[1 + i] % 18;
    const int width = 1 + ((data[16] | (data[17] << 8)) & 0x1FFF);
    const int height = 2 * (1 + data[18] % 64);
    const int64_t limit = (data[19] & 0x80) ? static_cast<int64_t>(size - 20) / 2 : -1;
    RavBHJMemorySource source(data + 20, size - 20);
    RavBHJLossLessDecoder decoder;
    if (!decoder.BeginMakerHuffman(&source, width, height, record, limit))
        return 0;
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y)
        if (!decoder.DecodeRows(y % 3 ? row.data() : nullptr, 0, -1))
            break;
    return 0;
}
