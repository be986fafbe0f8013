// JPEG pixel decoding from memory: our decoder (ReadJpeg into a tiled image
// at 1; rows pulled with ReadNextRow at 1, 2, 4 and 8) beside the system
// libjpeg on the same bytes (memory source, islow, BGR, scale 1/N).  Each
// benchmark prints source megapixels per second and, for ours, the time
// relative to libjpeg's at the same scale ("x_libjpeg", below 1 is faster).
#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavBH/RavBHJpegTools.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "support/libjpeg_fixtures.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One input file of the benchmarks. h0 and v0 are the sampling factors of the first component, 2
// and 2 for 4:2:0, 2 and 1 for 4:2:2. The 101 of the last case is one row of MCUs: 4:2:2 MCUs are
// 16 pixels wide and 1616 / 16 = 101.
struct Case {
    const char* name;
    int width, height, h0, v0;
    bool progressive;
    int restart;
};

// The position in this table is the first benchmark argument and the key of both caches below, so
// File, Report and Args must all index it the same way.
const Case kCases[] = {
    {"6000x4000 4:2:0", 6000, 4000, 2, 2, false, 0},
    {"6000x4000 4:2:2", 6000, 4000, 2, 1, false, 0},
    {"6000x4000 4:2:0 progressive", 6000, 4000, 2, 2, true, 0},
    {"6000x4000 4:2:2 progressive", 6000, 4000, 2, 1, true, 0},
    {"1616x1080 4:2:2 restarts", 1616, 1080, 2, 1, false, 101},
};

// Builds the file at the first request for its case and hands out the same bytes afterwards. The
// reference stays valid while other cases are added, because std::map does not move its elements
// on insertion.
const std::vector<uint8_t>& File(int c)
{
    static std::map<int, std::vector<uint8_t>> files;
    auto& f = files[c];
    if (f.empty()) {
        rav_test::LibjpegOptions o;
        o.h0 = kCases[c].h0;
        o.v0 = kCases[c].v0;
        o.progressive = kCases[c].progressive;
        o.restartInterval = kCases[c].restart;
        o.quality = 90;
        f = rav_test::MakeLibjpegFile(kCases[c].width, kCases[c].height, o);
    }
    return f;
}

// Counts full-size pixels whatever the scale: a 1/8 read of a 6000 x 4000 file still counts as 24
// megapixels, so rates at different scales can be compared directly.
double SourceMegapixels(int c)
{
    return double(kCases[c].width) * kCases[c].height / 1e6;
}

// One libjpeg decode; seconds.
double LibjpegOnce(const std::vector<uint8_t>& file, int scale)
{
    // The clock covers creating the decompressor, the header, the row buffer and the teardown, as
    // the loop in BM_ReadNextRow does for ours.
    const auto start = std::chrono::steady_clock::now();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so the calls below need no
    // result checks.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These settings must come after jpeg_read_header, which fills in defaults for them, and
    // before jpeg_start_decompress, which works out the output size from them.
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scale);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    // output_width is the reduced width, known only once decompression has started: 6000 at 1/8
    // gives 750 pixels, a row of 2250 bytes.
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
    // jpeg_read_scanlines advances output_scanline itself. The loop has to reach the last row,
    // since jpeg_finish_decompress treats unread rows as an error.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(row.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference time for one case and scale: the fastest of three decodes, measured once per
// process. Report divides our mean by this minimum, so the ratio does not favour our decoder.
double LibjpegSeconds(int c, int scale)
{
    static std::map<std::pair<int, int>, double> cache;
    auto it = cache.find({c, scale});
    if (it != cache.end())
        return it->second;
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, LibjpegOnce(File(c), scale));
    return cache[{c, scale}] = best;
}

// A tile pool and one section whose files go into a fresh temporary directory, removed again when
// the object is destroyed.
struct Tiles {
    Tiles()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ravjpegbench.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the name can be copied only after it
        // succeeds.
        if (mkdtemp(templ.data()) != nullptr)
            dir = templ;
        mgr.InitPool(int64_t{2560} * 65536, nullptr, 0, 65536);
        section = mgr.CreateSection(int64_t{4096} * 65536, "Bench", dir.c_str(), nullptr, int64_t{4096} * 65536);
    }
    ~Tiles()
    {
        // The sections go before the directory they were created with is removed. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        mgr.DeleteAllSections();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    RavZTccbManager mgr;
    RavZTccbSection* section = nullptr;
};

