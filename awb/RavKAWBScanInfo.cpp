/*
 * Reduces a raster, Bayer mosaic or 16-bit RGB, to a grid of blocks that hold two sets of colour
 * sums and counts. RavKCAWB_Scan picks a kernel by channel and layout; ScanKernel then checks the
 * input in SetUp, builds a value-to-bin table and runs a block loop whose 64-bin histogram
 * FinishBlock turns into one element. The caller must have allocated the RavKAWBScanInfo first,
 * because a scan fills its elements but does not create them. RavKCAWB_MarkAreas reweights a
 * finished grid, so it has to follow the scan. A grid can also be filled without a raster, from
 * logged block values or element by element.
 */
#include "awb/RavKAWBScanInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "RavY/RavYThread.h"

namespace {

// Alloc tests the product in 64 bits against this bound (1048576, for example 1024 x 1024), so the
// later a * d fits in 32 bits.
constexpr int32_t kMaxScanElements = 1 << 20;

// Brightness values of the seven channels (bit set: 1 blue, 2 green, 4 red).
template <int kChannel>
inline uint32_t HistValue(uint32_t r, uint32_t g, uint32_t b) {
  // The means truncate and cannot exceed the largest of the three inputs. Inputs below the
  // saturation therefore give a value below it, which keeps the binOf look-up inside its filled
  // part.
  if constexpr (kChannel == 1) return b;
  if constexpr (kChannel == 2) return g;
  if constexpr (kChannel == 3) return (g + b) >> 1;
  if constexpr (kChannel == 4) return r;
  if constexpr (kChannel == 5) return (r + b) >> 1;
  if constexpr (kChannel == 6) return (r + g) >> 1;
  if constexpr (kChannel == 7) return (r + g + b) / 3;
  return 0;
}

// Sums and a count rather than means, so that whole bins can be added together without rounding
// loss.
struct ScanBin {
  uint32_t r, g, b, n;
};

// One sample reader per layout.  Each reads the sample whose top-left read
// is at absolute column x and row y.
struct Reader16 {
  const uint8_t* base;
  int64_t stride;
  uint32_t At(int32_t x, int32_t y) const {
    // The bytes are joined low byte first, one at a time, so neither the alignment of the row nor
    // the host's byte order matters.
    const uint8_t* p = base + y * stride + int64_t{x} * 2;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
  }
};
struct Reader8 {
  const uint8_t* base;
  int64_t stride;
  const uint16_t* map;
  // The raw byte is only an index: the value compared with the saturation is the table's. SetUp
  // refuses this format without a table.
  uint32_t At(int32_t x, int32_t y) const { return map[base[y * stride + x]]; }
};
struct Reader12 {
  const uint8_t* base;
  int64_t stride;
  uint32_t At(int32_t x, int32_t y) const {
    // Two samples share three bytes, high bits first. Bytes AB CD EF (hex) give ABC for the even
    // column and DEF for the odd one; column 5 starts from byte 6 of its row.
    const uint8_t* p = base + y * stride + int64_t{x >> 1} * 3;
    if ((x & 1) == 0) return static_cast<uint32_t>(p[0]) * 16 + (p[1] >> 4);
    return static_cast<uint32_t>(p[1] & 15) * 256 + p[2];
  }
};

// Filled by SetUp and then read-only for the block loops. The origins apply to Bayer layouts and
// stay 0 for RGB.
struct ScanSetup {
  int32_t across = 0, down = 0;
  int32_t blockW = 0, blockH = 0;
  int32_t originX = 0, originY = 0;
  bool redAtStart = true;
};

// Turns the histogram of one block into its two sets.
void FinishBlock(ScanBin bins[64], int64_t valid, int32_t aPercent, RavKAWBScanInfoElement* e, bool* any) {
  // Both arrays hold red, green, blue and count, in that order.
  uint32_t s1[4] = {0, 0, 0, 0}, s2[4] = {0, 0, 0, 0};
  auto add = [](uint32_t* s, const ScanBin& b) {
    s[0] += b.r;
    s[1] += b.g;
    s[2] += b.b;
    s[3] += b.n;
  };
  if (aPercent <= 99) {
    // The share is taken of the usable samples only, since the callers have already subtracted the
    // saturated and out-of-image ones. 1000 valid samples at 5 percent give a limit of 50; small
    // blocks still get 1.
    int64_t limit = valid * aPercent / 100;
    if (limit < 1) limit = 1;
    int i = 63;
    int64_t running = 0;
    // Bins are taken whole from the brightest down, and the first filled one is accepted even when
    // it exceeds the limit. With a limit of 50 and counts 30, 15 and 20, the set takes 30 + 15 and
    // stops before the third bin, as 65 is over 50.
    for (; i >= 1; --i) {
      if (bins[i].n == 0) continue;
      if (s1[3] != 0 && running + bins[i].n > limit) break;
      running += bins[i].n;
      add(s1, bins[i]);
    }
    running = 0;
    // Continues with the bin that stopped the first loop, so no sample lands in both sets. If the
    // first set used up the histogram, i is 0 here, bin 0 is empty because binOf starts at 1, and
    // the second set keeps a count of 0.
    for (; i >= 0; --i) {
      if (bins[i].n == 0) continue;
      if (s2[3] != 0 && running + bins[i].n > limit) break;
      running += bins[i].n;
      add(s2, bins[i]);
    }
  } else {
    for (int i = 0; i < 64; ++i) add(s1, bins[i]);
    // At exactly 100 the second set has the same sums over twice the count, so its mean is half
    // the first: 4000 over 10 is 400, 4000 over 20 is 200. Above 100 the second set stays zero.
    if (aPercent == 100) {
      std::memcpy(s2, s1, sizeof(s2));
      s2[3] = s1[3] * 2;
    }
  }
  e->sumR1 = s1[0];
  e->sumG1 = s1[1];
  e->sumB1 = s1[2];
  e->count1 = s1[3];
  e->sumR2 = s2[0];
  e->sumG2 = s2[1];
  e->sumB2 = s2[2];
  e->count2 = s2[3];
  // Weight 0 marks a block without a usable sample; RavKCAWB_MarkAreas relies on this when it
  // scales weights down.
  e->weight = s1[3] > 0 ? 255 : 0;
  e->object = 0;
  e->accR = e->accG = e->accB = 0;
  // Set but not cleared here, so after the last block it tells whether at least one block had
  // data.
  if (s1[3] > 0) *any = true;
  // The caller reuses one histogram for all blocks; without this clearing, samples would leak into
  // the next block.
  std::memset(bins, 0, sizeof(ScanBin) * 64);
}

void WriteScanDebug(RAVKCAWB_DEBUG_INFO* debug, int32_t result, int32_t blockDivNum, int32_t stepX, int32_t stepY,
                    int32_t aPercent, const _RAVKCAWB_AS_SHOT_INFO* asShot, int64_t start) {
  if (!debug) return;
  // Read before the record is reset so that the reset is not timed.
  const int32_t ticks = RavKCAWBElapsedTicks(start);
  // Resets the whole record, including the estimator's fields, so a scan has to write its part
  // before the estimator does. Without asShot, the 100 set here remains in those values.
  RavKCAWB_InitDebug(debug);
  RAVKCAWB_DEBUG_RECORD& r = debug->record;
  r.scanResult = result;
  r.blockDivNum = blockDivNum;
  r.stepX = stepX;
  r.stepY = stepY;
  r.aPercent = aPercent;
  r.scanMarks[0] = 0;
  r.scanMarks[1] = 0;
  if (asShot) {
    r.asShot[0] = asShot->av;
    r.asShot[1] = asShot->tv;
    r.asShot[2] = asShot->sv;
    r.asShot[3] = asShot->flash;
    r.asShot[4] = asShot->bv;
  }
  r.scanTicks = ticks;
}

// Checks and grid set-up shared by every kernel; -9004 when the input
// cannot be scanned.
int32_t SetUp(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, int32_t blockDivNum, int32_t stepX,
              int32_t stepY, int32_t aPercent, bool rgb, ScanSetup* out) {
  // Neither side of the grid exceeds blockDivNum, so its square is the largest element count the
  // scan can need. Testing it here lets the kernels index elements without further checks.
  if (!info || !image || blockDivNum <= 0 || int64_t{blockDivNum} * blockDivNum > info->GetCapacity() ||
      !info->elements) {
    return RAVZ_ST_AWB_BAD_ARGUMENT;
  }
  // The limit may not pass 4096 because ScanKernel's bin table has that many entries.
  if (image->level <= 0 || image->limit <= 0 || image->limit > 4096 || stepX <= 0 || stepY <= 0 ||
      image->width <= 0 || image->height <= 0 || !image->pixels) {
    return RAVZ_ST_AWB_BAD_ARGUMENT;
  }
  const int32_t f = image->format;
  int64_t bitsPerPixel = 0;
  if (rgb) {
    if (f != kRavKCAWBFormatRGB) return RAVZ_ST_AWB_BAD_ARGUMENT;
    bitsPerPixel = 48;
  } else {
    if (image->cfaPosition < 0 || image->cfaPosition > 3) return RAVZ_ST_AWB_BAD_ARGUMENT;
    if (f == kRavKCAWBFormat16) {
      bitsPerPixel = 16;
    } else if (f == kRavKCAWBFormat12) {
      bitsPerPixel = 12;
    } else if (f == kRavKCAWBFormat8 && image->levelTable) {
      bitsPerPixel = 8;
    } else {
      return RAVZ_ST_AWB_BAD_ARGUMENT;
    }
  }
  // Rows must hold their pixels (12-bit rows are read in whole 3-byte
  // pairs) and the raster must be addressable.
  const int64_t rowBytes = bitsPerPixel == 12 ? (int64_t{image->width} + 1) / 2 * 3
                                              : (int64_t{image->width} * bitsPerPixel + 7) / 8;
  // A width of 5 needs 10 bytes at 16 bits, 9 at 12 bits (three pairs) and 30 as RGB. A negative
  // stride fails the first test.
  if (image->stride < rowBytes || int64_t{image->stride} * image->height > (int64_t{1} << 40)) {
    return RAVZ_ST_AWB_BAD_ARGUMENT;
  }

  int32_t w = image->width, h = image->height;
  ScanSetup s;
  if (!rgb) {
    const int32_t phase = image->cfaPosition;
    // Bit 0 of the position says red sits in the second column, bit 1 that it sits in the second
    // row.
    const bool shiftX = (phase & 1) != 0;
    const bool shiftY = (phase & 2) != 0;
    if (f == kRavKCAWBFormat12) {
      // Packed pairs start at even columns: the sample keeps its column and
      // takes red from the second one.
      s.redAtStart = !shiftX;
      // The height is not reduced here, so the lowest block may reach one row too far; the bounds
      // test in ScanBayerBlocks discards such samples.
      s.originY = shiftY ? 1 : 0;
    } else {
      // Moving the start onto a red sample lets the loop use one read pattern for all four phases.
      // Width and height shrink by the same amount so that the blocks stay inside the image.
      s.originX = shiftX ? 1 : 0;
      s.originY = shiftY ? 1 : 0;
      w -= s.originX;
      h -= s.originY;
    }
  }
  if (w <= 0 || h <= 0) return RAVZ_ST_AWB_BAD_ARGUMENT;
  if (aPercent > 99) {
    s.across = s.down = blockDivNum;
  } else if (w > h) {
    // The longer side gets blockDivNum blocks and the shorter one its proportional share, rounded
    // down: 6000 x 4000 with 64 gives 64 x 42.
    s.across = blockDivNum;
    s.down = static_cast<int32_t>(int64_t{blockDivNum} * h / w);
  } else {
    s.down = blockDivNum;
    s.across = static_cast<int32_t>(int64_t{blockDivNum} * w / h);
  }
  // A very narrow image can round to no blocks: 10000 x 100 with 64 gives 64 * 100 / 10000 = 0
  // rows.
  if (s.across <= 0 || s.down <= 0) return RAVZ_ST_AWB_BAD_ARGUMENT;
  // Even sizes keep every block start on the same mosaic phase. 6000 columns over 64 blocks give
  // 93, hence 92, and the 112 columns left at the right edge are not scanned. A size below 2
  // becomes 0 and yields empty blocks.
  s.blockW = (w / s.across) & ~1;
  s.blockH = (h / s.down) & ~1;
  *out = s;
  return 0;
}

// Collects a histogram per block from windows of 4 x 2 mosaic samples. Reader and channel are
// template parameters, so the inner loop has no layout or channel dispatch.
template <class Reader, int kChannel>
void ScanBayerBlocks(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, const ScanSetup& s, const Reader& rd,
                     int32_t stepX, int32_t stepY, int32_t aPercent, const uint8_t* binOf, uint32_t saturation,
                     bool* any) {
  ScanBin bins[64] = {};
  // Steps count whole 2 x 2 mosaic cells; an odd pixel step would swap the colours from one sample
  // to the next.
  const int32_t dx = 2 * stepX, dy = 2 * stepY;
  // Rounded up to match the number of loop passes: a width of 90 with dx 4 gives 23. The count
  // starts full and is lowered for each rejected sample.
  const int64_t columns = (int64_t{s.blockW} + dx - 1) / dx;
  const int64_t rows = (int64_t{s.blockH} + dy - 1) / dy;
  const int32_t width = image->width, height = image->height;
  for (int32_t by = 0; by < s.down; ++by) {
    for (int32_t bx = 0; bx < s.across; ++bx) {
      int64_t valid = columns * rows;
      const int32_t x0 = s.originX + bx * s.blockW;
      const int32_t y0 = s.originY + by * s.blockH;
      for (int32_t oy = 0; oy < s.blockH; oy += dy) {
        const int32_t y = y0 + oy;
        for (int32_t ox = 0; ox < s.blockW; ox += dx) {
          const int32_t x = x0 + ox;
          // The sample reads columns x .. x + 3 of rows y and y + 1.
          if (int64_t{x} + 3 >= width || int64_t{y} + 1 >= height) {
            --valid;
            continue;
          }
          uint32_t r, g, b;
          // Two samples per colour are averaged with halves rounded up: 101 and 104 give 103. Both
          // branches stay inside the same window, so the bounds test above serves either.
          if (s.redAtStart) {
            r = (rd.At(x, y) + rd.At(x + 2, y) + 1) >> 1;
            g = (rd.At(x + 1, y) + rd.At(x + 2, y + 1) + 1) >> 1;
            b = (rd.At(x + 1, y + 1) + rd.At(x + 3, y + 1) + 1) >> 1;
          } else {
            r = (rd.At(x + 1, y) + rd.At(x + 3, y) + 1) >> 1;
            g = (rd.At(x + 2, y) + rd.At(x + 1, y + 1) + 1) >> 1;
            b = (rd.At(x, y + 1) + rd.At(x + 2, y + 1) + 1) >> 1;
          }
          // One saturated channel rejects the whole sample, because a clipped colour no longer
          // shows the light's true ratio. The test also guards the look-up, as binOf has no values
          // from the saturation upward.
          if (r < saturation && g < saturation && b < saturation) {
            ScanBin& bin = bins[binOf[HistValue<kChannel>(r, g, b)]];
            bin.r += r;
            bin.g += g;
            bin.b += b;
            ++bin.n;
          } else {
            --valid;
          }
        }
      }
      FinishBlock(bins, valid, aPercent, &info->elements[by * s.across + bx], any);
    }
  }
}

// The RGB counterpart of ScanBayerBlocks. Steps are plain pixels here, since a pixel carries all
// three colours, and a sample is the mean of two vertically adjacent pixels.
template <int kChannel>
void ScanRGBBlocks(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, const ScanSetup& s, int32_t stepX,
                   int32_t stepY, int32_t aPercent, const uint8_t* binOf, uint32_t saturation, bool* any) {
  ScanBin bins[64] = {};
  const int64_t columns = (int64_t{s.blockW} + stepX - 1) / stepX;
  const int64_t rows = (int64_t{s.blockH} + stepY - 1) / stepY;
  const uint8_t* base = static_cast<const uint8_t*>(image->pixels);
  const int64_t stride = image->stride;
  auto word = [&](int32_t x, int32_t y, int c) {
    // Six bytes per pixel: red, green, blue, each low byte first.
    const uint8_t* p = base + y * stride + int64_t{x} * 6 + c * 2;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
  };
  for (int32_t by = 0; by < s.down; ++by) {
    for (int32_t bx = 0; bx < s.across; ++bx) {
      int64_t valid = columns * rows;
      const int32_t x0 = bx * s.blockW, y0 = by * s.blockH;
      for (int32_t oy = 0; oy < s.blockH; oy += stepY) {
        const int32_t y = y0 + oy;
        for (int32_t ox = 0; ox < s.blockW; ox += stepX) {
          const int32_t x = x0 + ox;
          // Only the row below can fall outside: with an odd stepY a sample may sit on the image's
          // last row. Columns need no test because the blocks together are no wider than the
          // image.
          if (int64_t{y} + 1 >= image->height) {
            --valid;
            continue;
          }
          // Truncates where the Bayer loop rounds: 101 and 104 give 102 here.
          const uint32_t r = (word(x, y, 0) + word(x, y + 1, 0)) >> 1;
          const uint32_t g = (word(x, y, 1) + word(x, y + 1, 1)) >> 1;
          const uint32_t b = (word(x, y, 2) + word(x, y + 1, 2)) >> 1;
          if (r < saturation && g < saturation && b < saturation) {
            ScanBin& bin = bins[binOf[HistValue<kChannel>(r, g, b)]];
            bin.r += r;
            bin.g += g;
            bin.b += b;
            ++bin.n;
          } else {
            --valid;
          }
        }
      }
      FinishBlock(bins, valid, aPercent, &info->elements[by * s.across + bx], any);
    }
  }
}

template <int kChannel>
int32_t ScanKernel(bool rgb, RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, int32_t blockDivNum,
                   int32_t stepX, int32_t stepY, int32_t aPercent, const _RAVKCAWB_AS_SHOT_INFO* asShot,
                   RAVKCAWB_DEBUG_INFO* debug) {
  const int64_t start = debug ? RavYQueryPerformanceCounter() : 0;
  ScanSetup s;
  int32_t result = SetUp(info, image, blockDivNum, stepX, stepY, aPercent, rgb, &s);
  if (result == 0) {
    // Bin of every value below the saturation: the smallest i (1..63) with
    // v < floor(i * i * S / 3969).
    const uint32_t saturation = static_cast<uint32_t>(image->limit);
    // Only entries below the saturation are filled; the rest are uninitialised and must not be
    // read.
    uint8_t binOf[4096];
    // The thresholds grow with i, so one pass suffices and i need not restart. With a saturation
    // of 4096, value 0 goes to bin 1, values 1 to 3 to bin 2 and 3967 to 4095 to bin 63: dark bins
    // are narrow, bright ones wide.
    int i = 1;
    for (uint32_t v = 0; v < saturation; ++v) {
      while (i < 63 && !(int64_t{v} < int64_t{i} * i * saturation / 3969)) ++i;
      binOf[v] = static_cast<uint8_t>(i);
    }
    // Written only after SetUp succeeded, so a refused scan leaves the previous grid as it was.
    info->across = s.across;
    info->down = s.down;
    info->white = image->level;
    bool any = false;
    const uint8_t* base = static_cast<const uint8_t*>(image->pixels);
    if (rgb) {
      ScanRGBBlocks<kChannel>(info, image, s, stepX, stepY, aPercent, binOf, saturation, &any);
    } else if (image->format == kRavKCAWBFormat16) {
      ScanBayerBlocks<Reader16, kChannel>(info, image, s, Reader16{base, image->stride}, stepX, stepY, aPercent,
                                          binOf, saturation, &any);
    } else if (image->format == kRavKCAWBFormat12) {
      ScanBayerBlocks<Reader12, kChannel>(info, image, s, Reader12{base, image->stride}, stepX, stepY, aPercent,
                                          binOf, saturation, &any);
    } else {
      ScanBayerBlocks<Reader8, kChannel>(info, image, s, Reader8{base, image->stride, image->levelTable}, stepX,
                                         stepY, aPercent, binOf, saturation, &any);
    }
    // With no usable sample in any block the grid has still been overwritten, with weights of 0.
    result = any ? 0 : RAVZ_ST_AWB_NO_BLOCK;
  }
  // Reached on failure too, so the record also shows the parameters of a refused scan.
  WriteScanDebug(debug, result, blockDivNum, stepX, stepY, aPercent, asShot, start);
  return result;
}

}  // namespace

