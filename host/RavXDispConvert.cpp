/*
 * Turns 32-bit pixels, stored blue, green, red, alpha, into 8-, 15-, 16-, 24- or 32-bit display
 * pixels, with optional scaling, clipping, dithering and blending. RavXChooseConverters fills a
 * set of function slots from the processor word and the depth; many of the functions behind the
 * slots pair a walker, which finds the source pixel for a destination pixel, with a rule that
 * writes it. The rules read process-wide tables, so RavXBuildDitherTables, RavXBuildDisplayPalette
 * and RavXSetBlendTables have to run before the converters that depend on them. Neither the tables
 * nor the error row has a lock.
 */
#include "host/RavXDispConvert.h"

#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/foundation/RavZRandom.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

namespace {

// ---- process-wide values ---------------------------------------------------

int32_t g_positionX = 0;
// Only the tile stretch and work buffer dithers add this position to their pattern; the tile
// copies start the pattern at the block's own corner.
int32_t g_positionY = 0;

// Indexed by 8 x column parity + 2 x fraction + row parity, at most 8 + 6 + 1 = 15. Until
// RavXBuildDitherTables runs it is all zero, which makes the dither a plain truncation.
alignas(16) uint8_t g_dither2[16];
uint8_t g_dither4[128];
// Row k, column l holds k x l / 16 for 6-bit factors; the largest, 63 x 63 / 16 = 248, still fits
// a byte.
uint8_t g_product[64 * 64];

// Only 240 entries carry colours, 8 green x 6 red x 5 blue levels; the last 16 stay black.
uint8_t g_palette[256 * 4];
uint8_t g_levelBlue[256];
uint8_t g_levelGreen[256];
uint8_t g_levelRed[256];

// One entry per destination column: blue, green, red error and a spare.
int16_t g_errorRow[1024][4];
constexpr int32_t kErrorRowLength = 1024;

// The pointers are borrowed: the caller's tables must outlive every blend that uses them. With a
// pointer still null, BlendWalk draws nothing.
struct BlendRegistration {
  int32_t mode = 0;
  const uint8_t* table[3] = {};
  const int32_t* alpha = nullptr;
};
BlendRegistration g_blend;

constexpr uint8_t kDither2Source[16] = {1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
// Eight 4 x 4 matrices in the order k, row, column.
constexpr uint8_t kDither4Source[128] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1,  //
    0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0,  //
    0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0,  //
    1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1,  //
    1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1,  //
    1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1,  //
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// ---- pixel rules -----------------------------------------------------------

inline uint16_t To565(const uint8_t* s) {
  // Blue lands in the low bits and red in the high ones: blue 200, green 100, red 50 gives 25 +
  // (25 << 5) + (6 << 11) = 0x3339.
  return static_cast<uint16_t>((s[0] >> 3) | ((s[1] >> 2) << 5) | ((s[2] >> 3) << 11));
}
inline uint16_t To555In565(const uint8_t* s) {
  // Green keeps five bits and sits one place higher, so bit 5 stays 0; white becomes 0xFFDF.
  return static_cast<uint16_t>((s[0] >> 3) | ((s[1] >> 3) << 6) | ((s[2] >> 3) << 11));
}
inline void Store16(uint8_t* d, uint16_t v) {
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t Load16(const uint8_t* d) { return static_cast<uint16_t>(d[0] | (d[1] << 8)); }

inline uint8_t Index8(const uint8_t* s) {
  // The largest sum is 4 + 210 + 25 = 239, so the cast loses nothing and the index stays among the
  // filled palette entries.
  return static_cast<uint8_t>(g_levelBlue[s[0]] + g_levelGreen[s[1]] + g_levelRed[s[2]]);
}

// 16-bit pixel with the 2 x 2 pattern at parities (px, py).
inline uint16_t Dither565(const uint8_t* s, int32_t px, int32_t py) {
  const int32_t p = 8 * px + py;
  // The table entry, 0 or 1, lowers the truncated level by one step at some positions. Values
  // below the first step bypass the subtraction, because a negative level would borrow from the
  // neighbouring channel in the final sum.
  const int32_t b = s[0] < 8 ? 0 : (s[0] >> 3) - g_dither2[(s[0] & 6) + p];
  // Green drops two bits, so both are the fraction and are doubled to reach the index form; blue
  // and red drop three and use the upper two.
  const int32_t g = s[1] < 4 ? 0 : (s[1] >> 2) - g_dither2[2 * (s[1] & 3) + p];
  const int32_t r = s[2] < 8 ? 0 : (s[2] >> 3) - g_dither2[(s[2] & 6) + p];
  return static_cast<uint16_t>(b + (g << 5) + (r << 11));
}

// 15-bit pixel with the 4 x 4 pattern at (x mod 4, y mod 4).
inline uint16_t Dither555(const uint8_t* s, int32_t x, int32_t y) {
  // Masking keeps the low two bits of a negative position too, so the index stays within 96 + 24 +
  // 7 = 127.
  const int32_t q = 32 * (y & 3) + 8 * (x & 3);
  int32_t c[3];
  for (int k = 0; k < 3; ++k) c[k] = s[k] < 8 ? 0 : (s[k] >> 3) - g_dither4[q + (s[k] & 7)];
  return static_cast<uint16_t>(c[0] + (c[1] << 6) + (c[2] << 11));
}

// ---- source positions ------------------------------------------------------

// Walks the visible part of a destination block and hands op the destination
// pixel, the source pixel and the block position.  Exact: source positions
// by division; otherwise 16.16 steps started at skip x step.
template <bool Exact, int Bytes, typename Op>
inline void StretchWalk(int32_t skipX, int32_t skipY, int32_t visibleWidth, int32_t visibleHeight, int32_t sourceWidth,
                        int32_t sourceHeight, const uint8_t* source, int32_t destinationWidth,
                        int32_t destinationHeight, uint8_t* destination, int32_t stride, Op op) {
  // Both destination sizes must be non-zero. The steps are rounded down, so a stepped position
  // never passes the exact one: for 2 source and 6 destination columns the step is 21845, and
  // column 3 reads source column 0, where the division gives 1.
  const uint64_t stepX = (static_cast<uint64_t>(sourceWidth) << 16) / static_cast<uint64_t>(destinationWidth);
  const uint64_t stepY = (static_cast<uint64_t>(sourceHeight) << 16) / static_cast<uint64_t>(destinationHeight);
  // Starting part way in lets a clipped draw read the same source pixels as the unclipped block.
  uint64_t fy = static_cast<uint64_t>(skipY) * stepY;
  for (int32_t r = 0; r < visibleHeight; ++r, fy += stepY) {
    const int32_t i = skipY + r;
    const int64_t row = Exact ? static_cast<int64_t>(i) * sourceHeight / destinationHeight
                              : static_cast<int64_t>(fy >> 16);
    const uint8_t* srow = source + row * sourceWidth * 4;
    // The destination pointer stands at the first visible pixel, hence r and not i; a negative
    // stride walks rows that are stored bottom up.
    uint8_t* d = destination + static_cast<int64_t>(r) * stride;
    uint64_t fx = static_cast<uint64_t>(skipX) * stepX;
    for (int32_t c = 0; c < visibleWidth; ++c, fx += stepX, d += Bytes) {
      const int32_t o = skipX + c;
      const int64_t col = Exact ? static_cast<int64_t>(o) * sourceWidth / destinationWidth
                                : static_cast<int64_t>(fx >> 16);
      op(d, srow + col * 4, o, i);
    }
  }
}

// Per-pixel rows of a tile (rows w pixels apart) or of a strided source.
template <int Bytes, typename Op>
inline void RowWalk(int32_t w, int32_t h, const uint8_t* source, int32_t sourceStride, uint8_t* destination,
                    int32_t stride, Op op) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = source + static_cast<int64_t>(y) * sourceStride;
    uint8_t* d = destination + static_cast<int64_t>(y) * stride;
    for (int32_t x = 0; x < w; ++x, s += 4, d += Bytes) op(d, s, x, y);
  }
}

// ---- composition rules -----------------------------------------------------

inline void Compose24Div(uint8_t* d, const uint8_t* s) {
  // Alpha 255 gives the source and 0 the destination exactly; 200 over 100 at alpha 128 is (25600
  // + 12700) / 255 = 150. The fourth destination byte is left alone.
  const uint32_t a = s[3];
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * a + d[k] * (255 - a)) / 255);
}
inline void Compose24Mul(uint8_t* d, const uint8_t* s) {
  const uint32_t a = s[3];
  if (a == 0) return;
  if (a == 255) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    return;
  }
  // 32897 / 2^23 stands in for 1/255, and 255 x 32897 is 0x80007F, so n is the same scaling of 255
  // - a. For 200 over 100 at alpha 128, 38300 x 32897 >> 23 gives 150, as the division does, and
  // the largest sum, 255 x 0x80007F, fits 32 bits.
  const uint32_t m = a * 32897u;
  const uint32_t n = 0x80007Fu - m;
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * m + d[k] * n) >> 23);
}
inline void ComposePairWeight(uint8_t* d, const uint8_t* s) {
  // 128 x 255 is 32640 while the shift divides by 32768, so results come out slightly low: 255 at
  // alpha 255 becomes 254, and a 255 destination under alpha 0 does as well. Callers that need
  // exact ends have to catch them first, as StretchPair does for whole pairs.
  const uint32_t w = 128u * s[3];
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * w + d[k] * (32640u - w)) >> 15);
}

