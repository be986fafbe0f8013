/*
 * Codes each sample as its difference from a nearby sample: a Huffman code for the size of the
 * difference, then its magnitude bits. A first pass gathers differences and category counts,
 * because the code lengths must be settled before any bit is written. The returned record carries
 * those lengths, from which the codes can be rebuilt.
 */
#include "support/korvel_huffman_encoder.h"

#include "support/jpeg_bit_writer.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace rav_test {
namespace {

// Length profile of 15 categories (13 use the first 13); never over-full.
constexpr std::array<int, 15> kLengths = {3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8};

}  // namespace

KorvelHuffmanStream EncodeKorvelHuffman(const uint16_t* samples, int width, int height, int kind,
                                        const RavBHJMakerHuffmanRecord* table)
{
    const int categories = kind == 3 ? 15 : 13;
    const int bits = kind == 3 ? 14 : 12;
    std::vector<int32_t> diffs(static_cast<size_t>(width) * height);
    std::array<uint64_t, 15> freq{};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // Stepping by two stays on the same colour of a 2x2 sensor pattern. The first two
            // columns look two rows up, and the first 2x2 samples use mid-range, 2048 for 12 bits.
            const int32_t pred = x >= 2 ? samples[i - 2] : (y >= 2 ? samples[i - 2 * width] : (1 << (bits - 1)));
            // The difference wraps to signed 16 bits: 40000 becomes -25536.
            int32_t d = (samples[i] - pred) & 0xFFFF;
            if (d >= 32768)
                d -= 65536;
            diffs[i] = d;
            freq[std::min(MagnitudeCategory(d), categories - 1)]++;
        }
    std::vector<int> order(categories);
    std::iota(order.begin(), order.end(), 0);
    // The stable sort leaves equally frequent categories in ascending order, so the same samples
    // give the same table.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    KorvelHuffmanStream out;
    out.record.kind = kind;
    uint32_t code[15] = {};
    int length[15] = {};
    for (int i = 0; i < categories; ++i) {
        out.record.lengths[order[i]] = kLengths[i];
        length[order[i]] = kLengths[i];
    }
    if (table) {
        for (int i = 0; i < categories; ++i)
            out.record.lengths[i] = length[i] = table->lengths[i];
    }
    // Canonical assignment as the decoder does it: by length, then category.
    uint32_t next = 0;
    int len = 1;
    for (int l = 1; l <= 16; ++l) {
        for (int s = 0; s < categories; ++s)
            if (length[s] == l) {
                next <<= (l - len);
                len = l;
                code[s] = next++;
            }
    }
    JpegBitWriter bw(out.bytes, false);
    for (size_t i = 0; i < diffs.size(); ++i) {
        const int32_t d = diffs[i];
        const int s = MagnitudeCategory(d);
        bw.Put(code[s], length[s]);
        if (s)
            bw.Put(MagnitudeBits(d, s), s);
    }
    bw.Flush(0);
    return out;
}

}  // namespace rav_test
