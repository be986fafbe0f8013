// Display line converters: plain functions that move 32-bit tile pixels
// (blue, green, red, alpha) into a display bitmap of depth 8 (index into the
// 240-colour display palette), 15 (5-6-5 words with 5 green bits used), 16
// (5-6-5), 24 or 32, optionally dithered, scaled or composed by alpha; the
// process-wide tables they read; and the choice of converter per slot for a
// processor set and a depth.
//
// Every converter converts exactly the pixels it is asked for (tails one by
// one) and touches nothing past them.  All answer 0: none leaves vector
// state behind that a caller would have to clear.
//
// Forms: the portable form ("plain name") divides exactly for source
// positions; the integer form ("...Int") steps through the source in 16.16
// fixed point, which is faster and may pick the neighbouring source pixel
// where the exact position is close to a pixel edge.  Its compositions also
// round another way: the 24- and 32-bit ones multiply by a reciprocal in
// place of a division by 255, the 16-bit ones go through the 6-bit product
// table and take a pixel as opaque only at alpha 255.  The
// plain copies and reductions have SSE2 kernels ("..._SSE2"), byte-equal to
// the scalar ones, used by the integer forms unless RAV_SIMD=none.
//
// Tables, display position and blend registration are process-wide and
// unlocked: one thread draws.
#pragma once

#include <cstdint>

// ---- argument shapes -------------------------------------------------------

// (w, h, source tile (rows w pixels apart), destination, destination stride)
using RavXTileCopyFunc = int32_t (*)(int32_t w, int32_t h, const uint8_t* source, uint8_t* destination,
                                     int32_t stride);
// (source width, source height, source tile, destination width, destination
// height, destination, destination stride)
using RavXTileStretchFunc = int32_t (*)(int32_t sourceWidth, int32_t sourceHeight, const uint8_t* source,
                                        int32_t destinationWidth, int32_t destinationHeight, uint8_t* destination,
                                        int32_t stride);
// (skip x, skip y, visible width, visible height, source width, source
// height, source tile, destination width, destination height, destination
// (address of the first visible pixel), destination stride)
using RavXClipStretchFunc = int32_t (*)(int32_t skipX, int32_t skipY, int32_t visibleWidth, int32_t visibleHeight,
                                        int32_t sourceWidth, int32_t sourceHeight, const uint8_t* source,
                                        int32_t destinationWidth, int32_t destinationHeight, uint8_t* destination,
                                        int32_t stride);
// (w, h, 32-bit source, destination, source stride, destination stride);
// source and destination may be the same memory.
using RavXWorkConvertFunc = int32_t (*)(int32_t w, int32_t h, const uint8_t* source, uint8_t* destination,
                                        int32_t sourceStride, int32_t destinationStride);
// (source pixels, source width, source height, source left, top, right,
// bottom, destination pixels, destination width, destination height,
// destination x, destination y)
using RavXBlockCompositeFunc = int32_t (*)(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                           int32_t left, int32_t top, int32_t right, int32_t bottom,
                                           uint8_t* destination, int32_t destinationWidth,
                                           int32_t destinationHeight, int32_t x, int32_t y);

// ---- process-wide values ---------------------------------------------------

// Target pixel at which the tile or piece being converted begins; the
// dithering converters anchor their patterns to it.
void RavXSetDisplayPosition(int32_t x, int32_t y);
void RavXGetDisplayPosition(int32_t* x, int32_t* y);

// Builds the 2 x 2 and 4 x 4 dither tables and the 64 x 64 product table and
// re-seeds the engine's generator (RavZSRand(0)); answers 0.
int32_t RavXBuildDitherTables();
const uint8_t* RavXDither2Table();   // 16 bytes
const uint8_t* RavXDither4Table();   // 128 bytes, [32 row + 8 column + k]
const uint8_t* RavXProductTable();   // 64 x 64 bytes, [k * 64 + l]

// Fills the 240-colour display palette and its three level tables for the
// gammas; answers 0.  The palette: 256 entries blue, green, red, 0.
int32_t RavXBuildDisplayPalette(double gammaBlue, double gammaGreen, double gammaRed);
const uint8_t* RavXGetDisplayPalette();
// Palette index of a colour (blue, green and red level tables summed).
uint8_t RavXPaletteIndex(uint8_t blue, uint8_t green, uint8_t red);

