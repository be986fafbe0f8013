// LZW strips of an 8-bit RGB image with the horizontal predictor, written by
// libtiff: MB/s of decoded bytes by DecodeStrip beside libtiff's own strip
// decoding of the same file.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/decompress/RavZDecompressorLZWTiff.h"
#include "support/RavTestTempDir.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kLength = 512;
constexpr int kRows = 64;
constexpr int kStrips = kLength / kRows;

struct Fixture {
  RavTestTempDir dir;
  std::string path;
  std::vector<std::vector<uint8_t>> raw;

  Fixture() {
    path = dir.file("bench.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLength);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
    std::vector<uint8_t> strip(static_cast<size_t>(kWidth) * 3 * kRows);
    uint32_t x = 1;
    for (int s = 0; s < kStrips; ++s) {
      for (size_t i = 0; i < strip.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        strip[i] = static_cast<uint8_t>((i / 3 + s * 7) / 5 + (x >> 29));
      }
      TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    }
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    for (int s = 0; s < kStrips; ++s) {
      std::vector<uint8_t> r(static_cast<size_t>(TIFFRawStripSize(t, s)));
      TIFFReadRawStrip(t, s, r.data(), static_cast<tmsize_t>(r.size()));
      raw.push_back(std::move(r));
    }
    TIFFClose(t);
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_DecodeStrip(benchmark::State& state) {
  Fixture& f = Data();
  RavZDecompressorLZWTiff lzw;
  RavZDecompressorLZWTiff::Description d;
  d.width = kWidth;
  d.length = kLength;
  d.bitsPerSample = 8;
  d.samplesPerPixel = 3;
  d.rowsPerStrip = kRows;
  d.planar = 1;
  d.predictor = 2;
  lzw.SetDescription(d);
  for (auto _ : state) {
    for (int s = 0; s < kStrips; ++s) {
      if (lzw.DecodeStrip(f.raw[s].data(), static_cast<int32_t>(f.raw[s].size()), s) != 0) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(lzw.GetOutput());
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * 3 * kLength);
}
BENCHMARK(BM_DecodeStrip);

void BM_LibtiffReference(benchmark::State& state) {
  Fixture& f = Data();
  TIFF* t = TIFFOpen(f.path.c_str(), "r");
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * 3 * kRows);
  for (auto _ : state) {
    for (int s = 0; s < kStrips; ++s) {
      TIFFReadEncodedStrip(t, s, out.data(), static_cast<tmsize_t>(out.size()));
      benchmark::DoNotOptimize(out.data());
    }
  }
  TIFFClose(t);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * 3 * kLength);
}
BENCHMARK(BM_LibtiffReference);

}  // namespace
