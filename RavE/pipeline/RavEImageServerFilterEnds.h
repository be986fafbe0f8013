// The two ends of a development chain.
//
// A chain works internally on 48-bit RGB (format 48) or 64-bit RGBA lines
// (format 64), three or four 16-bit channels in the order blue, green, red
// (fourth).  RavEImageServerFilterFrontEnd (class id 3010) brings lines of
// another depth (24, 32 or 64 bits) into that form: it scales each channel
// from the source's white level to its own and clips, and optionally passes
// the line through a colour conversion.  RavEImageServerFilterBackEnd (class
// id 3020) ends a chain: it passes internal 48- or 64-bit lines through its
// colour conversion and converts them to the output depth (32, 48 or 64
// bits) with per-channel scaling from the internal to the output white
// level.
//
// Scaling: each output channel is min(dw, dw * v / sw) (integer division) for
// input v, source white sw and output white dw; equal whites clip.  A zero
// blue, green or red source white fails the line (front end) or the open
// (back end); a zero fourth white clips.  48 to 32 bits uses a lookup table,
// rebuilt only when a white level changes, while all three source whites are
// at most 4095, and direct arithmetic otherwise.
//
// Each end holds its own lock for a pass, taken before the filter's stage
// lock, and counts the opens of its owner: a close by a thread without an
// open pass answers -1 and touches nothing.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// The 48-to-32-bit lookup of a back end: for each source value 0..4095 the
// three output bytes (and a fourth, unused), with the six white levels it was
// built for.
struct RavEConversionTable {
  RavZSemaphoreXSpin lock;
  uint16_t sourceWhite[3] = {0, 0, 0};
  uint16_t outputWhite[3] = {0, 0, 0};
  bool built = false;
  int32_t top = 0;  // largest source white: the last entry built
  uint8_t entries[4096][4] = {};
};

// The 48-to-64-bit lookup of a back end for source whites up to 4095: for
// each source value 0..top the three output words, with the white levels it
// was built for; values above top give the output whites.
struct RavEWideningTable {
  RavZSemaphoreXSpin lock;
  uint16_t sourceWhite[3] = {0, 0, 0};
  uint16_t outputWhite[3] = {0, 0, 0};
  bool built = false;
  int32_t top = 0;  // largest source white: the last entry built
  uint16_t entries[4096][3] = {};
};

class RavEImageServerFilterFrontEnd : public RavEImageServerFilter {
 public:
  RavEImageServerFilterFrontEnd();
  ~RavEImageServerFilterFrontEnd() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FRONTEND; }
  int32_t GetPixelFormat() override { return m_outputDepth; }
  int32_t GetBitsPerPixel() override { return RavEPixelFormatBytes(m_outputDepth) * 8; }
  int32_t GetBytesPerPixel() override { return RavEPixelFormatBytes(m_outputDepth); }
  void GetChannelBlack(RavZChannelInfo* out) override;
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Stores the source; while follow source is set, installs the colour
  // conversion of the source's image information.
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // Operations added, in order.
  // Front end: 48 or 64, else -1.
  virtual int16_t SetOutputDepth(int32_t depth);
  // -1 unless the first three are equal; else all four stored.
  virtual int16_t SetChannelBits(uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3);
  // A copy of match (with the stage's highlight weights) replaces the
  // stage's conversion; null removes it.  Clears follow source.  0.
  virtual int16_t SetColorMatch(const RavZColorMatch* match);
  virtual int16_t SetFollowSource(bool follow);
  virtual bool GetFollowSource() { return m_followSource != 0; }
  // Replaces (or, for null, stops replacing) the source's white levels.
  virtual int16_t SetSourceWhite(const RavZChannelInfo* white);
  // First weight 0 when on, -1 when off; second weight 128.
  virtual int16_t SetHighlightMode(bool on);
  virtual bool IsHighlightMode() { return m_highlightWeights[0] >= 0; }

  // Non-virtual.
  int16_t SetHighlightWeights(int32_t first, int32_t second);
  RavZColorMatch* GetColorMatch() const { return m_colorMatch; }
  int32_t GetOutputDepth() const { return m_outputDepth; }

 protected:
  // The white levels of the source: the override, else the source's.
  void GetSourceWhite(RavZChannelInfo* out);
  // Sizes the line buffer to the request's width in source pixels.
  int16_t AllocLineBuffer(const RavZRect& request);
  // Opens of the end lock's owner still to be closed.
  bool IsEndOpenByCaller(const RavZSemaphoreXSpin& lock) const;

  RavZRect m_passRect;
  RavZColorMatch* m_colorMatch = nullptr;
  RavZBufferINT8U m_lineBuffer;
  int32_t m_outputDepth = 48;
  RavZSemaphoreXSpin m_endLock;
  RavZChannelInfo m_white{};
  uint8_t m_followSource = 1;
  int32_t m_highlightWeights[2] = {-1, -1};
  RavZChannelInfo m_sourceWhiteOverride{};
  uint8_t m_sourceWhiteSet = 0;
  RavEConversionTable m_table;
  int32_t m_endOpenDepth = 0;
};

class RavEImageServerFilterBackEnd : public RavEImageServerFilterFrontEnd {
 public:
  RavEImageServerFilterBackEnd();
  ~RavEImageServerFilterBackEnd() override;

  int32_t GetClassID() override { return RAVE_CLASSID_BACKEND; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // Back end: 32, 48 or 64, else -1.
  int16_t SetOutputDepth(int32_t depth) override;

  // Operations added, in order.
  // The source's white levels through the colour conversion, scaled to the
  // stage's white levels.
  virtual void GetOutputWhite(RavZChannelInfo* out);
  // Scales the conversion's gamma by gain and sets the curves (combined from
  // the last to the first; none resets them).  Answers -1 in every case.
  virtual int16_t SetOutputToneCurves(double gain, const RavZCurveRGB* curves, int32_t count);

  // Non-virtual.
  // Stores 1 or 16 (other values are ignored); answers -1 in every case.
  int16_t SetOutputMode(int32_t mode);
  int32_t GetOutputMode() const { return m_outputMode; }
  // The flag handed to the colour conversion at every open (its dither).
  int16_t SetConvertFlag(bool flag);

 private:
  // Converts a line of internal pixels to the output depth.
  int16_t ConvertToOutput(const uint8_t* src, int32_t srcFormat, uint8_t* dst, int32_t width,
                          const RavZChannelInfo& sw);
  void Convert48To32(const uint16_t* src, uint8_t* dst, int32_t width, const RavZChannelInfo& sw);
  void Widen48To64(const uint16_t* src, uint16_t* dst, int32_t width, const RavZChannelInfo& sw);

  RavEWideningTable m_wideTable;
  int32_t m_outputMode = 1;
  [[maybe_unused]] int32_t m_value = 0;
  RavZSemaphoreXSpin m_backEndLock;
  uint8_t m_convertFlag = 0;
};
