/*
 * Codes 16-bit samples as a lossless JPEG in two passes over the picture. The first counts the
 * categories of the prediction differences to build the Huffman table, and the second codes the
 * same differences with it, so both passes must predict alike or a category could lack a code.
 * Coded bytes go to the storage through WriteBytes, which keeps a failing status in m_status and
 * reports it through RavBHError; EncodeSamples turns that into false.
 */
#include "RavBH/RavBHJLossLessEncoder.h"

#include <vector>

#include "RavBH/RavBHError.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Magnitude category of a 16-bit difference (-32768: 16).
int32_t RavBHJLosslessCategory(int16_t d)
{
    // Widening to 32 bits lets -32768 become 32768, which takes 16 shifts to reach zero. A
    // difference of -5 gives 3, and 0 gives 0.
    uint32_t m = d < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(d)) : static_cast<uint32_t>(d);
    int32_t n = 0;
    while (m) {
        ++n;
        m >>= 1;
    }
    return n;
}

// The prediction of sample (x, y, c) with predictor 1.
inline uint16_t RavBHJLosslessPredict(const uint16_t* s, int32_t x, int32_t y, int32_t c, int32_t width,
                                      int32_t comps)
{
    if (x > 0)
        return s[(static_cast<size_t>(y) * width + x - 1) * comps + c];
    if (y > 0)
        return s[(static_cast<size_t>(y - 1) * width) * comps + c];
    return 32768;
}

}  // namespace

RavBHJLossLessEncoder::RavBHJLossLessEncoder(RavZStorage* storage) : RavBHJPEGEncoder(nullptr), m_storage(storage) {}

void RavBHJLossLessEncoder::WriteBytes(const uint8_t* data, size_t count)
{
    if (count == 0)
        return;
    // A missing storage counts as a failed write with status -1.
    const int16_t st = m_storage ? RavZStorage::WriteData(m_storage, data, static_cast<LONG>(count)) : int16_t{-1};
    if (st != 0) {
        m_status = st;
        RavBHError::Problem(kRavBHCodeWriteFailed);
    }
}

bool RavBHJLossLessEncoder::EncodeSamples(const uint16_t* samples, int32_t width, int32_t height,
                                          int32_t components)
{
    if (!samples || width < 1 || width > 65535 || height < 1 || height > 65535 || components < 1 || components > 4)
        return false;
    // One statistics pass over the differences, then the table.
    int64_t freq[257] = {};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < components; ++c) {
                const uint16_t v = samples[(static_cast<size_t>(y) * width + x) * components + c];
                // The difference wraps modulo 65536: sample 0 predicted as 65535 gives 1, not
                // -65535, so 16 bits hold it.
                const auto d = static_cast<int16_t>(v - RavBHJLosslessPredict(samples, x, y, c, width, components));
                ++freq[RavBHJLosslessCategory(d)];
            }
    RavBHJEncodeHuffmanTable table;
    if (!RavBHJBuildOptimalTable(freq, &table))
        RavBHJBuildFittedTable(freq, &table);
    RavBHJCodeTable codes;
    // Failing here leaves the storage untouched, as no marker has been written yet.
    if (!RavBHJBuildCodeTables(&table, nullptr, &codes))
        return false;
    try {
        SetupLossless(width, height, components, 16, 1, table);
        WriteSOI();
        WriteSOF(0xC3);
        WriteDHT(0, true);
        WriteSOS(0, true);
        RavBHJHuffmanEncoder coder;
        if (!coder.Setup(&Bits(), &codes, Scan(0), 1))
            return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < components; ++c) {
                    const uint16_t v = samples[(static_cast<size_t>(y) * width + x) * components + c];
                    coder.EncodeValue(static_cast<int16_t>(v - RavBHJLosslessPredict(samples, x, y, c, width,
                                                                                    components)));
                }
        // The last partial byte of codes must go out before the end marker follows it.
        Bits().Flush();
        WriteEOI();
        FlushOutput();
        return !coder.MissingCode() && !Bits().Failed();
    } catch (const RavBHError&) {
        // A status set by WriteBytes is kept; -1 stands for errors that came without one.
        if (m_status == 0)
            m_status = -1;
        return false;
    }
}
