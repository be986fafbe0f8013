// Turns a sensor with a staggered lattice (CFA layout codes 2-5: every other
// column or row offset by half a pixel) into a square grid rotated by 45
// degrees against the sensor.  Every output pixel is one site of the source,
// copied without interpolation along a diagonal of the staggered lattice; the
// output keeps the source's pixel format (17 Bayer or 47 S/R) and is an
// ordinary square-grid CFA image.
//
// Coordinates of the source are (x, y) with y in half rows: the stored row s
// holds the half rows 2s and 2s + 1.  The mappings take their parameters from
// a rectangle (L, T', R, B') whose rows are already half rows (the source's
// image rectangle with top and bottom doubled), with h = floor((B' - T' - 1) / 2):
//   source to 45 degrees: u = floor((x - y - L + 2h) / 2), v = floor((x + y - L) / 2)
//   45 degrees to source: x = u + v + L - h,                y = v - u + h
// The stage's point mappings work on stored rows (the source side's y is
// doubled before and halved after), as its regions do.
//
// One window step of the source yields two consecutive 45-degree rows: the
// one asked for, and the next one, which waits in a line buffer for the
// following GetLine.
#pragma once

#include <cstdint>
#include <functional>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZBufferAligned.h"

// --- The mappings between the staggered source and the 45-degree grid ----------------------

struct RavEH2S45Map {
  int64_t left = 0;  // L
  int64_t h = 0;     // the number of source rows minus 1
};

// The mapping of a rectangle whose rows are half rows.
RavEH2S45Map RavEH2S45MapOf(const RavZRect& halfRowRect);

// Integer forms (floor divisions).
void RavEH2S45ToS45(const RavEH2S45Map& m, int64_t x, int64_t y, int64_t* u, int64_t* v);
void RavEH2S45ToSource(const RavEH2S45Map& m, int64_t u, int64_t v, int64_t* x, int64_t* y);
// Double forms (no floor).
void RavEH2S45ToS45(const RavEH2S45Map& m, double x, double y, double* u, double* v);
void RavEH2S45ToSource(const RavEH2S45Map& m, double u, double v, double* x, double* y);
// Rectangles through their corners (exclusive right and bottom); an empty
// rectangle is returned unchanged, results are saturated to 32 bits.
RavZRect RavEH2S45RectToS45(const RavEH2S45Map& m, const RavZRect& r);
RavZRect RavEH2S45RectToSource(const RavEH2S45Map& m, const RavZRect& r);
// The rectangle with top and bottom doubled (saturated).
RavZRect RavEH2S45DoubleRows(const RavZRect& r);
// r moved so that its centre lies on the centre of `onto` (RavZRect's
// centre: left + width / 2, top + height / 2).
RavZRect RavEH2S45CentreOn(const RavZRect& r, const RavZRect& onto);
// What a layout stage hands its source before a pass: the stage's valid
// region (without an active one, the request as a rectangle), every point
// mapped into the source's coordinates by `map`, grown by 5 on every side;
// no region when the mapped one cannot be grown.  The source's answer.
int16_t RavEH2S45SetSourceRegion(RavEImageServerFilterBuffer& stage, RavEImageServer& source, const RavZRect& request,
                                 const std::function<_RAVZVECTOR2(const RavZVector2&)>& map);

class RavEISFilterH2S45 : public RavEISFilterNxNBase {
 public:
  RavEISFilterH2S45() = default;
  ~RavEISFilterH2S45() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_H2S45; }
  // The source's rectangles, rows doubled, mapped to the 45-degree grid.
  void GetImageRect(RavZRect* out) override;
  void GetValidRect(RavZRect* out) override;
  // The source's code, moved by the parity of the output's origin.
  int32_t GetBayerPattern() override;
  int32_t GetCfaLayout() override { return 1; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  bool IsSequentialOnly() override { return true; }
  // The source's key, then the class id (the rectangle is not widened).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // The open request (or the stage's region) mapped back to the source,
  // grown by 5, becomes the source's region.
  int16_t PrepareRegion(int32_t marginX, int32_t marginY) override;
  // Only sources of format 17 or 47 with a layout code 2-5 (or null).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }

  // The margins of the last open (for the tests).
  int32_t GetMarginX() const { return m_marginX; }
  int32_t GetMarginY() const { return m_marginY; }

 private:
  bool SourceAccepted(RavEImageServer* source);
  RavEH2S45Map SourceMap();
  // One 45-degree row r into dst (null: checks only).
  int16_t ProduceRow(uint8_t* dst, uint8_t** rows, int32_t count, int64_t r);

  RavEPassLock m_h2sLock;
  RavZRect m_Q;
  RavZRect m_W;
  RavEH2S45Map m_map;
  int32_t m_marginX = 0;
  int32_t m_marginY = 0;
  int64_t m_row = 0;      // the requested 45-degree row
  int64_t m_counter = 0;  // the window's half-row counter
  int32_t m_bpp = 0;
  RavZBufferINT8U m_buffer;
  bool m_buffered = false;
  int32_t m_rowsDelivered = 0;
};
