// The reduced-size variant of the demosaic frame: the output is the Bayer
// input reduced by an even factor d (the stage's reduction, 2 to 16).  Output
// pixel (x, y) is demosaiced at source sample (x * d, y * d), so only one
// source row in d is demosaiced; the rows between are pulled into the window
// and passed over.  Because d is even and the source rectangle starts at an
// even position, every output pixel sits on a sample of one CFA colour.
//
// The variant keeps the frame's opening, window and line loop and adds the
// conversion between reduced output and full-size source coordinates
// (rectangles, points, zoom mapping, regions) and a reduced-size kernel
// interface: PrepareDemosaicHalf, DemosaicLineHalf and FinishDemosaicHalf.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/pipeline/RavERegion.h"

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
class RavEISDevelopDemosaicHalfBaseT : public RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt> {
 public:
  using Base = RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt>;

  // The frame's image rectangle divided by d; an empty rectangle unchanged.
  void GetImageRect(RavZRect* out) override {
    Base::GetImageRect(out);
    Reduce(out);
  }
  // The valid area reduced: its size divided by d (as many pixels as a
  // consumer sizing the reduced picture by the area counts), from the first
  // output pixel whose sample lies inside it.  The area need not start on a
  // multiple of d (a sensor's active area rarely does); dividing its corners
  // would give the pixels of the whole sensor row when it reaches the
  // sensor's edge.  When that run would end past the reduced image (a
  // sensor size d does not divide), it starts one pixel earlier, on the
  // last sample before the area.  An empty rectangle unchanged.
  void GetValidRect(RavZRect* out) override {
    Base::GetValidRect(out);
    const int32_t d = this->GetReduction();
    if (out->right <= out->left || out->bottom <= out->top || d <= 0) return;
    RavZRect image;
    GetImageRect(&image);
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    ReduceSpan(out->left, out->right, image.right, d, &left, &right);
    ReduceSpan(out->top, out->bottom, image.bottom, d, &top, &bottom);
    *out = RavZRect(left, top, right, bottom);
  }
  // Opens for an output rectangle (null: the reduced valid rectangle), taken
  // without clipping; the frame is opened for that rectangle times d.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // One output row: the frame demosaics the next source row, then d - 1 rows
  // are passed over.  A cancel while passing over leaves the remaining rows
  // for the next call, so rows never fall out of step.
  int16_t GetLine(void* line) override;
  const int32_t* GetReductionTable() override {
    static const int32_t table[] = {2, 4, 6, 8, 10, 12, 14, 16, 0};
    return table;
  }
  // The source's mapping with scale s * d and offsets o * d - (d - 1) / 2.
  void GetRegionInfo(RavZZoomMapping* out) override;
  int16_t SetRegionInfo(const RavZZoomMapping&) override { return -1; }
  // This stage alone: output coordinates are source coordinates divided by d.
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override {
    const double d = this->GetReduction();
    *out = _RAVZVECTOR2{point.x / d, point.y / d};
    return out;
  }
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override {
    const double d = this->GetReduction();
    *out = _RAVZVECTOR2{point.x * d, point.y * d};
    return out;
  }
  // The source's valid region: this stage's image rectangle scaled by d and
  // grown by the margins.
  int16_t PrepareRegion(int32_t marginX, int32_t marginY) override;
  void GetRequestRect(RavZRect* out) override { *out = outputRect; }
  bool AllowLineRuns() override { return false; }

  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) final {
    return PrepareDemosaicHalf(marginX, marginY, outputRect.right - outputRect.left, width);
  }
  int16_t DemosaicLine(OutPixel* out, InPixel** lines, int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                       int32_t part, int32_t parts) final {
    const RavELinePosition position{outputRect.left, currentOutputRow,
                                    static_cast<uint8_t>(currentOutputRow == outputRect.top)};
    return DemosaicLineHalf(out, lines, outputRect.right - outputRect.left, count, cfaCode, debugMap, part, parts,
                            position);
  }
  int16_t FinishDemosaic() final { return FinishDemosaicHalf(); }

  // Margins for an output row of outWidth pixels over sourceWidth samples.
  virtual int16_t PrepareDemosaicHalf(int32_t* marginX, int32_t* marginY, int32_t outWidth,
                                      int32_t sourceWidth) = 0;
  // One output row of outWidth pixels from the source run of sourceCount
  // samples; position holds the output left, the output row and whether it
  // is the first.
  virtual int16_t DemosaicLineHalf(OutPixel* out, InPixel** lines, int32_t outWidth, int32_t sourceCount,
                                   int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part, int32_t parts,
                                   const RavELinePosition& position) = 0;
  virtual int16_t FinishDemosaicHalf() = 0;

  // The factor of the open pass (the stage's reduction when closed).
  int32_t GetPassReduction() { return passReduction > 0 ? passReduction : this->GetReduction(); }

 protected:
  void Reduce(RavZRect* r) {
    const int32_t d = this->GetReduction();
    if (r->right <= r->left || r->bottom <= r->top || d <= 0) return;
    *r = RavZRect(r->left / d, r->top / d, r->right / d, r->bottom / d);
  }
  // One side of the reduced valid rectangle: (end - start) / d pixels of the
  // span [start, end), the first at ceil(start / d), or at floor(start / d)
  // when the run would pass reducedEnd; never past reducedEnd.
  static void ReduceSpan(int32_t start, int32_t end, int32_t reducedEnd, int32_t d, int32_t* first, int32_t* last) {
    const int64_t count = (int64_t{end} - start) / d;
    const int64_t down = start >= 0 ? start / d : -((-int64_t{start} + d - 1) / d);
    int64_t from = down * d == start ? down : down + 1;
    if (from + count > reducedEnd) from = down;
    *first = static_cast<int32_t>(from);
    *last = static_cast<int32_t>(std::max(from, std::min<int64_t>(from + count, reducedEnd)));
  }

  RavZRect outputRect;
  RavZRect sourceRect;
  int32_t currentOutputRow = 0;
  int32_t passReduction = 0;
  // Source rows still to pass over before the next output row.
  int32_t skipsLeft = 0;
};

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicHalfBaseT<InPixel, InFmt, OutPixel, OutFmt>::OpenSequentialRead(const RavZRect* rect,
                                                                                            RavZProgress* progress) {
  // The stage lock covers the pass's rectangles from the start, so another
  // thread's opening cannot change them under a running pass.
  this->objectLock.Lock(604, "RavE/RavEISDevelopDemosaicBase");
  const int32_t d = this->GetReduction();
  RavZRect out;
  this->ClipRequestRect(&out, rect, false);
  const int64_t s[4] = {int64_t{out.left} * d, int64_t{out.top} * d, int64_t{out.right} * d, int64_t{out.bottom} * d};
  bool fits = d >= 1 && out.right > out.left && out.bottom > out.top;
  for (int64_t v : s) fits = fits && v >= INT32_MIN && v <= INT32_MAX;
  if (!fits) return this->FailOpen(-1);
  outputRect = out;
  sourceRect = RavZRect(static_cast<int32_t>(s[0]), static_cast<int32_t>(s[1]), static_cast<int32_t>(s[2]),
                        static_cast<int32_t>(s[3]));
  currentOutputRow = out.top;
  passReduction = d;
  skipsLeft = 0;
  const int16_t status = Base::OpenSequentialRead(&sourceRect, progress);
  // The frame holds its own level of the lock on success and released it on
  // failure; this level goes either way.
  this->objectLock.Unlock();
  return status;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicHalfBaseT<InPixel, InFmt, OutPixel, OutFmt>::GetLine(void* line) {
  int16_t status = 0;
  while (skipsLeft > 0) {
    status = Base::GetLine(nullptr);
    if (status != 0) return status;
    --skipsLeft;
  }
  status = Base::GetLine(line);
  if (status != 0) return status;
  ++currentOutputRow;
  skipsLeft = passReduction - 1;
  while (skipsLeft > 0) {
    status = Base::GetLine(nullptr);
    if (status != 0) return status;
    --skipsLeft;
  }
  return 0;
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
void RavEISDevelopDemosaicHalfBaseT<InPixel, InFmt, OutPixel, OutFmt>::GetRegionInfo(RavZZoomMapping* out) {
  RavZZoomMapping source;
  Base::GetRegionInfo(&source);
  const double d = this->GetReduction();
  const RavZVector2 offset = source.GetOffset();
  const double shift = (d - 1.0) / 2.0;
  *out = RavZZoomMapping(source.GetScale() * d, RavZVector2(offset.x * d - shift, offset.y * d - shift));
}

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
int16_t RavEISDevelopDemosaicHalfBaseT<InPixel, InFmt, OutPixel, OutFmt>::PrepareRegion(int32_t marginX,
                                                                                       int32_t marginY) {
  RavEImageServer* source = this->GetSource();
  if (!source) return -1;
  RavZRect image;
  GetImageRect(&image);
  RavERegion region;
  region.SetRect(image);
  const double d = this->GetReduction();
  _RAVZVECTOR2 points[4];
  const int32_t n = region.GetCount() < 4 ? region.GetCount() : 4;
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector2 p = region.GetPoint(i);
    points[i] = _RAVZVECTOR2{p.x * d, p.y * d};
  }
  region.SetPoints(points, n);
  RavERegion grown;
  const int16_t status = region.Inflate(&grown, marginX, marginY);
  return source->SetValidRegion(status == 0 ? &grown : nullptr);
}
