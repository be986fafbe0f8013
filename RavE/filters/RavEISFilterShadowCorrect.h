// Lifts (or, with a negative strength, lowers) the shadows of a developed
// 48-bit image: every pixel is multiplied, on all three channels alike, by a
// gain read from a curve over the pixel's luminance relative to the
// source's green maximum.  The curve comes from a 4096-entry byte table in
// which 128 is a gain of 1, scaled around 128 by a strength; two tables are
// built in, others come from the input's raw description.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZBufferAligned.h"

inline constexpr int32_t RAVE_SHADOW_TABLE_SIZE = 4096;

// The built-in gain tables: table 1 falls from 255 (entry 0) to 128 (entry
// 508 and beyond); table 2 is table 1 compressed to half the range.
const uint8_t* RavEShadowCorrectTable(int32_t mode);

class RavEISFilterShadowCorrect : public RavEImageServerFilter {
 public:
  RavEISFilterShadowCorrect();
  ~RavEISFilterShadowCorrect() override;

  int32_t GetClassID() override { return 0; }
  int32_t GetPixelFormat() override { return 48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  // -1 for a source of another format than 48, or an empty request.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The cache key is the filter base's: the stage adds no value of its
  // own, so a chain through it is not cached.

  // --- Operations added ------------------------------------------------------
  // A table of 4096 entries (its valid length when smaller) and a finite
  // strength; -1 and nothing changes otherwise.  The table is freed.
  virtual int16_t SetTable(RavZBufferINT8U table, double strength);
  // Built-in table -1 or -2 with a finite strength; -1 otherwise.
  virtual int16_t SetMode(int32_t mode, double strength);

  double GetStrength() const { return m_strength; }
  const RavZCurve& GetCurve() const { return m_curve; }

 private:
  int16_t BuildCurve(const uint8_t* table, double strength);

  RavZRect m_openRect;
  RavZBufferINT8U m_workLine;
  RavZCurve m_curve;
  double m_strength = 1.0;
  RavEPassLock m_passLock;
};
