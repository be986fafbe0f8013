// Entropy decoding of 24-megapixel JPEG files into coefficient blocks, beside
// the system libjpeg on the same bytes, doing the same work on both sides:
//   ours:    the decoder core decodes every scan and writes each MCU's blocks
//            into a whole-image coefficient store;
//   libjpeg: jpeg_read_coefficients into its whole-image virtual arrays, then
//            every block row of them accessed (no copy).
// Both read from memory.  The store is libjpeg's own kind: allocated per run,
// its pages first touched while decoding, each row of MCUs zeroed when first
// handed out (libjpeg pre-zeroes its arrays the same way); our sequential
// decoding also clears each block itself, and that counts against us.
// The two run interleaved in one process (bench_compare.h); `ratio` is
// libjpeg's median thread CPU time over ours (above 1: ours is faster).
// Pin it to one core:
//   taskset -c 3 build/bench/jpeg_entropy
// Files: a photograph-like picture at q90 4:2:0, q95 4:4:4 and q90 4:2:0
// progressive, and the synthetic pattern of the test fixtures at q90 4:2:0.
#include "RavBH/RavBHJPEGDecoder.h"
#include "bench_compare.h"
#include "support/libjpeg_fixtures.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Case {
    const char* name;
    bool photo;
    int quality;
    int h0, v0;
    bool progressive;
};

const Case kCases[] = {
    {"photo q90 4:2:0", true, 90, 2, 2, false},
    {"photo q95 4:4:4", true, 95, 1, 1, false},
    {"photo q90 4:2:0 progressive", true, 90, 2, 2, true},
    {"pattern q90 4:2:0", false, 90, 2, 2, false},
};

const rav_bench::PhotoScene& Scene()
{
    static const rav_bench::PhotoScene scene = rav_bench::MakePhotoScene(kWidth, kHeight);
    return scene;
}

const std::vector<uint8_t>& File(int c)
{
    static std::vector<uint8_t> files[std::size(kCases)];
    auto& f = files[c];
    if (f.empty()) {
        const Case& k = kCases[c];
        rav_test::LibjpegOptions o;
        o.quality = k.quality;
        o.h0 = k.h0;
        o.v0 = k.v0;
        o.progressive = k.progressive;
        o.forceBaseline = true;
        if (k.photo) {
            const rav_bench::PhotoScene& s = Scene();
            o.pixel = [&s](int x, int y, int ch) { return int(s.At8(x, y, ch)); };
        }
        f = rav_test::MakeLibjpegFile(kWidth, kHeight, o);
    }
    return f;
}

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg's coefficients of the whole file; blocks counts the blocks.
bool LibjpegRead(const std::vector<uint8_t>& file, int64_t& blocks)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    blocks = 0;
    int sink = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                                by, 1, FALSE);
            sink += rows[0][0][0];
        }
        blocks += int64_t(comp.width_in_blocks) * comp.height_in_blocks;
    }
    benchmark::DoNotOptimize(sink);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Whole-image coefficient store, component by component, rows of MCUs
// zeroed when first handed out.
class Store : public RavBHJCoefWriterBase {
public:
    explicit Store(const RavBHJFrameHeader& f) : m_frame(f)
    {
        for (int c = 0; c < f.components; ++c) {
            m_across[c] = int64_t(f.mcusPerRow) * f.comp[c].h;
            m_rowBlocks[c] = m_across[c] * f.comp[c].v;
            m_blocks[c].reset(new int16_t[size_t(m_rowBlocks[c]) * f.mcuRows * 64]);
        }
    }
    void GetBlockPointers(const RavBHJFrameHeader& f, int32_t mcu, int16_t** addresses) override
    {
        const int32_t r = mcu / f.mcusPerRow, col = mcu % f.mcusPerRow;
        for (; m_zeroedRows <= r; ++m_zeroedRows)
            for (int c = 0; c < f.components; ++c)
                std::memset(m_blocks[c].get() + m_zeroedRows * m_rowBlocks[c] * 64, 0,
                            size_t(m_rowBlocks[c]) * 64 * sizeof(int16_t));
        int n = 0;
        for (int c = 0; c < f.components; ++c) {
            int16_t* row = m_blocks[c].get() + (r * m_rowBlocks[c] + int64_t(col) * f.comp[c].h) * 64;
            for (int j = 0; j < f.comp[c].v; ++j)
                for (int k = 0; k < f.comp[c].h; ++k)
                    addresses[n++] = row + (j * m_across[c] + k) * 64;
        }
    }
    const int16_t* Blocks(int c) const { return m_blocks[c].get(); }

private:
    RavBHJFrameHeader m_frame;
    std::unique_ptr<int16_t[]> m_blocks[4];
    int64_t m_across[4] = {};
    int64_t m_rowBlocks[4] = {};
    int32_t m_zeroedRows = 0;
};

class StoreDecoder : public RavBHJPEGDecoder {
public:
    const Store* Blocks() const { return static_cast<const Store*>(Writer()); }

protected:
    std::unique_ptr<RavBHJCoefWriterBase> CreateCoefWriter(RavBHJCoefWriterKind) override
    {
        return std::make_unique<Store>(Frame());
    }
};

bool OursRead(const std::vector<uint8_t>& file)
{
    RavBHJMemorySource src(file.data(), file.size());
    StoreDecoder dec;
    if (!dec.Open(&src) || !dec.DecodeAllScans() || !dec.Blocks())
        return false;
    benchmark::DoNotOptimize(dec.Blocks()->Blocks(0)[0]);
    return true;
}

void BM_EntropyVsLibjpeg(benchmark::State& state)
{
    const int c = static_cast<int>(state.range(0));
    const auto& file = File(c);
    state.SetLabel(kCases[c].name);
    int64_t blocks = 0;
    if (file.empty() || !LibjpegRead(file, blocks)) {
        state.SkipWithError("no file");
        return;
    }
    rav_bench::Interleaved(
        state, [&] { return OursRead(file); }, [&] { int64_t b; return LibjpegRead(file, b); }, double(blocks));
    state.counters["MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_EntropyVsLibjpeg)
    ->DenseRange(0, int(std::size(kCases)) - 1)
    ->Iterations(rav_bench::Repetitions())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
