// Transfers between tiled buffers: tile-wise copies and blends of a
// rectangle (unscaled), source-over compositing, nearest-neighbour rescaling
// through a zoom mapping, and the conversion of 8-byte pixels into 4-byte
// pixels through a transfer-curve set.  Besides the copy and the conversion,
// every operation works on 4-byte pixels: bytes 0..2 colour, byte 3 alpha.
//
// Transfer modes: 0 copy, 1 blend of the source colour over the destination by
// the source alpha (the destination alpha stays), 2 source-over compositing
// with both alphas, 3 multiplication of the destination alpha by the source
// alpha (scaled path only).
//
// Tile-wise transfers hold at most one read-locked source tile and one
// write-locked destination tile at a time, source first.  Statuses: 0, 1 when
// the progress was cancelled (what was written stays and the destination's
// valid rectangle is still widened), negative on failure.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZProgress;
class RavZZoomMapping;
class RavZTransferCurveSet;

// Row routine of a block blend: width x height 4-byte pixels; after each row
// the source advances by width x 4 + sourceSkip bytes, the destination
// likewise.  Channels 0..2 blend by the source alpha; the destination alpha
// byte is never changed.
using RavZBlendRowFunc = void (*)(const void* source, int32_t width, int32_t sourceSkip, void* destination,
                                  int32_t height, int32_t destinationSkip);

// (a s + (255 - a) d + 254) / 255 through the product and divide tables.
void RavZBlendRowTable(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                       int32_t destinationSkip);
// (a s + (255 - a) d) >> 8, several pixels per step in SIMD registers where
// the processor has them; a = 0 keeps the destination and a = 255 copies the
// source colour.
void RavZBlendRowMMX(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                     int32_t destinationSkip);
// The plain form of RavZBlendRowMMX, bit for bit equal to it.
void RavZBlendRowMMXPlain(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                          int32_t destinationSkip);
// The table routine's (a s + (255 - a) d + 254) / 255 by one multiply and
// shift per channel, byte for byte equal to it; a = 0 skipped, a = 255
// copied.  The choice between the two follows the processor, the result
// must not.
void RavZBlendRowMul(const void* source, int32_t width, int32_t sourceSkip, void* destination, int32_t height,
                     int32_t destinationSkip);

// The mode-1 row routine for a processor word (vendor in bits 24..27, class in
// bits 0..7, MMX in bit 11) and an interpolation value (non-zero excludes the
// less exact MMX routine).
RavZBlendRowFunc RavZTccbChooseBlendRow(uint32_t processorWord, int32_t interpolation);

// Copies the 4-byte pixels of (left, top)-(right, bottom) of a source plane to
// (dx, dy) of a destination plane; rows are plane-width pixels long.  The
// rectangle is clipped to both planes.
void RavZPixelBlockCopy32(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, void* destination, int32_t destinationWidth,
                          int32_t destinationHeight, int32_t dx, int32_t dy);
// The same with a row routine blending instead of copying.
void RavZPixelBlockBlend32(const void* source, int32_t sourceWidth, int32_t sourceHeight, int32_t left, int32_t top,
                           int32_t right, int32_t bottom, void* destination, int32_t destinationWidth,
                           int32_t destinationHeight, int32_t dx, int32_t dy, RavZBlendRowFunc row);

// The values of a block copy in one record.
struct RavZPixelBlockCopyRecord {
  const void* source;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  void* destination;
  int32_t destinationWidth;
  int32_t destinationHeight;
  int32_t dx;
  int32_t dy;
};
// Block copy of 8-byte pixels, clipped by rectangle intersection.
void RavZPixelBlockCopy64(const RavZPixelBlockCopyRecord& record);
// Block copy of pixels of any size (1 or more bytes), clipped likewise.
void RavZPixelBlockCopyBytes(const RavZPixelBlockCopyRecord& record, int32_t bytesPerPixel);

// Tile-wise copy of sourceRect to point of the destination, pixel size by
// pixel size (both buffers must have the same, else -10402).  An overlapping
// copy within one buffer reads from a temporary copy of the rectangle (-1 when
// it cannot be made).  A tile that cannot be locked ends the copy with the
// lock's status.  The progress counts the source-tile runs.
int16_t RavZTccbTransferCopy(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                             const RavZPoint& point, RavZProgress* progress);
// Source-over compositing of sourceRect onto point of the destination, row by
// row; 4-byte pixels only (-10402).
int16_t RavZTccbTransferComposite(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                                  const RavZPoint& point, RavZProgress* progress);
// Unscaled transfer: mode 0 copy, 1 tile-wise blend (4-byte pixels only), 2
// compositing; other modes -1.
int16_t RavZTccbTransfer(RavZTccb* source, const RavZRect& sourceRect, RavZTccb* destination,
                         const RavZPoint& point, int32_t mode, int32_t interpolation, RavZProgress* progress);
// Fills destinationRect from the source through the mapping (a source
// coordinate a lands on a x scale + offset; identity without one).  Unscaled
// mappings go tile-wise through RavZTccbTransfer; mode 3 and real rescales
// sample nearest neighbours and write them with the mode's line operation.
int16_t RavZTccbStretchTransferByMode(RavZTccb* source, RavZTccb* destination, const RavZRect& destinationRect,
                                      const RavZZoomMapping* mapping, int32_t mode, int32_t interpolation,
                                      RavZProgress* progress);
// The same; with a blend object and a mode other than 0 and 3 the samples are
// merged into the destination by the object's line blend.
int16_t RavZTccbStretchTransfer(RavZTccb* source, RavZTccb* destination, const RavZRect& destinationRect,
                                const RavZZoomMapping* mapping, int32_t mode, int32_t interpolation,
                                void* blendObject, RavZProgress* progress);

// Converts rect of an 8-byte source into the 4-byte destination through the
// curve set.  With inOut given, the rectangle is first widened to the union of
// its tile-aligned covers in both buffers and, on success, written back there.
// -1 for other pixel sizes, an empty rectangle or no curve set; -10409 when a
// line cannot be had.
int16_t RavZTccbConvertRect64to32(RavZTccb* destination, RavZTccb* source, const RavZRect& rect,
                                  const RavZTransferCurveSet* curves, RavZRect* inOut);
