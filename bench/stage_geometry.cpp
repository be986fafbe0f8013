// The geometry and resizing stages on 6000-pixel lines, 256 lines a pass:
// distortion with a barrel curve (bilinear and REALZOOM) through the middle
// of a 6000 x 4000 frame, R/B correction on Bayer lines, the zoom at 0.5
// and 1.0, the pyramid at 2, beside a memcpy of the same source bytes
// (figures are MB/s of source consumed).  Then the table's row mapper in
// nanoseconds per pixel beside its point mapping in doubles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RavE/filters/RavEDistortionCurves.h"
#include "RavE/filters/RavEISFilterDistortion.h"
#include "RavE/filters/RavEISFilterFZoom.h"
#include "RavE/filters/RavEISFilterPyramid.h"
#include "RavE/filters/RavEISFilterRB.h"
#include "support/RavTestMemorySource.h"

namespace {

// Drives the geometry stages through Pull, which opens a pass, reads every requested line and
// closes it once per iteration. Each stage benchmark builds a small band of rows, wraps it in a
// memory source, sets up its stage and passes Pull the request and the source bytes to credit. The
// two mapping benchmarks at the end skip the stages and exercise the coordinate table from
// BarrelTable alone.
constexpr int32_t kWidth = 6000;
constexpr int32_t kLines = 256;
constexpr int32_t kFrameHeight = 4000;

// 16 distinct rows of smooth ramps with an edge every 64 columns.
std::vector<uint16_t> Band(int32_t words) {
  std::vector<uint16_t> v(static_cast<size_t>(kWidth) * 16 * words);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t c = 0; c < words; ++c)
        v[(static_cast<size_t>(y) * kWidth + x) * words + c] =
            static_cast<uint16_t>((x * 5 + y * 3 + c * 40) % 2048 + ((x / 64) % 2) * 1500);
  return v;
}