// Registers the selected blend's mode word and tables (T0..T2: 65536 bytes,
// A: 256 int32 weights); answers 1.
int32_t RavXSetBlendTables(int32_t mode, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2,
                           const int32_t* alpha);

// ---- converters ------------------------------------------------------------

int32_t RavXNoTileCopy(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t);
int32_t RavXNoTileStretch(int32_t, int32_t, const uint8_t*, int32_t, int32_t, uint8_t*, int32_t);
int32_t RavXNoClipStretch(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                          uint8_t*, int32_t);
int32_t RavXNoWorkConvert(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t, int32_t);

#define RAVX_TILE_COPY(name) int32_t name(int32_t w, int32_t h, const uint8_t* source, uint8_t* destination, int32_t stride)
#define RAVX_TILE_STRETCH(name)                                                                                 \
  int32_t name(int32_t sourceWidth, int32_t sourceHeight, const uint8_t* source, int32_t destinationWidth,     \
               int32_t destinationHeight, uint8_t* destination, int32_t stride)
#define RAVX_CLIP_STRETCH(name)                                                                                  \
  int32_t name(int32_t skipX, int32_t skipY, int32_t visibleWidth, int32_t visibleHeight, int32_t sourceWidth, \
               int32_t sourceHeight, const uint8_t* source, int32_t destinationWidth, int32_t destinationHeight, \
               uint8_t* destination, int32_t stride)
#define RAVX_WORK_CONVERT(name)                                                                      \
  int32_t name(int32_t w, int32_t h, const uint8_t* source, uint8_t* destination, int32_t sourceStride, \
               int32_t destinationStride)

// Depth 8.
RAVX_TILE_COPY(RavXTileCopy8);
RAVX_TILE_COPY(RavXTileCopy8Diffuse);
RAVX_TILE_COPY(RavXTileCopy8DiffuseInt);
RAVX_TILE_STRETCH(RavXTileStretch8);
RAVX_WORK_CONVERT(RavXWorkConvert8);

// Plain copies.
RAVX_TILE_COPY(RavXTileCopy16);
RAVX_TILE_COPY(RavXTileCopy16Int);
RAVX_TILE_COPY(RavXTileCopy24);
RAVX_TILE_COPY(RavXTileCopy24Int);
RAVX_TILE_COPY(RavXTileCopy32);
RAVX_TILE_COPY(RavXTileCopy32Int);
RAVX_WORK_CONVERT(RavXWorkConvert15);
RAVX_WORK_CONVERT(RavXWorkConvert16);
RAVX_WORK_CONVERT(RavXWorkConvert16Int);
RAVX_WORK_CONVERT(RavXWorkConvert24);
RAVX_WORK_CONVERT(RavXWorkConvert24Int);
RAVX_WORK_CONVERT(RavXWorkConvert32);

// SSE2 kernels of the plain copies (x86-64 only; the scalar form elsewhere).
RAVX_TILE_COPY(RavXTileCopy16_SSE2);
RAVX_TILE_COPY(RavXTileCopy24_SSE2);
RAVX_TILE_COPY(RavXTileCopy32_SSE2);
RAVX_WORK_CONVERT(RavXWorkConvert16_SSE2);
RAVX_WORK_CONVERT(RavXWorkConvert24_SSE2);

// Ordered dither.
RAVX_TILE_COPY(RavXTileCopy16Dither);
RAVX_TILE_COPY(RavXTileCopy16DitherInt);
RAVX_TILE_STRETCH(RavXTileStretch16Dither);
RAVX_TILE_STRETCH(RavXTileStretch16DitherInt);
RAVX_WORK_CONVERT(RavXWorkConvert16Dither);
RAVX_WORK_CONVERT(RavXWorkConvert16DitherInt);
RAVX_WORK_CONVERT(RavXWorkConvert15Dither);

