// The abstract colour transform: converts pixels from one profile's colour
// space into another's.  A platform-bound derivation supplies the transform
// and its line operations; the base adds the transforms of whole rectangles
// of tiled buffers of 4-byte pixels, line by line, in place or into a second
// buffer, and a form that widens 8-bit channels to 16 bits with a 4 x 4
// ordered dither so that 8-bit images can take the 16-bit path.
//
// Line operations convert count pixels (count >= 1) between separate input
// and output lines and answer true on success.  Byte 3 of a 4-byte pixel is
// an extra byte (alpha or nothing) that the base carries over unchanged.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZcmsColorArray.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPixel32.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZProgress;
class RavZDIB;
class RavZcmsProfile;
class RavYPathSpecA;

// The x and y that ask TransformLine32Dithered for widening without dither.
inline constexpr int32_t RAVZ_CMS_NO_DITHER = INT32_MIN;

class RavZcmsTransform : public RavZObjContents {
 public:
  RavZcmsTransform() = default;
  ~RavZcmsTransform() override = default;

  // Builds the transform from a destination and an optional target profile.
  virtual bool Create(RavZcmsProfile* destination, RavZcmsProfile* target, uint32_t flags, bool calibrated,
                      const RavYPathSpecA* sourcePath, int32_t intent) = 0;
  virtual bool IsValid() = 0;
  // Releases the transform and the profiles it holds.
  virtual bool Delete() = 0;
  virtual bool TranslateColors(RavZcmsColorArray* output, RavZcmsColorArray* input) = 0;
  virtual bool TransformDIB(RavZDIB* dib);
  // rect of source (its valid rectangle when null; a given one is used as it
  // is) through TranslateQuads into the same rectangle of destination.  0, 1
  // when the progress cancels (rows before it done, the rest untouched), -1
  // for a missing buffer, a pixel size other than 4, an empty rectangle, a
  // line that cannot be allocated or a failed translation, else the status of
  // a line read or write.
  virtual int16_t TransformTccb(RavZTccb* destination, RavZTccb* source, const RavZRect* rect,
                                RavZProgress* progress);
  // The same onto the buffer itself, reading from a copy of it.
  virtual int16_t TransformTccbInPlace(RavZTccb* buffer, const RavZRect* rect, RavZProgress* progress);
  virtual bool Translate16To16(const _RAVZPIXEL48* input, _RAVZPIXEL48* output, int32_t count) = 0;
  // Byte 3 of the output need not be written.
  virtual bool Translate16To32(const _RAVZPIXEL48* input, _RAVZPIXEL32* output, int32_t count) = 0;
  virtual bool TranslateQuads(const _RAVZPIXEL32* input, _RAVZPIXEL32* output, int32_t count) = 0;

  // TransformTccb and TransformTccbInPlace through TransformLine32Dithered.
  int16_t TransformTccbDithered(RavZTccb* destination, RavZTccb* source, const RavZRect* rect,
                                RavZProgress* progress);
  int16_t TransformTccbInPlaceDithered(RavZTccb* buffer, const RavZRect* rect, RavZProgress* progress);
  // One line through Translate16To32: channel value v becomes v x 256 plus
  // the ordered-dither value of (x + i, y), or v x 256 when x and y are both
  // RAVZ_CMS_NO_DITHER; byte 3 of each input pixel is copied to its output.
  // False for count <= 0 or when the widened line cannot be allocated.
  bool TransformLine32Dithered(const _RAVZPIXEL32* input, _RAVZPIXEL32* output, int32_t count, int32_t x, int32_t y);

 private:
  int16_t TransformRows(RavZTccb* destination, RavZTccb* source, const RavZRect* rect, RavZProgress* progress,
                        bool dithered);
  int16_t TransformInPlace(RavZTccb* buffer, const RavZRect* rect, RavZProgress* progress, bool dithered);
};
