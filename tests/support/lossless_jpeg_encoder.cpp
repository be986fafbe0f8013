/*
 * Builds lossless JPEG streams in memory, with sample images to feed them and a helper that finds
 * where the entropy-coded data begins. Both encoders work in two passes: the first turns samples
 * into prediction differences and counts their magnitude categories, the second writes the marker
 * segments and the Huffman-coded differences. MakeCode sits between them, since the header's table
 * must be settled before the first difference is coded. The code lengths are fixed, so the counts
 * decide just which category gets which length. Options are not checked.
 */
#include "support/lossless_jpeg_encoder.h"

#include "support/jpeg_bit_writer.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace rav_test {
namespace {

// Length profile for up to 17 categories; it leaves the all-ones code unused.
constexpr std::array<int, 17> kLosslessCodeLengths = {3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9};

// A Huffman table in both of its uses: code and length are indexed by category for coding, order
// lists the categories as the DHT segment stores them. Category 16 stands for the difference
// -32768.
struct Code {
    uint32_t code[17] = {};
    int length[17] = {};
    std::vector<int> order;  // symbols in code order
};

// Assigns canonical codes: the code goes up by one per symbol and shifts left when the length
// grows. The six 3-bit codes are 0 to 5, then 6 shifted gives 12 and 13 at 4 bits, and so on up to
// 508 at 9 bits. A decoder rebuilds the same codes from the counts and the order alone.
Code MakeCode(const std::array<uint64_t, 17>& freq, bool frequencyOrder)
{
    Code c;
    c.order.resize(17);
    std::iota(c.order.begin(), c.order.end(), 0);
    // A stable sort keeps equal counts in category order, so the same samples give the same table.
    // Without the sort, category i takes the i-th length.
    if (frequencyOrder)
        std::stable_sort(c.order.begin(), c.order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    uint32_t code = 0;
    int len = kLosslessCodeLengths[0];
    for (int i = 0; i < 17; ++i) {
        while (len < kLosslessCodeLengths[i]) {
            code <<= 1;
            ++len;
        }
        c.code[c.order[i]] = code++;
        c.length[c.order[i]] = len;
    }
    return c;
}

void PutMarker(std::vector<uint8_t>& out, int marker)
{
    out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(marker));
}

// High byte first, as JPEG stores lengths and sizes; bits above the low 16 are dropped.
void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> EncodeLosslessJpeg(const uint16_t* samples, int width, int height,
                                        const LosslessJpegOptions& o)
{
    const int nf = o.components;
    const int pt = o.pointTransform;
    const int rowSamples = width * nf;
    // Differences first (to order the codes by frequency).
    std::vector<int32_t> diffs(static_cast<size_t>(rowSamples) * height);
    std::vector<std::array<uint64_t, 17>> freq(nf);
    for (auto& f : freq)
        f.fill(0);
    // The middle of the range left after the point transform: 12 bits shifted by 2 start from 1 <<
    // 9 = 512. The precision has to exceed the point transform, or the shift count turns negative.
    const int32_t initial = 1 << (o.precision - pt - 1);
    for (int y = 0; y < height; ++y) {
        // The first row and the first row of each restart interval predict
        // from the left only (intervals are whole rows in valid streams).
        const bool firstLine = y == 0 || (o.restartInterval && (int64_t(y) * width) % o.restartInterval == 0);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < nf; ++c) {
                const size_t idx = static_cast<size_t>(y) * rowSamples + x * nf + c;
                // Prediction works on samples already shifted by the point transform, so the low
                // bits do not reach the stream.
                auto v = [&](size_t i) { return static_cast<int32_t>(samples[i] >> pt); };
                int32_t pred;
                if (firstLine)
                    pred = x == 0 ? initial : v(idx - nf);
                else if (x == 0)
                    pred = v(idx - rowSamples);
                else {
                    // Left, above and above left. All three exist here because the first row and
                    // the first column took the branches before.
                    const int32_t ra = v(idx - nf), rb = v(idx - rowSamples), rc = v(idx - rowSamples - nf);
                    switch (o.predictor) {
                    case 1: pred = ra; break;
                    case 2: pred = rb; break;
                    case 3: pred = rc; break;
                    case 4: pred = ra + rb - rc; break;
                    case 5: pred = ra + ((rb - rc) >> 1); break;
                    case 6: pred = rb + ((ra - rc) >> 1); break;
                    // 7 lands here, and so does a value outside 1..7, while the scan header still
                    // carries the number the caller gave.
                    default: pred = (ra + rb) >> 1; break;
                    }
                }
                // Differences are taken modulo 65536 and brought into -32768..32767: sample 65535
                // against prediction 0 gives 65535, kept as -1. Adding modulo 65536 on the
                // decoding side undoes this.
                int32_t d = (v(idx) - pred) & 0xFFFF;
                if (d >= 32768)
                    d -= 65536;
                diffs[idx] = d;
                freq[o.separateTables ? c : 0][d == -32768 ? 16 : MagnitudeCategory(d)]++;
            }
        }
    }
    const int tables = o.separateTables ? nf : 1;
    std::vector<Code> codes;
    for (int t = 0; t < tables; ++t)
        codes.push_back(MakeCode(freq[t], o.frequencyOrder));

    std::vector<uint8_t> out;
    PutMarker(out, 0xD8);
    PutMarker(out, 0xC3);
    // Length, precision, height, width and component count take 8 bytes, and each component three
    // more: 17 for three components.
    PutWord(out, 8 + 3 * nf);
    out.push_back(static_cast<uint8_t>(o.precision));
    PutWord(out, height);
    PutWord(out, width);
    out.push_back(static_cast<uint8_t>(nf));
    for (int c = 0; c < nf; ++c) {
        out.push_back(static_cast<uint8_t>(c < static_cast<int>(o.ids.size()) ? o.ids[c] : c + 1));
        out.push_back(0x11);
        out.push_back(0);
    }
    for (int t = 0; t < tables; ++t) {
        PutMarker(out, 0xC4);
        PutWord(out, 2 + 17 + 17);
        out.push_back(static_cast<uint8_t>(t));
        // Number of codes per length, index 0 for one bit. The profile gives six codes of 3 bits,
        // two each of 4 to 8 bits and one of 9, which makes the 17 symbols that follow.
        int counts[16] = {};
        for (int i = 0; i < 17; ++i)
            counts[kLosslessCodeLengths[i] - 1]++;
        for (int i = 0; i < 16; ++i)
            out.push_back(static_cast<uint8_t>(counts[i]));
        for (int sym : codes[t].order)
            out.push_back(static_cast<uint8_t>(sym));
    }
    if (o.restartInterval) {
        PutMarker(out, 0xDD);
        PutWord(out, 4);
        PutWord(out, o.restartInterval);
    }
    PutMarker(out, 0xDA);
    PutWord(out, 6 + 2 * nf);
    out.push_back(static_cast<uint8_t>(nf));
    for (int c = 0; c < nf; ++c) {
        out.push_back(static_cast<uint8_t>(c < static_cast<int>(o.ids.size()) ? o.ids[c] : c + 1));
        // The table number goes into the high half of the byte and must match the id written in
        // the DHT segment.
        out.push_back(static_cast<uint8_t>((o.separateTables ? c : 0) << 4));
    }
    out.push_back(static_cast<uint8_t>(o.predictor));
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(pt));

    JpegBitWriter bw(out, true);
    int restarts = 0;
    int64_t mcu = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++mcu) {
            // Counted in pixels, since an MCU holds one sample of each component here. No restart
            // marker stands before the first pixel or after the last.
            if (o.restartInterval && mcu > 0 && mcu % o.restartInterval == 0) {
                // Pending bits must reach the vector before the marker is pushed onto it directly.
                bw.Flush();
                // The markers cycle through 0xD0 to 0xD7, so the ninth restart is 0xD0 again.
                PutMarker(out, 0xD0 + (restarts++ & 7));
            }
            for (int c = 0; c < nf; ++c) {
                const Code& code = codes[o.separateTables ? c : 0];
                const int32_t d = diffs[static_cast<size_t>(y) * rowSamples + x * nf + c];
                if (d == -32768) {
                    bw.Put(code.code[16], code.length[16]);
                    if (o.dngRule)
                        bw.Put(0x8000, 16);
                    continue;
                }
                const int s = MagnitudeCategory(d);
                bw.Put(code.code[s], code.length[s]);
                if (s)
                    bw.Put(MagnitudeBits(d, s), s);
            }
        }
    }
    bw.Flush();
    PutMarker(out, 0xD9);
    return out;
}