// 16-bit composition through the product table; opaque from 254 (portable)
// or at 255 (integer forms).
template <uint32_t OpaqueFrom>
inline void Compose16Table(uint8_t* dp, const uint8_t* s) {
  const uint32_t a = s[3];
  if (a >= OpaqueFrom) {
    Store16(dp, To565(s));
    return;
  }
  // Leaving here keeps the destination exact; through the table, alpha 0 would turn green 63 into
  // 62.
  if (a <= 1) return;
  const uint16_t d = Load16(dp);
  const uint32_t dB = d & 0x1F, dG = (d >> 5) & 0x3F, dR = d >> 11;
  const uint32_t a6 = a >> 2, i6 = 63 - a6;
  const uint8_t* pi = g_product + i6 * 64;
  const uint8_t* pa = g_product + a6 * 64;
  // Five-bit channels are doubled to index the 6-bit table. At alpha 128 the factors are 32 and
  // 31; source blue 200 and destination level 10 give (38 + 100) >> 3 = 17. The two products
  // together cannot pass 248, so no channel spills into the next.
  const uint32_t blue = (pi[2 * dB] + pa[s[0] >> 2]) >> 3;
  const uint32_t green = (pi[dG] + pa[s[1] >> 2]) >> 2;
  const uint32_t red = (pi[2 * dR] + pa[s[2] >> 2]) >> 3;
  Store16(dp, static_cast<uint16_t>(blue + (green << 5) + (red << 11)));
}

inline void Compose16Div(uint8_t* dp, const uint8_t* s) {
  const uint16_t d = Load16(dp);
  uint8_t e[3] = {static_cast<uint8_t>((d & 0x1F) * 8), static_cast<uint8_t>(((d >> 5) & 0x3F) * 4),
                  static_cast<uint8_t>((d >> 11) * 8)};
  Compose24Div(e, s);
  Store16(dp, To565(e));
}

// ---- blend groups ----------------------------------------------------------

constexpr uint32_t kFull = 0x80007F;

inline uint32_t Weight(uint8_t alpha) {
  // The table entry is a weight in the scale where 0x80007F means full. Clamping it keeps kFull -
  // f from wrapping in BlendPixelGroup and 255 x f within 32 bits.
  const int32_t f = g_blend.alpha[alpha];
  return f < 0 ? 0u : (static_cast<uint32_t>(f) > kFull ? kFull : static_cast<uint32_t>(f));
}

