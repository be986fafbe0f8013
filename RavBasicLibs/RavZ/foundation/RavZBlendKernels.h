// Line kernels that composite 4-byte pixels of a surface (source) onto the
// pixels below (destination) through a blend object.  Bytes 0..2 are the
// channels of tables T0..T2, byte 3 of the source its alpha (mark bits in the
// mark group).  A blend whose tables are missing changes nothing.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBlend.h"

struct RavZBlendScaledLineRecord {
  const uint8_t* source;
  uint8_t* destination;
  int32_t count;
  int32_t sourceWidth;
  int32_t destinationWidth;
  int32_t firstColumn;
  int32_t xOrigin;
  int32_t row;
};

void BlendPixel(const RavZBlend* blend, uint8_t* out, const uint8_t* source,
                const uint8_t* destination);
// Composites count pixels in place; false for a group without a rule or a
// blend without its tables (nothing changed).
bool BlendLine(const RavZBlend* blend, const uint8_t* source, uint8_t* destination, int32_t count,
               int32_t xOrigin, int32_t row);
// Mark and crop groups over a horizontally scaled source line: 1, or 0 for
// other groups, a non-positive destination width, columns past it or
// missing tables.
int32_t BlendScaledLine(const RavZBlend* blend, const RavZBlendScaledLineRecord* record);
bool IsLineMode(const RavZBlend* blend);
// Alpha-aware composite of 4-byte pixels for modes 0x1001 and 0x1002 (a
// null blend is plain opaque drawing); other modes go through BlendLine.
// 0 for null lines or missing tables, else 1.
int32_t CompositeRGBA(const RavZBlend* blend, const uint8_t* source, uint8_t* destination,
                      int32_t count);

void BuildMarkMasks(bool all, bool key, bool mark, uint8_t masks[4]);
void MarkPixel(const RavZBlend* blend, uint8_t* out, const uint8_t* source);
void MarkLine(const RavZBlend* blend, const uint8_t* source, uint8_t* destination, int32_t count);
// Nearest source pixel for each of count destination pixels.
void MarkScaledLine(const RavZBlend* blend, const uint8_t* source, int32_t sourceWidth,
                    uint8_t* destination, int32_t destinationWidth, int32_t count);
bool KeyDiffers(const RavZBlend* blend, const uint8_t* colour);
inline void CopyColour4(uint8_t* to, const uint8_t* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
  to[3] = from[3];
}
