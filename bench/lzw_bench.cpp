// LZW strips of a photograph-like RGB picture with the horizontal predictor,
// written by libtiff, at 8 and 16 bits per sample: DecodeStrip beside
// libtiff's TIFFReadEncodedStrip on the same strips, both from memory
// (libtiff reads the file through a mapped in-memory image, so it copies no
// raw bytes) and both undoing the predictor.  They run interleaved in one
// process (bench_compare.h); `ratio` is libtiff's median thread CPU time over
// ours (above 1: ours is faster), `M/s` our decoded megabytes per second.
// Pin it to one core:
//   taskset -c 3 build/bench/lzw_bench
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavZ/decompress/RavZDecompressorLZWTiff.h"
#include "bench_compare.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kLength = 2000;
constexpr int kRows = 64;
// Rounds up: 2063 / 64 gives 32 strips, 31 of 64 rows and a last one of 16.
constexpr int kStrips = (kLength + kRows - 1) / kRows;

// A TIFF file held in memory, for libtiff's client procedures.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // Read, write and seek share this one position, as with a file descriptor.
    toff_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    // A position at or past the end leaves zero bytes instead of wrapping the unsigned difference.
    // With 100 bytes held and pos at 90, a request for 20 returns 10.
    const toff_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    const toff_t n = std::min<toff_t>(left, static_cast<toff_t>(size));
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Only a write past the end grows the file. One that lands inside it, as when libtiff goes
    // back to patch an offset, overwrites in place and keeps the size.
    if (f->pos + size > f->bytes.size())
        f->bytes.resize(f->pos + size);
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<size_t>(size));
    f->pos += size;
    return size;
}

// Seeking never changes the file's size, and a target past the end is accepted. The offset is
// unsigned, so a negative step arrives wrapped and the addition wraps it back.
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_CUR)
        off += f->pos;
    else if (whence == SEEK_END)
        off += f->bytes.size();
    f->pos = off;
    return off;
}

// There is nothing to release: the bytes belong to the MemoryFile and are opened again after a
// close.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }

// Returning 1 tells libtiff that the mapping succeeded. The address is the vector's own storage,
// so the vector must not be resized while a reading handle is open.
int MemMap(thandle_t h, void** base, toff_t* size)
{
    auto* f = static_cast<MemoryFile*>(h);
    *base = f->bytes.data();
    *size = f->bytes.size();
    return 1;
}

void MemUnmap(thandle_t, void*, toff_t) {}

