// The local colour and exposure stages over hostile settings and small
// images: shading, spatial gain, the gray axis, exposure warnings, pixel
// exposure, the colour-management stage and the copy-pen retouch.  The
// first byte chooses a stage, the next bytes its settings (curves, grids,
// ratios, amounts, centres, strokes; some of them raw doubles, so NaN and
// infinities come in), the rest is an image of at most 64 x 64 pixels.
// Every line of a request is pulled and every output byte read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterCmsTransform.h"
#include "RavE/filters/RavEISFilterCopyPen.h"
#include "RavE/filters/RavEISFilterGrayAxis.h"
#include "RavE/filters/RavEISFilterPixelExposure.h"
#include "RavE/filters/RavEISFilterShading.h"
#include "RavE/filters/RavEISFilterSpatialGain.h"
#include "RavE/filters/RavEISFilterWarning.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "support/RavTestFakeTransform.h"
#include "support/RavTestMemorySource.h"

namespace {

// A value from the settings: usually a small one (v / scale), sometimes a
// raw double.
double LocalValue(RavZByteReader& r, double scale) {
  const uint8_t kind = r.u8();
  if (kind >= 248) return r.f64le();
  return r.i16le() / scale;
}

// A curve of 0 to 8 points (one point and unsorted x included), y near 1.
RavZCurve LocalCurve(RavZByteReader& r) {
  const int32_t n = r.u8() % 9;
  std::vector<_RAVZVECTOR2> points(static_cast<size_t>(n));
  for (auto& p : points) {
    p.x = LocalValue(r, 8000.0) + 1.0;
    p.y = LocalValue(r, 20000.0) + 1.0;
  }
  RavZCurve curve;
  curve.SetPoints(points.data(), n, (r.u8() & 1) != 0);
  return curve;
}

// A grid of 0..4 rows and 0..4 columns of gains around 1.
RavZMatrixN LocalGrid(RavZByteReader& r) {
  const int32_t rows = r.u8() % 5;
  const int32_t cols = r.u8() % 5;
  RavZMatrixN m;
  m.Resize(rows, cols);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) m[i][j] = LocalValue(r, 8000.0) + 1.0;
  return m;
}

volatile uint32_t g_localSink = 0;

