// Other makers' raw decompressors on 6000 x 4000 streams from the test
// encoders (Canon pair 0 with low bits, Nikon tree 2 split at row 2000,
// Sony, Kodak colour-filter rows): Mpixel/s, beside memcpy of the same
// 16-bit output and the maker Huffman rows of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/decompress/RavZDecompressorSonyARW.h"
#include "support/korvel_huffman_encoder.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_maker_encoders.h"

namespace {

// Measures how fast each decoder turns a compressed stream in memory into rows. Every decoder
// benchmark encodes its stream once, then in each iteration builds a fresh source and decoder and
// decodes all rows from the top, so the set-up of the decoder is part of the timing. Pixels then
// reports the rate in one common unit, which lets the decoders and the plain copy be compared
// directly.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Builds a ramp that climbs by 3 per column and per row, wraps at the bit depth and carries noise
// of 0 to 31. The fixed seed gives the same picture on every run.
std::vector<uint16_t> Samples(int bits)
{
  std::mt19937 rng(7);
  std::vector<uint16_t> v(size_t(kWidth) * kHeight);
  const int max = (1 << bits) - 1;
  // The noise is added after the wrap, so the clamp is needed: with 12 bits, x + y = 1365 gives
  // 4095, and noise could lift it to 4126, which no longer fits.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      v[size_t(y) * kWidth + x] = uint16_t(std::min(max, ((x + y) * 3) % (max + 1) + int(rng() % 32)));
  return v;
}

void Pixels(benchmark::State& state)
{
  // One iteration is 24 Mpixel; kIsRate divides the total by the measured time, so 10 iterations
  // in one second show as 240.
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_Canon(benchmark::State& state)
{
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the costly encoding to the first call.
  static const auto bytes = rav_test::EncodeCanon(Samples(12), kWidth, kHeight, 0, true);
  std::vector<uint16_t> row(kWidth);
  for (auto _ : state) {
    // Decoding uses up the stream, so each pass starts with a new storage. It is declared before
    // the decoder and therefore destroyed after it.
    RavZStorageMemBrowse s(bytes.data(), LONG(bytes.size()));
    RavZDecompressorCanon canon;
    canon.ModelId = 0x01140000;
    const int32_t rec[3] = {0, 0, 0};
    canon.Open(&s, rec, 12, nullptr);
    for (int y = 0; y < kHeight; ++y)
      if (canon.DecodeRows(row.data(), kWidth, kHeight) != 0)
        return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(row.data());
  }
  Pixels(state);
}
BENCHMARK(BM_Canon)->Unit(benchmark::kMillisecond);

void BM_Nikon(benchmark::State& state)
{
  static const auto bytes = [] {
    const auto s = Samples(14);
    // The encoder takes 32-bit samples, so the 16-bit ones are widened first.
    std::vector<int32_t> v(s.begin(), s.end());
    const int32_t z[4] = {0, 0, 0, 0};
    return rav_test::EncodeNikon(v, kWidth, kHeight, 2, 2000, z, nullptr);
  }();
  std::vector<uint16_t> row(kWidth);
  RavZDecompressorNikon::_NikonDecodeParam p;
  // The split row and the tree number 2 given to Open must match those given to the encoder above.
  p.splitRow = 2000;
  for (auto _ : state) {
    RavZStorageMemBrowse s(bytes.data(), LONG(bytes.size()));
    RavZDecompressorNikon nikon;
    nikon.Open(&s, &p, 2);
    for (int y = 0; y < kHeight; ++y)
      if (nikon.DecodeRows(row.data(), kWidth) != 0)
        return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(row.data());
  }
  Pixels(state);
}
BENCHMARK(BM_Nikon)->Unit(benchmark::kMillisecond);

void BM_Sony(benchmark::State& state)
{
  static const auto bytes = rav_test::EncodeSony(Samples(14), kWidth, kHeight, nullptr);
  for (auto _ : state) {
    RavZStorageMemBrowse s(bytes.data(), LONG(bytes.size()));
    RavZDecompressorSonyARW sony;
    sony.Open(&s, kWidth, kHeight, 0, nullptr);
    // Here a true result means success, unlike the zero of the Canon, Nikon and Kodak calls, and
    // the row number is passed in place of an output buffer.
    for (int y = 0; y < kHeight; ++y)
      if (!sony.DecodeRow(y))
        return state.SkipWithError("decode failed");
  }
  Pixels(state);
}
BENCHMARK(BM_Sony)->Unit(benchmark::kMillisecond);

void BM_KodakCFA(benchmark::State& state)
{
  static const auto bytes = rav_test::EncodeKodakCFA(Samples(12), kWidth, kHeight);
  std::vector<uint16_t> row(kWidth);
  for (auto _ : state) {
    RavZStorageMemBrowse s(bytes.data(), LONG(bytes.size()));
    RavZDecompressorKodak kodak;
    kodak.Open(&s, LONG(bytes.size()), 32803, kWidth, kHeight, true);
    for (int y = 0; y < kHeight; ++y)
      if (kodak.DecodeRow(row.data()) != 0)
        return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(row.data());
  }
  Pixels(state);
}
BENCHMARK(BM_KodakCFA)->Unit(benchmark::kMillisecond);

void BM_MakerHuffmanRows(benchmark::State& state)
{
  // The encoder returns the bytes together with a record, and the decoder needs both from the same
  // encoding, so they are kept as one object.
  static const auto stream = [] {
    const auto samples = rav_test::MakeTestSamples(kWidth, kHeight, 1, 14, 1);
    return rav_test::EncodeKorvelHuffman(samples.data(), kWidth, kHeight, 3);
  }();
  std::vector<uint16_t> row(kWidth);
  for (auto _ : state) {
    RavBHJMemorySource src(stream.bytes.data(), stream.bytes.size());
    RavBHJLossLessDecoder dec;
    if (!dec.BeginMakerHuffman(&src, kWidth, kHeight, stream.record))
      return state.SkipWithError("open failed");
    for (int y = 0; y < kHeight; ++y)
      if (!dec.DecodeRows(row.data(), 0, -1))
        return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(row.data());
  }
  Pixels(state);
}
BENCHMARK(BM_MakerHuffmanRows)->Unit(benchmark::kMillisecond);

void BM_MemcpySameOutput(benchmark::State& state)
{
  // The total is 48,000,000 bytes, as much as the decoded rows add up to. The copy walks two
  // full-size buffers, while the decoders that take a row buffer keep overwriting the same 12000
  // bytes.
  const size_t bytes = size_t(kWidth) * kHeight * 2;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  Pixels(state);
}
BENCHMARK(BM_MemcpySameOutput)->Unit(benchmark::kMillisecond);

}  // namespace