// libtiff keeps the address of f as its client handle, so f must outlive the returned TIFF and
// stay where it is.
TIFF* Open(MemoryFile& f, const char* mode)
{
    f.pos = 0;
    return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// Both bit depths are written from this one scene, so their figures concern the same picture.
const rav_bench::PhotoScene& Scene()
{
    static const rav_bench::PhotoScene scene = rav_bench::MakePhotoScene(kWidth, kLength, 5);
    return scene;
}

// Holds the same coded strips twice: inside the complete file, for libtiff, and cut out one by one
// in raw, for our decoder.
struct Fixture {
    int bits = 8;
    MemoryFile file;
    std::vector<std::vector<uint8_t>> raw;
    // Decoded size of a full strip: 3000 x 3 x 64 = 576,000 bytes at 8 bits, twice that at 16. The
    // last strip is shorter.
    size_t stripBytes = 0;

    explicit Fixture(int bitsPerSample) : bits(bitsPerSample)
    {
        const rav_bench::PhotoScene& s = Scene();
        TIFF* t = Open(file, "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLength);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The predictor tag belongs to the LZW codec, so libtiff knows it only once the
        // compression has been set.
        TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
        const size_t rowBytes = size_t(kWidth) * 3 * (bits / 8);
        stripBytes = rowBytes * kRows;
        std::vector<uint8_t> strip(stripBytes);
        for (int st = 0; st < kStrips; ++st) {
            // The last strip has 2000 - 31 x 64 = 16 rows.
            const int rows = std::min(kRows, kLength - st * kRows);
            for (int r = 0; r < rows; ++r) {
                const int y = st * kRows + r;
                uint8_t* row = strip.data() + size_t(r) * rowBytes;
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c) {
                        if (bits == 8) {
                            row[size_t(x) * 3 + c] = s.At8(x, y, c);
                        } else {
                            const uint16_t v = s.At16(x, y, c);
                            std::memcpy(row + (size_t(x) * 3 + c) * 2, &v, 2);  // the host's order, as libtiff wants
                        }
                    }
            }
            // The buffer is reused, so after the 16 rows of the last strip it still holds rows of
            // the one before. Passing rowBytes * rows keeps those out of the file.
            TIFFWriteEncodedStrip(t, st, strip.data(), static_cast<tmsize_t>(rowBytes * rows));
        }
        // Closing writes out the directory, without which the file could not be opened for reading
        // below.
        TIFFClose(t);
        t = Open(file, "r");
        for (int st = 0; st < kStrips; ++st) {
            std::vector<uint8_t> r(static_cast<size_t>(TIFFRawStripSize(t, st)));
            // Fetches the strip's stored codes without decoding them, into a buffer of exactly
            // their size.
            TIFFReadRawStrip(t, st, r.data(), static_cast<tmsize_t>(r.size()));
            raw.push_back(std::move(r));
        }
        TIFFClose(t);
    }
};

// The first call builds both fixtures, whichever depth is asked for. The reference is not const
// because opening and reading the file move its position.
Fixture& Data(int bits)
{
    static Fixture f8(8), f16(16);
    return bits == 8 ? f8 : f16;
}

void BM_LzwVsLibtiff(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    Fixture& f = Data(bits);
    RavZDecompressorLZWTiff lzw;
    RavZDecompressorLZWTiff::Description d;
    d.width = kWidth;
    d.length = kLength;
    d.bitsPerSample = bits;
    d.samplesPerPixel = 3;
    d.rowsPerStrip = kRows;
    d.planar = 1;
    d.predictor = 2;
    d.bigEndian = false;  // libtiff wrote the host's order on this machine
    lzw.SetDescription(d);
    auto ours = [&] {
        for (int s = 0; s < kStrips; ++s) {
            if (lzw.DecodeStrip(f.raw[s].data(), static_cast<int32_t>(f.raw[s].size()), s) != 0)
                return false;
            benchmark::DoNotOptimize(lzw.GetOutput());
        }
        return true;
    };
    // One handle serves both the check and the timed passes, so the file's directory is not parsed
    // again within a pass.
    TIFF* t = Open(f.file, "r");
    std::vector<uint8_t> out(f.stripBytes);
    auto theirs = [&] {
        for (int s = 0; s < kStrips; ++s) {
            // libtiff returns the number of decoded bytes, or -1 on an error.
            if (TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size())) < 0)
                return false;
            benchmark::DoNotOptimize(out.data());
        }
        return true;
    };
    // The two agree on every strip before anything is timed.
    for (int s = 0; s < kStrips; ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size()));
        // The order matters: the output is looked at only after a successful decode, and memcmp
        // runs only over a length that both decoders report.
        if (lzw.DecodeStrip(f.raw[s].data(), static_cast<int32_t>(f.raw[s].size()), s) != 0 ||
            n != lzw.GetOutputSize() || std::memcmp(out.data(), lzw.GetOutput(), static_cast<size_t>(n)) != 0) {
            state.SkipWithError("decoders differ");
            TIFFClose(t);
            return;
        }
    }
    state.SetLabel(bits == 8 ? "8-bit RGB, predictor" : "16-bit RGB, predictor");
    // The last argument is the decoded size of one pass: 18 MB at 8 bits, 36 MB at 16.
    rav_bench::Interleaved(state, ours, theirs, double(kWidth) * kLength * 3 * (bits / 8));
    double in = 0;
    for (const auto& r : f.raw)
        in += double(r.size());
    // Megabytes of coded input a pass, to be set against the decoded size for the compression
    // ratio.
    state.counters["in_MB"] = in / 1e6;
    // Closed only here because the second lambda reads through this handle.
    TIFFClose(t);
}
// The repetition count is fixed, so the library does not search for one, and it takes the times
// handed to the state instead of its own clock.
BENCHMARK(BM_LzwVsLibtiff)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(rav_bench::Repetitions())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