int32_t RavKCAWBElapsedTicks(int64_t start) {
  // Clamped because the record stores 32 bits: a negative difference becomes 0, a very long one
  // the maximum.
  const int64_t d = RavYQueryPerformanceCounter() - start;
  return static_cast<int32_t>(std::clamp<int64_t>(d, 0, std::numeric_limits<int32_t>::max()));
}

// Gives each pairing of layout and channel a plain function with one shared signature, which the
// tables in RavKCAWB_Scan need.
#define RAVKCAWB_DEFINE_KERNEL(NAME, RGB, CHANNEL)                                                               \
  int32_t NAME(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, int32_t blockDivNum, int32_t stepX,     \
               int32_t stepY, int32_t aPercent, const _RAVKCAWB_AS_SHOT_INFO* asShot, RAVKCAWB_DEBUG_INFO* debug) { \
    return ScanKernel<CHANNEL>(RGB, info, image, blockDivNum, stepX, stepY, aPercent, asShot, debug);             \
  }
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerB, false, 1)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerG, false, 2)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerBG, false, 3)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerR, false, 4)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerBR, false, 5)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerGR, false, 6)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanBayerBGR, false, 7)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBB, true, 1)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBG, true, 2)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBBG, true, 3)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBR, true, 4)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBBR, true, 5)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBGR, true, 6)
RAVKCAWB_DEFINE_KERNEL(RavKCAWB_ScanRGBBGR, true, 7)
#undef RAVKCAWB_DEFINE_KERNEL

