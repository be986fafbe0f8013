// Maker Huffman rows: decoding a 6000 x 4000 14-bit frame, MB/s of 16-bit
// output, beside memcpy of the same number of bytes.
#include "RavBH/RavBHJLossLessDecoder.h"
#include "support/korvel_huffman_encoder.h"
#include "support/lossless_jpeg_encoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The 24 million samples are made and encoded once, on the first call, which comes before the
// timed loop.
const rav_test::KorvelHuffmanStream& Stream()
{
    static const rav_test::KorvelHuffmanStream stream = [] {
        const auto samples = rav_test::MakeTestSamples(kWidth, kHeight, 1, 14, 1);
        return rav_test::EncodeKorvelHuffman(samples.data(), kWidth, kHeight, 3);
    }();
    return stream;
}

void BM_MakerHuffmanDecode(benchmark::State& state)
{
    const auto& stream = Stream();
    std::vector<uint16_t> row(kWidth);
    for (auto _ : state) {
        // Rows are consumed in order, so each pass needs a new source and decoder to begin again
        // at the first row. Opening them is part of the time measured.
        RavBHJMemorySource src(stream.bytes.data(), stream.bytes.size());
        RavBHJLossLessDecoder dec;
        // The record comes from the same encoding as the bytes, and the two must be passed
        // together.
        if (!dec.BeginMakerHuffman(&src, kWidth, kHeight, stream.record)) {
            state.SkipWithError("open failed");
            return;
        }
        // No row number is passed: each call continues where the last one stopped and overwrites
        // the same buffer.
        for (int y = 0; y < kHeight; ++y)
            if (!dec.DecodeRows(row.data(), 0, -1)) {
                state.SkipWithError("decode failed");
                return;
            }
        benchmark::DoNotOptimize(row.data());
    }
    // Counts output, not coded input: 6000 x 4000 x 2 = 48,000,000 bytes a frame.
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 2);
}
BENCHMARK(BM_MakerHuffmanDecode)->Unit(benchmark::kMillisecond);

void BM_MemcpySameOutput(benchmark::State& state)
{
    const size_t bytes = size_t(kWidth) * kHeight * 2;
    // Filling both buffers first keeps the cost of first touching their pages out of the copy's
    // time.
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameOutput)->Unit(benchmark::kMillisecond);

}  // namespace