// Must run after the timing loop, since the first call for a case and scale runs libjpeg three
// times. For example, 24 megapixels in 0.1 s per iteration give 240 MP/s, and x_libjpeg is 0.5 if
// libjpeg took 0.2 s.
void Report(benchmark::State& state, int c, int scale, double seconds)
{
    const double perIteration = seconds / double(state.iterations());
    state.counters["source_MP/s"] = SourceMegapixels(c) / perIteration;
    state.counters["x_libjpeg"] = perIteration / LibjpegSeconds(c, scale);
}

void BM_ReadJpeg(benchmark::State& state)
{
    const int c = static_cast<int>(state.range(0));
    // Static, because the library may call this function several times while it settles on an
    // iteration count; the pool and directory are then set up only once.
    static Tiles tiles;
    const auto& file = File(c);
    double seconds = 0;
    for (auto _ : state) {
        RavZTccb* t = tiles.section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
        RavZObjContainer<RavZTccb> holder(t);
        RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
        // The image and the storage already exist here and the image is freed after the clock
        // stops, so the counters measure ReadJpeg alone.
        const auto start = std::chrono::steady_clock::now();
        if (RavBHJpegTools::ReadJpeg(&storage, &holder, 0, 0, nullptr) != 0) {
            state.SkipWithError("decode failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t->Free();
    }
    Report(state, c, 1, seconds);
    state.SetLabel(kCases[c].name);
}

void BM_ReadNextRow(benchmark::State& state)
{
    const int c = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    const auto& file = File(c);
    double seconds = 0;
    for (auto _ : state) {
        // Starts before the decoder is constructed, so opening, header parsing and buffer
        // allocation count, as they do in LibjpegOnce.
        const auto start = std::chrono::steady_clock::now();
        RavBHJMemorySource src(file.data(), file.size());
        RavBHJpegReadStorage dec;
        RavBHJFrameHeader h;
        // The scale is given at Open, before the header is read. The header then supplies the
        // output size and the sink's layout, so the sink can be built and attached only after
        // this, and before the first row is pulled.
        if (!dec.Open(&src, scale) || !dec.ReadHeader(h)) {
            state.SkipWithError("reduction refused");
            return;
        }
        RavBHJDIBWriter sink(h);
        if (!dec.AttachSink(&sink)) {
            state.SkipWithError("sink refused");
            return;
        }
        // One row buffer is reused for the whole image, at three bytes per pixel of the reduced
        // width.
        std::vector<uint8_t> row(size_t(h.outputWidth) * 3);
        for (int y = 0; y < h.outputHeight; ++y)
            if (!dec.ReadNextRow(row.data())) {
                state.SkipWithError("row failed");
                return;
            }
        benchmark::DoNotOptimize(row.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, c, scale, seconds);
    state.SetLabel(kCases[c].name);
}

// Shows libjpeg's own rate as a separate entry. Its times are a mean over the iterations and do
// not feed the cache in LibjpegSeconds, so the ratios do not depend on this benchmark having run.
void BM_Libjpeg(benchmark::State& state)
{
    const int c = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    double seconds = 0;
    // File(c) is evaluated before LibjpegOnce starts its clock, so making the file does not enter
    // the counter.
    for (auto _ : state)
        seconds += LibjpegOnce(File(c), scale);
    state.counters["source_MP/s"] = SourceMegapixels(c) / (seconds / double(state.iterations()));
    state.SetLabel(kCases[c].name);
}

// Registers the pairs of case and scale. With scales set, the three sequential files get four
// scales and the two progressive ones get 1 and 8, 16 runs in all; without it each case runs once
// at scale 1.
void Args(benchmark::internal::Benchmark* b, bool scales)
{
    for (int c = 0; c < int(std::size(kCases)); ++c)
        for (int s : {1, 2, 4, 8}) {
            if (!scales && s != 1)
                continue;
            // Progressive files have no 1/2 and 1/4 reads.
            if (kCases[c].progressive && (s == 2 || s == 4))
                continue;
            b->Args({c, s});
        }
}

}  // namespace

BENCHMARK(BM_ReadJpeg)->Apply([](auto* b) { Args(b, false); })->Unit(benchmark::kMillisecond)->UseRealTime();
// Uses the same argument pairs as BM_Libjpeg, so each of our rows has a libjpeg entry at the same
// case and scale.
BENCHMARK(BM_ReadNextRow)->Apply([](auto* b) { Args(b, true); })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libjpeg)->Apply([](auto* b) { Args(b, true); })->Unit(benchmark::kMillisecond)->UseRealTime();