// Groups 1 to 4 need 256 x 256 tables, with the destination value choosing the row and the source
// the column; group 5 needs only 256 entries per channel. Table k belongs to byte k of the pixel.
template <int Group>
inline void BlendPixelGroup(uint8_t* d, const uint8_t* s) {
  const uint32_t f = Weight(s[3]);
  const uint32_t g = kFull - f;
  if constexpr (Group == 5) {
    // Back to an alpha of 0 to 255. Between the ends one random number decides for the pixel as a
    // whole, so the channels are replaced together or not at all, never mixed.
    const uint32_t a8 = (f * 255u) >> 23;
    if (a8 == 0) return;
    if (a8 < 255) {
      const uint32_t r = static_cast<uint32_t>(RavZRand());
      if ((r * 255u) / 32767u > a8) return;
    }
    for (int k = 0; k < 3; ++k) d[k] = g_blend.table[k][s[k]];
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const uint8_t* t = g_blend.table[k] + d[k] * 256u;
    const uint32_t sv = s[k];
    if constexpr (Group == 1) {
      // The table result is faded against the old destination, so weight 0 leaves the pixel as it
      // was.
      d[k] = static_cast<uint8_t>((t[sv] * f + d[k] * g) >> 23);
    } else if constexpr (Group == 2) {
      // Here and in group 3 the weight shrinks the column before the lookup; at weight 0 column 0
      // is read, so the table itself has to return the destination there for a transparent pixel
      // to change nothing.
      d[k] = t[(sv * f) >> 23];
    } else if constexpr (Group == 3) {
      d[k] = t[((255u - sv) * f) >> 23];
    } else {
      // Less weight pushes the column toward 255: source 100 is read at 100 with full weight and
      // at 255 with none.
      d[k] = t[sv + (((255u - sv) * g) >> 23)];
    }
  }
}

template <bool Exact, int Group>
int32_t BlendWalk(int32_t skipX, int32_t skipY, int32_t visibleWidth, int32_t visibleHeight, int32_t sourceWidth,
                  int32_t sourceHeight, const uint8_t* source, int32_t destinationWidth, int32_t destinationHeight,
                  uint8_t* destination, int32_t stride) {
  if (g_blend.alpha == nullptr || g_blend.table[0] == nullptr || g_blend.table[1] == nullptr ||
      g_blend.table[2] == nullptr)
    return 0;
  StretchWalk<Exact, 4>(skipX, skipY, visibleWidth, visibleHeight, sourceWidth, sourceHeight, source,
                        destinationWidth, destinationHeight, destination, stride,
                        [](uint8_t* d, const uint8_t* s, int32_t, int32_t) { BlendPixelGroup<Group>(d, s); });
  return 0;
}

// ---- error diffusion -------------------------------------------------------

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int32_t Sat16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Accelerated: arithmetic-shift shares, saturating sums, the last pixel of a
// row sends its right share down too.
template <bool Accelerated>
void Diffuse(int32_t w, int32_t h, const uint8_t* source, int32_t sourceStride, uint8_t* destination, int32_t stride) {
  // Columns from 1024 on are left undrawn, and the error row is cleared for each call, so no error
  // passes from one block to the next.
  if (w > kErrorRowLength) w = kErrorRowLength;
  std::memset(g_errorRow, 0, sizeof(g_errorRow[0]) * static_cast<size_t>(w < 0 ? 0 : w));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = source + static_cast<int64_t>(y) * sourceStride;
    uint8_t* d = destination + static_cast<int64_t>(y) * stride;
    // Both restart with each row: carry goes to the next pixel on the right, diagonal holds the
    // previous pixel's share for the place below the current one.
    int32_t carry[3] = {0, 0, 0};
    int32_t diagonal[3] = {0, 0, 0};
    for (int32_t x = 0; x < w; ++x, s += 4) {
      int32_t v[3];
      for (int k = 0; k < 3; ++k) {
        // g_errorRow[x] still holds what the row above left, while entries before x already belong
        // to the next row, so this read has to come before the store at the end of the loop.
        const int32_t sum = s[k] + carry[k] + g_errorRow[x][k];
        v[k] = Accelerated ? Sat16(sum) : static_cast<int16_t>(sum);
      }
      const uint8_t clamped[3] = {static_cast<uint8_t>(Clamp255(v[0])), static_cast<uint8_t>(Clamp255(v[1])),
                                  static_cast<uint8_t>(Clamp255(v[2]))};
      const uint8_t index = Index8(clamped);
      d[x] = index;
      const uint8_t* entry = g_palette + index * 4;
      for (int k = 0; k < 3; ++k) {
        // The error is measured from the unclamped value, so the excess beyond 0 to 255 is passed
        // on as well.
        const int32_t e = v[k] - entry[k];
        int32_t n, dg;
        if (Accelerated) {
          // The shares are 9/32 right, 9/32 down and 6/32 to each lower diagonal, 30/32 in all.
          // Shifts round negative errors down while division cuts toward zero: for -10 the right
          // share is -3 here and -2 in the portable form.
          n = Sat16(e + 8 * e) >> 5;
          dg = Sat16(3 * e) >> 4;
        } else {
          n = 9 * e / 32;
          dg = 6 * e / 32;
        }
        // The pixel to the left has already stored its value for the next row, so this share is
        // added to it; column 0 has no such neighbour and its share is dropped.
        if (x > 0) {
          const int32_t left = g_errorRow[x - 1][k] + dg;
          g_errorRow[x - 1][k] = static_cast<int16_t>(Accelerated ? Sat16(left) : left);
        }
        // The store below replaces the used-up error from the row above. diagonal must be read
        // before it takes the new share, or the pixel would receive its own.
        int32_t below = n + diagonal[k];
        if (Accelerated && x == w - 1) below += n;
        g_errorRow[x][k] = static_cast<int16_t>(Accelerated ? Sat16(below) : below);
        diagonal[k] = dg;
        carry[k] = n;
      }
    }
  }
}

}  // namespace

// ---- process-wide values ---------------------------------------------------

void RavXSetDisplayPosition(int32_t x, int32_t y) {
  g_positionX = x;
  g_positionY = y;
}

void RavXGetDisplayPosition(int32_t* x, int32_t* y) {
  if (x != nullptr) *x = g_positionX;
  if (y != nullptr) *y = g_positionY;
}

int32_t RavXBuildDitherTables() {
  std::memcpy(g_dither2, kDither2Source, sizeof(g_dither2));
  // Moves k from the outermost place to the innermost, so the eight entries of one position lie
  // together: source index 16 + 8 + 3 = 27 (k 1, row 2, column 3) goes to 64 + 24 + 1 = 89.
  for (int k = 0; k < 8; ++k)
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) g_dither4[32 * row + 8 * col + k] = kDither4Source[16 * k + 4 * row + col];
  for (int k = 0; k < 64; ++k)
    for (int l = 0; l < 64; ++l) g_product[k * 64 + l] = static_cast<uint8_t>((k * l) >> 4);
  RavZSRand(0);
  return 0;
}

