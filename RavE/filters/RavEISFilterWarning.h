// Marks, pixel by pixel, where a developed image is under-exposed, where a
// channel is clipped at its maximum and where one channel is empty while
// another is bright.  The pixel values pass through unchanged; a flag byte
// beside each pixel carries the marks, for a display to paint over the
// image.
//
// A 32-bit source keeps its format: its fourth byte is the flag byte, and a
// pixel whose fourth byte is 0 is not examined.  A 48-bit source becomes the
// 8-byte warning pixel (format 4040): the three 16-bit channels, the flag
// byte and a byte the stage writes as 0; every such pixel is examined.
//
// The three ratios are fractions of the source's channel maxima; a ratio of
// exactly -1 switches its tests off.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel48.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_WARNING = 3640;
inline constexpr int32_t RAVE_PIXEL_WARNING48 = 4040;

// The flag bits.
inline constexpr uint8_t RAVE_WARNING_EXAMINED = 0x01;
inline constexpr uint8_t RAVE_WARNING_UNDER = 0x80;
inline constexpr uint8_t RAVE_WARNING_OVER0 = 0x40;
inline constexpr uint8_t RAVE_WARNING_OVER1 = 0x20;
inline constexpr uint8_t RAVE_WARNING_OVER2 = 0x10;
inline constexpr uint8_t RAVE_WARNING_EMPTY0 = 0x08;
inline constexpr uint8_t RAVE_WARNING_EMPTY1 = 0x04;
inline constexpr uint8_t RAVE_WARNING_EMPTY2 = 0x02;

// A format-48 pixel with its warning flags (format 4040, 8 bytes).
struct _RAVEWARNINGPIXEL48 {
  uint16_t ch[3];
  uint8_t flags;
  uint8_t spare;
};
static_assert(sizeof(_RAVEWARNINGPIXEL48) == 8, "the warning pixel is 8 bytes");

class RavEISFilterWarning : public RavEImageServerFilter {
 public:
  RavEISFilterWarning() = default;
  ~RavEISFilterWarning() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_WARNING; }
  // 32 for a 32-bit source, 4040 for a 48-bit source, else 0.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  // 4, 8 or 0.
  int32_t GetBytesPerPixel() override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id and the three ratios.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Sources of format 32 and 48 only (-1 otherwise); null changes nothing.
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // The under, over and zero-channel ratios (defaults 0, 1 and -1).  Values
  // that are not finite are refused (-1, nothing changes).
  int16_t SetWarningLevel(double under, double over, double zeroChannel);
  double GetUnderRatio() const { return m_ratio[0]; }
  double GetOverRatio() const { return m_ratio[1]; }
  double GetZeroChannelRatio() const { return m_ratio[2]; }

  // The flags of one pixel (exposed for tests and the benchmark).
  struct Thresholds {
    int32_t under[3];
    int32_t over[3];
    int32_t bright[3];
    bool underOn;
    bool overOn;
    bool brightOn;
  };
  static Thresholds MakeThresholds(const uint16_t maxima[3], const double ratio[3]);
  static uint8_t Flags(const Thresholds& t, int32_t v0, int32_t v1, int32_t v2);

 private:
  void MarkLine32(uint8_t* line, int32_t width) const;
  void MarkLine48(const _RAVZPIXEL48* in, _RAVEWARNINGPIXEL48* out, int32_t width) const;

  RavZRect m_open;
  double m_ratio[3] = {0.0, 1.0, -1.0};
  Thresholds m_thresholds{};
  int32_t m_sourceFormat = 0;
  RavZBufferRAVZPIXEL48 m_line;
  RavEPassLock m_passLock;
};