int32_t RavKCAWB_Scan(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, int32_t blockDivNum, int32_t stepX,
                      int32_t stepY, int32_t aPercent, int32_t histChannel, const _RAVKCAWB_AS_SHOT_INFO* asShot,
                      RAVKCAWB_DEBUG_INFO* debug) {
  using Kernel = int32_t (*)(RavKAWBScanInfo*, const RAVKCAWB_SCAN_IMAGE*, int32_t, int32_t, int32_t, int32_t,
                             const _RAVKCAWB_AS_SHOT_INFO*, RAVKCAWB_DEBUG_INFO*);
  // Slot order is the channel bit set minus one: histChannel 5 is blue 1 plus red 4 and selects
  // slot 4, the BR kernel. Reordering an entry would silently change the histogram's channel.
  static constexpr Kernel kBayer[7] = {RavKCAWB_ScanBayerB,  RavKCAWB_ScanBayerG,  RavKCAWB_ScanBayerBG,
                                       RavKCAWB_ScanBayerR,  RavKCAWB_ScanBayerBR, RavKCAWB_ScanBayerGR,
                                       RavKCAWB_ScanBayerBGR};
  static constexpr Kernel kRGB[7] = {RavKCAWB_ScanRGBB,  RavKCAWB_ScanRGBG,  RavKCAWB_ScanRGBBG, RavKCAWB_ScanRGBR,
                                     RavKCAWB_ScanRGBBR, RavKCAWB_ScanRGBGR, RavKCAWB_ScanRGBBGR};
  // Decided before the other arguments are looked at, and without touching the debug record.
  if (histChannel < 1 || histChannel > 7) return RAVZ_ST_AWB_NOT_PROVIDED;
  // A null image falls through to a Bayer kernel, whose SetUp answers with the bad-argument code.
  const bool rgb = image && image->format == kRavKCAWBFormatRGB;
  return (rgb ? kRGB : kBayer)[histChannel - 1](info, image, blockDivNum, stepX, stepY, aPercent, asShot, debug);
}