std::vector<uint8_t> EncodeLosslessJpegReducedSize(const std::vector<uint16_t>& luma, const std::vector<uint16_t>& cb,
                                                   const std::vector<uint16_t>& cr, int width, int height, int h,
                                                   int v, int precision)
{
    // The loops walk whole blocks, so width has to be a multiple of h and height a multiple of v.
    const int blocks = width / h;
    const int32_t initial = 1 << (precision - 1);
    // Prediction of a component in its own grid (predictor 1: the left
    // sample; the first row from the left, its first sample from the
    // middle; the first column from above).
    auto predict = [&](const std::vector<uint16_t>& plane, int w, int x, int y) -> int32_t {
        if (y == 0)
            return x == 0 ? initial : plane[static_cast<size_t>(x - 1)];
        if (x == 0)
            return plane[static_cast<size_t>(y - 1) * w];
        return plane[static_cast<size_t>(y) * w + x - 1];
    };
    // Kept in scan order, so the second pass can run straight through them. With 2 x 1 sampling a
    // block adds two luma differences, one Cb and one Cr.
    std::vector<int32_t> diffs;
    std::array<uint64_t, 17> freq{};
    auto add = [&](int32_t value, int32_t pred) {
        int32_t d = (value - pred) & 0xFFFF;
        if (d >= 32768)
            d -= 65536;
        diffs.push_back(d);
        freq[d == -32768 ? 16 : MagnitudeCategory(d)]++;
    };
    for (int by = 0; by < height / v; ++by)
        for (int b = 0; b < blocks; ++b) {
            for (int yy = 0; yy < v; ++yy)
                for (int xx = 0; xx < h; ++xx) {
                    const int x = b * h + xx, y = by * v + yy;
                    add(luma[static_cast<size_t>(y) * width + x], predict(luma, width, x, y));
                }
            // The chroma planes are as wide as the number of blocks, so that is their row stride,
            // and the block's position is the sample's position.
            add(cb[static_cast<size_t>(by) * blocks + b], predict(cb, blocks, b, by));
            add(cr[static_cast<size_t>(by) * blocks + b], predict(cr, blocks, b, by));
        }
    const Code code = MakeCode(freq, true);
    std::vector<uint8_t> out;
    PutMarker(out, 0xD8);
    PutMarker(out, 0xC3);
    PutWord(out, 8 + 3 * 3);
    out.push_back(static_cast<uint8_t>(precision));
    PutWord(out, height);
    PutWord(out, width);
    out.push_back(3);
    for (int c = 0; c < 3; ++c) {
        out.push_back(static_cast<uint8_t>(c + 1));
        out.push_back(static_cast<uint8_t>(c == 0 ? (h << 4 | v) : 0x11));
        out.push_back(0);
    }
    PutMarker(out, 0xC4);
    PutWord(out, 2 + 17 + 17);
    out.push_back(0);
    int counts[16] = {};
    for (int i = 0; i < 17; ++i)
        counts[kLosslessCodeLengths[i] - 1]++;
    for (int i = 0; i < 16; ++i)
        out.push_back(static_cast<uint8_t>(counts[i]));
    for (int sym : code.order)
        out.push_back(static_cast<uint8_t>(sym));
    PutMarker(out, 0xDA);
    PutWord(out, 6 + 2 * 3);
    out.push_back(3);
    for (int c = 0; c < 3; ++c) {
        out.push_back(static_cast<uint8_t>(c + 1));
        out.push_back(0);
    }
    out.push_back(1);
    out.push_back(0);
    out.push_back(0);
    JpegBitWriter bw(out, true);
    for (int32_t d : diffs) {
        if (d == -32768) {
            bw.Put(code.code[16], code.length[16]);
            continue;
        }
        const int s = MagnitudeCategory(d);
        bw.Put(code.code[s], code.length[s]);
        if (s)
            bw.Put(MagnitudeBits(d, s), s);
    }
    bw.Flush();
    PutMarker(out, 0xD9);
    return out;
}

