// Line kernels of the simple demosaic stages, apart from the stages so that
// the stages, their tests and the benchmarks share one body.
//
// Every kernel works on one run of a row.  `lines` is the current row's entry
// of a list of row pointers: lines[0] is the current row, lines[-k] and
// lines[k] the rows k above and below; each row pointer points at the sample
// under the run's first output pixel and is valid from the stage's horizontal
// margin left of it to the margin right of the run's end (the line window
// repeats edge samples of the same CFA colour).  `cfaCode` is the position
// code of the run's first sample; the code of sample i follows by parity
// (RavECFACodeAt(i, 0, cfaCode)).  Codes 0-3 are red, green on a red row,
// green on a blue row, blue; output pixels are blue, green, red.  A run whose
// code is outside 0-3 has no Bayer position at any pixel (parity keeps a code
// within its group), so those kernels write it black.
//
// All sums are integer and cannot wrap: four 16-bit samples fit 18 bits.
#pragma once

#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZPixel48.h"

// Limits of the bilinear stage's saturation marking, one per colour (blue,
// green, red).  A sample at or above its colour's limit marks the pixel;
// a limit of 65536 never marks (a channel without a white level).
struct RavEDemosaicMarking {
  uint32_t limit[3] = {65536, 65536, 65536};
  _RAVZPIXEL48 color{};
};

// Bilinear demosaic of `count` pixels.  With a marking, a pixel any of whose
// read samples reaches its limit becomes the marking's colour.  Reads one
// sample and one row around each pixel.
void RavEDemosaicBLLine(_RAVZPIXEL48* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                        const RavEDemosaicMarking* marking);

// Bilinear demosaic at every d-th sample: output pixel j is demosaiced at
// sample j * d of the run (first..last inclusive; nothing when last < first).
void RavEDemosaicBLSampled(_RAVZPIXEL48* out, const uint16_t* const* lines, int32_t first, int32_t last,
                           int32_t cfaCode, int32_t d);

// Nearest neighbour from the 2x2 block of the sample, its right neighbour
// and the two below them.
void RavEDemosaicNNLine(_RAVZPIXEL48* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode);

// Each sample into the channel of its colour, the other two 0.  Reads the
// current row only.
void RavEDemosaic0Line(_RAVZPIXEL48* out, const uint16_t* row, int32_t count, int32_t cfaCode);

// The colours of working records as 48-bit pixels; nothing else is read.
void RavEDemosaicKX1xToBGR48(_RAVZPIXEL48* out, const _RAVEKX1xPIXEL* in, int32_t count);

// Diagonal repair of the sites of code 4 and 8 (the green sites of the
// answered layout) from their four diagonal neighbours, weighted by
// 512 / (gradient + 1) + 1; every other site is copied.  Reads two samples
// and two rows around each site.  A run code above 11 copies the run.
void RavEDemosaic43ALine(uint16_t* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode);

// Fill value of a zero sample from its four same-colour neighbours (up,
// left, right, down), leaving zero neighbours out.  Sums in 64 bits.
uint16_t RavEZeroFillValue(uint32_t up, uint32_t left, uint32_t right, uint32_t down);

// Fills samples that are exactly 0 from the same-colour samples at distance
// 2, and, when exactly two of those were 0, again with these replaced by the
// samples at distance 4.  Reads four samples and four rows around each site.
void RavEZeroFillLine(uint16_t* out, const uint16_t* const* lines, int32_t count);
