// Conversion of developed 48-bit pixels into a lightness-and-chroma
// representation and back, so that chroma edits can run in between:
// RavEISFilterLAB between format 48 and CIE L*a*b* (format 304),
// RavEISFilterUCS (its own header) between format 48 and CIE 1976 u'v'
// (format 560).  The direction follows the source: a 48-bit source gives the
// chroma format, a chroma source gives 48-bit pixels.  The arithmetic
// belongs to the shared colour objects, taken from a process-wide cache for
// the stage's RGB metrics (an RGB-to-XYZ matrix) and maximum value.
//
// Passes: the stage's own lock is held from a successful open to the close.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/color/RavZColorLAB.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_LAB = 3180;
inline constexpr int32_t RAVE_CLASSID_FILTER_UCS = 3200;
inline constexpr int32_t RAVE_PIXEL_LAB = 304;
inline constexpr int32_t RAVE_PIXEL_UCS = 560;

class RavEISFilterLAB : public RavEImageServerFilter {
 public:
  RavEISFilterLAB();
  ~RavEISFilterLAB() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_LAB; }
  // The chroma format for a 48-bit source, 48 for a chroma source, else 0.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override { return GetPixelFormat() != 0 ? 6 : 0; }
  // A backward stage (or one with explicit maxima, or without a colour
  // object) answers the explicit maxima; a forward stage answers the
  // lightness of the source's white: (L, L, L, 65535).
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source changes nothing (0); 48 or the chroma format is stored;
  // else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // --- Operations added, in table order ------------------------------------
  // The maxima a backward stage answers; -1 unless the first three are
  // equal.
  virtual int16_t SetMaxValues(uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3);
  // The RGB metrics: fetches the colour object for (matrix, the largest
  // source maximum).  Without a source nothing is stored (0).
  virtual int16_t SetRGBMertics(const RavZMatrix3& matrix);
  // The same with the matrix's elements in reverse order.
  virtual int16_t SetRGBMerticsReversed(const RavZMatrix3& matrix);
  // Source maxima used in place of the source's (null: the source's).
  virtual int16_t SetSourceMaxValues(const uint16_t* values);

 protected:
  virtual int32_t ChromaFormat() { return RAVE_PIXEL_LAB; }
  virtual bool HasColourObject() { return m_lab.GetObject() != nullptr; }
  // Converts count pixels (forward: 48 to chroma; backward: chroma to 48).
  virtual int16_t ConvertPixels(bool forward, const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count);
  // The class id and values of the cache key after the source's.
  void AddBaseKey(RavZCacheManKey* local, int32_t classId);
  // The source maxima m0, m1, m2 (the override when set).
  void GetSourceMaxima(RavZChannelInfo* out);
  // The largest maximum SetRGBMertics uses.
  int32_t MetricsMaximum();

  // Values shared by both directions and both classes.
  RavZChannelInfo m_maxValues;
  uint8_t m_maxValuesSet = 0;
  RavZChannelInfo m_sourceMax{};
  uint8_t m_sourceMaxSet = 0;

 private:
  RavZRect m_openRect;
  RavZBufferRAVZPIXEL48 m_workLine;
  RavZObjContainer<RavZColorLAB> m_lab;
  RavZMatrix3 m_metrics;
  int32_t m_maximum = 0;
  RavEPassLock m_passLock;
};
