// Entropy decoding of 24-megapixel baseline and progressive JPEG files into
// coefficient blocks: blocks per second beside the system libjpeg's
// jpeg_read_coefficients on the same files.
#include "RavBH/RavBHJPEGDecoder.h"
#include "support/libjpeg_fixtures.h"
#include "support/recording_coef_writer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<uint8_t>& File(bool progressive)
{
    static std::vector<uint8_t> files[2];
    auto& f = files[progressive ? 1 : 0];
    if (f.empty()) {
        rav_test::LibjpegOptions o;
        o.progressive = progressive;
        o.quality = 90;
        f = rav_test::MakeLibjpegFile(kWidth, kHeight, o);
    }
    return f;
}

int64_t Blocks()
{
    // 4:2:0: four luma blocks and two chroma blocks per 16 x 16 MCU.
    return int64_t((kWidth + 15) / 16) * ((kHeight + 15) / 16) * 6;
}

void BM_RavDecode(benchmark::State& state)
{
    const auto& file = File(state.range(0) != 0);
    for (auto _ : state) {
        RavBHJMemorySource src(file.data(), file.size());
        rav_test::RecordingJpegDecoder dec;
        if (!dec.Open(&src) || !dec.DecodeAllScans()) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(dec.Recorder());
    }
    state.counters["blocks/s"] = benchmark::Counter(double(Blocks()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RavDecode)->Arg(0)->Arg(1)->ArgName("progressive")->Unit(benchmark::kMillisecond);

void BM_LibjpegReadCoefficients(benchmark::State& state)
{
    const auto& file = File(state.range(0) != 0);
    for (auto _ : state) {
        rav_test::LibjpegCoefficients coefficients;
        if (!rav_test::ReadLibjpegCoefficients(file, coefficients)) {
            state.SkipWithError("libjpeg failed");
            return;
        }
        benchmark::DoNotOptimize(coefficients.blocks[0].data());
    }
    state.counters["blocks/s"] = benchmark::Counter(double(Blocks()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibjpegReadCoefficients)->Arg(0)->Arg(1)->ArgName("progressive")->Unit(benchmark::kMillisecond);

}  // namespace