// Raises the blocks under the requested rectangles to full weight and lowers the others, so marked
// areas dominate without silencing the rest.
int32_t RavKCAWB_MarkAreas(RavKAWBScanInfo* info, const RAVKCAWB_MARK_REQUEST* request) {
  if (!info || !info->elements || !request || request->count < 0 || (request->count > 0 && !request->rects)) {
    return -1;
  }
  // Returns before the weights are reduced: without rectangles the scan's weighting must stay
  // intact.
  if (request->count == 0) return 0;
  // Right and bottom serve as the size of the coordinate space the rectangles are given in, with
  // its origin at 0.
  const int64_t W = request->image.right, H = request->image.bottom;
  if (W <= 0 || H <= 0) return -1;
  const int32_t across = info->across, down = info->down;
  if (across <= 0 || down <= 0 || int64_t{across} * down > info->GetCapacity()) return -1;
  const int64_t n = int64_t{across} * down;
  for (int64_t i = 0; i < n; ++i) {
    RavKAWBScanInfoElement& e = info->elements[i];
    // An eighth of the weight, but at least 1, so a block with data does not drop out: 255 becomes
    // 31 and 5 becomes 1, while 0 stays 0. Another call would reduce the unmarked blocks again, 31
    // to 3.
    if (e.weight != 0) e.weight = e.weight > 7 ? static_cast<uint8_t>(e.weight >> 3) : 1;
    e.object = 0;
  }
  // Rectangles after the eighth are ignored.
  const int32_t count = std::min<int32_t>(request->count, 8);
  for (int32_t k = 0; k < count; ++k) {
    const _RAVZRECT& r = request->rects[k];
    // The start rounds down and the exclusive end is one past the block of the last pixel, so
    // partly covered blocks count. With 64 blocks over 6000 pixels, a rectangle from 1000 to 2000
    // gives 10 and 22, that is columns 10 to 21. Clamping handles rectangles beyond the image.
    const int64_t c0 = std::clamp<int64_t>(across * int64_t{r.left} / W, 0, across - 1);
    const int64_t r0 = std::clamp<int64_t>(down * int64_t{r.top} / H, 0, down - 1);
    const int64_t c1 = std::clamp<int64_t>(across * (int64_t{r.right} - 1) / W + 1, 0, across);
    const int64_t r1 = std::clamp<int64_t>(down * (int64_t{r.bottom} - 1) / H + 1, 0, down);
    for (int64_t y = r0; y < r1; ++y) {
      for (int64_t x = c0; x < c1; ++x) {
        RavKAWBScanInfoElement& e = info->elements[y * across + x];
        // Set rather than added, so overlapping rectangles do no harm.
        e.weight = 255;
        e.object = 1;
      }
    }
  }
  return 0;
}

