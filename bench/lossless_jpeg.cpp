// Lossless JPEG tiles as DNG files hold them: 256 x 256 16-bit CFA samples
// coded as two-component half-width frames; MB/s of decoded samples.
#include "RavBH/RavEJLossLessDecoder.h"
#include "support/lossless_jpeg_encoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kTile = 256;
constexpr int kTiles = 16;

// The tiles are encoded on the first call, which the benchmark makes ahead of its timed loop.
const std::vector<std::vector<uint8_t>>& Tiles()
{
    static const std::vector<std::vector<uint8_t>> tiles = [] {
        std::vector<std::vector<uint8_t>> t;
        for (int i = 0; i < kTiles; ++i) {
            // Half the width times two components gives 128 x 2 = 256 samples a row, so a tile
            // decodes to the full 256 x 256.
            const auto s = rav_test::MakeTestSamples(kTile / 2, kTile, 2, 14, static_cast<uint32_t>(i));
            rav_test::LosslessJpegOptions o;
            o.components = 2;
            o.precision = 14;
            t.push_back(rav_test::EncodeLosslessJpeg(s.data(), kTile / 2, kTile, o));
        }
        return t;
    }();
    return tiles;
}

void BM_LosslessJpegTiles(benchmark::State& state)
{
    const auto& tiles = Tiles();
    RavEJLossLessDecoder dec;
    for (auto _ : state) {
        for (const auto& t : tiles) {
            // A source is made for each tile in every pass, so reading starts at the tile's first
            // byte, while the one decoder is kept throughout.
            RavBHJMemorySource src(t.data(), t.size());
            if (dec.Decode(&src, 1, 17, kTile, kTile) != 0) {
                state.SkipWithError("decode failed");
                return;
            }
        }
    }
    // Counts decoded bytes, not coded ones: 16 x 256 x 256 x 2 = 2,097,152 a pass.
    state.SetBytesProcessed(state.iterations() * int64_t(kTiles) * kTile * kTile * 2);
}
BENCHMARK(BM_LosslessJpegTiles)->Unit(benchmark::kMillisecond);

void BM_MemcpySameOutput(benchmark::State& state)
{
    const size_t bytes = size_t(kTiles) * kTile * kTile * 2;
    // Both buffers are filled here, so their pages are already touched when the timing starts.
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpySameOutput)->Unit(benchmark::kMillisecond);

}  // namespace