const uint8_t* RavXDither2Table() { return g_dither2; }
const uint8_t* RavXDither4Table() { return g_dither4; }
const uint8_t* RavXProductTable() { return g_product; }

int32_t RavXBuildDisplayPalette(double gammaBlue, double gammaGreen, double gammaRed) {
  std::memset(g_palette, 0, sizeof(g_palette));
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 5; ++k) {
        // The index is built as Index8 sums it: 30 x green level + 5 x red level + blue level, so
        // the last filled entry is 210 + 25 + 4 = 239.
        uint8_t* e = g_palette + 4 * (30 * i + 5 * j + k);
        e[0] = static_cast<uint8_t>(std::trunc(std::pow(k * 0.25, gammaBlue) * 255 + 0.5));
        e[1] = static_cast<uint8_t>(std::trunc(std::pow(i * (1.0 / 7), gammaGreen) * 255 + 0.5));
        e[2] = static_cast<uint8_t>(std::trunc(std::pow(j * 0.2, gammaRed) * 255 + 0.5));
        e[3] = 0;
      }
  for (int v = 0; v < 256; ++v) {
    // The inverse exponents find the level whose palette colour comes near v. The factors 30 and 5
    // multiply after the rounding, so the parts add without disturbing each other. With gammas of
    // 1, grey 128 gives 2 + 120 + 15 = 137, an entry of blue 128, green 146 and red 153. The
    // gammas must not be zero, as they are divided by here.
    const double h = v * (1.0 / 255);
    g_levelBlue[v] = static_cast<uint8_t>(std::trunc(std::pow(h, 1 / gammaBlue) * 4 + 0.5));
    g_levelGreen[v] = static_cast<uint8_t>(30 * std::trunc(std::pow(h, 1 / gammaGreen) * 7 + 0.5));
    g_levelRed[v] = static_cast<uint8_t>(5 * std::trunc(std::pow(h, 1 / gammaRed) * 5 + 0.5));
  }
  return 0;
}

const uint8_t* RavXGetDisplayPalette() { return g_palette; }

uint8_t RavXPaletteIndex(uint8_t blue, uint8_t green, uint8_t red) {
  const uint8_t s[3] = {blue, green, red};
  return Index8(s);
}

// Stores the pointers without copying the tables, and answers 1, not 0 as the converters do.
int32_t RavXSetBlendTables(int32_t mode, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2,
                           const int32_t* alpha) {
  g_blend.mode = mode;
  g_blend.table[0] = t0;
  g_blend.table[1] = t1;
  g_blend.table[2] = t2;
  g_blend.alpha = alpha;
  return 1;
}

// ---- do-nothing ------------------------------------------------------------

