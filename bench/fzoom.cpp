// The line-stream zoom on the sizes of reduced developments: a 6000 x 4000
// 48-bit image reduced by 2, 3.2 and 8, the same size in 24 bits reduced by
// 2 and 3.2, and a 1000 x 800 48-bit image enlarged 2.5 times.  Figures are
// MB/s of source consumed, beside a memcpy of the same source bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fastdevelop/RavFZoom.h"

namespace {

// A source that serves 16 distinct rows over and over.
struct Rows {
  // Smooth ramps with a hard edge every 64 columns and a little noise, in
  // 12-bit values for 16-bit samples.
  Rows(int32_t width, int32_t height, int32_t bpp) : rowBytes(size_t(width) * bpp), height(height) {
    data.resize(rowBytes * 16);
    const int32_t samples = bpp >= 6 ? bpp / 2 : bpp;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        for (int32_t c = 0; c < samples; ++c) {
          const int32_t v = (x * 5 + y * 3 + c * 40) % 2048 + ((x / 64) % 2) * 1500 + ((x * 7 + y) % 5);
          const size_t i = (size_t(y) * width + x) * samples + c;
          if (bpp >= 6) {
            const auto u = static_cast<uint16_t>(v);
            std::memcpy(data.data() + i * 2, &u, 2);
          } else {
            data[i] = static_cast<uint8_t>(v >> 4);
          }
        }
      }
    }
  }
  static int16_t Read(void* context, void* line) {
    auto* r = static_cast<Rows*>(context);
    std::memcpy(line, r->data.data() + r->rowBytes * (r->next++ % 16), r->rowBytes);
    return 0;
  }
  size_t rowBytes;
  int32_t height;
  int32_t next = 0;
  std::vector<uint8_t> data;
};

void Zoom(benchmark::State& state, int32_t width, int32_t height, int32_t format, double factor, int32_t mode) {
  Rows rows(width, height, format / 8);
  const auto outWidth = int32_t(width / factor), outHeight = int32_t(height / factor);
  std::vector<uint8_t> line(size_t(outWidth) * format / 8);
  _RAVFIMAGEINFO in{};
  in.width = in.refWidth = width;
  in.height = in.refHeight = height;
  in.pixelFormat = format;
  int32_t routine = -1;
  for (auto _ : state) {
    rows.next = 0;
    RavFZoom zoom;
    zoom.Init(nullptr);
    _RAVFAREAPARAM p{};
    zoom.GetDefaultParam(&p);
    p.outWidth = outWidth;
    p.outHeight = outHeight;
    p.mode = mode;
    p.context = &rows;
    if (zoom.Open(&in, nullptr, Rows::Read, &p) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    routine = zoom.GetRoutine();
    for (int32_t y = 0; y < outHeight; ++y) {
      if (zoom.GetLine(nullptr, line.data()) != 0) {
        state.SkipWithError("line failed");
        break;
      }
    }
    benchmark::DoNotOptimize(line.data());
    zoom.Close();
  }
  state.counters["routine"] = routine;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.rowBytes) * height);
}

void Memcpy(benchmark::State& state, int32_t width, int32_t height, int32_t bpp) {
  Rows rows(width, height, bpp);
  std::vector<uint8_t> line(rows.rowBytes);
  for (auto _ : state) {
    rows.next = 0;
    for (int32_t y = 0; y < height; ++y) Rows::Read(&rows, line.data());
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.rowBytes) * height);
}

BENCHMARK_CAPTURE(Memcpy, source_48bit_6000x4000, 6000, 4000, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, reduce_48bit_by_2, 6000, 4000, 48, 2.0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, reduce_48bit_by_3_2, 6000, 4000, 48, 3.2, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, reduce_48bit_by_8, 6000, 4000, 48, 8.0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, source_24bit_6000x4000, 6000, 4000, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, reduce_24bit_by_2, 6000, 4000, 24, 2.0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, reduce_24bit_by_3_2, 6000, 4000, 24, 3.2, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, source_48bit_1000x800, 1000, 800, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zoom, enlarge_48bit_by_2_5, 1000, 800, 48, 0.4, 0)->Unit(benchmark::kMillisecond);

}  // namespace