// Scaling.
RAVX_TILE_STRETCH(RavXTileStretch16);
RAVX_TILE_STRETCH(RavXTileStretch16Int);
RAVX_TILE_STRETCH(RavXTileStretch24);
RAVX_TILE_STRETCH(RavXTileStretch24Int);
RAVX_TILE_STRETCH(RavXTileStretch32);
RAVX_TILE_STRETCH(RavXTileStretch32Int);
RAVX_CLIP_STRETCH(RavXClipStretch16);
RAVX_CLIP_STRETCH(RavXClipStretch16Int);
RAVX_CLIP_STRETCH(RavXClipStretch24);
RAVX_CLIP_STRETCH(RavXClipStretch24Int);
RAVX_CLIP_STRETCH(RavXClipStretch32);
RAVX_CLIP_STRETCH(RavXClipStretch32Int);

// Composition by alpha.
RAVX_TILE_STRETCH(RavXTileStretchAlpha16);
RAVX_TILE_STRETCH(RavXTileStretchAlpha16Int);  // product-table arithmetic
RAVX_TILE_STRETCH(RavXTileStretchAlpha24);
RAVX_TILE_STRETCH(RavXTileStretchAlpha24Int);
RAVX_TILE_STRETCH(RavXTileStretchAlpha24Pair);  // pairs of pixels, 128a weights
RAVX_TILE_STRETCH(RavXTileStretchAlpha32);
RAVX_TILE_STRETCH(RavXTileStretchAlpha32Int);
RAVX_TILE_STRETCH(RavXTileStretchAlpha32Pair);
RAVX_CLIP_STRETCH(RavXClipStretchAlpha16);
RAVX_CLIP_STRETCH(RavXClipStretchAlpha16Int);
RAVX_CLIP_STRETCH(RavXClipStretchAlpha24);
RAVX_CLIP_STRETCH(RavXClipStretchAlpha24Int);
RAVX_CLIP_STRETCH(RavXClipStretchAlpha32);
RAVX_CLIP_STRETCH(RavXClipStretchAlpha32Int);

// Blend groups over the registered tables: the portable form serves the
// registered group (0x1000..0x5000), the integer forms one group each.
RAVX_CLIP_STRETCH(RavXBlendConvert);
RAVX_CLIP_STRETCH(RavXBlendConvert1Int);
RAVX_CLIP_STRETCH(RavXBlendConvert2Int);
RAVX_CLIP_STRETCH(RavXBlendConvert3Int);
RAVX_CLIP_STRETCH(RavXBlendConvert4Int);

// Block composition of 32-bit pixels: the source rectangle cut to the source
// block, placed at (x, y) and cut to the destination block.
int32_t RavXBlockCopy32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, uint8_t* destination, int32_t destinationWidth,
                        int32_t destinationHeight, int32_t x, int32_t y);
int32_t RavXBlockBlend32(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left,
                         int32_t top, int32_t right, int32_t bottom, uint8_t* destination, int32_t destinationWidth,
                         int32_t destinationHeight, int32_t x, int32_t y);

// ---- the choice ------------------------------------------------------------

enum class RavXProcessorSet : int32_t {
  kGeneric,
  kSSE,
  kP6MMX,
  kCmovNoMMX,
  k3DNow,
  kFamily60,
  kMMX,
  kPlain,
};

// The set of a processor identification word (0: no identification).
RavXProcessorSet RavXChooseProcessorSet(uint32_t cpuWord);

struct RavXConverterSlots {
  RavXTileCopyFunc tileCopy = nullptr;
  RavXTileStretchFunc tileStretch = nullptr;
  RavXTileStretchFunc tileStretchAlpha = nullptr;
  RavXClipStretchFunc clipStretch = nullptr;
  RavXClipStretchFunc clipStretchAlpha = nullptr;
  RavXClipStretchFunc currentBlend = nullptr;
  RavXWorkConvertFunc workBufferConvert = RavXNoWorkConvert;
  RavXClipStretchFunc blendGroup[5] = {};
  RavXBlockCompositeFunc blockComposite = nullptr;
};

// Fills the slots for the processor word, depth word (low 15 bits the depth
// code, bit 15 dithering) and mode; CurrentBlend is never written, and at
// depth 15 outside the work-buffer mode the tile slots keep their values.
void RavXChooseConverters(uint32_t cpuWord, uint32_t depthWord, bool workBuffer, RavXConverterSlots* slots);