int32_t RavXNoTileCopy(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t RavXNoTileStretch(int32_t, int32_t, const uint8_t*, int32_t, int32_t, uint8_t*, int32_t) { return 0; }
int32_t RavXNoClipStretch(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                          uint8_t*, int32_t) {
  return 0;
}
int32_t RavXNoWorkConvert(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t, int32_t) { return 0; }

// ---- depth 8 ---------------------------------------------------------------

RAVX_TILE_COPY(RavXTileCopy8) {
  RowWalk<1>(w, h, source, w * 4, destination, stride,
             [](uint8_t* d, const uint8_t* s, int32_t, int32_t) { *d = Index8(s); });
  return 0;
}

RAVX_TILE_COPY(RavXTileCopy8Diffuse) {
  Diffuse<false>(w, h, source, w * 4, destination, stride);
  return 0;
}

RAVX_TILE_COPY(RavXTileCopy8DiffuseInt) {
  Diffuse<true>(w, h, source, w * 4, destination, stride);
  return 0;
}

RAVX_TILE_STRETCH(RavXTileStretch8) {
  StretchWalk<true, 1>(0, 0, destinationWidth, destinationHeight, sourceWidth, sourceHeight, source,
                       destinationWidth, destinationHeight, destination, stride,
                       [](uint8_t* d, const uint8_t* s, int32_t, int32_t) { *d = Index8(s); });
  return 0;
}

RAVX_WORK_CONVERT(RavXWorkConvert8) {
  Diffuse<false>(w, h, source, sourceStride, destination, destinationStride);
  return 0;
}

// ---- plain copies ----------------------------------------------------------

namespace {

inline void Copy16Row(int32_t w, const uint8_t* s, uint8_t* d) {
  for (int32_t x = 0; x < w; ++x, s += 4, d += 2) Store16(d, To565(s));
}
inline void Copy24Row(int32_t w, const uint8_t* s, uint8_t* d) {
  // Reads each source pixel before the bytes that overlap it are written.
  for (int32_t x = 0; x < w; ++x, s += 4, d += 3) {
    // The write offset 3x never passes the read offset 4x, so a row may be converted in place from
    // left to right.
    const uint8_t b = s[0], g = s[1], r = s[2];
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}
inline void Copy32Row(int32_t w, const uint8_t* s, uint8_t* d) {
  for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 0;
  }
}

template <void (*Row)(int32_t, const uint8_t*, uint8_t*)>
inline int32_t Rows(int32_t w, int32_t h, const uint8_t* source, int32_t sourceStride, uint8_t* destination,
                    int32_t stride) {
  for (int32_t y = 0; y < h; ++y)
    Row(w, source + static_cast<int64_t>(y) * sourceStride, destination + static_cast<int64_t>(y) * stride);
  return 0;
}

// RAV_SIMD=none (RavZForcePlainSIMD) turns the vector kernels off.
bool UseSSE2() { return RavZSemaphoreXUseSSE2(); }

}  // namespace

RAVX_TILE_COPY(RavXTileCopy16) { return Rows<Copy16Row>(w, h, source, w * 4, destination, stride); }
RAVX_TILE_COPY(RavXTileCopy24) { return Rows<Copy24Row>(w, h, source, w * 4, destination, stride); }
RAVX_TILE_COPY(RavXTileCopy32) { return Rows<Copy32Row>(w, h, source, w * 4, destination, stride); }
RAVX_WORK_CONVERT(RavXWorkConvert15) {
  RowWalk<2>(w, h, source, sourceStride, destination, destinationStride,
             [](uint8_t* d, const uint8_t* s, int32_t, int32_t) { Store16(d, To555In565(s)); });
  return 0;
}
RAVX_WORK_CONVERT(RavXWorkConvert16) {
  return Rows<Copy16Row>(w, h, source, sourceStride, destination, destinationStride);
}
RAVX_WORK_CONVERT(RavXWorkConvert24) {
  return Rows<Copy24Row>(w, h, source, sourceStride, destination, destinationStride);
}
RAVX_WORK_CONVERT(RavXWorkConvert32) {
  (void)w, (void)h, (void)source, (void)destination, (void)sourceStride, (void)destinationStride;
  return 0;
}

RAVX_TILE_COPY(RavXTileCopy16Int) {
  // The SSE2 test is made at each call and not when the slot is chosen; the fallback takes the
  // same arguments.
  return UseSSE2() ? RavXTileCopy16_SSE2(w, h, source, destination, stride)
                   : RavXTileCopy16(w, h, source, destination, stride);
}
RAVX_TILE_COPY(RavXTileCopy24Int) {
  return UseSSE2() ? RavXTileCopy24_SSE2(w, h, source, destination, stride)
                   : RavXTileCopy24(w, h, source, destination, stride);
}
RAVX_TILE_COPY(RavXTileCopy32Int) {
  return UseSSE2() ? RavXTileCopy32_SSE2(w, h, source, destination, stride)
                   : RavXTileCopy32(w, h, source, destination, stride);
}
RAVX_WORK_CONVERT(RavXWorkConvert16Int) {
  return UseSSE2() ? RavXWorkConvert16_SSE2(w, h, source, destination, sourceStride, destinationStride)
                   : RavXWorkConvert16(w, h, source, destination, sourceStride, destinationStride);
}
RAVX_WORK_CONVERT(RavXWorkConvert24Int) {
  return UseSSE2() ? RavXWorkConvert24_SSE2(w, h, source, destination, sourceStride, destinationStride)
                   : RavXWorkConvert24(w, h, source, destination, sourceStride, destinationStride);
}

// ---- ordered dither --------------------------------------------------------

RAVX_TILE_COPY(RavXTileCopy16Dither) {
  RowWalk<2>(w, h, source, w * 4, destination, stride,
             [](uint8_t* d, const uint8_t* s, int32_t x, int32_t y) { Store16(d, Dither565(s, x & 1, y & 1)); });
  return 0;
}

RAVX_TILE_COPY(RavXTileCopy16DitherInt) {
  RowWalk<2>(w, h, source, w * 4, destination, stride, [h](uint8_t* d, const uint8_t* s, int32_t x, int32_t y) {
    // The row parity counts from the bottom: an even height gives the portable pattern, an odd one
    // shifts it by a row, as h = 5 turns row 0 into parity 1.
    Store16(d, Dither565(s, x & 1, (h - y) & 1));
  });
  return 0;
}

RAVX_TILE_STRETCH(RavXTileStretch16Dither) {
  // Adding the position makes blocks drawn side by side continue one pattern; without it each
  // would restart at its own corner.
  const int32_t px = g_positionX, py = g_positionY;
  StretchWalk<true, 2>(0, 0, destinationWidth, destinationHeight, sourceWidth, sourceHeight, source,
                       destinationWidth, destinationHeight, destination, stride,
                       [px, py](uint8_t* d, const uint8_t* s, int32_t o, int32_t i) {
                         Store16(d, Dither565(s, (px + o) & 1, (py + i) & 1));
                       });
  return 0;
}

RAVX_TILE_STRETCH(RavXTileStretch16DitherInt) {
  const int32_t px = g_positionX, py = g_positionY, dh = destinationHeight;
  StretchWalk<false, 2>(0, 0, destinationWidth, destinationHeight, sourceWidth, sourceHeight, source,
                        destinationWidth, destinationHeight, destination, stride,
                        [px, py, dh](uint8_t* d, const uint8_t* s, int32_t o, int32_t i) {
                          Store16(d, Dither565(s, (px + o) & 1, (py + dh - i) & 1));
                        });
  return 0;
}

RAVX_WORK_CONVERT(RavXWorkConvert16Dither) {
  const int32_t px = g_positionX, py = g_positionY;
  RowWalk<2>(w, h, source, sourceStride, destination, destinationStride,
             [px, py](uint8_t* d, const uint8_t* s, int32_t x, int32_t y) {
               Store16(d, Dither565(s, (px + x) & 1, (py + y) & 1));
             });
  return 0;
}

RAVX_WORK_CONVERT(RavXWorkConvert16DitherInt) {
  const int32_t px = g_positionX, py = g_positionY;
  RowWalk<2>(w, h, source, sourceStride, destination, destinationStride,
             [px, py, h](uint8_t* d, const uint8_t* s, int32_t x, int32_t y) {
               // As in the other Int dithers, the row parity runs from the bottom, so only odd
               // heights differ from RavXWorkConvert16Dither.
               Store16(d, Dither565(s, (px + x) & 1, (py + h - y) & 1));
             });
  return 0;
}

RAVX_WORK_CONVERT(RavXWorkConvert15Dither) {
  const int32_t px = g_positionX, py = g_positionY;
  RowWalk<2>(w, h, source, sourceStride, destination, destinationStride,
             [px, py](uint8_t* d, const uint8_t* s, int32_t x, int32_t y) {
               Store16(d, Dither555(s, px + x, py + y));
             });
  return 0;
}

// ---- scaling ---------------------------------------------------------------

namespace {

// This rule and those after it are types without state, so the templates below can take one as an
// argument and build it with Op{}.
struct Put16 {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const { Store16(d, To565(s)); }
};
struct Put24 {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};
struct Put32 {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 0;
  }
};
struct Alpha16Div {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const { Compose16Div(d, s); }
};
template <uint32_t OpaqueFrom>
struct Alpha16Table {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const { Compose16Table<OpaqueFrom>(d, s); }
};
struct Alpha24Div {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const { Compose24Div(d, s); }
};
struct Alpha24Mul {
  void operator()(uint8_t* d, const uint8_t* s, int32_t, int32_t) const { Compose24Mul(d, s); }
};

template <bool Exact, int Bytes, typename Op>
inline int32_t Stretch(int32_t sw, int32_t sh, const uint8_t* src, int32_t dw, int32_t dh, uint8_t* dst,
                       int32_t stride) {
  StretchWalk<Exact, Bytes>(0, 0, dw, dh, sw, sh, src, dw, dh, dst, stride, Op{});
  return 0;
}

// Pairs of destination pixels: both transparent left alone, both opaque
// copied, otherwise both composed with 128a weights; an odd last pixel is
// always composed.
template <int Bytes>
int32_t StretchPair(int32_t sw, int32_t sh, const uint8_t* src, int32_t dw, int32_t dh, uint8_t* dst,
                    int32_t stride) {
  const uint64_t stepX = (static_cast<uint64_t>(sw) << 16) / static_cast<uint64_t>(dw);
  const uint64_t stepY = (static_cast<uint64_t>(sh) << 16) / static_cast<uint64_t>(dh);
  uint64_t fy = 0;
  for (int32_t i = 0; i < dh; ++i, fy += stepY) {
    const uint8_t* srow = src + static_cast<int64_t>(fy >> 16) * sw * 4;
    uint8_t* d = dst + static_cast<int64_t>(i) * stride;
    uint64_t fx = 0;
    int32_t o = 0;
    for (; o + 2 <= dw; o += 2, d += 2 * Bytes) {
      const uint8_t* s0 = srow + (fx >> 16) * 4;
      fx += stepX;
      const uint8_t* s1 = srow + (fx >> 16) * 4;
      fx += stepX;
      if (s0[3] == 0 && s1[3] == 0) continue;
      // Copying three bytes avoids the loss of the 128a weights. The test covers the pair: an
      // opaque pixel beside a translucent one is composed, and its 255 becomes 254.
      if (s0[3] == 255 && s1[3] == 255) {
        std::memcpy(d, s0, 3);
        std::memcpy(d + Bytes, s1, 3);
        continue;
      }
      ComposePairWeight(d, s0);
      ComposePairWeight(d + Bytes, s1);
    }
    if (o < dw) ComposePairWeight(d, srow + (fx >> 16) * 4);
  }
  return 0;
}

template <bool Exact, int Bytes, typename Op>
inline int32_t Clip(int32_t skipX, int32_t skipY, int32_t vw, int32_t vh, int32_t sw, int32_t sh, const uint8_t* src,
                    int32_t dw, int32_t dh, uint8_t* dst, int32_t stride) {
  StretchWalk<Exact, Bytes>(skipX, skipY, vw, vh, sw, sh, src, dw, dh, dst, stride, Op{});
  return 0;
}

}  // namespace

