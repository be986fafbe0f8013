// The geometry and resizing stages over hostile settings and small images.
// The first byte chooses a stage, the next bytes its settings (curves,
// coefficients, scales, factors, modes, centres, keystones, a polygon; some
// of them raw doubles, so NaN and infinities come in), the rest is an image
// of at most 64 x 64 pixels.  The stage answers its rectangles, a cache key
// and point mappings, then every line of a request (at most 256 x 256
// pixels) is pulled and every output byte read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEDistortionCurves.h"
#include "RavE/filters/RavEISFilter2x.h"
#include "RavE/filters/RavEISFilterDistortion.h"
#include "RavE/filters/RavEISFilterFZoom.h"
#include "RavE/filters/RavEISFilterImageRect.h"
#include "RavE/filters/RavEISFilterPyramid.h"
#include "RavE/filters/RavEISFilterRB.h"
#include "RavE/filters/RavEISFilterSum.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "support/RavTestMemorySource.h"

namespace {

// A value from the settings: usually a small one (v / scale), sometimes a
// raw double.
double Value(RavZByteReader& r, double scale) {
  // Six of the 256 kind values give a raw double, which ignores the scale. The rest divide a
  // signed 16-bit number, so scale 1000 spans -32.768 to 32.767.
  const uint8_t kind = r.u8();
  if (kind >= 250) return r.f64le();
  return r.i16le() / scale;
}

// Gives 0 to 8 points in the order read, so x may run backwards or repeat. The added 1 puts x
// between about -7.2 and 9.2.
RavZCurve Curve(RavZByteReader& r) {
  const int32_t n = r.u8() % 9;
  std::vector<_RAVZVECTOR2> points(static_cast<size_t>(n));
  for (auto& p : points) {
    p.x = Value(r, 4000.0) + 1.0;
    p.y = Value(r, 30000.0);
  }
  RavZCurve curve;
  curve.SetPoints(points.data(), n, (r.u8() & 1) != 0);
  return curve;
}

// Gives 0 to 11 vertices. Coordinates reach about 109 either side of zero, so the outline can
// leave a 64-pixel image or have too few corners to enclose anything.
RavERegion Polygon(RavZByteReader& r) {
  const int32_t n = r.u8() % 12;
  std::vector<_RAVZVECTOR2> points(static_cast<size_t>(n));
  for (auto& p : points) {
    p.x = Value(r, 300.0);
    p.y = Value(r, 300.0);
  }
  RavERegion region;
  region.SetPoints(points.data(), n);
  return region;
}

// Being volatile, the sink keeps the compiler from dropping the reads of the output bytes, whose
// sum is otherwise unused.
volatile uint32_t g_sink = 0;

// Rectangles, key, points, then every line of a request.
void Pull(RavEImageServer& stage, RavZByteReader& r) {
  RavZRect image, valid;
  stage.GetImageRect(&image);
  stage.GetValidRect(&valid);
  RavZCacheManKey key, key2;
  key2.AddInt32(1);
  RavZRect keyRect(0, 0, 8, 8);
  stage.GetCacheManKey(&key, &key2, &keyRect);
  // Both mappings get the same fixed point and overwrite p, which is never checked: the calls are
  // made only to run the mapping code.
  _RAVZVECTOR2 p{};
  stage.MapPointForward(&p, _RAVZVECTOR2{3.5, 2.25}, false);
  stage.MapPointBackward(&p, _RAVZVECTOR2{3.5, 2.25}, false);

  RavZRect request = image;
  // The remainder keeps its sign, so each edge moves by -7 to 7 (-9 % 8 is -1). The request can
  // pass the image's edge or turn inside out.
  if (r.u8() & 1) {
    request.left = RavEResizeAdd(request.left, r.i8() % 8);
    request.top = RavEResizeAdd(request.top, r.i8() % 8);
    request.right = RavEResizeAdd(request.right, r.i8() % 8);
    request.bottom = RavEResizeAdd(request.bottom, r.i8() % 8);
  }
  // The sum is taken in 64 bits because left + 256 may exceed an int32_t. The minimum fits again:
  // with left -3 and right 500 it is 253.
  request.right = static_cast<int32_t>(std::min<int64_t>(request.right, int64_t{request.left} + 256));
  request.bottom = static_cast<int32_t>(std::min<int64_t>(request.bottom, int64_t{request.top} + 256));
  // An inverted or empty request must end here, before its width is cast to size_t for the buffer.
  if (request.IsEmpty()) return;
  const int32_t bytes = stage.GetBytesPerPixel();
  // With at most 256 pixels of 16 bytes, the line buffer stays within 4096 bytes.
  if (bytes <= 0 || bytes > 16) return;
  if (stage.OpenSequentialRead(&request, nullptr) != 0) return;
  std::vector<uint8_t> line(static_cast<size_t>(request.Width()) * static_cast<size_t>(bytes));
  for (int32_t y = request.top; y < request.bottom; ++y) {
    // One row in eight is requested with a null destination, negative rows included (-3 & 7 is 5).
    // The buffer is not summed for it, as the stage was given nowhere to write.
    const bool skip = (y & 7) == 5;
    if (stage.GetLine(skip ? nullptr : line.data()) != 0) break;
    if (!skip)
      for (uint8_t b : line) g_sink = g_sink + b;
  }
  // Also reached when a line fails, so every successful open is paired with a close.
  stage.CloseSequentialRead();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Settings from the first 96 bytes (missing ones read 0), the image after.
  const size_t head = std::min<size_t>(size, 96);
  // The reader ends at head, so settings never run into the image bytes.
  RavZByteReader r(data, head);
  const uint8_t stageKind = r.u8() % 7;
  const int32_t width = r.u8() % 64 + 1;
  const int32_t height = r.u8() % 64 + 1;
  // Read for every stage, even those with a fixed format, so the following settings start at the
  // same offset.
  const uint8_t formatChoice = r.u8();

  // Stages 0, 3 and 6 keep this pair. Each case below must change format and bpp together, since
  // bpp sizes the pixel buffer.
  int32_t format = 48;
  int32_t bpp = 6;
  switch (stageKind) {
    case 1: {
      static constexpr int32_t kFormats[3][2] = {{17, 2}, {47, 6}, {48, 6}};
      format = kFormats[formatChoice % 3][0];
      bpp = kFormats[formatChoice % 3][1];
      break;
    }
    case 2: {
      static constexpr int32_t kFormats[6][2] = {{8, 1}, {24, 3}, {32, 4}, {48, 6}, {64, 8}, {16, 2}};
      format = kFormats[formatChoice % 6][0];
      bpp = kFormats[formatChoice % 6][1];
      break;
    }
    case 4:
    case 5:
      format = (formatChoice & 1) ? 16 : 48;
      bpp = format == 16 ? 2 : 6;
      break;
    default:
      break;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bpp, 0);
  // The tail repeats until the image is full: 3 spare bytes fill it as 0, 1, 2, 0, 1 and so on.
  // Without a tail the pixels stay zero, and the test also avoids a remainder by zero.
  if (size > head)
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[head + i % (size - head)];
  // The pixel vector is declared before the source, so it is destroyed after it and after the
  // stages built on it.
  RavTestMemorySourceHolder source(format, bpp, width, height, pixels.data(), height);
  source.source->SetBayer(r.u8() % 13);

  switch (stageKind) {
    case 0: {
      auto* stage = new RavEISFilterDistortion;
      // The container holds the stage as its base class and covers the early breaks; the plain
      // pointer keeps the derived setters reachable.
      RavZObjContainer<RavEImageServer> held(stage);
      stage->SetFitMode(static_cast<int32_t>(r.u8() % 8) - 1);
      stage->SetInterpolation(r.u8() % 7);
      // Settings are read into named values first: the order of a call's
      // arguments is not fixed, the order of the bytes must be.
      const double rotation = Value(r, 10000.0);
      const double vertical = Value(r, 1000.0);
      const double horizontal = Value(r, 1000.0);
      const double view = Value(r, 10000.0) + 0.8;
      // Byte 250 gives 1.0 and 255 gives 1.02, so the centre can lie slightly past 1.
      const double cx = r.u8() / 250.0;
      const double cy = r.u8() / 250.0;
      stage->SetRotation(rotation);
      stage->SetPerspective(vertical, horizontal, view);
      stage->SetCenter(cx, cy);
      if (stage->SetSource(source.container) != 0) break;
      // Model 3 matches no branch, so the stage is also pulled without any model set.
      const uint8_t model = r.u8() % 4;
      const double amount = Value(r, 1000.0);
      if (model == 0) {
        const RavZCurve curve = Curve(r);
        const RavERegion region = Polygon(r);
        const double radius = Value(r, 10.0);
        stage->SetDistortionCurve(amount, &curve, radius, region.IsEmpty() ? nullptr : &region);
      } else if (model == 1) {
        const double p = Value(r, 10000.0) + 0.5;
        const double q = Value(r, 10000.0);
        stage->SetPolynomialModel(amount, p, q, 0.03);
      } else if (model == 2) {
        const RavZCurve camera = Curve(r);
        const double p = Value(r, 10000.0) + 0.5;
        const double q = Value(r, 10000.0);
        const double radius = Value(r, 10.0);
        const bool keepFinal = r.u8() & 1;
        const bool keepFirst = r.u8() & 1;
        RavERegion fill;
        stage->SetCombinedModel(amount, p, q, &camera, radius, &fill, 0.03, keepFinal, keepFirst);
      }
      if (r.u8() & 1) {
        const uint16_t outside[3] = {1, 2, 3};
        stage->SetFillPixel(outside);
      }
      Pull(*stage, r);
      break;
    }
    case 1: {
      auto* stage = new RavEISFilterRB;
      RavZObjContainer<RavEImageServer> held(stage);
      stage->SetInterpolation(r.u8() % 7);
      if (stage->SetSource(source.container) != 0) break;
      const uint8_t model = r.u8() % 3;
      if (model == 0) {
        const double red = Value(r, 10000.0);
        const double blue = Value(r, 10000.0);
        stage->SetMagnification(red, blue);
      } else if (model == 1) {
        const RavZCurve red = Curve(r);
        const RavZCurve blue = Curve(r);
        const RavZCurve redCamera = Curve(r);
        const RavZCurve blueCamera = Curve(r);
        const double redAmount = Value(r, 1000.0);
        const double blueAmount = Value(r, 1000.0);
        const bool withBlue = r.u8() & 1;
        // All four curves are read whatever withBlue says, so the flag changes the call but not
        // the position of later bytes.
        stage->SetCurves(redAmount, blueAmount, &red, withBlue ? &blue : nullptr, &redCamera, &blueCamera);
      } else {
        const double red = Value(r, 100.0);
        const double blue = Value(r, 100.0);
        const RavZCurve camera = Curve(r);
        const double redAmount = Value(r, 1000.0);
        const double blueAmount = Value(r, 1000.0);
        stage->SetCoefficients(redAmount, blueAmount, &red, &blue, &camera, nullptr);
      }
      const double cx = r.u8() / 250.0;
      const double cy = r.u8() / 250.0;
      stage->SetCenter(cx, cy);
      Pull(*stage, r);
      break;
    }
    case 2: {
      auto* stage = new RavEISFilterFZoom;
      RavZObjContainer<RavEImageServer> held(stage);
      // The reduction runs from 0 to 17; the scale may be zero, negative or not finite.
      if (r.u8() & 1)
        stage->SetReduction(r.u8() % 18);
      else
        stage->SetScale(Value(r, 1000.0));
      if (stage->SetSource(source.container) != 0) break;
      Pull(*stage, r);
      break;
    }
    case 3: {
      auto* sumH = new RavEISFilterSumH;
      RavZObjContainer<RavEImageServer> heldH(sumH);
      // Factors run from 0 to 79, so one may be zero or larger than the image's side.
      sumH->SetFactor(static_cast<int32_t>(r.u16le() % 80));
      if (sumH->SetSource(source.container) != 0) break;
      if (r.u8() & 1) {
        Pull(*sumH, r);
        break;
      }
      auto* sumV = new RavEISFilterSumV;
      RavZObjContainer<RavEImageServer> heldV(sumV);
      sumV->SetFactor(static_cast<int32_t>(r.u16le() % 80));
      // The vertical stage reads from the horizontal one, so pulling it drives both. Its container
      // is declared later and so released first.
      if (sumV->SetSource(heldH) != 0) break;
      RavZChannelInfo info;
      sumV->GetChannelInfo(&info);
      Pull(*sumV, r);
      break;
    }
    case 4: {
      if (r.u8() & 1) {
        auto* stage = new RavEISFilter2xH;
        RavZObjContainer<RavEImageServer> held(stage);
        if (stage->SetSource(source.container) == 0) Pull(*stage, r);
      } else {
        auto* stage = new RavEISFilter2xV;
        RavZObjContainer<RavEImageServer> held(stage);
        stage->SetMode(r.u8() % 3);
        if (stage->SetSource(source.container) == 0) Pull(*stage, r);
      }
      break;
    }
    case 5: {
      auto* stage = new RavEISFilterPyramid;
      RavZObjContainer<RavEImageServer> held(stage);
      stage->SetReduction(r.u8() % 18);
      // The cast makes bytes from 128 up negative, giving factors of -128 to 127.
      stage->SetRegionFactor(static_cast<int8_t>(r.u8()));
      if (stage->SetSource(source.container) != 0) break;
      RavZZoomMapping m;
      stage->GetRegionInfo(&m);
      Pull(*stage, r);
      break;
    }
    // Only stage 6 arrives here. Its region is passed even when empty, whereas the distortion case
    // turns an empty one into null.
    default: {
      auto* stage = new RavEISFilterFillRegion;
      RavZObjContainer<RavEImageServer> held(stage);
      const RavERegion region = Polygon(r);
      stage->SetRegion(&region, r.u8() & 1);
      if (stage->SetSource(source.container) != 0) break;
      Pull(*stage, r);
      break;
    }
  }
  // Refused settings return 0 as well, so libFuzzer may still keep such inputs in its corpus.
  return 0;
}