// Puts the record into its "nothing measured" state, mostly -1, so that a reader can tell
// untouched fields from results.
void RavKCAWB_InitDebug(RAVKCAWB_DEBUG_INFO* debug) {
  if (!debug) return;
  RAVKCAWB_DEBUG_RECORD& r = debug->record;
  // Four characters without a terminating zero; the field cannot be read as a C string on its own.
  std::memcpy(r.signature, "AWB ", 4);
  std::memcpy(r.title, "Debug information.\x1A", 20);  // the text, 0x1A and a zero byte
  r.value64 = 0;
  r.bytes68[0] = 0;
  r.bytes68[1] = 0;
  r.bytes68[2] = 6;
  r.bytes68[3] = 0;
  r.scanMarks[0] = r.scanMarks[1] = -1;
  // 100 stands for "not run": success is 0, so the two cannot be confused.
  r.scanResult = 100;
  r.blockDivNum = r.stepX = r.stepY = r.aPercent = -1;
  for (double& v : r.asShot) v = 100.0;
  r.scanTicks = -1;
  r.calcMarks[0] = r.calcMarks[1] = -1;
  r.calcResult = 100;
  r.gains[0] = r.gains[1] = -1;
  r.confidence = -1;
  r.preMultipliers[0] = r.preMultipliers[1] = -1;
  r.referenceGains[0] = r.referenceGains[1] = -1;
  r.across = r.down = r.candidates = r.accepted = -1;
  r.spread = -1;
  r.calcTicks = -1;
  for (double& v : r.doubles248) v = -1;
  for (double& v : r.doubles280) v = 0;
  r.value352 = -1;
}