std::vector<uint16_t> MakeTestSamples(int width, int height, int components, int bits, uint32_t seed)
{
    std::vector<uint16_t> s(static_cast<size_t>(width) * height * components);
    uint32_t r = seed * 2654435761u + 1;
    const uint32_t mask = bits >= 16 ? 0xFFFFu : ((1u << bits) - 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                r = r * 1664525u + 1013904223u;
                // The ramp is scaled to the depth: the factor is 1 at 8 bits, 8 at 12 and 128 at
                // 16. It wraps at the mask below, which adds sharp jumps to the slopes.
                const uint32_t smooth = static_cast<uint32_t>((x * 37 + y * 11 + c * 1000) * (mask / 512 + 1));
                const uint32_t noise = (r >> 16) & ((mask >> 4) | 3);
                s[(static_cast<size_t>(y) * width + x) * components + c] = static_cast<uint16_t>((smooth + noise) & mask);
            }
    return s;
}

size_t ScanDataOffset(const std::vector<uint8_t>& jpeg)
{
    size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xFF)
            return 0;
        const int marker = jpeg[i + 1];
        const size_t length = (size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        // The length counts its own two bytes but not the marker's. For a one-component stream
        // made with the default options the segments start at 2, 15 and 53, and the scan data at
        // 63.
        if (marker == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    return 0;
}

}  // namespace rav_test