#define RAVX_STRETCH_DEF(name, exact, bytes, op)                                                       \
  RAVX_TILE_STRETCH(name) {                                                                            \
    return Stretch<exact, bytes, op>(sourceWidth, sourceHeight, source, destinationWidth, destinationHeight, \
                                     destination, stride);                                             \
  }
#define RAVX_CLIP_DEF(name, exact, bytes, op)                                                                    \
  RAVX_CLIP_STRETCH(name) {                                                                                      \
    return Clip<exact, bytes, op>(skipX, skipY, visibleWidth, visibleHeight, sourceWidth, sourceHeight, source, \
                                  destinationWidth, destinationHeight, destination, stride);                     \
  }

// The plain names divide for each source position; the Int names step in 16.16, so the two can
// differ by a source pixel.
RAVX_STRETCH_DEF(RavXTileStretch16, true, 2, Put16)
RAVX_STRETCH_DEF(RavXTileStretch16Int, false, 2, Put16)
RAVX_STRETCH_DEF(RavXTileStretch24, true, 3, Put24)
RAVX_STRETCH_DEF(RavXTileStretch24Int, false, 3, Put24)
RAVX_STRETCH_DEF(RavXTileStretch32, true, 4, Put32)
RAVX_STRETCH_DEF(RavXTileStretch32Int, false, 4, Put32)
RAVX_CLIP_DEF(RavXClipStretch16, true, 2, Put16)
RAVX_CLIP_DEF(RavXClipStretch16Int, false, 2, Put16)
RAVX_CLIP_DEF(RavXClipStretch24, true, 3, Put24)
RAVX_CLIP_DEF(RavXClipStretch24Int, false, 3, Put24)
RAVX_CLIP_DEF(RavXClipStretch32, true, 4, Put32)
RAVX_CLIP_DEF(RavXClipStretch32Int, false, 4, Put32)

RAVX_STRETCH_DEF(RavXTileStretchAlpha16, true, 2, Alpha16Div)
RAVX_STRETCH_DEF(RavXTileStretchAlpha16Int, false, 2, Alpha16Table<255>)
RAVX_STRETCH_DEF(RavXTileStretchAlpha24, true, 3, Alpha24Div)
RAVX_STRETCH_DEF(RavXTileStretchAlpha24Int, false, 3, Alpha24Mul)
RAVX_STRETCH_DEF(RavXTileStretchAlpha32, true, 4, Alpha24Div)
RAVX_STRETCH_DEF(RavXTileStretchAlpha32Int, false, 4, Alpha24Mul)
RAVX_TILE_STRETCH(RavXTileStretchAlpha24Pair) {
  return StretchPair<3>(sourceWidth, sourceHeight, source, destinationWidth, destinationHeight, destination, stride);
}
RAVX_TILE_STRETCH(RavXTileStretchAlpha32Pair) {
  return StretchPair<4>(sourceWidth, sourceHeight, source, destinationWidth, destinationHeight, destination, stride);
}
RAVX_CLIP_DEF(RavXClipStretchAlpha16, true, 2, Alpha16Table<254>)
RAVX_CLIP_DEF(RavXClipStretchAlpha16Int, false, 2, Alpha16Table<255>)
RAVX_CLIP_DEF(RavXClipStretchAlpha24, true, 3, Alpha24Div)
RAVX_CLIP_DEF(RavXClipStretchAlpha24Int, false, 3, Alpha24Mul)
RAVX_CLIP_DEF(RavXClipStretchAlpha32, true, 4, Alpha24Div)
RAVX_CLIP_DEF(RavXClipStretchAlpha32Int, false, 4, Alpha24Mul)