// The record keeps its own clone, so later changes to info do not show in it. Null empties the
// slot and counts as success.
int16_t RAVKCAWB_DEBUG_INFO::SetScanInfo(const RavKAWBScanInfo* info) {
  if (!info) {
    scanInfo.SetObject(nullptr);
    return 0;
  }
  RavKAWBScanInfo* copy = info->Clone();
  scanInfo.SetObject(copy);
  // On a failed clone the slot has been given null, so the earlier grid is not kept.
  return copy ? 0 : -1;
}

// --- RavKAWBScanInfo ----------------------------------------------------------------------

RavKAWBScanInfo::RavKAWBScanInfo(const RavKAWBScanInfo& other)
    : _RAVKCAWB_SCAN_INFO(), RavZObjContents(), m_name(other.m_name) {
  // A constructor cannot return the status, so a failed copy shows only as null elements, which
  // Clone checks. The null name makes AllocCopy keep the name copied above.
  AllocCopy(other.across, other.down, other.white, other.elements, nullptr);
}

RavKAWBScanInfo* RavKAWBScanInfo::Clone() const {
  auto* copy = new (std::nothrow) RavKAWBScanInfo(*this);
  // Null elements are an error only if the source had some; cloning an empty object succeeds.
  if (copy && elements && !copy->elements) {
    delete copy;
    return nullptr;
  }
  return copy;
}