// Rectangles, key, then every line of a request (a part of the image when
// the settings say so).
void PullLocal(RavEImageServer& stage, RavZByteReader& r) {
  RavZRect image, valid;
  stage.GetImageRect(&image);
  stage.GetValidRect(&valid);
  RavZCacheManKey key, key2;
  key2.AddInt32(1);
  RavZRect keyRect(0, 0, 8, 8);
  stage.GetCacheManKey(&key, &key2, &keyRect);

  RavZRect request = image;
  if (r.u8() & 1) {
    request.left += r.u8() % 8;
    request.top += r.u8() % 8;
    request.right -= r.u8() % 8;
    request.bottom -= r.u8() % 8;
  }
  if (request.IsEmpty()) return;
  const int32_t bytes = stage.GetBytesPerPixel();
  if (bytes <= 0 || bytes > 16) return;
  for (int32_t pass = 0; pass < 2; ++pass) {
    if (stage.OpenSequentialRead(&request, nullptr) != 0) return;
    std::vector<uint8_t> line(static_cast<size_t>(request.Width()) * static_cast<size_t>(bytes));
    for (int32_t y = request.top; y < request.bottom; ++y) {
      const bool skip = (y & 7) == 5;
      // A failing line (a transform that fails some lines) does not end
      // the pass: the following lines are still served.
      if (stage.GetLine(skip ? nullptr : line.data()) != 0) continue;
      if (!skip)
        for (uint8_t b : line) g_localSink = g_localSink + b;
    }
    stage.CloseSequentialRead();
    // A second pass only when asked: the stages that keep what they
    // measured (gray axis, copy pen) serve it again.
    if ((r.u8() & 3) != 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Settings from the first 160 bytes (missing ones read 0), the image after.
  const size_t head = std::min<size_t>(size, 160);
  RavZByteReader r(data, head);
  const uint8_t stageKind = r.u8() % 7;
  const int32_t width = r.u8() % 64 + 1;
  const int32_t height = r.u8() % 64 + 1;
  const uint8_t formatChoice = r.u8();

  int32_t format = 48;
  int32_t bpp = 6;
  switch (stageKind) {
    case 0:  // shading
      format = (formatChoice & 1) ? 17 : 48;
      bpp = format == 17 ? 2 : 6;
      break;
    case 1: {  // spatial gain
      static constexpr int32_t kFormats[3][2] = {{48, 6}, {96, 12}, {4010, 14}};
      format = kFormats[formatChoice % 3][0];
      bpp = kFormats[formatChoice % 3][1];
      break;
    }
    case 3:  // warning
      format = (formatChoice & 1) ? 32 : 48;
      bpp = format == 32 ? 4 : 6;
      break;
    case 4:  // pixel exposure
      format = (formatChoice & 1) ? 4010 : 48;
      bpp = format == 4010 ? 14 : 6;
      break;
    case 5: {  // colour management
      static constexpr int32_t kFormats[4][2] = {{32, 4}, {48, 6}, {4040, 8}, {64, 8}};
      format = kFormats[formatChoice % 4][0];
      bpp = kFormats[formatChoice % 4][1];
      break;
    }
    case 6:  // copy pen
      format = (formatChoice & 1) ? 64 : 48;
      bpp = format == 64 ? 8 : 6;
      break;
    default:
      break;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bpp, 0);
  if (size > head)
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[head + i % (size - head)];
  RavTestMemorySourceHolder source(format, bpp, width, height, pixels.data(), height);
  source.source->SetBayer(r.u8() % 13);
  // Channel maxima, 0 included.
  const uint16_t maximum = static_cast<uint16_t>(r.u8() * 257);
  source.source->SetWhite(maximum, static_cast<uint16_t>(maximum / (1 + r.u8() % 3)), maximum);

  switch (stageKind) {
    case 0: {
      auto* stage = new RavEISFilterShading;
      RavZObjContainer<RavEImageServer> held(stage);
      const uint8_t how = r.u8();
      const double amount = LocalValue(r, 1000.0);
      RavZCurve c[3] = {LocalCurve(r), LocalCurve(r), LocalCurve(r)};
      const RavZCurve* given[3] = {(how & 1) ? &c[0] : nullptr, (how & 2) ? &c[1] : nullptr,
                                   (how & 4) ? &c[2] : nullptr};
      if (how & 8) {
        const double angle = LocalValue(r, 10000.0);
        stage->SetCos4Model(amount, angle, (how & 16) != 0, given[0], given[1], given[2]);
      } else if (how & 16) {
        const double d = LocalValue(r, 100.0);
        const double f = LocalValue(r, 100.0);
        stage->SetCos4(amount, d, f);
      } else {
        stage->SetGainCurves(amount, given[0], given[1], given[2]);
      }
      const double fx = LocalValue(r, 20000.0);
      const double fy = LocalValue(r, 20000.0);
      stage->SetCentre(fx, fy);
      if (stage->SetSource(source.container) != 0) return 0;
      PullLocal(*stage, r);
      break;
    }
    case 1:
    case 2: {
      RavZMatrixN sets[RavEISFilterSpatialGain::kSets][3];
      const bool same = (r.u8() & 1) != 0;
      for (auto& set : sets)
        for (auto& m : set) m = LocalGrid(r);
      if (same)
        for (int32_t i = 1; i < RavEISFilterSpatialGain::kSets; ++i)
          for (int32_t k = 0; k < 3; ++k) sets[i][k] = sets[0][k];
      if (stageKind == 1) {
        auto* stage = new RavEISFilterSpatialGain;
        RavZObjContainer<RavEImageServer> held(stage);
        stage->SetGainGrid(sets);
        const double w0 = LocalValue(r, 100.0);
        const double w1 = LocalValue(r, 100.0);
        const double w2 = LocalValue(r, 100.0);
        const double w3 = LocalValue(r, 100.0);
        stage->SetGridWeights(w0, w1, w2, w3);
        if (stage->SetSource(source.container) != 0) return 0;
        PullLocal(*stage, r);
      } else {
        auto* stage = new RavEISFilterGrayAxis;
        RavZObjContainer<RavEImageServer> held(stage);
        const uint16_t b = r.u16le();
        const uint16_t g = r.u16le();
        const uint16_t red = r.u16le();
        stage->SetMaxValue(b, g, red);
        if (r.u8() & 1) stage->SetGainGrids(sets[0]);
        if (stage->SetSource(source.container) != 0) return 0;
        PullLocal(*stage, r);
      }
      break;
    }
    case 3: {
      auto* stage = new RavEISFilterWarning;
      RavZObjContainer<RavEImageServer> held(stage);
      const double under = (r.u8() & 3) == 0 ? -1.0 : LocalValue(r, 30000.0);
      const double over = (r.u8() & 3) == 0 ? -1.0 : LocalValue(r, 30000.0);
      const double zero = (r.u8() & 3) == 0 ? -1.0 : LocalValue(r, 30000.0);
      stage->SetWarningLevel(under, over, zero);
      if (stage->SetSource(source.container) != 0) return 0;
      PullLocal(*stage, r);
      break;
    }
    case 4: {
      // The map: as wide as the image or narrower, as high or lower.
      const int32_t mapWidth = std::max(1, width - static_cast<int32_t>(r.u8() % 4));
      const int32_t mapHeight = std::max(1, height - static_cast<int32_t>(r.u8() % 2));
      std::vector<uint16_t> map(static_cast<size_t>(mapWidth) * mapHeight);
      for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(pixels[i % pixels.size()] * 131);
      RavTestMemorySourceHolder mapSource(16, 2, mapWidth, mapHeight, map.data(), mapHeight);
      auto* stage = new RavEISFilterPixelExposure;
      RavZObjContainer<RavEImageServer> held(stage);
      stage->SetMapSource(mapSource.container);
      const double a = LocalValue(r, 4000.0);
      const double b = LocalValue(r, 4000.0);
      stage->SetBlend(a);
      stage->SetMapScale(b);
      if (stage->SetSource(source.container) != 0) return 0;
      PullLocal(*stage, r);
      break;
    }
    case 5: {
      auto* stage = new RavEISFilterCmsTransform;
      RavZObjContainer<RavEImageServer> held(stage);
      const uint8_t how = r.u8();
      if (how & 1) stage->SetOutputFormat((how & 2) ? 64 : 32);
      if (how & 4)
        stage->SetTransform(RavZObjContainer<RavZcmsTransform>(new RavTestFakeTransform(r.u8() % 5)));
      if (stage->SetSource(source.container) != 0) return 0;
      PullLocal(*stage, r);
      break;
    }
    case 6: {
      // Strokes in the order the bytes give them (not sorted by row).
      RavZPixelCopyElmList list;
      RavZPixelCopyElmList fewer;  // the previous development's strokes: the first one
      const int32_t strokes = r.u8() % 12;
      for (int32_t s = 0; s < strokes; ++s) {
        const int32_t x = r.u8() % 72;
        const int32_t y = r.u8() % 72;
        RavZPixelCopyElm e(x, y);
        const int32_t taps = r.u8() % 4;
        for (int32_t t = 0; t < taps; ++t) {
          const int32_t sx = r.u8() % 72;
          const int32_t sy = r.u8() % 72;
          e.m_sources.Add(sx, sy, r.u16le() % 5000);
        }
        list.Append(e);
        if (s == 0) fewer.Append(e);
      }
      const int32_t reduction = 1 << (r.u8() % 3);
      RavZObjContainer<RavZPixelCopyParam> current(new RavZPixelCopyParam(0));
      current->Build(list, 1, nullptr, 0);
      RavZObjContainer<RavZPixelCopyParam> previous;
      if (r.u8() & 1) {
        previous.SetObject(new RavZPixelCopyParam(0));
        previous->Build(fewer, 1, nullptr, 0);
      }
      auto* stage = new RavEISFilterCopyPen;
      RavZObjContainer<RavEImageServer> held(stage);
      if (stage->SetSource(source.container) != 0) return 0;
      stage->SetCopyParam(current, previous, reduction, (r.u8() & 1) != 0);
      PullLocal(*stage, r);
      break;
    }
    default:
      break;
  }
  return 0;
}
