// JPEG encoding of a 6000 x 4000 image (gradients plus noise): our encoder
// (StoreJpeg: script 1 optimised, script 4; Encode with the standard tables
// for script 1) at quality 90, 4:2:0 and 4:4:4, without a thread service and
// with 4 workers, beside the system libjpeg on the same pixels (memory
// destination, BGRX input, jpeg_set_quality(90, TRUE), the same factors and
// table optimisation, its simple progression for script 4, islow DCT).
// Counters: source megapixels per second, bytes, PSNR against the source
// (both files decoded by libjpeg) and "x_libjpeg", our time over libjpeg's
// (below 1 is faster).
#include "RavBH/RavBHJImageReader.h"
#include "RavBH/RavBHJPEGEncoder.h"
#include "RavBH/RavBHJpegTools.h"
#include "RavBH/jpeg_encode_helpers.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "support/RavTestThreadService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// The test picture in two forms holding the same colours: a packed BGRX buffer for libjpeg and the
// PSNR reference, and a tiled image for our encoder.
struct Source {
    Source()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ravjencbench.XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr)
            dir = templ;
        mgr.InitPool(int64_t{3072} * 65536, nullptr, 0, 65536);
        section = mgr.CreateSection(int64_t{8192} * 65536, "Bench", dir.c_str(), nullptr, int64_t{8192} * 65536);
        // Four bytes per pixel, 96,000,000 bytes for the whole picture.
        bgrx.resize(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &bgrx[(size_t(y) * kWidth + x) * 4];
                rav_test::GradientNoise(x, y, p);
                p[3] = 255;
            }
        tccb = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
        // The tiles are filled from the buffer rather than by generating the picture again, so
        // both encoders see identical pixels. Only the three colour bytes are copied; the fourth
        // is padding.
        rav_test::FillTccb(tccb, 0, 0, kWidth, kHeight, [this](int x, int y, uint8_t* p) {
            std::copy_n(&bgrx[(size_t(y) * kWidth + x) * 4], 3, p);
        });
    }
    ~Source()
    {
        // The sections are deleted first because their directory is removed just below.
        mgr.DeleteAllSections();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    RavZTccbManager mgr;
    RavZTccbSection* section = nullptr;
    RavZTccb* tccb = nullptr;
    std::vector<uint8_t> bgrx;
};

// Built on the first call and kept until the process ends. Both benchmarks call it before their
// loops, so filling 24 million pixels is never timed.
Source& Image()
{
    static Source source;
    return source;
}

// sampling code 0 (4:2:0) or 2 (4:4:4); variant 0 script 1 optimised,
// 1 script 1 standard tables, 2 script 4 optimised.
struct Config {
    int sampling;
    int variant;
    // Orders by sampling first, then by variant, so Config can be a map key: {0, 2} comes before
    // {2, 0}.
    bool operator<(const Config& o) const { return sampling != o.sampling ? sampling < o.sampling : variant < o.variant; }
};

// Mean libjpeg seconds per configuration, written by BM_Libjpeg and read by BM_Ours. It stays
// empty if a filter leaves BM_Libjpeg out.
std::map<Config, double> g_libjpegSeconds;

// Returns 0 when the file cannot be decoded or has the wrong size, so a broken encode shows up as
// a PSNR of 0 instead of stopping the run.
double Psnr(const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    long warnings = 0;
    if (!rav_test::LibjpegDecodeStrict(file, rgb, w, h, warnings) || w != kWidth || h != kHeight)
        return 0;
    std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
    const auto& src = Image().bgrx;
    // Drops the padding byte. The decoded pixels are in RGB order and the source in BGR, and the
    // comparison function takes one of each.
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
        std::copy_n(&src[i * 4], 3, &bgr[i * 3]);
    return rav_test::PsnrRgbBgr(rgb, bgr, size_t(kWidth) * kHeight);
}

// Decodes the file again for the PSNR, so it has to stay outside the timing loop. The file passed
// in is the one from the last iteration.
void Report(benchmark::State& state, double seconds, const std::vector<uint8_t>& file)
{
    const double perIteration = seconds / double(state.iterations());
    state.counters["MP/s"] = double(kWidth) * kHeight / 1e6 / perIteration;
    state.counters["bytes"] = double(file.size());
    state.counters["PSNR"] = Psnr(file);
}