int16_t RavKAWBScanInfo::Alloc(int32_t a, int32_t d, int32_t w, const char* name) {
  if (a <= 0 || d <= 0 || int64_t{a} * d > kMaxScanElements) return -1;
  // m_storage owns the array and elements merely points into it, so the pointer must be taken anew
  // after each allocation.
  elements = m_storage.Alloc(a * d, true);
  if (!elements) {
    // Zero dimensions keep SetElement's range check and other loops over the grid from using the
    // null array.
    across = down = 0;
    return -1;
  }
  across = a;
  down = d;
  white = w;
  m_name = name ? name : "";
  return 0;
}

int16_t RavKAWBScanInfo::AllocCopy(int32_t a, int32_t d, int32_t w, const RavKAWBScanInfoElement* source,
                                   const char* name) {
  if (a <= 0 || d <= 0 || w <= 0) return -1;
  // Held in a separate string because Alloc assigns m_name, and passing it null would blank the
  // name.
  const RavZString keep = name ? RavZString(name) : m_name;
  const int16_t st = Alloc(a, d, w, keep);
  if (st != 0) return st;
  // The source needs a * d elements and must not be this object's own array, on which Alloc has
  // already run. The size is widened before multiplying.
  if (source) std::memcpy(elements, source, sizeof(RavKAWBScanInfoElement) * static_cast<size_t>(a) * d);
  return 0;
}