// ---- blend groups ----------------------------------------------------------

RAVX_CLIP_STRETCH(RavXBlendConvert) {
  // The exact walks of the groups 1 to 5, by group.
  static constexpr decltype(&BlendWalk<true, 1>) kWalks[] = {BlendWalk<true, 1>, BlendWalk<true, 2>, BlendWalk<true, 3>,
                                                             BlendWalk<true, 4>, BlendWalk<true, 5>};
  // The group is read from the registration for every row.
  for (int32_t r = 0; r < visibleHeight; ++r) {
    // A mode of 0x3000 selects group 3; 0 and values above 5 leave the row undrawn.
    const int32_t group = (g_blend.mode & 0xF000) >> 12;
    if (group < 1 || group > 5) continue;
    // One row per call: skipY + r with a height of 1 finds the same source row as a walk over the
    // full height would.
    kWalks[group - 1](skipX, skipY + r, visibleWidth, 1, sourceWidth, sourceHeight, source, destinationWidth,
                      destinationHeight, destination + static_cast<int64_t>(r) * stride, stride);
  }
  return 0;
}

// The group is fixed at compile time, so these forms do not look at the registered mode, and the
// caller has to pick the slot that fits it.
#define RAVX_BLEND_INT(name, group)                                                                              \
  RAVX_CLIP_STRETCH(name) {                                                                                      \
    return BlendWalk<false, group>(skipX, skipY, visibleWidth, visibleHeight, sourceWidth, sourceHeight, source, \
                                   destinationWidth, destinationHeight, destination, stride);                    \
  }
RAVX_BLEND_INT(RavXBlendConvert1Int, 1)
RAVX_BLEND_INT(RavXBlendConvert2Int, 2)
RAVX_BLEND_INT(RavXBlendConvert3Int, 3)
RAVX_BLEND_INT(RavXBlendConvert4Int, 4)

// ---- block composition -----------------------------------------------------

namespace {

template <typename Op>
int32_t Block(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
              int32_t right, int32_t bottom, uint8_t* destination, int32_t destinationWidth,
              int32_t destinationHeight, int32_t x, int32_t y, Op op) {
  // Cuts the rectangle to the source first and moves the destination point by the same amount:
  // left = -3 with x = 10 gives l = 0 and dx = 13.
  int64_t l = left < 0 ? 0 : left, t = top < 0 ? 0 : top;
  int64_t r = right > sourceWidth ? sourceWidth : right, b = bottom > sourceHeight ? sourceHeight : bottom;
  int64_t dx = x + (l - left), dy = y + (t - top);
  // Negative destination points cut the block on the left and top.
  if (dx < 0) {
    l -= dx;
    dx = 0;
  }
  if (dy < 0) {
    t -= dy;
    dy = 0;
  }
  // The right and bottom edges are cut last, when l, t, dx and dy are final. A rectangle wholly
  // outside makes r - l or b - t zero or negative, and no pixel is touched.
  if (r - l > destinationWidth - dx) r = l + destinationWidth - dx;
  if (b - t > destinationHeight - dy) b = t + destinationHeight - dy;
  for (int64_t j = 0; j < b - t; ++j) {
    const uint8_t* s = source + ((t + j) * sourceWidth + l) * 4;
    uint8_t* d = destination + ((dy + j) * destinationWidth + dx) * 4;
    for (int64_t i = 0; i < r - l; ++i, s += 4, d += 4) op(d, s);
  }
  return 0;
}

}  // namespace

int32_t RavXBlockCopy32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, uint8_t* destination, int32_t destinationWidth,
                        int32_t destinationHeight, int32_t x, int32_t y) {
  return Block(source, sourceWidth, sourceHeight, left, top, right, bottom, destination, destinationWidth,
               destinationHeight, x, y, [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 4); });
}

// Uses the 128a weights with no exit for the ends, so an opaque 255 is stored as 254.
int32_t RavXBlockBlend32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left,
                         int32_t top, int32_t right, int32_t bottom, uint8_t* destination, int32_t destinationWidth,
                         int32_t destinationHeight, int32_t x, int32_t y) {
  return Block(source, sourceWidth, sourceHeight, left, top, right, bottom, destination, destinationWidth,
               destinationHeight, x, y, [](uint8_t* d, const uint8_t* s) { ComposePairWeight(d, s); });
}

// ---- the choice ------------------------------------------------------------

RavXProcessorSet RavXChooseProcessorSet(uint32_t word) {
  // The order decides between sets: a word with both the SSE and 3DNow bits ends in kSSE, and the
  // MMX set is reached only by words that none of the tests before it took.
  if (word == 0) return RavXProcessorSet::kGeneric;
  if ((word & RAVZCPU_SSE) != 0 || word == 0x1005F04) return RavXProcessorSet::kSSE;
  if (word == 0x1004F04) return RavXProcessorSet::kP6MMX;
  if (((word & RAVZCPU_CMOV) != 0 || word == 0x1004704) && (word & RAVZCPU_MMX) == 0)
    return RavXProcessorSet::kCmovNoMMX;
  if ((word & RAVZCPU_3DNOW) != 0 && (word & RAVZCPU_MMX) != 0) return RavXProcessorSet::k3DNow;
  if ((word & 0xFF) == 0x60 && (word & RAVZCPU_MMX) != 0) return RavXProcessorSet::kFamily60;
  if ((word & RAVZCPU_MMX) != 0 || word == 0x1004B03) return RavXProcessorSet::kMMX;
  return RavXProcessorSet::kPlain;
}