void BM_Libjpeg(benchmark::State& state)
{
    const Config c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    Source& s = Image();
    rav_test::LibjpegEncodeOptions o;
    o.quality = 90;
    // Sampling code 0 gives luma factors 2 x 2, which is 4:2:0; code 2 gives 1 x 1, which is
    // 4:4:4.
    o.lumaH = o.lumaV = c.sampling == 0 ? 2 : 1;
    // Variants 0 and 2 use optimised tables and only variant 2 is progressive, mirroring the
    // choices BM_Ours makes from the same codes.
    o.optimize = c.variant != 1;
    o.progressive = c.variant == 2;
    std::vector<uint8_t> file;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        file = rav_test::LibjpegEncodeBgrx(s.bgrx.data(), kWidth, kHeight, o);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Stored per iteration, so that BM_Ours can divide its own mean by it even if the iteration
    // counts differ.
    g_libjpegSeconds[c] = seconds / double(state.iterations());
    Report(state, seconds, file);
}

void BM_Ours(benchmark::State& state)
{
    const Config c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    const int workers = static_cast<int>(state.range(2));
    Source& s = Image();
    // Declared outside the loop so that the service, when there is one, outlives all the encodes.
    // With 0 workers none is created.
    std::unique_ptr<RavTestThreadService> service;
    if (workers) {
        service = std::make_unique<RavTestThreadService>(workers);
        RavYSetProcessorCountForTest(workers);
    }
    std::vector<uint8_t> file;
    double seconds = 0;
    for (auto _ : state) {
        RavZStorageMemoryWrite out;
        // 16 << 20 is 16 MiB, requested before the clock starts.
        out.SetInitialCapacity(16 << 20);
        const auto start = std::chrono::steady_clock::now();
        int16_t status = 0;
        // Both branches end in one status, 0 for success: the encoder's bool is mapped to 0 or -1
        // to match what StoreJpeg returns. Building the reader and the encoder is inside the timed
        // part.
        if (c.variant == 1) {
            // Standard tables: StoreJpeg always optimises.
            RavBHJTccbReader reader(s.tccb, nullptr, false);
            RavBHJpegWriteStorage encoder(&reader, &out);
            RavBHJQualityRecord q;
            q.quality = 90;
            status = encoder.Encode(q, 1, true, 0, c.sampling, nullptr, nullptr, true, true) ? 0 : -1;
        } else {
            status = RavBHJpegTools::StoreJpeg(s.tccb, &out, 90, c.sampling, nullptr, nullptr,
                                               c.variant == 2 ? 4 : 1, 0, nullptr, true);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("encode failed");
            // Leaves the loop rather than the function, so the processor count set above is still
            // put back below.
            break;
        }
        file.resize(static_cast<size_t>(out.GetSize()));
        // Writing leaves the position at the end of the data, so the storage is rewound before the
        // file is read back. This happens after the clock has stopped.
        out.Seek(0, RAVZ_SEEK_SET);
        LONG n = out.GetSize();
        out.Read(file.data(), n);
    }
    // The count is global to the process; without this call, a run with 4 workers would leave its
    // setting to the next run.
    RavYSetProcessorCountForTest(0);
    Report(state, seconds, file);
    // find does not insert, so a configuration without a libjpeg time simply gets no ratio.
    // Indexing the map would add a zero and divide by it.
    auto it = g_libjpegSeconds.find(c);
    if (it != g_libjpegSeconds.end())
        state.counters["x_libjpeg"] = seconds / double(state.iterations()) / it->second;
}

// Two samplings by three variants give 6 runs for libjpeg. With threads set, each is doubled with
// a third argument of 0 or 4 workers, giving 12; BM_Ours reads that argument and BM_Libjpeg does
// not.
void Configs(benchmark::internal::Benchmark* b, bool threads)
{
    for (int sampling : {0, 2})
        for (int variant : {0, 1, 2}) {
            if (threads) {
                b->Args({sampling, variant, 0});
                b->Args({sampling, variant, 4});
            } else {
                b->Args({sampling, variant});
            }
        }
}

}  // namespace

// Registered before BM_Ours because benchmarks run in registration order by default, and BM_Ours
// needs the times this one stores.
BENCHMARK(BM_Libjpeg)->Apply([](benchmark::internal::Benchmark* b) { Configs(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
// The iteration count is fixed at 2 here too, so each mean in the ratio comes from the same number
// of encodes.
BENCHMARK(BM_Ours)->Apply([](benchmark::internal::Benchmark* b) { Configs(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
