// GIF decoding and LZW coding beside giflib: a 4000 x 3000 8-bit image of
// flat areas with noise, decoded from memory by the GIF core (Open,
// BeginLines, every ReadLine) and by DGifSlurp, and its indices coded by our
// LZW coder and by EGifPutLine.  Each iteration runs both, interleaved;
// the counters give megapixels per second of thread CPU time and the ratio
// ours / giflib (above 1: ours faster).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <time.h>

#include <cstring>
#include <random>
#include <vector>

#include "RavBG3/RavBGDgif.h"
#include "RavBG3/RavBGifEncoder.h"
#include "RavBG3/RavBReadBGFio.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const std::vector<uint8_t>& Indices() {
  static const std::vector<uint8_t> indices = [] {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(3);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool noise = random() % 5 == 0;
        v[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint8_t>(noise ? random() : (x / 37 * 11 + y / 23 * 7) & 255);
      }
    }
    return v;
  }();
  return indices;
}

struct MemoryOut {
  std::vector<uint8_t> bytes;
};

int Write(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<MemoryOut*>(gif->UserData);
  out->bytes.insert(out->bytes.end(), data, data + count);
  return count;
}

struct MemoryIn {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

int Read(GifFileType* gif, GifByteType* data, int count) {
  auto* in = static_cast<MemoryIn*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(count), in->bytes->size() - in->at);
  std::memcpy(data, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// giflib's file of the indices.
std::vector<uint8_t> GiflibEncode() {
  int error = 0;
  MemoryOut out;
  GifFileType* gif = EGifOpen(&out, Write, &error);
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) colours[static_cast<size_t>(i)] = {static_cast<GifByteType>(i), 0, 0};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
  std::vector<GifPixelType> line(kWidth);
  for (int32_t y = 0; y < kHeight; ++y) {
    std::memcpy(line.data(), Indices().data() + static_cast<size_t>(y) * kWidth, kWidth);
    EGifPutLine(gif, line.data(), kWidth);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out.bytes;
}

const std::vector<uint8_t>& GifFile() {
  static const std::vector<uint8_t> file = GiflibEncode();
  return file;
}

void OursDecode() {
  RavBMRead_Mem memory;
  memory.Open(nullptr, GifFile().data(), static_cast<int32_t>(GifFile().size()));
  RavBReadBGFio fio(&memory);
  RavBGDgif core(&fio);
  if (core.Open() != 0 || core.BeginLines(0, -1) != 0) return;
  std::vector<uint8_t> row(kWidth);
  for (int32_t y = 0; y < kHeight; ++y) core.ReadLine(row.data());
  benchmark::DoNotOptimize(row.data());
  core.Close();
}

void GiflibDecode() {
  int error = 0;
  MemoryIn in{&GifFile(), 0};
  GifFileType* gif = DGifOpen(&in, Read, &error);
  DGifSlurp(gif);
  benchmark::DoNotOptimize(gif->SavedImages);
  DGifCloseFile(gif, &error);
}

void OursEncode() {
  RavBGifMemorySink sink;
  sink.bytes.reserve(GifFile().size());
  RavBGifLzwEncoder coder(sink);
  coder.Start(8);
  coder.Put(Indices().data(), Indices().size());
  coder.Finish();
  benchmark::DoNotOptimize(sink.bytes.data());
}

void GiflibEncodeOnly() { benchmark::DoNotOptimize(GiflibEncode().size()); }

template <void (*Ours)(), void (*Theirs)()>
void Compare(benchmark::State& state) {
  // The image and its file are made before the clock runs: made inside the
  // first iteration, they were charged to whichever side ran first.
  benchmark::DoNotOptimize(GifFile().data());
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    double t = ThreadSeconds();
    Ours();
    ours += ThreadSeconds() - t;
    t = ThreadSeconds();
    Theirs();
    theirs += ThreadSeconds() - t;
  }
  const double pixels = static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations());
  state.counters["ours_MPps"] = pixels / ours / 1e6;
  state.counters["giflib_MPps"] = pixels / theirs / 1e6;
  state.counters["ratio"] = theirs / ours;
}

void BM_GifDecode(benchmark::State& state) { Compare<OursDecode, GiflibDecode>(state); }
void BM_GifLzwEncode(benchmark::State& state) { Compare<OursEncode, GiflibEncodeOnly>(state); }

}  // namespace

BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GifLzwEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