// Pulls the request once per iteration; source bytes per pass counted.
void Pull(benchmark::State& state, RavEImageServer& stage, const RavZRect& request, int64_t sourceBytes) {
  // The line is sized from what the stage reports, so its source and settings must be in place
  // before Pull is called.
  std::vector<uint8_t> line(static_cast<size_t>(request.Width()) * stage.GetBytesPerPixel());
  for (auto _ : state) {
    if (stage.OpenSequentialRead(&request, nullptr) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (int32_t y = request.top; y < request.bottom; ++y)
      if (stage.GetLine(line.data()) != 0) {
        state.SkipWithError("line failed");
        // This leaves just the row loop, so the pass that was opened is still closed below.
        break;
      }
    stage.CloseSequentialRead();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * sourceBytes);
}

// Covers rows 1872 to 2127 of the frame; the bottom, 2128, is exclusive.
const RavZRect kMiddle(0, kFrameHeight / 2 - kLines / 2, kWidth, kFrameHeight / 2 + kLines / 2);

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint16_t> band = Band(3);
  std::vector<uint16_t> out(band.size());
  for (auto _ : state) {
    // The band holds 16 rows, so 16 copies of 576,000 bytes make up the 256 lines, 9,216,000 bytes
    // in all.
    for (int32_t y = 0; y < kLines; y += 16) std::memcpy(out.data(), band.data(), band.size() * 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kLines * 6);
}
BENCHMARK(BM_Memcpy);

void BM_DistortionBarrel(benchmark::State& state) {
  const std::vector<uint16_t> band = Band(3);
  // The source has the full frame height although 256 lines are requested, so the stage works
  // around the middle of a real-sized picture.
  RavTestMemorySourceHolder src(48, 6, kWidth, kFrameHeight, band.data(), 16);
  RavZObjContainer<RavEImageServer> held(new RavEISFilterDistortion);
  auto* stage = static_cast<RavEISFilterDistortion*>(held.GetObject());
  stage->SetFitMode(0);
  stage->SetInterpolation(static_cast<int32_t>(state.range(0)));
  stage->SetSource(src.container);
  if (stage->SetPolynomialModel(1.0, 0.35, 0.0, 0.03) != 0) {
    state.SkipWithError("model failed");
    return;
  }
  // The bytes credited follow from the size of the request, not from the number of source rows the
  // stage really reads.
  Pull(state, *stage, kMiddle, int64_t{kWidth} * kLines * 6);
}
BENCHMARK(BM_DistortionBarrel)->Arg(3)->Arg(5)->ArgName("interpolation");

void BM_RBBayer(benchmark::State& state) {
  const std::vector<uint16_t> band = Band(1);
  RavTestMemorySourceHolder src(17, 2, kWidth, kFrameHeight, band.data(), 16);
  RavZObjContainer<RavEImageServer> held(new RavEISFilterRB);
  auto* stage = static_cast<RavEISFilterRB*>(held.GetObject());
  stage->SetSource(src.container);
  if (stage->SetMagnification(0.0005, -0.0005) != 0) {
    state.SkipWithError("model failed");
    return;
  }
  Pull(state, *stage, kMiddle, int64_t{kWidth} * kLines * 2);
}
BENCHMARK(BM_RBBayer);

void BM_FZoom(benchmark::State& state) {
  const std::vector<uint16_t> band = Band(3);
  RavTestMemorySourceHolder src(48, 6, kWidth, kLines, band.data(), 16);
  RavZObjContainer<RavEImageServer> held(new RavEISFilterFZoom);
  auto* stage = static_cast<RavEISFilterFZoom*>(held.GetObject());
  // Benchmark arguments are integers, so the scale travels as a percentage: 50 becomes 0.5.
  stage->SetScale(state.range(0) / 100.0);
  stage->SetSource(src.container);
  RavZRect image;
  // Asked for after the scale and the source are set, so that the request covers the whole resized
  // image and its size need not be worked out here.
  stage->GetImageRect(&image);
  Pull(state, *stage, image, int64_t{kWidth} * kLines * 6);
}
BENCHMARK(BM_FZoom)->Arg(50)->Arg(100)->ArgName("scale%");

void BM_Pyramid2(benchmark::State& state) {
  const std::vector<uint16_t> band = Band(3);
  RavTestMemorySourceHolder src(48, 6, kWidth, kLines, band.data(), 16);
  RavZObjContainer<RavEImageServer> held(new RavEISFilterPyramid);
  auto* stage = static_cast<RavEISFilterPyramid*>(held.GetObject());
  stage->SetReduction(2);
  stage->SetSource(src.container);
  RavZRect image;
  stage->GetImageRect(&image);
  Pull(state, *stage, image, int64_t{kWidth} * kLines * 6);
}
BENCHMARK(BM_Pyramid2);

// Uses the same curve coefficients as BM_DistortionBarrel, 0.35, 0 and 0.03; change them together
// if the two are to stay comparable.
RavZDistortionCnv BarrelTable() {
  RavZCurve curve;
  RavEMakePolynomialCurve(&curve, 0.35, 0, 0.03);
  RavZDistortionCnv cnv;
  // This is the squared frame diagonal, 36,000,000 + 16,000,000 = 52,000,000, computed in doubles.
  // The centre passed below is (3000, 2000).
  const double n = double{kWidth} * kWidth + double{kFrameHeight} * kFrameHeight;
  cnv.Setup(&n, _RAVZVECTOR2{kWidth / 2.0, kFrameHeight / 2.0}, &curve, 1.0, 1.0, 0.0, nullptr);
  return cnv;
}

void BM_MapLine(benchmark::State& state) {
  RavZDistortionCnv cnv = BarrelTable();
  std::vector<int32_t> points(2 * kWidth);
  int32_t y = 0;
  for (auto _ : state) {
    // The row moves on with each iteration and wraps after 3999, so the time is spread over the
    // frame and not tied to one row.
    cnv.MapLine(points.data(), 0, y++ % kFrameHeight, kWidth, false);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_MapLine);

void BM_MapPointBackward(benchmark::State& state) {
  RavZDistortionCnv cnv = BarrelTable();
  int32_t y = 0;
  for (auto _ : state) {
    const double row = y++ % kFrameHeight;
    double sum = 0;
    // Adding up the results keeps each call's value in use, so the compiler cannot discard the
    // loop.
    for (int32_t x = 0; x < kWidth; ++x) sum += cnv.MapPointBackward(RavZVector2(x, row)).x;
    benchmark::DoNotOptimize(sum);
  }
  // Items are pixels, so the time per pixel is the inverse of the rate: 200 million items a second
  // means 5 ns each.
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_MapPointBackward);

}  // namespace