int16_t RavKAWBScanInfo::SetElement(int32_t column, int32_t row, const uint32_t set1[4], const uint32_t set2[4],
                                    uint8_t weight, uint8_t flag) {
  // Elements are stored row by row, the order the scan loops write. The acc fields are left alone.
  if (!elements || !set1 || !set2 || column < 0 || row < 0 || column >= across || row >= down) return -1;
  RavKAWBScanInfoElement& e = elements[row * across + column];
  e.sumR1 = set1[0];
  e.sumG1 = set1[1];
  e.sumB1 = set1[2];
  e.count1 = set1[3];
  e.sumR2 = set2[0];
  e.sumG2 = set2[1];
  e.sumB2 = set2[2];
  e.count2 = set2[3];
  e.weight = weight;
  e.object = flag;
  return 0;
}

// Stores means as sums over a nominal count of 256, which keeps fractions to 1/256: 100.5 becomes
// 25728, and 25728 / 256 is 100.5 again.
int16_t RavKAWBScanInfo::SetElementFromBands(int32_t column, int32_t row, const double band1[3],
                                             const double band2[3], uint8_t weight, uint8_t flag) {
  if (!band1 || !band2) return -1;
  auto scaled = [](double v) {
    const double f = std::floor(v * 256);
    // Written as a negated test so that NaN as well as zero and negative values give 0; the cap
    // below avoids an undefined conversion of too large a double.
    if (!(f > 0)) return uint32_t{0};
    return f >= 4294967295.0 ? uint32_t{4294967295u} : static_cast<uint32_t>(f);
  };
  const uint32_t s1[4] = {scaled(band1[0]), scaled(band1[1]), scaled(band1[2]), 256};
  const uint32_t s2[4] = {scaled(band2[0]), scaled(band2[1]), scaled(band2[2]), 256};
  return SetElement(column, row, s1, s2, weight, flag);
}

int16_t RavKAWBScanInfo::SetFromBlocks(const RavZTiffExifTELMORANAWBLog* record, int32_t w, const char* name) {
  const RavZBuffer<RavZTiffExifTELMORANAWBLog::_AWB_HARDSCAN_ELEMENT>* grid = record ? record->GetPoints() : nullptr;
  if (!grid) return -1;
  const int32_t a = record->m_pointValues[0];
  const int32_t d = record->m_pointValues[1];
  // The stated dimensions come from the record, so they are checked against the points really
  // present before any are read.
  if (a <= 0 || d <= 0 || int64_t{a} * d > grid->GetValidCount()) return -1;
  const int16_t st = Alloc(a, d, w, name);
  if (st != 0) return st;
  for (int32_t y = 0; y < d; ++y) {
    for (int32_t x = 0; x < a; ++x) {
      const int32_t* v = (*grid)[y * a + x].values;
      // The two middle values are added into one green sum, so red, blue and the count are doubled
      // to match. Values 10, 20, 22, 30 with count 1 give 20, 42, 60 over 2, that is means 10, 21
      // and 30.
      const uint32_t s1[4] = {2u * static_cast<uint32_t>(v[0]),
                              static_cast<uint32_t>(v[1]) + static_cast<uint32_t>(v[2]),
                              2u * static_cast<uint32_t>(v[3]), 2u * static_cast<uint32_t>(v[4])};
      // The log supplies one set only; a count of 0 marks the second as empty.
      const uint32_t s2[4] = {0, 0, 0, 0};
      SetElement(x, y, s1, s2, 255, 0);
    }
  }
  return 0;
}