namespace {

// The tile and clip converters of 24- and 32-bit pixels: portable and
// integer forms, and the pair form of the alpha stretch.
struct TrueColourConverters {
  // k24Bit and k32Bit fill these by position, and neighbours share a type, so a swapped pair would
  // compile without complaint.
  RavXTileCopyFunc copy, copyInt;
  RavXTileStretchFunc stretch, stretchInt;
  RavXTileStretchFunc alpha, alphaInt, alphaPair;
  RavXClipStretchFunc clip, clipInt;
  RavXClipStretchFunc clipAlpha, clipAlphaInt;
};

constexpr TrueColourConverters k24Bit = {
    RavXTileCopy24,         RavXTileCopy24Int,         RavXTileStretch24,          RavXTileStretch24Int,
    RavXTileStretchAlpha24, RavXTileStretchAlpha24Int, RavXTileStretchAlpha24Pair, RavXClipStretch24,
    RavXClipStretch24Int,   RavXClipStretchAlpha24,    RavXClipStretchAlpha24Int};
constexpr TrueColourConverters k32Bit = {
    RavXTileCopy32,         RavXTileCopy32Int,         RavXTileStretch32,          RavXTileStretch32Int,
    RavXTileStretchAlpha32, RavXTileStretchAlpha32Int, RavXTileStretchAlpha32Pair, RavXClipStretch32,
    RavXClipStretch32Int,   RavXClipStretchAlpha32,    RavXClipStretchAlpha32Int};

// The slots of one of these families for the processor set; the alpha
// stretch takes the pair form on the sets with MMX.
void ChooseTrueColour(const TrueColourConverters& c, RavXProcessorSet set, RavXConverterSlots* s) {
  // Fills the five tile and clip slots only; workBufferConvert is left to the caller.
  const bool fast = set != RavXProcessorSet::kGeneric;
  s->tileCopy = fast ? c.copyInt : c.copy;
  s->tileStretch = fast ? c.stretchInt : c.stretch;
  // True for kGeneric as well, which is why the next line tests fast first.
  const bool pair = set != RavXProcessorSet::kCmovNoMMX && set != RavXProcessorSet::kPlain;
  s->tileStretchAlpha = !fast ? c.alpha : pair ? c.alphaPair : c.alphaInt;
  s->clipStretch = fast ? c.clipInt : c.clip;
  s->clipStretchAlpha = fast ? c.clipAlphaInt : c.clipAlpha;
}

}  // namespace

void RavXChooseConverters(uint32_t cpuWord, uint32_t depthWord, bool workBuffer, RavXConverterSlots* slots) {
  const RavXProcessorSet set = RavXChooseProcessorSet(cpuWord);
  // Every set but generic gets the integer (or vector) forms; the MMX forms
  // give the integer results and are the integer functions here.
  const bool fast = set != RavXProcessorSet::kGeneric;
  const bool dither = (depthWord & 0x8000) != 0;
  const uint32_t d = depthWord & 0x7FFF;

  if (d == 8) {
    slots->tileCopy = !dither ? RavXTileCopy8 : (fast ? RavXTileCopy8DiffuseInt : RavXTileCopy8Diffuse);
    slots->tileStretch = RavXTileStretch8;
    slots->tileStretchAlpha = RavXNoTileStretch;
    slots->clipStretch = RavXNoClipStretch;
    slots->clipStretchAlpha = RavXNoClipStretch;
    slots->workBufferConvert = RavXWorkConvert8;
  } else if (d == 15) {
    // Sets one slot only: the tile and clip slots keep the caller's values unless workBuffer is
    // set and the call further down fills them.
    slots->workBufferConvert = dither ? RavXWorkConvert15Dither : RavXWorkConvert15;
  } else if (d == 16) {
    if (dither) {
      slots->tileCopy = fast ? RavXTileCopy16DitherInt : RavXTileCopy16Dither;
      slots->tileStretch = fast ? RavXTileStretch16DitherInt : RavXTileStretch16Dither;
      slots->tileStretchAlpha = RavXNoTileStretch;
      slots->clipStretch = RavXNoClipStretch;
      slots->clipStretchAlpha = RavXNoClipStretch;
      slots->workBufferConvert = fast ? RavXWorkConvert16DitherInt : RavXWorkConvert16Dither;
    } else {
      slots->tileCopy = fast ? RavXTileCopy16Int : RavXTileCopy16;
      slots->tileStretch = fast ? RavXTileStretch16Int : RavXTileStretch16;
      // Unclipped alpha has a portable and a table form; sets other than kGeneric and kSSE get the
      // empty function, although they do get a converter for clipped alpha.
      slots->tileStretchAlpha = set == RavXProcessorSet::kGeneric ? RavXTileStretchAlpha16
                                : set == RavXProcessorSet::kSSE   ? RavXTileStretchAlpha16Int
                                                                  : RavXNoTileStretch;
      slots->clipStretch = fast ? RavXClipStretch16Int : RavXClipStretch16;
      slots->clipStretchAlpha = fast ? RavXClipStretchAlpha16Int : RavXClipStretchAlpha16;
      slots->workBufferConvert = fast ? RavXWorkConvert16Int : RavXWorkConvert16;
    }
  } else if (d == 32) {
    ChooseTrueColour(k32Bit, set, slots);
    slots->workBufferConvert = RavXWorkConvert32;
  } else {
    // Any depth not named above, 24 included, is treated as 24 bits, and the dither flag has no
    // effect.
    ChooseTrueColour(k24Bit, set, slots);
    slots->workBufferConvert = fast ? RavXWorkConvert24Int : RavXWorkConvert24;
  }

  // With a work buffer the tiles are drawn in 32 bits and workBufferConvert brings them to the
  // display depth. This has to follow the depth choice, since it overwrites the slots set there.
  if (workBuffer) ChooseTrueColour(k32Bit, set, slots);

  // The portable slots all hold one function that takes the group from the registered mode; the
  // Int slots have the group built in.
  slots->blendGroup[0] = fast ? RavXBlendConvert1Int : RavXBlendConvert;
  slots->blendGroup[1] = fast ? RavXBlendConvert2Int : RavXBlendConvert;
  slots->blendGroup[2] = fast ? RavXBlendConvert3Int : RavXBlendConvert;
  const bool group4Int = set == RavXProcessorSet::kSSE || set == RavXProcessorSet::kP6MMX ||
                         set == RavXProcessorSet::kCmovNoMMX || set == RavXProcessorSet::k3DNow;
  slots->blendGroup[3] = group4Int ? RavXBlendConvert4Int : RavXBlendConvert;
  slots->blendGroup[4] = RavXBlendConvert;
  // On the generic set blocks are copied, alpha byte included; the others blend by alpha.
  slots->blockComposite = set == RavXProcessorSet::kGeneric ? RavXBlockCopy32 : RavXBlockBlend32;
}
